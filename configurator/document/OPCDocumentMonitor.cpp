// The monitor's link to the running server: connect, the monitored items, their item IDs and the
// queued value updates.

#include "configurator/database/DatabaseStrings.h"
#include "configurator/document/DocumentStrings.h"
#include "configurator/document/DocumentUIServices.h"
#include "configurator/document/OPCDocument.h"
#include "platform/ui/core/framework.h"

// Holds one connection to the running server and passes items, item IDs and value updates through
// it. ConnectMonitor creates it on first use and drops it if connecting fails. The calls that use
// the connection check through DropLostMonitor before they start, and those that ask the server
// for something check again afterwards, since it can be lost during the call. Item handles serve
// as client handles, which is how an update finds its object.
BOOL COPCDocument::ConnectMonitor() {
  if (!m_monitor) {
    IDocumentUIServices* services = GetDocumentUIServices();
    if (services != nullptr) m_monitor = services->CreateMonitorConnection();
  }
  SServerInfo info;
  if (m_monitor && !GetDAServerInfo(info)) return FALSE;
  BOOL connected = FALSE;
  if (m_monitor) {
    const CDocumentWaitCursor wait;
    connected = m_monitor->Connect(info.clsid);
  }
  if (connected) return TRUE;
  DocumentMessageBox(DatabaseString(IDS_CANT_CONNECT_OPC_SERVER), MB_OK | MB_ICONERROR);
  m_monitor.reset();
  return FALSE;
}

void COPCDocument::DisconnectMonitor() {
  if (!m_monitor) return;
  m_monitor->Disconnect();
  m_monitor.reset();
}

// True means the loss was found by this call, and the connection is gone when it returns. Callers
// must then not touch m_monitor.
bool COPCDocument::DropLostMonitor() {
  if (!m_monitor || !m_monitor->IsLost()) return false;
  // Forgotten before the message box, whose loop may run a drain: it finds no connection.
  m_monitor.reset();
  DocumentMessageBox(DatabaseString(IDS_CANT_CONNECT_OPC_SERVER), MB_OK | MB_ICONERROR);
  if (IDocumentUIServices* services = GetDocumentUIServices(); services != nullptr) services->OnMonitorLost();
  return true;
}

BOOL COPCDocument::AddMonitoredItem(const std::vector<CTagItem*>& items) {
  if (!m_monitor || DropLostMonitor()) return FALSE;
  std::vector<SMonitoredItem> monitored;
  for (CTagItem* item : items) {
    if (item != nullptr) monitored.push_back({GetItemOPCItemID(item), item->GetHandle()});
  }
  // Resolving the item IDs may already have lost the connection.
  if (!m_monitor) return FALSE;
  // The result is kept until the check below: if the connection was lost meanwhile, even a success
  // is returned as FALSE.
  const BOOL added = m_monitor->AddItems(monitored);
  return DropLostMonitor() ? FALSE : added;
}

BOOL COPCDocument::RemoveMonitoredItem(const std::vector<CTagItem*>& items) {
  if (!m_monitor || DropLostMonitor()) return FALSE;
  std::vector<DWORD> handles;
  for (CTagItem* item : items) {
    if (item != nullptr) handles.push_back(item->GetHandle());
  }
  const BOOL removed = m_monitor->RemoveItems(handles);
  return DropLostMonitor() ? FALSE : removed;
}

// Collects the names from just below the AddressSpaceRoot object down to the item: for Pump in
// Plant below it, {"Plant", "Pump"}. An item outside that branch gives FALSE and an empty list.
BOOL COPCDocument::GetItemNamePath(std::vector<std::string>& names, CTagItem* item) {
  names.clear();
  for (CTagItem* at = item; at != nullptr; at = at->GetParent()) {
    if (at->GetTable() != nullptr && at->GetTable()->TableName == "AddressSpaceRoot") return TRUE;
    std::string name;
    GetItemName(at, name, FALSE);
    names.insert(names.begin(), name);
  }
  names.clear();
  return FALSE;
}

// Tries the cheapest source first: the cached ID, then one built from the document, and only then
// the server. A level, or an item none of these can name, gives an empty string, which is not
// cached, so a later call tries again.
std::string COPCDocument::GetItemOPCItemID(CTagItem* item) {
  if (item == nullptr || m_dbAccess.FindLevel(item->GetHandle()) != nullptr) return std::string();
  std::string itemID;
  if (item->GetCachedItemID(itemID)) return itemID;
  if (BuildItemID(item, itemID)) {
    item->SetCachedItemID(itemID);
    return itemID;
  }
  if (!m_monitor || DropLostMonitor()) return std::string();
  std::vector<std::string> names;
  if (!GetItemNamePath(names, item)) return std::string();
  const BOOL resolved = m_monitor->ResolveItemID(names, itemID);
  // The loss is checked first, so that it is also handled when resolving failed.
  if (DropLostMonitor() || !resolved) return std::string();
  item->SetCachedItemID(itemID);
  return itemID;
}

// With byHandle, clientHandle is an input that selects the item; otherwise it only receives the
// handle of the next update. The value must come in as an initialised VARIANT, because it is
// cleared before the copy, and the caller clears the copy. On FALSE the value, quality and
// timestamp are left as they were.
BOOL COPCDocument::GetNextMonitorUpdate(DWORD& clientHandle, VARIANT& value, WORD& quality, FILETIME& timestamp,
                                        BOOL byHandle) {
  if (!m_monitor || DropLostMonitor()) return FALSE;
  SMonitorUpdate update;
  if (!(byHandle ? m_monitor->TakeByHandle(clientHandle, update) : m_monitor->TakeNext(update))) return FALSE;
  clientHandle = update.clientHandle;
  VariantClear(&value);
  VariantCopy(&value, &update.value);
  quality = update.quality;
  timestamp = update.timestamp;
  return TRUE;
}
