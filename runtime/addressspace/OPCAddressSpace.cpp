/*
 * Resolves item IDs, browses and answers item properties for an OPC server on top of a layer of
 * tree operations, whose versions here describe an empty tree. A browse position owns at most one
 * tree position and points at its parent without owning it, so parents must outlive children. With
 * inTree false, a branch position is an item seen as a branch and a leaf position one of its
 * properties. Tags and canonical IDs come from a shared branch path and a leaf, found below the
 * path remembered last or by a full parse. Initialize fills the property table that the property
 * answers look in.
 */
#include "runtime/addressspace/OPCAddressSpace.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <cwchar>
#include <iterator>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/automation/oleauto.h"
#include "platform/kernel/system.h"
#include "platform/com/ComVariant.h"
#include "runtime/addressspace/AddressSpaceLock.h"
#include "runtime/addressspace/IKeldaMemoryNode.h"
#include "runtime/addressspace/TaskMemText.h"
#include "runtime/core/util/CoreUtils.h"
#include "runtime/core/util/CreateComObject.h"
#include "runtime/core/process/IKeldaComponent.h"
#include "runtime/core/util/MatchPattern.h"
#include "runtime/core/values/OPCStructUtils.h"
#include "runtime/core/tags/OPCTag.h"
#include "runtime/core/tags/ResolvedItemPath.h"
#include "runtime/core/values/VariantUtils.h"

void COPCAddressSpace::FinalRelease() { m_configuration.Release(); }

// Lends the tree position that the browse position holds: nothing is cloned, so it lives no longer
// than the browse position and must not be freed on its own. A null position means the root. An
// item seen as a branch holds a leaf tree position instead and answers E_FAIL.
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

// The tree position is cloned first, with the operation that fits its kind, and then wrapped. The
// clone takes over the original's parent pointers as they are, so the parent must outlive both. If
// the wrapping fails, the fresh tree position still belongs to this method and is freed here.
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
  // A property leaf holds no tree position, just its parent and the property id, so there is
  // nothing to clone below it.
  if (!position->inTree) return NewPropertyLeafPos(position->parent, position->propertyId, clone);
  COPCTreePos* held = nullptr;
  HRESULT hr = CloneLeafPosition(position->leaf, &held);
  if (FAILED(hr)) return hr;
  hr = NewLeafPos(position->parent, held, clone);
  if (FAILED(hr)) FreeLeafPosition(held);
  return hr;
}

// Frees the held tree position with the operation of its kind and then the browse position itself.
// The parent is left alone, since other positions may point at it. The object is gone even when
// the tree layer reports a failure, so the result must not lead to a second call.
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

// Frees the positions and then the task-allocator array that holds them. FreePositions alone
// leaves the array in place.
void COPCAddressSpace::FreePositionArray(DWORD count, COPCBranchPos** path) {
  if (path == nullptr) return;
  FreePositions(count, path, nullptr);
  CoTaskMemFree(path);
}

void COPCAddressSpace::FreePositions(DWORD count, COPCBranchPos** path, COPCLeafPos* leaf) {
  FreeLeafPos(leaf);
  // Runs from the deepest position up to the root, after the leaf, because each position points at
  // the one before it. For count 3 the order is path[2], path[1], path[0].
  for (DWORD i = count; i > 0; --i) FreeBranchPos(path[i - 1]);
}

// Makes the first position of a path: no parent, holding the tree position that item IDs are
// formed from. In this class that base is null, which is also what IsRootPos recognises the root
// by.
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
    // The hook runs while the configuration is still set, so a derived class can still reach it
    // through GetConfiguration during its cleanup.
    OnConfigurationCleared();
    CComPtr<IKeldaConfiguration> previous;
    {
      ObjectLock lock(this);
      // The pointer is moved out under the lock, but the reference is dropped when previous leaves
      // its scope, after the lock is released. The configuration's own release code therefore does
      // not run while this object is locked.
      previous = std::move(m_configuration);
    }
    return S_OK;
  }
  {
    ObjectLock lock(this);
    m_configuration = configuration;
  }
  // Called after the pointer is stored and the lock released, so the hook can call
  // GetConfiguration and gets the new configuration.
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

// Hands out the parent pointer itself, not a clone: the caller must not free it, and it is null
// for the root.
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
  // The logical operators bind tighter than the conditional, so the whole test picks the result.
  // The root is either no position at all or a tree branch whose tree position is null; an item
  // seen as a branch also has a null branch but is ruled out by inTree.
  return position == nullptr || (position->inTree && position->branch == nullptr) ? S_OK : S_FALSE;
}

HRESULT COPCAddressSpace::FindBranchPosition(COPCTreePos*, LPCWSTR, COPCTreePos** position) {
  if (position != nullptr) *position = nullptr;
  return OPC_E_UNKNOWNITEMID;
}

HRESULT COPCAddressSpace::FindLeafPosition(COPCTreePos* parent, LPCWSTR name, COPCTreePos** position) {
  // The qualified call stays in this class: a derived class that overrides FindBranchPosition does
  // not change this default leaf lookup. The other qualified calls among these defaults work the
  // same way.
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

// OPC_E_NOBUFFERING is the end of an enumeration, not an error to report: FirstBranchPos and
// NextBranchPos take it as the sign to go on with the items, and AvailablePropertyIDs ends its
// list on it.
HRESULT COPCAddressSpace::FirstBranchPosition(COPCTreePos*, COPCTreePos** first) {
  if (first != nullptr) *first = nullptr;
  return OPC_E_NOBUFFERING;
}

HRESULT COPCAddressSpace::NextBranchPosition(COPCTreePos* position, COPCTreePos** next) {
  return COPCAddressSpace::FirstBranchPosition(position, next);
}

HRESULT COPCAddressSpace::FreeBranchPosition(COPCTreePos*) { return S_OK; }

// Hands back the same pointer, which fits only a free operation that does nothing, as above. A
// tree that allocates its positions must replace cloning and freeing together, or one position
// would be freed once for the original and again for the clone.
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

HRESULT COPCAddressSpace::AppendLeafIDPart(COPCTreePos*, std::wstring*) { return E_NOTIMPL; }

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

// The override is asked first, and E_NOTIMPL from it means that it has no opinion; any other
// result, failures included, is final. The default flag value 2 is kStateItem, the bit BuildTag
// insists on before it makes a tag.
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

// Takes the whole text as one name with nothing after it: "A.B" gives the name "A.B" and the rest
// "". Both results are task-allocator texts of the caller. If the second copy fails, the first is
// freed, so a failure hands out neither.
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

// The new position takes over treePosition on success alone. On failure the caller still owns it
// and must free it, which is why each caller in this class that passes a tree position follows a
// failure with the matching free call.
HRESULT COPCAddressSpace::NewBranchPos(COPCBranchPos* parent, COPCTreePos* parentTreePosition,
                                       COPCTreePos* treePosition, COPCBranchPos** position) {
  if (position == nullptr) return E_POINTER;
  *position = new (std::nothrow) COPCBranchPos(parent, parentTreePosition, TRUE, treePosition, nullptr);
  return *position == nullptr ? TrackOutOfMemory(E_OUTOFMEMORY) : S_OK;
}

// Makes the position of an item seen as a branch. It holds a leaf tree position in item and leaves
// branch null, so it has to be freed with FreeLeafPosition, which FreeBranchPos chooses by inTree.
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

// The text below a tree branch is split by the tree layer; below an item it is split by the
// general component rules of SplitBelowItem, since what follows there can name nothing but a
// property.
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

// Gives the leaf name to look for when an item ID ends at a branch. Both sources answer E_NOTIMPL
// in this class, in which case the ID of a branch names no item.
HRESULT COPCAddressSpace::GetDefaultLeafName(COPCBranchPos* position, LPWSTR* name) {
  if (position == nullptr) return E_INVALIDARG;
  return position->inTree ? GetBranchDelegatedText(position->branch, name)
                          : GetItemBranchDelegatedText(position, name);
}

HRESULT COPCAddressSpace::OnConfigurationSet() { return S_OK; }

HRESULT COPCAddressSpace::OnConfigurationCleared() { return S_OK; }

// Accepts every element, so a vendor filter given to Browse excludes nothing until a derived class
// overrides this.
HRESULT COPCAddressSpace::MatchVendorFilter(LPCWSTR, LPCWSTR, LPCWSTR, DWORD) { return S_OK; }

namespace {

constexpr wchar_t kNameCharacters[] = L"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ _-()0123456789";

HRESULT CopyText(LPCWSTR text, LPWSTR* copy) {
  if (copy == nullptr) return E_POINTER;
  *copy = nullptr;
  return CopyToTaskMemString(text, copy, FALSE);
}

// The default name characters as a table: every item ID added is parsed against them, one search
// of the set per character otherwise.
bool IsNameCharacter(wchar_t c) {
  // Filled on first use; the language lets just one thread run the initialiser of a static local
  // while others wait. The characters of the set are all below 128, so each of them indexes the
  // table within its bounds.
  static const std::array<bool, 128> table = [] {
    std::array<bool, 128> made{};
    for (const wchar_t* character = kNameCharacters; *character != L'\0'; ++character)
      made[static_cast<size_t>(*character)] = true;
    return made;
  }();
  // Whether wchar_t is signed depends on the platform, so both ends are tested before the
  // character becomes an index.
  return c >= 0 && c < 128 && table[static_cast<size_t>(c)];
}

bool IsIn(wchar_t c, LPCWSTR characters) {
  // This compares pointers, not texts: the constant itself, as NameCharacters hands it out, gets
  // the table lookup. A copy such as GetNameChars makes goes through the search below, with the
  // same answer.
  if (characters == kNameCharacters) return IsNameCharacter(c);
  // wcschr also finds the terminating null, so without the first test the end of a text would
  // count as a name character and the scan in ValidNameLength would run past it.
  return c != L'\0' && std::wcschr(characters, c) != nullptr;
}

// A task-allocator copy of count characters of text.
HRESULT CopyPart(LPCWSTR text, size_t count, LPWSTR* copy) {
  *copy = static_cast<LPWSTR>(CoTaskMemAlloc((count + 1) * sizeof(wchar_t)));
  if (*copy == nullptr) return TrackOutOfMemory(E_OUTOFMEMORY);
  std::wmemcpy(*copy, text, count);
  (*copy)[count] = L'\0';
  return S_OK;
}

// Room for the paths of usual depth, so that a parse allocates its array once.
constexpr DWORD kPathReserve = 8;

// Appends a position to a task-allocator path array of *capacity slots, doubling it when full.
HRESULT AppendPosition(DWORD* count, DWORD* capacity, COPCBranchPos*** path, COPCBranchPos* position) {
  // The array grows from 0 to 8 slots and then doubles, so the ninth position brings it to 16. A
  // failed reallocation leaves the old block and *path valid. The position is then not in the
  // array and stays the caller's to free.
  if (*count == *capacity) {
    const DWORD wanted = *capacity == 0 ? kPathReserve : *capacity * 2;
    auto* grown = static_cast<COPCBranchPos**>(CoTaskMemRealloc(*path, wanted * sizeof(COPCBranchPos*)));
    if (grown == nullptr) return TrackOutOfMemory(E_OUTOFMEMORY);
    *path = grown;
    *capacity = wanted;
  }
  (*path)[(*count)++] = position;
  return S_OK;
}

// A text during a parse, writable: texts of usual length are kept on the stack.
template <size_t N>
class CStackText {
 public:
  CStackText() { m_short[0] = L'\0'; }
  // Not copyable, because m_text may point into this very object; a member-wise copy would point
  // into the buffer of the original.
  CStackText(const CStackText&) = delete;
  CStackText& operator=(const CStackText&) = delete;

  void Assign(LPCWSTR text, size_t length) {
    // Strictly less, to leave room for the terminating null: with N = 64 a name of 63 characters
    // stays on the stack and one of 64 goes to the string. A new text may move the data, so
    // pointers taken before it are no longer valid.
    if (length < N) {
      std::wmemcpy(m_short, text, length);
      m_short[length] = L'\0';
      m_text = m_short;
      return;
    }
    m_long.assign(text, length);
    m_text = m_long.data();
  }
  LPWSTR data() { return m_text; }
  LPCWSTR c_str() const { return m_text; }

 private:
  wchar_t m_short[N];
  std::wstring m_long;
  LPWSTR m_text = m_short;
};

// A component's name.
using CParsedName = CStackText<64>;
// An item ID handed to the parse, which reads it in place.
using CItemIDCopy = CStackText<128>;

}  // namespace

// These texts are the grammar of one component in an item ID: separator, prefix, name, suffix.
// With the defaults here, names are simply joined by points. Parsing in SplitBelowItem and
// building in PropertyItemID ask the same methods, so an override changes reading and writing
// together.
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

// The table is built once: an address space initialised again keeps it.
STDMETHODIMP COPCAddressSpace::Initialize() { return m_propertiesById.empty() ? BuildPropertyTable() : S_OK; }

STDMETHODIMP COPCAddressSpace::ReadSettings() {
  CComPtr<IKeldaConfiguration> configuration;
  // The result is not needed: a failure leaves the pointer null, which the next test covers. A
  // missing configuration or component, or a failed read, keeps the strictness as it was and is
  // still S_OK.
  GetConfiguration(&configuration);
  CComPtr<IKeldaComponent> component;
  if (!configuration || FAILED(configuration->GetComponent(&component)) || !component) return S_OK;
  DWORD strictness = 0;
  if (FAILED(component->GetConversionStrictness(&strictness))) return S_OK;
  // The lock is taken for the store alone, after the calls to the configuration and the component,
  // so no code of theirs runs under it.
  ObjectLock lock(this);
  m_conversionStrictness = strictness;
  return S_OK;
}

DWORD COPCAddressSpace::GetConversionStrictness() {
  ObjectLock lock(this);
  return m_conversionStrictness;
}

// S_FALSE means an invalid name and passes SUCCEEDED, so callers must compare with S_OK. An empty
// name is invalid, because its first character is the terminating null, which belongs to no set.
HRESULT COPCAddressSpace::IsValidName(LPCWSTR name, LPCWSTR firstChars, LPCWSTR chars, BOOL) {
  if (name == nullptr || firstChars == nullptr || chars == nullptr) return E_POINTER;
  if (!IsIn(name[0], firstChars)) return S_FALSE;
  for (LPCWSTR c = name + 1; *c != L'\0'; ++c)
    if (!IsIn(*c, chars)) return S_FALSE;
  return S_OK;
}

// Reads one component at the start of text: the leading separator must match, then comes the name,
// and what follows is copied to rest. With separator "." and no suffix, ".Speed.1" gives "Speed"
// and ".1". With separator ".[" and suffix "]", ".[A]B" gives "A" and "B". A missing separator is
// E_FAIL, a bad name OPC_E_INVALIDITEMID. On failure both results stay null.
HRESULT COPCAddressSpace::ParseComponent(LPCWSTR text, LPCWSTR separator, LPCWSTR firstChars, LPCWSTR chars,
                                         LPCWSTR suffix, BOOL branch, LPWSTR* name, LPWSTR* rest) {
  if (name == nullptr || rest == nullptr) return E_POINTER;
  *name = nullptr;
  *rest = nullptr;
  if (text == nullptr || separator == nullptr || firstChars == nullptr || chars == nullptr || suffix == nullptr)
    return E_POINTER;
  // An empty separator has length 0 and matches any text, so the name then starts right at text.
  const size_t lead = std::wcslen(separator);
  if (std::wcsncmp(text, separator, lead) != 0) return E_FAIL;
  LPCWSTR start = text + lead;
  size_t length = 0;
  LPCWSTR after = nullptr;
  if (*suffix != L'\0') {
    // The first occurrence ends the name, so a name cannot contain its own suffix.
    LPCWSTR end = std::wcsstr(start, suffix);
    if (end == nullptr) return OPC_E_INVALIDITEMID;
    length = static_cast<size_t>(end - start);
    after = end + std::wcslen(suffix);
    HRESULT hr = CopyPart(start, length, name);
    // The validity answer is turned into a real failure here, since S_FALSE would pass the next
    // test. This also refuses an empty name between the separator and the suffix.
    if (SUCCEEDED(hr)) hr = IsValidName(*name, firstChars, chars, branch) == S_OK ? S_OK : OPC_E_INVALIDITEMID;
    if (SUCCEEDED(hr)) hr = CopyText(after, rest);
    if (FAILED(hr)) {
      CoTaskMemFree(*name);
      *name = nullptr;
    }
    return hr;
  }
  // Without a suffix, the first character outside the set ends the name. Length 0 means that the
  // text ended after the separator or that its first character may not begin a name.
  length = ValidNameLength(start, firstChars, chars);
  if (length == 0) return OPC_E_INVALIDITEMID;
  HRESULT hr = CopyPart(start, length, name);
  if (SUCCEEDED(hr)) hr = CopyText(start + length, rest);
  if (FAILED(hr)) {
    CoTaskMemFree(*name);
    *name = nullptr;
  }
  return hr;
}

// One test per character gives what re-validating the growing name would, in linear time.
size_t COPCAddressSpace::ValidNameLength(LPCWSTR text, LPCWSTR firstChars, LPCWSTR chars) {
  // The scan needs no length, as IsIn refuses the terminating null. With the default characters
  // "Speed.1" gives 5, because the point is not among them.
  if (!IsIn(text[0], firstChars)) return 0;
  size_t length = 1;
  while (IsIn(text[length], chars)) ++length;
  return length;
}

// Returns the constant itself rather than a copy, so that IsIn recognises the pointer and uses its
// table.
LPCWSTR COPCAddressSpace::NameCharacters() { return kNameCharacters; }

HRESULT COPCAddressSpace::SplitComponentInPlace(COPCBranchPos* position, LPCWSTR text, bool asBranch,
                                                std::wstring* name, size_t* consumed) {
  size_t start = 0;
  const HRESULT hr = SplitNameInPlace(position, text, asBranch, &start, consumed);
  // start and consumed are both offsets from the beginning of text, so the name lies between them:
  // for ".Speed.1" with start 1 and consumed 6 it is the five characters "Speed". On failure name
  // keeps its former content.
  if (SUCCEEDED(hr)) name->assign(text + start, *consumed - start);
  return hr;
}

// E_NOTIMPL tells the parse to use the splits that copy. FindItemBelow has no such fallback, so
// without an override a branch path is not reused by its text and each ID is parsed in full.
HRESULT COPCAddressSpace::SplitNameInPlace(COPCBranchPos*, LPCWSTR, bool, size_t*, size_t*) { return E_NOTIMPL; }

// Gathers the separator, affixes and character sets for a branch or a leaf component and leaves
// the reading to ParseComponent. The holders free their texts on every return, so a failure part
// of the way leaks nothing.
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
  // ParseComponent takes one leading text, so the separator and the prefix are joined and must
  // both be present for a match.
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

// The child points at position as its parent, so position must outlive it. The tree layer's
// OPC_E_NOBUFFERING for a missing child becomes OPC_E_UNKNOWNITEMID, the code GetChildBranchPos
// waits for before it looks among the items.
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
  if (!position->inTree) return OPC_E_UNKNOWNITEMID;
  const HRESULT hr = GetChildTreeBranchPos(position, name, child);
  // A tree branch hides an item of the same name here: the item is looked up as a branch just when
  // there is no such branch. Other failures, such as running out of memory, are passed on and
  // start no second search.
  return hr == OPC_E_UNKNOWNITEMID ? FindItemBranchPos(position, name, child) : hr;
}

