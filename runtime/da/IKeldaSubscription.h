#pragma once
// A group's subscription as the group and its items reach it: the state the delivery of data
// changes needs (rates, active and enable flags, deadband, client group handle, keep-alive) and
// the set of the group's active items. Item changes happen between LockItems and UnlockItems.
// Every client callback of the group leaves the server from here.

#include "platform/automation/types.h"
#include "platform/com/unknown.h"

struct IKeldaActivation;
struct IKeldaComponent;
struct IKeldaDAGroup;
struct IKeldaDAItem;
struct IKeldaScanner;

struct IKeldaSubscription : IUnknown {
  QUARNEL_INTERFACE_ID(0x6B1D2E43, 0x3C57, 0x4A0E, 0x9F, 0x21, 0x5A, 0x7E, 0x10, 0xC3, 0x48, 0x03);
  STDMETHOD(SetComponent)(IKeldaComponent* component) PURE;
  STDMETHOD(SetScanner)(IKeldaScanner* scanner) PURE;
  // The owning group, kept without a reference: the group clears it when it lets go.
  STDMETHOD(SetGroup)(IKeldaDAGroup* group) PURE;
  STDMETHOD(SetMinUpdateRate)(DWORD rate) PURE;
  STDMETHOD(SetDefaultUpdateRate)(DWORD rate) PURE;
  STDMETHOD(SetUpdateMethod)(DWORD method) PURE;
  STDMETHOD(GetUpdateMethod)(DWORD* method) PURE;
  STDMETHOD(SetInitialUpdateDelay)(DWORD milliseconds) PURE;
  // 0 becomes the default rate, any other rate at least the minimum rate.
  STDMETHOD(SetUpdateRate)(DWORD requested) PURE;
  // The revised rate.
  STDMETHOD(GetUpdateRate)(DWORD* rate) PURE;
  // Activation registers every member with its tag; deactivation unregisters them.
  STDMETHOD(SetActive)(BOOL active) PURE;
  // In process: the activation the subscription registers its members with, not counted.
  STDMETHOD_(IKeldaActivation*, Activation)() PURE;
  // S_OK when inactive, S_FALSE when active.
  STDMETHOD(IsInactive)() PURE;
  STDMETHOD(SetEnable)(BOOL enable) PURE;
  STDMETHOD(GetEnable)(BOOL* enable) PURE;
  STDMETHOD(SetPercentDeadband)(FLOAT deadband) PURE;
  STDMETHOD(GetPercentDeadband)(FLOAT* deadband) PURE;
  STDMETHOD(SetClientGroupHandle)(DWORD handle) PURE;
  STDMETHOD(GetClientGroupHandle)(DWORD* handle) PURE;
  // 1 ms is revised to 2 ms (OPC_S_UNSUPPORTEDRATE); 0 turns the keep-alive off.
  STDMETHOD(SetKeepAlive)(DWORD requested, DWORD* revised) PURE;
  STDMETHOD(GetKeepAlive)(DWORD* keepAlive) PURE;
  // Marks the subscription as serving the background poll rather than a client.
  STDMETHOD(SetBackgroundClient)() PURE;
  // A batch of item changes: holds the item lock from LockItems to UnlockItems.
  STDMETHOD(LockItems)() PURE;
  STDMETHOD(UnlockItems)() PURE;
  // Membership of active items: E_INVALIDARG for an inactive item, a duplicate or a non-member.
  STDMETHOD(AddItem)(IKeldaDAItem* item) PURE;
  STDMETHOD(RemoveItem)(IKeldaDAItem* item) PURE;
  // Room for count more items without a reallocation; best effort, so it answers S_OK.
  STDMETHOD(ReserveItems)(DWORD count) PURE;
  // Disables the subscription and cuts off every callback sink.
  STDMETHOD(Disconnect)() PURE;

  // Client callbacks through the IOPCDataCallback connection point. Each runs on the caller's
  // thread with no lock of the subscription held, so a sink may call the server back. They answer
  // S_OK when every sink accepted the call and S_FALSE when one failed or none is connected; a
  // failing sink is neither retried nor disconnected. The arrays stay the caller's.
  // S_OK when an IOPCDataCallback sink is connected, S_FALSE when none.
  STDMETHOD(HasNoCallback)() PURE;
  // Item errors equal to S_FALSE are rewritten to S_OK in place before they are sent.
  STDMETHOD(SendReadComplete)(DWORD transactionID, DWORD count, DWORD* handles, FILETIME* timeStamps,
                              WORD* qualities, VARIANT* values, HRESULT* errors) PURE;
  // Errors as they are given.
  STDMETHOD(SendReadCompleteMaxAge)(DWORD transactionID, DWORD count, DWORD* handles, VARIANT* values,
                                    WORD* qualities, FILETIME* timeStamps, HRESULT* errors) PURE;
  STDMETHOD(SendWriteComplete)(DWORD transactionID, DWORD count, DWORD* handles, HRESULT* errors) PURE;
  STDMETHOD(SendWriteCompleteVQT)(DWORD transactionID, DWORD count, DWORD* handles, HRESULT* errors) PURE;
  STDMETHOD(SendCancelComplete)(DWORD transactionID) PURE;
  // An OnDataChange of these values with this transaction id (the completion of a refresh).
  STDMETHOD(SendRefreshData)(DWORD transactionID, DWORD count, DWORD* handles, VARIANT* values, WORD* qualities,
                             FILETIME* timeStamps, HRESULT* errors) PURE;
  // Reads every member (source 1 the cache, 2 the devices) and sends them as one OnDataChange
  // with the transaction id; a failed read is answered and nothing is sent.
  STDMETHOD(Refresh)(DWORD transactionID, DWORD source) PURE;
  // DA 1.0: reads every member the same way and sends them as one stream with the transaction id
  // to the advise of connection, the read's result as the stream's status (a failure: the header
  // alone). Answers the send's result.
  STDMETHOD(RefreshToConnection)(DWORD connection, DWORD source, DWORD transactionID) PURE;
  // The newest change of an item, kept for the next pass when the update method is 1 (S_OK and
  // nothing otherwise); S_FALSE while updates are stopped. Kept by item, not by client handle: the
  // pass sends it under the handle the item has then, and only while the item is a member.
  STDMETHOD(PushChange)(IKeldaDAItem* item, FILETIME timeStamp, WORD quality, HRESULT error,
                        const VARIANT* value) PURE;

 protected:
  ~IKeldaSubscription() = default;
};
inline constexpr const IID& IID_IKeldaSubscription = IKeldaSubscription::kIid;
