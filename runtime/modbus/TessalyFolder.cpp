/*
 * Fills a folder node from its row, linking its template on the way, and hands out the address
 * base kept from that step.
 */
#include "runtime/modbus/TessalyFolder.h"

#include "runtime/addressspace/AddressSpaceLock.h"
#include "runtime/core/util/ReadLock.h"
#include "runtime/modbus/TemplateLink.h"

void CTessalyFolder::InitFromRecord(const SFolderRecord& record) {
  SetName(RecordText(record.name).c_str());
  SetSimulate(record.simulate != 0 ? 1 : 0);
  ApplyTemplateLink(this, record.link, &m_startingAddressBase);
  SetId(record.sequence);
}

STDMETHODIMP CTessalyFolder::GetStartingAddressBase(WORD* base) {
  if (base == nullptr) return E_POINTER;
  // Pairs with the write lock under which ApplyTemplateLink stores the base.
  CReadLock lock(GetAddressSpaceLock());
  *base = m_startingAddressBase;
  return S_OK;
}