HRESULT COPCAddressSpace::FindItemBranchPos(COPCBranchPos* position, LPCWSTR name, COPCBranchPos** found) {
  if (found == nullptr) return E_POINTER;
  *found = nullptr;
  if (position == nullptr || name == nullptr) return E_INVALIDARG;
  if (!position->inTree) return OPC_E_UNKNOWNITEMID;
  COPCTreePos* item = nullptr;
  // The lookup is the one for leaves, although the result is a branch position; that is why the
  // tree position is freed with FreeLeafPosition when the wrapping fails.
  HRESULT hr = FindLeafPosition(position->branch, name, &item);
  if (FAILED(hr)) return hr == OPC_E_NOBUFFERING ? OPC_E_UNKNOWNITEMID : hr;
  hr = NewItemBranchPos(position, position->branch, item, found);
  if (FAILED(hr)) FreeLeafPosition(item);
  return hr;
}

STDMETHODIMP COPCAddressSpace::GetChildLeafPos(COPCBranchPos* position, LPCWSTR name, COPCLeafPos** child) {
  if (child == nullptr) return E_POINTER;
  *child = nullptr;
  if (position == nullptr || name == nullptr) return E_INVALIDARG;
  // Below an item the names are those of properties, so they are looked up in the property table
  // instead of the tree.
  return position->inTree ? GetChildTreeLeafPos(position, name, child) : FindPropertyLeafPos(position, name, child);
}

bool COPCAddressSpace::IsParsableLength(LPCWSTR itemID) { return MeasureItemID(itemID).size() <= kMaxItemIDLength; }

HRESULT COPCAddressSpace::ParsePath(LPWSTR itemID, bool item, DWORD* count, COPCBranchPos*** path,
                                    COPCLeafPos** leaf, SBranchPrefix* prefix) {
  if (count == nullptr || path == nullptr || (item && leaf == nullptr)) return E_POINTER;
  *count = 0;
  *path = nullptr;
  if (leaf != nullptr) *leaf = nullptr;
  if (prefix != nullptr) *prefix = SBranchPrefix{};
  if (itemID == nullptr) return E_POINTER;
  // The name scan is linear, but a client's ID of any length must not cost us more than this.
  if (!IsParsableLength(itemID)) return OPC_E_INVALIDITEMID;
  // An empty ID is valid for a branch, where it means the root, but it cannot name an item.
  if (item && *itemID == L'\0') return OPC_E_INVALIDITEMID;
  return ParseCheckedPath(itemID, item, count, path, leaf, prefix);
}

// Walks down from the root. Each round first tries the rest as the final item component and, if
// that fails, takes one component as a branch. In a tree that joins names with points, "A.B" first
// reads the leaf "A" with ".B" left over, so A becomes a branch, and below it B is found with
// nothing left. On success the caller owns the array, its positions and the leaf.
HRESULT COPCAddressSpace::ParseCheckedPath(LPWSTR itemID, bool item, DWORD* count, COPCBranchPos*** path,
                                           COPCLeafPos** leaf, SBranchPrefix* prefix) {
  COPCBranchPos* root = nullptr;
  HRESULT hr = GetRootPos(&root);
  if (FAILED(hr)) return hr;
  DWORD capacity = 0;
  hr = AppendPosition(count, &capacity, path, root);
  // The root did not get into the array, so it is freed by itself. Once this has succeeded, *count
  // is at least 1 and the loop can take the last position without a test.
  if (FAILED(hr)) {
    FreeBranchPos(root);
    return hr;
  }
  // The rest is read in place; only a split that copies leaves it in restCopy.
  LPCWSTR rest = itemID;
  std::wstring restCopy, afterCopy;
  CParsedName name;
  // Whether every split so far read the ID in place, each missed item attempt ending inside the
  // ID (at leafEnd at most): then the branch path depends on nothing but the text up to there.
  bool inPlace = true;
  size_t leafEnd = 0;
  // One component at rest: its name, and where the text after it starts.
  const auto split = [&](COPCBranchPos* at, bool asBranch, LPCWSTR* after) {
    size_t start = 0;
    size_t consumed = 0;
    HRESULT result = SplitNameInPlace(at, rest, asBranch, &start, &consumed);
    // Only E_NOTIMPL leads on to the split that copies. Any other failure is the tree's verdict on
    // the text, and trying again by copying would just repeat it.
    if (result != E_NOTIMPL) {
      if (SUCCEEDED(result)) {
        name.Assign(rest + start, consumed - start);
        *after = rest + consumed;
      }
      return result;
    }
    // From here on the rest may point into a copy, and its distance from itemID would mean
    // nothing. The flag is not raised again, so found hands out no key for such a path.
    inPlace = false;
    CTaskMemText copiedName, copiedAfter;
    result = asBranch ? SplitBranchComponentAt(at, rest, &copiedName.p, &copiedAfter.p)
                      : SplitLeafComponentAt(at, rest, &copiedName.p, &copiedAfter.p);
    if (FAILED(result)) return result;
    const LPCWSTR copied = copiedName.Text();
    name.Assign(copied, std::wcslen(copied));
    afterCopy = copiedAfter.Text();
    *after = afterCopy.c_str();
    return result;
  };
  // The branch components end at rest: what the item found there is keyed by.
  const auto found = [&](COPCLeafPos* at) {
    *leaf = at;
    if (prefix == nullptr || !inPlace) return S_OK;
    const auto length = static_cast<size_t>(rest - itemID);
    // The key holds the text the branches consumed and the character after it: for "A.B" that is
    // length 1 and the point. If an earlier item attempt read further than the branches did, the
    // outcome hangs on text beyond the key, and another ID with the same beginning could resolve
    // differently, so no key is given.
    if (leafEnd <= length) *prefix = SBranchPrefix{length, itemID[length], true};
    return S_OK;
  };
  for (;;) {
    COPCBranchPos* current = (*path)[*count - 1];
    if (item) {
      if (*rest == L'\0') {
        CTaskMemText defaultName;
        COPCLeafPos* child = nullptr;
        // The ID ends at a branch, so the branch may name a default item. If it has none, the code
        // falls through to the branch split below with nothing left to read.
        if (SUCCEEDED(GetDefaultLeafName(current, &defaultName.p)) &&
            SUCCEEDED(GetChildLeafPos(current, defaultName.p, &child)))
          return found(child);
      } else {
        LPCWSTR after = nullptr;
        COPCLeafPos* child = nullptr;
        const HRESULT attempt = split(current, false, &after);
        // A name counts as the item only if nothing follows it; otherwise the same component is
        // read again as a branch.
        if (SUCCEEDED(attempt) && *after == L'\0' && SUCCEEDED(GetChildLeafPos(current, name.c_str(), &child)))
          return found(child);
        // A failed split does not tell how far it read, so the path can no longer be keyed by its
        // text. A split that succeeded but led to no item records its end in leafEnd.
        if (FAILED(attempt))
          inPlace = false;
        else if (inPlace)
          leafEnd = std::max(leafEnd, static_cast<size_t>(after - itemID));
      }
    } else if (*rest == L'\0') {
      return S_OK;
    }
    LPCWSTR after = nullptr;
    COPCBranchPos* child = nullptr;
    hr = split(current, true, &after);
    // The child is made with current as its parent and becomes the last position of the path; the
    // next round searches below it.
    if (SUCCEEDED(hr)) hr = GetChildBranchPos(current, name.c_str(), &child);
    if (FAILED(hr)) {
      // Frees the whole path, the root included, so a failed parse leaves the caller nothing to
      // clean up.
      FreePositionArray(*count, *path);
      *count = 0;
      *path = nullptr;
      // Inside an item's resolution every miss is an unknown item; the branch path keeps the cause.
      if (hr == E_OUTOFMEMORY) return hr;
      return item ? OPC_E_UNKNOWNITEMID : hr;
    }
    hr = AppendPosition(count, &capacity, path, child);
    if (FAILED(hr)) {
      FreeBranchPos(child);
      FreePositionArray(*count, *path);
      *count = 0;
      *path = nullptr;
      return hr;
    }
    // A split that copied left the remainder in afterCopy, which the next split overwrites while
    // it still reads rest. Swapping keeps that text in restCopy instead. The pointer is taken
    // anew, since short strings keep their characters inside the object and a swap moves them.
    if (after == afterCopy.c_str()) {
      restCopy.swap(afterCopy);
      after = restCopy.c_str();
    }
    rest = after;
  }
}

HRESULT COPCAddressSpace::ParseItemPath(LPWSTR itemID, DWORD* count, COPCBranchPos*** path, COPCLeafPos** leaf) {
  return ParsePath(itemID, true, count, path, leaf);
}

HRESULT COPCAddressSpace::ParseBranchPath(LPWSTR itemID, DWORD* count, COPCBranchPos*** path) {
  return ParsePath(itemID, false, count, path, nullptr);
}

