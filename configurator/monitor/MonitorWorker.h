#pragma once
// The thread of a monitor connection that alone calls the server, and everything it owns: the
// command slots, the server's interfaces, the group and the client-to-server handle map. The
// connection and the thread share it, so that a thread left in a call that never returns still
// owns its arguments and ends on its own once the call does.

#include <atomic>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "configurator/document/MonitorConnection.h"
#include "configurator/monitor/DataCallbackBase.h"
#include "opc/opcda.h"
#include "platform/com/ComPtr.h"
#include "platform/com/connectionpoint.h"

// What a monitor connection asks of the server; the values are the worker's command codes.
enum class EMonitorCommand : int {
  None = 0,
  Connect = 1,
  Disconnect = 2,
  AddItems = 3,
  RemoveItems = 4,
  GetItemIDByPath = 5,
  Quit = 6,
};

struct SMonitorSettings {
  DWORD updateRate = 500;         // requested group update rate, ms
  LCID localeID = 1033;           // the group's locale
  DWORD commandTimeoutMs = 30000;  // a command not finished by then counts as a lost server
};

class CMonitorWorker {
 public:
  CMonitorWorker(const SMonitorSettings& settings, std::shared_ptr<CDataUpdateQueue> queue);
  ~CMonitorWorker();
  CMonitorWorker(const CMonitorWorker&) = delete;
  CMonitorWorker& operator=(const CMonitorWorker&) = delete;

  // The thread's body: runs commands until Quit.
  void WorkerLoop();
  // Any thread: sets the command and wakes the worker.
  void Post(EMonitorCommand command);
  // False when the command has not finished in time.
  bool WaitDone(DWORD milliseconds);

  // Marks the server lost when its proxy's connection has closed; only while the worker is idle,
  // since it asks the held server interface.
  void CheckConnection();
  bool IsLost() const { return m_lost.load(); }
  void SetLost() { m_lost.store(true); }

  // Argument and result slots: written by the caller before Post, read after WaitDone.
  CLSID m_clsid{};
  std::vector<SMonitoredItem> m_items;
  std::vector<DWORD> m_handles;
  std::vector<std::string> m_names;
  BOOL m_result = FALSE;
  std::string m_itemID;

 private:
  BOOL DoConnect();
  void DoDisconnect();
  BOOL DoAddItems();
  BOOL DoRemoveItems();
  BOOL DoGetItemIDByPath();
  BOOL AdviseCallback();
  void UnadviseCallback();
  void ReleaseCallback();
  // Drops every interface without calling the server.
  void ReleaseAll();
  // Removes the server items of the client handles from the group and the map; one call at most.
  HRESULT RemoveFromGroup(const std::vector<DWORD>& clientHandles);
  // Notes a server gone away; the answer passes through.
  HRESULT Note(HRESULT hr);

  const SMonitorSettings m_settings;
  const std::shared_ptr<CDataUpdateQueue> m_queue;
  HANDLE m_commandEvent;
  HANDLE m_doneEvent;
  std::atomic<EMonitorCommand> m_command{EMonitorCommand::None};
  std::atomic<bool> m_lost{false};

  CComPtr<IOPCServer> m_server;
  CComPtr<IOPCBrowseServerAddressSpace> m_browse;
  CComPtr<IOPCItemMgt> m_itemMgt;
  CComPtr<IOPCGroupStateMgt> m_stateMgt;
  CComPtr<IConnectionPointContainer> m_container;
  CComPtr<IConnectionPoint> m_point;
  CComPtr<IUnknown> m_sink;
  DWORD m_cookie = 0;
  bool m_advised = false;
  OPCHANDLE m_group = 0;
  std::unordered_map<DWORD, OPCHANDLE> m_serverHandles;
};
