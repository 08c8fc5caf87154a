/*
 * Holds the loaded configuration's lookup maps, its address space and the change counters that
 * show whether the database has moved on. A load opens the file or data link, verifies it if the
 * load is full, reads counters and table numbers, runs DBExchange and the address space's own
 * load, and only then records the new counter total. CheckForUpdate later reopens that source and
 * compares totals, and its answer decides whether LoadLinkFile loads only the changes. One
 * critical section guards this state; methods holding it call others that enter it again, so it
 * must stay re-entrant.
 */
#include "runtime/configload/OPCConfiguration.h"

#include <cstdio>
#include <cwchar>
#include <cwctype>
#include <mutex>

#include "platform/automation/oleauto.h"
#include "platform/com/objbase.h"
#include "platform/kernel/text.h"
#include "platform/oledb/Command.h"
#include "platform/oledb/Session.h"
#include "runtime/addressspace/IKeldaMemoryAS.h"
#include "runtime/addressspace/OPCMemoryAS.h"
#include "runtime/configload/ConfigurationAccessors.h"
#include "runtime/configload/ConfigurationSources.h"
#include "runtime/core/process/CallerAccess.h"
#include "runtime/core/util/CoreUtils.h"
#include "runtime/core/util/CreateComObject.h"
#include "runtime/core/interfaces/IKeldaDataLinkSetting.h"
#include "runtime/core/util/WriteLock.h"

namespace {

constexpr DWORD kTraceLevelDatabase = 800;

// Ignores case but does not normalise: two spellings of one file, such as a relative and a full
// path, count as different. The sizes are compared first, so one index is valid for both texts.
bool SamePath(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::towupper(a[i]) != std::towupper(b[i])) return false;
  return true;
}

HRESULT WriteValue(DWORD value, DWORD* target) {
  if (target == nullptr) return E_POINTER;
  *target = value;
  return S_OK;
}

// The extra character is the terminating zero. The caller owns the copy and frees it with
// CoTaskMemFree; on failure *copy is left as it was.
HRESULT CopyText(const std::wstring& text, LPOLESTR* copy) {
  auto* buffer = static_cast<LPOLESTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(OLECHAR)));
  if (buffer == nullptr) return TrackOutOfMemory(E_OUTOFMEMORY);
  std::wmemcpy(buffer, text.c_str(), text.size() + 1);
  *copy = buffer;
  return S_OK;
}

// The format must hold exactly one "%ls", which takes the table name.
std::wstring FormatTableText(const wchar_t* format, const wchar_t* table) {
  wchar_t text[256];
  std::swprintf(text, std::size(text), format, table);
  return text;
}

}  // namespace

COPCConfiguration::COPCConfiguration() { InitializeCriticalSection(&m_section); }

COPCConfiguration::~COPCConfiguration() { DeleteCriticalSection(&m_section); }

STDMETHODIMP COPCConfiguration::GetAddressSpace(IKeldaAddressSpace** addressSpace) {
  if (addressSpace == nullptr) return E_POINTER;
  *addressSpace = nullptr;
  // The reference is added under the lock, so SetComponent cannot drop the address space between
  // the reading of the pointer and the AddRef.
  CWriteLock lock(&m_section);
  return m_addressSpace.CopyTo(addressSpace);
}

HRESULT COPCConfiguration::CreateAddressSpace(IKeldaAddressSpace** addressSpace) {
  return CreateComObject<COPCMemoryAS>(addressSpace);
}

// Callers hold the lock. The address space is asked first and the flag follows only if it agrees,
// so the two stay in the same mode. Without an address space the flag alone is kept, and
// SetComponent passes it on to the next one.
HRESULT COPCConfiguration::ApplyIncrementalLoad(BOOL incremental) {
  CComQIPtr<IKeldaMemoryAS> memory(m_addressSpace);
  const HRESULT hr = memory ? memory->SetLoadMode(incremental) : S_OK;
  if (SUCCEEDED(hr)) m_incremental = incremental;
  return hr;
}

