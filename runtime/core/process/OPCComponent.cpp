/*
 * Runs the server runtime for its clients: the first to arrive has the settings read, the
 * schedulers created, a configuration loaded and the scanner started, and the last to leave has
 * the scanning stopped. FinalConstruct must succeed beforehand, since it creates the subcomponents
 * and the scanner that later calls use. m_lock orders client counting, start and stop, while
 * m_stateLock guards the configuration pointer and the start time, so status calls need not wait
 * for a long start. While the runtime is up, a timed task can check the configuration for changes
 * and reload it in place.
 */
#include "runtime/core/process/OPCComponent.h"

#include <atomic>
#include <cstdio>
#include <cwchar>

#include "opc/opccomn.h"
#include "platform/com/objbase.h"
#include "platform/kernel/system.h"
#include "runtime/core/process/CallTrace.h"
#include "runtime/core/process/CallerAccess.h"
#include "runtime/core/process/OPCModule.h"
#include "runtime/core/process/Watch.h"
#include "runtime/core/scheduling/FileTimeClock.h"
#include "runtime/core/scheduling/ProcessSchedulers.h"
#include "runtime/core/tags/OPCScanner.h"
#include "runtime/core/tags/TagStatistics.h"
#include "runtime/core/util/CreateComObject.h"
#include "runtime/core/util/WriteLock.h"

namespace {

// Atomic because no lock covers these pointers. While one is null the matching Create method
// refuses, with E_FAIL for a subcomponent and E_NOTIMPL for a configuration.
std::atomic<HRESULT (*)(DWORD, IKeldaSubcomponent**)> g_createSubcomponent{nullptr};
std::atomic<HRESULT (*)(IKeldaConfiguration**)> g_createConfiguration{nullptr};

constexpr char kTraceSourceFile[] = "OPCComponent";
// FinalConstruct passes this array together with its length of 1, and WriteTrace sets the element
// by the same name, so a change here has to be made in both places.
const char* const kTraceElementNames[] = {"HRESULT"};

}  // namespace

// Has to run before a component is constructed: FinalConstruct creates both subcomponents and
// fails while no creator is set. The configuration creator is first needed when a client starts
// the runtime.
void SetComponentCreators(const SComponentCreators& creators) {
  g_createSubcomponent.store(creators.createSubcomponent);
  g_createConfiguration.store(creators.createConfiguration);
}

COPCComponent::COPCComponent() : m_watch(_pOPCModule != nullptr ? _pOPCModule->GetWatch() : nullptr) {
  InitializeCriticalSection(&m_lock);
  InitializeCriticalSection(&m_stateLock);
}

// The held objects are let go in the body because members are otherwise destroyed after it, when
// both critical sections are already deleted; a call back into the component during a release
// would then enter a deleted lock.
COPCComponent::~COPCComponent() {
  m_subcomponents.clear();
  m_scanner.Release();
  m_configuration.Release();
  m_trace.reset();
  DeleteCriticalSection(&m_stateLock);
  DeleteCriticalSection(&m_lock);
}

// The first failing step ends the construction with its error. The subcomponents get a plain
// pointer to this component, since a counted one would form a cycle with m_subcomponents and
// neither side could be freed.
HRESULT COPCComponent::FinalConstruct() {
  m_key.emplace(GetVendorName(), GetServerName());
  m_trace.reset(new (std::nothrow) OLathmere(m_key->Path().c_str(), 1, kTraceElementNames, nullptr));
  if (!m_trace) return TrackOutOfMemory(E_OUTOFMEMORY);
  for (DWORD kind : {kClientKindDA, kClientKindAE}) {
    CComPtr<IKeldaSubcomponent> subcomponent;
    const HRESULT hr = CreateSubcomponent(kind, &subcomponent);
    if (FAILED(hr)) return hr;
    subcomponent->SetComponent(this);
    m_subcomponents[kind] = subcomponent;
  }
  const HRESULT hr = CreateScanner(&m_scanner);
  if (FAILED(hr)) return hr;
  // Holds until the first client's start sets kStateRunning or kStateFailed.
  m_serverState = kStateNoConfig;
  return S_OK;
}

// --- names, version, state ---------------------------------------------------------------

std::wstring COPCComponent::GetVendorName() { return L"Corvath"; }
std::wstring COPCComponent::GetServerName() { return L"Corvath OPC Toolkit Server"; }
std::wstring COPCComponent::GetProductName() { return L"Ravensedge"; }
std::wstring COPCComponent::BuildVendorInfo() { return GetVendorName() + L" " + GetServerName(); }

void COPCComponent::GetVersionNumbers(WORD* major, WORD* minor, WORD* build) {
  *major = 3;
  *minor = 50;
  *build = 1;
}

// The extra character is the terminator: a text of 5 characters takes 6 * sizeof(WCHAR) bytes. The
// caller owns the block and frees it with CoTaskMemFree. On failure *target is left as it was,
// which is why the callers set it to null beforehand.
HRESULT COPCComponent::CopyToTaskMemory(const std::wstring& text, LPWSTR* target) {
  auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(WCHAR)));
  if (copy == nullptr) return TrackOutOfMemory(E_OUTOFMEMORY);
  std::wmemcpy(copy, text.c_str(), text.size() + 1);
  *target = copy;
  return S_OK;
}

STDMETHODIMP COPCComponent::GetVendorInfo(LPWSTR* vendorInfo) {
  if (vendorInfo == nullptr) return E_POINTER;
  *vendorInfo = nullptr;
  return CopyToTaskMemory(BuildVendorInfo(), vendorInfo);
}

