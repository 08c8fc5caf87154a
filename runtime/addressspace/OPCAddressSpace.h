#pragma once
// The address-space base: the interface IKeldaAddressSpace over a tree layer of overridable
// operations on browse positions (TP, null meaning the branch where item IDs start). A class that
// replaces nothing has an empty namespace: every first and next step answers OPC_E_NOBUFFERING and
// every lookup OPC_E_UNKNOWNITEMID. The memory address space replaces the tree layer.
//
// Item IDs: each component is a separator, a prefix, a name and a suffix; a name is made of the
// letters, digits, blank and "_-()". An item ID is resolved from the root one child lookup per
// component, trying the item before the branch at every step; an ID longer than kMaxItemIDLength
// is refused before any parsing. A resolution hands back the branch path shared by the items of
// one branch (the one resolved last when equal) and a leaf position of the item's own; an ID that
// starts like the one resolved last, in an unchanged tree, has only its item looked up. Tags are
// made for items of the tree only (CreateTagObject: the toolkit's tag) and bound to that leaf and
// path, which they then hold.
//
// Browsing walks positions that only the address space makes: besides the tree's branches and items
// an item entered as a branch (its children are its properties) and a property as a leaf; those two
// carry the hidden flag while property nodes are not shown. Browse keeps nothing between calls: its
// continuation point is the name of the next element, "." in front for an item. Client texts
// (item IDs, filters, continuation points) longer than kMaxItemIDLength are refused.
//
// The property table is built once by Initialize, before anything reads it, and never changes after.

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/ComObject.h"
#include "runtime/addressspace/OPCProperty.h"
#include "runtime/addressspace/IKeldaAddressSpace.h"
#include "runtime/core/interfaces/IKeldaConfiguration.h"
#include "runtime/core/tags/SharedBranchPath.h"

class COPCAddressSpace : public CComObjectRootEx<CComMultiThreadModel>, public IKeldaAddressSpace {
 public:
  BEGIN_COM_MAP(COPCAddressSpace)
  COM_INTERFACE_ENTRY(IKeldaAddressSpace)
  END_COM_MAP()

  void FinalRelease();

