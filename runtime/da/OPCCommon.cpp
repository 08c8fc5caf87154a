/*
 * Answers the locale, client-name and error-text calls that OPC clients make on a server object.
 * Each IOPCCommon method wraps its underscore twin in TracedCall; the twin counts the call and
 * does the work, with m_lock guarding the locale and the client name. Error texts come from the
 * constant table first, and the system is asked only when the table has no entry. Until
 * AttachCommon has run, calls go uncounted and the kind stays Data Access.
 */
#include "runtime/da/OPCCommon.h"

#include <array>

#include "platform/com/objbase.h"
#include "platform/kernel/system.h"
#include "runtime/core/process/CallTrace.h"
#include "runtime/core/util/CoreUtils.h"
#include "runtime/core/values/OPCStructUtils.h"
#include "runtime/core/util/ReadLock.h"
#include "runtime/core/util/WriteLock.h"

namespace {

// Counter ids of the DA server; the A&E server's ids are 28 lower.
enum ECommonCounter : DWORD {
  kCountSetLocaleID = 50,
  kCountGetLocaleID = 51,
  kCountQueryAvailableLocaleIDs = 52,
  kCountGetErrorString = 53,
  kCountSetClientName = 54,
};
constexpr DWORD kAECounterOffset = 28;

constexpr HRESULT kInvalidPidOrBranch = OPC_E_INVALID_PID;  // the one code whose text depends on the kind

struct SErrorText {
  HRESULT code;
  LPCWSTR text;
};

// Searched from the top by LookupErrorText, which hands out the literal itself, so the texts must
// stay static. OPC_E_INVALID_PID has no row because it is answered from the kind before the
// search. Success codes such as OPC_S_CLAMP have rows too, so a client can ask for the text of a
// warning.
constexpr SErrorText kErrorTexts[] = {
    {OPC_E_INVALIDHANDLE, L"The value of the handle is invalid."},
    {OPC_E_BADTYPE, L"The server cannot convert the data between the requested data type and the canonical data type."},
    {OPC_E_PUBLIC, L"The requested operation cannot be done on a public group."},
    {OPC_E_BADRIGHTS, L"The Items AccessRights do not allow the operation."},
    {OPC_E_UNKNOWNITEMID, L"The item is no longer available in the server address space."},
    {OPC_E_INVALIDITEMID, L"The item definition doesn't conform to the server's syntax."},
    {OPC_E_INVALIDFILTER, L"The filter string was not valid."},
    {OPC_E_UNKNOWNPATH, L"The item's access path is not known to the server."},
    {OPC_E_RANGE, L"The value was out of range."},
    {OPC_E_DUPLICATENAME, L"Duplicate name not allowed."},
    {OPC_S_UNSUPPORTEDRATE,
     L"The server does not support the requested data rate but will use the closest available rate."},
    {OPC_S_CLAMP, L"A value passed to WRITE was accepted but the output was clamped."},
    {OPC_S_INUSE, L"The operation cannot be completed because the object still has references that exist."},
    {OPC_E_INVALIDCONFIGFILE, L"The server's configuration file is an invalid format."},
    {OPC_E_NOTFOUND, L"The server could not locate the requested object."},
    {OPC_E_INVALIDTIME, L"The time does not match the latest active time."},
    {OPC_E_BUSY, L"A refresh is currently in progress."},
    {OPC_E_NOINFO, L"Information is not available."},
    {OPC_S_ALREADYACKED, L"The condition has already been acknowleged."},
    {OPC_S_INVALIDBUFFERTIME, L"The buffer time parameter was invalid."},
    {OPC_S_INVALIDMAXSIZE, L"The max size parameter was invalid."},
};
constexpr LPCWSTR kInvalidPidText = L"The server does not recognize the passed property ID.";
constexpr LPCWSTR kInvalidBranchText = L"The string was not recognized as an area name.";

// IGNORE_INSERTS leaves placeholders such as %1 in the text as they are; without it FormatMessage
// would look for arguments, and none are passed.
constexpr DWORD kSystemTextFlags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
constexpr DWORD kSystemTextCapacity = 1024;

}  // namespace

// The starting locale is itself a member of m_locales. The set does not change after this and
// _SetLocaleID accepts members only, so m_locale is at all times one of the offered locales.
COPCCommon::COPCCommon() : m_locales{LOCALE_SYSTEM_DEFAULT, LOCALE_NEUTRAL}, m_locale(LOCALE_SYSTEM_DEFAULT),
                           m_clientName(L"$NotAssigned") {
  InitializeCriticalSection(&m_lock);
}

COPCCommon::~COPCCommon() { DeleteCriticalSection(&m_lock); }

// Writes both fields without taking m_lock, so it has to finish before another thread can reach
// the object.
void COPCCommon::AttachCommon(DWORD kind, IKeldaComponent* component) {
  m_kind = kind;
  m_component = component;
}

// Callers pass the Data Access id, and for the other kind the offset is taken off here:
// SetLocaleID counts as 50 on a DA server and as 50 - 28 = 22 on an A&E server.
void COPCCommon::Count(DWORD daCounterId) {
  if (m_component) m_component->CountCall(m_kind == kKindDA ? daCounterId : daCounterId - kAECounterOffset);
}

LCID COPCCommon::GetCurrentLocale() {
  CReadLock lock(&m_lock);
  return m_locale;
}

STDMETHODIMP COPCCommon::SetLocaleID(LCID dwLcid) {
  return TracedCall(m_component, L"IOPCCommon::SetLocaleID", [&] { return _SetLocaleID(dwLcid); });
}

