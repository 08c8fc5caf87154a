#include "runtime/addressspace/OPCAddressSpace.h"

#include <new>

#include "platform/automation/oleauto.h"
#include "runtime/core/CoreUtils.h"
#include "runtime/core/MatchPattern.h"
#include "runtime/core/OPCStructUtils.h"

void COPCAddressSpace::FinalRelease() { m_configuration.Release(); }

STDMETHODIMP COPCAddressSpace::GetBranchTreePosition(COPCBranchPos* position, COPCTreePos** treePosition) {
  if (treePosition == nullptr) return E_POINTER;
  *treePosition = nullptr;
  if (position == nullptr) return GetRootPosition(treePosition);
  if (!position->inTree) return E_FAIL;
  *treePosition = position->branch;
  return S_OK;
}

STDMETHODIMP COPCAddressSpace::GetLeafTreePosition(COPCLeafPos* position, COPCTreePos** treePosition) {
  if (treePosition == nullptr) return E_POINTER;
  *treePosition = nullptr;
  if (position == nullptr) return E_INVALIDARG;
  if (!position->inTree) return E_FAIL;
  *treePosition = position->leaf;
  return S_OK;
}

STDMETHODIMP COPCAddressSpace::CloneBranchPos(COPCBranchPos* position, COPCBranchPos** clone) {
  if (clone == nullptr) return E_POINTER;
  *clone = nullptr;
  if (position == nullptr) return E_INVALIDARG;
  COPCTreePos* held = nullptr;
  HRESULT hr = position->inTree ? CloneBranchPosition(position->branch, &held)
                                : CloneLeafPosition(position->item, &held);
  if (FAILED(hr)) return hr;
  hr = position->inTree ? NewBranchPos(position->parent, position->parentTreePos, held, clone)
                        : NewItemBranchPos(position->parent, position->parentTreePos, held, clone);
  if (FAILED(hr)) position->inTree ? FreeBranchPosition(held) : FreeLeafPosition(held);
  return hr;
}

STDMETHODIMP COPCAddressSpace::CloneLeafPos(COPCLeafPos* position, COPCLeafPos** clone) {
  if (clone == nullptr) return E_POINTER;
  *clone = nullptr;
  if (position == nullptr) return E_INVALIDARG;
  if (!position->inTree) return NewPropertyLeafPos(position->parent, position->propertyId, clone);
  COPCTreePos* held = nullptr;
  HRESULT hr = CloneLeafPosition(position->leaf, &held);
  if (FAILED(hr)) return hr;
  hr = NewLeafPos(position->parent, held, clone);
  if (FAILED(hr)) FreeLeafPosition(held);
  return hr;
}

STDMETHODIMP COPCAddressSpace::FreeBranchPos(COPCBranchPos* position) {
  if (position == nullptr) return S_OK;
  const HRESULT hr = position->inTree ? FreeBranchPosition(position->branch) : FreeLeafPosition(position->item);
  delete position;
  return hr;
}

STDMETHODIMP COPCAddressSpace::FreeLeafPos(COPCLeafPos* position) {
  if (position == nullptr) return S_OK;
  const HRESULT hr = position->inTree ? FreeLeafPosition(position->leaf) : S_OK;
  delete position;
  return hr;
}

void COPCAddressSpace::FreePositionArray(DWORD count, COPCBranchPos** path) {
  if (path == nullptr) return;
  for (DWORD i = count; i > 0; --i) FreeBranchPos(path[i - 1]);
  CoTaskMemFree(path);
}

STDMETHODIMP COPCAddressSpace::GetRootPos(COPCBranchPos** root) {
  if (root == nullptr) return E_POINTER;
  *root = nullptr;
  COPCTreePos* base = nullptr;
  HRESULT hr = GetItemIDBase(&base);
  if (FAILED(hr)) return hr;
  hr = NewBranchPos(nullptr, nullptr, base, root);
  if (FAILED(hr)) FreeBranchPosition(base);
  return hr;
}

