#pragma once
// How a group's DA 1.0 notifications leave its subscription: data changes to every advise, and
// one stream (a read, refresh or write completion) to the advise of one connection.

#include "runtime/da/DataStream.h"

struct IKeldaStreamSender : IUnknown {
  QUARNEL_INTERFACE_ID(0x6B1D2E43, 0x3C57, 0x4A0E, 0x9F, 0x21, 0x5A, 0x7E, 0x10, 0xC3, 0x48, 0xA1);
  // Marks data available and sends every advise its own format of the active items' values,
  // read through the group's IDataObject. Called with no lock of the group or subscription held.
  STDMETHOD(SendStreamDataChange)() PURE;
  // One stream to the advise of connection, in its format or formatOverride (nonzero); all items
  // are included. CONNECT_E_NOCONNECTION for an unknown connection.
  STDMETHOD(SendStreamToConnection)(DWORD connection, CLIPFORMAT formatOverride, DWORD transactionID,
                                    HRESULT status, const SStreamItems* items) PURE;
  // A copy of the advise of a connection (format copied, sink referenced), freed by the caller;
  // CONNECT_E_NOCONNECTION when there is none.
  STDMETHOD(GetAdviseFormat)(DWORD connection, STATDATA* advise) PURE;

 protected:
  ~IKeldaStreamSender() = default;
};
inline constexpr const IID& IID_IKeldaStreamSender = IKeldaStreamSender::kIid;
