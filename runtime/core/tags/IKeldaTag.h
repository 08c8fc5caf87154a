#pragma once
// A tag: the one shared data point of an item ID. It keeps the item's cache per cache key (the
// OPC property ID an item reads; 0 is the value, and 2, 3 and 4 are read through 0), the clients
// registered per key, the channel that polls it, and the hooks of signals, conversions and
// manual values. Inside the server OPC_E_INVALID_PID means "this layer has no answer".

#include "platform/automation/types.h"
#include "platform/com/unknown.h"
#include "runtime/core/util/SharedText.h"

class CSharedBranchPath;
struct COPCBranchPos;
struct COPCLeafPos;
struct IKeldaActivation;
struct IKeldaAddressSpace;
struct IKeldaChannel;
struct IKeldaConversion;
struct IKeldaItem;
struct IKeldaReadOperation;
struct IKeldaScanner;
struct IKeldaSignal;
struct IKeldaWriteOperation;

// The settings a new tag takes from its leaf's data item, as SetSimulate, SetSignal,
// SetUseConversion, SetConversion and SetManualFlag would set them in that order, and the manual
// value (when manual and not empty) as SetCachedValue would.
struct SKeldaLeafSettings {
  BOOL simulate = FALSE;
  IKeldaSignal* signal = nullptr;
  BOOL useConversion = FALSE;
  IKeldaConversion* conversion = nullptr;
  BOOL manual = FALSE;
  const VARIANT* manualValue = nullptr;
};

// The rate of a tag or key without clients.
inline constexpr DWORD kNoRate = 0xFFFFFFFF;

// Properties that a tag answers itself: its client count and whether its value expired.
inline constexpr DWORD kKeyClientCount = 5002;
inline constexpr DWORD kKeyExpired = 5008;

