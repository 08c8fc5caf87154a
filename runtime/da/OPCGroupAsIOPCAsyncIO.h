#pragma once
// The DA 1.0 asynchronous interface of a group, as a tear-off made on the first request for it and
// kept until the group goes. Each method is a traced entry step around the group's body; the
// requests of the DA 1.0 calls are made by the tear-off's own factories.

#include "opc/opcda.h"
#include "platform/com/ComObject.h"
#include "runtime/da/IKeldaAsyncRequest.h"

class COPCGroup;

class COPCGroupAsIOPCAsyncIO : public CComTearOffObjectBase<COPCGroup>, public IOPCAsyncIO {
 public:
  BEGIN_COM_MAP(COPCGroupAsIOPCAsyncIO)
  COM_INTERFACE_ENTRY(IOPCAsyncIO)
  END_COM_MAP()

  STDMETHOD(Read)(DWORD dwConnection, OPCDATASOURCE dwSource, DWORD dwCount, OPCHANDLE* phServer,
                  DWORD* pTransactionID, HRESULT** ppErrors) override;
  STDMETHOD(Write)(DWORD dwConnection, DWORD dwCount, OPCHANDLE* phServer, VARIANT* pItemValues,
                   DWORD* pTransactionID, HRESULT** ppErrors) override;
  STDMETHOD(Refresh)(DWORD dwConnection, OPCDATASOURCE dwSource, DWORD* pTransactionID) override;
  STDMETHOD(Cancel)(DWORD dwTransactionID) override;

  virtual HRESULT CreateAsyncRead(IKeldaAsyncRequest** request);
  virtual HRESULT CreateAsyncRefresh(IKeldaAsyncRequest** request);
  virtual HRESULT CreateAsyncWrite(IKeldaAsyncRequest** request);
};
