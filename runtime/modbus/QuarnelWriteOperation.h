#pragma once
// The product's write operation. Its collection has every tag record the addresses it writes and cuts them
// into write requests (coils, then holding registers); its completion lets the toolkit convert each item's
// value, place it into the requests and report the item's outcome, and only then sends the requests. A
// request that gets no answer or a bad one shows in the trace and the device's failures, not at the items.
//
// A request is sent once: the run frees the query tree, so a value placed for one run never goes out with
// another. Places no item filled are never sent.

#include "runtime/core/tags/OPCWriteOperation.h"
#include "runtime/modbus/IQuarnelWriteOperation.h"
#include "runtime/modbus/QuarnelOperationBase.h"

class CQuarnelWriteOperation : public COPCWriteOperation,
                               public CQuarnelOperationBase,
                               public IQuarnelWriteOperation {
 public:
  BEGIN_COM_MAP(CQuarnelWriteOperation)
  COM_INTERFACE_ENTRY(IKeldaOperation)
  COM_INTERFACE_ENTRY(IKeldaWriteOperation)
  COM_INTERFACE_ENTRY(IQuarnelWriteOperation)
  END_COM_MAP()

  CQuarnelWriteOperation() : CQuarnelOperationBase(m_lock) {}

  // The collection: builds a new query tree of write templates.
  STDMETHOD(Prepare)(IKeldaGroup* source, DWORD count, const DWORD* serverHandles, IKeldaItem** items) override;
  HRESULT CompleteWrite(DWORD count, const VARIANT* values, HRESULT* errors) override;

  // IQuarnelWriteOperation
  STDMETHOD(AddCoils)(IQuarnelDevice* device, WORD start, WORD count) override;
  STDMETHOD(AddHoldingRegisters)(IQuarnelDevice* device, WORD start, WORD count) override;
  STDMETHOD(SetRegisters)(IQuarnelDevice* device, LONG registerType, WORD start, WORD count,
                          const WORD* values) override;
  STDMETHOD(SetCoils)(IQuarnelDevice* device, LONG registerType, WORD start, WORD count, const LONG* values) override;

 private:
  CQuarnelAddressMap m_coils;
  CQuarnelAddressMap m_holdingRegisters;
};
