// The whole road through the document alone: a new database from the template, a configuration
// built and made active by the document, the built program activated by a DA client of this
// process, and the document's edits seen by the client at the program's next configuration check.

#include <signal.h>

#include <algorithm>

#include <string>
#include <vector>

#include "configurator/monitor/OPCServerConnect.h"
#include "opc/OpcInterfaces.h"
#include "opc/opcda.h"
#include "platform/com/ComPtr.h"
#include "platform/com/enumerators.h"
#include "platform/com/objbase.h"
#include "platform/registry/registry.h"
#include "tests/configurator/document/DocumentFixture.h"
#include "tests/runtime/activation/ServerProcesses.h"
#include "tests/support/BuildTree.h"
#include "tests/support/Eventually.h"
#include "tests/support/PymodbusSlave.h"
#include "tests/support/RequiredTools.h"
#include "tests/support/TempRuntimeFolder.h"
#include "tests/support/ui/RegistryProbe.h"

namespace quarnel::test {
namespace {

// Serves twice: to run the program for its registration, and to recognise its processes in
// ServerProcesses.
const std::string kProgram = FromBuildFolder(QUARNEL_PROGRAM_PATH);

// What a client learns of one item ID: the error of its validation and, when known, its type and
// a value read from the device.
struct SItemRead {
  // The initial values describe an item that was not reached: E_FAIL stays if AddItems itself
  // fails, and quality 0, which is bad, stays if the device read does not succeed.
  HRESULT error = E_FAIL;
  VARTYPE type = VT_EMPTY;
  WORD quality = 0;
  CComVariant value;
};

// Joins the document fixture with a registered program and a DA client. The program is not started
// by SetUp but by COM, when Connect creates the server object, so a test can build and activate
// its configuration first.
class DocumentServedTest : public DocumentFixture {
 protected:
  void SetUp() override {
    DocumentFixture::SetUp();
    // A failed ASSERT in the base class only leaves the base class's SetUp, so it has to be
    // checked here before going on.
    if (HasFatalFailure()) return;
    // This process is the client and needs the interface descriptions for its own side of the
    // calls.
    RegisterOpcInterfaceDescriptions();
    // Exit code 0 is S_OK from the registration; Connect depends on the ProgID that it writes.
    ASSERT_EQ(RunProgram(kProgram, {"-RegServer"}), 0);
    // Written before the program is first activated. The tests of edits wait for its periodic
    // configuration check, and this value sets its pace.
    WriteDword(HKEY_LOCAL_MACHINE, "SOFTWARE\\Brevant\\Ardentis and Ardentis", "ConfigurationUpdateRate", 100);
  }
  void TearDown() override {
    // The proxies are released while the program still lives; after the kill their calls would
    // find no one to answer.
    group_.Release();
    server_.Release();
    // Kills instead of waiting for the idle end. The runtime folder limits the search to the
    // processes of this test.
    for (pid_t pid : ServerProcesses(runtime_.Path(), kProgram)) kill(pid, SIGKILL);
  }

