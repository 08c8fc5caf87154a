#include "runtime/da/OPCGroupAsIOPCAsyncIO.h"

#include "runtime/core/CallTrace.h"
#include "runtime/da/OPCGroup.h"

STDMETHODIMP COPCGroupAsIOPCAsyncIO::Read(DWORD dwConnection, OPCDATASOURCE dwSource, DWORD dwCount,
                                          OPCHANDLE* phServer, DWORD* pTransactionID, HRESULT** ppErrors) {
  return TracedCall(m_pOwner->Component(), L"IOPCAsyncIO::Read", [&] {
    return m_pOwner->_AsyncIORead(dwConnection, dwSource, dwCount, phServer, pTransactionID, ppErrors);
  });
}

STDMETHODIMP COPCGroupAsIOPCAsyncIO::Write(DWORD dwConnection, DWORD dwCount, OPCHANDLE* phServer,
                                           VARIANT* pItemValues, DWORD* pTransactionID, HRESULT** ppErrors) {
  return TracedCall(m_pOwner->Component(), L"IOPCAsyncIO::Write", [&] {
    return m_pOwner->_AsyncIOWrite(dwConnection, dwCount, phServer, pItemValues, pTransactionID, ppErrors);
  });
}

STDMETHODIMP COPCGroupAsIOPCAsyncIO::Refresh(DWORD dwConnection, OPCDATASOURCE dwSource, DWORD* pTransactionID) {
  return TracedCall(m_pOwner->Component(), L"IOPCAsyncIO::Refresh",
                    [&] { return m_pOwner->_AsyncIORefresh(dwConnection, dwSource, pTransactionID); });
}

STDMETHODIMP COPCGroupAsIOPCAsyncIO::Cancel(DWORD dwTransactionID) {
  return TracedCall(m_pOwner->Component(), L"IOPCAsyncIO::Cancel",
                    [&] { return m_pOwner->_AsyncIOCancel(dwTransactionID); });
}