// On success the caller owns the leaf, the positions and the array, and frees the leaf first,
// since it points at the last position. CResolvedItem does this for the property and browse calls.
STDMETHODIMP COPCAddressSpace::ResolveItemPath(LPCWSTR itemID, DWORD* count, COPCBranchPos*** path,
                                               COPCLeafPos** leaf) {
  if (count != nullptr) *count = 0;
  if (path != nullptr) *path = nullptr;
  if (leaf != nullptr) *leaf = nullptr;
  if (itemID == nullptr) return E_POINTER;
  // Measured before the copy, so the length count and the copying below run over no more than the
  // permitted length.
  if (!IsParsableLength(itemID)) return OPC_E_INVALIDITEMID;
  // The parse is handed a copy of its own.
  CItemIDCopy copy;
  copy.Assign(itemID, std::wcslen(itemID));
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
  return ResolveItemIDPath(itemID, canonicalItemID, propertyId, nullptr);
}

STDMETHODIMP COPCAddressSpace::ResolveItemIDPath(LPCWSTR itemID, LPWSTR* canonicalItemID, DWORD* propertyId,
                                                 CResolvedItemPath* resolved) {
  if (canonicalItemID == nullptr || propertyId == nullptr) return E_POINTER;
  *canonicalItemID = nullptr;
  *propertyId = 0;
  if (itemID == nullptr) return E_POINTER;
  const std::wstring_view measured = MeasureItemID(itemID);
  HRESULT hr = ResolveMeasuredItemID(measured, canonicalItemID, propertyId, resolved);
  // A null text after success says that the given ID was spelled canonically already. It is copied
  // here, so callers of this entry get a text of their own in both cases.
  if (FAILED(hr) || *canonicalItemID != nullptr) return hr;
  hr = CopyToTaskMemString(itemID, canonicalItemID, FALSE);
  if (FAILED(hr)) *propertyId = 0;
  return hr;
}

// Gives the canonical ID of the item, or a null text when itemID is spelled that way already. If
// the ID names a property, the text is that of the item above it and propertyId tells which
// property: where names are joined by points, "A.B.Quality" gives "A.B" and 3. Callers must test
// the text before using it.
STDMETHODIMP COPCAddressSpace::ResolveMeasuredItemID(std::wstring_view itemID, LPWSTR* canonicalItemID,
                                                     DWORD* propertyId, CResolvedItemPath* resolved) {
  if (canonicalItemID == nullptr || propertyId == nullptr) return E_POINTER;
  *canonicalItemID = nullptr;
  *propertyId = 0;
  // Read before the parse: a change of the tree during it makes the kept path stale.
  const std::uint64_t changeNumber = AddressSpaceChangeNumber().load(std::memory_order_acquire);
  CSharedBranchPath* path = nullptr;
  COPCLeafPos* leaf = nullptr;
  // Reused from one ID to the next; nothing below calls back in here.
  thread_local std::wstring leafIDPrefix;
  bool noted = false;
  HRESULT hr = ResolveSharedPath(itemID, changeNumber, &path, &leaf, &leafIDPrefix, &noted);
  if (FAILED(hr)) return hr;
  if (leaf->inTree) {
    // noted says whether leafIDPrefix already holds the text that goes before this leaf's own
    // part, as recalled together with the branch path.
    hr = CanonicalLeafID(path, changeNumber, leaf->leaf, noted, &leafIDPrefix, itemID, canonicalItemID);
  } else {
    *propertyId = leaf->propertyId;
    COPCTreePos* base = nullptr;
    hr = GetItemIDBase(&base);
    if (SUCCEEDED(hr)) {
      // The parent of a property leaf is the item seen as a branch, and its item field is the leaf
      // tree position whose ID is wanted.
      hr = GetLeafItemID(base, leaf->parent->item, canonicalItemID);
      FreeBranchPosition(base);
    }
  }
  if (FAILED(hr)) *propertyId = 0;
  // A property's path ends below its item, not where the canonical ID leads.
  if (SUCCEEDED(hr) && resolved != nullptr && leaf->inTree) {
    // Hold takes over the reference on the path and the leaf, so neither is given back here.
    resolved->Hold(changeNumber, path, leaf);
    return hr;
  }
  // The leaf points at a position that the path owns, so it has to go before the reference on the
  // path is dropped.
  FreeLeafPos(leaf);
  path->Release();
  return hr;
}

// Tries the branch path remembered for the beginning of this text first and parses in full if that
// leads nowhere. On success the caller has a reference on the path and owns the leaf, which points
// into that path. changeNumber must have been read before the call, so that a tree change during
// the parse makes the remembered path stale.
HRESULT COPCAddressSpace::ResolveSharedPath(std::wstring_view itemID, std::uint64_t changeNumber,
                                            CSharedBranchPath** path, COPCLeafPos** leaf, std::wstring* leafIDPrefix,
                                            bool* noted) {
  *path = nullptr;
  *leaf = nullptr;
  if (noted != nullptr) *noted = false;
  if (itemID.size() > kMaxItemIDLength || itemID.empty()) return OPC_E_INVALIDITEMID;
  // Within the limit the measure found the terminating null: the text is read in place up to it.
  const LPCWSTR text = itemID.data();
  // An ID below the branch path resolved last, in the same tree: only its item is looked up.
  size_t prefixLength = 0;
  if (CSharedBranchPath* known = m_lastPath.RecallFor(text, changeNumber, &prefixLength, leafIDPrefix, noted)) {
    // Failing here is no verdict on the ID: the remembered path covers one way of reading the
    // text, and the full parse may still find, for example, a deeper branch.
    if (known->Count() > 0 &&
        SUCCEEDED(FindItemBelow(known->Positions()[known->Count() - 1], text + prefixLength, leaf))) {
      *path = known;
      return S_OK;
    }
    // The recalled path is given up, and noted goes with it; otherwise CanonicalLeafID would put
    // the ID text of this branch in front of a leaf from another one.
    known->Release();
    if (noted != nullptr) *noted = false;
  }
  // The parse is handed a copy of its own.
  CItemIDCopy copy;
  copy.Assign(text, itemID.size());
  DWORD count = 0;
  COPCBranchPos** positions = nullptr;
  SBranchPrefix prefix;
  HRESULT hr = ParseCheckedPath(copy.data(), true, &count, &positions, leaf, &prefix);
  if (FAILED(hr)) return hr;
  bool made = false;
  // ShareBranchPath disposes of the positions whether it succeeds or fails, so on failure just the
  // leaf is left to free.
  hr = ShareBranchPath(count, positions, *leaf, path, &made);
  if (FAILED(hr)) {
    FreeLeafPos(*leaf);
    *leaf = nullptr;
    return hr;
  }
  // Only an item's path is offered to the IDs after it: a property's ends below its item.
  if (!(*leaf)->inTree) return S_OK;
  // With a valid key the path is remembered together with the text that led to it, so that the
  // next ID with the same beginning needs just its item looked up.
  if (prefix.valid && m_lastPath.Remember(*path, std::wstring_view(copy.c_str(), prefix.length), prefix.end, changeNumber))
    return S_OK;
  // Remembered without a text, the path still serves ShareBranchPath, which compares positions. A
  // path that was not made here came from m_lastPath in the first place and need not be stored
  // again.
  if (made) m_lastPath.Remember(*path);
  return S_OK;
}

// Builds the leaf's full ID, leaving *itemID null when it equals given. With a noted prefix, the
// leaf's own part is appended to it and no ancestor is visited. Otherwise the tree builds the
// whole ID and the part before the leaf's own is noted for its siblings: from "A.B.Speed" with the
// part "Speed", nine characters less five leave "A.B.".
HRESULT COPCAddressSpace::CanonicalLeafID(CSharedBranchPath* path, std::uint64_t changeNumber,
                                          COPCTreePos* position, bool noted, std::wstring* text,
                                          std::wstring_view given, LPWSTR* itemID) {
  if (noted) {
    HRESULT hr = AppendLeafIDPart(position, text);
    // Mostly the client spelled the ID canonically: then no copy is made.
    if (hr == S_OK) return *text == given ? S_OK : CopyToTaskMemString(text->c_str(), itemID, FALSE);
  }
  COPCTreePos* base = nullptr;
  HRESULT hr = GetItemIDBase(&base);
  if (FAILED(hr)) return hr;
  hr = GetLeafItemID(base, position, itemID);
  FreeBranchPosition(base);
  if (FAILED(hr)) return hr;
  // The text before the leaf's own part is its siblings' too, while the tree stays as it is.
  text->clear();
  // From here on nothing can fail the call: the ID is already built, and a leaf that gives no part
  // of its own just means that no prefix is noted.
  if (AppendLeafIDPart(position, text) != S_OK) return hr;
  if (*itemID == nullptr) return hr;
  const std::wstring_view built(*itemID);
  // The prefix is cut off only if the ID really ends in the leaf's own part; the length test comes
  // first so that the subtraction cannot wrap around.
  if (built.size() >= text->size() && built.substr(built.size() - text->size()) == *text)
    m_lastPath.NoteLeafIDPrefix(path, changeNumber, built.substr(0, built.size() - text->size()));
  return hr;
}

// Does the item step of ParseCheckedPath for one known branch and goes no deeper. It reads in
// place or not at all: E_NOTIMPL from the split is returned as a failure, which sends
// ResolveSharedPath on to the full parse.
HRESULT COPCAddressSpace::FindItemBelow(COPCBranchPos* parent, LPCWSTR rest, COPCLeafPos** leaf) {
  if (*rest == L'\0') {
    CTaskMemText defaultName;
    const HRESULT hr = GetDefaultLeafName(parent, &defaultName.p);
    return FAILED(hr) ? hr : GetChildLeafPos(parent, defaultName.p, leaf);
  }
  size_t start = 0;
  size_t consumed = 0;
  const HRESULT hr = SplitNameInPlace(parent, rest, false, &start, &consumed);
  if (FAILED(hr)) return hr;
  // More components: the parse goes on below, as a branch.
  if (rest[consumed] != L'\0') return OPC_E_UNKNOWNITEMID;
  CParsedName name;
  name.Assign(rest + start, consumed - start);
  return GetChildLeafPos(parent, name.c_str(), leaf);
}

STDMETHODIMP COPCAddressSpace::GetLeafPosFlags(COPCLeafPos* position, DWORD mask, DWORD* flags) {
  if (flags == nullptr) return E_POINTER;
  *flags = 0;
  if (position == nullptr) return E_INVALIDARG;
  // One override may answer for items and properties alike; the two specific methods are asked
  // only if it says E_NOTIMPL.
  const HRESULT hr = GetLeafPosFlagsOverride(position, mask, flags);
  if (hr != E_NOTIMPL) return hr;
  return position->inTree ? GetLeafFlags(position->leaf, mask, flags) : GetPropertyLeafFlags(position, mask, flags);
}

STDMETHODIMP COPCAddressSpace::CreateTag(IKeldaScanner* scanner, LPCWSTR accessPath, LPCWSTR itemID,
                                         IKeldaTag** tag) {
  return CreateTagForItemID(scanner, accessPath, itemID, tag);
}

// Makes the tag from the path and leaf kept by an earlier resolution, sparing a second parse. Take
// is given this address space and the current change number; when it declines, or nothing was
// kept, the item ID is resolved again by CreateTag.
STDMETHODIMP COPCAddressSpace::CreateTagOnPath(IKeldaScanner* scanner, LPCWSTR accessPath, LPCWSTR itemID,
                                               CResolvedItemPath* resolved, IKeldaTag** tag) {
  if (tag == nullptr) return E_POINTER;
  *tag = nullptr;
  CSharedBranchPath* path = nullptr;
  COPCLeafPos* leaf = nullptr;
  if (resolved == nullptr ||
      !resolved->Take(this, AddressSpaceChangeNumber().load(std::memory_order_acquire), &path, &leaf))
    return CreateTag(scanner, accessPath, itemID, tag);
  return CreateTagForLeafPos(scanner, accessPath, itemID, path, leaf, tag);
}

HRESULT COPCAddressSpace::CreateTagForItemID(IKeldaScanner* scanner, LPCWSTR accessPath, LPCWSTR itemID,
                                             IKeldaTag** tag) {
  if (tag == nullptr) return E_POINTER;
  *tag = nullptr;
  if (itemID == nullptr) return E_POINTER;
  CSharedBranchPath* path = nullptr;
  COPCLeafPos* leaf = nullptr;
  const HRESULT hr = ResolveSharedPath(MeasureItemID(itemID), AddressSpaceChangeNumber().load(std::memory_order_acquire),
                                       &path, &leaf);
  return FAILED(hr) ? hr : CreateTagForLeafPos(scanner, accessPath, itemID, path, leaf, tag);
}

namespace {

// The positions of a shared path for the operations that take a path array; they only read it.
COPCBranchPos** PositionsOf(CSharedBranchPath* path) { return const_cast<COPCBranchPos**>(path->Positions()); }

}  // namespace

// Uses up the caller's reference on the path and the leaf in every outcome. BuildTag either binds
// the leaf to the tag or frees it, and the reference is dropped at the end, after Initialize has
// read the positions. If Initialize fails, releasing the tag is enough, since the tag holds the
// leaf by then.
HRESULT COPCAddressSpace::CreateTagForLeafPos(IKeldaScanner* scanner, LPCWSTR accessPath, LPCWSTR itemID,
                                              CSharedBranchPath* path, COPCLeafPos* leaf, IKeldaTag** tag) {
  HRESULT hr = BuildTag(scanner, accessPath, itemID, path, leaf, tag);
  if (SUCCEEDED(hr)) {
    hr = (*tag)->Initialize(this, path->Count(), PositionsOf(path), leaf);
    if (FAILED(hr)) {
      (*tag)->Release();
      *tag = nullptr;
    }
  }
  // A made tag holds a reference of its own.
  path->Release();
  return hr;
}

