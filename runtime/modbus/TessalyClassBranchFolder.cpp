/*
 * Copies a template folder's row into its node, reducing any nonzero simulate value to 1.
 */
#include "runtime/modbus/TessalyClassBranchFolder.h"

void CTessalyClassBranchFolder::InitFromRecord(const STemplateFolderRecord& record) {
  SetName(RecordText(record.name).c_str());
  SetSimulate(record.simulate != 0 ? 1 : 0);
  SetId(record.sequence);
}
