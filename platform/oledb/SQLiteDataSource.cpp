/*
 * Holds the state of one data source: its initialisation properties, the connection opened to
 * prove the file, and the number of sessions on it. The properties get defaults at construction,
 * can be changed until Initialize reads the file name and mode from them, and then stay fixed
 * until Uninitialize. Initialize leaves its connection in spare_ for the first session; later ones
 * open their own from the saved path and mode. The property calls, Initialize and Uninitialize run
 * under the object lock, while CreateSession holds it only to take what it needs.
 */
#include "platform/oledb/SQLiteDataSource.h"

#include <cstring>
#include <vector>

#include <sqlite3.h>

#include "platform/automation/oleauto.h"
#include "platform/kernel/text.h"
#include "platform/oledb/ErrorRecords.h"
#include "platform/oledb/PropertyTable.h"
#include "platform/oledb/ProviderLookup.h"
#include "platform/oledb/SQLiteConnection.h"
#include "platform/oledb/SQLiteSession.h"

namespace platform::oledb {

namespace {

// One group of property ids asked for, expanded from the caller's DBPROPIDSET.
struct Request {
  GUID set;
  std::vector<DBPROPID> ids;
};

// Turns the caller's sets into explicit lists of ids. No sets at all means each set readable now,
// DBINIT first; a set without ids means all its known properties. A set that is not readable
// yields an empty list, which GetProperties counts as one error. Ids the caller names are copied
// unchecked, since the loops over the result judge them one by one.
template <class Readable>
std::vector<Request> Expand(ULONG count, const DBPROPIDSET sets[], Readable readable) {
  std::vector<Request> requests;
  auto all = [](REFGUID set) {
    Request request{set, {}};
    for (const auto& property : KnownProperties()) {
      if (*property.set == set) request.ids.push_back(property.id);
    }
    return request;
  };
  if (count == 0) {
    for (const GUID* set : {&DBPROPSET_DBINIT, &DBPROPSET_DATASOURCEINFO}) {
      if (readable(*set)) requests.push_back(all(*set));
    }
    return requests;
  }
  for (ULONG i = 0; i < count; ++i) {
    if (sets[i].cPropertyIDs == 0) {
      requests.push_back(readable(sets[i].guidPropertySet) ? all(sets[i].guidPropertySet)
                                                                    : Request{sets[i].guidPropertySet, {}});
    } else {
      requests.push_back(Request{sets[i].guidPropertySet,
                                 std::vector<DBPROPID>(sets[i].rgPropertyIDs,
                                                       sets[i].rgPropertyIDs + sets[i].cPropertyIDs)});
    }
  }
  return requests;
}

// Separates failure from partial success: 3 properties with 1 error give DB_S_ERRORSOCCURRED, 3
// with 3 errors give DB_E_ERRORSOCCURRED.
HRESULT SetsResult(size_t total, size_t errors) {
  if (errors == 0) return S_OK;
  return errors == total ? DB_E_ERRORSOCCURRED : DB_S_ERRORSOCCURRED;
}

// Refuses a null array with a non-zero count, on both levels, before Expand dereferences either. A
// null id array with a count of zero is valid and asks for the whole set.
bool CheckIdSets(ULONG count, const DBPROPIDSET sets[]) {
  if (count != 0 && sets == nullptr) return false;
  for (ULONG i = 0; i < count; ++i) {
    if (sets[i].cPropertyIDs != 0 && sets[i].rgPropertyIDs == nullptr) return false;
  }
  return true;
}

// Overwrites the variant without clearing it, so it must not own anything yet. After a failed
// allocation it is a VT_BSTR with a null pointer, which VariantClear accepts.
HRESULT SetText(VARIANT* value, const std::wstring& text) {
  value->vt = VT_BSTR;
  value->bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  return value->bstrVal != nullptr ? S_OK : E_OUTOFMEMORY;
}

}  // namespace

// Gives each known DBINIT property a value of a definite type, so that later code can index init_
// by a known id and read the union member without testing vt. Initialize depends on this for the
// file name (a BSTR) and the mode (an I4). SetProperties converts to the type in the property
// table, so that type must agree with the one set here.
HRESULT CSQLiteDataSource::FinalConstruct() {
  for (const auto& property : KnownProperties()) {
    if (*property.set != DBPROPSET_DBINIT) continue;
    VARIANT value;
    VariantInit(&value);
    switch (property.id) {
      case DBPROP_INIT_MODE:
        value.vt = VT_I4;
        value.lVal = DB_MODE_READWRITE | DB_MODE_SHARE_DENY_NONE;
        break;
      case DBPROP_INIT_PROMPT:
        value.vt = VT_I2;
        value.iVal = DBPROMPT_NOPROMPT;
        break;
      case DBPROP_INIT_LCID:
      case DBPROP_INIT_OLEDBSERVICES:
        value.vt = VT_I4;
        value.lVal = 0;
        break;
      case DBPROP_INIT_HWND:
        value.vt = VT_I8;
        value.llVal = 0;
        break;
      default:
        if (FAILED(SetText(&value, L""))) return E_OUTOFMEMORY;
        break;
    }
    init_.emplace(property.id, value);
  }
  return S_OK;
}

// VARIANT has no destructor, so the strings the map owns must be freed by hand.
void CSQLiteDataSource::FinalRelease() {
  for (auto& [id, value] : init_) VariantClear(&value);
}

STDMETHODIMP CSQLiteDataSource::Initialize() {
  ClearError();
  ObjectLock lock(this);
  if (initialized_) return DB_E_ALREADYINITIALIZED;
  // SysStringLen answers 0 for a null BSTR, so a name never set becomes an empty path, which
  // CheckDatabaseFile refuses with STG_E_FILENOTFOUND.
  const VARIANT& source = init_[DBPROP_INIT_DATASOURCE];
  const std::string path = text::ToUtf8(std::wstring_view(source.bstrVal, SysStringLen(source.bstrVal)));
  // Only the two access bits count. DB_MODE_READ (1) with DB_MODE_SHARE_DENY_NONE (16) is 17, and
  // 17 & 3 is 1, so the open is read-only; access bits of 0 or 3 give a writable one.
  const bool readOnly = (init_[DBPROP_INIT_MODE].lVal & DB_MODE_READWRITE) == DB_MODE_READ;
  // A trial connection proves that the file can be opened as the sessions will open it.
  std::shared_ptr<CSQLiteConnection> trial;
  const HRESULT hr = CSQLiteConnection::Open(path, readOnly, IID_IDBInitialize, trial);
  if (FAILED(hr)) return hr;
  // The members change only after the open has succeeded, so a failed Initialize leaves the
  // properties settable and can be repeated.
  spare_ = std::move(trial);
  path_ = path;
  readOnly_ = readOnly;
  initialized_ = true;
  return S_OK;
}

STDMETHODIMP CSQLiteDataSource::Uninitialize() {
  ClearError();
  ObjectLock lock(this);
  if (!initialized_) return S_OK;
  if (sessions_.load(std::memory_order_acquire) != 0)
    return ReportError(DB_E_OBJECTOPEN, IID_IDBInitialize, "A session of this data source is still open.");
  // init_ is kept, so the same file can be initialised again, or other properties set first.
  initialized_ = false;
  // Closes the connection if no session has taken it, which also removes it from the file's open
  // count.
  spare_.reset();
  path_.clear();
  return S_OK;
}

// Reads initialized_ without locking: callers must hold the object lock.
bool CSQLiteDataSource::IsReadable(REFGUID set) const {
  return set == DBPROPSET_DBINIT || (set == DBPROPSET_DATASOURCEINFO && initialized_);
}

// Leaves value as VT_EMPTY when the property is unknown or not readable now; otherwise the caller
// owns the result and must clear it. The FindProperty test also protects init_, because indexing
// the map with an unknown id would insert an entry.
HRESULT CSQLiteDataSource::ReadValue(REFGUID set, DBPROPID id, VARIANT* value) {
  VariantInit(value);
  if (FindProperty(set, id) == nullptr || !IsReadable(set)) return DB_E_NOTSUPPORTED;
  // The copy duplicates a string, so the caller's VariantClear does not free the one in init_.
  if (set == DBPROPSET_DBINIT) return VariantCopy(value, &init_[id]);
  switch (id) {
    case DBPROP_PROVIDERNAME:
      return SetText(value, kSQLiteProviderName);
    case DBPROP_PROVIDERFRIENDLYNAME:
      return SetText(value, L"SQLite");
    // Each other known property of the information set is answered with the library version, so
    // one added to the table needs its own case here.
    default:
      return SetText(value, text::ToWide(sqlite3_libversion()));
  }
}

STDMETHODIMP CSQLiteDataSource::GetProperties(ULONG cPropertyIDSets, const DBPROPIDSET rgPropertyIDSets[],
                                              ULONG* pcPropertySets, DBPROPSET** prgPropertySets) {
  ClearError();
  // Outputs are cleared before the arguments are judged, so that a refused call leaves no stale
  // pointer for the caller to free.
  if (pcPropertySets != nullptr) *pcPropertySets = 0;
  if (prgPropertySets != nullptr) *prgPropertySets = nullptr;
  if (pcPropertySets == nullptr || prgPropertySets == nullptr || !CheckIdSets(cPropertyIDSets, rgPropertyIDSets))
    return E_INVALIDARG;
  ObjectLock lock(this);
  const auto requests =
      Expand(cPropertyIDSets, rgPropertyIDSets, [this](REFGUID set) { return IsReadable(set); });
  // The arrays pass to the caller, who frees them with CoTaskMemFree after clearing the values,
  // also when the result is DB_E_ERRORSOCCURRED.
  auto* sets = static_cast<DBPROPSET*>(CoTaskMemAlloc(requests.size() * sizeof(DBPROPSET) + 1));
  if (sets == nullptr) return E_OUTOFMEMORY;
  size_t total = 0, errors = 0;
  for (size_t i = 0; i < requests.size(); ++i) {
    const auto& ids = requests[i].ids;
    sets[i].guidPropertySet = requests[i].set;
    sets[i].cProperties = static_cast<ULONG>(ids.size());
    // The extra byte keeps the size above zero for a set without ids, so that a null answer can
    // only mean lack of memory.
    sets[i].rgProperties = static_cast<DBPROP*>(CoTaskMemAlloc(ids.size() * sizeof(DBPROP) + 1));
    if (sets[i].rgProperties == nullptr) {
      sets[i].cProperties = 0;
      ++errors;
      continue;
    }
    for (size_t j = 0; j < ids.size(); ++j) {
      DBPROP& property = sets[i].rgProperties[j];
      property = DBPROP{};
      property.dwPropertyID = ids[j];
      const HRESULT hr = ReadValue(requests[i].set, ids[j], &property.vValue);
      property.dwStatus = SUCCEEDED(hr) ? DBPROPSTATUS_OK : DBPROPSTATUS_NOTSUPPORTED;
      errors += FAILED(hr) ? 1 : 0;
      ++total;
    }
    // Without this, a request for one unknown set would count no error and answer S_OK; with it, 1
    // error of 1 gives DB_E_ERRORSOCCURRED.
    if (ids.empty()) {  // a set this object does not know
      ++errors;
      ++total;
    }
  }
  *pcPropertySets = static_cast<ULONG>(requests.size());
  *prgPropertySets = sets;
  return SetsResult(total, errors);
}

STDMETHODIMP CSQLiteDataSource::GetPropertyInfo(ULONG cPropertyIDSets, const DBPROPIDSET rgPropertyIDSets[],
                                                ULONG* pcPropertyInfoSets, DBPROPINFOSET** prgPropertyInfoSets,
                                                OLECHAR** ppDescBuffer) {
  ClearError();
  if (pcPropertyInfoSets != nullptr) *pcPropertyInfoSets = 0;
  if (prgPropertyInfoSets != nullptr) *prgPropertyInfoSets = nullptr;
  if (ppDescBuffer != nullptr) *ppDescBuffer = nullptr;
  if (pcPropertyInfoSets == nullptr || prgPropertyInfoSets == nullptr || !CheckIdSets(cPropertyIDSets, rgPropertyIDSets))
    return E_INVALIDARG;
  ObjectLock lock(this);
  const auto requests =
      Expand(cPropertyIDSets, rgPropertyIDSets, [this](REFGUID set) { return IsReadable(set); });
  // All descriptions in one buffer, each with its terminator.
  std::wstring descriptions;
  // Collects the texts in the order in which the loop below hands them out. Both loops must pass
  // over the same ids: one unknown to FindProperty adds no text here and takes none there.
  for (const auto& request : requests) {
    for (DBPROPID id : request.ids) {
      if (const auto* property = FindProperty(request.set, id)) descriptions.append(property->description).push_back(0);
    }
  }
  auto* buffer = static_cast<OLECHAR*>(CoTaskMemAlloc((descriptions.size() + 1) * sizeof(OLECHAR)));
  auto* sets = static_cast<DBPROPINFOSET*>(CoTaskMemAlloc(requests.size() * sizeof(DBPROPINFOSET) + 1));
  // CoTaskMemFree accepts null, so it does not matter which of the two allocations failed.
  if (buffer == nullptr || sets == nullptr) {
    CoTaskMemFree(buffer);
    CoTaskMemFree(sets);
    return E_OUTOFMEMORY;
  }
  std::memcpy(buffer, descriptions.c_str(), (descriptions.size() + 1) * sizeof(OLECHAR));
  OLECHAR* next = buffer;
  size_t total = 0, errors = 0;
  for (size_t i = 0; i < requests.size(); ++i) {
    const auto& ids = requests[i].ids;
    sets[i].guidPropertySet = requests[i].set;
    sets[i].cPropertyInfos = static_cast<ULONG>(ids.size());
    sets[i].rgPropertyInfos = static_cast<DBPROPINFO*>(CoTaskMemAlloc(ids.size() * sizeof(DBPROPINFO) + 1));
    if (sets[i].rgPropertyInfos == nullptr) {
      sets[i].cPropertyInfos = 0;
      ++errors;
      continue;
    }
    for (size_t j = 0; j < ids.size(); ++j) {
      DBPROPINFO& info = sets[i].rgPropertyInfos[j];
      info = DBPROPINFO{};
      info.dwPropertyID = ids[j];
      VariantInit(&info.vValues);
      ++total;
      // Asks only the table and not IsReadable, so information properties named by id are
      // described even before Initialize.
      const auto* property = FindProperty(requests[i].set, ids[j]);
      if (property == nullptr) {
        info.dwFlags = DBPROPFLAGS_NOTSUPPORTED;
        ++errors;
        continue;
      }
      info.pwszDescription = next;
      // Steps over the text and its terminator: a description of 4 characters moves next by 5, to
      // the start of the following one.
      next += std::wcslen(next) + 1;
      info.dwFlags = property->flags;
      info.vtType = property->type;
    }
  }
  *pcPropertyInfoSets = static_cast<ULONG>(requests.size());
  *prgPropertyInfoSets = sets;
  if (ppDescBuffer != nullptr) {
    *ppDescBuffer = buffer;
  } else {
    // Without a buffer to hand over, the descriptions cannot be given.
    for (size_t i = 0; i < requests.size(); ++i) {
      for (ULONG j = 0; j < sets[i].cPropertyInfos; ++j) sets[i].rgPropertyInfos[j].pwszDescription = nullptr;
    }
    CoTaskMemFree(buffer);
  }
  return SetsResult(total, errors);
}

// Judges each property by itself and writes the outcome to its dwStatus, so one refusal does not
// stop the rest. The order of the tests matters: a property outside DBINIT is reported as not
// supported even after Initialize, and only a known DBINIT one as not settable now.
STDMETHODIMP CSQLiteDataSource::SetProperties(ULONG cPropertySets, DBPROPSET rgPropertySets[]) {
  ClearError();
  if (cPropertySets != 0 && rgPropertySets == nullptr) return E_INVALIDARG;
  ObjectLock lock(this);
  size_t total = 0, errors = 0;
  for (ULONG i = 0; i < cPropertySets; ++i) {
    DBPROPSET& set = rgPropertySets[i];
    if (set.cProperties != 0 && set.rgProperties == nullptr) return E_INVALIDARG;
    for (ULONG j = 0; j < set.cProperties; ++j) {
      DBPROP& property = set.rgProperties[j];
      ++total;
      const auto* description = FindProperty(set.guidPropertySet, property.dwPropertyID);
      if (description == nullptr || *description->set != DBPROPSET_DBINIT) {
        property.dwStatus = DBPROPSTATUS_NOTSUPPORTED;
      } else if (initialized_) {
        property.dwStatus = DBPROPSTATUS_NOTSETTABLE;
      } else if (property.dwPropertyID == DBPROP_AUTH_PASSWORD) {
        property.dwStatus = DBPROPSTATUS_OK;  // accepted and not kept
      } else {
        VARIANT value;
        VariantInit(&value);
        // Converts into a local first, so that a value that cannot be converted leaves the stored
        // one as it was. The text "1" for a VT_I4 property is stored as the number 1.
        const HRESULT hr = property.vValue.vt == VT_EMPTY
                               ? VariantChangeType(&value, &init_[property.dwPropertyID], 0, description->type)
                               : VariantChangeType(&value, &property.vValue, 0, description->type);
        if (SUCCEEDED(hr)) {
          // The plain assignment hands any string over to the map, so the old value must be
          // cleared before it, and value must not be cleared after it.
          VariantClear(&init_[property.dwPropertyID]);
          init_[property.dwPropertyID] = value;
          property.dwStatus = DBPROPSTATUS_OK;
        } else {
          property.dwStatus = DBPROPSTATUS_BADVALUE;
        }
      }
      errors += property.dwStatus != DBPROPSTATUS_OK ? 1 : 0;
    }
  }
  return SetsResult(total, errors);
}

STDMETHODIMP CSQLiteDataSource::CreateSession(IUnknown* pUnkOuter, REFIID riid, IUnknown** ppDBSession) {
  ClearError();
  if (ppDBSession == nullptr) return E_INVALIDARG;
  *ppDBSession = nullptr;
  if (pUnkOuter != nullptr) return DB_E_NOAGGREGATION;
  std::string path;
  bool readOnly = false;
  std::shared_ptr<CSQLiteConnection> connection;
  {
    // Counted before the lock is left, so that Uninitialize cannot slip in meanwhile.
    ObjectLock lock(this);
    if (!initialized_) return E_UNEXPECTED;
    // Copied because the file is opened after the lock is left, so that other calls need not wait
    // for the open.
    path = path_;
    readOnly = readOnly_;
    // A moved-from shared_ptr is null, so only one session can get this connection; the next finds
    // it empty and opens its own.
    connection = std::move(spare_);
    sessions_.fetch_add(1, std::memory_order_acq_rel);
  }
  HRESULT hr = connection ? S_OK : CSQLiteConnection::Open(path, readOnly, IID_IDBCreateSession, connection);
  CComObject<CSQLiteSession>* session = nullptr;
  if (SUCCEEDED(hr)) hr = CComObject<CSQLiteSession>::CreateInstance(&session);
  // Gives back the count taken above, or Uninitialize would go on refusing. A spare connection
  // taken by the failed call is closed on return and not put back.
  if (FAILED(hr)) {
    SessionClosed();
    return hr;
  }
  // Keeps the session alive through Attach and QueryInterface. If riid is refused, leaving the
  // function drops the last reference.
  CComPtr<IUnknown> hold(session->GetUnknown());
  session->Attach(this, std::move(connection), readOnly);  // the session now owns the count
  return session->QueryInterface(riid, reinterpret_cast<void**>(ppDBSession));
}

STDMETHODIMP CSQLiteDataSource::InterfaceSupportsErrorInfo(REFIID riid) {
  return riid == IID_IDBInitialize || riid == IID_IDBProperties || riid == IID_IDBCreateSession ? S_OK : S_FALSE;
}

}  // namespace platform::oledb
