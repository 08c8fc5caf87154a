/*
 * Copies a template root's name and row id into its node.
 */
#include "runtime/modbus/TessalyClassBranchRoot.h"

void CTessalyClassBranchRoot::InitFromRecord(const STemplateRootRecord& record) {
  SetName(RecordText(record.name).c_str());
  SetId(record.sequence);
}