STDMETHODIMP COPCComponent::GetStartTime(FILETIME* startTime) {
  if (startTime == nullptr) return E_POINTER;
  // A FILETIME is two 32-bit halves, which Start writes under this same lock; without it a reader
  // could pair an old half with a new one.
  CWriteLock lock(&m_stateLock);
  *startTime = m_startTime;
  return S_OK;
}

STDMETHODIMP COPCComponent::GetVersion(WORD* major, WORD* minor, WORD* build) {
  if (major == nullptr || minor == nullptr || build == nullptr) return E_POINTER;
  GetVersionNumbers(major, minor, build);
  return S_OK;
}

STDMETHODIMP COPCComponent::GetCurrentTime(FILETIME* now) {
  if (now == nullptr) return E_POINTER;
  return GetCurrentFileTime(now);
}

// A tracked out-of-memory failure overrides the stored state, so a server that is still scanning
// reports kStateFailed while that count is not zero. No lock is taken, so the call does not wait
// for a start in progress.
STDMETHODIMP COPCComponent::GetServerState(DWORD* state) {
  if (state == nullptr) return E_POINTER;
  *state = GetOutOfMemoryCount() != 0 ? kStateFailed : m_serverState.load();
  return S_OK;
}

// Gives the watch's average as a percentage of the reference, with the fraction cut off: an
// average of 30 against a reference of 120 gives 25. Without a watch or an average the call still
// succeeds with 0xFFFFFFFF, which callers must test for before they use the value as a percentage.
STDMETHODIMP COPCComponent::GetBandWidth(DWORD* bandWidth) {
  if (bandWidth == nullptr) return E_POINTER;
  double average = 0;
  if (m_watch != nullptr && SUCCEEDED(m_watch->GetAverage(&average)))
    *bandWidth = static_cast<DWORD>(average / GetBandWidthReference() * 100);
  else
    *bandWidth = 0xFFFFFFFF;
  return S_OK;
}

// --- held objects --------------------------------------------------------------------------

STDMETHODIMP COPCComponent::GetScanner(IKeldaScanner** scanner) {
  if (scanner == nullptr) return E_POINTER;
  return m_scanner.CopyTo(scanner);
}

STDMETHODIMP COPCComponent::GetConfiguration(IKeldaConfiguration** configuration) {
  if (configuration == nullptr) return E_POINTER;
  // The reference is added while the lock is held; otherwise AttachConfiguration could swap the
  // pointer on another thread and release the old object between the read and the AddRef.
  CWriteLock lock(&m_stateLock);
  return m_configuration.CopyTo(configuration);
}

STDMETHODIMP COPCComponent::GetSubcomponent(DWORD kind, IKeldaSubcomponent** subcomponent) {
  if (subcomponent == nullptr) return E_POINTER;
  *subcomponent = nullptr;
  // Uses find because operator[] would insert an empty entry for an unknown kind, and so write to
  // a map that is read without a lock.
  const auto found = m_subcomponents.find(kind);
  if (found == m_subcomponents.end()) return E_FAIL;
  return found->second.CopyTo(subcomponent);
}

// --- factories -------------------------------------------------------------------------------

HRESULT COPCComponent::CreateSubcomponent(DWORD kind, IKeldaSubcomponent** subcomponent) {
  *subcomponent = nullptr;
  // Loaded once into a local, so the pointer tested is the pointer called even if
  // SetComponentCreators runs in between.
  const auto create = g_createSubcomponent.load();
  if ((kind != kClientKindDA && kind != kClientKindAE) || create == nullptr) return E_FAIL;
  return TrackOutOfMemory(create(kind, subcomponent));
}

HRESULT COPCComponent::CreateConfiguration(IKeldaConfiguration** configuration) {
  *configuration = nullptr;
  const auto create = g_createConfiguration.load();
  if (create == nullptr) return E_NOTIMPL;
  return TrackOutOfMemory(create(configuration));
}

HRESULT COPCComponent::CreateScanner(IKeldaScanner** scanner) {
  *scanner = nullptr;
  return CreateComObject<COPCScanner>(scanner);
}

// --- clients and lifecycle -------------------------------------------------------------------

STDMETHODIMP COPCComponent::AddSubcomponentClient(DWORD kind, IKeldaSubcomponent** subcomponent) {
  // S_OK tells the caller that this call started the runtime, S_FALSE that it was already running.
  // Both hand out a reference and count one client, to be given back through
  // RemoveSubcomponentClient with the same kind.
  if (subcomponent == nullptr) return E_POINTER;
  *subcomponent = nullptr;
  // Starting the runtime is the server's own work, done on the call of whichever client comes
  // first, local or remote: its load of the configuration is no load asked for by that client.
  CCallerRightsScope own(ServerOwnRights());
  CWriteLock lock(&m_lock);
  // m_lock is held from this test until the count is raised, so two clients arriving together
  // cannot both find zero counts and start the runtime twice.
  const bool started = m_clientCount[1] == 0 && m_clientCount[2] == 0 && m_clientCount[3] == 0;
  if (started) {
    const HRESULT hr = Init();
    if (FAILED(hr)) {
      m_serverState = kStateFailed;
      return hr;
    }
  }
  CComPtr<IKeldaSubcomponent> found;
  // The lookup is also the range check: a kind outside the map fails here, before
  // m_clientCount[kind] is indexed. With kind 7 on an idle runtime, Init has run, the lookup
  // returns E_FAIL, and the runtime is stopped again below.
  HRESULT hr = GetSubcomponent(kind, &found);
  if (SUCCEEDED(hr) && m_clientCount[kind] == 0) hr = found->Start();
  if (FAILED(hr)) {
    // A start of this call is undone, also for a kind that has no subcomponent: the runtime
    // would run on without a client, and the next client would start it again over the first.
    // The module then ends the schedulers (see COPCModule).
    if (started) {
      StopRuntime();
      m_serverState = kStateFailed;
    }
    return hr;
  }
  // Counted after the last step that can fail, so a failed call leaves the counts as they were and
  // needs no matching remove.
  ++m_clientCount[kind];
  *subcomponent = found.Detach();
  return started ? S_OK : S_FALSE;
}

