/*
 * Makes the setting tag without the path, which the tag takes in its own Initialize.
 */
#include "runtime/modbus/OPCPortClassLeaf.h"

#include "runtime/core/util/CreateComObject.h"
#include "runtime/modbus/OPCPortClassTag.h"

STDMETHODIMP COPCPortClassLeaf::CreateLeafTag(DWORD, COPCBranchPos**, IKeldaTag** tag) {
  return CreateComObject<COPCPortClassTag>(tag);
}