  // IKeldaAddressSpace
  STDMETHOD(ResolveItemID)(LPCWSTR itemID, LPWSTR* canonicalItemID, DWORD* propertyId) override;
  STDMETHOD(GetBranchTreePosition)(COPCBranchPos* position, COPCTreePos** treePosition) override;
  STDMETHOD(CloneBranchPos)(COPCBranchPos* position, COPCBranchPos** clone) override;
  STDMETHOD(CloneLeafPos)(COPCLeafPos* position, COPCLeafPos** clone) override;
  STDMETHOD(FreeBranchPos)(COPCBranchPos* position) override;
  STDMETHOD(FreeLeafPos)(COPCLeafPos* position) override;
  STDMETHOD(CreateTag)(IKeldaScanner* scanner, LPCWSTR accessPath, LPCWSTR itemID, IKeldaTag** tag) override;
  STDMETHOD(GetChildBranchPos)(COPCBranchPos* position, LPCWSTR name, COPCBranchPos** child) override;
  STDMETHOD(GetChildTreeBranchPos)(COPCBranchPos* position, LPCWSTR name, COPCBranchPos** child) override;
  STDMETHOD(GetChildLeafPos)(COPCBranchPos* position, LPCWSTR name, COPCLeafPos** child) override;
  STDMETHOD(GetChildTreeLeafPos)(COPCBranchPos* position, LPCWSTR name, COPCLeafPos** child) override;
  STDMETHOD(ResolveBranchPath)(LPCWSTR itemID, DWORD* count, COPCBranchPos*** path) override;
  STDMETHOD(ResolveItemPath)(LPCWSTR itemID, DWORD* count, COPCBranchPos*** path, COPCLeafPos** leaf) override;
  STDMETHOD(GetBranchPosFlags)(COPCBranchPos* position, DWORD* flags) override;
  STDMETHOD(GetBranchPosItemID)(COPCBranchPos* relative, COPCBranchPos* position, LPWSTR* itemID) override;
  STDMETHOD(GetBranchPosName)(COPCBranchPos* position, LPWSTR* name) override;
  STDMETHOD(GetConfiguration)(IKeldaConfiguration** configuration) override;
  STDMETHOD(GetLeafPosAccessRights)(COPCLeafPos* position, DWORD* rights) override;
  STDMETHOD(GetLeafPosDataType)(COPCLeafPos* position, BOOL device, VARTYPE* type) override;
  STDMETHOD(GetLeafPosFlagsOverride)(COPCLeafPos* position, DWORD mask, DWORD* flags) override;
  STDMETHOD(GetLeafPosItemID)(COPCBranchPos* relative, COPCLeafPos* position, LPWSTR* itemID) override;
  STDMETHOD(GetLeafPosName)(COPCLeafPos* position, LPWSTR* name) override;
  STDMETHOD(GetNextPropertyID)(COPCLeafPos* position, DWORD previous, DWORD* propertyId) override;
  STDMETHOD(QueryOrganization)(OPCNAMESPACETYPE* organization) override;
  STDMETHOD(GetPropertyAccessRights)(COPCLeafPos* position, DWORD propertyId, DWORD* rights) override;
  STDMETHOD(GetPropertyDataType)(COPCLeafPos* position, DWORD propertyId, VARTYPE* type) override;
  STDMETHOD(GetPropertyDescription)(COPCLeafPos* position, DWORD propertyId, LPWSTR* description) override;
  STDMETHOD(GetPropertyValue)(COPCLeafPos* position, DWORD propertyId, LCID locale, VARIANT* value) override;
  STDMETHOD(GetPropertyInfo)(COPCLeafPos* position, DWORD propertyId, LPWSTR* description, VARTYPE* type) override;
  STDMETHOD(GetLeafTreePosition)(COPCLeafPos* position, COPCTreePos** treePosition) override;
  STDMETHOD(LookupItemIDs)(LPWSTR itemID, DWORD count, DWORD* propertyIds, LPWSTR** newItemIDs,
                           HRESULT** errors) override;
  STDMETHOD(MatchName)(LPCWSTR name, LPCWSTR pattern) override;
  STDMETHOD(FirstBranchPos)(COPCBranchPos* position, COPCBranchPos** first) override;
  STDMETHOD(FirstTreeBranchPos)(COPCBranchPos* position, COPCBranchPos** first) override;
  STDMETHOD(FirstLeafPos)(COPCBranchPos* position, COPCLeafPos** first) override;
  STDMETHOD(FirstTreeLeafPos)(COPCBranchPos* position, COPCLeafPos** first) override;
  STDMETHOD(NextBranchPos)(COPCBranchPos* position, COPCBranchPos** next) override;
  STDMETHOD(NextTreeBranchPos)(COPCBranchPos* position, COPCBranchPos** next) override;
  STDMETHOD(NextLeafPos)(COPCLeafPos* position, COPCLeafPos** next) override;
  STDMETHOD(GetRootPos)(COPCBranchPos** root) override;
  STDMETHOD(QueryAvailableProperties)(LPWSTR itemID, DWORD* count, DWORD** propertyIds, LPWSTR** descriptions,
                                      VARTYPE** types) override;
  STDMETHOD(SetConfiguration)(IKeldaConfiguration* configuration) override;
  STDMETHOD(QueryReserved)() override;
  STDMETHOD(SetShowPropertyNodes)(BOOL show) override;
  STDMETHOD(GetBranchPosParent)(COPCBranchPos* position, COPCBranchPos** parent) override;
  STDMETHOD(GetLeafPosParent)(COPCLeafPos* position, COPCBranchPos** parent) override;
  STDMETHOD(IsRootPos)(COPCBranchPos* position) override;
  STDMETHOD(GetLeafPosScanRate)(COPCLeafPos* position, float* rate) override;
  STDMETHOD(GetPropertyScanRate)(COPCLeafPos* position, DWORD propertyId, float* rate) override;
  STDMETHOD(GetPropertyCount)(DWORD* count) override;
  STDMETHOD(GetLeafPosFlags)(COPCLeafPos* position, DWORD mask, DWORD* flags) override;
  STDMETHOD(ReadSettings)() override;
  STDMETHOD(Browse)(LPWSTR itemID, LPWSTR* continuationPoint, DWORD maxElements, OPCBROWSEFILTER filter,
                    LPWSTR elementNameFilter, LPWSTR vendorFilter, BOOL returnAllProperties,
                    BOOL returnPropertyValues, DWORD propertyCount, DWORD* propertyIds, BOOL* moreElements,
                    DWORD* count, OPCBROWSEELEMENT** elements) override;
  STDMETHOD(GetProperties)(DWORD itemCount, LPWSTR* itemIDs, BOOL returnPropertyValues, DWORD propertyCount,
                           DWORD* propertyIds, OPCITEMPROPERTIES** itemProperties) override;
  STDMETHOD(Initialize)() override;
  STDMETHOD(GetLeafPosEUType)(COPCLeafPos* position, LONG* type) override;
  STDMETHOD(GetLeafPosEUInfo)(COPCLeafPos* position, VARIANT* info) override;
  STDMETHOD(ResolveItemIDPath)(LPCWSTR itemID, LPWSTR* canonicalItemID, DWORD* propertyId,
                               CResolvedItemPath* resolved) override;
  STDMETHOD(ResolveMeasuredItemID)(std::wstring_view itemID, LPWSTR* canonicalItemID, DWORD* propertyId,
                                   CResolvedItemPath* resolved) override;
  STDMETHOD(CreateTagOnPath)(IKeldaScanner* scanner, LPCWSTR accessPath, LPCWSTR itemID, CResolvedItemPath* resolved,
                             IKeldaTag** tag) override;