STDMETHODIMP COPCComponent::RemoveSubcomponentClient(DWORD kind, IKeldaSubcomponent* subcomponent) {
  // An unknown kind, or one without clients, is refused: the count would be written out of
  // bounds or wrap, and the runtime stopped under the clients still connected.
  if (kind >= kClientKinds) return E_INVALIDARG;
  CWriteLock lock(&m_lock);
  if (m_clientCount[kind] == 0) return E_UNEXPECTED;
  // With one DA and one A&E client, removing the DA client takes its count to 0 and stops the DA
  // half, but returns S_FALSE because the A&E count is still 1. Removing that client too stops the
  // runtime.
  if (--m_clientCount[kind] == 0) {
    CComPtr<IKeldaSubcomponent> stopped = subcomponent;
    // A caller may pass null; the component's own entry for the kind is stopped then.
    if (!stopped) GetSubcomponent(kind, &stopped);
    if (stopped) stopped->Stop();
  }
  if (m_clientCount[1] != 0 || m_clientCount[2] != 0 || m_clientCount[3] != 0) return S_FALSE;
  // The schedulers are ended by the module once it has left its lock (see COPCModule).
  const HRESULT hr = StopRuntime();
  if (FAILED(hr)) return hr;
  // The same state as after a failed start. The next first client brings kStateRunning back.
  m_serverState = kStateFailed;
  return S_OK;
}

HRESULT COPCComponent::Init() {
  // The settings come first because their thread counts size the schedulers, and the schedulers
  // come before Start, which puts the configuration check on one of them.
  HRESULT hr = ReadSettings();
  if (FAILED(hr)) return hr;
  hr = CreateTaskSchedulers(m_settings.componentNumThreads, m_settings.daComponentNumThreads,
                            m_settings.aeComponentNumThreads);
  if (FAILED(hr)) return hr;
  hr = Start();
  // Undoes whatever part of the start ran but the schedulers, which the module ends once it has
  // left its lock (a callback may be waiting for that lock): a started scanner would run on
  // without schedulers, and the configuration and the component would keep each other alive.
  // The runtime never ran, so no call statistics are traced.
  if (FAILED(hr)) StopScanning();
  return hr;
}

// The scanner is switched first because its refusal ends the call, at a point where nothing else
// has changed yet. Start calls this with m_lock already held by the same thread, which a critical
// section allows.
HRESULT COPCComponent::AttachConfiguration(IKeldaConfiguration* configuration) {
  CWriteLock lock(&m_lock);
  const HRESULT hr = m_scanner->SetConfiguration(configuration);
  if (FAILED(hr)) return hr;
  for (auto& [kind, subcomponent] : m_subcomponents) subcomponent->SetConfiguration(configuration);
  // A stopped runtime keeps its configuration, so a restart finds an old one here. It is moved out
  // under the state lock but told to drop its component after that lock is left, so no call into
  // another object is made while holding it.
  CComPtr<IKeldaConfiguration> previous;
  {
    CWriteLock state(&m_stateLock);
    previous = std::move(m_configuration);
    m_configuration = configuration;
  }
  if (previous) previous->SetComponent(nullptr);
  return S_OK;
}

HRESULT COPCComponent::Start() {
  CComPtr<IKeldaConfiguration> configuration;
  HRESULT hr = CreateConfiguration(&configuration);
  if (FAILED(hr)) return hr;
  if (!configuration) return E_NOINTERFACE;
  // The counter options and the component are set before the load, so they are in place while the
  // configuration reads its content.
  configuration->SetCreateCounters(m_settings.createCounters);
  configuration->SetShowCounters(m_settings.showCounters);
  hr = configuration->SetComponent(this);
  if (SUCCEEDED(hr)) hr = LoadConfiguration(configuration, FALSE);
  if (SUCCEEDED(hr)) hr = AttachConfiguration(configuration);
  // The configuration is not in m_configuration yet, and the undo in Init reaches it through
  // GetConfiguration and would miss it. Its link back to the component is therefore cut here.
  if (FAILED(hr)) {
    configuration->SetComponent(nullptr);
    return hr;
  }
  // Set before the scanner starts; if a later step fails, AddSubcomponentClient replaces it with
  // kStateFailed.
  m_serverState = kStateRunning;
  {
    CWriteLock lock(&m_stateLock);
    GetCurrentFileTime(&m_startTime);
  }
  hr = m_scanner->SetComponent(this);
  if (SUCCEEDED(hr)) hr = m_scanner->Start();
  if (FAILED(hr)) return hr;
  // Zero switches the periodic check off; CheckConfiguration can still be called directly.
  if (m_settings.periodicConfigurationUpdate == 0) return S_OK;
  const DWORD rate = m_settings.configurationUpdateRate;
  // FILETIME counts units of 100 ns, 10000 to a millisecond: a rate of 5000 ms puts the first
  // check 50,000,000 units, or 5 s, from now. An immediate check would be pointless right after
  // the load.
  const FILETIME due = FileTimeFromValue(GetCurrentFileTimeValue() + rate * kFileTimeUnitsPerMs);
  CTaskScheduler* scheduler = GetTaskScheduler(kComponentScheduler);
  if (scheduler == nullptr ||
      !scheduler->AddTimedCallback(&ConfigurationCheckCallback, this, &due, rate, &m_configTask, GetUnknown()))
    return TrackOutOfMemory(E_OUTOFMEMORY);
  return S_OK;
}