STDMETHODIMP COPCConfiguration::SetComponent(IKeldaComponent* component) {
  CComPtr<IKeldaComponent> previousComponent;  // both released after the lock is left
  CComPtr<IKeldaAddressSpace> previousSpace;
  CWriteLock lock(&m_section);
  previousComponent = std::move(m_component);
  m_component = component;
  if (component == nullptr) {
    if (m_addressSpace) m_addressSpace->SetConfiguration(nullptr);
    previousSpace = std::move(m_addressSpace);
    return S_OK;
  }
  // The new address space is built up in a local pointer, and the old one stays in m_addressSpace
  // until every step has succeeded.
  CComPtr<IKeldaAddressSpace> created;
  HRESULT hr = CreateAddressSpace(&created);
  if (FAILED(hr)) return hr;
  hr = created->SetConfiguration(this);
  if (SUCCEEDED(hr)) hr = created->ReadSettings();
  if (SUCCEEDED(hr)) hr = created->Initialize();
  if (SUCCEEDED(hr)) {
    // The mode may have been set before this address space existed, so it is handed over here. One
    // without IKeldaMemoryAS is accepted as it is.
    CComQIPtr<IKeldaMemoryAS> memory(created);
    if (memory) hr = memory->SetLoadMode(m_incremental);
  }
  if (FAILED(hr)) {
    // Detached again, so that the abandoned address space does not hold on to this configuration.
    created->SetConfiguration(nullptr);
    return hr;
  }
  // The replaced address space lets go of this configuration, or the two would keep each other.
  previousSpace = std::move(m_addressSpace);
  if (previousSpace) previousSpace->SetConfiguration(nullptr);
  m_addressSpace = created;
  return S_OK;
}

STDMETHODIMP COPCConfiguration::GetComponent(IKeldaComponent** component) {
  if (component == nullptr) return E_POINTER;
  *component = nullptr;
  CWriteLock lock(&m_section);
  return m_component.CopyTo(component);
}

STDMETHODIMP COPCConfiguration::SetCreateCounters(DWORD value) {
  CWriteLock lock(&m_section);
  m_createCounters = value;
  return S_OK;
}

STDMETHODIMP COPCConfiguration::SetShowCounters(DWORD value) {
  CWriteLock lock(&m_section);
  m_showCounters = value;
  return S_OK;
}

STDMETHODIMP COPCConfiguration::GetCreateCounters(DWORD* value) {
  CWriteLock lock(&m_section);
  return WriteValue(m_createCounters, value);
}

STDMETHODIMP COPCConfiguration::GetShowCounters(DWORD* value) {
  CWriteLock lock(&m_section);
  return WriteValue(m_showCounters, value);
}

STDMETHODIMP COPCConfiguration::SetIncrementalLoad(BOOL incremental) {
  CWriteLock lock(&m_section);
  return ApplyIncrementalLoad(incremental);
}

// --- lookups ---------------------------------------------------------------------------------

template <class TMap, class TInterface>
HRESULT COPCConfiguration::Lookup(const TMap& map, LONG id, TInterface** object) {
  if (object == nullptr) return E_POINTER;
  CWriteLock lock(&m_section);
  const auto found = map.find(id);
  // An unknown ID gives E_FAIL and leaves *object as the caller passed it.
  if (found == map.end()) return E_FAIL;
  // The caller's reference is added while the lock still keeps the entry in the map.
  return found->second.CopyTo(object);
}

template <class TMap>
HRESULT COPCConfiguration::ListIDs(const TMap& map, DWORD* count, LONG** ids) {
  if (count == nullptr || ids == nullptr) return E_POINTER;
  *ids = nullptr;
  CWriteLock lock(&m_section);
  *count = static_cast<DWORD>(map.size());
  // An empty map is a success with a count of 0 and a null list, so there is nothing to free.
  // Otherwise the caller frees the list with CoTaskMemFree.
  if (map.empty()) return S_OK;
  auto* list = static_cast<LONG*>(CoTaskMemAlloc(map.size() * sizeof(LONG)));
  if (list == nullptr) return TrackOutOfMemory(E_OUTOFMEMORY);
  size_t i = 0;
  // The lock has been held since the size was read, so the map cannot outgrow the list.
  for (const auto& entry : map) list[i++] = entry.first;
  *ids = list;
  return S_OK;
}

STDMETHODIMP COPCConfiguration::GetConversion(LONG id, IKeldaConversion** conversion) {
  return Lookup(m_conversions, id, conversion);
}