  // The same with the property's value read into value when withValue is TRUE; a value that cannot be
  // read stays empty and does not fail the call.
  HRESULT GetPropertyInfo(COPCLeafPos* position, DWORD propertyId, BOOL withValue, LCID locale, LPWSTR* description,
                          VARTYPE* type, VARIANT* value);
  // Frees what one entry of a property list holds (not the entry itself).
  static void FreeItemProperties(OPCITEMPROPERTIES* entry);
  // Frees count browse elements with everything they hold, then the array.
  static void FreeBrowseElements(DWORD count, OPCBROWSEELEMENT* elements);

  // Frees each position of a path (last first) and then the array.
  void FreePositionArray(DWORD count, COPCBranchPos** path);
  // Frees the leaf position and each position of the path, not the array.
  void FreePositions(DWORD count, COPCBranchPos** path, COPCLeafPos* leaf);

  // The overridable operations, in table order.
  virtual HRESULT FindBranchPosition(COPCTreePos* parent, LPCWSTR name, COPCTreePos** position);
  virtual HRESULT FindLeafPosition(COPCTreePos* parent, LPCWSTR name, COPCTreePos** position);
  virtual HRESULT GetItemIDBase(COPCTreePos** base);
  // Makes the tag of the leaf under path; takes the leaf and the caller's reference on path.
  virtual HRESULT CreateTagForLeafPos(IKeldaScanner* scanner, LPCWSTR accessPath, LPCWSTR itemID,
                                      CSharedBranchPath* path, COPCLeafPos* leaf, IKeldaTag** tag);
  virtual HRESULT CreateTagForItemID(IKeldaScanner* scanner, LPCWSTR accessPath, LPCWSTR itemID, IKeldaTag** tag);
  virtual HRESULT ParseBranchPath(LPWSTR itemID, DWORD* count, COPCBranchPos*** path);
  virtual HRESULT ParseItemPath(LPWSTR itemID, DWORD* count, COPCBranchPos*** path, COPCLeafPos** leaf);
  virtual HRESULT GetOrganization(OPCNAMESPACETYPE* organization);
  virtual HRESULT MatchNamePattern(LPCWSTR name, LPCWSTR pattern);
  // The tree layer.
  virtual HRESULT GetBranchName(COPCTreePos* position, LPWSTR* name);
  virtual HRESULT GetBranchItemID(COPCTreePos* relative, COPCTreePos* position, LPWSTR* itemID);
  virtual HRESULT GetBranchFlags(COPCTreePos* position, DWORD* flags);
  virtual HRESULT GetRootPosition(COPCTreePos** root);
  virtual HRESULT FirstBranchPosition(COPCTreePos* parent, COPCTreePos** first);
  virtual HRESULT NextBranchPosition(COPCTreePos* position, COPCTreePos** next);
  virtual HRESULT FreeBranchPosition(COPCTreePos* position);
  virtual HRESULT CloneBranchPosition(COPCTreePos* position, COPCTreePos** clone);
  virtual HRESULT GetBranchDelegatedText(COPCTreePos* position, LPWSTR* text);
  virtual HRESULT GetLeafName(COPCTreePos* position, LPWSTR* name);
  virtual HRESULT GetLeafItemID(COPCTreePos* relative, COPCTreePos* position, LPWSTR* itemID);
  // Appends what the leaf's canonical ID adds to its parent branch's (separator and name), so that
  // the IDs of a branch's leaves are told from one shared text; E_NOTIMPL where the leaf's ID is
  // not built so, S_FALSE (text unchanged) where its parent does not build it so.
  virtual HRESULT AppendLeafIDPart(COPCTreePos* position, std::wstring* text);
  virtual HRESULT GetLeafAccessRights(COPCTreePos* position, DWORD* rights);
  virtual HRESULT GetLeafDataType(COPCTreePos* position, BOOL device, VARTYPE* type);
  virtual HRESULT GetLeafFlagsOverride(COPCTreePos* position, DWORD mask, DWORD* flags);
  virtual HRESULT GetLeafFlags(COPCTreePos* position, DWORD mask, DWORD* flags);
  virtual HRESULT GetLeafScanRate(COPCTreePos* position, float* rate);
  virtual HRESULT FirstLeafPosition(COPCTreePos* parent, COPCTreePos** first);
  virtual HRESULT GetLeafEUType(COPCTreePos* position, LONG* type);
  virtual HRESULT GetLeafEUInfo(COPCTreePos* position, VARIANT* info);
  virtual HRESULT NextLeafPosition(COPCTreePos* position, COPCTreePos** next);
  virtual HRESULT FreeLeafPosition(COPCTreePos* position);
  virtual HRESULT CloneLeafPosition(COPCTreePos* position, COPCTreePos** clone);
  virtual HRESULT CreateTagObject(IKeldaTag** tag);
  virtual HRESULT CreateTagForLeaf(DWORD count, COPCBranchPos** path, COPCLeafPos* leaf, IKeldaTag** tag);
  virtual HRESULT SplitBranchComponent(COPCTreePos* position, LPCWSTR text, LPWSTR* name, LPWSTR* rest);
  virtual HRESULT SplitLeafComponent(COPCTreePos* position, LPCWSTR text, LPWSTR* name, LPWSTR* rest);
  // Property answers for an item's browse position.
  virtual HRESULT NextSupportedPropertyID(COPCTreePos* position, DWORD previous, DWORD* propertyId);
  virtual HRESULT GetLeafPropertyAccessRights(COPCTreePos* position, DWORD propertyId, DWORD* rights);
  virtual HRESULT GetLeafPropertyDataType(COPCTreePos* position, DWORD propertyId, VARTYPE* type);
  virtual HRESULT GetLeafPropertyDescription(COPCTreePos* position, DWORD propertyId, LPWSTR* description);
  virtual HRESULT GetLeafPropertyScanRate(COPCTreePos* position, DWORD propertyId, float* rate);
  virtual HRESULT GetLeafPropertyValue(COPCTreePos* position, DWORD propertyId, LCID locale, VARIANT* value);
  virtual HRESULT IsLeafPropertySupported(COPCTreePos* position, DWORD propertyId);
  // Item branches.
  virtual HRESULT GetItemBranchName(COPCBranchPos* position, LPWSTR* name);
  virtual HRESULT GetItemBranchItemID(COPCBranchPos* relative, COPCBranchPos* position, LPWSTR* itemID);
  virtual HRESULT GetItemBranchFlags(COPCBranchPos* position, DWORD* flags);
  virtual HRESULT FindItemBranchPos(COPCBranchPos* position, LPCWSTR name, COPCBranchPos** found);
  virtual HRESULT FirstItemBranchPos(COPCBranchPos* position, COPCBranchPos** first);
  virtual HRESULT NextItemBranchPos(COPCBranchPos* position, COPCBranchPos** next);
  virtual HRESULT GetItemBranchDelegatedText(COPCBranchPos* position, LPWSTR* text);
  // Property leaves.
  virtual HRESULT FindPropertyLeafPos(COPCBranchPos* position, LPCWSTR name, COPCLeafPos** found);
  virtual HRESULT GetPropertyLeafAccessRights(COPCLeafPos* position, DWORD* rights);
  virtual HRESULT GetPropertyLeafDataType(COPCLeafPos* position, VARTYPE* type);
  virtual HRESULT GetPropertyLeafFlagsOverride(COPCLeafPos* position, DWORD mask, DWORD* flags);
  virtual HRESULT GetPropertyLeafFlags(COPCLeafPos* position, DWORD mask, DWORD* flags);
  virtual HRESULT GetPropertyLeafScanRate(COPCLeafPos* position, float* rate);
  virtual HRESULT GetPropertyLeafName(COPCLeafPos* position, LPWSTR* name);
  virtual HRESULT GetPropertyLeafItemID(COPCBranchPos* relative, COPCLeafPos* position, LPWSTR* itemID);
  virtual HRESULT FirstPropertyLeafPos(COPCBranchPos* position, COPCLeafPos** first);
  virtual HRESULT NextPropertyLeafPos(COPCLeafPos* position, COPCLeafPos** next);
  virtual HRESULT GetPropertyLeafEUType(COPCLeafPos* position, LONG* type);
  virtual HRESULT GetPropertyLeafEUInfo(COPCLeafPos* position, VARIANT* info);
  // Steps of CreateTag. BuildTag takes the leaf (the caller keeps its reference on path) and binds
  // the tag to both before InitializeTag, which is handed the path's positions to read.
  virtual HRESULT BuildTag(IKeldaScanner* scanner, LPCWSTR accessPath, LPCWSTR itemID, CSharedBranchPath* path,
                           COPCLeafPos* leaf, IKeldaTag** tag);
  virtual HRESULT InitializeTag(IKeldaTag* tag, IKeldaScanner* scanner, LPCWSTR accessPath, LPCWSTR itemID,
                                DWORD count, COPCBranchPos** path, COPCLeafPos* leaf);
  // Item-ID syntax.
  virtual HRESULT GetBranchPrefix(LPWSTR* text);
  virtual HRESULT GetBranchSuffix(LPWSTR* text);
  virtual HRESULT GetBranchSeparator(LPWSTR* text);
  virtual HRESULT GetLeafPrefix(LPWSTR* text);
  virtual HRESULT GetLeafSuffix(LPWSTR* text);
  virtual HRESULT GetLeafSeparator(LPWSTR* text);
  virtual HRESULT GetSeparator(LPWSTR* text);
  virtual HRESULT SplitItemBranchComponent(COPCBranchPos* position, LPCWSTR text, LPWSTR* name, LPWSTR* rest);
  virtual HRESULT SplitPropertyComponent(COPCBranchPos* position, LPCWSTR text, LPWSTR* name, LPWSTR* rest);
  // Position records; E_OUTOFMEMORY (counted) when one cannot be made.
  virtual HRESULT NewBranchPos(COPCBranchPos* parent, COPCTreePos* parentTreePosition, COPCTreePos* treePosition,
                               COPCBranchPos** position);
  virtual HRESULT NewItemBranchPos(COPCBranchPos* parent, COPCTreePos* parentTreePosition, COPCTreePos* itemPosition,
                                   COPCBranchPos** position);
  virtual HRESULT NewLeafPos(COPCBranchPos* parent, COPCTreePos* treePosition, COPCLeafPos** position);
  virtual HRESULT NewPropertyLeafPos(COPCBranchPos* parent, DWORD propertyId, COPCLeafPos** position);
  virtual HRESULT SplitBranchComponentAt(COPCBranchPos* position, LPCWSTR text, LPWSTR* name, LPWSTR* rest);
  virtual HRESULT SplitLeafComponentAt(COPCBranchPos* position, LPCWSTR text, LPWSTR* name, LPWSTR* rest);
  virtual HRESULT GetPropertyAccessRightsByID(COPCLeafPos* position, DWORD propertyId, DWORD* rights);
  virtual HRESULT GetPropertyLeafTypeByID(COPCLeafPos* position, DWORD propertyId, VARTYPE* type);
  // An entry that nothing calls; E_FAIL.
  virtual HRESULT UnusedEntry(DWORD first, DWORD second);
  // The property table.
  virtual HRESULT CountProperties(COPCLeafPos* position, DWORD* count);
  virtual HRESULT GetPropertyIDByName(LPCWSTR name, DWORD* propertyId);
  virtual HRESULT GetPropertyName(DWORD propertyId, LPWSTR* name);
  virtual HRESULT IsPropertySupported(COPCLeafPos* position, DWORD propertyId);
  virtual HRESULT BuildPropertyTable();
  virtual HRESULT AddPropertyWithRights(LPCWSTR name, DWORD propertyId, VARTYPE type, LPCWSTR description,
                                        DWORD rights);
  virtual HRESULT AddProperty(LPCWSTR name, DWORD propertyId, VARTYPE type, LPCWSTR description);
  // Item-ID character sets and names.
  virtual HRESULT GetBranchNameFirstChars(LPWSTR* characters);
  virtual HRESULT GetBranchNameChars(LPWSTR* characters);
  virtual HRESULT GetDefaultLeafName(COPCBranchPos* position, LPWSTR* name);
  virtual HRESULT GetNameFirstChars(LPWSTR* characters);
  virtual HRESULT GetLeafNameFirstChars(LPWSTR* characters);
  virtual HRESULT GetLeafNameChars(LPWSTR* characters);
  virtual HRESULT GetNameChars(LPWSTR* characters);
  // S_OK when the name is not empty, starts with one of firstChars and goes on with chars only.
  virtual HRESULT IsValidName(LPCWSTR name, LPCWSTR firstChars, LPCWSTR chars, BOOL branch);
  virtual HRESULT ParseComponent(LPCWSTR text, LPCWSTR separator, LPCWSTR firstChars, LPCWSTR chars,
                                 LPCWSTR suffix, BOOL branch, LPWSTR* name, LPWSTR* rest);
  // The parse's split of one component at a position without a copy per text: the name into
  // *name, and *consumed characters of text taken (the rest follows them). E_NOTIMPL where only
  // the split above serves; an address space that splits in place must split as that one would.
  HRESULT SplitComponentInPlace(COPCBranchPos* position, LPCWSTR text, bool asBranch, std::wstring* name,
                                size_t* consumed);
  // The same without a copy of the name: it starts *nameStart characters into text and ends where
  // the *consumed characters taken end.
  virtual HRESULT SplitNameInPlace(COPCBranchPos* position, LPCWSTR text, bool asBranch, size_t* nameStart,
                                   size_t* consumed);
  // The length of the longest valid name at the start of text (0 when there is none): the first
  // character from firstChars, the others from chars.
  static size_t ValidNameLength(LPCWSTR text, LPCWSTR firstChars, LPCWSTR chars);
  // The characters of names, first ones included.
  static LPCWSTR NameCharacters();
  // Hooks around the configuration link.
  virtual HRESULT OnConfigurationSet();
  virtual HRESULT OnConfigurationCleared();
  virtual HRESULT MatchVendorFilter(LPCWSTR name, LPCWSTR vendorFilter, LPCWSTR itemID, DWORD reserved);

