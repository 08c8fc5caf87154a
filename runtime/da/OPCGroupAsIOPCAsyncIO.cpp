/*
 * Gives DA 1.0 clients the asynchronous calls of a group: each entry point opens a trace step and
 * runs the matching _AsyncIO body of the owning group. Read, Write and Refresh pass this object
 * along, so that the group can have the request made by the CreateAsync factories below. Counting
 * is left to the group's bodies.
 */
#include "runtime/da/OPCGroupAsIOPCAsyncIO.h"

#include "runtime/core/process/CallTrace.h"
#include "runtime/core/util/CreateComObject.h"
#include "runtime/da/OPCAsyncRequest.h"
#include "runtime/da/OPCGroup.h"

STDMETHODIMP COPCGroupAsIOPCAsyncIO::Read(DWORD dwConnection, OPCDATASOURCE dwSource, DWORD dwCount,
                                          OPCHANDLE* phServer, DWORD* pTransactionID, HRESULT** ppErrors) {
  return TracedCall(m_pOwner->Component(), L"IOPCAsyncIO::Read", [&] {
    return m_pOwner->_AsyncIORead(*this, dwConnection, dwSource, dwCount, phServer, pTransactionID, ppErrors);
  });
}

STDMETHODIMP COPCGroupAsIOPCAsyncIO::Write(DWORD dwConnection, DWORD dwCount, OPCHANDLE* phServer,
                                           VARIANT* pItemValues, DWORD* pTransactionID, HRESULT** ppErrors) {
  return TracedCall(m_pOwner->Component(), L"IOPCAsyncIO::Write", [&] {
    return m_pOwner->_AsyncIOWrite(*this, dwConnection, dwCount, phServer, pItemValues, pTransactionID, ppErrors);
  });
}

STDMETHODIMP COPCGroupAsIOPCAsyncIO::Refresh(DWORD dwConnection, OPCDATASOURCE dwSource, DWORD* pTransactionID) {
  return TracedCall(m_pOwner->Component(), L"IOPCAsyncIO::Refresh",
                    [&] { return m_pOwner->_AsyncIORefresh(*this, dwConnection, dwSource, pTransactionID); });
}

// Takes the transaction ID handed out by Read, Write or Refresh, as DA 1.0 has no separate cancel
// ID. No request is made, so the object does not pass itself.
STDMETHODIMP COPCGroupAsIOPCAsyncIO::Cancel(DWORD dwTransactionID) {
  return TracedCall(m_pOwner->Component(), L"IOPCAsyncIO::Cancel",
                    [&] { return m_pOwner->_AsyncIOCancel(dwTransactionID); });
}

// The factories only create the request object; the group sets it up and queues it afterwards.
HRESULT COPCGroupAsIOPCAsyncIO::CreateAsyncRead(IKeldaAsyncRequest** request) {
  return CreateComObject<COPCAsyncRead>(request);
}

HRESULT COPCGroupAsIOPCAsyncIO::CreateAsyncRefresh(IKeldaAsyncRequest** request) {
  return CreateComObject<COPCAsyncRefresh>(request);
}

HRESULT COPCGroupAsIOPCAsyncIO::CreateAsyncWrite(IKeldaAsyncRequest** request) {
  return CreateComObject<COPCAsyncWrite>(request);
}