struct IKeldaTag : IUnknown {
  QUARNEL_INTERFACE_ID(0x6B1D2E42, 0x3C57, 0x4A0E, 0x9F, 0x21, 0x5A, 0x7E, 0x10, 0xC3, 0x47, 0x01);
  // S_OK for the tag's first client, S_FALSE when it had others.
  STDMETHOD(AddClientItem)(IKeldaActivation* activation, DWORD key, IKeldaItem* item) PURE;
  // S_OK when the strictness allows the requested type for the key's canonical type, else S_FALSE.
  STDMETHOD(CheckRequestedType)(DWORD key, VARTYPE requested) PURE;
  STDMETHOD(ChangeClientItemRate)(IKeldaActivation* activation, DWORD rate) PURE;
  // E_FAIL when the change gives another type than the requested one.
  STDMETHOD(ConvertToRequested)(VARIANT* value, VARTYPE requested) PURE;
  STDMETHOD(ConvertFromRequested)(VARIANT* value, VARTYPE requested) PURE;
  STDMETHOD(ToEngineering)(DWORD key, const VARIANT* device, VARIANT* value) PURE;
  STDMETHOD(ToDevice)(DWORD key, const VARIANT* value, VARIANT* device) PURE;
  STDMETHOD(AddClientRef)(LONG delta, LONG* count) PURE;
  // context: the operation that reads or writes (its locale serves property reads); may be null.
  STDMETHOD(Read)(IUnknown* context, DWORD key, FILETIME* timeStamp, WORD* quality, VARIANT* value) PURE;
  STDMETHOD(Write)(IUnknown* context, DWORD key, FILETIME timeStamp, WORD quality, const VARIANT* value) PURE;
  STDMETHOD(GetAccessPath)(LPWSTR* accessPath) PURE;
  STDMETHOD(GetAccessRights)(DWORD key, DWORD* rights) PURE;
  STDMETHOD(GetClientItemCount)(DWORD key, DWORD* count) PURE;
  STDMETHOD(GetTotalClientItemCount)(DWORD* count) PURE;
  STDMETHOD(GetItemID)(LPWSTR* itemID) PURE;
  // The same text as one shared text (in process only), made when the tag keeps it in pieces.
  STDMETHOD(GetSharedItemID)(CSharedText* itemID) PURE;
  // The tag's own text, read without its lock and valid while the tag lives: an ID is set before
  // the tag is shared and kept for the tag's life, so the scanner's cache reads its keys through
  // it in place of a copy per entry.
  STDMETHOD_(CItemIDView, SharedItemID)() PURE;
  STDMETHOD(GetCanonicalType)(DWORD key, VARTYPE* type) PURE;
  STDMETHOD(GetChannelRef)(IKeldaChannel** channel) PURE;
  STDMETHOD(IsExpired)(BOOL* expired) PURE;
  STDMETHOD(GetValueCanonicalType)(DWORD key, VARTYPE* type) PURE;
  STDMETHOD(GetDeviceType)(DWORD key, VARTYPE* type) PURE;
  STDMETHOD(GetEUInfo)(VARIANT* info) PURE;
  STDMETHOD(GetEUType)(LONG* type) PURE;
  // The first use is the one since the client count last left 0, answered while the tag is in
  // use; the last release, answered while it has no client.
  STDMETHOD(GetFirstUseTime)(FILETIME* time) PURE;
  STDMETHOD(GetLastReleaseTime)(FILETIME* time) PURE;
  STDMETHOD(GetManualFlag)(BOOL* manual) PURE;
  STDMETHOD(GetCachedValue)(VARIANT* value) PURE;
  STDMETHOD(GetMaxAge)(DWORD key, DWORD* milliseconds) PURE;
  STDMETHOD(GetScanRate)(DWORD key, float* rate) PURE;
  STDMETHOD(GetKeyRate)(DWORD key, DWORD* rate) PURE;
  // Always 0.
  STDMETHOD(QueryReserved)(DWORD* value) PURE;
  // None with S_FALSE.
  STDMETHOD(GetSignal)(IKeldaSignal** signal) PURE;
  STDMETHOD(GetTimeToExpiry)(DWORD key, FILETIME* interval) PURE;
  STDMETHOD(GetUpdateTime)(DWORD key, FILETIME* time) PURE;
  STDMETHOD(GetValueTime)(DWORD key, FILETIME* time) PURE;
  // S_OK / S_FALSE.
  STDMETHOD(IsBackground)() PURE;
  STDMETHOD(IsForeground)() PURE;
  STDMETHOD(IsBadQuality)(DWORD key) PURE;
  STDMETHOD(IsGoodQuality)(DWORD key) PURE;
  STDMETHOD(IsUncertainQuality)(DWORD key) PURE;
  STDMETHOD(CountRequest)() PURE;
  STDMETHOD(OnMapped)() PURE;
  STDMETHOD(CountRelease)() PURE;
  STDMETHOD(OnUnmapped)() PURE;
  STDMETHOD(SetAccessPath)(LPCWSTR accessPath) PURE;
  STDMETHOD(SetConversion)(IKeldaConversion* conversion) PURE;
  STDMETHOD(SetItemID)(LPCWSTR itemID) PURE;
  // S_FALSE when it already is the tag's channel.
  STDMETHOD(SetChannel)(IKeldaChannel* channel) PURE;
  STDMETHOD(SetManualFlag)(BOOL manual) PURE;
  STDMETHOD(SetCachedValue)(const VARIANT* value) PURE;
  STDMETHOD(SetSignal)(IKeldaSignal* signal) PURE;
  STDMETHOD(BindLeaf)(IKeldaAddressSpace* addressSpace, DWORD count, COPCBranchPos** path, COPCLeafPos* leaf) PURE;
  // BindLeaf on a branch path that other tags may share: the tag takes a reference of its own on
  // path and the leaf (whose parent is the path's last position); the owner is the path's.
  STDMETHOD(BindSharedPath)(CSharedBranchPath* path, COPCLeafPos* leaf) PURE;
  STDMETHOD(Initialize)(IKeldaAddressSpace* addressSpace, DWORD count, COPCBranchPos** path, COPCLeafPos* leaf) PURE;
  STDMETHOD(SetScanner)(IKeldaScanner* scanner) PURE;
  STDMETHOD(SetSimulate)(BOOL simulate) PURE;
  STDMETHOD(SetUseConversion)(BOOL use) PURE;
  // All of a new tag's leaf settings in one call, before the tag is handed out (in process only): a
  // tag that overrides one of the setters above overrides this too.
  STDMETHOD(SetLeafSettings)(const SKeldaLeafSettings& settings) PURE;
  // S_FALSE when clients remain, S_OK when none remain.
  STDMETHOD(RemoveClientItem)(IKeldaActivation* activation, DWORD key, IKeldaItem* item) PURE;
  STDMETHOD(PrepareRead)(IKeldaReadOperation* operation, DWORD count, const DWORD* keys) PURE;
  STDMETHOD(PrepareWrite)(IKeldaWriteOperation* operation, DWORD count, const DWORD* keys) PURE;
  // value must hold a valid VARIANT, which is replaced.
  STDMETHOD(ReadCacheEntry)(DWORD key, FILETIME* updateTime, FILETIME* valueTime, WORD* quality, VARIANT* value,
                            HRESULT* error) PURE;
  STDMETHOD(ApplyDeviceResult)(DWORD key, FILETIME updateTime, FILETIME valueTime, WORD quality,
                               const VARIANT* value, HRESULT error) PURE;
  STDMETHOD(UpdateCacheEntry)(DWORD key, FILETIME updateTime, FILETIME valueTime, WORD quality,
                              const VARIANT* value, HRESULT error) PURE;
  STDMETHOD(SetConversionStrictness)(DWORD level) PURE;
  // S_OK / S_FALSE.
  STDMETHOD(IsInvalidated)() PURE;
  STDMETHOD(RefreshLeafSettings)() PURE;

 protected:
  ~IKeldaTag() = default;
};
inline constexpr const IID& IID_IKeldaTag = IKeldaTag::kIid;
