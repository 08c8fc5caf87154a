#pragma once
// The scanner: owns the tags and their cache and runs the device operations.

#include "platform/automation/types.h"
#include "platform/com/unknown.h"

struct IKeldaAddressSpace;
struct IKeldaChannel;
struct IKeldaComponent;
struct IKeldaGroup;
struct IKeldaItem;
struct IKeldaReadOperation;
struct IKeldaWriteOperation;
struct IKeldaConfiguration;
struct IKeldaTag;
class CResolvedItemPath;

// One value for UpdateTagsByItemId: what a device delivered for an item's cache key.
struct SKeldaTagUpdate {
  LPWSTR accessPath;
  LPWSTR itemID;
  DWORD key;
  FILETIME updateTime;
  FILETIME valueTime;
  WORD quality;
  VARIANT value;
  HRESULT error;
};

struct IKeldaScanner : IUnknown {
  QUARNEL_INTERFACE_ID(0x6B1D2E40, 0x3C57, 0x4A0E, 0x9F, 0x21, 0x5A, 0x7E, 0x10, 0xC3, 0x44, 0x04);
  STDMETHOD(Start)() PURE;
  STDMETHOD(Stop)() PURE;
  STDMETHOD(SetComponent)(IKeldaComponent* component) PURE;
  STDMETHOD(SetConfiguration)(IKeldaConfiguration* configuration) PURE;
  STDMETHOD(GetConfiguration)(IKeldaConfiguration** configuration) PURE;
  STDMETHOD(GetComponent)(IKeldaComponent** component) PURE;
  // The tag cache: one tag per item ID in use, shared by its clients and kept a while (dormant)
  // after the last one has gone. *tag may hold a tag, which is released first; the caller owns the
  // reference handed out and gives it back with ReleaseTag. requester: the asking subscription, or
  // null; not used here.
  STDMETHOD(RequestTag)(LPCWSTR accessPath, LPCWSTR itemID, IUnknown* requester, IKeldaTag** tag) PURE;
  // The same for a canonical ID that the address space's ResolveItemIDPath answered with resolved
  // (may be null): a new tag is made on the path kept there.
  STDMETHOD(RequestResolvedTag)(LPCWSTR accessPath, LPCWSTR itemID, IUnknown* requester, CResolvedItemPath* resolved,
                                IKeldaTag** tag) PURE;
  // Room in the cache for count more tags, asked before a batch of requests; best effort, so it
  // answers S_OK.
  STDMETHOD(ReserveTags)(DWORD count) PURE;
  // E_FAIL for a tag that is not in the cache.
  STDMETHOD(ReleaseTag)(IUnknown* requester, IKeldaTag* tag) PURE;
  STDMETHOD(RequestTagPublic)(LPCWSTR accessPath, LPCWSTR itemID, IKeldaTag** tag) PURE;
  STDMETHOD(ReleaseTagPublic)(IKeldaTag* tag) PURE;
  // The cached tag of an item ID without counting a client: S_OK, or S_FALSE and null.
  STDMETHOD(LookupTag)(LPCWSTR accessPath, LPCWSTR itemID, IKeldaTag** tag) PURE;
  // May answer null.
  STDMETHOD(GetAddressSpace)(IKeldaAddressSpace** addressSpace) PURE;
  STDMETHOD(QueryTag)(IKeldaTag* tag, DWORD* value) PURE;
  // Hands each record to the cached tag of its item ID; records of items without a tag are skipped.
  STDMETHOD(UpdateTagsByItemId)(DWORD count, const SKeldaTagUpdate* records) PURE;
  // Fresh operations from the scanner's factories, not from its pools.
  STDMETHOD(CreateReadOperationPublic)(IKeldaReadOperation** operation) PURE;
  STDMETHOD(CreateWriteOperationPublic)(IKeldaWriteOperation** operation) PURE;
  // Device reads and writes on a pooled operation: at most 20 reads and 5 writes run at once in
  // the scanner; further callers wait. items may be null (the source finds them by server handle);
  // the result arrays have count entries and are filled in place. S_FALSE when a position failed.
  STDMETHOD(ExecuteRead)(IKeldaGroup* source, DWORD count, const DWORD* serverHandles, IKeldaItem** items,
                         DWORD* clientHandles, FILETIME* timeStamps, WORD* qualities, VARIANT* values,
                         HRESULT* errors) PURE;
  // A write of values alone: good quality and no time stamp for every position.
  STDMETHOD(ExecuteWriteValues)(IKeldaGroup* source, DWORD count, const DWORD* serverHandles, IKeldaItem** items,
                                const VARIANT* values, HRESULT* errors) PURE;
  STDMETHOD(ExecuteWrite)(IKeldaGroup* source, DWORD count, const DWORD* serverHandles, IKeldaItem** items,
                          const VARIANT* values, const DWORD* qualityPresent, const WORD* qualities,
                          const DWORD* timeStampPresent, const FILETIME* timeStamps, HRESULT* errors) PURE;
  // The same execution on an operation that the caller brings (and has prepared).
  STDMETHOD(ExecuteReadOn)(IKeldaReadOperation* operation, IUnknown* runSource, DWORD count, DWORD* clientHandles,
                           FILETIME* timeStamps, WORD* qualities, VARIANT* values, HRESULT* errors) PURE;
  STDMETHOD(ExecuteWriteOn)(IKeldaWriteOperation* operation, IUnknown* runSource, DWORD count,
                            const VARIANT* values, const DWORD* qualityPresent, const WORD* qualities,
                            const DWORD* timeStampPresent, const FILETIME* timeStamps, HRESULT* errors) PURE;
  // The eleven tag counts, published as counters 180-190.
  STDMETHOD(GetDormantTagCount)(DWORD* count) PURE;
  STDMETHOD(GetRequestedTagCount)(DWORD* count) PURE;
  STDMETHOD(GetExpiredTagCount)(DWORD* count) PURE;
  STDMETHOD(GetGoodTagCount)(DWORD* count) PURE;
  STDMETHOD(GetBadTagCount)(DWORD* count) PURE;
  STDMETHOD(GetBackgroundExpiredTagCount)(DWORD* count) PURE;
  STDMETHOD(GetTagCount)(DWORD* count) PURE;
  STDMETHOD(GetForegroundOnlyTagCount)(DWORD* count) PURE;
  STDMETHOD(GetBackgroundOnlyTagCount)(DWORD* count) PURE;
  STDMETHOD(GetForegroundTagCount)(DWORD* count) PURE;
  STDMETHOD(GetBackgroundTagCount)(DWORD* count) PURE;
  // The channel of a name that polls at a rate, created when there is none.
  STDMETHOD(GetChannel)(LPCWSTR name, DWORD rate, IKeldaChannel** channel) PURE;
  // Alarms and Events notifications, built as the category's kind of event and handed to the A&E
  // subcomponent.
  STDMETHOD(FireSimpleEvent)(LPCWSTR source, LPCWSTR area, FILETIME time, LPCWSTR message, DWORD categoryID,
                             DWORD severity, DWORD attributeCount, const DWORD* attributeIDs,
                             const VARIANT* attributeValues) PURE;
  STDMETHOD(FireTrackingEvent)(LPCWSTR source, LPCWSTR area, FILETIME time, LPCWSTR message, DWORD categoryID,
                               DWORD severity, LPCWSTR actorID, DWORD attributeCount, const DWORD* attributeIDs,
                               const VARIANT* attributeValues) PURE;

