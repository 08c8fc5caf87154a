/*
 * Carries out OPC server commands one at a time on a thread of its own. The caller fills the
 * argument slots and calls Post, WorkerLoop runs the matching method and sets m_doneEvent, and
 * once WaitDone succeeds the caller may read the result slots. The slots have no lock: only this
 * order keeps the threads apart, so no command may be posted while another runs. Connect sets up
 * the interfaces that the other commands use; value updates reach m_queue through the sink,
 * outside this cycle.
 */
#include "configurator/monitor/MonitorWorker.h"

#include "platform/com/objbase.h"
#include "platform/kernel/sync.h"
#include "platform/kernel/text.h"

CMonitorWorker::CMonitorWorker(const SMonitorSettings& settings, std::shared_ptr<CDataUpdateQueue> queue)
    : m_settings(settings),
      m_queue(std::move(queue)),
      m_commandEvent(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
      m_doneEvent(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}

CMonitorWorker::~CMonitorWorker() {
  ReleaseAll();
  CloseHandle(m_commandEvent);
  CloseHandle(m_doneEvent);
}

void CMonitorWorker::Post(EMonitorCommand command) {
  // Stored before the signal: the worker reads m_command as soon as it wakes and could otherwise
  // run the previous command again.
  m_command.store(command);
  SetEvent(m_commandEvent);
}

bool CMonitorWorker::WaitDone(DWORD milliseconds) {
  return WaitForSingleObject(m_doneEvent, milliseconds) == WAIT_OBJECT_0;
}

void CMonitorWorker::WorkerLoop() {
  // Every call of the server runs here, in the multithreaded apartment.
  const HRESULT initialized = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  for (;;) {
    WaitForSingleObject(m_commandEvent, INFINITE);
    const EMonitorCommand command = m_command.load();
    // Quit leaves without setting m_doneEvent, so its sender has to wait for the thread itself,
    // not call WaitDone.
    if (command == EMonitorCommand::Quit) break;
    switch (command) {
      case EMonitorCommand::Connect:
        m_result = DoConnect();
        break;
      case EMonitorCommand::Disconnect:
        DoDisconnect();
        break;
      case EMonitorCommand::AddItems:
        m_result = DoAddItems();
        break;
      case EMonitorCommand::RemoveItems:
        m_result = DoRemoveItems();
        break;
      case EMonitorCommand::GetItemIDByPath:
        m_result = DoGetItemIDByPath();
        break;
      default:
        break;
    }
    SetEvent(m_doneEvent);
  }
  // The interfaces must be released before CoUninitialize ends this thread's use of COM.
  ReleaseAll();
  if (SUCCEEDED(initialized)) CoUninitialize();
}

void CMonitorWorker::CheckConnection() {
  if (!m_lost.load() && m_server && !CoIsHandlerConnected(m_server)) m_lost.store(true);
}

HRESULT CMonitorWorker::Note(HRESULT hr) {
  if (hr == RPC_E_DISCONNECTED) m_lost.store(true);
  return hr;
}

BOOL CMonitorWorker::DoConnect() {
  // m_server stays set only when the group and its callback were set up too, so it stands for a
  // complete connection.
  if (m_server) return TRUE;
  // Only a server process of this machine: never an in-process or remote one.
  MULTI_QI results[2] = {{&IID_IOPCServer, nullptr, S_OK}, {&IID_IOPCBrowseServerAddressSpace, nullptr, S_OK}};
  const HRESULT created = CoCreateInstanceEx(m_clsid, nullptr, CLSCTX_LOCAL_SERVER, nullptr, 2, results);
  CComPtr<IOPCServer> server;
  CComPtr<IOPCBrowseServerAddressSpace> browse;
  server.Attach(static_cast<IOPCServer*>(results[0].pItf));
  browse.Attach(static_cast<IOPCBrowseServerAddressSpace*>(results[1].pItf));
  // With only one of the two interfaces available the call answers CO_S_NOTALLINTERFACES, a
  // success code, hence the comparison with S_OK. The pointers attached above release whatever did
  // arrive.
  if (created != S_OK) return FALSE;

  CComPtr<IUnknown> group;
  DWORD revisedRate = 0;
  const HRESULT added = server->AddGroup(L"", TRUE, m_settings.updateRate, 0, nullptr, nullptr, m_settings.localeID,
                                         &m_group, &revisedRate, IID_IOPCItemMgt, &group);
  if (FAILED(added) || !group) return FALSE;
  m_server = server;
  m_browse = browse;
  m_itemMgt = CComQIPtr<IOPCItemMgt>(group);
  m_container = CComQIPtr<IConnectionPointContainer>(group);
  m_stateMgt = CComQIPtr<IOPCGroupStateMgt>(group);
  if (m_itemMgt && m_container && m_stateMgt && AdviseCallback()) return TRUE;
  // The group is left to the server, which drops it with the released interfaces.
  ReleaseAll();
  return FALSE;
}

BOOL CMonitorWorker::AdviseCallback() {
  if (m_advised) return TRUE;
  // A failed connect holds nothing and marks nothing: the same connection may try again.
  if (FAILED(m_container->FindConnectionPoint(IID_IOPCDataCallback, &m_point)) || !m_point) {
    ReleaseCallback();
    return FALSE;
  }
  CComObject<CDataCallbackBase>* sink = nullptr;
  if (FAILED(CComObject<CDataCallbackBase>::CreateInstance(&sink))) {
    ReleaseCallback();
    return FALSE;
  }
  // Before Advise, since callbacks may come on other threads as soon as the server has the sink,
  // and a sink without a queue drops them.
  sink->SetQueue(m_queue);
  // CreateInstance hands out the object with a reference count of zero; m_sink takes the first
  // reference, which keeps the sink alive through a failed Advise until ReleaseCallback.
  m_sink = sink->GetUnknown();
  if (FAILED(m_point->Advise(m_sink, &m_cookie))) {
    ReleaseCallback();
    return FALSE;
  }
  m_advised = true;
  return TRUE;
}

void CMonitorWorker::UnadviseCallback() {
  if (m_advised && m_point) Note(m_point->Unadvise(m_cookie));
  ReleaseCallback();
}

void CMonitorWorker::ReleaseCallback() {
  m_sink.Release();
  m_cookie = 0;
  m_point.Release();
  m_advised = false;
}

void CMonitorWorker::ReleaseAll() {
  ReleaseCallback();
  m_container.Release();
  m_itemMgt.Release();
  m_browse.Release();
  m_server.Release();
  m_stateMgt.Release();
  m_group = 0;
}

void CMonitorWorker::DoDisconnect() {
  if (!m_server) return;
  // Callbacks stop first, while the group still exists. ReleaseAll comes last because RemoveGroup
  // needs m_server and m_group, which it clears.
  UnadviseCallback();
  m_stateMgt.Release();
  m_itemMgt.Release();
  Note(m_server->RemoveGroup(m_group, FALSE));
  ReleaseAll();
}

BOOL CMonitorWorker::DoAddItems() {
  if (m_items.empty()) return TRUE;
  if (!m_itemMgt) return FALSE;
  // An item is in the group at most once: a handle already there loses its old server item first.
  std::vector<DWORD> added;
  for (const SMonitoredItem& item : m_items) {
    if (m_serverHandles.count(item.clientHandle) != 0) added.push_back(item.clientHandle);
  }
  if (!added.empty() && Note(RemoveFromGroup(added)) == RPC_E_DISCONNECTED) return FALSE;

  std::vector<std::wstring> itemIDs;
  // The definitions point into these strings. Without the reserve a growing vector would move
  // them, and the characters of short strings move along, leaving szItemID dangling.
  itemIDs.reserve(m_items.size());
  std::vector<OPCITEMDEF> definitions(m_items.size());
  for (size_t i = 0; i < m_items.size(); ++i) {
    itemIDs.push_back(platform::text::ToWide(m_items[i].itemID));
    OPCITEMDEF& definition = definitions[i];
    definition.szAccessPath = const_cast<LPWSTR>(L"");
    definition.szItemID = itemIDs.back().data();
    definition.bActive = TRUE;
    definition.hClient = m_items[i].clientHandle;
    definition.dwBlobSize = 0;
    definition.pBlob = nullptr;
    definition.vtRequestedDataType = VT_EMPTY;
  }
  OPCITEMRESULT* results = nullptr;
  HRESULT* errors = nullptr;
  const HRESULT hr =
      Note(m_itemMgt->AddItems(static_cast<DWORD>(definitions.size()), definitions.data(), &results, &errors));
  if (SUCCEEDED(hr) && results != nullptr) {
    // Refused items keep their entry too, with the zeroed handle the server gave them.
    for (size_t i = 0; i < m_items.size(); ++i) {
      m_serverHandles[m_items[i].clientHandle] = results[i].hServer;
      CoTaskMemFree(results[i].pBlob);
    }
  }
  CoTaskMemFree(results);
  CoTaskMemFree(errors);
  // The server answers S_FALSE when it refuses some items: with one of three refused, the other
  // two are in the group and the map, yet the result is FALSE.
  return hr == S_OK ? TRUE : FALSE;
}

HRESULT CMonitorWorker::RemoveFromGroup(const std::vector<DWORD>& clientHandles) {
  std::vector<OPCHANDLE> serverHandles;
  std::vector<DWORD> clients;
  for (DWORD handle : clientHandles) {
    const auto found = m_serverHandles.find(handle);
    if (found == m_serverHandles.end()) continue;
    // Handle 0 names no server item (a refused add): nothing to ask the server.
    if (found->second == 0) {
      m_serverHandles.erase(found);
      continue;
    }
    // Both lists grow together so that errors[i] speaks of clients[i]: for the handles 5, 7 and 9
    // with 7 unknown, errors[1] belongs to 9.
    serverHandles.push_back(found->second);
    clients.push_back(handle);
  }
  if (serverHandles.empty()) return S_OK;
  HRESULT* errors = nullptr;
  const HRESULT hr =
      Note(m_itemMgt->RemoveItems(static_cast<DWORD>(serverHandles.size()), serverHandles.data(), &errors));
  if (SUCCEEDED(hr) && errors != nullptr) {
    for (size_t i = 0; i < clients.size(); ++i) {
      // An item the server would not remove keeps its entry, so a later call can still name it.
      if (SUCCEEDED(errors[i])) m_serverHandles.erase(clients[i]);
    }
  }
  CoTaskMemFree(errors);
  return hr;
}

BOOL CMonitorWorker::DoRemoveItems() {
  if (m_itemMgt) RemoveFromGroup(m_handles);
  // TRUE whatever the server answered; a disconnected one shows in m_lost instead.
  return TRUE;
}

BOOL CMonitorWorker::DoGetItemIDByPath() {
  m_itemID.clear();
  if (!m_browse || m_names.empty()) return FALSE;
  // The server remembers the browse position between calls, so each search starts at the root. The
  // names A, B, C go down to A, then to B, and ask there for the item ID of C.
  Note(m_browse->ChangeBrowsePosition(OPC_BROWSE_TO, L""));
  for (size_t i = 0; i + 1 < m_names.size(); ++i) {
    const std::wstring name = platform::text::ToWide(m_names[i]);
    if (Note(m_browse->ChangeBrowsePosition(OPC_BROWSE_DOWN, name.c_str())) != S_OK) return FALSE;
  }
  std::wstring leaf = platform::text::ToWide(m_names.back());
  LPWSTR itemID = nullptr;
  const HRESULT hr = Note(m_browse->GetItemID(leaf.data(), &itemID));
  if (FAILED(hr) || itemID == nullptr) {
    CoTaskMemFree(itemID);
    return FALSE;
  }
  m_itemID = platform::text::ToUtf8(itemID);
  CoTaskMemFree(itemID);
  return TRUE;
}
