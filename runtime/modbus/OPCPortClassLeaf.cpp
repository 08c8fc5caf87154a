#include "runtime/modbus/OPCPortClassLeaf.h"

#include "runtime/core/CreateComObject.h"
#include "runtime/modbus/OPCPortClassTag.h"

STDMETHODIMP COPCPortClassLeaf::CreateLeafTag(DWORD, COPCBranchPos**, IKeldaTag** tag) {
  return CreateComObject<COPCPortClassTag>(tag);
}
