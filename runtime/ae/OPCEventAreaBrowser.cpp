/*
 * Lets an A&E client browse areas and sources through the DA address space browser, where areas
 * are branches and sources are leaves. SetServer has to succeed first, since it obtains that
 * browser; without it, calls with valid arguments give E_UNEXPECTED. The public methods go through
 * TracedCall to the underscore methods, which count the call and forward it. The browse position
 * is kept by the DA browser, not here.
 */
#include "runtime/ae/OPCEventAreaBrowser.h"

#include <new>
#include <string>
#include <vector>

#include "platform/com/ComEnum.h"
#include "runtime/addressspace/TaskMemText.h"
#include "runtime/core/process/CallTrace.h"
#include "runtime/core/util/CoreUtils.h"
#include "runtime/core/util/MatchPattern.h"
#include "runtime/da/IKeldaDAComponent.h"

namespace {

// The numbers under which CountCall reports the browser's methods to the component.
enum EAreaBrowserCounter : DWORD {
  kCountChangeBrowsePosition = 40,
  kCountBrowseOPCAreas = 41,
  kCountGetQualifiedAreaName = 42,
  kCountGetQualifiedSourceName = 43,
};

// Given to the DA browse as its whole filter; the client's own criteria never follow it but are
// applied to the listed names.
constexpr wchar_t kAlarmFilterPrefix[] = L"$$ALARM:";

}  // namespace

COPCEventAreaBrowser::COPCEventAreaBrowser() { Count().Raise(); }

COPCEventAreaBrowser::~COPCEventAreaBrowser() { Count().Lower(); }

CInstanceCount& COPCEventAreaBrowser::Count() {
  static CInstanceCount count;
  return count;
}

void COPCEventAreaBrowser::CountCall(DWORD id) {
  // Until SetComponent supplies a component, calls are simply not counted.
  if (m_component) m_component->CountCall(id);
}

STDMETHODIMP COPCEventAreaBrowser::ChangeBrowsePosition(OPCAEBROWSEDIRECTION dwBrowseDirection, LPCWSTR szString) {
  return TracedCall(m_component, L"IOPCEventAreaBrowser::ChangeBrowsePosition",
                    [&] { return _ChangeBrowsePosition(dwBrowseDirection, szString); });
}

STDMETHODIMP COPCEventAreaBrowser::BrowseOPCAreas(OPCAEBROWSETYPE dwBrowseFilterType, LPCWSTR szFilterCriteria,
                                                  LPENUMSTRING* ppIEnumString) {
  return TracedCall(m_component, L"IOPCEventAreaBrowser::BrowseOPCAreas",
                    [&] { return _BrowseOPCAreas(dwBrowseFilterType, szFilterCriteria, ppIEnumString); });
}

STDMETHODIMP COPCEventAreaBrowser::GetQualifiedAreaName(LPCWSTR szAreaName, LPWSTR* pszQualifiedAreaName) {
  return TracedCall(m_component, L"IOPCEventAreaBrowser::GetQualifiedAreaName",
                    [&] { return _GetQualifiedAreaName(szAreaName, pszQualifiedAreaName); });
}

STDMETHODIMP COPCEventAreaBrowser::GetQualifiedSourceName(LPCWSTR szSourceName, LPWSTR* pszQualifiedSourceName) {
  return TracedCall(m_component, L"IOPCEventAreaBrowser::GetQualifiedSourceName",
                    [&] { return _GetQualifiedSourceName(szSourceName, pszQualifiedSourceName); });
}

HRESULT COPCEventAreaBrowser::_ChangeBrowsePosition(OPCAEBROWSEDIRECTION direction, LPCWSTR name) {
  // Counted before the checks, so refused calls count too.
  CountCall(kCountChangeBrowsePosition);
  if (direction != OPCAE_BROWSE_UP && direction != OPCAE_BROWSE_DOWN && direction != OPCAE_BROWSE_TO)
    return E_INVALIDARG;
  if (!m_browser) return E_UNEXPECTED;
  // The A&E directions have the DA directions' numbers.
  const HRESULT hr = m_browser->ChangeBrowsePosition(static_cast<OPCBROWSEDIRECTION>(direction), name);
  // When going down or to a named position fails, the client gets the code for a bad branch name,
  // whatever the DA reason was; going up keeps the DA error.
  return FAILED(hr) && direction != OPCAE_BROWSE_UP ? OPC_E_INVALIDBRANCHNAME : hr;
}