// The context is the component pointer that Start registered. The result of the check is dropped
// here, so a failed check does not stop the runtime.
DWORD COPCComponent::ConfigurationCheckCallback(void* context) {
  static_cast<COPCComponent*>(context)->CheckConfiguration();
  return 0;
}

// The runtime is stopped first because StopScanning takes its timed task off a scheduler that must
// still exist. If both steps fail, the schedulers' error is returned.
HRESULT COPCComponent::Term() {
  const HRESULT hr = StopRuntime();
  const HRESULT ended = DestroyTaskSchedulers();
  return FAILED(ended) ? ended : hr;
}

// Undoes Start in reverse order, also for a start that got only part of the way, so a missing task
// or configuration is passed over. If the scanner does not stop, it and the configuration keep
// their component pointer.
void COPCComponent::StopScanning() {
  // The task goes first, ahead of the scanner that a reload would work with. Zero means no task,
  // and resetting the id keeps a second call from removing it again.
  if (m_configTask != 0) {
    if (CTaskScheduler* scheduler = GetTaskScheduler(kComponentScheduler)) scheduler->RemoveTask(m_configTask);
    m_configTask = 0;
  }
  HRESULT hr = m_scanner->Stop();
  if (SUCCEEDED(hr)) hr = m_scanner->SetComponent(nullptr);
  CComPtr<IKeldaConfiguration> configuration;
  // Only the link back to the component is cut. The object stays in m_configuration, where
  // GetConfiguration still finds it until the next start replaces it.
  GetConfiguration(&configuration);
  if (SUCCEEDED(hr) && configuration) configuration->SetComponent(nullptr);
}

HRESULT COPCComponent::StopRuntime() {
  StopScanning();
  CComPtr<IKeldaSubcomponent> da;
  // The statistics concern data callbacks, so they are traced when the DA half exists. The result
  // tells whether that half was found, not how the scanning stopped.
  const HRESULT hr = GetSubcomponent(kClientKindDA, &da);
  if (SUCCEEDED(hr)) {
    wchar_t text[1000];
    std::swprintf(text, std::size(text),
                  L"IOPCDataCallback::OnDataChange call statistics:   Overall call count = %d ;  Overall item count: %d",
                  static_cast<int>(m_counters.Get(kCounterOnDataChange)),
                  static_cast<int>(m_counters.Get(kCounterOnDataChangeItems)));
    Trace(text, kTraceLevelCall);
  }
  return hr;
}

HRESULT COPCComponent::LoadConfiguration(IKeldaConfiguration* configuration, BOOL incremental) {
  if (configuration == nullptr) return E_POINTER;
  // Both roads load incrementally when asked: a full reload at every check would close every port.
  HRESULT hr = configuration->SetIncrementalLoad(incremental);
  if (FAILED(hr)) return hr;
  // A data link file is preferred, if the object supports it and the link value can be read; its
  // load result is final, with no fallback to the database. If the database road is not available
  // either, the answer is S_FALSE, a success code, so Start goes on with a configuration into
  // which nothing was loaded.
  CComPtr<IPersistLinkFile> linkFile;
  std::wstring dataLink;
  if (SUCCEEDED(configuration->QueryInterface(&linkFile)) && SUCCEEDED(GetDataLinkFile(&dataLink)))
    return linkFile->Load(dataLink.c_str(), 0);
  CComPtr<IPersistFile> file;
  if (FAILED(configuration->QueryInterface(&file))) return S_FALSE;
  LPWSTR path = nullptr;
  if (FAILED(GetDatabasePath(&path))) return S_FALSE;
  hr = file->Load(path, 0);
  CoTaskMemFree(path);
  return hr;
}

STDMETHODIMP COPCComponent::CheckConfiguration() { return CheckConfigurationChanged(); }

// The low word of the answer decides: 0 means no reload, 1 an incremental one, other values a full
// one. So 0x00030000 does nothing and 0x00010002 reloads in full. The result is that of the check;
// a failed reload is not reported here.
HRESULT COPCComponent::CheckConfigurationChanged() {
  CComPtr<IKeldaConfiguration> configuration;
  GetConfiguration(&configuration);
  if (!configuration) return E_NOINTERFACE;
  DWORD answer = 0;
  const HRESULT hr = configuration->CheckForUpdate(&answer);
  if (SUCCEEDED(hr) && LOWORD(answer) != 0) ReloadConfiguration(answer);
  return hr;
}

// Loads into the configuration object already in use, so the scanner and the subcomponents keep
// the pointer that AttachConfiguration gave them. S_FALSE from the load is returned as S_OK.
HRESULT COPCComponent::ReloadConfiguration(DWORD answer) {
  CComPtr<IKeldaConfiguration> configuration;
  GetConfiguration(&configuration);
  if (!configuration) return E_NOINTERFACE;
  const HRESULT hr = LoadConfiguration(configuration, LOWORD(answer) == 1);
  return FAILED(hr) ? hr : S_OK;
}

// --- shutdown ------------------------------------------------------------------------------