  // The strictness given to the tags this address space makes ("ConversionStrictness").
  DWORD GetConversionStrictness();

 private:
  // Whether the item ID is short enough to be parsed.
  static bool IsParsableLength(LPCWSTR itemID);
  // Splits a component below an item (a property, or a further branch step).
  HRESULT SplitBelowItem(bool asBranch, LPCWSTR text, LPWSTR* name, LPWSTR* rest);
  // Where the branch components of a parsed item ID end (length), and the character after them:
  // valid when any ID that starts with the same text and character has the same branch path.
  struct SBranchPrefix {
    size_t length = 0;
    wchar_t end = L'\0';
    bool valid = false;
  };
  HRESULT ParsePath(LPWSTR itemID, bool item, DWORD* count, COPCBranchPos*** path, COPCLeafPos** leaf,
                    SBranchPrefix* prefix = nullptr);
  // ParsePath once its arguments passed its checks: the outputs cleared, the ID of parsable length.
  HRESULT ParseCheckedPath(LPWSTR itemID, bool item, DWORD* count, COPCBranchPos*** path, COPCLeafPos** leaf,
                           SBranchPrefix* prefix);
  // The branch path of an item ID, shared, with one reference for the caller, and the ID's own leaf
  // position under it. An ID below the branch path resolved last, at the same change number, is
  // not parsed: only its item is looked up there, and leafIDPrefix, when given, receives the text
  // noted for that path's leaves (*noted says whether there was one).
  // itemID as MeasureItemID gives it.
  HRESULT ResolveSharedPath(std::wstring_view itemID, std::uint64_t changeNumber, CSharedBranchPath** path,
                            COPCLeafPos** leaf, std::wstring* leafIDPrefix = nullptr, bool* noted = nullptr);
  // The canonical ID of the tree leaf at position below path: from the text noted for the path's
  // leaves when there is one (noted), else built from the item-ID base, and then noted for the
  // leaves after it. *itemID stays null when the text noted gives the client's own ID.
  HRESULT CanonicalLeafID(CSharedBranchPath* path, std::uint64_t changeNumber, COPCTreePos* position, bool noted,
                          std::wstring* text, std::wstring_view given, LPWSTR* itemID);
  // The last step of a parse at parent: the item named by rest (the default one for an empty rest).
  HRESULT FindItemBelow(COPCBranchPos* parent, LPCWSTR rest, COPCLeafPos** leaf);
  // The table entry of the id, or null.
  const COPCProperty* FindProperty(DWORD propertyId) const;
  // The ids of the properties the leaf supports, ascending.
  HRESULT AvailablePropertyIDs(COPCLeafPos* leaf, std::vector<DWORD>* ids);
  // itemID, the leaf separator and the property's short name.
  HRESULT PropertyItemID(LPCWSTR itemID, DWORD propertyId, LPWSTR* propertyItemID);
  // Fills one property list for an item (GetProperties and the items of Browse).
  HRESULT FillItemProperties(COPCLeafPos* leaf, LPCWSTR itemID, BOOL returnAll, BOOL returnValues,
                             DWORD propertyCount, const DWORD* propertyIds, OPCITEMPROPERTIES* entry);
  bool ShowsPropertyNodes() const { return m_showPropertyNodes.load(std::memory_order_relaxed) != FALSE; }
  // The parsed positions (a task-allocator array) as a shared path: the last resolved one when they
  // equal it (the leaf moved onto it, the positions freed), else a new one (*made). The array is
  // freed; on failure the positions too, and the leaf stays the caller's.
  HRESULT ShareBranchPath(DWORD count, COPCBranchPos** positions, COPCLeafPos* leaf, CSharedBranchPath** path,
                          bool* made);

  CComPtr<IKeldaConfiguration> m_configuration;
  std::map<DWORD, std::unique_ptr<COPCProperty>> m_propertiesById;
  std::map<std::wstring, const COPCProperty*> m_propertiesByName;
  std::atomic<BOOL> m_showPropertyNodes{TRUE};
  BOOL m_caseSensitivePatterns = TRUE;
  DWORD m_conversionStrictness = 5;
  CSharedBranchPath::CSlot m_lastPath;  // the branch path resolved last
};
