#include "runtime/addressspace/OPCAddressSpace.h"

#include <cwchar>
#include <new>
#include <string>

#include "platform/automation/oleauto.h"
#include "runtime/addressspace/IKeldaMemoryNode.h"
#include "runtime/addressspace/TaskMemText.h"
#include "runtime/core/CoreUtils.h"
#include "runtime/core/CreateComObject.h"
#include "runtime/core/IKeldaComponent.h"
#include "runtime/core/MatchPattern.h"
#include "runtime/core/OPCStructUtils.h"
#include "runtime/core/OPCTag.h"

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
  FreePositions(count, path, nullptr);
  CoTaskMemFree(path);
}

void COPCAddressSpace::FreePositions(DWORD count, COPCBranchPos** path, COPCLeafPos* leaf) {
  FreeLeafPos(leaf);
  for (DWORD i = count; i > 0; --i) FreeBranchPos(path[i - 1]);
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

// An item's leaf position answers from the tree layer; a property leaf's answers come with the
// item properties.
template <class T, class Ask>
static HRESULT AskItemLeaf(COPCLeafPos* position, T* out, Ask&& ask) {
  if (out == nullptr) return E_POINTER;
  if (position == nullptr) return E_INVALIDARG;
  if (!position->inTree) return E_NOTIMPL;
  return ask(position->leaf);
}

STDMETHODIMP COPCAddressSpace::GetLeafPosAccessRights(COPCLeafPos* position, DWORD* rights) {
  if (rights != nullptr) *rights = 0;
  return AskItemLeaf(position, rights, [&](COPCTreePos* leaf) { return GetLeafAccessRights(leaf, rights); });
}

STDMETHODIMP COPCAddressSpace::GetLeafPosDataType(COPCLeafPos* position, BOOL device, VARTYPE* type) {
  if (type != nullptr) *type = VT_EMPTY;
  return AskItemLeaf(position, type, [&](COPCTreePos* leaf) { return GetLeafDataType(leaf, device, type); });
}

STDMETHODIMP COPCAddressSpace::GetLeafPosScanRate(COPCLeafPos* position, float* rate) {
  if (rate != nullptr) *rate = 0;
  return AskItemLeaf(position, rate, [&](COPCTreePos* leaf) { return GetLeafScanRate(leaf, rate); });
}

STDMETHODIMP COPCAddressSpace::GetLeafPosEUType(COPCLeafPos* position, LONG* type) {
  if (type != nullptr) *type = 0;
  return AskItemLeaf(position, type, [&](COPCTreePos* leaf) { return GetLeafEUType(leaf, type); });
}

STDMETHODIMP COPCAddressSpace::GetLeafPosEUInfo(COPCLeafPos* position, VARIANT* info) {
  if (info != nullptr) VariantInit(info);
  return AskItemLeaf(position, info, [&](COPCTreePos* leaf) { return GetLeafEUInfo(leaf, info); });
}

// Served by the browse and property operations that are still to come.
STDMETHODIMP COPCAddressSpace::GetBranchPosFlags(COPCBranchPos*, DWORD*) { return E_NOTIMPL; }
STDMETHODIMP COPCAddressSpace::GetBranchPosItemID(COPCBranchPos*, COPCBranchPos*, LPWSTR*) { return E_NOTIMPL; }
STDMETHODIMP COPCAddressSpace::GetBranchPosName(COPCBranchPos*, LPWSTR*) { return E_NOTIMPL; }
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
STDMETHODIMP COPCAddressSpace::GetPropertyScanRate(COPCLeafPos*, DWORD, float*) { return E_NOTIMPL; }
STDMETHODIMP COPCAddressSpace::GetPropertyCount(DWORD*) { return E_NOTIMPL; }
STDMETHODIMP COPCAddressSpace::Browse(LPWSTR, LPWSTR*, DWORD, OPCBROWSEFILTER, LPWSTR, LPWSTR, BOOL, BOOL, DWORD,
                                      DWORD*, BOOL*, DWORD*, OPCBROWSEELEMENT**) {
  return E_NOTIMPL;
}
STDMETHODIMP COPCAddressSpace::GetProperties(DWORD, LPWSTR*, BOOL, DWORD, DWORD*, OPCITEMPROPERTIES**) {
  return E_NOTIMPL;
}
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
HRESULT COPCAddressSpace::GetPropertyAccessRightsByID(COPCLeafPos*, DWORD, DWORD*) { return E_NOTIMPL; }
HRESULT COPCAddressSpace::GetPropertyLeafTypeByID(COPCLeafPos*, DWORD, VARTYPE*) { return E_NOTIMPL; }
HRESULT COPCAddressSpace::CountProperties(DWORD*) { return E_NOTIMPL; }
HRESULT COPCAddressSpace::GetPropertyIDByName(LPCWSTR, DWORD*) { return E_NOTIMPL; }
HRESULT COPCAddressSpace::GetPropertyName(DWORD, LPWSTR*) { return E_NOTIMPL; }
HRESULT COPCAddressSpace::IsPropertySupported(DWORD) { return E_NOTIMPL; }
HRESULT COPCAddressSpace::AddPropertyWithRights(LPCWSTR, DWORD, VARTYPE, LPCWSTR, DWORD) { return E_NOTIMPL; }
HRESULT COPCAddressSpace::AddProperty(LPCWSTR, DWORD, VARTYPE, LPCWSTR) { return E_NOTIMPL; }

namespace {

constexpr wchar_t kNameCharacters[] = L"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ _-()0123456789";

HRESULT CopyText(LPCWSTR text, LPWSTR* copy) {
  if (copy == nullptr) return E_POINTER;
  *copy = nullptr;
  return CopyToTaskMemString(text, copy, FALSE);
}

bool IsIn(wchar_t c, LPCWSTR characters) { return c != L'\0' && std::wcschr(characters, c) != nullptr; }

// A task-allocator copy of count characters of text.
HRESULT CopyPart(LPCWSTR text, size_t count, LPWSTR* copy) {
  *copy = static_cast<LPWSTR>(CoTaskMemAlloc((count + 1) * sizeof(wchar_t)));
  if (*copy == nullptr) return TrackOutOfMemory(E_OUTOFMEMORY);
  std::wmemcpy(*copy, text, count);
  (*copy)[count] = L'\0';
  return S_OK;
}

// Appends a position to a task-allocator path array.
HRESULT AppendPosition(DWORD* count, COPCBranchPos*** path, COPCBranchPos* position) {
  auto* grown = static_cast<COPCBranchPos**>(CoTaskMemRealloc(*path, (*count + 1) * sizeof(COPCBranchPos*)));
  if (grown == nullptr) return TrackOutOfMemory(E_OUTOFMEMORY);
  grown[(*count)++] = position;
  *path = grown;
  return S_OK;
}

}  // namespace

HRESULT COPCAddressSpace::GetBranchPrefix(LPWSTR* text) { return CopyText(L"", text); }
HRESULT COPCAddressSpace::GetBranchSuffix(LPWSTR* text) { return CopyText(L"", text); }
HRESULT COPCAddressSpace::GetBranchSeparator(LPWSTR* text) { return GetSeparator(text); }
HRESULT COPCAddressSpace::GetLeafPrefix(LPWSTR* text) { return CopyText(L"", text); }
HRESULT COPCAddressSpace::GetLeafSuffix(LPWSTR* text) { return CopyText(L"", text); }
HRESULT COPCAddressSpace::GetLeafSeparator(LPWSTR* text) { return GetSeparator(text); }
HRESULT COPCAddressSpace::GetSeparator(LPWSTR* text) { return CopyText(L".", text); }
HRESULT COPCAddressSpace::GetNameFirstChars(LPWSTR* characters) { return CopyText(kNameCharacters, characters); }
HRESULT COPCAddressSpace::GetNameChars(LPWSTR* characters) { return CopyText(kNameCharacters, characters); }
HRESULT COPCAddressSpace::GetBranchNameFirstChars(LPWSTR* characters) { return GetNameFirstChars(characters); }
HRESULT COPCAddressSpace::GetBranchNameChars(LPWSTR* characters) { return GetNameChars(characters); }
HRESULT COPCAddressSpace::GetLeafNameFirstChars(LPWSTR* characters) { return GetNameFirstChars(characters); }
HRESULT COPCAddressSpace::GetLeafNameChars(LPWSTR* characters) { return GetNameChars(characters); }

// The property table comes with the item properties; until then it is empty.
HRESULT COPCAddressSpace::BuildPropertyTable() { return S_OK; }

STDMETHODIMP COPCAddressSpace::Initialize() { return BuildPropertyTable(); }

STDMETHODIMP COPCAddressSpace::ReadSettings() {
  CComPtr<IKeldaConfiguration> configuration;
  GetConfiguration(&configuration);
  CComPtr<IKeldaComponent> component;
  if (!configuration || FAILED(configuration->GetComponent(&component)) || !component) return S_OK;
  DWORD strictness = 0;
  if (FAILED(component->GetConversionStrictness(&strictness))) return S_OK;
  ObjectLock lock(this);
  m_conversionStrictness = strictness;
  return S_OK;
}

DWORD COPCAddressSpace::GetConversionStrictness() {
  ObjectLock lock(this);
  return m_conversionStrictness;
}

HRESULT COPCAddressSpace::IsValidName(LPCWSTR name, LPCWSTR firstChars, LPCWSTR chars, BOOL) {
  if (name == nullptr || firstChars == nullptr || chars == nullptr) return E_POINTER;
  if (!IsIn(name[0], firstChars)) return S_FALSE;
  for (LPCWSTR c = name + 1; *c != L'\0'; ++c)
    if (!IsIn(*c, chars)) return S_FALSE;
  return S_OK;
}

HRESULT COPCAddressSpace::ParseComponent(LPCWSTR text, LPCWSTR separator, LPCWSTR firstChars, LPCWSTR chars,
                                         LPCWSTR suffix, BOOL branch, LPWSTR* name, LPWSTR* rest) {
  if (name == nullptr || rest == nullptr) return E_POINTER;
  *name = nullptr;
  *rest = nullptr;
  if (text == nullptr || separator == nullptr || firstChars == nullptr || chars == nullptr || suffix == nullptr)
    return E_POINTER;
  const size_t lead = std::wcslen(separator);
  if (std::wcsncmp(text, separator, lead) != 0) return E_FAIL;
  LPCWSTR start = text + lead;
  size_t length = 0;
  LPCWSTR after = nullptr;
  if (*suffix != L'\0') {
    LPCWSTR end = std::wcsstr(start, suffix);
    if (end == nullptr) return OPC_E_INVALIDITEMID;
    length = static_cast<size_t>(end - start);
    after = end + std::wcslen(suffix);
    HRESULT hr = CopyPart(start, length, name);
    if (SUCCEEDED(hr)) hr = IsValidName(*name, firstChars, chars, branch) == S_OK ? S_OK : OPC_E_INVALIDITEMID;
    if (SUCCEEDED(hr)) hr = CopyText(after, rest);
    if (FAILED(hr)) {
      CoTaskMemFree(*name);
      *name = nullptr;
    }
    return hr;
  }
  // The longest valid name: the first character from the first set, then from the second. One
  // test per character gives what re-validating the growing name would, in linear time.
  if (IsIn(start[0], firstChars)) {
    length = 1;
    while (IsIn(start[length], chars)) ++length;
  }
  if (length == 0) return OPC_E_INVALIDITEMID;
  HRESULT hr = CopyPart(start, length, name);
  if (SUCCEEDED(hr)) hr = CopyText(start + length, rest);
  if (FAILED(hr)) {
    CoTaskMemFree(*name);
    *name = nullptr;
  }
  return hr;
}

HRESULT COPCAddressSpace::SplitBelowItem(bool asBranch, LPCWSTR text, LPWSTR* name, LPWSTR* rest) {
  if (name != nullptr) *name = nullptr;
  if (rest != nullptr) *rest = nullptr;
  CTaskMemText separator, prefix, suffix, firstChars, chars;
  HRESULT hr = asBranch ? GetBranchSeparator(&separator.p) : GetLeafSeparator(&separator.p);
  if (SUCCEEDED(hr)) hr = asBranch ? GetBranchPrefix(&prefix.p) : GetLeafPrefix(&prefix.p);
  if (SUCCEEDED(hr)) hr = asBranch ? GetBranchSuffix(&suffix.p) : GetLeafSuffix(&suffix.p);
  if (SUCCEEDED(hr)) hr = asBranch ? GetBranchNameFirstChars(&firstChars.p) : GetLeafNameFirstChars(&firstChars.p);
  if (SUCCEEDED(hr)) hr = asBranch ? GetBranchNameChars(&chars.p) : GetLeafNameChars(&chars.p);
  if (FAILED(hr)) return hr;
  const std::wstring lead = std::wstring(separator.Text()) + prefix.Text();
  return ParseComponent(text, lead.c_str(), firstChars.Text(), chars.Text(), suffix.Text(), asBranch ? TRUE : FALSE,
                        name, rest);
}

HRESULT COPCAddressSpace::SplitItemBranchComponent(COPCBranchPos*, LPCWSTR text, LPWSTR* name, LPWSTR* rest) {
  return SplitBelowItem(true, text, name, rest);
}

HRESULT COPCAddressSpace::SplitPropertyComponent(COPCBranchPos*, LPCWSTR text, LPWSTR* name, LPWSTR* rest) {
  return SplitBelowItem(false, text, name, rest);
}

STDMETHODIMP COPCAddressSpace::GetChildTreeBranchPos(COPCBranchPos* position, LPCWSTR name, COPCBranchPos** child) {
  if (child == nullptr) return E_POINTER;
  *child = nullptr;
  if (position == nullptr || name == nullptr) return E_INVALIDARG;
  if (!position->inTree) return OPC_E_UNKNOWNITEMID;
  COPCTreePos* found = nullptr;
  HRESULT hr = FindBranchPosition(position->branch, name, &found);
  if (FAILED(hr)) return hr == OPC_E_NOBUFFERING ? OPC_E_UNKNOWNITEMID : hr;
  hr = NewBranchPos(position, position->branch, found, child);
  if (FAILED(hr)) FreeBranchPosition(found);
  return hr;
}

STDMETHODIMP COPCAddressSpace::GetChildTreeLeafPos(COPCBranchPos* position, LPCWSTR name, COPCLeafPos** child) {
  if (child == nullptr) return E_POINTER;
  *child = nullptr;
  if (position == nullptr || name == nullptr) return E_INVALIDARG;
  if (!position->inTree) return OPC_E_UNKNOWNITEMID;
  COPCTreePos* found = nullptr;
  HRESULT hr = FindLeafPosition(position->branch, name, &found);
  if (FAILED(hr)) return hr == OPC_E_NOBUFFERING ? OPC_E_UNKNOWNITEMID : hr;
  hr = NewLeafPos(position, found, child);
  if (FAILED(hr)) FreeLeafPosition(found);
  return hr;
}

STDMETHODIMP COPCAddressSpace::GetChildBranchPos(COPCBranchPos* position, LPCWSTR name, COPCBranchPos** child) {
  if (child == nullptr) return E_POINTER;
  *child = nullptr;
  if (position == nullptr || name == nullptr) return E_INVALIDARG;
  if (!position->inTree) {
    const HRESULT hr = FindItemBranchPos(position, name, child);
    return hr == E_NOTIMPL ? OPC_E_UNKNOWNITEMID : hr;
  }
  HRESULT hr = GetChildTreeBranchPos(position, name, child);
  if (hr != OPC_E_UNKNOWNITEMID) return hr;
  // An item used as a branch, whose children are its properties.
  COPCTreePos* item = nullptr;
  hr = FindLeafPosition(position->branch, name, &item);
  if (FAILED(hr)) return hr == OPC_E_NOBUFFERING ? OPC_E_UNKNOWNITEMID : hr;
  hr = NewItemBranchPos(position, position->branch, item, child);
  if (FAILED(hr)) FreeLeafPosition(item);
  return hr;
}

STDMETHODIMP COPCAddressSpace::GetChildLeafPos(COPCBranchPos* position, LPCWSTR name, COPCLeafPos** child) {
  if (child == nullptr) return E_POINTER;
  *child = nullptr;
  if (position == nullptr || name == nullptr) return E_INVALIDARG;
  if (position->inTree) return GetChildTreeLeafPos(position, name, child);
  const HRESULT hr = FindPropertyLeafPos(position, name, child);
  return hr == E_NOTIMPL ? OPC_E_UNKNOWNITEMID : hr;
}

bool COPCAddressSpace::IsParsableLength(LPCWSTR itemID) {
  return ::wcsnlen(itemID, kMaxItemIDLength + 1) <= kMaxItemIDLength;
}

HRESULT COPCAddressSpace::ParsePath(LPWSTR itemID, bool item, DWORD* count, COPCBranchPos*** path,
                                    COPCLeafPos** leaf) {
  if (count == nullptr || path == nullptr || (item && leaf == nullptr)) return E_POINTER;
  *count = 0;
  *path = nullptr;
  if (leaf != nullptr) *leaf = nullptr;
  if (itemID == nullptr) return E_POINTER;
  // The name scan is linear, but a client's ID of any length must not cost us more than this.
  if (!IsParsableLength(itemID)) return OPC_E_INVALIDITEMID;
  if (item && *itemID == L'\0') return OPC_E_INVALIDITEMID;
  COPCBranchPos* root = nullptr;
  HRESULT hr = GetRootPos(&root);
  if (FAILED(hr)) return hr;
  hr = AppendPosition(count, path, root);
  if (FAILED(hr)) {
    FreeBranchPos(root);
    return hr;
  }
  std::wstring rest = itemID;
  for (;;) {
    COPCBranchPos* current = (*path)[*count - 1];
    if (item) {
      if (rest.empty()) {
        CTaskMemText name;
        COPCLeafPos* found = nullptr;
        if (SUCCEEDED(GetDefaultLeafName(current, &name.p)) && SUCCEEDED(GetChildLeafPos(current, name.p, &found))) {
          *leaf = found;
          return S_OK;
        }
      } else {
        CTaskMemText name, after;
        COPCLeafPos* found = nullptr;
        if (SUCCEEDED(SplitLeafComponentAt(current, rest.c_str(), &name.p, &after.p)) && *after.Text() == L'\0' &&
            SUCCEEDED(GetChildLeafPos(current, name.p, &found))) {
          *leaf = found;
          return S_OK;
        }
      }
    } else if (rest.empty()) {
      return S_OK;
    }
    CTaskMemText name, after;
    COPCBranchPos* found = nullptr;
    hr = SplitBranchComponentAt(current, rest.c_str(), &name.p, &after.p);
    if (SUCCEEDED(hr)) hr = GetChildBranchPos(current, name.p, &found);
    if (FAILED(hr)) {
      FreePositionArray(*count, *path);
      *count = 0;
      *path = nullptr;
      // Inside an item's resolution every miss is an unknown item; the branch path keeps the cause.
      if (hr == E_OUTOFMEMORY) return hr;
      return item ? OPC_E_UNKNOWNITEMID : hr;
    }
    hr = AppendPosition(count, path, found);
    if (FAILED(hr)) {
      FreeBranchPos(found);
      FreePositionArray(*count, *path);
      *count = 0;
      *path = nullptr;
      return hr;
    }
    rest = after.Text();
  }
}

HRESULT COPCAddressSpace::ParseItemPath(LPWSTR itemID, DWORD* count, COPCBranchPos*** path, COPCLeafPos** leaf) {
  return ParsePath(itemID, true, count, path, leaf);
}

HRESULT COPCAddressSpace::ParseBranchPath(LPWSTR itemID, DWORD* count, COPCBranchPos*** path) {
  return ParsePath(itemID, false, count, path, nullptr);
}

STDMETHODIMP COPCAddressSpace::ResolveItemPath(LPCWSTR itemID, DWORD* count, COPCBranchPos*** path,
                                               COPCLeafPos** leaf) {
  if (count != nullptr) *count = 0;
  if (path != nullptr) *path = nullptr;
  if (leaf != nullptr) *leaf = nullptr;
  if (itemID == nullptr) return E_POINTER;
  if (!IsParsableLength(itemID)) return OPC_E_INVALIDITEMID;
  std::wstring copy = itemID;
  return ParseItemPath(copy.data(), count, path, leaf);
}

STDMETHODIMP COPCAddressSpace::ResolveBranchPath(LPCWSTR itemID, DWORD* count, COPCBranchPos*** path) {
  if (count != nullptr) *count = 0;
  if (path != nullptr) *path = nullptr;
  if (itemID == nullptr) return E_POINTER;
  if (!IsParsableLength(itemID)) return OPC_E_INVALIDITEMID;
  std::wstring copy = itemID;
  return ParseBranchPath(copy.data(), count, path);
}

STDMETHODIMP COPCAddressSpace::ResolveItemID(LPCWSTR itemID, LPWSTR* canonicalItemID, DWORD* propertyId) {
  if (canonicalItemID == nullptr || propertyId == nullptr) return E_POINTER;
  *canonicalItemID = nullptr;
  *propertyId = 0;
  DWORD count = 0;
  COPCBranchPos** path = nullptr;
  COPCLeafPos* leaf = nullptr;
  HRESULT hr = ResolveItemPath(itemID, &count, &path, &leaf);
  if (FAILED(hr)) return hr;
  COPCTreePos* item = leaf->leaf;
  if (!leaf->inTree) {
    *propertyId = leaf->propertyId;
    item = leaf->parent->item;
  }
  COPCTreePos* base = nullptr;
  hr = GetItemIDBase(&base);
  if (SUCCEEDED(hr)) {
    hr = GetLeafItemID(base, item, canonicalItemID);
    FreeBranchPosition(base);
  }
  if (FAILED(hr)) *propertyId = 0;
  FreeLeafPos(leaf);
  FreePositionArray(count, path);
  return hr;
}

STDMETHODIMP COPCAddressSpace::GetLeafPosFlags(COPCLeafPos* position, DWORD mask, DWORD* flags) {
  if (flags == nullptr) return E_POINTER;
  *flags = 0;
  if (position == nullptr) return E_INVALIDARG;
  return position->inTree ? GetLeafFlags(position->leaf, mask, flags)
                          : GetPropertyLeafFlags(position, mask, flags);
}

STDMETHODIMP COPCAddressSpace::CreateTag(IKeldaScanner* scanner, LPCWSTR accessPath, LPCWSTR itemID,
                                         IKeldaTag** tag) {
  return CreateTagForItemID(scanner, accessPath, itemID, tag);
}

HRESULT COPCAddressSpace::CreateTagForItemID(IKeldaScanner* scanner, LPCWSTR accessPath, LPCWSTR itemID,
                                             IKeldaTag** tag) {
  if (tag == nullptr) return E_POINTER;
  *tag = nullptr;
  DWORD count = 0;
  COPCBranchPos** path = nullptr;
  COPCLeafPos* leaf = nullptr;
  const HRESULT hr = ResolveItemPath(itemID, &count, &path, &leaf);
  return FAILED(hr) ? hr : CreateTagForLeafPos(scanner, accessPath, itemID, count, path, leaf, tag);
}

HRESULT COPCAddressSpace::CreateTagForLeafPos(IKeldaScanner* scanner, LPCWSTR accessPath, LPCWSTR itemID,
                                              DWORD count, COPCBranchPos** path, COPCLeafPos* leaf,
                                              IKeldaTag** tag) {
  HRESULT hr = BuildTag(scanner, accessPath, itemID, count, path, leaf, tag);
  if (SUCCEEDED(hr)) {
    hr = (*tag)->Initialize(this, count, path, leaf);
    if (FAILED(hr)) {
      (*tag)->Release();
      *tag = nullptr;
    }
  }
  // The tag keeps a copy of the array; the positions are its own or were freed with it.
  CoTaskMemFree(path);
  return hr;
}

HRESULT COPCAddressSpace::BuildTag(IKeldaScanner* scanner, LPCWSTR accessPath, LPCWSTR itemID, DWORD count,
                                   COPCBranchPos** path, COPCLeafPos* leaf, IKeldaTag** tag) {
  if (tag == nullptr) return E_POINTER;
  *tag = nullptr;
  DWORD flags = 0;
  HRESULT hr = GetLeafPosFlags(leaf, kStateItem, &flags);
  if (FAILED(hr) || !leaf->inTree || (flags & kStateItem) == 0) hr = E_FAIL;
  if (SUCCEEDED(hr)) hr = CreateTagForLeaf(count, path, leaf, tag);
  if (FAILED(hr)) {
    FreePositions(count, path, leaf);
    return hr;
  }
  hr = InitializeTag(*tag, scanner, accessPath, itemID, count, path, leaf);
  if (FAILED(hr)) {
    (*tag)->Release();
    *tag = nullptr;
  }
  return hr;
}

// Until BindLeaf has run the positions are the address space's to free.
HRESULT COPCAddressSpace::InitializeTag(IKeldaTag* tag, IKeldaScanner* scanner, LPCWSTR accessPath,
                                        LPCWSTR itemID, DWORD count, COPCBranchPos** path, COPCLeafPos* leaf) {
  HRESULT hr = tag->SetScanner(scanner);
  if (SUCCEEDED(hr)) hr = tag->SetItemID(itemID);
  if (SUCCEEDED(hr)) hr = tag->SetAccessPath(accessPath);
  if (SUCCEEDED(hr)) hr = tag->BindLeaf(this, count, path, leaf);
  if (FAILED(hr)) {
    FreePositions(count, path, leaf);
    return hr;
  }
  return tag->SetConversionStrictness(GetConversionStrictness());
}

HRESULT COPCAddressSpace::CreateTagForLeaf(DWORD, COPCBranchPos**, COPCLeafPos*, IKeldaTag** tag) {
  return CreateTagObject(tag);
}

HRESULT COPCAddressSpace::CreateTagObject(IKeldaTag** tag) {
  return CreateComObject<COPCTag>(tag);
}