STDMETHODIMP COPCAddressSpace::GetConfiguration(IKeldaConfiguration** configuration) {
  if (configuration == nullptr) return E_POINTER;
  ObjectLock lock(this);
  return m_configuration.CopyTo(configuration);
}

STDMETHODIMP COPCAddressSpace::SetConfiguration(IKeldaConfiguration* configuration) {
  if (configuration == nullptr) {
    OnConfigurationCleared();
    CComPtr<IKeldaConfiguration> previous;
    {
      ObjectLock lock(this);
      previous = std::move(m_configuration);
    }
    return S_OK;
  }
  {
    ObjectLock lock(this);
    m_configuration = configuration;
  }
  return OnConfigurationSet();
}

STDMETHODIMP COPCAddressSpace::QueryOrganization(OPCNAMESPACETYPE* organization) {
  return GetOrganization(organization);
}

STDMETHODIMP COPCAddressSpace::MatchName(LPCWSTR name, LPCWSTR pattern) { return MatchNamePattern(name, pattern); }

STDMETHODIMP COPCAddressSpace::QueryReserved() { return S_FALSE; }

STDMETHODIMP COPCAddressSpace::SetShowPropertyNodes(BOOL show) {
  ObjectLock lock(this);
  m_showPropertyNodes = show;
  return S_OK;
}

STDMETHODIMP COPCAddressSpace::GetBranchPosParent(COPCBranchPos* position, COPCBranchPos** parent) {
  if (parent == nullptr) return E_POINTER;
  *parent = nullptr;
  if (position == nullptr) return E_INVALIDARG;
  *parent = position->parent;
  return S_OK;
}

STDMETHODIMP COPCAddressSpace::GetLeafPosParent(COPCLeafPos* position, COPCBranchPos** parent) {
  if (parent == nullptr) return E_POINTER;
  *parent = nullptr;
  if (position == nullptr) return E_INVALIDARG;
  *parent = position->parent;
  return S_OK;
}

STDMETHODIMP COPCAddressSpace::IsRootPos(COPCBranchPos* position) {
  return position == nullptr || (position->inTree && position->branch == nullptr) ? S_OK : S_FALSE;
}

HRESULT COPCAddressSpace::FindBranchPosition(COPCTreePos*, LPCWSTR, COPCTreePos** position) {
  if (position != nullptr) *position = nullptr;
  return OPC_E_UNKNOWNITEMID;
}

HRESULT COPCAddressSpace::FindLeafPosition(COPCTreePos* parent, LPCWSTR name, COPCTreePos** position) {
  return COPCAddressSpace::FindBranchPosition(parent, name, position);
}

HRESULT COPCAddressSpace::GetItemIDBase(COPCTreePos** base) { return COPCAddressSpace::GetRootPosition(base); }

HRESULT COPCAddressSpace::GetOrganization(OPCNAMESPACETYPE* organization) {
  if (organization == nullptr) return E_POINTER;
  *organization = OPC_NS_HIERARCHIAL;
  return S_OK;
}

HRESULT COPCAddressSpace::MatchNamePattern(LPCWSTR name, LPCWSTR pattern) {
  return MatchPattern(name, pattern, m_caseSensitivePatterns) ? S_OK : S_FALSE;
}

HRESULT COPCAddressSpace::GetBranchName(COPCTreePos*, LPWSTR* name) {
  if (name == nullptr) return E_POINTER;
  *name = nullptr;
  return CopyToTaskMemString(L"", name, FALSE);
}

HRESULT COPCAddressSpace::GetBranchItemID(COPCTreePos*, COPCTreePos* position, LPWSTR* itemID) {
  return GetBranchName(position, itemID);
}

HRESULT COPCAddressSpace::GetBranchFlags(COPCTreePos*, DWORD* flags) {
  if (flags == nullptr) return E_POINTER;
  *flags = 0;
  return S_OK;
}

HRESULT COPCAddressSpace::GetRootPosition(COPCTreePos** root) {
  if (root == nullptr) return E_POINTER;
  *root = nullptr;
  return S_OK;
}