HRESULT COPCEventAreaBrowser::_BrowseOPCAreas(OPCAEBROWSETYPE type, LPCWSTR criteria, LPENUMSTRING* names) {
  CountCall(kCountBrowseOPCAreas);
  // Cleared ahead of the checks, so that a refused call leaves null and not an old pointer.
  if (names != nullptr) *names = nullptr;
  if (type != OPC_AREA && type != OPC_SOURCE) return E_INVALIDARG;
  if (names == nullptr) return E_INVALIDARG;
  if (!m_browser) return E_UNEXPECTED;
  const std::wstring pattern = criteria != nullptr ? criteria : L"";
  // A pattern that is too long is refused before the address space is browsed.
  if (pattern.size() > kMaxMatchPatternLength) return E_INVALIDARG;
  // The DA browse would match a branch's criteria against its full item ID; areas and sources
  // are matched by their own names, so the browse lists them all and the names are matched here.
  CComPtr<IEnumString> listed;
  HRESULT hr = m_browser->BrowseOPCItemIDs(type == OPC_AREA ? OPC_BRANCH : OPC_LEAF, kAlarmFilterPrefix, VT_EMPTY, 0,
                                           &listed);
  if (FAILED(hr)) return hr;
  std::vector<std::wstring> matching;
  std::vector<LPOLESTR> texts;
  try {
    // A null enumerator is taken as an empty list.
    while (listed != nullptr) {
      CTaskMemText name;
      ULONG fetched = 0;
      hr = listed->Next(1, &name.p, &fetched);
      if (FAILED(hr)) return hr;
      // Next answers S_FALSE when no name is left, which is not a failure and so needs its own
      // test.
      if (hr != S_OK || fetched == 0) break;
      // Names match as the address space matches its browse filters: case-sensitively.
      if (pattern.empty() || MatchPattern(name.Text(), pattern.c_str(), TRUE)) matching.emplace_back(name.Text());
    }
    // Pointers are taken only when the list is complete: a growing vector moves its strings, and
    // pointers taken earlier could dangle.
    for (std::wstring& name : matching) texts.push_back(name.data());
  } catch (const std::bad_alloc&) {
    return TrackOutOfMemory(E_OUTOFMEMORY);
  }
  hr = CComEnumString::Create(texts.data(), static_cast<ULONG>(texts.size()), IID_IEnumString,
                              reinterpret_cast<void**>(names));
  if (FAILED(hr)) return TrackOutOfMemory(hr);
  // No match is still a success: the client gets an empty enumerator together with S_FALSE.
  return texts.empty() ? S_FALSE : S_OK;
}

// Shared by both name lookups, which differ only in the counter they raise: the DA browser
// resolves areas and sources the same way.
HRESULT COPCEventAreaBrowser::GetItemID(DWORD counterId, LPCWSTR name, LPWSTR* qualified) {
  CountCall(counterId);
  if (qualified != nullptr) *qualified = nullptr;
  if (!m_browser) return E_UNEXPECTED;
  // The DA method takes a non-const string, hence the cast.
  return m_browser->GetItemID(const_cast<LPWSTR>(name), qualified);
}

HRESULT COPCEventAreaBrowser::_GetQualifiedAreaName(LPCWSTR name, LPWSTR* qualified) {
  return GetItemID(kCountGetQualifiedAreaName, name, qualified);
}

HRESULT COPCEventAreaBrowser::_GetQualifiedSourceName(LPCWSTR name, LPWSTR* qualified) {
  return GetItemID(kCountGetQualifiedSourceName, name, qualified);
}

STDMETHODIMP COPCEventAreaBrowser::SetServer(IKeldaEventServer* server) {
  if (server == nullptr) return E_INVALIDARG;
  m_server = server;
  // The old browser goes first, so after a failure below none is left and the methods answer
  // E_UNEXPECTED instead of browsing the former server.
  m_browser.Release();
  CComPtr<IKeldaComponent> component;
  HRESULT hr = server->GetComponent(&component);
  CComPtr<IKeldaSubcomponent> subcomponent;
  if (SUCCEEDED(hr)) hr = component->GetSubcomponent(kClientKindDA, &subcomponent);
  // Success with a null subcomponent becomes E_FAIL, which keeps it apart from a subcomponent that
  // lacks the DA interface, E_NOINTERFACE below.
  if (SUCCEEDED(hr) && !subcomponent) hr = E_FAIL;
  CComQIPtr<IKeldaDAComponent> dataAccess(subcomponent);
  if (SUCCEEDED(hr) && !dataAccess) hr = E_NOINTERFACE;
  CComPtr<IOPCServer> internal;
  if (SUCCEEDED(hr)) hr = dataAccess->CreateInternalServer(&internal);
  if (FAILED(hr)) return hr;
  return internal->QueryInterface(IID_IOPCBrowseServerAddressSpace, reinterpret_cast<void**>(&m_browser));
}

STDMETHODIMP COPCEventAreaBrowser::SetComponent(IKeldaComponent* component) {
  m_component = component;
  return S_OK;
}