  // Goes through the ProgID and so tests the registration too. Its assertions leave only this
  // function, so callers wrap it in ASSERT_NO_FATAL_FAILURE.
  void Connect() {
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(L"Brevant.QuarnelDA.1", &clsid), S_OK);
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IOPCServer, reinterpret_cast<void**>(&server_)),
              S_OK);
    OPCHANDLE handle = 0;
    DWORD revised = 0;
    // An active group with a requested update rate of 1000 ms, client handle 1, no time bias or
    // deadband, and the locale 0x409, US English. The revised rate is not checked.
    ASSERT_EQ(server_->AddGroup(L"Client", TRUE, 1000, 1, nullptr, nullptr, 0x409, &handle, &revised, IID_IOPCItemMgt,
                                reinterpret_cast<IUnknown**>(&group_)),
              S_OK);
  }

  // The leaves at a branch path, browsed down from the top.
  std::vector<std::wstring> Browse(const std::vector<std::wstring>& branches, std::vector<std::wstring>* itemIDs) {
    CComPtr<IOPCBrowseServerAddressSpace> browser;
    EXPECT_EQ(server_->QueryInterface(IID_IOPCBrowseServerAddressSpace, reinterpret_cast<void**>(&browser)), S_OK);
    std::vector<std::wstring> leaves;
    if (!browser) return leaves;
    // The browse position is kept by the server object between calls, so an earlier browse must
    // not decide where this one begins.
    browser->ChangeBrowsePosition(OPC_BROWSE_TO, L"");
    for (const std::wstring& branch : branches)
      EXPECT_EQ(browser->ChangeBrowsePosition(OPC_BROWSE_DOWN, branch.c_str()), S_OK) << platform::text::ToUtf8(branch);
    CComPtr<IEnumString> names;
    // S_FALSE means that there is nothing to list, which gives an empty result like a failure
    // does.
    if (browser->BrowseOPCItemIDs(OPC_LEAF, L"", VT_EMPTY, 0, &names) != S_OK || !names) return leaves;
    LPOLESTR name = nullptr;
    ULONG fetched = 0;
    while (names->Next(1, &name, &fetched) == S_OK && fetched == 1) {
      leaves.emplace_back(name);
      LPWSTR itemID = nullptr;
      // GetItemID resolves the name against the current browse position, so it is asked while the
      // position is still at the branch.
      if (itemIDs != nullptr && browser->GetItemID(name, &itemID) == S_OK) itemIDs->emplace_back(itemID);
      // Name and item ID were allocated for the caller and are freed here. The item ID is still
      // null when it was not asked for, which CoTaskMemFree accepts.
      CoTaskMemFree(itemID);
      CoTaskMemFree(name);
    }
    return leaves;
  }

  // Adds the item, reads it from the device and removes it again.
  SItemRead Read(const std::wstring& itemID) {
    SItemRead read;
    // Zeroed, so the requested data type is VT_EMPTY and the server answers in the item's
    // canonical type.
    OPCITEMDEF definition{};
    definition.szAccessPath = const_cast<LPWSTR>(L"");
    definition.szItemID = const_cast<LPWSTR>(itemID.c_str());
    definition.bActive = TRUE;
    OPCITEMRESULT* results = nullptr;
    HRESULT* errors = nullptr;
    // AddItems returns S_FALSE, a success code, when an item is refused. The verdict on the item
    // is therefore in errors[0], not in the return value.
    if (FAILED(group_->AddItems(1, &definition, &results, &errors)) || errors == nullptr) return read;
    read.error = errors[0];
    // The handle and the type are copied out before the result array is freed.
    const OPCHANDLE handle = results[0].hServer;
    read.type = results[0].vtCanonicalDataType;
    // The blob is an allocation of its own inside the result and has to go before the array that
    // points to it.
    CoTaskMemFree(results[0].pBlob);
    CoTaskMemFree(results);
    CoTaskMemFree(errors);
    // A refused item was not added to the group, so there is nothing to read or remove.
    if (read.error != S_OK) return read;
    CComPtr<IOPCSyncIO> io;
    group_->QueryInterface(IID_IOPCSyncIO, reinterpret_cast<void**>(&io));
    OPCITEMSTATE* states = nullptr;
    HRESULT* readErrors = nullptr;
    OPCHANDLE handles[] = {handle};
    // Only S_OK will do: S_FALSE would mean that the single item has an error and no usable state.
    if (io && io->Read(OPC_DS_DEVICE, 1, handles, &states, &readErrors) == S_OK) {
      read.quality = states[0].wQuality;
      // The value is copied into the result first, then the original in the returned state is
      // cleared, since freeing the array alone would not free a string or array inside it.
      read.value = states[0].vDataValue;
      VariantClear(&states[0].vDataValue);
    }
    CoTaskMemFree(states);
    CoTaskMemFree(readErrors);
    HRESULT* removeErrors = nullptr;
    // Leaves the group as it was. Read is called over and over while a test waits, and each call
    // should validate the item ID anew.
    group_->RemoveItems(1, handles, &removeErrors);
    CoTaskMemFree(removeErrors);
    return read;
  }
  // The error of the item's validation alone; a failed device read does not show in it.
  HRESULT Known(const std::wstring& itemID) { return Read(itemID).error; }

  // Members are destroyed in reverse order, so interface pointers that are still set go before the
  // slave and the runtime folder.
  TempRuntimeFolder runtime_;
  PymodbusSlave slave_;
  CComPtr<IOPCServer> server_;
  CComPtr<IOPCItemMgt> group_;
};