STDMETHODIMP COPCConfiguration::GetSimulationSignal(LONG id, IKeldaSignal** signal) {
  return Lookup(m_signals, id, signal);
}

STDMETHODIMP COPCConfiguration::GetDigitalAlarmDefinition(LONG id, IKeldaDigitalAlarmDefinition** definition) {
  return Lookup(m_digitalAlarms, id, definition);
}

STDMETHODIMP COPCConfiguration::GetLimitAlarmDefinition(LONG id, IKeldaLimitAlarmDefinition** definition) {
  return Lookup(m_limitAlarms, id, definition);
}

STDMETHODIMP COPCConfiguration::GetDigitalAlarmDefinitionIDs(DWORD* count, LONG** ids) {
  return ListIDs(m_digitalAlarms, count, ids);
}

STDMETHODIMP COPCConfiguration::GetLimitAlarmDefinitionIDs(DWORD* count, LONG** ids) {
  return ListIDs(m_limitAlarms, count, ids);
}

// The slots count from 0: GetFurtherObject1 to GetFurtherObject3 read slots 0 to 2.
STDMETHODIMP COPCConfiguration::GetFurtherObject1(LONG id, IUnknown** object) {
  return Lookup(m_furtherObjects[0], id, object);
}

STDMETHODIMP COPCConfiguration::GetFurtherObject2(LONG id, IUnknown** object) {
  return Lookup(m_furtherObjects[1], id, object);
}

STDMETHODIMP COPCConfiguration::GetFurtherObject3(LONG id, IUnknown** object) {
  return Lookup(m_furtherObjects[2], id, object);
}

STDMETHODIMP COPCConfiguration::GetAlarmDefinitionIDs(DWORD* count, LONG** ids) {
  return ListIDs(m_alarmDefinitions, count, ids);
}

STDMETHODIMP COPCConfiguration::GetAlarmDefinition(LONG id, IKeldaAlarmDefinitionBase** definition) {
  return Lookup(m_alarmDefinitions, id, definition);
}

STDMETHODIMP COPCConfiguration::GetSequence(LPCWSTR name, LONG* value) {
  if (name == nullptr || value == nullptr) return E_POINTER;
  CWriteLock lock(&m_section);
  // Answers from the counters as last read, without opening the database. The "$" that the query
  // selects by is part of the stored name.
  const auto found = m_sequences.find(name);
  if (found == m_sequences.end()) return E_FAIL;
  *value = found->second;
  return S_OK;
}

STDMETHODIMP COPCConfiguration::GetTableID(LPCWSTR table, LONG* id) {
  if (table == nullptr || id == nullptr) return E_POINTER;
  CWriteLock lock(&m_section);
  const auto found = m_tableIDs.find(table);
  // An unknown table gives E_INVALIDARG, where an unknown counter in GetSequence gives E_FAIL.
  if (found == m_tableIDs.end()) return E_INVALIDARG;
  *id = found->second;
  return S_OK;
}

// --- change counters -------------------------------------------------------------------------

void COPCConfiguration::TraceFailure(const std::wstring& text) {
  // Without a component there is nowhere to trace to, and the text is dropped.
  if (m_component) m_component->Trace(text.c_str(), kTraceLevelDatabase);
}

// The same path and reason are reported once, however often the check runs, until a successful
// check or load clears m_reported.
void COPCConfiguration::ReportUnusable(const std::wstring& path, const std::wstring& reason) {
  CWriteLock lock(&m_section);
  // Closing full stops and blanks are cut because the message goes on after the reason: "not
  // found. " becomes "not found" before the semicolon.
  std::wstring why = reason;
  while (!why.empty() && (why.back() == L'.' || std::iswspace(why.back()))) why.pop_back();
  const std::wstring key = path + L'\n' + why;
  if (key == m_reported) return;
  m_reported = key;
  TraceFailure(L"The configuration database \"" + path + L"\" cannot be used: " + why +
               L"; the runtime keeps the configuration it has and tries again at every check.");
  // A start that finds nothing to serve says so beside the program's start line, wherever the trace goes.
  if (!m_saidOnStandardError && m_loadedFrom.empty() && m_dataLinkName.empty()) {
    // Both names are still empty here, so no source has been recorded as loaded; once one has,
    // failures go to the trace alone.
    m_saidOnStandardError = true;
    SayServesNoConfiguration(path, why, ENoConfiguration::kLoad);
  }
}