STDMETHODIMP COPCComponent::ShutdownClients(IEnumConnections* connections, LPCWSTR reason) {
  // A client without IOPCShutdown, or one whose call fails, is noted as S_FALSE and the loop goes
  // on to the next; a failing enumerator ends it with an error.
  if (connections == nullptr) return E_POINTER;
  HRESULT result = S_OK;
  for (;;) {
    CONNECTDATA connection = {nullptr, 0};
    ULONG fetched = 0;
    const HRESULT hr = connections->Next(1, &connection, &fetched);
    // At the end of the list Next answers S_FALSE, which is a success code, so the loop is left
    // with the result gathered so far.
    if (hr != S_OK || fetched != 1) {
      if (FAILED(hr)) return hr;
      break;
    }
    CComPtr<IUnknown> sink;
    // Next hands over pUnk with a reference. Attach takes it without adding another, so it is
    // released once per turn, also on continue.
    sink.Attach(connection.pUnk);
    CComPtr<IOPCShutdown> shutdown;
    if (!sink || FAILED(sink->QueryInterface(&shutdown))) {
      result = S_FALSE;
      continue;
    }
    const HRESULT called = CallClient(this, kCounterShutdownRequest, L"IOPCShutdown::ShutdownRequest",
                                      [&] { return shutdown->ShutdownRequest(reason != nullptr ? reason : L""); });
    if (FAILED(called)) result = S_FALSE;
  }
  return result;
}

// No component lock, not even for the shutdown notices: the calls reach clients, which may release
// their server objects inside them; a release takes the module lock and then the component lock,
// so holding it here would deadlock. The map is only written during final construction.
template <class Call>
HRESULT COPCComponent::ForEachSubcomponent(Call call) {
  HRESULT result = S_OK;
  // A failing half does not keep the other from being called. Only FAILED is tested, so S_FALSE
  // from a call counts as done.
  for (auto& [kind, subcomponent] : m_subcomponents)
    if (FAILED(call(subcomponent.p))) result = S_FALSE;
  return result;
}

// The pause leaves clients time to react to the notice before they are cut off, and blocks the
// calling thread for m_shutdownPause milliseconds. The disconnect follows even when a notice
// failed.
STDMETHODIMP COPCComponent::BroadcastShutdown(LPCWSTR reason) {
  const LPCWSTR text = reason != nullptr ? reason : L"";
  const HRESULT noticed = ForEachSubcomponent([&](IKeldaSubcomponent* s) { return s->ShutdownRequest(text); });
  Sleep(m_shutdownPause);
  const HRESULT disconnected = ForEachSubcomponent([](IKeldaSubcomponent* s) { return s->Disconnect(); });
  return noticed == S_OK && disconnected == S_OK ? S_OK : S_FALSE;
}

// --- settings ------------------------------------------------------------------------------

HRESULT COPCComponent::ReadSettings() {
  ReadComponentSettings(Key(), &m_settings, m_watch);
  return S_OK;
}

HRESULT COPCComponent::ReadDword(LPCWSTR name, DWORD* value) { return Key().ReadDword(name, value); }

// Leaves *value alone on any result but S_OK, so a caller can put a default there first: a 500 set
// beforehand is still 500 after a failed read. The copy takes whatever an unsuccessful read may
// write.
HRESULT COPCComponent::ReadDwordKeep(LPCWSTR name, DWORD* value) {
  if (value == nullptr) return E_POINTER;
  DWORD copy = *value;
  const HRESULT hr = ReadDword(name, &copy);
  if (hr == S_OK) *value = copy;
  return hr;
}

HRESULT COPCComponent::ReadString(LPCWSTR name, std::wstring* value) {
  return Key().ReadString(nullptr, name, CSettingsKey::kSettingsTextBytes, value);
}

HRESULT COPCComponent::ReadConfigurationValue(LPCWSTR name, std::wstring* value) {
  return Key().ReadString(L"Configuration", name, CSettingsKey::kConfigurationTextBytes, value);
}

HRESULT COPCComponent::GetDataLinkFile(std::wstring* path) { return ReadConfigurationValue(L"DataLinkFile", path); }

STDMETHODIMP COPCComponent::GetConfiguredDataLink(LPWSTR* path) {
  if (path == nullptr) return E_POINTER;
  *path = nullptr;
  std::wstring value;
  // An empty link counts as not configured and gives S_FALSE. The text is cleared then, so nothing
  // a failed read left in it is handed out.
  const bool configured = SUCCEEDED(GetDataLinkFile(&value)) && !value.empty();
  if (!configured) value.clear();
  const HRESULT hr = CopyToTaskMemString(value.c_str(), path, FALSE);
  if (FAILED(hr)) return hr;
  return configured ? S_OK : S_FALSE;
}

STDMETHODIMP COPCComponent::GetDatabasePath(LPWSTR* path) {
  if (path == nullptr) return E_POINTER;
  *path = nullptr;
  std::wstring value;
  // Without a readable FileName value, the path is put together from the program's folder, the
  // product name and the .mdb ending.
  if (FAILED(ReadConfigurationValue(L"FileName", &value))) {
    char program[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, program, MAX_PATH);
    std::string folder;
    // A length of MAX_PATH means the program path was cut off. The folder then stays empty and the
    // result is a bare file name.
    if (length != 0 && length < MAX_PATH) {
      folder.assign(program, length);
      // The + 1 keeps the slash: in /opt/app/server the last one is at 8, and erasing from 9
      // leaves /opt/app/. Without a slash, npos + 1 wraps to 0 and the whole text goes.
      folder.erase(folder.rfind('/') + 1);
    }
    value = AnsiToWide(folder.data(), folder.size()) + GetProductName() + L".mdb";
  }
  return CopyToTaskMemory(value, path);
}

