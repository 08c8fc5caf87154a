#pragma once
// The product's write operation. Its collection has every tag record the addresses it writes and cuts them
// into write requests (coils, then holding registers); its completion lets the toolkit convert each item's
// value, place it into the requests and report the item's outcome, and only then sends the requests. A
// request that gets no answer or a bad one shows in the trace and the device's failures, not at the items.
//
// A request is sent once: the run frees the query tree, so a value placed for one run never goes out with
// another. Places no item filled are never sent.
//
// A write that reaches one port fails whole when that port's line cannot be opened; among several ports
// such a port, or one whose task could not be queued, fails alone: each item that placed a value for it
// gets its failure.

#include <map>
#include <set>
#include <utility>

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
  // Notes which ports the item's values are placed for.
  HRESULT CompleteWriteItem(IKeldaTag* tag, DWORD key, FILETIME timeStamp, WORD quality,
                            const VARIANT* value) override;

  // IQuarnelWriteOperation
  STDMETHOD(AddCoils)(IQuarnelDevice* device, WORD start, WORD count) override;
  STDMETHOD(AddHoldingRegisters)(IQuarnelDevice* device, WORD start, WORD count) override;
  STDMETHOD(SetRegisters)(IQuarnelDevice* device, LONG registerType, WORD start, WORD count,
                          const WORD* values) override;
  STDMETHOD(SetCoils)(IQuarnelDevice* device, LONG registerType, WORD start, WORD count, const LONG* values) override;

 private:
  using ItemKey = std::pair<IKeldaTag*, DWORD>;
  // Records that the item being written places values for the device's port. S_OK outside a completion;
  // the device's failure; E_OUTOFMEMORY.
  HRESULT NotePlacement(IQuarnelDevice* device);
  // Gives every item that placed values for a port that failed in the run that port's failure; whether
  // any did.
  bool ReportPortFailures(HRESULT* errors);

  CQuarnelAddressMap m_coils;
  CQuarnelAddressMap m_holdingRegisters;
  // While a completion runs: the item being written, and the ports each (tag, key) placed values for.
  const ItemKey* m_writing = nullptr;
  std::map<ItemKey, std::set<CComPtr<IQuarnelPort>, SInterfaceIdentityLess>> m_placedPorts;
};