void COPCConfiguration::SayServesNoConfiguration(const std::wstring& path, const std::wstring& reason,
                                                 ENoConfiguration said) {
  // Function statics are shared by all configuration objects of the process, which m_section, one
  // per object, could not guard; hence the separate mutex.
  static std::mutex lock;
  static std::wstring saidAtStart;
  std::wstring why = reason;
  while (!why.empty() && (why.back() == L'.' || std::iswspace(why.back()))) why.pop_back();
  {
    std::lock_guard guard(lock);
    // A start message is printed and remembered, while a load message is dropped if it repeats it.
    // The trimming above makes them comparable: "missing." at the start and "missing" at the load
    // give the same key for the same path.
    const std::wstring key = path + L'\n' + why;
    if (said != ENoConfiguration::kLoad)
      saidAtStart = key;
    else if (key == saidAtStart)
      return;
  }
  std::fprintf(stderr, "Quarnel serves no configuration: %sthe database \"%s\" cannot be used: %s\n",
               said == ENoConfiguration::kStartUnnamed ? "no \"FileName\" names one in the registry and " : "",
               platform::text::ToUtf8(path).c_str(), platform::text::ToUtf8(why).c_str());
}

// Tries a database without loading it: the counters, maps and address space stay untouched, and
// the reason goes to the caller instead of the trace.
HRESULT COPCConfiguration::CheckUsable(const std::wstring& path, bool dataLink, std::wstring* reason) {
  if (reason == nullptr) return E_POINTER;
  reason->clear();
  // Declared before the data source and so destroyed after it, which also drops an error object
  // left while the source is being destroyed.
  CDiscardedErrorInfo discarded;
  CDataSource dataSource;
  HRESULT hr = dataLink ? OpenDataLinkDataSource(path, dataSource) : OpenJetDataSource(path, dataSource);
  if (FAILED(hr)) {
    *reason = ProviderReason(hr);
    return hr;
  }
  return VerifyDatabase(dataSource, reason);
}

// Replaces the counters with those in the database and sums them again. LoadFrom and
// CheckForUpdate both call it before they ask for the total.
HRESULT COPCConfiguration::ReadSequenceIDTable(CDataSource& dataSource) {
  CWriteLock lock(&m_section);
  CSession session;
  HRESULT hr = session.Open(dataSource);
  if (FAILED(hr)) {
    TraceFailure(FormatTableText(
        L"Failed opening loader for \"%ls\" in COPCConfiguration::ReadSequenceIDTable.", L"IDSequences"));
    return hr;
  }
  CCommand<CAccessor<CIDSequencesAccessor>> command;
  // S_FALSE passes the callers' FAILED tests, so they go on with the counters and the total
  // already held.
  if (FAILED(command.Open(session, "SELECT * FROM [IDSequences] WHERE [IDSequences].[SeqName] LIKE '$%'")))
    return S_FALSE;
  m_sequences.clear();
  for (;;) {
    // Cleared for each row, so that a NULL column reads as 0 or an empty text and not as the
    // previous row's value.
    command.ClearRecord();
    hr = command.MoveNext();
    // A stored next number of 101 is kept as 100, the last one in use.
    if (hr != S_OK) break;
    // The database holds the next number to hand out; the last one handed out is one less.
    m_sequences[platform::text::ToWide(command.m_SeqName)] = command.m_ID - 1;
  }
  // Only the end of the rows counts as complete. Another success code, such as DB_S_ERRORSOCCURRED
  // for a row read with errors, also ends the loop and becomes E_FAIL, or the callers' FAILED
  // tests would let it pass.
  if (hr != DB_S_ENDOFROWSET) {
    TraceFailure(FormatTableText(
        L"Failed loading records for \"%ls\" in COPCConfiguration::ReadSequenceIDTable.", L"IDSequences"));
    return FAILED(hr) ? hr : E_FAIL;
  }
  // Reached only after the last row, so a read that breaks off leaves the previous total standing.
  SumSequences();
  return S_OK;
}

