/*
 * Gathers the Modbus ranges an OPC read needs, polls them in one run and serves item values from
 * the answers. Prepare and SetEntries wrap the base class's work in ReportItems, which receives
 * the four lists, one per register type, that the Add methods fill. CompleteRead must run the
 * query tree before the base class completes the items, as GetRegisters and GetBits hand out what
 * that run brought in. Two flags guarded by m_lock record whether some item was answered without
 * it.
 */
#include "runtime/modbus/QuarnelReadOperation.h"

#include "opc/opcda.h"
#include "runtime/core/util/WriteLock.h"

HRESULT CQuarnelReadOperation::ReportItems(const std::function<HRESULT()>& collect) {
  // Ties each list to its register type; an Add method passes only its list, so this table is
  // where the type is decided.
  return CQuarnelOperationBase::ReportItems(kRangeRead,
                                            {{kRegisterDiscreteInputs, &m_inputs},
                                             {kRegisterInputRegisters, &m_inputRegisters},
                                             {kRegisterCoils, &m_coils},
                                             {kRegisterHoldingRegisters, &m_holdingRegisters}},
                                            collect);
}

STDMETHODIMP CQuarnelReadOperation::Prepare(IKeldaGroup* source, DWORD count, const DWORD* serverHandles,
                                            IKeldaItem** items) {
  return ReportItems([&] { return COPCReadOperation::Prepare(source, count, serverHandles, items); });
}

STDMETHODIMP CQuarnelReadOperation::SetEntries(DWORD count, IKeldaTag** tags, const DWORD* keys) {
  return ReportItems([&] { return COPCReadOperation::SetEntries(count, tags, keys); });
}

HRESULT CQuarnelReadOperation::CompleteRead(DWORD count, DWORD* clientHandles, FILETIME* timeStamps,
                                            WORD* qualities, VARIANT* values, HRESULT* errors) {
  // Held over both the run and the completion. CompleteReadItem and NoteRunValuesTaken take m_lock
  // as well, so it must allow the thread that holds it to enter again.
  CWriteLock lock(&m_lock);
  const HRESULT run = RunQueryTree(Scanner());
  // Completed after a failed run too: its items then take the bad quality of their ranges, where
  // skipping the completion would leave them showing their former values as good and a client's
  // read without an answer per item.
  m_answeredWithoutRun = false;
  const HRESULT completed = COPCReadOperation::CompleteRead(count, clientHandles, timeStamps, qualities, values, errors);
  // Failing the whole read for a failed run would also throw away the answers of items that need no port
  // (simulated ones beside a port whose line cannot be opened): the run's failure only when there are none.
  return FAILED(run) && !m_answeredWithoutRun ? run : completed;
}

HRESULT CQuarnelReadOperation::CompleteReadItem(IKeldaTag* tag, DWORD key, FILETIME* timeStamp, WORD* quality,
                                                VARIANT* value) {
  CWriteLock lock(&m_lock);
  // Cleared for each item and set when GetRegisters or GetBits is called for it. An item that
  // succeeds with the flag still clear needed nothing from the run, and one such item is enough
  // for CompleteRead to return the completion's result after a failed run. A failed item doesn't
  // count.
  m_tookRunValues = false;
  const HRESULT hr = COPCReadOperation::CompleteReadItem(tag, key, timeStamp, quality, value);
  if (SUCCEEDED(hr) && !m_tookRunValues) m_answeredWithoutRun = true;
  return hr;
}

void CQuarnelReadOperation::NoteRunValuesTaken() {
  CWriteLock lock(&m_lock);
  m_tookRunValues = true;
}

STDMETHODIMP CQuarnelReadOperation::AddInputs(IQuarnelDevice* device, WORD start, WORD count) {
  return AddItemRange(m_inputs, device, start, count);
}

STDMETHODIMP CQuarnelReadOperation::AddInputRegisters(IQuarnelDevice* device, WORD start, WORD count) {
  return AddItemRange(m_inputRegisters, device, start, count);
}

STDMETHODIMP CQuarnelReadOperation::AddCoils(IQuarnelDevice* device, WORD start, WORD count) {
  return AddItemRange(m_coils, device, start, count);
}

STDMETHODIMP CQuarnelReadOperation::AddHoldingRegisters(IQuarnelDevice* device, WORD start, WORD count) {
  return AddItemRange(m_holdingRegisters, device, start, count);
}

STDMETHODIMP CQuarnelReadOperation::GetRegisters(IQuarnelDevice* device, LONG registerType, WORD start, WORD count,
                                                 FILETIME* timeStamp, WORD* quality, WORD* values) {
  if (device == nullptr || timeStamp == nullptr || quality == nullptr || (count > 0 && values == nullptr))
    return E_POINTER;
  // Noted before any step that can fail, so an item that asked for polled values counts as
  // depending on the run even when it gets none.
  NoteRunValuesTaken();
  *timeStamp = {0, 0};
  *quality = OPC_QUALITY_BAD;
  // Time stamp and quality are preset above because a failure here returns before TakeValues could
  // set them.
  BOOL reverseBits = FALSE;
  const HRESULT hr = device->GetSwapBits(&reverseBits);
  if (FAILED(hr)) return hr;
  return TakeValues(device, registerType, start, count, timeStamp, quality,
                    [&](const CQuarnelRangeResponse& response, WORD address, WORD n, WORD done, FILETIME* rangeTime,
                        WORD* rangeQuality) {
                      // Writing from values + done lets several ranges fill one array: with 6
                      // values done, the next range starts at values[6].
                      return response.GetRegisters(address, n, reverseBits, rangeTime, rangeQuality, values + done);
                    });
}

STDMETHODIMP CQuarnelReadOperation::GetBits(IQuarnelDevice* device, LONG registerType, WORD start, WORD count,
                                            FILETIME* timeStamp, WORD* quality, LONG* values) {
  if (device == nullptr || timeStamp == nullptr || quality == nullptr || (count > 0 && values == nullptr))
    return E_POINTER;
  NoteRunValuesTaken();
  // Nothing can fail between the pointer checks and this call, so there is no preset here as in
  // GetRegisters; the swap setting isn't read either, since it applies to whole registers.
  return TakeValues(device, registerType, start, count, timeStamp, quality,
                    [&](const CQuarnelRangeResponse& response, WORD address, WORD n, WORD done, FILETIME* rangeTime,
                        WORD* rangeQuality) {
                      return response.GetBits(address, n, rangeTime, rangeQuality, values + done);
                    });
}
