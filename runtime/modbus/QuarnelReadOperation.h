#pragma once
// The product's read operation. Its collection has every tag record the addresses its value needs and cuts
// them into the query tree (discrete inputs, input registers, coils, holding registers, in that order on
// the wire); its completion runs the tree and then lets the toolkit hand every tag its registers or bits.
//
// A run that fails (its only port cannot be opened, or memory ran out) still completes the items: those it
// served get a bad quality and an empty value, never their former good value. The read fails with the run's
// failure only when no item was answered without the run; otherwise each item keeps its own result.

#include "runtime/core/tags/OPCReadOperation.h"
#include "runtime/modbus/IQuarnelReadOperation.h"
#include "runtime/modbus/QuarnelOperationBase.h"

class CQuarnelReadOperation : public COPCReadOperation, public CQuarnelOperationBase, public IQuarnelReadOperation {
 public:
  BEGIN_COM_MAP(CQuarnelReadOperation)
  COM_INTERFACE_ENTRY(IKeldaOperation)
  COM_INTERFACE_ENTRY(IKeldaReadOperation)
  COM_INTERFACE_ENTRY(IQuarnelReadOperation)
  END_COM_MAP()

  CQuarnelReadOperation() : CQuarnelOperationBase(m_lock) {}

  // The collections, of a request or of a channel's entries: each builds a new query tree.
  STDMETHOD(Prepare)(IKeldaGroup* source, DWORD count, const DWORD* serverHandles, IKeldaItem** items) override;
  STDMETHOD(SetEntries)(DWORD count, IKeldaTag** tags, const DWORD* keys) override;
  HRESULT CompleteRead(DWORD count, DWORD* clientHandles, FILETIME* timeStamps, WORD* qualities, VARIANT* values,
                       HRESULT* errors) override;
  // Notes whether an item was answered without taking values out of the run.
  HRESULT CompleteReadItem(IKeldaTag* tag, DWORD key, FILETIME* timeStamp, WORD* quality, VARIANT* value) override;

  // IQuarnelReadOperation
  STDMETHOD(AddInputs)(IQuarnelDevice* device, WORD start, WORD count) override;
  STDMETHOD(AddInputRegisters)(IQuarnelDevice* device, WORD start, WORD count) override;
  STDMETHOD(GetRegisters)(IQuarnelDevice* device, LONG registerType, WORD start, WORD count, FILETIME* timeStamp,
                          WORD* quality, WORD* values) override;
  STDMETHOD(GetBits)(IQuarnelDevice* device, LONG registerType, WORD start, WORD count, FILETIME* timeStamp,
                     WORD* quality, LONG* values) override;
  STDMETHOD(AddCoils)(IQuarnelDevice* device, WORD start, WORD count) override;
  STDMETHOD(AddHoldingRegisters)(IQuarnelDevice* device, WORD start, WORD count) override;

 private:
  HRESULT ReportItems(const std::function<HRESULT()>& collect);
  void NoteRunValuesTaken();

  CQuarnelAddressMap m_inputs;
  CQuarnelAddressMap m_coils;
  CQuarnelAddressMap m_inputRegisters;
  CQuarnelAddressMap m_holdingRegisters;
  // While a completion runs: whether the item being read took values out of the run, and whether any
  // item was answered without doing so.
  bool m_tookRunValues = false;
  bool m_answeredWithoutRun = false;
};