HRESULT COPCAddressSpace::BuildTag(IKeldaScanner* scanner, LPCWSTR accessPath, LPCWSTR itemID,
                                   CSharedBranchPath* path, COPCLeafPos* leaf, IKeldaTag** tag) {
  if (tag == nullptr) {
    FreeLeafPos(leaf);
    return E_POINTER;
  }
  *tag = nullptr;
  const DWORD count = path->Count();
  COPCBranchPos** const positions = PositionsOf(path);
  DWORD flags = 0;
  HRESULT hr = GetLeafPosFlags(leaf, kStateItem, &flags);
  // Tags are made for tree items alone: a property leaf, or a leaf without the kStateItem bit, is
  // refused. Whatever went wrong before, the answer is E_FAIL.
  if (FAILED(hr) || !leaf->inTree || (flags & kStateItem) == 0) hr = E_FAIL;
  if (SUCCEEDED(hr)) hr = CreateTagForLeaf(count, positions, leaf, tag);
  if (FAILED(hr)) {
    FreeLeafPos(leaf);
    return hr;
  }
  // From here the tag holds the leaf and its own reference on the path.
  hr = (*tag)->BindSharedPath(path, leaf);
  // If the binding fails, the leaf is not the tag's yet and is freed here. After a successful
  // binding, a later failure must not free it again: releasing the tag takes care of it.
  if (FAILED(hr)) FreeLeafPos(leaf);
  if (SUCCEEDED(hr)) hr = InitializeTag(*tag, scanner, accessPath, itemID, count, positions, leaf);
  if (FAILED(hr)) {
    (*tag)->Release();
    *tag = nullptr;
  }
  return hr;
}

// The tag is bound to its path and leaf already.
HRESULT COPCAddressSpace::InitializeTag(IKeldaTag* tag, IKeldaScanner* scanner, LPCWSTR accessPath,
                                        LPCWSTR itemID, DWORD, COPCBranchPos**, COPCLeafPos*) {
  HRESULT hr = tag->SetScanner(scanner);
  if (SUCCEEDED(hr)) hr = tag->SetItemID(itemID);
  if (SUCCEEDED(hr)) hr = tag->SetAccessPath(accessPath);
  if (FAILED(hr)) return hr;
  return tag->SetConversionStrictness(GetConversionStrictness());
}

namespace {

// Two null positions are the same root, while a null one equals no other. Positions made by
// separate parses are different objects, hence SameAs in addition to the pointer test.
bool SameTreePosition(const COPCTreePos* a, const COPCTreePos* b) {
  return a == b || (a != nullptr && b != nullptr && a->SameAs(b));
}

// Whether each position of the path was made from the one before it, as a parse makes them.
bool IsChainedPath(DWORD count, COPCBranchPos* const* path) {
  for (DWORD index = 0; index < count; ++index) {
    const COPCBranchPos* position = path[index];
    const COPCBranchPos* parent = index == 0 ? nullptr : path[index - 1];
    // The parent must be the very object before it in the array, not just an equal one, because
    // ShareBranchPath redirects pointers and frees the old objects. The first position must have
    // no parent.
    if (position == nullptr || position->parent != parent) return false;
    if (parent == nullptr) continue;
    const COPCTreePos* held = position->inTree ? position->branch : position->item;
    if (position->parentTreePos != parent->branch || held == nullptr || held->ParentPosition() != parent->branch)
      return false;
  }
  return true;
}

// Whether a leaf under path may move onto shared, an equal path.
bool CanShareBranchPath(const CSharedBranchPath& shared, DWORD count, COPCBranchPos* const* path,
                        const COPCLeafPos* leaf) {
  // The leaf must hang directly under the last position of its own path, as that is the pointer
  // ShareBranchPath replaces.
  if (count == 0 || shared.Count() != count || leaf == nullptr || leaf->parent != path[count - 1]) return false;
  // The leaf's tree position points at its parent on the tree level as well. Rebase can move it
  // only from the branch it really hangs under.
  if (leaf->inTree && (leaf->leaf == nullptr || leaf->leaf->ParentPosition() != path[count - 1]->branch))
    return false;
  if (!IsChainedPath(count, path) || !IsChainedPath(count, shared.Positions())) return false;
  for (DWORD index = 0; index < count; ++index) {
    const COPCBranchPos* mine = path[index];
    const COPCBranchPos* theirs = shared.Positions()[index];
    // Level by level, both paths must agree in the kind of position and in the tree node it stands
    // for. At each level one of the two tree positions is null in both paths and compares equal.
    if (mine->inTree != theirs->inTree || !SameTreePosition(mine->branch, theirs->branch) ||
        !SameTreePosition(mine->item, theirs->item))
      return false;
  }
  return true;
}

}  // namespace

// Moves the leaf onto the path remembered last if that is equal to its own, so that tags under one
// branch share one set of positions; otherwise it wraps the positions in a new path. The positions
// are consumed either way, also on failure, while the leaf stays the caller's. made tells which of
// the two happened.
HRESULT COPCAddressSpace::ShareBranchPath(DWORD count, COPCBranchPos** positions, COPCLeafPos* leaf,
                                          CSharedBranchPath** path, bool* made) {
  *made = false;
  CSharedBranchPath* shared = m_lastPath.Recall();
  if (shared != nullptr && CanShareBranchPath(*shared, count, positions, leaf)) {
    COPCBranchPos* const sharedParent = shared->Positions()[count - 1];
    // Both pointers of the leaf, the one in its tree position and the one to its browse parent,
    // must lead to the shared path before its own positions are freed, or the leaf would point at
    // freed memory.
    if (leaf->inTree) leaf->leaf->Rebase(positions[count - 1]->branch, sharedParent->branch);
    leaf->parent = sharedParent;
    FreePositionArray(count, positions);
    *path = shared;
    return S_OK;
  }
  // Recall gave a reference; a path that does not match gives it back before a new one is made.
  if (shared != nullptr) shared->Release();
  const HRESULT hr = CSharedBranchPath::Make(this, count, positions, path);
  if (FAILED(hr)) {
    FreePositionArray(count, positions);
    return hr;
  }
  // The path owns the positions now, not the array.
  CoTaskMemFree(positions);
  *made = true;
  return S_OK;
}

HRESULT COPCAddressSpace::CreateTagForLeaf(DWORD, COPCBranchPos**, COPCLeafPos*, IKeldaTag** tag) {
  return CreateTagObject(tag);
}

HRESULT COPCAddressSpace::CreateTagObject(IKeldaTag** tag) {
  return CreateComObject<COPCTag>(tag);
}

// Browse positions.

STDMETHODIMP COPCAddressSpace::FirstTreeBranchPos(COPCBranchPos* position, COPCBranchPos** first) {
  if (first == nullptr) return E_POINTER;
  *first = nullptr;
  if (position == nullptr) return E_INVALIDARG;
  // An item seen as a branch has properties but no branches below it, so its list ends at once.
  if (!position->inTree) return OPC_E_NOBUFFERING;
  COPCTreePos* found = nullptr;
  HRESULT hr = FirstBranchPosition(position->branch, &found);
  if (FAILED(hr)) return hr;
  hr = NewBranchPos(position, position->branch, found, first);
  if (FAILED(hr)) FreeBranchPosition(found);
  return hr;
}

// Lists the tree branches of a position and, where there are none, its items seen as branches. The
// second test may read position safely: a null one made the first call fail with another code than
// OPC_E_NOBUFFERING.
STDMETHODIMP COPCAddressSpace::FirstBranchPos(COPCBranchPos* position, COPCBranchPos** first) {
  const HRESULT hr = FirstTreeBranchPos(position, first);
  if (hr != OPC_E_NOBUFFERING || !position->inTree) return hr;
  return FirstItemBranchPos(position, first);
}

STDMETHODIMP COPCAddressSpace::NextTreeBranchPos(COPCBranchPos* position, COPCBranchPos** next) {
  if (next == nullptr) return E_POINTER;
  *next = nullptr;
  if (position == nullptr) return E_INVALIDARG;
  // Once a walk has reached the items it stays among them, so the same call continues either part
  // of the list.
  if (!position->inTree) return NextItemBranchPos(position, next);
  // The root has no siblings.
  if (position->branch == nullptr) return OPC_E_NOBUFFERING;
  COPCTreePos* found = nullptr;
  HRESULT hr = NextBranchPosition(position->branch, &found);
  if (FAILED(hr)) return hr;
  // A sibling gets the same parent pointers as the given position, which itself is neither changed
  // nor freed.
  hr = NewBranchPos(position->parent, position->parentTreePos, found, next);
  if (FAILED(hr)) FreeBranchPosition(found);
  return hr;
}

STDMETHODIMP COPCAddressSpace::NextBranchPos(COPCBranchPos* position, COPCBranchPos** next) {
  const HRESULT hr = NextTreeBranchPos(position, next);
  // The change from branches to items happens once: an item position that has no successor ends
  // the whole list, and the root has no siblings of either kind.
  if (hr != OPC_E_NOBUFFERING || !position->inTree || position->branch == nullptr) return hr;
  // After the last branch come the items of the same parent.
  COPCTreePos* item = nullptr;
  HRESULT found = FirstLeafPosition(position->parentTreePos, &item);
  if (FAILED(found)) return found;
  found = NewItemBranchPos(position->parent, position->parentTreePos, item, next);
  if (FAILED(found)) FreeLeafPosition(item);
  return found;
}

HRESULT COPCAddressSpace::FirstItemBranchPos(COPCBranchPos* position, COPCBranchPos** first) {
  if (first == nullptr) return E_POINTER;
  *first = nullptr;
  if (position == nullptr) return E_INVALIDARG;
  if (!position->inTree) return OPC_E_NOBUFFERING;
  COPCTreePos* item = nullptr;
  HRESULT hr = FirstLeafPosition(position->branch, &item);
  if (FAILED(hr)) return hr;
  hr = NewItemBranchPos(position, position->branch, item, first);
  if (FAILED(hr)) FreeLeafPosition(item);
  return hr;
}

HRESULT COPCAddressSpace::NextItemBranchPos(COPCBranchPos* position, COPCBranchPos** next) {
  if (next == nullptr) return E_POINTER;
  *next = nullptr;
  if (position == nullptr || position->inTree) return E_INVALIDARG;
  COPCTreePos* item = nullptr;
  HRESULT hr = NextLeafPosition(position->item, &item);
  if (FAILED(hr)) return hr;
  hr = NewItemBranchPos(position->parent, position->parentTreePos, item, next);
  if (FAILED(hr)) FreeLeafPosition(item);
  return hr;
}

STDMETHODIMP COPCAddressSpace::FirstTreeLeafPos(COPCBranchPos* position, COPCLeafPos** first) {
  if (first == nullptr) return E_POINTER;
  *first = nullptr;
  if (position == nullptr) return E_INVALIDARG;
  if (!position->inTree) return E_FAIL;
  COPCTreePos* found = nullptr;
  HRESULT hr = FirstLeafPosition(position->branch, &found);
  if (FAILED(hr)) return hr;
  hr = NewLeafPos(position, found, first);
  if (FAILED(hr)) FreeLeafPosition(found);
  return hr;
}

STDMETHODIMP COPCAddressSpace::FirstLeafPos(COPCBranchPos* position, COPCLeafPos** first) {
  // The leaves of an item are its properties. A null position is passed on to the tree method,
  // which refuses it.
  if (position != nullptr && !position->inTree) return FirstPropertyLeafPos(position, first);
  return FirstTreeLeafPos(position, first);
}

STDMETHODIMP COPCAddressSpace::NextLeafPos(COPCLeafPos* position, COPCLeafPos** next) {
  if (next == nullptr) return E_POINTER;
  *next = nullptr;
  if (position == nullptr) return E_INVALIDARG;
  if (!position->inTree) return NextPropertyLeafPos(position, next);
  COPCTreePos* found = nullptr;
  HRESULT hr = NextLeafPosition(position->leaf, &found);
  if (FAILED(hr)) return hr;
  hr = NewLeafPos(position->parent, found, next);
  if (FAILED(hr)) FreeLeafPosition(found);
  return hr;
}

HRESULT COPCAddressSpace::FirstPropertyLeafPos(COPCBranchPos* position, COPCLeafPos** first) {
  if (first == nullptr) return E_POINTER;
  *first = nullptr;
  if (position == nullptr || position->inTree) return E_INVALIDARG;
  DWORD id = 0;
  // Previous id 0 asks for the first supported property. The item's tree position is needed, as
  // the tree layer decides what the item supports.
  const HRESULT hr = NextSupportedPropertyID(position->item, 0, &id);
  return FAILED(hr) ? hr : NewPropertyLeafPos(position, id, first);
}

HRESULT COPCAddressSpace::NextPropertyLeafPos(COPCLeafPos* position, COPCLeafPos** next) {
  if (next == nullptr) return E_POINTER;
  *next = nullptr;
  if (position == nullptr || position->inTree || position->parent == nullptr) return E_INVALIDARG;
  DWORD id = 0;
  // The property leaf itself holds no tree position; the item to ask is found in its parent.
  const HRESULT hr = NextSupportedPropertyID(position->parent->item, position->propertyId, &id);
  return FAILED(hr) ? hr : NewPropertyLeafPos(position->parent, id, next);
}

HRESULT COPCAddressSpace::FindPropertyLeafPos(COPCBranchPos* position, LPCWSTR name, COPCLeafPos** found) {
  if (found == nullptr) return E_POINTER;
  *found = nullptr;
  if (position == nullptr || position->inTree || name == nullptr) return E_INVALIDARG;
  DWORD id = 0;
  // The name is looked up in the table alone. Whether this item supports the property is not asked
  // here, so a position says nothing about that.
  const HRESULT hr = GetPropertyIDByName(name, &id);
  return FAILED(hr) ? hr : NewPropertyLeafPos(position, id, found);
}

// Browse answers for positions.

STDMETHODIMP COPCAddressSpace::GetBranchPosFlags(COPCBranchPos* position, DWORD* flags) {
  if (flags == nullptr) return E_POINTER;
  *flags = 0;
  if (position == nullptr) return E_INVALIDARG;
  return position->inTree ? GetBranchFlags(position->branch, flags) : GetItemBranchFlags(position, flags);
}

