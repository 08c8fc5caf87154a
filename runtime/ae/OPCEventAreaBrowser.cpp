#include "runtime/ae/OPCEventAreaBrowser.h"

#include <string>

#include "runtime/core/process/CallTrace.h"
#include "runtime/da/IKeldaDAComponent.h"

namespace {

enum EAreaBrowserCounter : DWORD {
  kCountChangeBrowsePosition = 40,
  kCountBrowseOPCAreas = 41,
  kCountGetQualifiedAreaName = 42,
  kCountGetQualifiedSourceName = 43,
};

constexpr wchar_t kAlarmFilterPrefix[] = L"$$ALARM:";

}  // namespace

COPCEventAreaBrowser::COPCEventAreaBrowser() { Count().Raise(); }

COPCEventAreaBrowser::~COPCEventAreaBrowser() { Count().Lower(); }

CInstanceCount& COPCEventAreaBrowser::Count() {
  static CInstanceCount count;
  return count;
}

void COPCEventAreaBrowser::CountCall(DWORD id) {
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
  CountCall(kCountChangeBrowsePosition);
  if (direction != OPCAE_BROWSE_UP && direction != OPCAE_BROWSE_DOWN && direction != OPCAE_BROWSE_TO)
    return E_INVALIDARG;
  if (!m_browser) return E_UNEXPECTED;
  // The A&E directions have the DA directions' numbers.
  const HRESULT hr = m_browser->ChangeBrowsePosition(static_cast<OPCBROWSEDIRECTION>(direction), name);
  return FAILED(hr) && direction != OPCAE_BROWSE_UP ? OPC_E_INVALIDBRANCHNAME : hr;
}

HRESULT COPCEventAreaBrowser::_BrowseOPCAreas(OPCAEBROWSETYPE type, LPCWSTR criteria, LPENUMSTRING* names) {
  CountCall(kCountBrowseOPCAreas);
  if (names != nullptr) *names = nullptr;
  if (type != OPC_AREA && type != OPC_SOURCE) return E_INVALIDARG;
  if (!m_browser) return E_UNEXPECTED;
  const std::wstring filter = std::wstring(kAlarmFilterPrefix) + (criteria != nullptr ? criteria : L"");
  return m_browser->BrowseOPCItemIDs(type == OPC_AREA ? OPC_BRANCH : OPC_LEAF, filter.c_str(), VT_EMPTY, 0, names);
}

HRESULT COPCEventAreaBrowser::GetItemID(DWORD counterId, LPCWSTR name, LPWSTR* qualified) {
  CountCall(counterId);
  if (qualified != nullptr) *qualified = nullptr;
  if (!m_browser) return E_UNEXPECTED;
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
  m_browser.Release();
  CComPtr<IKeldaComponent> component;
  HRESULT hr = server->GetComponent(&component);
  CComPtr<IKeldaSubcomponent> subcomponent;
  if (SUCCEEDED(hr)) hr = component->GetSubcomponent(kClientKindDA, &subcomponent);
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