STDMETHODIMP COPCComponent::ReadRegistryDword(LPCWSTR name, DWORD* value) { return ReadDwordKeep(name, value); }

STDMETHODIMP COPCComponent::ReadRegistryDwordKeep(LPCWSTR name, DWORD* value) { return ReadDwordKeep(name, value); }

STDMETHODIMP COPCComponent::ReadRegistryString(LPCWSTR name, LPWSTR buffer, DWORD capacity) {
  if (name == nullptr || buffer == nullptr) return E_POINTER;
  std::wstring value;
  HRESULT hr = ReadString(name, &value);
  if (FAILED(hr)) return hr;
  // capacity counts characters with the terminator: a text of 9 needs a capacity of 10, and a
  // capacity of 0 fails for any text. The buffer is untouched on failure.
  if (value.size() >= capacity) return E_FAIL;
  std::wmemcpy(buffer, value.c_str(), value.size() + 1);
  return S_OK;
}

// Serves the getters below, which see m_settings as ReadSettings last filled it. Init does that
// when a first client arrives, so a setting changed later shows after the next such start.
HRESULT COPCComponent::WriteSetting(DWORD value, DWORD* target) {
  if (target == nullptr) return E_POINTER;
  *target = value;
  return S_OK;
}

STDMETHODIMP COPCComponent::GetShowPropertyNodes(DWORD* v) { return WriteSetting(m_settings.showPropertyNodes, v); }
STDMETHODIMP COPCComponent::GetAlwaysUpdateTimestamp(DWORD* v) {
  return WriteSetting(m_settings.alwaysUpdateTimestamp, v);
}
STDMETHODIMP COPCComponent::GetDormantTime(DWORD* v) { return WriteSetting(m_settings.dormantTime, v); }
STDMETHODIMP COPCComponent::GetDormantCollectionRate(DWORD* v) {
  return WriteSetting(m_settings.dormantCollectionRate, v);
}
STDMETHODIMP COPCComponent::GetScannerStopDelay(DWORD* v) { return WriteSetting(m_settings.scannerStopDelay, v); }
STDMETHODIMP COPCComponent::GetAlwaysForceUpdate(DWORD* v) { return WriteSetting(m_settings.alwaysForceUpdate, v); }
STDMETHODIMP COPCComponent::GetScanRate(DWORD* v) { return WriteSetting(m_settings.scanRate, v); }
STDMETHODIMP COPCComponent::GetDefaultPeriod(DWORD* v) { return WriteSetting(m_settings.defaultPeriod, v); }
STDMETHODIMP COPCComponent::GetBackgroundMinIdle(DWORD* v) { return WriteSetting(m_settings.backgroundMinIdle, v); }
STDMETHODIMP COPCComponent::GetBackgroundPoll(DWORD* v) { return WriteSetting(m_settings.backgroundPoll, v); }
STDMETHODIMP COPCComponent::GetBackgroundPollRate(DWORD* v) { return WriteSetting(m_settings.backgroundPollRate, v); }
STDMETHODIMP COPCComponent::GetBackgroundPollDelay(DWORD* v) {
  return WriteSetting(m_settings.backgroundPollDelay, v);
}
STDMETHODIMP COPCComponent::GetConversionStrictness(DWORD* v) {
  return WriteSetting(m_settings.conversionStrictness, v);
}
STDMETHODIMP COPCComponent::GetChannelMaxTags(DWORD* v) { return WriteSetting(m_settings.channelMaxTags, v); }
STDMETHODIMP COPCComponent::GetTrackingWrites(DWORD* v) { return WriteSetting(m_settings.trackingWrites, v); }
STDMETHODIMP COPCComponent::GetWriteAutoUpdateCache(DWORD* v) {
  return WriteSetting(m_settings.writeAutoUpdateCache, v);
}
STDMETHODIMP COPCComponent::GetSubscriptionUpdateMethod(DWORD* v) {
  return WriteSetting(m_settings.subscriptionUpdateMethod, v);
}
STDMETHODIMP COPCComponent::GetInitialUpdateDelay(DWORD* v) { return WriteSetting(m_settings.initialUpdateDelay, v); }

STDMETHODIMP COPCComponent::GetDefaultAlarmMessageFormat(LPWSTR* format) {
  if (format == nullptr) return E_POINTER;
  *format = nullptr;
  return CopyToTaskMemory(m_settings.defaultAlarmMessageFormat, format);
}

// --- trace ---------------------------------------------------------------------------------

STDMETHODIMP COPCComponent::RegisterTrace() {
  const std::string path = Key().Path();
  const std::wstring widePath = AnsiToWide(path.data(), path.size());
  OLathmere::Register(widePath.c_str(), GetProductName().c_str(), nullptr);
  return S_OK;
}

STDMETHODIMP COPCComponent::UnregisterTrace() {
  OLathmere::Unregister(nullptr);
  return S_OK;
}

STDMETHODIMP COPCComponent::Trace(LPCWSTR text, DWORD level) {
  WriteTrace(text, level, nullptr);
  return S_OK;
}

STDMETHODIMP COPCComponent::TraceHResult(LPCWSTR text, DWORD level, HRESULT result) {
  WriteTrace(text, level, &result);
  return S_OK;
}