// Property nodes carry kStateHidden unless they are switched on for showing. That keeps them out
// of a listing that honours the bit, while the parse does not look at it, so their item IDs still
// resolve.
HRESULT COPCAddressSpace::GetItemBranchFlags(COPCBranchPos*, DWORD* flags) {
  if (flags == nullptr) return E_POINTER;
  *flags = ShowsPropertyNodes() ? 0 : kStateHidden;
  return S_OK;
}

HRESULT COPCAddressSpace::GetPropertyLeafFlags(COPCLeafPos*, DWORD, DWORD* flags) {
  return GetItemBranchFlags(nullptr, flags);
}

STDMETHODIMP COPCAddressSpace::GetLeafPosFlagsOverride(COPCLeafPos*, DWORD, DWORD* flags) {
  if (flags != nullptr) *flags = 0;
  return E_NOTIMPL;
}

STDMETHODIMP COPCAddressSpace::GetBranchPosName(COPCBranchPos* position, LPWSTR* name) {
  if (name == nullptr) return E_POINTER;
  *name = nullptr;
  if (position == nullptr) return E_INVALIDARG;
  return position->inTree ? GetBranchName(position->branch, name) : GetItemBranchName(position, name);
}

HRESULT COPCAddressSpace::GetItemBranchName(COPCBranchPos* position, LPWSTR* name) {
  if (name == nullptr) return E_POINTER;
  *name = nullptr;
  if (position == nullptr || position->inTree) return E_INVALIDARG;
  return GetLeafName(position->item, name);
}

STDMETHODIMP COPCAddressSpace::GetLeafPosName(COPCLeafPos* position, LPWSTR* name) {
  if (name == nullptr) return E_POINTER;
  *name = nullptr;
  if (position == nullptr) return E_INVALIDARG;
  return position->inTree ? GetLeafName(position->leaf, name) : GetPropertyLeafName(position, name);
}

HRESULT COPCAddressSpace::GetPropertyLeafName(COPCLeafPos* position, LPWSTR* name) {
  if (name == nullptr) return E_POINTER;
  *name = nullptr;
  if (position == nullptr || position->inTree) return E_INVALIDARG;
  return GetPropertyName(position->propertyId, name);
}

namespace {

// The browse position that item IDs are formed relative to: a null relative means the root.
HRESULT RelativeTreePos(COPCBranchPos* relative, COPCTreePos** treePosition) {
  *treePosition = nullptr;
  if (relative == nullptr) return S_OK;
  // Item IDs are formed relative to a tree branch; an item seen as a branch has no branch tree
  // position to serve as the base.
  if (!relative->inTree) return E_INVALIDARG;
  *treePosition = relative->branch;
  return S_OK;
}

// A task-allocator copy of the text.
HRESULT CopyString(const std::wstring& text, LPWSTR* copy) { return CopyPart(text.c_str(), text.size(), copy); }

}  // namespace

STDMETHODIMP COPCAddressSpace::GetBranchPosItemID(COPCBranchPos* relative, COPCBranchPos* position, LPWSTR* itemID) {
  if (itemID == nullptr) return E_POINTER;
  *itemID = nullptr;
  if (position == nullptr) return E_INVALIDARG;
  // Relative to itself a position has the empty ID. This is tested first and so also holds for an
  // item seen as a branch, which cannot serve as a base otherwise.
  if (position == relative) return CopyText(L"", itemID);
  if (!position->inTree) return GetItemBranchItemID(relative, position, itemID);
  COPCTreePos* base = nullptr;
  const HRESULT hr = RelativeTreePos(relative, &base);
  return FAILED(hr) ? hr : GetBranchItemID(base, position->branch, itemID);
}

// Forms the ID of an item in its role as a branch: the parent's ID, a separator, then the name
// between the branch affixes. With the default texts, a Speed below "A.B" gives "A.B.Speed", and
// relative to B itself just "Speed".
HRESULT COPCAddressSpace::GetItemBranchItemID(COPCBranchPos* relative, COPCBranchPos* position, LPWSTR* itemID) {
  if (itemID == nullptr) return E_POINTER;
  *itemID = nullptr;
  if (position == nullptr || position->inTree) return E_INVALIDARG;
  COPCTreePos* base = nullptr;
  HRESULT hr = RelativeTreePos(relative, &base);
  if (FAILED(hr)) return hr;
  std::wstring text;
  // Directly below the base there is no parent text, and a separator in front would make the ID
  // start with a point.
  if (position->parentTreePos != base) {
    CTaskMemText parentID, separator;
    hr = GetBranchItemID(base, position->parentTreePos, &parentID.p);
    if (SUCCEEDED(hr)) hr = GetLeafSeparator(&separator.p);
    if (FAILED(hr)) return hr;
    text = std::wstring(parentID.Text()) + separator.Text();
  }
  CTaskMemText prefix, name, suffix;
  hr = GetBranchPrefix(&prefix.p);
  if (SUCCEEDED(hr)) hr = GetLeafName(position->item, &name.p);
  if (SUCCEEDED(hr)) hr = GetBranchSuffix(&suffix.p);
  if (FAILED(hr)) return hr;
  text.append(prefix.Text()).append(name.Text()).append(suffix.Text());
  return CopyString(text, itemID);
}

STDMETHODIMP COPCAddressSpace::GetLeafPosItemID(COPCBranchPos* relative, COPCLeafPos* position, LPWSTR* itemID) {
  if (itemID == nullptr) return E_POINTER;
  *itemID = nullptr;
  if (position == nullptr) return E_INVALIDARG;
  if (!position->inTree) return GetPropertyLeafItemID(relative, position, itemID);
  COPCTreePos* base = nullptr;
  const HRESULT hr = RelativeTreePos(relative, &base);
  return FAILED(hr) ? hr : GetLeafItemID(base, position->leaf, itemID);
}

HRESULT COPCAddressSpace::GetPropertyLeafItemID(COPCBranchPos* relative, COPCLeafPos* position, LPWSTR* itemID) {
  if (itemID == nullptr) return E_POINTER;
  *itemID = nullptr;
  if (position == nullptr || position->inTree || position->parent == nullptr) return E_INVALIDARG;
  CTaskMemText item;
  // The parent of a property leaf is its item; the property's name is put behind that item's ID.
  const HRESULT hr = GetItemBranchItemID(relative, position->parent, &item.p);
  return FAILED(hr) ? hr : PropertyItemID(item.Text(), position->propertyId, itemID);
}

// Extends an item ID by a property's name: with the default texts, "A.B" and 100 give
// "A.B.EUUnits". An id that is not in the table fails with OPC_E_INVALID_PID, and the result stays
// null.
HRESULT COPCAddressSpace::PropertyItemID(LPCWSTR itemID, DWORD propertyId, LPWSTR* propertyItemID) {
  *propertyItemID = nullptr;
  CTaskMemText separator, prefix, name, suffix;
  HRESULT hr = GetLeafSeparator(&separator.p);
  if (SUCCEEDED(hr)) hr = GetLeafPrefix(&prefix.p);
  if (SUCCEEDED(hr)) hr = GetPropertyName(propertyId, &name.p);
  if (SUCCEEDED(hr)) hr = GetLeafSuffix(&suffix.p);
  if (FAILED(hr)) return hr;
  std::wstring text(itemID);
  text.append(separator.Text()).append(prefix.Text()).append(name.Text()).append(suffix.Text());
  return CopyString(text, propertyItemID);
}

// The property table.

namespace {

// One row of the property table. The type is the declared one; the row for the value says VT_EMPTY
// because its type is that of the item asked, which GetLeafPropertyDataType fills in.
struct PropertyRow {
  LPCWSTR name;
  DWORD id;
  VARTYPE type;
  LPCWSTR description;
};

// The descriptions are this server's own texts and go to clients as they stand.
constexpr PropertyRow kPropertyTable[] = {
    {L"DataType", 1, VT_I2, L"Item Canonical Data Type"},
    {L"Value", 2, VT_EMPTY, L"Item Value"},
    {L"Quality", 3, VT_I2, L"Item Quality"},
    {L"Timestamp", 4, VT_DATE, L"Item Timestamp"},
    {L"AccessRights", 5, VT_I4, L"Item Access Rights"},
    {L"ScanRate", 6, VT_R4, L"Server Scan Rate"},
    {L"ItemEUType", 7, VT_I4, L"Item EU Type"},
    {L"ItemEUInfo", 8, VT_ARRAY | VT_BSTR, L"Item EU Info"},
    {L"EUUnits", 100, VT_BSTR, L"EU Units"},
    {L"Description", 101, VT_BSTR, L"Item Description"},
    {L"HighEU", 102, VT_R8, L"High EU"},
    {L"LowEU", 103, VT_R8, L"Low EU"},
    {L"HighIR", 104, VT_R8, L"High Instrument Range"},
    {L"LowIR", 105, VT_R8, L"Low Instrument Range"},
    {L"CloseLabel", 106, VT_BSTR, L"Contact Close Label"},
    {L"OpenLabel", 107, VT_BSTR, L"Contact Open Label"},
    {L"TimeZone", 108, VT_I4, L"Item Timezone"},
    {L"DefDisplay", 200, VT_BSTR, L"Default Display"},
    {L"FgColor", 201, VT_I4, L"Current Foreground Color"},
    {L"BkColor", 202, VT_I4, L"Current background Color"},
    {L"Blink", 203, VT_BOOL, L"Current Blink"},
    {L"BMPFile", 204, VT_BSTR, L"BMP File"},
    {L"SoundFile", 205, VT_BSTR, L"Sound File"},
    {L"HTMLFile", 206, VT_BSTR, L"HTML File"},
    {L"AVIFile", 207, VT_BSTR, L"AVI File"},
    {L"CondStatus", 300, VT_BSTR, L"Condition Status"},
    {L"AlQuickHelp", 301, VT_BSTR, L"Alarm Quick Help"},
    {L"AlAreaList", 302, VT_ARRAY | VT_BSTR, L"Alarm Area List"},
    {L"AlPrimArea", 303, VT_BSTR, L"Primary Alarm Area"},
    {L"CondLogic", 304, VT_BSTR, L"Condition Logic"},
    {L"LimExceeded", 305, VT_BSTR, L"Limit Exceeded"},
    {L"Deadband", 306, VT_R8, L"Deadband"},
    {L"HiHiLimit", 307, VT_R8, L"HiHi Limit"},
    {L"HiLimit", 308, VT_R8, L"Hi Limit"},
    {L"LoLimit", 309, VT_R8, L"Lo Limit"},
    {L"LoLoLimit", 310, VT_R8, L"LoLo Limit"},
    {L"ROCLimit", 311, VT_R8, L"Rate of Change Limit"},
    {L"DevLimit", 312, VT_R8, L"Deviation Limit"},
    {L"ItemID", 5000, VT_BSTR, L"Item ID"},
    {L"Name", 5001, VT_BSTR, L"Item Name"},
    {L"UsageCnt", 5002, VT_I4, L"Tag Usage Count"},
    {L"DataTypeStr", 5003, VT_BSTR, L"Data Type as String"},
    {L"BackgroundPoll", 5006, VT_BOOL, L"Background Poll"},
    {L"BackgroundPollRate", 5007, VT_I4, L"Background Poll Rate"},
    {L"DataExpired", 5008, VT_BOOL, L"Data Expired"},
};

// The scan rate of an item that has none of its own: the server's fastest update rate.
constexpr float kMinimumScanRate = 2.0F;

// Every item has these; the server reads the values of 2, 3, 4, 5002 and 5008 itself.
bool IsBaseProperty(DWORD id) { return (id >= 1 && id <= 6) || (id >= 5000 && id <= 5003) || id == 5008; }

constexpr DWORD kPropertyItemID = 5000;
constexpr DWORD kPropertyName = 5001;
constexpr DWORD kPropertyDataTypeText = 5003;
constexpr DWORD kEUTypeAnalog = 1;
constexpr DWORD kEUTypeEnumerated = 2;

}  // namespace