// Builds a configuration of eight item kinds, makes it active and reads it back through the
// program, then edits the document while the program runs and waits until the client sees each
// edit.
TEST_F(DocumentServedTest, TheProgramServesWhatTheDocumentBuiltAndFollowsItsEdits) {
  // The configuration, as a user enters it: texts for codes, names for references.
  CTagLevel* port = AddLevel(AddressSpace(), 200, {{"Name", CComVariant(L"Line")},
                                                   {"TransmissionMode", CComVariant(L"RTU")},
                                                   {"ParityScheme", CComVariant(L"Even")},
                                                   {"Simulate", CComVariant(L"Yes")}});
  ASSERT_NE(port, nullptr);
  CTagLevel* device = AddLevel(port, 201, {{"Name", CComVariant(L"Plc")},
                                           {"Parameters", CComVariant(L"Ideal")},
                                           {"Type", CComVariant(L"984")}});
  ASSERT_NE(device, nullptr);
  CTagLevel* folder = AddLevel(device, 40502, {{"Name", CComVariant(L"Tank")}});
  ASSERT_NE(folder, nullptr);
  // A folder within a folder, which gives item IDs of five parts, such as
  // Line.Plc.Tank.Inlet.Count.
  CTagLevel* subfolder = AddLevel(folder, 40502, {{"Name", CComVariant(L"Inlet")}});
  ASSERT_NE(subfolder, nullptr);
  // Holds a single item and is deleted later, to show that a removed branch disappears for the
  // client.
  CTagLevel* spare = AddLevel(device, 40502, {{"Name", CComVariant(L"Spare")}});
  ASSERT_NE(spare, nullptr);
  // Conversion, signal and alarm definitions are added before the items, because the items refer
  // to them by name.
  ASSERT_NE(Add(RootRow("ConversionsRoot"), 40503, {{"Name", CComVariant(L"Percent")},
                                                    {"Type", CComVariant(L"Linear")},
                                                    {"HighEU", CComVariant(L"100")}}),
            nullptr);
  ASSERT_NE(Add(RootRow("SimulationSignalsRoot"), 40504,
                {{"Name", CComVariant(L"Rise")}, {"Type", CComVariant(L"Ramp")}, {"Amplitude", CComVariant(L"50")}}),
            nullptr);
  CTagLevel* alarms = RootRow("AlarmDefinitionsRoot");
  ASSERT_NE(Add(alarms, 40500, {{"Name", CComVariant(L"Door open")}}), nullptr);
  ASSERT_NE(Add(alarms, 40501, {{"Name", CComVariant(L"Level limits")}, {"UpdateRate", CComVariant(L"500")}}),
            nullptr);

  struct SItem {
    const wchar_t* name;
    const wchar_t* format;
    Texts values;
    // The type expected both as the item's canonical type and as that of the value read.
    VARTYPE type;
  };
  const Texts simulated = {{"Simulate", CComVariant(L"Yes")}, {"SimulationSignal", CComVariant(L"Rise")}};
  // Takes the first list by value, so the shared list of simulation texts is left unchanged.
  const auto with = [](Texts values, const Texts& more) {
    values.insert(values.end(), more.begin(), more.end());
    return values;
  };
  // A converted item serves engineering units as doubles; unsigned formats read a rising ramp,
  // which never leaves their range.
  const SItem items[] = {
      {L"Door", L"BOOL",
       {{"Manual", CComVariant(L"Yes")}, {"ManualValue", CComVariant(L"1")},
        {"GenerateAlarms", CComVariant(L"Yes")}, {"DigitalAlarmDefinition", CComVariant(L"Door open")}},
       VT_BOOL},
      {L"Count", L"INT", simulated, VT_I2},
      {L"Total", L"DINT", {{"Manual", CComVariant(L"Yes")}, {"ManualValue", CComVariant(L"42")}}, VT_I4},
      {L"Raw", L"UINT", simulated, VT_UI2},
      {L"Hours", L"UDINT", simulated, VT_UI4},
      {L"Level", L"REAL",
       with(simulated, {{"UseConversion", CComVariant(L"Yes")}, {"Conversion", CComVariant(L"Percent")},
                        {"GenerateAlarms", CComVariant(L"Yes")}, {"LimitAlarmDefinition", CComVariant(L"Level limits")}}),
       VT_R8},
      {L"Label", L"STRING", {{"Manual", CComVariant(L"Yes")}, {"ManualValue", CComVariant(L"inlet valve")}}, VT_BSTR},
      {L"Profile", L"INT", with(simulated, {{"Vector", CComVariant(L"Yes")}, {"VectorNumElements", CComVariant(L"4")}}),
       static_cast<VARTYPE>(VT_ARRAY | VT_I2)},
  };
  for (const SItem& item : items) {
    // The common texts come first and the item's own after them. For Level, UseConversion appears
    // as No and then as Yes; the VT_R8 expected of it depends on the later one counting.
    Texts values = {{"Name", CComVariant(item.name)}, {"ModbusType", CComVariant(item.format)},
                    {"UseConversion", CComVariant(L"No")}};
    values.insert(values.end(), item.values.begin(), item.values.end());
    ASSERT_NE(Add(subfolder, 203, values), nullptr) << platform::text::ToUtf8(item.name);
  }
  // The positions follow the table above: Door is 0, Count 1 and Total 2. Reordering its first
  // rows would make the later edits hit other items.
  CTagItem* total = subfolder->GetChildItems().at(2);
  CTagItem* count = subfolder->GetChildItems().at(1);
  ASSERT_NE(Add(spare, 203, with({{"Name", CComVariant(L"Unused")}}, simulated)), nullptr);

  // Where the independent slave can run, a line to it: its holding registers hold 0x1000 plus
  // their wire address, which is the item's address - 1.
  const bool peer = ToolsAvailable(PymodbusSlave::MissingPrerequisite());
  // Without the tools for the slave only this extra line is left out; the simulated and manual
  // items are tested all the same.
  if (peer) {
    ASSERT_EQ(slave_.Start("rtu"), "");
    CTagLevel* field = AddLevel(AddressSpace(), 200, {{"Name", CComVariant(L"Field")},
                                                      {"FileName", CComVariant(platform::text::ToWide(slave_.MasterPath()).c_str())},
                                                      {"TransmissionMode", CComVariant(L"RTU")},
                                                      {"BaudRate", CComVariant(L"19200")},
                                                      {"StopBits", CComVariant(L"1")}});
    ASSERT_NE(field, nullptr);
    CTagLevel* slave = AddLevel(field, 201, {{"Name", CComVariant(L"Slave")},
                                             {"Address", CComVariant(LONG{PymodbusSlave::kSlaveAddress})},
                                             {"ReadTimeout", CComVariant(L"10000")}});
    ASSERT_NE(slave, nullptr);
    // Starting address 3 is wire address 2, so this register holds 0x1000 + 2 = 0x1002, the value
    // checked further down.
    ASSERT_NE(Add(slave, 203, {{"Name", CComVariant(L"Register")},
                               {"LocationType", CComVariant(L"Holding Register (word, r/w)")},
                               {"StartingAddress", CComVariant(L"3")},
                               {"ModbusType", CComVariant(L"INT")},
                               {"UseConversion", CComVariant(L"No")}}),
              nullptr);
  }

  // The answer is laid ready before the call, because MakeActive asks the user for confirmation
  // through the services.
  services_.answers = {IDYES};
  ASSERT_TRUE(document_.MakeActive());
  // The active database is passed on through this value: the program finds its path here, so it
  // must be written before the client connects.
  EXPECT_EQ(ReadText(HKEY_LOCAL_MACHINE, "Software\\Brevant\\Ardentis and Ardentis\\Configuration", "FileName"),
            path_);

  ASSERT_NO_FATAL_FAILURE(Connect());
  std::vector<std::wstring> itemIDs;
  std::vector<std::wstring> leaves = Browse({L"Line", L"Plc", L"Tank", L"Inlet"}, &itemIDs);
  // Sorted, because the order in which the server lists the leaves is not part of the test.
  std::sort(leaves.begin(), leaves.end());
  EXPECT_EQ(leaves, (std::vector<std::wstring>{L"Count", L"Door", L"Hours", L"Label", L"Level", L"Profile", L"Raw",
                                               L"Total"}));
  for (const SItem& item : items) {
    const std::wstring itemID = std::wstring(L"Line.Plc.Tank.Inlet.") + item.name;
    SCOPED_TRACE(platform::text::ToUtf8(itemID));
    // The ID that browsing returned must be the one composed from the names of the path, since
    // Read uses the composed one.
    EXPECT_NE(std::find(itemIDs.begin(), itemIDs.end(), itemID), itemIDs.end());
    const SItemRead read = Read(itemID);
    EXPECT_EQ(read.error, S_OK);
    EXPECT_EQ(read.type, item.type);
    // 0xC0 is the OPC quality "good" without a substatus.
    EXPECT_EQ(read.quality, 0xC0);
    EXPECT_EQ(read.value.vt, item.type);
  }
  EXPECT_EQ(Read(L"Line.Plc.Tank.Inlet.Total").value.lVal, 42);
  if (peer) {
    const SItemRead read = Read(L"Field.Slave.Register");
    EXPECT_EQ(read.quality, 0xC0);
    ASSERT_EQ(read.value.vt, VT_I2);
    EXPECT_EQ(read.value.iVal, 0x1002);
  }

  // Edits while it runs, each seen after the program's next check.
  ASSERT_TRUE(Edit(count, {{"Name", CComVariant(L"Counter")}}));
  ASSERT_TRUE(Edit(total, {{"ManualValue", CComVariant(L"43")}}));
  // No ModbusType is given, so the VT_UI2 expected at the end is the type that the document fills
  // in by default.
  ASSERT_NE(Add(subfolder, 203, with({{"Name", CComVariant(L"Added")}, {"UseConversion", CComVariant(L"No")}}, simulated)),
            nullptr);
  // Deletes the branch together with the item in it, which the client must then find unknown.
  ASSERT_TRUE(document_.DeleteItem(spare, nullptr, TRUE));
  // The program takes over edits only at its own check, hence the repeated attempts instead of a
  // single one.
  EXPECT_TRUE(Eventually([&] { return Known(L"Line.Plc.Tank.Inlet.Counter") == S_OK; }));
  EXPECT_TRUE(Eventually([&] { return Known(L"Line.Plc.Tank.Inlet.Added") == S_OK; }));
  // Looks into the database itself, to separate an edit that was not saved from one that the
  // program has not taken over.
  EXPECT_EQ(Rows("SELECT ManualValue FROM DataItems WHERE Name = 'Total'"), "43;");
  // The live item takes its new manual value.
  EXPECT_TRUE(Eventually([&] { return Read(L"Line.Plc.Tank.Inlet.Total").value.lVal == 43; }));
  EXPECT_TRUE(Eventually([&] { return Known(L"Line.Plc.Spare.Unused") == OPC_E_UNKNOWNITEMID; }));
  // Needs no waiting: the old name belongs to the same edit as Counter, which has been seen by
  // now.
  EXPECT_EQ(Known(L"Line.Plc.Tank.Inlet.Count"), OPC_E_UNKNOWNITEMID);
  const SItemRead added = Read(L"Line.Plc.Tank.Inlet.Added");
  EXPECT_EQ(added.quality, 0xC0);
  EXPECT_EQ(added.type, VT_UI2);
}

