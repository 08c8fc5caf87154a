/*
 * Makes plain blocking calls out of the worker's commands: check Usable, fill the argument slots,
 * Run, read the result. Run returns when the worker is done or the time-out has passed, so callers
 * must come one at a time, and IsLost then finds the worker idle unless m_stuck says otherwise.
 * Updates need no command: the sink fills m_queue from the server's threads, and TakeNext and
 * TakeByHandle empty it.
 */
#include "configurator/monitor/OPCServerConnect.h"

#include "opc/OpcInterfaces.h"

COPCServerConnect::COPCServerConnect(const SMonitorSettings& settings)
    : m_settings(settings),
      m_queue(std::make_shared<CDataUpdateQueue>()),
      m_worker(std::make_shared<CMonitorWorker>(settings, m_queue)) {
  static const bool registered = (RegisterOpcInterfaceDescriptions(), true);
  (void)registered;
  m_thread = std::thread([worker = m_worker] { worker->WorkerLoop(); });
}

COPCServerConnect::~COPCServerConnect() {
  // Disconnect can itself run into the time-out and set m_stuck, so it comes before the choice
  // below; joining a stuck thread would block for as long as its call does.
  if (m_connected && !IsLost()) Disconnect();
  m_worker->Post(EMonitorCommand::Quit);
  // A worker inside a call that never returned ends on its own when it does.
  if (m_stuck) {
    m_thread.detach();
  } else {
    m_thread.join();
  }
}

bool COPCServerConnect::Usable() const { return !m_stuck && !m_worker->IsLost(); }

BOOL COPCServerConnect::Run(EMonitorCommand command) {
  m_worker->Post(command);
  if (!m_worker->WaitDone(m_settings.commandTimeoutMs)) {
    // Not reset anywhere: the worker may still be reading its slots, and Usable now keeps later
    // calls from overwriting them.
    m_stuck = true;
    m_worker->SetLost();
    return FALSE;
  }
  return m_worker->IsLost() ? FALSE : m_worker->m_result;
}

BOOL COPCServerConnect::Connect(const CLSID& clsid) {
  if (!Usable()) return FALSE;
  m_worker->m_clsid = clsid;
  m_connected = Run(EMonitorCommand::Connect) != FALSE;
  return m_connected ? TRUE : FALSE;
}

void COPCServerConnect::Disconnect() {
  if (!m_connected || !Usable()) return;
  Run(EMonitorCommand::Disconnect);
  m_connected = false;
}

BOOL COPCServerConnect::AddItems(const std::vector<SMonitoredItem>& items) {
  if (items.empty()) return TRUE;
  if (!Usable()) return FALSE;
  m_worker->m_items = items;
  return Run(EMonitorCommand::AddItems);
}

BOOL COPCServerConnect::RemoveItems(const std::vector<DWORD>& clientHandles) {
  if (clientHandles.empty()) return TRUE;
  if (!Usable()) return FALSE;
  m_worker->m_handles = clientHandles;
  return Run(EMonitorCommand::RemoveItems);
}

BOOL COPCServerConnect::ResolveItemID(const std::vector<std::string>& namePath, std::string& itemID) {
  if (!Usable()) return FALSE;
  m_worker->m_names = namePath;
  if (!Run(EMonitorCommand::GetItemIDByPath)) return FALSE;
  itemID = m_worker->m_itemID;
  return TRUE;
}

// Updates still queued when the server is lost are held back, not delivered late.
bool COPCServerConnect::TakeNext(SMonitorUpdate& update) { return !IsLost() && m_queue->TakeNext(update); }

bool COPCServerConnect::TakeByHandle(DWORD clientHandle, SMonitorUpdate& update) {
  return !IsLost() && m_queue->TakeByHandle(clientHandle, update);
}

bool COPCServerConnect::IsLost() {
  // The server interface is asked only while the worker waits for a command.
  if (!m_stuck && m_connected) m_worker->CheckConnection();
  return m_worker->IsLost();
}
