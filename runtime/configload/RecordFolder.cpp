/*
 * Applies the simulate flag, then returns the result of the name.
 */
#include "runtime/configload/RecordFolder.h"

#include "platform/kernel/text.h"

HRESULT CRecordFolder::Fill(const char* name, VARIANT_BOOL simulate) {
  SetSimulate(simulate != 0 ? 1 : 0);
  return SetName(platform::text::ToWide(name).c_str());
}