// The document's monitor link with the program's own client connection, as the monitor pane
// uses it.
class CMonitorServices : public CFakeDocumentServices {
 public:
  // The document becomes the owner of the connection; this class keeps no pointer to it.
  std::unique_ptr<IMonitorConnection> CreateMonitorConnection() override {
    SMonitorSettings settings;
    settings.updateRate = 100;
    return std::make_unique<COPCServerConnect>(settings);
  }
  // Counted instead of noted as a flag, so that a second report of the same loss would show.
  void OnMonitorLost() override { ++lostCalls; }
  int lostCalls = 0;
};

class DocumentMonitorTest : public DocumentServedTest {
 protected:
  // Replaces the fixture's services while it lives.
  CMonitorServices monitor_;
};

// Follows a simulated item through the monitor, kills the program under the open connection,
// expects exactly one message about it, and then connects again to get values from a newly started
// program.
TEST_F(DocumentMonitorTest, LiveValuesUntilTheProgramIsKilledThenTheMonitorSaysSoOnce) {
  CTagLevel* port = AddLevel(AddressSpace(), 200, {{"Name", CComVariant(L"Line")}, {"Simulate", CComVariant(L"Yes")}});
  ASSERT_NE(port, nullptr);
  CTagLevel* device = AddLevel(port, 201, {{"Name", CComVariant(L"Plc")}});
  ASSERT_NE(device, nullptr);
  CTagLevel* folder = AddLevel(device, 40502, {{"Name", CComVariant(L"Tank")}});
  ASSERT_NE(folder, nullptr);
  CTagItem* level = Add(folder, 203, {{"Name", CComVariant(L"Level")}, {"ModbusType", CComVariant(L"REAL")},
                                      {"UseConversion", CComVariant(L"No")}, {"Simulate", CComVariant(L"Yes")},
                                      {"SimulationSignal", CComVariant(L"Sine(T)")}});
  ASSERT_NE(level, nullptr);
  // The answer goes to monitor_, which stands in for the fixture's services_ in this test; one
  // laid in services_ would not be found.
  monitor_.answers = {IDYES};
  ASSERT_TRUE(document_.MakeActive());

  DWORD handle = 0;
  CComVariant value;
  WORD quality = 0;
  FILETIME time{};
  // Takes one update per call and accepts only a good one of this item; others are dropped and
  // Eventually tries again. The call's result is tested first, so values left in the variables
  // from an earlier update cannot pass.
  const auto goodUpdate = [&] {
    return document_.GetNextMonitorUpdate(handle, value, quality, time, FALSE) && handle == level->GetHandle() &&
           quality == 0xC0;
  };
  ASSERT_TRUE(document_.ConnectMonitor());
  EXPECT_EQ(document_.GetItemOPCItemID(level), "Line.Plc.Tank.Level");
  ASSERT_TRUE(document_.AddMonitoredItem({level}));
  ASSERT_TRUE(Eventually(goodUpdate));
  // A REAL without conversion stays a 4-byte float, whereas the converted Level in the test above
  // is served as VT_R8.
  EXPECT_EQ(value.vt, VT_R4);

  // Killed: the next drains find the connection gone, which is said once and handed to the frame.
  const std::vector<pid_t> servers = ServerProcesses(runtime_.Path(), kProgram);
  // Exactly one process must be there, or the kill could hit another one than the monitor's
  // server.
  ASSERT_EQ(servers.size(), 1u);
  // SIGKILL leaves the program no chance to announce its end with ShutdownRequest, so the document
  // has to notice the loss by the broken connection.
  ASSERT_EQ(kill(servers.front(), SIGKILL), 0);
  EXPECT_TRUE(Eventually([&] {
    document_.GetNextMonitorUpdate(handle, value, quality, time, FALSE);
    return !document_.IsMonitorConnected();
  }));
  // Once the loss is known, a further call yields no update, and the counts below show that it
  // does not report the loss again.
  EXPECT_FALSE(document_.GetNextMonitorUpdate(handle, value, quality, time, FALSE));
  const auto told = std::count_if(monitor_.boxes.begin(), monitor_.boxes.end(), [](const auto& box) {
    return box.text == "Can't connect to OPC server.";
  });
  EXPECT_EQ(told, 1);
  EXPECT_EQ(monitor_.lostCalls, 1);

  // Connecting again starts a new program, and the values come back.
  ASSERT_TRUE(document_.ConnectMonitor());
  // The item is added anew, because its earlier registration went with the lost connection.
  ASSERT_TRUE(document_.AddMonitoredItem({level}));
  EXPECT_TRUE(Eventually(goodUpdate));
  // Disconnects before TearDown kills the program, so that this kill is not met by an open
  // monitor.
  document_.DisconnectMonitor();
}

}  // namespace
}  // namespace quarnel::test
