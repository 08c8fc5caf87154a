/*
 * Builds one readable leaf for each row of kPortSettingItems, the table the tags also search by
 * name, so both sides agree on names and types. Leaves already added stay when a later one fails.
 */
#include "runtime/modbus/OPCPortClassBranch.h"

#include "opc/opcda.h"
#include "runtime/core/util/CreateComObject.h"
#include "runtime/modbus/OPCPortClassLeaf.h"
#include "runtime/modbus/OPCPortClassTag.h"

HRESULT COPCPortClassBranch::CreateLeaves() {
  for (const SPortSettingItem& item : kPortSettingItems) {
    const HRESULT hr = AddLeaf(item.name, item.type, item.type, OPC_READABLE, nullptr);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT COPCPortClassBranch::CreateLeafObject(IKeldaMemoryLeaf** leaf) {
  if (leaf == nullptr) return E_POINTER;
  return CreateComObject<COPCPortClassLeaf>(leaf);
}