void COPCConfiguration::SumSequences() {
  CWriteLock lock(&m_section);
  // Summed in 64 bits: counters near the 32-bit limit never wrap the total.
  m_sequenceTotal = 0;
  // Two counters at 2,000,000,000 give 4,000,000,000, beyond the 2,147,483,647 a LONG can hold.
  for (const auto& entry : m_sequences) m_sequenceTotal += entry.second;
}

HRESULT COPCConfiguration::GetSequenceTotal(LONGLONG* total) {
  if (total == nullptr) return E_POINTER;
  CWriteLock lock(&m_section);
  *total = m_sequenceTotal;
  return S_OK;
}

HRESULT COPCConfiguration::ReadTableIDsTable(CDataSource& dataSource) {
  CWriteLock lock(&m_section);
  CSession session;
  HRESULT hr = session.Open(dataSource);
  if (FAILED(hr)) {
    TraceFailure(FormatTableText(L"Failed opening loader for \"%ls\" in COPCConfiguration::ReadTableIDsTable.",
                                 L"TableIDs"));
    return hr;
  }
  CCommand<CAccessor<CTableIDsAccessor>> command;
  if (FAILED(command.Open(session, "SELECT * FROM [TableIDs]"))) {
    // Unlike the counters, the old table numbers are dropped when the table cannot be opened.
    // S_FALSE lets the load go on, GetTableID then knows no table, and the empty map makes even an
    // incremental load try again.
    m_tableIDs.clear();
    return S_FALSE;
  }
  m_tableIDs.clear();
  for (;;) {
    command.ClearRecord();
    hr = command.MoveNext();
    if (hr != S_OK) break;
    m_tableIDs[platform::text::ToWide(command.m_TableName)] = command.m_ID;
  }
  if (hr != DB_S_ENDOFROWSET) {
    TraceFailure(FormatTableText(L"Failed loading records for \"%ls\" in COPCConfiguration::ReadTableIDsTable.",
                                 L"TableIDs"));
    return FAILED(hr) ? hr : E_FAIL;
  }
  return S_OK;
}

// Reopens the source last recorded as loaded, not m_fileName, which may name a file that failed to
// load.
HRESULT COPCConfiguration::OpenDataSource(CDataSource& dataSource) {
  CWriteLock lock(&m_section);
  switch (m_source) {
    case ESource::kFile: return OpenJetDataSource(m_loadedFrom, dataSource);
    case ESource::kDataLink: return OpenDataLinkDataSource(m_dataLinkName, dataSource);
    default: return E_FAIL;
  }
}

// Answers 0 for nothing new, 1 for new change numbers in the same source and 2 for a different
// source. The answer is also kept in m_lastAnswer, from which LoadLinkFile picks its mode.
STDMETHODIMP COPCConfiguration::CheckForUpdate(DWORD* answer) {
  if (answer == nullptr) return E_POINTER;
  CComPtr<IKeldaComponent> component;
  std::wstring loaded;
  ESource source = ESource::kNone;
  {
    // The component is called after this lock is left, through a reference of our own, so it stays
    // alive even if SetComponent replaces it meanwhile.
    CWriteLock lock(&m_section);
    component = m_component;
    source = m_source;
    loaded = source == ESource::kDataLink ? m_dataLinkName : m_loadedFrom;
  }
  if (!component) return E_POINTER;
  LPWSTR path = nullptr;
  HRESULT hr = component->GetDatabasePath(&path);
  if (FAILED(hr)) return hr;
  std::wstring configured = path;
  CoTaskMemFree(path);
  // A data link is compared with the one the settings name now: "DataLinkFile" when set, else a
  // "FileName" that names a data link; a data link no setting names any more differs. So a data link,
  // too, is checked by its change counters: compared with the database file it names, it would differ
  // at every check, and each full reload would close every port.
  bool compare = source != ESource::kDataLink || IsDataLinkPath(configured);
  CComPtr<IKeldaDataLinkSetting> dataLinkSetting;
  if (source == ESource::kDataLink && SUCCEEDED(component->QueryInterface(&dataLinkSetting))) {
    LPWSTR dataLink = nullptr;
    hr = dataLinkSetting->GetConfiguredDataLink(&dataLink);
    if (FAILED(hr)) return hr;
    // Only S_OK brings a data link name; with any other success code the path from GetDatabasePath
    // stays and is compared instead.
    if (hr == S_OK) configured = dataLink;
    CoTaskMemFree(dataLink);
    compare = true;
  }
  CWriteLock lock(&m_section);
  CDiscardedErrorInfo discarded;
  // A different source is answered without opening a database. Without a comparison, as for a
  // loaded data link when the component has no data-link setting and names a plain database file,
  // the counters alone decide.
  if (compare && !SamePath(configured, loaded)) {
    *answer = m_lastAnswer = 2;
    return S_OK;
  }
  CDataSource dataSource;
  hr = OpenDataSource(dataSource);
  if (SUCCEEDED(hr)) hr = ReadSequenceIDTable(dataSource);
  LONGLONG total = 0;
  if (SUCCEEDED(hr)) hr = GetSequenceTotal(&total);
  // A failed check leaves *answer and m_lastAnswer as they were.
  if (FAILED(hr)) {
    ReportUnusable(loaded, ProviderReason(hr));
    return hr;
  }
  // The source was readable, so a later failure is reported afresh. With a loaded total of 120, a
  // total of 121 now answers 1, while 120 or less answers 0.
  m_reported.clear();
  *answer = m_lastAnswer = total > m_loadedTotal ? 1 : 0;
  return S_OK;
}