HRESULT COPCAddressSpace::BuildPropertyTable() {
  for (const PropertyRow& row : kPropertyTable) {
    const HRESULT hr = AddProperty(row.name, row.id, row.type, row.description);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT COPCAddressSpace::AddProperty(LPCWSTR name, DWORD propertyId, VARTYPE type, LPCWSTR description) {
  return AddPropertyWithRights(name, propertyId, type, description, OPC_READABLE);
}

// Enters the property in both maps. The one by id owns the entry and the one by name points at it,
// so the two must hold the same entries at any time. An id or a name that is already taken gives
// E_FAIL and changes nothing.
HRESULT COPCAddressSpace::AddPropertyWithRights(LPCWSTR name, DWORD propertyId, VARTYPE type, LPCWSTR description,
                                                DWORD rights) {
  if (name == nullptr || description == nullptr) return E_INVALIDARG;
  if (m_propertiesById.count(propertyId) != 0 || m_propertiesByName.count(name) != 0) return E_FAIL;
  std::unique_ptr<COPCProperty> entry(new (std::nothrow) COPCProperty(name, propertyId, type, description, rights));
  if (!entry) return TrackOutOfMemory(E_OUTOFMEMORY);
  try {
    // Taken before the move, which leaves entry empty; the object itself stays where it is.
    const COPCProperty* stored = entry.get();
    m_propertiesById.emplace(propertyId, std::move(entry));
    try {
      m_propertiesByName.emplace(stored->Name(), stored);
    } catch (const std::bad_alloc&) {
      // Without the name the entry would be found by id alone, so it is taken out again before the
      // failure is reported.
      m_propertiesById.erase(propertyId);
      throw;
    }
  } catch (const std::bad_alloc&) {
    return TrackOutOfMemory(E_OUTOFMEMORY);
  }
  return S_OK;
}

const COPCProperty* COPCAddressSpace::FindProperty(DWORD propertyId) const {
  const auto found = m_propertiesById.find(propertyId);
  return found == m_propertiesById.end() ? nullptr : found->second.get();
}

STDMETHODIMP COPCAddressSpace::GetPropertyCount(DWORD* count) {
  if (count == nullptr) return E_POINTER;
  *count = static_cast<DWORD>(m_propertiesById.size());
  return S_OK;
}

HRESULT COPCAddressSpace::GetPropertyIDByName(LPCWSTR name, DWORD* propertyId) {
  if (propertyId == nullptr) return E_POINTER;
  *propertyId = 0;
  if (name == nullptr) return E_INVALIDARG;
  const auto found = m_propertiesByName.find(name);
  if (found == m_propertiesByName.end()) return E_FAIL;
  *propertyId = found->second->Id();
  return S_OK;
}

HRESULT COPCAddressSpace::GetPropertyName(DWORD propertyId, LPWSTR* name) {
  if (name == nullptr) return E_POINTER;
  *name = nullptr;
  const COPCProperty* entry = FindProperty(propertyId);
  return entry == nullptr ? OPC_E_INVALID_PID : CopyString(entry->Name(), name);
}

HRESULT COPCAddressSpace::GetPropertyAccessRightsByID(COPCLeafPos* position, DWORD propertyId, DWORD* rights) {
  return GetLeafPropertyAccessRights(position != nullptr ? position->leaf : nullptr, propertyId, rights);
}

HRESULT COPCAddressSpace::GetLeafPropertyAccessRights(COPCTreePos*, DWORD propertyId, DWORD* rights) {
  if (rights == nullptr) return E_POINTER;
  *rights = 0;
  const COPCProperty* entry = FindProperty(propertyId);
  if (entry == nullptr) return OPC_E_INVALID_PID;
  *rights = entry->AccessRights();
  return S_OK;
}

HRESULT COPCAddressSpace::GetLeafPropertyDescription(COPCTreePos*, DWORD propertyId, LPWSTR* description) {
  if (description == nullptr) return E_POINTER;
  *description = nullptr;
  const COPCProperty* entry = FindProperty(propertyId);
  return entry == nullptr ? OPC_E_INVALID_PID : CopyString(entry->Description(), description);
}

HRESULT COPCAddressSpace::GetLeafPropertyScanRate(COPCTreePos*, DWORD propertyId, float* rate) {
  if (rate == nullptr) return E_POINTER;
  *rate = 0.0F;
  if (FindProperty(propertyId) == nullptr) return OPC_E_INVALID_PID;
  *rate = kMinimumScanRate;
  return S_OK;
}

// Most types come straight from the table. The value has the item's canonical type, and the EU
// info depends on the item's EU type: 1 gives an array of doubles, 2 an array of strings, and any
// other the declared type.
HRESULT COPCAddressSpace::GetLeafPropertyDataType(COPCTreePos* position, DWORD propertyId, VARTYPE* type) {
  if (type == nullptr) return E_POINTER;
  *type = VT_EMPTY;
  const COPCProperty* entry = FindProperty(propertyId);
  if (entry == nullptr) return OPC_E_INVALID_PID;
  if (propertyId == OPC_PROPERTY_VALUE) return GetLeafDataType(position, FALSE, type);
  if (propertyId == OPC_PROPERTY_EU_INFO) {
    LONG euType = 0;
    const HRESULT hr = GetLeafEUType(position, &euType);
    if (FAILED(hr)) return hr;
    if (euType == static_cast<LONG>(kEUTypeAnalog)) {
      *type = VT_ARRAY | VT_R8;
      return S_OK;
    }
    if (euType == static_cast<LONG>(kEUTypeEnumerated)) {
      *type = VT_ARRAY | VT_BSTR;
      return S_OK;
    }
  }
  *type = entry->Type();
  return S_OK;
}

HRESULT COPCAddressSpace::GetPropertyLeafTypeByID(COPCLeafPos* position, DWORD propertyId, VARTYPE* type) {
  if (type == nullptr) return E_POINTER;
  *type = VT_EMPTY;
  const COPCProperty* entry = FindProperty(propertyId);
  if (entry == nullptr) return OPC_E_INVALID_PID;
  if (propertyId != OPC_PROPERTY_VALUE) {
    *type = entry->Type();
    return S_OK;
  }
  // For a property leaf the item is found through the parent, so a position without one cannot
  // tell the type of the value.
  if (position == nullptr || position->parent == nullptr) return E_INVALIDARG;
  return GetLeafDataType(position->parent->item, FALSE, type);
}

HRESULT COPCAddressSpace::IsLeafPropertySupported(COPCTreePos*, DWORD propertyId) {
  return IsBaseProperty(propertyId) ? S_OK : S_FALSE;
}

// Answers the properties that can be read from the tree alone. Value, quality, timestamp, usage
// count and data expired are supported but end in the default case here, since the server reads
// those itself.
HRESULT COPCAddressSpace::GetLeafPropertyValue(COPCTreePos* position, DWORD propertyId, LCID, VARIANT* value) {
  if (value == nullptr) return E_POINTER;
  VariantInit(value);
  switch (propertyId) {
    case OPC_PROPERTY_DATATYPE: {
      VARTYPE type = VT_EMPTY;
      const HRESULT hr = GetLeafDataType(position, FALSE, &type);
      if (FAILED(hr)) return hr;
      value->vt = VT_I2;
      // The property is a signed 16-bit number, while VARTYPE is unsigned. An array of strings,
      // 0x2000 | 8, becomes 8200.
      value->iVal = static_cast<SHORT>(type);
      return S_OK;
    }
    case OPC_PROPERTY_ACCESS_RIGHTS: {
      DWORD rights = 0;
      // Rights that cannot be read leave the value VT_EMPTY with S_OK; the scan rate and the item
      // ID below are treated the same way.
      if (SUCCEEDED(GetLeafAccessRights(position, &rights))) {
        value->vt = VT_I4;
        value->lVal = static_cast<LONG>(rights);
      }
      return S_OK;
    }
    case OPC_PROPERTY_SCAN_RATE: {
      float rate = 0.0F;
      if (SUCCEEDED(GetLeafScanRate(position, &rate))) {
        value->vt = VT_R4;
        value->fltVal = rate;
      }
      return S_OK;
    }
    case kPropertyItemID: {
      COPCTreePos* base = nullptr;
      if (FAILED(GetItemIDBase(&base))) return S_OK;
      LPWSTR itemID = nullptr;
      if (SUCCEEDED(GetLeafItemID(base, position, &itemID))) {
        value->bstrVal = SysAllocString(itemID);
        // The type is set once the string exists, so a failed allocation leaves a clean VT_EMPTY
        // and not a string variant without a string.
        if (value->bstrVal != nullptr) value->vt = VT_BSTR;
        CoTaskMemFree(itemID);
      }
      return FreeBranchPosition(base);
    }
    case kPropertyName: {
      CTaskMemText name;
      const HRESULT hr = GetLeafName(position, &name.p);
      if (FAILED(hr)) return hr;
      value->bstrVal = SysAllocString(name.Text());
      if (value->bstrVal == nullptr) return TrackOutOfMemory(E_OUTOFMEMORY);
      value->vt = VT_BSTR;
      return S_OK;
    }
    case kPropertyDataTypeText: {
      VARTYPE type = VT_EMPTY;
      const HRESULT hr = GetLeafDataType(position, FALSE, &type);
      if (FAILED(hr)) return hr;
      value->bstrVal = SysAllocString(VarTypeName(type).c_str());
      if (value->bstrVal == nullptr) return TrackOutOfMemory(E_OUTOFMEMORY);
      value->vt = VT_BSTR;
      return S_OK;
    }
    default:
      return OPC_E_INVALID_PID;
  }
}

// Finds the supported property after previous, walking the table in the order of the map by id; 0
// starts at the beginning. A previous id that is not in the table is E_INVALIDARG, since there is
// no place to go on from. Past the last one the answer is OPC_E_NOBUFFERING.
HRESULT COPCAddressSpace::NextSupportedPropertyID(COPCTreePos* position, DWORD previous, DWORD* propertyId) {
  if (propertyId == nullptr) return E_POINTER;
  *propertyId = 0;
  auto next = m_propertiesById.begin();
  if (previous != 0) {
    next = m_propertiesById.find(previous);
    if (next == m_propertiesById.end()) return E_INVALIDARG;
    ++next;
  }
  for (; next != m_propertiesById.end(); ++next) {
    const HRESULT hr = IsLeafPropertySupported(position, next->first);
    if (FAILED(hr)) return hr;
    if (hr == S_OK) {
      *propertyId = next->first;
      return S_OK;
    }
  }
  return OPC_E_NOBUFFERING;
}

// Property answers for leaf positions.

HRESULT COPCAddressSpace::IsPropertySupported(COPCLeafPos* position, DWORD propertyId) {
  if (position == nullptr) return E_INVALIDARG;
  // A property leaf has no properties of its own, so the answer for it is S_FALSE whatever the id.
  return position->inTree ? IsLeafPropertySupported(position->leaf, propertyId) : S_FALSE;
}

namespace {

// The support check in front of every property answer for a leaf position.
HRESULT SupportedAsResult(HRESULT supported) {
  // S_FALSE would pass the callers' FAILED test, so an unsupported property is turned into
  // OPC_E_INVALID_PID. A pass also proves that the position is not null and is a tree item, which
  // is what lets the callers read position->leaf.
  if (FAILED(supported)) return supported;
  return supported == S_OK ? S_OK : OPC_E_INVALID_PID;
}

}  // namespace

STDMETHODIMP COPCAddressSpace::GetPropertyAccessRights(COPCLeafPos* position, DWORD propertyId, DWORD* rights) {
  if (rights == nullptr) return E_POINTER;
  *rights = 0;
  const HRESULT hr = SupportedAsResult(IsPropertySupported(position, propertyId));
  return FAILED(hr) ? hr : GetLeafPropertyAccessRights(position->leaf, propertyId, rights);
}

STDMETHODIMP COPCAddressSpace::GetPropertyDataType(COPCLeafPos* position, DWORD propertyId, VARTYPE* type) {
  if (type == nullptr) return E_POINTER;
  *type = VT_EMPTY;
  const HRESULT hr = SupportedAsResult(IsPropertySupported(position, propertyId));
  return FAILED(hr) ? hr : GetLeafPropertyDataType(position->leaf, propertyId, type);
}

STDMETHODIMP COPCAddressSpace::GetPropertyScanRate(COPCLeafPos* position, DWORD propertyId, float* rate) {
  if (rate == nullptr) return E_POINTER;
  *rate = 0.0F;
  const HRESULT hr = SupportedAsResult(IsPropertySupported(position, propertyId));
  return FAILED(hr) ? hr : GetLeafPropertyScanRate(position->leaf, propertyId, rate);
}

STDMETHODIMP COPCAddressSpace::GetPropertyDescription(COPCLeafPos* position, DWORD propertyId, LPWSTR* description) {
  if (description == nullptr) return E_POINTER;
  *description = nullptr;
  const HRESULT hr = SupportedAsResult(IsPropertySupported(position, propertyId));
  return FAILED(hr) ? hr : GetLeafPropertyDescription(position->leaf, propertyId, description);
}

STDMETHODIMP COPCAddressSpace::GetPropertyValue(COPCLeafPos* position, DWORD propertyId, LCID locale,
                                                VARIANT* value) {
  if (value == nullptr) return E_POINTER;
  VariantInit(value);
  HRESULT hr = SupportedAsResult(IsPropertySupported(position, propertyId));
  if (FAILED(hr)) return hr;
  CComVariant read;
  // The value is read into a local variant and copied out when all went well, so a failed read
  // leaves the client's variant empty and the local one is cleared on return.
  hr = GetLeafPropertyValue(position->leaf, propertyId, locale, &read);
  return FAILED(hr) ? hr : VariantCopy(value, &read);
}

STDMETHODIMP COPCAddressSpace::GetPropertyInfo(COPCLeafPos* position, DWORD propertyId, LPWSTR* description,
                                               VARTYPE* type) {
  VARIANT unused;
  VariantInit(&unused);
  return GetPropertyInfo(position, propertyId, FALSE, LOCALE_SYSTEM_DEFAULT, description, type, &unused);
}

// Gives description, type and, if asked, value in one call. A value that cannot be read does not
// fail the call and comes back as VT_EMPTY. If the type or the description fails, the outputs are
// emptied, so the caller has nothing to free.
HRESULT COPCAddressSpace::GetPropertyInfo(COPCLeafPos* position, DWORD propertyId, BOOL withValue, LCID locale,
                                          LPWSTR* description, VARTYPE* type, VARIANT* value) {
  if (description == nullptr || type == nullptr || value == nullptr) return E_INVALIDARG;
  *description = nullptr;
  *type = VT_EMPTY;
  VariantInit(value);
  HRESULT hr = SupportedAsResult(IsPropertySupported(position, propertyId));
  if (FAILED(hr)) return hr;
  if (withValue && FAILED(GetLeafPropertyValue(position->leaf, propertyId, locale, value))) VariantClear(value);
  hr = GetLeafPropertyDataType(position->leaf, propertyId, type);
  if (SUCCEEDED(hr)) hr = GetLeafPropertyDescription(position->leaf, propertyId, description);
  if (FAILED(hr)) {
    VariantClear(value);
    *type = VT_EMPTY;
  }
  return hr;
}

STDMETHODIMP COPCAddressSpace::GetNextPropertyID(COPCLeafPos* position, DWORD previous, DWORD* propertyId) {
  if (propertyId == nullptr) return E_POINTER;
  *propertyId = 0;
  if (position == nullptr) return E_INVALIDARG;
  return position->inTree ? NextSupportedPropertyID(position->leaf, previous, propertyId) : OPC_E_NOBUFFERING;
}

HRESULT COPCAddressSpace::AvailablePropertyIDs(COPCLeafPos* leaf, std::vector<DWORD>* ids) {
  ids->clear();
  DWORD id = 0;
  for (;;) {
    // The same variable is the previous id and the result. That works because previous is passed
    // by value, before the callee sets the result to 0.
    const HRESULT hr = GetNextPropertyID(leaf, id, &id);
    if (hr == OPC_E_NOBUFFERING) return S_OK;
    if (FAILED(hr)) return hr;
    try {
      ids->push_back(id);
    } catch (const std::bad_alloc&) {
      return TrackOutOfMemory(E_OUTOFMEMORY);
    }
  }
}

HRESULT COPCAddressSpace::CountProperties(COPCLeafPos* position, DWORD* count) {
  if (count == nullptr) return E_POINTER;
  *count = 0;
  std::vector<DWORD> ids;
  const HRESULT hr = AvailablePropertyIDs(position, &ids);
  if (SUCCEEDED(hr)) *count = static_cast<DWORD>(ids.size());
  return hr;
}

// A property leaf's own answers.

HRESULT COPCAddressSpace::GetPropertyLeafAccessRights(COPCLeafPos* position, DWORD* rights) {
  if (position == nullptr) return E_INVALIDARG;
  return GetPropertyAccessRightsByID(position, position->propertyId, rights);
}

HRESULT COPCAddressSpace::GetPropertyLeafDataType(COPCLeafPos* position, VARTYPE* type) {
  if (position == nullptr) return E_INVALIDARG;
  return GetPropertyLeafTypeByID(position, position->propertyId, type);
}

HRESULT COPCAddressSpace::GetPropertyLeafScanRate(COPCLeafPos*, float* rate) {
  if (rate == nullptr) return E_POINTER;
  *rate = kMinimumScanRate;
  return S_OK;
}

HRESULT COPCAddressSpace::GetPropertyLeafEUType(COPCLeafPos*, LONG* type) {
  if (type == nullptr) return E_POINTER;
  *type = 0;
  return S_OK;
}

HRESULT COPCAddressSpace::GetPropertyLeafEUInfo(COPCLeafPos*, VARIANT* info) {
  if (info == nullptr) return E_POINTER;
  VariantInit(info);
  return S_OK;
}

namespace {

// An item answers from the tree layer, a property leaf for its property.
template <class T, class AskItem, class AskProperty>
HRESULT AskLeaf(COPCLeafPos* position, T* out, AskItem&& askItem, AskProperty&& askProperty) {
  if (out == nullptr) return E_POINTER;
  if (position == nullptr) return E_INVALIDARG;
  return position->inTree ? askItem(position->leaf) : askProperty(position);
}

}  // namespace

STDMETHODIMP COPCAddressSpace::GetLeafPosAccessRights(COPCLeafPos* position, DWORD* rights) {
  // Cleared before AskLeaf checks the arguments, so that a refused position still leaves a defined
  // value; the other four answers below do the same.
  if (rights != nullptr) *rights = 0;
  return AskLeaf(
      position, rights, [&](COPCTreePos* leaf) { return GetLeafAccessRights(leaf, rights); },
      [&](COPCLeafPos* property) { return GetPropertyLeafAccessRights(property, rights); });
}

STDMETHODIMP COPCAddressSpace::GetLeafPosDataType(COPCLeafPos* position, BOOL device, VARTYPE* type) {
  if (type != nullptr) *type = VT_EMPTY;
  return AskLeaf(
      position, type, [&](COPCTreePos* leaf) { return GetLeafDataType(leaf, device, type); },
      [&](COPCLeafPos* property) { return GetPropertyLeafDataType(property, type); });
}

STDMETHODIMP COPCAddressSpace::GetLeafPosScanRate(COPCLeafPos* position, float* rate) {
  if (rate != nullptr) *rate = 0;
  return AskLeaf(
      position, rate, [&](COPCTreePos* leaf) { return GetLeafScanRate(leaf, rate); },
      [&](COPCLeafPos* property) { return GetPropertyLeafScanRate(property, rate); });
}

STDMETHODIMP COPCAddressSpace::GetLeafPosEUType(COPCLeafPos* position, LONG* type) {
  if (type != nullptr) *type = 0;
  return AskLeaf(
      position, type, [&](COPCTreePos* leaf) { return GetLeafEUType(leaf, type); },
      [&](COPCLeafPos* property) { return GetPropertyLeafEUType(property, type); });
}

STDMETHODIMP COPCAddressSpace::GetLeafPosEUInfo(COPCLeafPos* position, VARIANT* info) {
  if (info != nullptr) VariantInit(info);
  return AskLeaf(
      position, info, [&](COPCTreePos* leaf) { return GetLeafEUInfo(leaf, info); },
      [&](COPCLeafPos* property) { return GetPropertyLeafEUInfo(property, info); });
}

// The OPC property and browse operations.

namespace {

// Owns one position handed out by the address space and frees it through it.
template <class P>
class COwnedPos {
 public:
  explicit COwnedPos(COPCAddressSpace* space) : m_space(space) {}
  ~COwnedPos() { Reset(nullptr); }
  COwnedPos(const COwnedPos&) = delete;
  COwnedPos& operator=(const COwnedPos&) = delete;

  // Frees the held position before it keeps the new one, so a successor must have been made from
  // the old position beforehand. Passing &p to a method that fills it is right only while p is
  // null, because the old pointer would be overwritten without being freed.
  void Reset(P* position) {
    if constexpr (std::is_same_v<P, COPCBranchPos>) m_space->FreeBranchPos(p);
    else
      m_space->FreeLeafPos(p);
    p = position;
  }

  P* p = nullptr;

 private:
  COPCAddressSpace* m_space;
};

// The path and leaf of one resolved item ID, freed through the address space.
struct CResolvedItem {
  explicit CResolvedItem(COPCAddressSpace* addressSpace) : space(addressSpace) {}
  ~CResolvedItem() {
    // The leaf points into the path and so goes first. Both calls accept null, which covers a
    // resolution that failed or asked for a branch alone.
    space->FreeLeafPos(leaf);
    space->FreePositionArray(count, path);
  }
  CResolvedItem(const CResolvedItem&) = delete;
  CResolvedItem& operator=(const CResolvedItem&) = delete;

  COPCAddressSpace* space;
  DWORD count = 0;
  COPCBranchPos** path = nullptr;
  COPCLeafPos* leaf = nullptr;
};

// A task-allocator array of count zeroed records; null when it cannot be had. An empty array is a
// block of its own all the same, which the client frees as any other.
template <class T>
T* AllocZeroed(DWORD count) {
  auto* records = static_cast<T*>(CoTaskMemAlloc(static_cast<SIZE_T>(count) * sizeof(T)));
  // Zeroed records can be cleaned up at any stage: null texts are ignored by CoTaskMemFree,
  // VT_EMPTY is 0, and so is S_OK.
  if (records != nullptr) std::memset(static_cast<void*>(records), 0, static_cast<size_t>(count) * sizeof(T));
  return records;
}

}  // namespace

// Frees what the entry holds but not the entry, which is usually part of a larger array. The
// fields are reset, so a second call on the same entry finds nothing to free.
void COPCAddressSpace::FreeItemProperties(OPCITEMPROPERTIES* entry) {
  if (entry == nullptr) return;
  for (DWORD i = 0; entry->pItemProperties != nullptr && i < entry->dwNumProperties; ++i) {
    OPCITEMPROPERTY& record = entry->pItemProperties[i];
    CoTaskMemFree(record.szItemID);
    CoTaskMemFree(record.szDescription);
    VariantClear(&record.vValue);
  }
  CoTaskMemFree(entry->pItemProperties);
  entry->pItemProperties = nullptr;
  entry->dwNumProperties = 0;
}

// Unlike FreeItemProperties, this frees the array itself together with what its elements hold.
void COPCAddressSpace::FreeBrowseElements(DWORD count, OPCBROWSEELEMENT* elements) {
  if (elements == nullptr) return;
  for (DWORD i = 0; i < count; ++i) {
    CoTaskMemFree(elements[i].szName);
    CoTaskMemFree(elements[i].szItemID);
    FreeItemProperties(&elements[i].ItemProperties);
  }
  CoTaskMemFree(elements);
}

STDMETHODIMP COPCAddressSpace::QueryAvailableProperties(LPWSTR itemID, DWORD* count, DWORD** propertyIds,
                                                        LPWSTR** descriptions, VARTYPE** types) {
  if (count != nullptr) *count = 0;
  if (propertyIds != nullptr) *propertyIds = nullptr;
  if (descriptions != nullptr) *descriptions = nullptr;
  if (types != nullptr) *types = nullptr;
  if (count == nullptr || propertyIds == nullptr || descriptions == nullptr || types == nullptr || itemID == nullptr)
    return E_INVALIDARG;
  CResolvedItem item(this);
  HRESULT hr = ResolveItemPath(itemID, &item.count, &item.path, &item.leaf);
  if (FAILED(hr)) return hr;
  // The ids are taken once, so the arrays always fit what is listed even if the item changes meanwhile.
  std::vector<DWORD> available;
  hr = AvailablePropertyIDs(item.leaf, &available);
  if (FAILED(hr)) return hr;
  const auto size = static_cast<DWORD>(available.size());
  DWORD* ids = AllocZeroed<DWORD>(size);
  LPWSTR* texts = AllocZeroed<LPWSTR>(size);
  VARTYPE* vartypes = AllocZeroed<VARTYPE>(size);
  DWORD listed = 0;
  // All three allocations are tested together; those that succeeded are freed by the common
  // failure path below, where null is harmless.
  hr = ids == nullptr || texts == nullptr || vartypes == nullptr ? TrackOutOfMemory(E_OUTOFMEMORY) : S_OK;
  for (DWORD i = 0; SUCCEEDED(hr) && i < size; ++i) {
    VARTYPE type = VT_EMPTY;
    CTaskMemText description;
    // The results have no place for an error per property, so one property that fails makes the
    // whole call fail.
    hr = GetPropertyDataType(item.leaf, available[i], &type);
    if (SUCCEEDED(hr)) hr = GetPropertyDescription(item.leaf, available[i], &description.p);
    if (SUCCEEDED(hr)) hr = AppendStringResult(&listed, ids, vartypes, texts, available[i], type, description.Text());
  }
  if (FAILED(hr)) {
    // A failed call hands out nothing: the client would never free half-filled arrays.
    for (DWORD i = 0; texts != nullptr && i < listed; ++i) CoTaskMemFree(texts[i]);
    CoTaskMemFree(ids);
    CoTaskMemFree(texts);
    CoTaskMemFree(vartypes);
    return hr;
  }
  *count = listed;
  *propertyIds = ids;
  *descriptions = texts;
  *types = vartypes;
  return S_OK;
}

STDMETHODIMP COPCAddressSpace::LookupItemIDs(LPWSTR itemID, DWORD count, DWORD* propertyIds, LPWSTR** newItemIDs,
                                             HRESULT** errors) {
  if (newItemIDs != nullptr) *newItemIDs = nullptr;
  if (errors != nullptr) *errors = nullptr;
  if (count == 0 || itemID == nullptr || propertyIds == nullptr || newItemIDs == nullptr || errors == nullptr)
    return E_INVALIDARG;
  LPWSTR* texts = AllocZeroed<LPWSTR>(count);
  HRESULT* results = AllocZeroed<HRESULT>(count);
  CResolvedItem item(this);
  HRESULT hr = texts == nullptr || results == nullptr ? TrackOutOfMemory(E_OUTOFMEMORY) : S_OK;
  // Resolved after the arrays are allocated; a failure frees both and hands out nothing, while
  // later errors concern single properties and go into results.
  if (SUCCEEDED(hr)) hr = ResolveItemPath(itemID, &item.count, &item.path, &item.leaf);
  if (FAILED(hr)) {
    CoTaskMemFree(texts);
    CoTaskMemFree(results);
    return hr;
  }
  HRESULT answer = S_OK;
  for (DWORD i = 0; i < count; ++i) {
    const DWORD id = propertyIds[i];
    // The first properties are the item's own state and have no item IDs of their own.
    if (id <= OPC_PROPERTY_SCAN_RATE || IsPropertySupported(item.leaf, id) != S_OK)
      results[i] = OPC_E_INVALID_PID;
    else
      results[i] = PropertyItemID(itemID, id, &texts[i]);
    if (FAILED(results[i])) answer = S_FALSE;
  }
  *newItemIDs = texts;
  *errors = results;
  return answer;
}

// Fills one entry with all supported properties or with the listed ones. A property that cannot be
// answered is marked in its record, and the result is S_FALSE. A real failure hands out nothing:
// the records made so far are freed before it is returned.
HRESULT COPCAddressSpace::FillItemProperties(COPCLeafPos* leaf, LPCWSTR itemID, BOOL returnAll, BOOL returnValues,
                                             DWORD propertyCount, const DWORD* propertyIds,
                                             OPCITEMPROPERTIES* entry) {
  *entry = OPCITEMPROPERTIES{};
  std::vector<DWORD> wanted;
  if (returnAll) {
    const HRESULT hr = AvailablePropertyIDs(leaf, &wanted);
    if (FAILED(hr)) return hr;
  } else {
    // Without a list and without the wish for all, the entry stays empty with a null array.
    if (propertyCount == 0) return S_OK;
    try {
      wanted.assign(propertyIds, propertyIds + propertyCount);
    } catch (const std::bad_alloc&) {
      return TrackOutOfMemory(E_OUTOFMEMORY);
    }
  }
  const auto size = static_cast<DWORD>(wanted.size());
  entry->pItemProperties = AllocZeroed<OPCITEMPROPERTY>(size);
  if (entry->pItemProperties == nullptr) return TrackOutOfMemory(E_OUTOFMEMORY);
  // Set before the records are filled, so FreeItemProperties covers all of them after a failure;
  // those not reached yet are still zero.
  entry->dwNumProperties = size;
  for (DWORD i = 0; i < size; ++i) {
    OPCITEMPROPERTY& record = entry->pItemProperties[i];
    VariantInit(&record.vValue);
    record.dwPropertyID = wanted[i];
    LPWSTR description = nullptr;
    VARTYPE type = VT_EMPTY;
    if (FAILED(GetPropertyInfo(leaf, wanted[i], returnValues, LOCALE_SYSTEM_DEFAULT, &description, &type,
                               &record.vValue))) {
      record.hrErrorID = OPC_E_INVALID_PID;
      entry->hrErrorID = S_FALSE;
      continue;
    }
    record.szDescription = description;
    record.vtDataType = type;
    const HRESULT hr = PropertyItemID(itemID, wanted[i], &record.szItemID);
    if (FAILED(hr)) {
      FreeItemProperties(entry);
      return hr;
    }
  }
  // Still S_OK from the initialisation unless a property was marked above.
  return entry->hrErrorID;
}

STDMETHODIMP COPCAddressSpace::GetProperties(DWORD itemCount, LPWSTR* itemIDs, BOOL returnPropertyValues,
                                             DWORD propertyCount, DWORD* propertyIds,
                                             OPCITEMPROPERTIES** itemProperties) {
  if (itemProperties != nullptr) *itemProperties = nullptr;
  if (itemIDs == nullptr || itemProperties == nullptr || (propertyCount != 0 && propertyIds == nullptr) ||
      itemCount == 0)
    return E_INVALIDARG;
  auto* entries = AllocZeroed<OPCITEMPROPERTIES>(itemCount);
  if (entries == nullptr) return TrackOutOfMemory(E_OUTOFMEMORY);
  // Used when the call as a whole fails: entries not filled yet are zero, so all of them can be
  // passed through the same cleanup.
  const auto freeAll = [&](HRESULT hr) {
    for (DWORD i = 0; i < itemCount; ++i) FreeItemProperties(&entries[i]);
    CoTaskMemFree(entries);
    return hr;
  };
  COwnedPos<COPCBranchPos> root(this);
  HRESULT hr = GetRootPos(&root.p);
  if (FAILED(hr)) return freeAll(hr);
  HRESULT answer = S_OK;
  for (DWORD i = 0; i < itemCount; ++i) {
    CResolvedItem item(this);
    hr = itemIDs[i] == nullptr ? E_INVALIDARG : ResolveItemPath(itemIDs[i], &item.count, &item.path, &item.leaf);
    // An item that does not resolve is an error of its own entry, and the call goes on with the
    // next one. Failures further down, past the resolution, cancel the whole call.
    if (FAILED(hr)) {
      entries[i].hrErrorID = hr;
      answer = S_FALSE;
      continue;
    }
    CTaskMemText fullItemID;
    hr = GetLeafPosItemID(root.p, item.leaf, &fullItemID.p);
    if (SUCCEEDED(hr))
      hr = FillItemProperties(item.leaf, fullItemID.Text(), propertyCount == 0, returnPropertyValues, propertyCount,
                              propertyIds, &entries[i]);
    if (FAILED(hr)) return freeAll(hr);
    if (hr == S_FALSE) answer = S_FALSE;
  }
  *itemProperties = entries;
  return answer;
}

namespace {

// The elements Browse has collected; freed with everything they hold unless handed out.
class CBrowseList {
 public:
  // Covers each early return of Browse: as long as the elements were not handed out, they are
  // freed here with their texts and properties.
  ~CBrowseList() {
    for (OPCBROWSEELEMENT& element : m_elements) {
      CoTaskMemFree(element.szName);
      CoTaskMemFree(element.szItemID);
      COPCAddressSpace::FreeItemProperties(&element.ItemProperties);
    }
  }

  size_t Size() const { return m_elements.size(); }

  // Takes the name and item ID; the element's properties are filled in place afterwards.
  HRESULT Add(CTaskMemText* name, CTaskMemText* itemID, DWORD flags, OPCBROWSEELEMENT** added) {
    // The element is appended before the texts are taken, so if that fails the holders still own
    // and free them. The pointer handed out is valid until the next Add, which may move the
    // elements.
    try {
      m_elements.push_back(OPCBROWSEELEMENT{});
    } catch (const std::bad_alloc&) {
      return TrackOutOfMemory(E_OUTOFMEMORY);
    }
    OPCBROWSEELEMENT& element = m_elements.back();
    element.szName = std::exchange(name->p, nullptr);
    element.szItemID = std::exchange(itemID->p, nullptr);
    element.dwFlagValue = flags;
    *added = &element;
    return S_OK;
  }

  // S_FALSE when a property of any element carries an error.
  HRESULT HandOut(DWORD* count, OPCBROWSEELEMENT** elements) {
    // Nothing is written for an empty list; Browse has set the count to 0 and the array to null
    // already.
    if (m_elements.empty()) return S_OK;
    auto* array = AllocZeroed<OPCBROWSEELEMENT>(static_cast<DWORD>(m_elements.size()));
    if (array == nullptr) return TrackOutOfMemory(E_OUTOFMEMORY);
    HRESULT answer = S_OK;
    for (size_t i = 0; i < m_elements.size(); ++i) {
      // A plain copy of the record: its texts and properties now belong to the array.
      array[i] = m_elements[i];
      if (array[i].ItemProperties.hrErrorID == S_FALSE) answer = S_FALSE;
    }
    *count = static_cast<DWORD>(m_elements.size());
    *elements = array;
    // Drops the records without freeing what they point to, so the destructor does not free what
    // the client has just received.
    m_elements.clear();
    return answer;
  }

 private:
  std::vector<OPCBROWSEELEMENT> m_elements;
};

}  // namespace

// Lists tree branches first and then items, up to maxElements. When the limit is reached, the
// continuation point names the next element: plain for a branch, with the leaf separator in front
// for an item. With the default separator, "Pump" resumes at a branch and ".Speed" at an item,
// which skips the branches altogether.
STDMETHODIMP COPCAddressSpace::Browse(LPWSTR itemID, LPWSTR* continuationPoint, DWORD maxElements,
                                      OPCBROWSEFILTER filter, LPWSTR elementNameFilter, LPWSTR vendorFilter,
                                      BOOL returnAllProperties, BOOL returnPropertyValues, DWORD propertyCount,
                                      DWORD* propertyIds, BOOL* moreElements, DWORD* count,
                                      OPCBROWSEELEMENT** elements) {
  if (moreElements == nullptr || count == nullptr || continuationPoint == nullptr || elements == nullptr)
    return E_INVALIDARG;
  *moreElements = FALSE;
  *count = 0;
  *elements = nullptr;
  // A property list read from a null array would crash the server.
  if (!returnAllProperties && propertyCount != 0 && propertyIds == nullptr) return E_INVALIDARG;
  const bool nameFiltered = elementNameFilter != nullptr && *elementNameFilter != L'\0';
  const bool vendorFiltered = vendorFilter != nullptr && *vendorFilter != L'\0';
  if ((nameFiltered && !IsParsableLength(elementNameFilter)) || (vendorFiltered && !IsParsableLength(vendorFilter)))
    return OPC_E_INVALIDFILTER;
  if (itemID != nullptr && !IsParsableLength(itemID)) return OPC_E_INVALIDITEMID;
  if (*continuationPoint != nullptr && !IsParsableLength(*continuationPoint)) return OPC_E_INVALIDCONTINUATIONPOINT;

  CResolvedItem browsed(this);
  HRESULT hr = ResolveBranchPath(itemID != nullptr ? itemID : L"", &browsed.count, &browsed.path);
  // Every failure except running out of memory is reported as an unknown item, whatever the parse
  // found wrong.
  if (FAILED(hr)) return hr == E_OUTOFMEMORY ? hr : OPC_E_UNKNOWNITEMID;
  // A resolved branch path has at least the root, so both elements exist; for an empty item ID
  // they are the same position.
  COPCBranchPos* const root = browsed.path[0];
  COPCBranchPos* const branch = browsed.path[browsed.count - 1];
  const bool wantBranches = filter == OPC_BROWSE_FILTER_ALL || filter == OPC_BROWSE_FILTER_BRANCHES;
  const bool wantItems = filter == OPC_BROWSE_FILTER_ALL || filter == OPC_BROWSE_FILTER_ITEMS;
  if (!wantBranches && !wantItems) return S_OK;

  CTaskMemText separator;
  hr = GetLeafSeparator(&separator.p);
  if (FAILED(hr)) return hr;
  const size_t separatorLength = std::wcslen(separator.Text());
  // The point names the next element to return: an item when it starts with the separator.
  std::wstring startName;
  bool startAtItem = false;
  if (*continuationPoint != nullptr && **continuationPoint != L'\0') {
    startAtItem = std::wcsncmp(*continuationPoint, separator.Text(), separatorLength) == 0;
    startName = *continuationPoint + (startAtItem ? separatorLength : 0);
    // A point for a kind of element that this filter leaves out cannot come from a browse with the
    // same filter.
    if (startAtItem ? !wantItems : !wantBranches) return OPC_E_INVALIDCONTINUATIONPOINT;
    LPWSTR emptied = nullptr;
    // The new empty text is made before the client's is freed, so a failed allocation leaves the
    // old point intact. If this call reaches the end of the list, the empty text is what tells the
    // client so.
    hr = CopyText(L"", &emptied);
    if (FAILED(hr)) return hr;
    CoTaskMemFree(*continuationPoint);
    *continuationPoint = emptied;
  }
  const auto setContinuationPoint = [&](LPCWSTR lead, LPCWSTR name) {
    LPWSTR point = nullptr;
    const HRESULT made = CopyString(std::wstring(lead) + name, &point);
    if (FAILED(made)) return made;
    CoTaskMemFree(*continuationPoint);
    *continuationPoint = point;
    return S_OK;
  };
  const auto passes = [&](LPCWSTR name, LPCWSTR elementItemID) {
    return (!nameFiltered || MatchNamePattern(name, elementNameFilter) == S_OK) &&
           (!vendorFiltered || MatchVendorFilter(name, vendorFilter, elementItemID, 0) == S_OK);
  };

  CBrowseList list;
  // A limit of 0 means no limit. Hidden and filtered-out elements are not added to the list and so
  // do not count.
  const auto full = [&] { return maxElements != 0 && list.Size() >= maxElements; };
  if (wantBranches && !startAtItem) {
    COwnedPos<COPCBranchPos> current(this);
    // The result is not looked at: a failure leaves current.p null, and the loop below does not
    // run.
    if (startName.empty()) FirstTreeBranchPos(branch, &current.p);
    else
      GetChildTreeBranchPos(branch, startName.c_str(), &current.p);
    while (current.p != nullptr && !full()) {
      DWORD flags = 0;
      hr = GetBranchPosFlags(current.p, &flags);
      if (FAILED(hr)) return hr;
      if ((flags & kStateHidden) == 0) {
        CTaskMemText name, elementItemID;
        hr = GetBranchPosName(current.p, &name.p);
        if (SUCCEEDED(hr)) hr = GetBranchPosItemID(root, current.p, &elementItemID.p);
        if (FAILED(hr)) return hr;
        if (passes(name.Text(), elementItemID.Text())) {
          COwnedPos<COPCBranchPos> childBranch(this);
          COwnedPos<COPCLeafPos> childItem(this);
          // One position of either kind is enough to know; the items are not asked when a branch
          // was found.
          const bool hasChildren = SUCCEEDED(FirstTreeBranchPos(current.p, &childBranch.p)) ||
                                   SUCCEEDED(FirstTreeLeafPos(current.p, &childItem.p));
          OPCBROWSEELEMENT* added = nullptr;
          hr = list.Add(&name, &elementItemID, hasChildren ? OPC_BROWSE_HASCHILDREN : 0, &added);
          if (FAILED(hr)) return hr;
          // A branch has no properties: an empty list.
          added->ItemProperties.pItemProperties = AllocZeroed<OPCITEMPROPERTY>(0);
          // The element is in the list already, so the list's destructor frees it on this return.
          if (added->ItemProperties.pItemProperties == nullptr) return TrackOutOfMemory(E_OUTOFMEMORY);
        }
      }
      COPCBranchPos* next = nullptr;
      // The successor is made from the current position, so it is fetched before Reset frees that
      // one. At the end, or on failure, next stays null and stops the loop.
      NextTreeBranchPos(current.p, &next);
      current.Reset(next);
    }
    if (full()) {
      CTaskMemText name;
      COwnedPos<COPCLeafPos> firstItem(this);
      // The point is the first branch not yet looked at; if the branches were used up exactly at
      // the limit, it is the first item, provided items are wanted. With neither, it stays empty
      // and the listing is complete.
      if (current.p != nullptr && SUCCEEDED(GetBranchPosName(current.p, &name.p))) {
        hr = setContinuationPoint(L"", name.Text());
      } else if (current.p == nullptr && wantItems && SUCCEEDED(FirstTreeLeafPos(branch, &firstItem.p)) &&
                 SUCCEEDED(GetLeafPosName(firstItem.p, &name.p))) {
        hr = setContinuationPoint(separator.Text(), name.Text());
      }
      if (FAILED(hr)) return hr;
    }
  }
  // Skipped when the branches filled the list; the continuation point for the items has been set
  // above in that case.
  if (wantItems && !full()) {
    COwnedPos<COPCLeafPos> current(this);
    if (startAtItem) GetChildTreeLeafPos(branch, startName.c_str(), &current.p);
    else
      FirstTreeLeafPos(branch, &current.p);
    while (current.p != nullptr && !full()) {
      DWORD flags = 0;
      hr = GetLeafPosFlags(current.p, kStateHidden, &flags);
      if (FAILED(hr)) return hr;
      if ((flags & kStateHidden) == 0) {
        CTaskMemText name, elementItemID;
        hr = GetLeafPosName(current.p, &name.p);
        if (SUCCEEDED(hr)) hr = GetLeafPosItemID(root, current.p, &elementItemID.p);
        if (FAILED(hr)) return hr;
        if (passes(name.Text(), elementItemID.Text())) {
          OPCBROWSEELEMENT* added = nullptr;
          hr = list.Add(&name, &elementItemID, OPC_BROWSE_ISITEM, &added);
          // The list took over the item ID, so it is read from the added element; the local holder
          // is empty by now. The ID is relative to the root and thus a full one, fit to be
          // extended to property IDs.
          if (SUCCEEDED(hr))
            hr = FillItemProperties(current.p, added->szItemID, returnAllProperties, returnPropertyValues,
                                    propertyCount, propertyIds, &added->ItemProperties);
          if (FAILED(hr)) return hr;
        }
      }
      COPCLeafPos* next = nullptr;
      NextLeafPos(current.p, &next);
      current.Reset(next);
    }
    CTaskMemText name;
    // A full list with an item left over needs a point. That item may itself turn out hidden or
    // filtered out; the next call then simply moves on from it.
    if (full() && current.p != nullptr && SUCCEEDED(GetLeafPosName(current.p, &name.p))) {
      hr = setContinuationPoint(separator.Text(), name.Text());
      if (FAILED(hr)) return hr;
    }
  }
  // From here the client owns the elements. S_FALSE tells it that some property of a listed item
  // carries an error.
  return list.HandOut(count, elements);
}
