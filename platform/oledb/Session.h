#pragma once
// The consumer's session on an open data source, with its local transaction.

#include "platform/com/ComPtr.h"
#include "platform/oledb/DataSource.h"
#include "platform/oledb/oledb.h"

class CSession {
 public:
  // E_UNEXPECTED when the data source is not open.
  HRESULT Open(const CDataSource& ds);
  void Close() { m_spOpenRowset.Release(); }

  // The session's local transaction (see ITransactionLocal / ITransaction).
  HRESULT StartTransaction(ISOLEVEL isoLevel = ISOLATIONLEVEL_READCOMMITTED, ULONG isoFlags = 0,
                           ITransactionOptions* pOtherOptions = nullptr, ULONG* pulTransactionLevel = nullptr) const;
  HRESULT Abort(BOID* pboidReason = nullptr, BOOL bRetaining = FALSE, BOOL bAsync = FALSE) const;
  HRESULT Commit(BOOL bRetaining = FALSE, DWORD grfTC = XACTTC_SYNC, DWORD grfRM = 0) const;
  // XACT_E_NOTRANSACTION when none is open.
  HRESULT GetTransactionInfo(XACTTRANSINFO* pInfo) const;

  CComPtr<IOpenRowset> m_spOpenRowset;

 private:
  HRESULT Transaction(CComPtr<ITransactionLocal>& transaction) const;
};