HRESULT COPCAddressSpace::FirstBranchPosition(COPCTreePos*, COPCTreePos** first) {
  if (first != nullptr) *first = nullptr;
  return OPC_E_NOBUFFERING;
}

HRESULT COPCAddressSpace::NextBranchPosition(COPCTreePos* position, COPCTreePos** next) {
  return COPCAddressSpace::FirstBranchPosition(position, next);
}

HRESULT COPCAddressSpace::FreeBranchPosition(COPCTreePos*) { return S_OK; }

HRESULT COPCAddressSpace::CloneBranchPosition(COPCTreePos* position, COPCTreePos** clone) {
  if (clone == nullptr) return E_POINTER;
  *clone = position;
  return S_OK;
}

HRESULT COPCAddressSpace::GetBranchDelegatedText(COPCTreePos*, LPWSTR* text) {
  if (text != nullptr) *text = nullptr;
  return E_NOTIMPL;
}

HRESULT COPCAddressSpace::GetLeafName(COPCTreePos* position, LPWSTR* name) {
  return COPCAddressSpace::GetBranchName(position, name);
}

HRESULT COPCAddressSpace::GetLeafItemID(COPCTreePos*, COPCTreePos* position, LPWSTR* itemID) {
  return GetLeafName(position, itemID);
}

HRESULT COPCAddressSpace::GetLeafAccessRights(COPCTreePos*, DWORD* rights) {
  if (rights == nullptr) return E_POINTER;
  *rights = OPC_READABLE | OPC_WRITEABLE;
  return S_OK;
}

HRESULT COPCAddressSpace::GetLeafDataType(COPCTreePos*, BOOL, VARTYPE* type) {
  if (type == nullptr) return E_POINTER;
  *type = VT_BSTR;
  return S_OK;
}

HRESULT COPCAddressSpace::GetLeafFlagsOverride(COPCTreePos*, DWORD, DWORD* flags) {
  if (flags != nullptr) *flags = 0;
  return E_NOTIMPL;
}

HRESULT COPCAddressSpace::GetLeafFlags(COPCTreePos* position, DWORD mask, DWORD* flags) {
  if (flags == nullptr) return E_POINTER;
  const HRESULT hr = GetLeafFlagsOverride(position, mask, flags);
  if (hr != E_NOTIMPL) return hr;
  *flags = 2;
  return S_OK;
}

HRESULT COPCAddressSpace::GetLeafScanRate(COPCTreePos*, float* rate) {
  if (rate == nullptr) return E_POINTER;
  *rate = 2.0F;
  return S_OK;
}

HRESULT COPCAddressSpace::FirstLeafPosition(COPCTreePos* parent, COPCTreePos** first) {
  return COPCAddressSpace::FirstBranchPosition(parent, first);
}

HRESULT COPCAddressSpace::GetLeafEUType(COPCTreePos*, LONG* type) {
  if (type == nullptr) return E_POINTER;
  *type = 0;
  return S_OK;
}

HRESULT COPCAddressSpace::GetLeafEUInfo(COPCTreePos*, VARIANT* info) {
  if (info == nullptr) return E_POINTER;
  VariantInit(info);
  return S_OK;
}

HRESULT COPCAddressSpace::NextLeafPosition(COPCTreePos* position, COPCTreePos** next) {
  return COPCAddressSpace::FirstBranchPosition(position, next);
}

HRESULT COPCAddressSpace::FreeLeafPosition(COPCTreePos*) { return S_OK; }

HRESULT COPCAddressSpace::CloneLeafPosition(COPCTreePos* position, COPCTreePos** clone) {
  return COPCAddressSpace::CloneBranchPosition(position, clone);
}

HRESULT COPCAddressSpace::SplitBranchComponent(COPCTreePos*, LPCWSTR text, LPWSTR* name, LPWSTR* rest) {
  if (name == nullptr || rest == nullptr) return E_POINTER;
  *name = nullptr;
  *rest = nullptr;
  HRESULT hr = CopyToTaskMemString(text, name, FALSE);
  if (SUCCEEDED(hr)) hr = CopyToTaskMemString(L"", rest, FALSE);
  if (FAILED(hr)) {
    CoTaskMemFree(*name);
    *name = nullptr;
  }
  return hr;
}