// Both answers are success codes, so a caller has to compare with S_OK; SUCCEEDED would be true
// either way.
STDMETHODIMP COPCComponent::IsTraced(DWORD level) {
  return m_trace && m_trace->IsWritten(static_cast<WORD>(level)) ? S_OK : S_FALSE;
}

// The text is the argument of a format that only copies it, so a "%" in it is written as it stands.
void COPCComponent::WriteTrace(LPCWSTR text, DWORD level, const HRESULT* result) {
  if (!m_trace) return;
  OTraceMsg message;
  // The level is tested before the formatting, so a message that is not written costs no text
  // building.
  if (!message.BeginTrace(m_trace.get(), static_cast<WORD>(level), kTraceSourceFile, __LINE__)) return;
  if (result != nullptr) {
    char code[16];
    std::snprintf(code, sizeof(code), "0x%08x", static_cast<unsigned>(*result));
    message.SetElement("HRESULT", code);
  }
  message.TraceMsg(L"%s", text != nullptr ? text : L"");
}

// --- counters ------------------------------------------------------------------------------

STDMETHODIMP COPCComponent::CountCall(DWORD id) { return AddToCounter(id, 1); }

STDMETHODIMP COPCComponent::AddToCounter(DWORD id, LONG delta) {
  m_counters.Add(id, delta);
  return S_OK;
}

STDMETHODIMP COPCComponent::ClearCounters() {
  // Any failure of the caller check is reported as E_ACCESSDENIED, whatever its own code was.
  if (FAILED(CheckAdministrativeCaller())) return E_ACCESSDENIED;
  m_counters.Clear(0, kCounterCount);
  return S_OK;
}

STDMETHODIMP COPCComponent::ClearCounters2(ULONG First, ULONG Count) {
  if (FAILED(CheckAdministrativeCaller())) return E_ACCESSDENIED;
  return m_counters.Clear(First, Count) ? S_OK : E_INVALIDARG;
}

// Maps one range of ids onto several sources. The tests run top down, so an id named singly wins
// over a range that spans it. An id that matches nothing gets E_INVALIDARG with *value unwritten,
// which is why get_Counter sets it to 0 first.
HRESULT COPCComponent::ReadCounter(DWORD id, ULONG* value) {
  // Plain functions rather than pointers to virtual members, which the sanitizers misjudge.
  using ScannerCount = HRESULT (*)(IKeldaScanner*, DWORD*);
  // Indexed by id - kCounterFirstScannerCount, so the order must follow the ids: offset 3 reads
  // the good tags. The eleven entries must reach up to kCounterLastScannerCount, or the index runs
  // past the end.
  static constexpr ScannerCount kScannerCounts[] = {
      [](IKeldaScanner* scanner, DWORD* count) { return scanner->GetDormantTagCount(count); },
      [](IKeldaScanner* scanner, DWORD* count) { return scanner->GetRequestedTagCount(count); },
      [](IKeldaScanner* scanner, DWORD* count) { return scanner->GetExpiredTagCount(count); },
      [](IKeldaScanner* scanner, DWORD* count) { return scanner->GetGoodTagCount(count); },
      [](IKeldaScanner* scanner, DWORD* count) { return scanner->GetBadTagCount(count); },
      [](IKeldaScanner* scanner, DWORD* count) { return scanner->GetBackgroundExpiredTagCount(count); },
      [](IKeldaScanner* scanner, DWORD* count) { return scanner->GetTagCount(count); },
      [](IKeldaScanner* scanner, DWORD* count) { return scanner->GetForegroundOnlyTagCount(count); },
      [](IKeldaScanner* scanner, DWORD* count) { return scanner->GetBackgroundOnlyTagCount(count); },
      [](IKeldaScanner* scanner, DWORD* count) { return scanner->GetForegroundTagCount(count); },
      [](IKeldaScanner* scanner, DWORD* count) { return scanner->GetBackgroundTagCount(count); },
  };
  const DWORD threads[] = {m_settings.componentNumThreads, m_settings.daComponentNumThreads,
                           m_settings.aeComponentNumThreads};
  const STagStatistics tags = GetTagStatistics();
  if (id <= kCounterLastArrayEntry || id == kCounterClearCounters || id == kCounterCountersClearedDateTime) {
    *value = m_counters.Get(id);
  } else if (id == kCounterSchedulerTask || id == kCounterSchedulerTaskTotal) {
    *value = id == kCounterSchedulerTask ? g_schedulerTaskCount.Live() : g_schedulerTaskCount.Total();
  } else if (id == kCounterRequestedTagTotal || id == kCounterReleasedTagTotal) {
    *value = id == kCounterRequestedTagTotal ? tags.requestedTotal : tags.releasedTotal;
  } else if (id >= kCounterComponentNumThreads && id < kCounterScheduledTasks) {
    *value = threads[id - kCounterComponentNumThreads];
  } else if (id >= kCounterScheduledTasks && id < kCounterTagDeviceReads) {
    // The remainder picks the scheduler and the quotient the count: offset 5 gives scheduler kind
    // 2 and byKind[1], its running tasks. The range may hold at most nine ids, or byKind is read
    // past its end.
    const DWORD offset = id - kCounterScheduledTasks;
    const STaskSchedulerCounts counts = GetTaskSchedulerCounts(static_cast<TaskSchedulerKind>(offset % 3));
    const DWORD byKind[] = {counts.scheduled, counts.running, counts.completed};
    *value = byKind[offset / 3];
  } else if (id >= kCounterTagDeviceReads && id < kCounterFirstScannerCount) {
    const DWORD performance[] = {tags.deviceReads, tags.deviceWrites, tags.cacheUpdates};
    *value = performance[id - kCounterTagDeviceReads];
  } else if (id >= kCounterFirstScannerCount && id <= kCounterLastScannerCount) {
    DWORD count = 0;
    const HRESULT hr = kScannerCounts[id - kCounterFirstScannerCount](m_scanner.p, &count);
    *value = count;
    return hr;
  } else if (id >= kCounterFirstObjectLive && id < kCounterFirstObjectTotal) {
    *value = ObjectCount(static_cast<EObjectCounter>(id - kCounterFirstObjectLive)).Live();
  } else if (id >= kCounterFirstObjectTotal && id < kCounterClearCounters) {
    *value = ObjectCount(static_cast<EObjectCounter>(id - kCounterFirstObjectTotal)).Total();
  } else {
    return E_INVALIDARG;
  }
  return S_OK;
}