STDMETHODIMP COPCCommon::GetLocaleID(LCID* pdwLcid) {
  return TracedCall(m_component, L"IOPCCommon::GetLocaleID", [&] { return _GetLocaleID(pdwLcid); });
}

STDMETHODIMP COPCCommon::QueryAvailableLocaleIDs(DWORD* pdwCount, LCID** pdwLcid) {
  return TracedCall(m_component, L"IOPCCommon::QueryAvailableLocaleIDs",
                    [&] { return _QueryAvailableLocaleIDs(pdwCount, pdwLcid); });
}

STDMETHODIMP COPCCommon::GetErrorString(HRESULT dwError, LPWSTR* ppString) {
  return TracedCall(m_component, L"IOPCCommon::GetErrorString", [&] { return _GetErrorString(dwError, ppString); });
}

STDMETHODIMP COPCCommon::SetClientName(LPCWSTR szName) {
  return TracedCall(m_component, L"IOPCCommon::SetClientName", [&] { return _SetClientName(szName); });
}

HRESULT COPCCommon::_SetLocaleID(LCID locale) {
  // Counted before the argument is looked at, so refused calls are in the statistics as well; the
  // other twins do the same.
  Count(kCountSetLocaleID);
  CWriteLock lock(&m_lock);
  // An unknown locale leaves the current one in force.
  if (m_locales.count(locale) == 0) return E_INVALIDARG;
  m_locale = locale;
  return S_OK;
}

HRESULT COPCCommon::_GetLocaleID(LCID* locale) {
  Count(kCountGetLocaleID);
  if (locale == nullptr) return E_INVALIDARG;
  CReadLock lock(&m_lock);
  *locale = m_locale;
  return S_OK;
}

HRESULT COPCCommon::_QueryAvailableLocaleIDs(DWORD* count, LCID** locales) {
  Count(kCountQueryAvailableLocaleIDs);
  CReadLock lock(&m_lock);
  // Whichever output pointer is valid is cleared before the check for null, so a caller that
  // passes only one of them still gets a defined value back.
  if (count != nullptr) *count = 0;
  if (locales != nullptr) *locales = nullptr;
  if (count == nullptr || locales == nullptr) return E_INVALIDARG;
  if (m_locales.empty()) return E_FAIL;
  // The client owns the array and frees it with CoTaskMemFree, as COM requires for memory returned
  // across an interface.
  auto* array = static_cast<LCID*>(CoTaskMemAlloc(m_locales.size() * sizeof(LCID)));
  if (array == nullptr) return TrackOutOfMemory(E_OUTOFMEMORY);
  DWORD index = 0;
  // A std::set is walked in ascending order, so LOCALE_NEUTRAL (0) comes before
  // LOCALE_SYSTEM_DEFAULT (0x800), and the count ends at 2.
  for (LCID locale : m_locales) array[index++] = locale;
  *count = index;
  *locales = array;
  return S_OK;
}

HRESULT COPCCommon::_GetErrorString(HRESULT code, LPWSTR* text) {
  Count(kCountGetErrorString);
  CReadLock lock(&m_lock);
  return GetErrorStringForLocale(code, m_locale, text);
}

HRESULT COPCCommon::_SetClientName(LPCWSTR name) {
  Count(kCountSetClientName);
  if (name == nullptr) return E_INVALIDARG;
  CWriteLock lock(&m_lock);
  // The string is copied, so the caller's buffer need not outlive the call.
  m_clientName = name;
  return S_OK;
}

// The locale parameter is unnamed because the texts do not vary with it; it is there for
// overrides. S_FALSE leaves *text untouched, which is why callers must test for S_OK and not for
// SUCCEEDED.
HRESULT COPCCommon::LookupErrorText(HRESULT code, LCID, LPCWSTR* text) {
  if (code == kInvalidPidOrBranch) {
    *text = m_kind == kKindDA ? kInvalidPidText : kInvalidBranchText;
    return S_OK;
  }
  for (const SErrorText& entry : kErrorTexts) {
    if (entry.code == code) {
      *text = entry.text;
      return S_OK;
    }
  }
  return S_FALSE;
}

HRESULT COPCCommon::GetErrorStringForLocale(HRESULT code, LCID locale, LPWSTR* text) {
  if (text == nullptr) return E_INVALIDARG;
  *text = nullptr;
  LPCWSTR known = nullptr;
  // The table's literal is copied into task memory, since the client will free what it receives.
  if (LookupErrorText(code, locale, &known) == S_OK) return CopyToTaskMemString(known, text, FALSE);
  std::array<char, kSystemTextCapacity> buffer{};
  // The length returned excludes the terminator, and 0 means that the system has no text for this
  // code in this locale.
  const DWORD length = FormatMessageA(kSystemTextFlags, nullptr, static_cast<DWORD>(code), locale, buffer.data(),
                                      kSystemTextCapacity, nullptr);
  if (length == 0) return E_FAIL;
  std::array<wchar_t, kSystemTextCapacity> wide{};
  // One element is held back for the terminator: at most 1023 characters are converted, so the
  // index written below is at most 1023 in an array of 1024. The call is given an explicit length
  // and therefore adds no terminator itself. A failed conversion returns 0 and yields an empty
  // string, not an error.
  const int converted = MultiByteToWideChar(CP_THREAD_ACP, 0, buffer.data(), static_cast<int>(length), wide.data(),
                                            static_cast<int>(kSystemTextCapacity) - 1);
  wide[static_cast<size_t>(converted > 0 ? converted : 0)] = L'\0';
  return CopyToTaskMemString(wide.data(), text, FALSE);
}
