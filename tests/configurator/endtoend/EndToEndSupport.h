#pragma once
// The configurator's side of the end-to-end tests: a simulated port "Line" with a device "Plc"
// written through the document, simulated data items below the device, and what an OPC DA client
// of the runtime answers for an item ID.

#include <string>

#include "opc/opcda.h"
#include "runtime/core/process/OPCModule.h"
#include "runtime/quarnel.h"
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

// The runtime started in this process on the database named by "FileName", with a DA client's
// server object and one inactive group; stopped again when the object goes.
class CInProcessRuntime {
 public:
  // Empty when started, else what failed.
  std::string Start() {
    if (QuarnelStartInProcess() != S_OK) return "the runtime did not start";
    started_ = true;
    if (CoCreateInstance(CLSID_QuarnelServer, nullptr, CLSCTX_LOCAL_SERVER, IID_IOPCServer,
                         reinterpret_cast<void**>(&server)) != S_OK)
      return "no DA server object";
    _pOPCModule->FindComponent(0, &component);
    if (!component) return "no component";
    OPCHANDLE handle = 0;
    DWORD revised = 0;
    if (server->AddGroup(L"Client", FALSE, 1000, 1, nullptr, nullptr, 0x409, &handle, &revised, IID_IOPCItemMgt,
                         reinterpret_cast<IUnknown**>(&group)) != S_OK)
      return "no group";
    return std::string();
  }
  ~CInProcessRuntime() {
    group.Release();
    server.Release();
    component.Release();
    if (started_) QuarnelStopInProcess();
  }

  CComPtr<IOPCServer> server;
  CComPtr<IKeldaComponent> component;
  CComPtr<IOPCItemMgt> group;

 private:
  bool started_ = false;
};

}  // namespace quarnel::test