HRESULT COPCAddressSpace::SplitLeafComponent(COPCTreePos* position, LPCWSTR text, LPWSTR* name, LPWSTR* rest) {
  return COPCAddressSpace::SplitBranchComponent(position, text, name, rest);
}

HRESULT COPCAddressSpace::GetItemBranchDelegatedText(COPCBranchPos*, LPWSTR* text) {
  if (text != nullptr) *text = nullptr;
  return E_NOTIMPL;
}

HRESULT COPCAddressSpace::GetPropertyLeafFlagsOverride(COPCLeafPos*, DWORD, DWORD* flags) {
  if (flags != nullptr) *flags = 0;
  return E_NOTIMPL;
}

HRESULT COPCAddressSpace::NewBranchPos(COPCBranchPos* parent, COPCTreePos* parentTreePosition,
                                       COPCTreePos* treePosition, COPCBranchPos** position) {
  if (position == nullptr) return E_POINTER;
  *position = new (std::nothrow) COPCBranchPos(parent, parentTreePosition, TRUE, treePosition, nullptr);
  return *position == nullptr ? TrackOutOfMemory(E_OUTOFMEMORY) : S_OK;
}

HRESULT COPCAddressSpace::NewItemBranchPos(COPCBranchPos* parent, COPCTreePos* parentTreePosition,
                                           COPCTreePos* itemPosition, COPCBranchPos** position) {
  if (position == nullptr) return E_POINTER;
  *position = new (std::nothrow) COPCBranchPos(parent, parentTreePosition, FALSE, nullptr, itemPosition);
  return *position == nullptr ? TrackOutOfMemory(E_OUTOFMEMORY) : S_OK;
}

HRESULT COPCAddressSpace::NewLeafPos(COPCBranchPos* parent, COPCTreePos* treePosition, COPCLeafPos** position) {
  if (position == nullptr) return E_POINTER;
  *position = new (std::nothrow) COPCLeafPos(parent, TRUE, treePosition, 0);
  return *position == nullptr ? TrackOutOfMemory(E_OUTOFMEMORY) : S_OK;
}

HRESULT COPCAddressSpace::NewPropertyLeafPos(COPCBranchPos* parent, DWORD propertyId, COPCLeafPos** position) {
  if (position == nullptr) return E_POINTER;
  *position = new (std::nothrow) COPCLeafPos(parent, FALSE, nullptr, propertyId);
  return *position == nullptr ? TrackOutOfMemory(E_OUTOFMEMORY) : S_OK;
}

HRESULT COPCAddressSpace::SplitBranchComponentAt(COPCBranchPos* position, LPCWSTR text, LPWSTR* name, LPWSTR* rest) {
  if (position == nullptr) return E_INVALIDARG;
  return position->inTree ? SplitBranchComponent(position->branch, text, name, rest)
                          : SplitItemBranchComponent(position, text, name, rest);
}

HRESULT COPCAddressSpace::SplitLeafComponentAt(COPCBranchPos* position, LPCWSTR text, LPWSTR* name, LPWSTR* rest) {
  if (position == nullptr) return E_INVALIDARG;
  return position->inTree ? SplitLeafComponent(position->branch, text, name, rest)
                          : SplitPropertyComponent(position, text, name, rest);
}

HRESULT COPCAddressSpace::UnusedEntry(DWORD, DWORD) { return E_FAIL; }

HRESULT COPCAddressSpace::GetDefaultLeafName(COPCBranchPos* position, LPWSTR* name) {
  if (position == nullptr) return E_INVALIDARG;
  return position->inTree ? GetBranchDelegatedText(position->branch, name)
                          : GetItemBranchDelegatedText(position, name);
}

HRESULT COPCAddressSpace::OnConfigurationSet() { return S_OK; }

