#pragma once
// The address space as the DA server objects, the scanner, the tags, the groups and the
// configuration reach it. B is a branch position and L a leaf position of the address space
// (runtime/addressspace/AddressSpacePos.h), freed by the receiver through FreeBranchPos /
// FreeLeafPos. A path is a task-allocator array of branch positions, root first. OPC_E_NOBUFFERING means "no more elements"
// or "no such child" inside the server; operations that answer a client turn it into
// OPC_E_UNKNOWNITEMID or the end of a browse.

#include <cwchar>
#include <string_view>

#include "opc/opcda.h"
#include "platform/com/unknown.h"

// The positions are opaque here: only the address space looks inside them.
struct COPCBranchPos;
struct COPCLeafPos;
class COPCTreePos;
struct IKeldaConfiguration;
struct IKeldaScanner;
struct IKeldaTag;
class CResolvedItemPath;

struct IKeldaAddressSpace : IUnknown {
  QUARNEL_INTERFACE_ID(0x1D500906, 0xF62A, 0x4F86, 0xAB, 0x41, 0x3C, 0x7E, 0xAF, 0xE5, 0xFE, 0x02);
  // Longer item IDs are refused before any parse: an ID of any length from a client would be
  // copied and walked whole at every resolution, and one without its terminating zero read past
  // its end.
  static constexpr size_t kMaxItemIDLength = 4096;
  // A client's null-terminated item ID measured once where it enters, never read past the character
  // after the limit: its characters, or the first kMaxItemIDLength + 1 of a longer one.
  static std::wstring_view MeasureItemID(LPCWSTR itemID) {
    return std::wstring_view(itemID, ::wcsnlen(itemID, kMaxItemIDLength + 1));
  }
  // The canonical item ID and the property id (0 for the item itself).
  STDMETHOD(ResolveItemID)(LPCWSTR itemID, LPWSTR* canonicalItemID, DWORD* propertyId) PURE;
  // A null B gives the root's; an item branch E_FAIL.
  STDMETHOD(GetBranchTreePosition)(COPCBranchPos* position, COPCTreePos** treePosition) PURE;
  STDMETHOD(CloneBranchPos)(COPCBranchPos* position, COPCBranchPos** clone) PURE;
  STDMETHOD(CloneLeafPos)(COPCLeafPos* position, COPCLeafPos** clone) PURE;
  STDMETHOD(FreeBranchPos)(COPCBranchPos* position) PURE;
  STDMETHOD(FreeLeafPos)(COPCLeafPos* position) PURE;
  STDMETHOD(CreateTag)(IKeldaScanner* scanner, LPCWSTR accessPath, LPCWSTR itemID, IKeldaTag** tag) PURE;
  STDMETHOD(GetChildBranchPos)(COPCBranchPos* position, LPCWSTR name, COPCBranchPos** child) PURE;
  STDMETHOD(GetChildTreeBranchPos)(COPCBranchPos* position, LPCWSTR name, COPCBranchPos** child) PURE;
  STDMETHOD(GetChildLeafPos)(COPCBranchPos* position, LPCWSTR name, COPCLeafPos** child) PURE;
  STDMETHOD(GetChildTreeLeafPos)(COPCBranchPos* position, LPCWSTR name, COPCLeafPos** child) PURE;
  STDMETHOD(ResolveBranchPath)(LPCWSTR itemID, DWORD* count, COPCBranchPos*** path) PURE;
  STDMETHOD(ResolveItemPath)(LPCWSTR itemID, DWORD* count, COPCBranchPos*** path, COPCLeafPos** leaf) PURE;
  STDMETHOD(GetBranchPosFlags)(COPCBranchPos* position, DWORD* flags) PURE;
  STDMETHOD(GetBranchPosItemID)(COPCBranchPos* relative, COPCBranchPos* position, LPWSTR* itemID) PURE;
  STDMETHOD(GetBranchPosName)(COPCBranchPos* position, LPWSTR* name) PURE;
  // May answer null.
  STDMETHOD(GetConfiguration)(IKeldaConfiguration** configuration) PURE;
  STDMETHOD(GetLeafPosAccessRights)(COPCLeafPos* position, DWORD* rights) PURE;
  STDMETHOD(GetLeafPosDataType)(COPCLeafPos* position, BOOL device, VARTYPE* type) PURE;
  STDMETHOD(GetLeafPosFlagsOverride)(COPCLeafPos* position, DWORD mask, DWORD* flags) PURE;
  STDMETHOD(GetLeafPosItemID)(COPCBranchPos* relative, COPCLeafPos* position, LPWSTR* itemID) PURE;
  STDMETHOD(GetLeafPosName)(COPCLeafPos* position, LPWSTR* name) PURE;
  STDMETHOD(GetNextPropertyID)(COPCLeafPos* position, DWORD previous, DWORD* propertyId) PURE;
  STDMETHOD(QueryOrganization)(OPCNAMESPACETYPE* organization) PURE;
  STDMETHOD(GetPropertyAccessRights)(COPCLeafPos* position, DWORD propertyId, DWORD* rights) PURE;
  STDMETHOD(GetPropertyDataType)(COPCLeafPos* position, DWORD propertyId, VARTYPE* type) PURE;
  STDMETHOD(GetPropertyDescription)(COPCLeafPos* position, DWORD propertyId, LPWSTR* description) PURE;
  STDMETHOD(GetPropertyValue)(COPCLeafPos* position, DWORD propertyId, LCID locale, VARIANT* value) PURE;
  STDMETHOD(GetPropertyInfo)(COPCLeafPos* position, DWORD propertyId, LPWSTR* description, VARTYPE* type) PURE;
  // E_FAIL for a property leaf.
  STDMETHOD(GetLeafTreePosition)(COPCLeafPos* position, COPCTreePos** treePosition) PURE;
  STDMETHOD(LookupItemIDs)(LPWSTR itemID, DWORD count, DWORD* propertyIds, LPWSTR** newItemIDs,
                           HRESULT** errors) PURE;
  // S_OK when the name matches the pattern, else S_FALSE.
  STDMETHOD(MatchName)(LPCWSTR name, LPCWSTR pattern) PURE;
  STDMETHOD(FirstBranchPos)(COPCBranchPos* position, COPCBranchPos** first) PURE;
  STDMETHOD(FirstTreeBranchPos)(COPCBranchPos* position, COPCBranchPos** first) PURE;
  STDMETHOD(FirstLeafPos)(COPCBranchPos* position, COPCLeafPos** first) PURE;
  STDMETHOD(FirstTreeLeafPos)(COPCBranchPos* position, COPCLeafPos** first) PURE;
  STDMETHOD(NextBranchPos)(COPCBranchPos* position, COPCBranchPos** next) PURE;
  STDMETHOD(NextTreeBranchPos)(COPCBranchPos* position, COPCBranchPos** next) PURE;
  STDMETHOD(NextLeafPos)(COPCLeafPos* position, COPCLeafPos** next) PURE;
  STDMETHOD(GetRootPos)(COPCBranchPos** root) PURE;
  STDMETHOD(QueryAvailableProperties)(LPWSTR itemID, DWORD* count, DWORD** propertyIds, LPWSTR** descriptions,
                                      VARTYPE** types) PURE;
  // Attaches (or, with null, clears) the owning configuration.
  STDMETHOD(SetConfiguration)(IKeldaConfiguration* configuration) PURE;
  // S_FALSE: group items report an empty access path.
  STDMETHOD(QueryReserved)() PURE;
  STDMETHOD(SetShowPropertyNodes)(BOOL show) PURE;
  // The parent field, neither counted nor copied.
  STDMETHOD(GetBranchPosParent)(COPCBranchPos* position, COPCBranchPos** parent) PURE;
  STDMETHOD(GetLeafPosParent)(COPCLeafPos* position, COPCBranchPos** parent) PURE;
  STDMETHOD(IsRootPos)(COPCBranchPos* position) PURE;
  STDMETHOD(GetLeafPosScanRate)(COPCLeafPos* position, float* rate) PURE;
  STDMETHOD(GetPropertyScanRate)(COPCLeafPos* position, DWORD propertyId, float* rate) PURE;
  STDMETHOD(GetPropertyCount)(DWORD* count) PURE;
  STDMETHOD(GetLeafPosFlags)(COPCLeafPos* position, DWORD mask, DWORD* flags) PURE;
  STDMETHOD(ReadSettings)() PURE;
  STDMETHOD(Browse)(LPWSTR itemID, LPWSTR* continuationPoint, DWORD maxElements, OPCBROWSEFILTER filter,
                    LPWSTR elementNameFilter, LPWSTR vendorFilter, BOOL returnAllProperties,
                    BOOL returnPropertyValues, DWORD propertyCount, DWORD* propertyIds, BOOL* moreElements,
                    DWORD* count, OPCBROWSEELEMENT** elements) PURE;
  STDMETHOD(GetProperties)(DWORD itemCount, LPWSTR* itemIDs, BOOL returnPropertyValues, DWORD propertyCount,
                           DWORD* propertyIds, OPCITEMPROPERTIES** itemProperties) PURE;
  STDMETHOD(Initialize)() PURE;
  STDMETHOD(GetLeafPosEUType)(COPCLeafPos* position, LONG* type) PURE;
  STDMETHOD(GetLeafPosEUInfo)(COPCLeafPos* position, VARIANT* info) PURE;
  // ResolveItemID that also keeps, in resolved (may be null), the path of an ID naming an item of
  // the tree for CreateTagOnPath.
  STDMETHOD(ResolveItemIDPath)(LPCWSTR itemID, LPWSTR* canonicalItemID, DWORD* propertyId,
                               CResolvedItemPath* resolved) PURE;
  // The same for an ID as MeasureItemID gives it; *canonicalItemID stays null when the canonical ID
  // is itemID itself, which then serves in its place.
  STDMETHOD(ResolveMeasuredItemID)(std::wstring_view itemID, LPWSTR* canonicalItemID, DWORD* propertyId,
                                   CResolvedItemPath* resolved) PURE;
  // CreateTag for the canonical ID that ResolveItemIDPath answered with resolved, on the path kept
  // there; the ID is parsed again when there is none or the tree changed since.
  STDMETHOD(CreateTagOnPath)(IKeldaScanner* scanner, LPCWSTR accessPath, LPCWSTR itemID, CResolvedItemPath* resolved,
                             IKeldaTag** tag) PURE;

 protected:
  ~IKeldaAddressSpace() = default;
};
inline constexpr const IID& IID_IKeldaAddressSpace = IKeldaAddressSpace::kIid;