// --- loading ---------------------------------------------------------------------------------

HRESULT COPCConfiguration::DBExchange(CDataSource&, LONG, LONGLONG, BOOL) { return S_OK; }

// This implementation accepts every database and leaves *reason untouched.
HRESULT COPCConfiguration::VerifyDatabase(CDataSource&, std::wstring*) { return S_OK; }

// The common path of both kinds of load. It reads m_incremental, so the mode must be set before
// the call.
HRESULT COPCConfiguration::LoadFrom(const std::wstring& path, bool dataLink) {
  CDiscardedErrorInfo discarded;
  CWriteLock lock(&m_section);
  m_loadingPath = path;
  CDataSource dataSource;
  HRESULT hr = dataLink ? OpenDataLinkDataSource(path, dataSource) : OpenJetDataSource(path, dataSource);
  if (FAILED(hr)) {
    ReportUnusable(path, ProviderReason(hr));
    return hr;
  }
  // A full load empties what it replaces: a database that cannot be read through leaves it alone.
  if (!m_incremental) {
    std::wstring reason;
    hr = VerifyDatabase(dataSource, &reason);
    if (FAILED(hr)) {
      ReportUnusable(path, reason);
      return hr;
    }
  }
  hr = ReadSequenceIDTable(dataSource);
  if (FAILED(hr)) {
    ReportUnusable(path, ProviderReason(hr));
    return hr;
  }
  // Table numbers are read again at every full load: another database may number its tables
  // apart, and its deletions looked up under the first one's numbers would remove nothing.
  if (!m_incremental || m_tableIDs.empty()) {
    hr = ReadTableIDsTable(dataSource);
    if (FAILED(hr)) return hr;
  }
  LONGLONG total = 0;
  // The total is taken before any row is read. A change made during the load raises the counters
  // above it and is found by the next check.
  hr = GetSequenceTotal(&total);
  if (SUCCEEDED(hr)) hr = DBExchange(dataSource, 0, total, m_incremental);
  if (FAILED(hr)) return hr;
  CComQIPtr<IKeldaMemoryAS> memory(m_addressSpace);
  // An address space without IKeldaMemoryAS skips this step, and the load still succeeds.
  if (memory) {
    hr = dataLink ? memory->LoadFromDataLink(path.c_str()) : memory->LoadFromFile(path.c_str());
    if (FAILED(hr)) return hr;
  }
  // Set only after every step has passed. If the loaded total is 120 and a load at 125 fails in
  // DBExchange, 120 stays, so the next check of that source still sees 125 as new.
  m_loadedTotal = total;
  // A data link's name is recorded by LoadLinkFile instead, once this call has succeeded.
  if (!dataLink) m_loadedFrom = path;
  m_reported.clear();
  return S_OK;
}

HRESULT COPCConfiguration::LoadFromFile(const std::wstring& path) { return LoadFrom(path, false); }

HRESULT COPCConfiguration::LoadFromDataLink(const std::wstring& path) { return LoadFrom(path, true); }

