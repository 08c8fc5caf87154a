#pragma once
// The configurator's side of the end-to-end tests: a simulated port "Line" with a device "Plc"
// written through the document, simulated data items below the device, and what an OPC DA client
// of the runtime answers for an item ID.

#include <string>

#include "runtime/opc/opcda.h"
#include "tests/configurator/document/DocumentTestSupport.h"
#include "tests/runtime/resources/ProductDatabase.h"

namespace quarnel::test {

// The simulated port and device, both with ID 1 in a new database.
inline void WriteSimulatedDevice(CTestDocument& document) {
  document.Insert("Ports", {{"Name", CComVariant(L"Line")}, {"ParentID", CComVariant(LONG{1})},
                            {"Simulate", CComVariant(true)}});
  document.Insert("Devices", {{"Name", CComVariant(L"Plc")}, {"ParentID", CComVariant(LONG{1})},
                              {"Simulate", CComVariant(true)}});
}

// A data item of device 1 fed by the sine signal, without conversion (its type is the Modbus
// type's); its row as written.
inline CRowValues WriteSimulatedItem(CTestDocument& document, const wchar_t* name, LONG modbusType) {
  return document.Insert("DataItemsRoot", {{"Name", CComVariant(name)},
                                           {"ParentID", CComVariant(LONG{1})},
                                           {"Simulate", CComVariant(true)},
                                           {"SimulationSignal", CComVariant(LONG{106})},
                                           {"UseConversion", CComVariant(false)},
                                           {"ModbusType", CComVariant(modbusType)}});
}

// The canonical type the server gives the item, VT_EMPTY when it does not know the item.
inline VARTYPE Validate(IOPCItemMgt* group, const std::wstring& itemID) {
  OPCITEMDEF definition{};
  definition.szAccessPath = const_cast<LPWSTR>(L"");
  definition.szItemID = const_cast<LPWSTR>(itemID.c_str());
  OPCITEMRESULT* results = nullptr;
  HRESULT* errors = nullptr;
  const HRESULT hr = group->ValidateItems(1, &definition, FALSE, &results, &errors);
  const VARTYPE type = hr == S_OK && errors != nullptr && errors[0] == S_OK ? results[0].vtCanonicalDataType : VARTYPE{VT_EMPTY};
  if (results != nullptr) CoTaskMemFree(results[0].pBlob);
  CoTaskMemFree(results);
  CoTaskMemFree(errors);
  return type;
}

}  // namespace quarnel::test