  // --- scanning, channels, periodic work and events ---
  // The subscription of a DA group (owner): made, bound to the component, this scanner and the
  // owner, and counted as a scan client; *subscription is its IUnknown. E_NOTIMPL when no layer
  // has registered a creator (SetSubscriptionCreator).
  STDMETHOD(CreateSubscription)(IUnknown* owner, IUnknown** subscription) PURE;
  // E_INVALIDARG for a subscription that this scanner did not make.
  STDMETHOD(RemoveSubscription)(IUnknown* subscription) PURE;
  // Scan clients: the first starts the device side; the last stops it ScannerStopDelay ms later
  // (at once when that is 0 or the delayed stop cannot be scheduled) unless a new one comes first.
  STDMETHOD(AddScanClient)() PURE;
  STDMETHOD(RemoveScanClient)() PURE;
  // Drops a channel from the map (the channel stops itself); E_INVALIDARG when it is not there.
  STDMETHOD(ReleaseChannel)(LPCWSTR name, IKeldaChannel* channel) PURE;
  // The pause gate: refresh passes and the periodic work wait while it is closed. Not counted,
  // so one Resume opens it.
  STDMETHOD(Pause)() PURE;
  STDMETHOD(Resume)() PURE;
  STDMETHOD(WaitWhilePaused)() PURE;
  // Objects served by the one periodic task, which runs at the shortest of their periods. An
  // object added again keeps its period; the others answer E_INVALIDARG for an unknown object.
  STDMETHOD(AddPeriodicClient)(IUnknown* client, DWORD period) PURE;
  STDMETHOD(RemovePeriodicClient)(IUnknown* client) PURE;
  STDMETHOD(ChangePeriodicClientRate)(IUnknown* client, DWORD period) PURE;
  // Dispatches on the event type (1 simple, 2 tracking, 4 condition); E_INVALIDARG for others.
  STDMETHOD(FireEvent)(LPCWSTR source, LPCWSTR area, FILETIME time, LPCWSTR message, DWORD eventType,
                       DWORD categoryID, DWORD severity, LPCWSTR actorID, LPCWSTR conditionName,
                       LPCWSTR subconditionName, WORD changeMask, WORD newState, WORD quality, BOOL ackRequired,
                       FILETIME activeTime, DWORD cookie, DWORD attributeCount, const DWORD* attributeIDs,
                       const VARIANT* attributeValues) PURE;
  STDMETHOD(FireConditionEvent)(LPCWSTR source, LPCWSTR area, FILETIME time, LPCWSTR message, DWORD categoryID,
                                DWORD severity, LPCWSTR actorID, LPCWSTR conditionName, LPCWSTR subconditionName,
                                WORD changeMask, WORD newState, WORD quality, BOOL ackRequired, FILETIME activeTime,
                                DWORD cookie, DWORD attributeCount, const DWORD* attributeIDs,
                                const VARIANT* attributeValues) PURE;

 protected:
  ~IKeldaScanner() = default;
};
inline constexpr const IID& IID_IKeldaScanner = IKeldaScanner::kIid;