STDMETHODIMP COPCComponent::get_Counter(LONG Index, ULONG* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = 0;
  // Tested before the cast, which would turn -1 into the id 4294967295.
  if (Index < 0) return E_INVALIDARG;
  return ReadCounter(static_cast<DWORD>(Index), pVal);
}

STDMETHODIMP COPCComponent::get_CountersClearedDateTime(DATE* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = 0;
  return FileTimeToDate(m_counters.ClearedTime(), pVal) ? S_OK : E_FAIL;
}

STDMETHODIMP COPCComponent::get_BandWidth(ULONG* pVal) { return GetBandWidth(pVal); }

// The leading :: calls the free function; without it the member's own name would be found first
// and the method would call itself without end.
STDMETHODIMP COPCComponent::ClearTagPerformanceCounts() {
  if (FAILED(CheckAdministrativeCaller())) return E_ACCESSDENIED;
  ::ClearTagPerformanceCounts();
  return S_OK;
}

STDMETHODIMP COPCComponent::ConfigurationChanged() { return S_OK; }

STDMETHODIMP COPCComponent::ShutdownOPCServerRequest(BSTR Reason) {
  // A null BSTR stands for an empty string by convention, and BroadcastShutdown treats it that
  // way.
  if (FAILED(CheckAdministrativeCaller())) return E_ACCESSDENIED;
  return BroadcastShutdown(Reason);
}

STDMETHODIMP COPCComponent::GetServerStatus(ULONG* pdwServerState, DATE* pdtCurrentTime, DATE* pdtStartTime,
                                            ULONG* pdwBandWidth, USHORT* pwMajorVersion, USHORT* pwMinorVersion,
                                            USHORT* pwBuildNumber, BSTR* pbstrVendorInfo) {
  if (pdwServerState == nullptr || pdtCurrentTime == nullptr || pdtStartTime == nullptr || pdwBandWidth == nullptr ||
      pwMajorVersion == nullptr || pwMinorVersion == nullptr || pwBuildNumber == nullptr ||
      pbstrVendorInfo == nullptr)
    return E_INVALIDARG;
  // Everything is collected in locals and handed out once no step can fail any more, so a failed
  // call leaves all eight outputs as they were.
  FILETIME now{}, start{};
  DWORD state = 0, bandWidth = 0;
  WORD major = 0, minor = 0, build = 0;
  LPWSTR vendorInfo = nullptr;
  HRESULT hr = GetCurrentTime(&now);
  if (SUCCEEDED(hr)) hr = GetStartTime(&start);
  if (SUCCEEDED(hr)) hr = GetVersion(&major, &minor, &build);
  if (SUCCEEDED(hr)) hr = GetVendorInfo(&vendorInfo);
  if (SUCCEEDED(hr)) hr = GetServerState(&state);
  if (SUCCEEDED(hr)) hr = GetBandWidth(&bandWidth);
  DATE current = 0, started = 0;
  if (SUCCEEDED(hr) && (!FileTimeToDate(now, &current) || !FileTimeToDate(start, &started))) hr = E_INVALIDARG;
  BSTR info = nullptr;
  if (SUCCEEDED(hr)) {
    // The last step that can fail, so the string needs no cleanup path. On success the caller owns
    // it and frees it with SysFreeString.
    info = SysAllocString(vendorInfo);
    if (info == nullptr) hr = TrackOutOfMemory(E_OUTOFMEMORY);
  }
  // Runs on success and failure alike; CoTaskMemFree accepts the null left when GetVendorInfo was
  // not reached.
  CoTaskMemFree(vendorInfo);
  if (FAILED(hr)) return hr;
  *pdwServerState = state;
  *pdtCurrentTime = current;
  *pdtStartTime = started;
  *pdwBandWidth = bandWidth;
  *pwMajorVersion = major;
  *pwMinorVersion = minor;
  *pwBuildNumber = build;
  *pbstrVendorInfo = info;
  return S_OK;
}

// The caller frees the string with SysFreeString. The source text is not null, so a null result
// means that memory ran out.
STDMETHODIMP COPCComponent::GetCompanyName(BSTR* CompanyName) {
  if (CompanyName == nullptr) return E_POINTER;
  *CompanyName = SysAllocString(GetVendorName().c_str());
  return *CompanyName != nullptr ? S_OK : TrackOutOfMemory(E_OUTOFMEMORY);
}

STDMETHODIMP COPCComponent::GetApplicationName(BSTR* ApplicationName) {
  if (ApplicationName == nullptr) return E_POINTER;
  *ApplicationName = SysAllocString(GetServerName().c_str());
  return *ApplicationName != nullptr ? S_OK : TrackOutOfMemory(E_OUTOFMEMORY);
}