STDMETHODIMP COPCConfiguration::GetClassID(CLSID* pClassID) {
  // The class ID is filled in although the call fails, so the caller does not read an unset value.
  if (pClassID != nullptr) *pClassID = CLSID_NULL;
  return E_NOTIMPL;
}

// S_FALSE is the answer for "no unsaved changes".
STDMETHODIMP COPCConfiguration::IsDirty() { return S_FALSE; }

// Takes both kinds of path and turns a failed load into S_FALSE. A failure code therefore means
// only a null path or a refused caller.
HRESULT COPCConfiguration::LoadFile(LPCOLESTR pszFileName, DWORD mode) {
  if (pszFileName == nullptr) return E_POINTER;
  // Checked before the lock is taken and before any state changes; whatever the check's own
  // failure code, the caller gets E_ACCESSDENIED.
  if (FAILED(CheckAdministrativeCaller())) return E_ACCESSDENIED;
  const std::wstring path = pszFileName;
  CWriteLock lock(&m_section);
  HRESULT hr = S_OK;
  if (IsDataLinkPath(path)) {
    hr = LoadLinkFile(pszFileName, mode);
  } else {
    // A database file loads in the mode already set, while LoadLinkFile chooses the mode itself.
    hr = LoadFromFile(path);
    m_source = ESource::kFile;
  }
  // Whatever the outcome, the file given is the current file; what the change check compares
  // with and reopens is only what loaded (m_loadedFrom, m_dataLinkName).
  m_fileName = path;
  return FAILED(hr) ? S_FALSE : hr;
}

HRESULT COPCConfiguration::LoadLinkFile(LPCOLESTR path, DWORD) {
  if (path == nullptr) return E_POINTER;
  // Repeated from LoadFile, so that a direct call is checked as well.
  if (FAILED(CheckAdministrativeCaller())) return E_ACCESSDENIED;
  CWriteLock lock(&m_section);
  // The same data link again after a check that found only new change numbers loads what
  // changed; anything else loads everything.
  const bool same = m_source == ESource::kDataLink && SamePath(path, m_dataLinkName);
  // Set before the load, which verifies the database and rereads the table numbers only when the
  // mode is full. If the address space refuses the mode, nothing is loaded.
  HRESULT hr = ApplyIncrementalLoad(same && m_lastAnswer == 1);
  if (FAILED(hr)) return hr;
  hr = LoadFromDataLink(path);
  if (FAILED(hr)) return hr;
  // After a failed load the previous data link stays recorded, and it is the one the next check
  // compares and reopens.
  m_dataLinkName = path;
  m_source = ESource::kDataLink;
  return hr;
}

STDMETHODIMP COPCConfiguration::Save(LPCOLESTR, BOOL) {
  CWriteLock lock(&m_section);
  return E_NOTIMPL;
}

STDMETHODIMP COPCConfiguration::SaveCompleted(LPCOLESTR) { return S_OK; }

HRESULT COPCConfiguration::GetFileCurFile(LPOLESTR* ppszFileName) {
  return CopyCurFile(m_fileName, GetDefaultFileFilter(), ppszFileName);
}

// Names the last data link that loaded, whereas GetFileCurFile names the last file given to
// LoadFile, loaded or not, a data link included.
HRESULT COPCConfiguration::GetLinkCurFile(LPOLESTR* ppszFileName) {
  return CopyCurFile(m_dataLinkName, GetDefaultLinkFilter(), ppszFileName);
}

LPCWSTR COPCConfiguration::GetDefaultFileFilter() { return L"*.mdb"; }

LPCWSTR COPCConfiguration::GetDefaultLinkFilter() { return L"*.udl"; }

// The path is a reference to a member and is read only after the lock is taken; a copy made by the
// caller would be read outside it.
HRESULT COPCConfiguration::CopyCurFile(const std::wstring& path, LPCWSTR filter, LPOLESTR* copy) {
  if (copy == nullptr) return E_POINTER;
  *copy = nullptr;
  CWriteLock lock(&m_section);
  const bool known = !path.empty();
  const HRESULT hr = CopyText(known ? path : filter, copy);
  // S_OK comes with a real path, S_FALSE with the default filter, such as "*.mdb", when there is
  // no current file. The caller frees the text in both cases.
  return FAILED(hr) ? hr : (known ? S_OK : S_FALSE);
}