HRESULT COPCAddressSpace::OnConfigurationCleared() { return S_OK; }

HRESULT COPCAddressSpace::MatchVendorFilter(LPCWSTR, LPCWSTR, LPCWSTR, DWORD) { return S_OK; }

// Served by the item-ID, tag, browse and property operations that are still to come.
STDMETHODIMP COPCAddressSpace::ResolveItemID(LPCWSTR, LPWSTR*, DWORD*) { return E_NOTIMPL; }
STDMETHODIMP COPCAddressSpace::CreateTag(IKeldaScanner*, LPCWSTR, LPCWSTR, IKeldaTag**) { return E_NOTIMPL; }
STDMETHODIMP COPCAddressSpace::GetChildBranchPos(COPCBranchPos*, LPCWSTR, COPCBranchPos**) { return E_NOTIMPL; }
STDMETHODIMP COPCAddressSpace::GetChildTreeBranchPos(COPCBranchPos*, LPCWSTR, COPCBranchPos**) { return E_NOTIMPL; }
STDMETHODIMP COPCAddressSpace::GetChildLeafPos(COPCBranchPos*, LPCWSTR, COPCLeafPos**) { return E_NOTIMPL; }
STDMETHODIMP COPCAddressSpace::GetChildTreeLeafPos(COPCBranchPos*, LPCWSTR, COPCLeafPos**) { return E_NOTIMPL; }
STDMETHODIMP COPCAddressSpace::ResolveBranchPath(LPCWSTR, DWORD*, COPCBranchPos***) { return E_NOTIMPL; }
STDMETHODIMP COPCAddressSpace::ResolveItemPath(LPCWSTR, DWORD*, COPCBranchPos***, COPCLeafPos**) { return E_NOTIMPL; }
STDMETHODIMP COPCAddressSpace::GetBranchPosFlags(COPCBranchPos*, DWORD*) { return E_NOTIMPL; }
STDMETHODIMP COPCAddressSpace::GetBranchPosItemID(COPCBranchPos*, COPCBranchPos*, LPWSTR*) { return E_NOTIMPL; }
STDMETHODIMP COPCAddressSpace::GetBranchPosName(COPCBranchPos*, LPWSTR*) { return E_NOTIMPL; }
STDMETHODIMP COPCAddressSpace::GetLeafPosAccessRights(COPCLeafPos*, DWORD*) { return E_NOTIMPL; }
STDMETHODIMP COPCAddressSpace::GetLeafPosDataType(COPCLeafPos*, BOOL, VARTYPE*) { return E_NOTIMPL; }
STDMETHODIMP COPCAddressSpace::GetLeafPosFlagsOverride(COPCLeafPos*, DWORD, DWORD*) { return E_NOTIMPL; }
STDMETHODIMP COPCAddressSpace::GetLeafPosItemID(COPCBranchPos*, COPCLeafPos*, LPWSTR*) { return E_NOTIMPL; }
STDMETHODIMP COPCAddressSpace::GetLeafPosName(COPCLeafPos*, LPWSTR*) { return E_NOTIMPL; }
STDMETHODIMP COPCAddressSpace::GetNextPropertyID(COPCLeafPos*, DWORD, DWORD*) { return E_NOTIMPL; }
STDMETHODIMP COPCAddressSpace::GetPropertyAccessRights(COPCLeafPos*, DWORD, DWORD*) { return E_NOTIMPL; }
STDMETHODIMP COPCAddressSpace::GetPropertyDataType(COPCLeafPos*, DWORD, VARTYPE*) { return E_NOTIMPL; }
STDMETHODIMP COPCAddressSpace::GetPropertyDescription(COPCLeafPos*, DWORD, LPWSTR*) { return E_NOTIMPL; }
STDMETHODIMP COPCAddressSpace::GetPropertyValue(COPCLeafPos*, DWORD, LCID, VARIANT*) { return E_NOTIMPL; }
STDMETHODIMP COPCAddressSpace::GetPropertyInfo(COPCLeafPos*, DWORD, LPWSTR*, VARTYPE*) { return E_NOTIMPL; }
STDMETHODIMP COPCAddressSpace::LookupItemIDs(LPWSTR, DWORD, DWORD*, LPWSTR**, HRESULT**) { return E_NOTIMPL; }
STDMETHODIMP COPCAddressSpace::FirstBranchPos(COPCBranchPos*, COPCBranchPos**) { return E_NOTIMPL; }
STDMETHODIMP COPCAddressSpace::FirstTreeBranchPos(COPCBranchPos*, COPCBranchPos**) { return E_NOTIMPL; }
STDMETHODIMP COPCAddressSpace::FirstLeafPos(COPCBranchPos*, COPCLeafPos**) { return E_NOTIMPL; }
STDMETHODIMP COPCAddressSpace::FirstTreeLeafPos(COPCBranchPos*, COPCLeafPos**) { return E_NOTIMPL; }
STDMETHODIMP COPCAddressSpace::NextBranchPos(COPCBranchPos*, COPCBranchPos**) { return E_NOTIMPL; }
STDMETHODIMP COPCAddressSpace::NextTreeBranchPos(COPCBranchPos*, COPCBranchPos**) { return E_NOTIMPL; }
STDMETHODIMP COPCAddressSpace::NextLeafPos(COPCLeafPos*, COPCLeafPos**) { return E_NOTIMPL; }
STDMETHODIMP COPCAddressSpace::QueryAvailableProperties(LPWSTR, DWORD*, DWORD**, LPWSTR**, VARTYPE**) {
  return E_NOTIMPL;
}
STDMETHODIMP COPCAddressSpace::GetLeafPosScanRate(COPCLeafPos*, float*) { return E_NOTIMPL; }
STDMETHODIMP COPCAddressSpace::GetPropertyScanRate(COPCLeafPos*, DWORD, float*) { return E_NOTIMPL; }
STDMETHODIMP COPCAddressSpace::GetPropertyCount(DWORD*) { return E_NOTIMPL; }
STDMETHODIMP COPCAddressSpace::GetLeafPosFlags(COPCLeafPos*, DWORD, DWORD*) { return E_NOTIMPL; }
STDMETHODIMP COPCAddressSpace::ReadSettings() { return E_NOTIMPL; }
STDMETHODIMP COPCAddressSpace::Browse(LPWSTR, LPWSTR*, DWORD, OPCBROWSEFILTER, LPWSTR, LPWSTR, BOOL, BOOL, DWORD,
                                      DWORD*, BOOL*, DWORD*, OPCBROWSEELEMENT**) {
  return E_NOTIMPL;
}
STDMETHODIMP COPCAddressSpace::GetProperties(DWORD, LPWSTR*, BOOL, DWORD, DWORD*, OPCITEMPROPERTIES**) {
  return E_NOTIMPL;
}
STDMETHODIMP COPCAddressSpace::Initialize() { return E_NOTIMPL; }
STDMETHODIMP COPCAddressSpace::GetLeafPosEUType(COPCLeafPos*, LONG*) { return E_NOTIMPL; }
STDMETHODIMP COPCAddressSpace::GetLeafPosEUInfo(COPCLeafPos*, VARIANT*) { return E_NOTIMPL; }
HRESULT COPCAddressSpace::CreateTagForLeafPos(IKeldaScanner*, LPCWSTR, LPCWSTR, DWORD, COPCBranchPos**, COPCLeafPos*,
                                              IKeldaTag**) {
  return E_NOTIMPL;
}
HRESULT COPCAddressSpace::CreateTagForItemID(IKeldaScanner*, LPCWSTR, LPCWSTR, IKeldaTag**) { return E_NOTIMPL; }
HRESULT COPCAddressSpace::ParseBranchPath(LPWSTR, DWORD*, COPCBranchPos***) { return E_NOTIMPL; }
HRESULT COPCAddressSpace::ParseItemPath(LPWSTR, DWORD*, COPCBranchPos***, COPCLeafPos**) { return E_NOTIMPL; }
HRESULT COPCAddressSpace::CreateTagObject(IKeldaTag**) { return E_NOTIMPL; }
HRESULT COPCAddressSpace::CreateTagForLeaf(DWORD, COPCBranchPos**, COPCLeafPos*, IKeldaTag**) { return E_NOTIMPL; }
HRESULT COPCAddressSpace::NextSupportedPropertyID(COPCTreePos*, DWORD, DWORD*) { return E_NOTIMPL; }
HRESULT COPCAddressSpace::GetLeafPropertyAccessRights(COPCTreePos*, DWORD, DWORD*) { return E_NOTIMPL; }
HRESULT COPCAddressSpace::GetLeafPropertyDataType(COPCTreePos*, DWORD, VARTYPE*) { return E_NOTIMPL; }
HRESULT COPCAddressSpace::GetLeafPropertyDescription(COPCTreePos*, DWORD, LPWSTR*) { return E_NOTIMPL; }
HRESULT COPCAddressSpace::GetLeafPropertyScanRate(COPCTreePos*, DWORD, float*) { return E_NOTIMPL; }
HRESULT COPCAddressSpace::GetLeafPropertyValue(COPCTreePos*, DWORD, LCID, VARIANT*) { return E_NOTIMPL; }
HRESULT COPCAddressSpace::IsLeafPropertySupported(COPCTreePos*, DWORD) { return E_NOTIMPL; }
HRESULT COPCAddressSpace::GetItemBranchName(COPCBranchPos*, LPWSTR*) { return E_NOTIMPL; }
HRESULT COPCAddressSpace::GetItemBranchItemID(COPCBranchPos*, COPCBranchPos*, LPWSTR*) { return E_NOTIMPL; }
HRESULT COPCAddressSpace::GetItemBranchFlags(COPCBranchPos*, DWORD*) { return E_NOTIMPL; }
HRESULT COPCAddressSpace::FindItemBranchPos(COPCBranchPos*, LPCWSTR, COPCBranchPos**) { return E_NOTIMPL; }
HRESULT COPCAddressSpace::FirstItemBranchPos(COPCBranchPos*, COPCBranchPos**) { return E_NOTIMPL; }
HRESULT COPCAddressSpace::NextItemBranchPos(COPCBranchPos*, COPCBranchPos**) { return E_NOTIMPL; }
HRESULT COPCAddressSpace::FindPropertyLeafPos(COPCBranchPos*, LPCWSTR, COPCLeafPos**) { return E_NOTIMPL; }
HRESULT COPCAddressSpace::GetPropertyLeafAccessRights(COPCLeafPos*, DWORD*) { return E_NOTIMPL; }
HRESULT COPCAddressSpace::GetPropertyLeafDataType(COPCLeafPos*, VARTYPE*) { return E_NOTIMPL; }
HRESULT COPCAddressSpace::GetPropertyLeafFlags(COPCLeafPos*, DWORD, DWORD*) { return E_NOTIMPL; }
HRESULT COPCAddressSpace::GetPropertyLeafScanRate(COPCLeafPos*, float*) { return E_NOTIMPL; }
HRESULT COPCAddressSpace::GetPropertyLeafName(COPCLeafPos*, LPWSTR*) { return E_NOTIMPL; }
HRESULT COPCAddressSpace::GetPropertyLeafItemID(COPCBranchPos*, COPCLeafPos*, LPWSTR*) { return E_NOTIMPL; }
HRESULT COPCAddressSpace::FirstPropertyLeafPos(COPCBranchPos*, COPCLeafPos**) { return E_NOTIMPL; }
HRESULT COPCAddressSpace::NextPropertyLeafPos(COPCLeafPos*, COPCLeafPos**) { return E_NOTIMPL; }
HRESULT COPCAddressSpace::GetPropertyLeafEUType(COPCLeafPos*, LONG*) { return E_NOTIMPL; }
HRESULT COPCAddressSpace::GetPropertyLeafEUInfo(COPCLeafPos*, VARIANT*) { return E_NOTIMPL; }
HRESULT COPCAddressSpace::BuildTag(IKeldaScanner*, LPCWSTR, LPCWSTR, DWORD, COPCBranchPos**, COPCLeafPos*,
                                   IKeldaTag**) {
  return E_NOTIMPL;
}
HRESULT COPCAddressSpace::InitializeTag(IKeldaTag*, IKeldaScanner*, LPCWSTR, LPCWSTR, DWORD, COPCBranchPos**,
                                        COPCLeafPos*) {
  return E_NOTIMPL;
}
HRESULT COPCAddressSpace::GetBranchPrefix(LPWSTR*) { return E_NOTIMPL; }
HRESULT COPCAddressSpace::GetBranchSuffix(LPWSTR*) { return E_NOTIMPL; }
HRESULT COPCAddressSpace::GetBranchSeparator(LPWSTR*) { return E_NOTIMPL; }
HRESULT COPCAddressSpace::GetLeafPrefix(LPWSTR*) { return E_NOTIMPL; }
HRESULT COPCAddressSpace::GetLeafSuffix(LPWSTR*) { return E_NOTIMPL; }
HRESULT COPCAddressSpace::GetLeafSeparator(LPWSTR*) { return E_NOTIMPL; }
HRESULT COPCAddressSpace::GetSeparator(LPWSTR*) { return E_NOTIMPL; }
HRESULT COPCAddressSpace::SplitItemBranchComponent(COPCBranchPos*, LPCWSTR, LPWSTR*, LPWSTR*) { return E_NOTIMPL; }
HRESULT COPCAddressSpace::SplitPropertyComponent(COPCBranchPos*, LPCWSTR, LPWSTR*, LPWSTR*) { return E_NOTIMPL; }
HRESULT COPCAddressSpace::GetPropertyAccessRightsByID(COPCLeafPos*, DWORD, DWORD*) { return E_NOTIMPL; }
HRESULT COPCAddressSpace::GetPropertyLeafTypeByID(COPCLeafPos*, DWORD, VARTYPE*) { return E_NOTIMPL; }
HRESULT COPCAddressSpace::CountProperties(DWORD*) { return E_NOTIMPL; }
HRESULT COPCAddressSpace::GetPropertyIDByName(LPCWSTR, DWORD*) { return E_NOTIMPL; }
HRESULT COPCAddressSpace::GetPropertyName(DWORD, LPWSTR*) { return E_NOTIMPL; }
HRESULT COPCAddressSpace::IsPropertySupported(DWORD) { return E_NOTIMPL; }
HRESULT COPCAddressSpace::BuildPropertyTable() { return E_NOTIMPL; }
HRESULT COPCAddressSpace::AddPropertyWithRights(LPCWSTR, DWORD, VARTYPE, LPCWSTR, DWORD) { return E_NOTIMPL; }
HRESULT COPCAddressSpace::AddProperty(LPCWSTR, DWORD, VARTYPE, LPCWSTR) { return E_NOTIMPL; }
HRESULT COPCAddressSpace::GetBranchNameFirstChars(LPWSTR*) { return E_NOTIMPL; }
HRESULT COPCAddressSpace::GetBranchNameChars(LPWSTR*) { return E_NOTIMPL; }
HRESULT COPCAddressSpace::GetNameFirstChars(LPWSTR*) { return E_NOTIMPL; }
HRESULT COPCAddressSpace::GetLeafNameFirstChars(LPWSTR*) { return E_NOTIMPL; }
HRESULT COPCAddressSpace::GetLeafNameChars(LPWSTR*) { return E_NOTIMPL; }
HRESULT COPCAddressSpace::GetNameChars(LPWSTR*) { return E_NOTIMPL; }
HRESULT COPCAddressSpace::IsValidName(LPCWSTR, BOOL) { return E_NOTIMPL; }
HRESULT COPCAddressSpace::ParseComponent(LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, BOOL, LPWSTR*, LPWSTR*) {
  return E_NOTIMPL;
}
