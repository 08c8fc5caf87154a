#pragma once
// The monitor's OPC Data Access client of the runtime: one active group whose data changes wait in
// an update queue for the view. Every call of the server runs on the connection's own thread; the
// caller waits for each command, at most the settings' time-out. A server that answers
// disconnected, never finishes a command or whose connection closed makes the connection lost:
// from then on nothing calls the server again.

#include <memory>
#include <thread>

#include "configurator/document/MonitorConnection.h"
#include "configurator/monitor/DataUpdateQueue.h"
#include "configurator/monitor/MonitorWorker.h"

class COPCServerConnect : public IMonitorConnection {
 public:
  explicit COPCServerConnect(const SMonitorSettings& settings = {});
  ~COPCServerConnect() override;
  COPCServerConnect(const COPCServerConnect&) = delete;
  COPCServerConnect& operator=(const COPCServerConnect&) = delete;

  BOOL Connect(const CLSID& clsid) override;
  void Disconnect() override;
  BOOL AddItems(const std::vector<SMonitoredItem>& items) override;
  BOOL RemoveItems(const std::vector<DWORD>& clientHandles) override;
  BOOL ResolveItemID(const std::vector<std::string>& namePath, std::string& itemID) override;
  bool TakeNext(SMonitorUpdate& update) override;
  bool TakeByHandle(DWORD clientHandle, SMonitorUpdate& update) override;
  bool IsLost() override;

 private:
  // Whether the worker may take a command: its slots are free and the server not lost.
  bool Usable() const;
  // Runs one command on the worker; FALSE when lost during it.
  BOOL Run(EMonitorCommand command);

  const SMonitorSettings m_settings;
  const std::shared_ptr<CDataUpdateQueue> m_queue;
  const std::shared_ptr<CMonitorWorker> m_worker;
  std::thread m_thread;
  bool m_connected = false;
  bool m_stuck = false;  // a command never finished: the worker may still be inside it
};
