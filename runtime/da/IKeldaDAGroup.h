#pragma once
// A group as the DA server object, its subscription and its items reach it: the toolkit
// operations beyond the device operations' view (IKeldaGroup). Forwarding operations pass the
// call to the group's subscription and answer E_NOINTERFACE while the group has none (detached).

#include "platform/automation/types.h"
#include "runtime/core/tags/IKeldaGroup.h"

struct IKeldaAsyncRequest;
struct IKeldaComponent;
struct IKeldaConfiguration;
struct IKeldaDAComponent;
struct IKeldaDAItem;
struct IKeldaEnumItem;
struct IKeldaScanner;
struct IKeldaServer;
struct IKeldaSubscription;
struct OPCITEMRESULT;
struct OPCITEMSTATE;
struct OPCITEMVQT;

struct IKeldaDAGroup : IKeldaGroup {
  QUARNEL_INTERFACE_ID(0x6B1D2E43, 0x3C57, 0x4A0E, 0x9F, 0x21, 0x5A, 0x7E, 0x10, 0xC3, 0x48, 0x04);
  STDMETHOD(SetComponent)(IKeldaComponent* component) PURE;
  STDMETHOD(SetDAComponent)(IKeldaDAComponent* daComponent) PURE;
  STDMETHOD(SetScanner)(IKeldaScanner* scanner) PURE;
  // Attach (creates the subscription) or, with null, detach (removes it).
  STDMETHOD(SetServer)(IKeldaServer* server) PURE;
  STDMETHOD(GetServer)(IKeldaServer** server) PURE;
  STDMETHOD(GetScanner)(IKeldaScanner** scanner) PURE;
  STDMETHOD(GetSubscription)(IKeldaSubscription** subscription) PURE;
  STDMETHOD(SetServerGroupHandle)(DWORD handle) PURE;
  STDMETHOD(GetServerGroupHandle)(DWORD* handle) PURE;
  // Stores the name without a check: only the server calls it, when it re-keys the group. (Named
  // apart from IOPCGroupStateMgt::SetName, which the group implements too.)
  STDMETHOD(SetGroupName)(LPCWSTR name) PURE;
  STDMETHOD(GetName)(LPWSTR* name) PURE;  // task memory
  STDMETHOD(SetTimeBias)(LONG minutes) PURE;
  STDMETHOD(SetLocaleID)(LCID locale) PURE;
  STDMETHOD(SetUpdateRate)(DWORD requested) PURE;
  STDMETHOD(GetUpdateRate)(DWORD* rate) PURE;
  STDMETHOD(SetClientGroupHandle)(DWORD handle) PURE;
  STDMETHOD(GetClientGroupHandle)(DWORD* handle) PURE;
  STDMETHOD(SetPercentDeadband)(FLOAT deadband) PURE;
  STDMETHOD(GetPercentDeadband)(FLOAT* deadband) PURE;
  STDMETHOD(SetActive)(BOOL active) PURE;
  STDMETHOD(SetEnable)(BOOL enable) PURE;
  // Setting it drops the group's items; from then on QueryInterface on the group answers E_FAIL.
  STDMETHOD(SetRemoved)(BOOL removed) PURE;
  // S_OK when removed, else S_FALSE.
  STDMETHOD(IsRemoved)() PURE;
  // Keeps the configuration's address space for new items.
  STDMETHOD(AttachConfiguration)(IKeldaConfiguration* configuration) PURE;
  // S_OK / S_FALSE: the copies of the component settings taken when the group attached.
  STDMETHOD(IsAlwaysUpdateTimestamp)() PURE;
  STDMETHOD(IsAlwaysForceUpdate)() PURE;
  // The time of a data change delivered to the client, handed on to the server.
  STDMETHOD(NoteDataChangeTime)(FILETIME time) PURE;
  // Cuts the subscription off from the clients (server shutdown).
  STDMETHOD(Disconnect)() PURE;
  // The item of this group with that server handle, AddRef'd; OPC_E_INVALIDHANDLE otherwise.
  STDMETHOD(LookupItem)(DWORD serverHandle, IKeldaDAItem** item) PURE;
  // One active item per property of the item (client handle 0, no requested type), for the
  // server's property reads through a hidden group; one result and one error per property ID in
  // task memory, S_FALSE when any failed. An item ID that names a property itself: E_NOTIMPL.
  STDMETHOD(AddPropertyItems)(LPCWSTR itemID, DWORD count, const DWORD* propertyIds, OPCITEMRESULT** results,
                              HRESULT** errors) PURE;
  // The removal of IOPCItemMgt::RemoveItems for the server's own groups: the same body, counted as
  // that client call, without its entry trace.
  STDMETHOD(RemoveItems)(DWORD count, const DWORD* serverHandles, HRESULT** errors) PURE;
  // A new, empty item-attribute enumerator (also for the clones of one).
  STDMETHOD(CreateItemEnumerator)(IKeldaEnumItem** enumerator) PURE;
  // The cached values of the positions (items, or server handles when items is null) into the
  // caller's arrays of count entries. Inactive group or item: quality out of service, no value.
  STDMETHOD(ReadCache)(DWORD count, const DWORD* serverHandles, IKeldaItem** items, DWORD* clientHandles,
                       FILETIME* timeStamps, WORD* qualities, VARIANT* values, HRESULT* errors) PURE;
  // The synchronous read of IOPCSyncIO::Read for the server's own groups: the same body, counted
  // as that client call, without its entry trace.
  STDMETHOD(Read)(DWORD source, DWORD count, const DWORD* serverHandles, OPCITEMSTATE** itemValues,
                  HRESULT** errors) PURE;
  // Each item's cached value when it is fresh for its maximum age, the others read from the device
  // in one operation; a null item answers OPC_E_INVALIDHANDLE. The arrays are task memory.
  STDMETHOD(ReadItems)(DWORD count, IKeldaDAItem** items, const DWORD* maxAges, VARIANT** values, WORD** qualities,
                       FILETIME** timeStamps, HRESULT** errors) PURE;
  // Every active item, fresh for one maximum age or read from the device; the arrays are task memory.
  STDMETHOD(RefreshItems)(DWORD maxAge, DWORD* count, DWORD** clientHandles, VARIANT** values,
                          WORD** qualities, FILETIME** timeStamps, HRESULT** errors) PURE;
  // The client handles of the active items, in the order RefreshItems takes them; task memory.
  STDMETHOD(GetActiveClientHandles)(DWORD* count, DWORD** clientHandles) PURE;
  // Values with optional qualities and time stamps, written through the scanner's write pool.
  STDMETHOD(WriteItemsVQT)(DWORD count, const DWORD* serverHandles, const OPCITEMVQT* values, HRESULT** errors) PURE;
  // The pending asynchronous requests, by transaction ID and by cancel ID. Unregistering answers
  // E_FAIL when either key is absent (the other entry still goes): the request must not run.
  STDMETHOD(RegisterRequest)(DWORD transactionID, DWORD cancelID, IKeldaAsyncRequest* request) PURE;
  STDMETHOD(UnregisterRequest)(DWORD transactionID, DWORD cancelID) PURE;

 protected:
  ~IKeldaDAGroup() = default;
};
inline constexpr const IID& IID_IKeldaDAGroup = IKeldaDAGroup::kIid;
