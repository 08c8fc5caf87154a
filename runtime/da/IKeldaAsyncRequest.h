#pragma once
// One asynchronous call of a group: made and filled by the group's entry point, registered under a
// transaction ID and a cancel ID (two process-wide tables), queued once on the DA scheduler, then
// run on a worker, which hands the result to the group's subscription for the client callback.
//
// A request either runs or is withdrawn, never both: Withdraw and the run race for it and exactly
// one wins, so a withdrawn request sends no completion and leaves its group's pending maps and the
// ID tables once.

#include "platform/automation/types.h"
#include "platform/com/unknown.h"

struct IKeldaDAGroup;
struct OPCITEMVQT;

struct IKeldaAsyncRequest : IUnknown {
  QUARNEL_INTERFACE_ID(0x6B1D2E43, 0x3C57, 0x4A0E, 0x9F, 0x21, 0x5A, 0x7E, 0x10, 0xC3, 0x49, 0x05);
  // CONNECT_E_NOCONNECTION when no IOPCDataCallback sink is connected to the group.
  STDMETHOD(CheckCallback)() PURE;
  STDMETHOD(GetCancelID)(DWORD* id) PURE;
  STDMETHOD(GetTransactionID)(DWORD* id) PURE;
  // Enters the request into its group's pending maps and queues its run; E_FAIL (and unregistered)
  // when the scheduler refuses.
  STDMETHOD(Schedule)() PURE;
  STDMETHOD(SetClientTransactionID)(DWORD id) PURE;
  STDMETHOD(GetClientTransactionID)(DWORD* id) PURE;
  // Takes the group, its subscription and its scanner.
  STDMETHOD(SetGroup)(IKeldaDAGroup* group) PURE;
  // Looks up every server handle; the accepted items keep their order. errors (count entries, task
  // memory) goes to the caller. values null: a read; else the values to write, a reference,
  // interface or record refused with OPC_E_BADTYPE. S_FALSE when an item was refused.
  STDMETHOD(SetItems)(DWORD count, const DWORD* serverHandles, const VARIANT* values, HRESULT** errors,
                      DWORD* accepted) PURE;
  // OPC_DS_CACHE or OPC_DS_DEVICE; E_INVALIDARG otherwise.
  STDMETHOD(SetSource)(DWORD source) PURE;
  // The request that a cancel reports on; its client transaction ID becomes this one's.
  STDMETHOD(SetTarget)(IKeldaAsyncRequest* request) PURE;
  // Takes a transaction ID and a cancel ID.
  STDMETHOD(Register)() PURE;
  // Gives both IDs back and releases group, subscription and scanner.
  STDMETHOD(Unregister)() PURE;
  STDMETHOD(Execute)() PURE;
  // Takes a queued request that has not started out of its group's pending maps and the ID tables
  // and removes its task: S_OK; E_FAIL when it started running or was withdrawn before.
  STDMETHOD(Withdraw)() PURE;
  // The DA 1.0 advise that gets the result stream: CONNECT_E_NOCONNECTION when the group has no
  // advise of that connection number or its format is not one this kind of request sends.
  STDMETHOD(SetConnection)(DWORD connection) PURE;

 protected:
  ~IKeldaAsyncRequest() = default;
};
inline constexpr const IID& IID_IKeldaAsyncRequest = IKeldaAsyncRequest::kIid;

struct IKeldaAsync3ReadMaxAge : IUnknown {
  QUARNEL_INTERFACE_ID(0x6B1D2E43, 0x3C57, 0x4A0E, 0x9F, 0x21, 0x5A, 0x7E, 0x10, 0xC3, 0x49, 0x02);
  // One maximum age per requested index; the accepted items keep theirs.
  STDMETHOD(SetMaxAges)(DWORD count, const DWORD* maxAges) PURE;

 protected:
  ~IKeldaAsync3ReadMaxAge() = default;
};
inline constexpr const IID& IID_IKeldaAsync3ReadMaxAge = IKeldaAsync3ReadMaxAge::kIid;

struct IKeldaAsync3WriteVQT : IUnknown {
  QUARNEL_INTERFACE_ID(0x6B1D2E43, 0x3C57, 0x4A0E, 0x9F, 0x21, 0x5A, 0x7E, 0x10, 0xC3, 0x49, 0x03);
  // One entry per requested index; the accepted items keep theirs. A value of a refused type turns
  // its entry of errors into OPC_E_BADTYPE and drops the item; accepted is what remains.
  STDMETHOD(SetVQTs)(DWORD count, HRESULT* errors, const OPCITEMVQT* values, DWORD* accepted) PURE;

 protected:
  ~IKeldaAsync3WriteVQT() = default;
};
inline constexpr const IID& IID_IKeldaAsync3WriteVQT = IKeldaAsync3WriteVQT::kIid;

struct IKeldaAsync3RefreshMaxAge : IUnknown {
  QUARNEL_INTERFACE_ID(0x6B1D2E43, 0x3C57, 0x4A0E, 0x9F, 0x21, 0x5A, 0x7E, 0x10, 0xC3, 0x49, 0x04);
  STDMETHOD(SetMaxAge)(DWORD maxAge) PURE;

 protected:
  ~IKeldaAsync3RefreshMaxAge() = default;
};
inline constexpr const IID& IID_IKeldaAsync3RefreshMaxAge = IKeldaAsync3RefreshMaxAge::kIid;
