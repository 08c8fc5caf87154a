#pragma once
// The toolkit's class branch filled from a template root's row: its name. The address space keeps
// it in its registry under the table's name and the row's ID.

#include "runtime/addressspace/OPCClassBranch.h"
#include "runtime/configload/AddressSpaceAccessors.h"
#include "runtime/configload/IRecordNode.h"

class CRecordClassBranch : public COPCClassBranch, public IRecordNode<CTemplateFoldersRootAccessor> {
 public:
  HRESULT InitFromRecord(const CTemplateFoldersRootAccessor& record, IKeldaConfiguration* configuration) override;
};
