#pragma once
// The document's link to the running server for the monitor: a connection the user services
// make (an OPC Data Access client in the program, a fake in tests). Its calls block until the
// server answered; updates arrive on other threads and wait in the connection's queue.
// Destroying a connection disconnects it.

#include <string>
#include <vector>

#include "platform/com/ComVariant.h"
#include "platform/kernel/types.h"

// One value update of a monitored item.
struct SMonitorUpdate {
  DWORD clientHandle = 0;
  CComVariant value;
  WORD quality = 0;
  FILETIME timestamp{};
};

// An item to monitor: the server's item ID and the document's handle, given back with each update.
struct SMonitoredItem {
  std::string itemID;
  DWORD clientHandle = 0;
};

class IMonitorConnection {
 public:
  virtual ~IMonitorConnection() = default;
  // Creates the server of the class on this machine with one active group.
  virtual BOOL Connect(const CLSID& clsid) = 0;
  virtual void Disconnect() = 0;
  // TRUE only when the server took every item.
  virtual BOOL AddItems(const std::vector<SMonitoredItem>& items) = 0;
  virtual BOOL RemoveItems(const std::vector<DWORD>& clientHandles) = 0;
  // The server's item ID of the browse path (port first); FALSE when the server does not know it.
  virtual BOOL ResolveItemID(const std::vector<std::string>& namePath, std::string& itemID) = 0;
  // The oldest queued update, or the one of a client handle; false when none is queued.
  virtual bool TakeNext(SMonitorUpdate& update) = 0;
  virtual bool TakeByHandle(DWORD clientHandle, SMonitorUpdate& update) = 0;
  // True once the server is gone (a call answered disconnected or never finished, or the
  // connection closed); a lost connection is dropped without calling the server again.
  virtual bool IsLost() { return false; }
};
