/*
 * Wraps a provider session for consumers: Open obtains an IOpenRowset from the data source, and
 * each transaction call queries that same object for ITransactionLocal, forwards its arguments and
 * releases the interface again. No transaction state is kept here, so the provider's answers are
 * passed on unchanged.
 */
#include "platform/oledb/Session.h"

HRESULT CSession::Open(const CDataSource& ds) {
  // Closing first means that a failed Open leaves no earlier session behind, and that
  // CreateSession writes into an empty pointer.
  Close();
  if (!ds.m_spInit) return E_UNEXPECTED;
  CComPtr<IDBCreateSession> factory;
  const HRESULT hr = ds.m_spInit.QueryInterface(&factory);
  if (FAILED(hr)) return hr;
  return factory->CreateSession(nullptr, IID_IOpenRowset, reinterpret_cast<IUnknown**>(&m_spOpenRowset));
}

// Gives E_UNEXPECTED before Open or after Close, which the four callers return without touching
// the provider.
HRESULT CSession::Transaction(CComPtr<ITransactionLocal>& transaction) const {
  if (!m_spOpenRowset) return E_UNEXPECTED;
  return m_spOpenRowset.QueryInterface(&transaction);
}

HRESULT CSession::StartTransaction(ISOLEVEL isoLevel, ULONG isoFlags, ITransactionOptions* pOtherOptions,
                                   ULONG* pulTransactionLevel) const {
  CComPtr<ITransactionLocal> transaction;
  const HRESULT hr = Transaction(transaction);
  return FAILED(hr) ? hr : transaction->StartTransaction(isoLevel, isoFlags, pOtherOptions, pulTransactionLevel);
}

HRESULT CSession::Abort(BOID* pboidReason, BOOL bRetaining, BOOL bAsync) const {
  CComPtr<ITransactionLocal> transaction;
  const HRESULT hr = Transaction(transaction);
  return FAILED(hr) ? hr : transaction->Abort(pboidReason, bRetaining, bAsync);
}

HRESULT CSession::Commit(BOOL bRetaining, DWORD grfTC, DWORD grfRM) const {
  CComPtr<ITransactionLocal> transaction;
  const HRESULT hr = Transaction(transaction);
  return FAILED(hr) ? hr : transaction->Commit(bRetaining, grfTC, grfRM);
}

HRESULT CSession::GetTransactionInfo(XACTTRANSINFO* pInfo) const {
  CComPtr<ITransactionLocal> transaction;
  const HRESULT hr = Transaction(transaction);
  return FAILED(hr) ? hr : transaction->GetTransactionInfo(pInfo);
}
