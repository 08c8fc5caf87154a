// The runtime started inside the test process from a configuration database that names one serial
// port, one device and items of every format, with the pymodbus slave on the line: a DA client adds the
// items, values are read and written through the product scanner, and the device goes bad, suspended
// and good again as the slave stops, the line goes and both come back.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "opc/opcda.h"
#include "platform/com/objbase.h"
#include "platform/kernel/text.h"
#include "platform/registry/registry.h"
#include "runtime/addressspace/IKeldaMemoryAS.h"
#include "runtime/addressspace/IKeldaMemoryDataItem.h"
#include "runtime/core/process/OPCComponent.h"
#include "runtime/core/process/OPCModule.h"
#include "runtime/modbus/IQuarnelDevice.h"
#include "runtime/modbus/QuarnelDeviceState.h"
#include "runtime/modbus/QuarnelScanner.h"
#include "runtime/quarnel.h"
#include "tests/runtime/configload/ConfigurationTestSupport.h"
#include "tests/runtime/core/process/ComponentTestSupport.h"
#include "tests/runtime/core/tags/OperationTestSupport.h"
#include "tests/runtime/da/RecordingDataSink.h"
#include "tests/runtime/resources/ProductClientScenario.h"
#include "tests/runtime/resources/ProductDatabase.h"
#include "tests/support/PymodbusSlave.h"
#include "tests/support/RequiredTools.h"
#include "tests/support/TempRegistry.h"

namespace quarnel::test {
namespace {

// The clock the device's suspension is measured on.
std::atomic<ULONGLONG> g_now{1000};
ULONGLONG TestClock() { return g_now.load(); }

const std::vector<SFormatItem>& kItems = FormatItems();

class ProductDatabaseEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    QUARNEL_REQUIRE_TOOLS(PymodbusSlave::MissingPrerequisite());
    const std::string failed = peer_.Start("rtu");
    ASSERT_TRUE(failed.empty()) << failed;
    ASSERT_LE(peer_.MasterPath().size(), 50u) << "Ports.FileName holds 50 characters";

    path_ = folder_.File("Config.mdb");
    const SProductDatabase database = FormatItemsDatabase(peer_.MasterPath());
    timeoutsToSuspend_ = database.timeoutsToSuspend;
    const std::string written = WriteProductDatabase(path_, database);
    ASSERT_TRUE(written.empty()) << written;
    ASSERT_TRUE(UseProductDatabase(path_));

    ASSERT_EQ(QuarnelStartInProcess(), S_OK);
    started_ = true;
    ASSERT_EQ(CoCreateInstance(CLSID_QuarnelServer, nullptr, CLSCTX_LOCAL_SERVER, IID_IOPCServer,
                               reinterpret_cast<void**>(&server_)),
              S_OK);
    _pOPCModule->FindComponent(0, &component_);
    ASSERT_TRUE(component_);
    CComPtr<IKeldaScanner> scanner;
    ASSERT_EQ(component_->GetScanner(&scanner), S_OK);
    scanner_ = scanner;
    ASSERT_TRUE(scanner_);
  }
  void TearDown() override {
    group_.Release();
    server_.Release();
    scanner_.Release();
    component_.Release();
    if (started_) QuarnelStopInProcess();
  }

  void Insert(const std::string& table, const std::string& values, long id) {
    Write(path_, "INSERT INTO [" + table + "] " + values);
    MarkChanged(path_, table, id);
  }

  CComPtr<IKeldaMemoryAS> Space() {
    CComPtr<IKeldaConfiguration> configuration;
    CComPtr<IKeldaAddressSpace> space;
    if (FAILED(component_->GetConfiguration(&configuration)) || FAILED(configuration->GetAddressSpace(&space)))
      return nullptr;
    return CComQIPtr<IKeldaMemoryAS>(space);
  }

  // The device's communication state, made now and measured on the test's clock.
  void UseTestClock() {
    CComPtr<IKeldaMemoryBranch> branch;
    ASSERT_EQ(Space()->FindBranch(L"COM1.Plc", &branch), S_OK);
    CComQIPtr<IQuarnelDevice> device(branch);
    CComQIPtr<IQuarnelScanner> scanner(scanner_);
    ASSERT_TRUE(device && scanner);
    CComPtr<IQuarnelDeviceState> state;
    ASSERT_EQ(scanner->GetDeviceState(device, &state), S_OK);
    auto* concrete = dynamic_cast<CQuarnelDeviceState*>(state.p);
    ASSERT_NE(concrete, nullptr);
    concrete->SetClock(&TestClock);
  }

  // The client adds every item to a group of its own; the scanner's tags of the items then serve reads.
  // The group stays inactive, so no channel polls beside the test's reads and each read is one
  // transaction.
  void AddItems() {
    OPCHANDLE groupHandle = 0;
    DWORD revised = 0;
    ASSERT_EQ(server_->AddGroup(L"Items", FALSE, 1000, 7, nullptr, nullptr, 0x409, &groupHandle, &revised,
                                IID_IOPCItemMgt, reinterpret_cast<IUnknown**>(&group_)),
              S_OK);
    std::vector<std::wstring> ids;
    for (const SFormatItem& item : kItems) ids.push_back(ProductItemID(item.name));
    ASSERT_EQ(AddFormatItems(group_, ids).size(), ids.size());

    for (size_t i = 0; i < ids.size(); ++i) {
      auto item = MakeObject<CFakeItem>();
      item->handle = static_cast<DWORD>(i + 1);
      ASSERT_EQ(scanner_->RequestTagPublic(L"", ids[i].c_str(), &item->tag), S_OK) << kItems[i].name;
      reader_->byHandle[item->handle] = item;
    }
  }

  // One device read of the items (all when none are named) through the product scanner, as a group's
  // read does.
  std::vector<SRead> Read(std::vector<EFormatItem> items = {}) {
    if (items.empty())
      for (size_t i = 0; i < kItems.size(); ++i) items.push_back(static_cast<EFormatItem>(i));
    const DWORD n = static_cast<DWORD>(items.size());
    std::vector<DWORD> handles, clientHandles(n);
    for (EFormatItem item : items) handles.push_back(static_cast<DWORD>(item + 1));
    std::vector<FILETIME> stamps(n);
    std::vector<WORD> qualities(n);
    std::vector<VARIANT> values(n);
    for (VARIANT& v : values) VariantInit(&v);
    std::vector<HRESULT> errors(n);
    scanner_->ExecuteRead(reader_, n, handles.data(), nullptr, clientHandles.data(), stamps.data(), qualities.data(),
                          values.data(), errors.data());
    std::vector<SRead> reads;
    for (DWORD i = 0; i < n; ++i) {
      reads.push_back({qualities[i], CComVariant(values[i])});
      VariantClear(&values[i]);
    }
    return reads;
  }
  HRESULT WriteItem(EFormatItem item, const CComVariant& value) {
    const DWORD handle = static_cast<DWORD>(item + 1);
    VARIANT raw = value;
    HRESULT error = E_FAIL;
    EXPECT_EQ(scanner_->ExecuteWriteValues(reader_, 1, &handle, nullptr, &raw, &error), S_OK);
    return error;
  }
  static void ExpectAll(const std::vector<SRead>& reads, WORD quality) {
    for (size_t i = 0; i < reads.size(); ++i) EXPECT_EQ(reads[i].quality, quality) << kItems[i].name;
  }

  TempRegistry registry_;
  TempFolder folder_;
  PymodbusSlave peer_;
  std::string path_;
  long timeoutsToSuspend_ = 0;
  bool started_ = false;
  CComPtr<IOPCServer> server_;
  CComPtr<IOPCItemMgt> group_;
  CComPtr<IKeldaComponent> component_;
  CComPtr<IKeldaScanner> scanner_;
  CComPtr<CComObject<CFakeGroup>> reader_ = MakeObject<CFakeGroup>();
};

double AsNumber(const CComVariant& value) {
  CComVariant number;
  EXPECT_EQ(number.ChangeType(VT_R8, &value), S_OK) << value.vt;
  return number.dblVal;
}

TEST_F(ProductDatabaseEndToEnd, ItemsOfEveryFormatReadAndWriteThroughTheSlave) {
  AddItems();
  std::vector<SRead> r = Read();
  ExpectAll(r, 0xC0);
  for (size_t i = 0; i < r.size(); ++i) {
    if (!kItems[i].initial.empty()) {
      EXPECT_EQ(Numbers(r[i].value), kItems[i].initial) << kItems[i].name;
    }
  }
  ASSERT_EQ(r[kReal].value.vt, VT_R4);
  ASSERT_EQ(r[kVector].value.vt, VT_ARRAY | VT_I2);

  // The device changes a register itself: both items on it follow at the next read.
  ASSERT_TRUE(peer_.SetHoldingRegister(2, 0x2222));
  const std::vector<SRead> changed = Read({kInt, kBit12});
  EXPECT_EQ(AsNumber(changed[0].value), 0x2222);
  EXPECT_EQ(AsNumber(changed[1].value), 0);  // bit 12 of 0x2222 is clear

  EXPECT_EQ(WriteItem(kInt, CComVariant(LONG{-1234})), S_OK);
  EXPECT_EQ(WriteItem(kCoil, CComVariant(true)), S_OK);
  EXPECT_EQ(WriteItem(kText, CComVariant(L"AB")), S_OK);
  r = Read();
  ExpectAll(r, 0xC0);
  EXPECT_EQ(AsNumber(r[kInt].value), -1234);
  EXPECT_NE(AsNumber(r[kCoil].value), 0);
  ASSERT_EQ(r[kText].value.vt, VT_BSTR);
  EXPECT_STREQ(r[kText].value.bstrVal, L"AB");
  EXPECT_NE(AsNumber(r[kBit12].value), 0) << "the bit field reads the register written beside it";
}

TEST_F(ProductDatabaseEndToEnd, AClientBrowsesSubscribesReadsAndWritesThroughTheGroup) {
  RunProductClientScenario(server_, [&] { ASSERT_TRUE(peer_.SetHoldingRegister(kIntWireAddress, kChangedValue)); });
  ExpectWrittenToTheSlave(peer_);
}

// One item, so that every read is one transaction.
TEST_F(ProductDatabaseEndToEnd, AStoppedSlaveSuspendsTheDeviceAndAReturningOneIsPolledAgain) {
  AddItems();
  UseTestClock();
  ASSERT_EQ(Read({kInt})[0].quality, 0xC0);

  peer_.StopSlave();
  for (long failure = 0; failure < timeoutsToSuspend_; ++failure) EXPECT_EQ(Read({kInt})[0].quality, 0x00) << failure;
  EXPECT_EQ(Read({kInt})[0].quality, 0x18);

  ASSERT_TRUE(peer_.StartSlave().empty());
  EXPECT_EQ(Read({kInt})[0].quality, 0x18) << "still suspended";
  g_now += 60000;
  const SRead back = Read({kInt})[0];
  EXPECT_EQ(back.quality, 0xC0);
  EXPECT_EQ(AsNumber(back.value), 0x1002);
}

TEST_F(ProductDatabaseEndToEnd, ALineThatGoesAndComesBackUnderTheSameNameIsOpenedAgain) {
  AddItems();
  UseTestClock();
  ExpectAll(Read(), 0xC0);

  peer_.Unplug();
  const std::vector<SRead> gone = Read();
  for (size_t i = 0; i < gone.size(); ++i) EXPECT_NE(gone[i].quality, 0xC0) << kItems[i].name;

  ASSERT_TRUE(peer_.Replug().empty());
  g_now += 60000;  // past any suspension the failures caused
  ExpectAll(Read(), 0xC0);
}

// The running runtime follows the database at its next check, as the configurator edits it.
TEST_F(ProductDatabaseEndToEnd, TheRunningRuntimeFollowsEditsRenamesDeletionsAndAnotherDatabase) {
  AddItems();
  ASSERT_EQ(Read({kInt})[0].quality, 0xC0);

  // The same name at another address: the item is refreshed in place and read from there.
  Write(path_, "UPDATE DataItemsRoot SET StartingAddress = 6 WHERE Name = 'Int'");
  MarkChanged(path_, "DataItemsRoot", kInt + 1);
  ASSERT_EQ(component_->CheckConfiguration(), S_OK);
  SRead r = Read({kInt})[0];
  EXPECT_EQ(r.quality, 0xC0);
  EXPECT_EQ(AsNumber(r.value), 0x1005);

  // A renamed device carries its items; a new item appears, a deleted one goes.
  Write(path_, "UPDATE Devices SET Name = 'Boiler' WHERE ID = 1");
  MarkChanged(path_, "Devices", 1);
  Insert("DataItemsRoot",
         "(ID, ParentID, Name, Sequence, UseConversion, LocationType, ModbusType, StartingAddress) "
         "VALUES (100, 1, 'Added', 0, 0, 4, 3, 41)",
         100);
  DeleteRow(path_, "DataItemsRoot", kUint + 1);
  ASSERT_EQ(component_->CheckConfiguration(), S_OK);
  CComPtr<IKeldaMemoryLeaf> leaf;
  EXPECT_FALSE(SUCCEEDED(Space()->FindLeaf(L"COM1.Plc.Int", &leaf)));
  EXPECT_FALSE(SUCCEEDED(Space()->FindLeaf(L"COM1.Boiler.Uint", &leaf)));
  for (LPCWSTR id : {L"COM1.Boiler.Int", L"COM1.Boiler.Added"}) {
    auto item = MakeObject<CFakeItem>();
    item->handle = 100;
    ASSERT_EQ(scanner_->RequestTagPublic(L"", id, &item->tag), S_OK);
    reader_->byHandle[item->handle] = item;
    HRESULT error = E_FAIL;
    WORD quality = 0;
    CComVariant value;
    DWORD handle = 100, clientHandle = 0;
    FILETIME stamp{};
    scanner_->ExecuteRead(reader_, 1, &handle, nullptr, &clientHandle, &stamp, &quality, &value, &error);
    EXPECT_EQ(quality, 0xC0);
    EXPECT_EQ(AsNumber(value), id == std::wstring(L"COM1.Boiler.Int") ? 0x1005 : 0x1028);
  }

  // Another database named by "FileName" replaces the whole tree.
  const std::string other = folder_.File("Other.mdb");
  CopyTemplate(other);
  Write(other, "INSERT INTO Ports (ID, ParentID, Name, Sequence, TransmissionMode, FileName, BaudRate, ByteSize) "
               "VALUES (1, 1, 'COM2', 1, 1, '" + peer_.MasterPath() + "', 19200, 8);"
               "INSERT INTO Devices (ID, ParentID, Name, Sequence, Address, Type, ReadTimeout) "
               "VALUES (1, 1, 'Plc', 1, 17, 9, 3000);");
  ASSERT_TRUE(UseProductDatabase(other));
  ASSERT_EQ(component_->CheckConfiguration(), S_OK);
  CComPtr<IKeldaMemoryBranch> branch;
  EXPECT_EQ(Space()->FindBranch(L"COM2.Plc", &branch), S_OK);
  EXPECT_FALSE(SUCCEEDED(Space()->FindLeaf(L"COM1.Boiler.Int", &leaf)));
}

// A client's active group that subscribes to its items, adds them with client handles from 1 and reads
// them through IOPCSyncIO.
class CClientGroup {
 public:
  CClientGroup(IOPCServer* server, DWORD rate, const std::vector<std::wstring>& ids) {
    OPCHANDLE handle = 0;
    DWORD revised = 0;
    EXPECT_EQ(server->AddGroup(L"", TRUE, rate, 7, nullptr, nullptr, 0x409, &handle, &revised, IID_IOPCItemMgt,
                               reinterpret_cast<IUnknown**>(&items_)),
              S_OK);
    if (!items_) return;
    sinkRef_ = CRecordingDataSink::Make(&sink_);
    cookie_ = AdviseDataCallback(items_, sinkRef_, &point_);
    EXPECT_NE(cookie_, 0u);
    std::vector<OPCITEMDEF> definitions(ids.size());
    for (size_t i = 0; i < ids.size(); ++i) {
      definitions[i] = {};
      definitions[i].szAccessPath = const_cast<LPWSTR>(L"");
      definitions[i].szItemID = const_cast<LPWSTR>(ids[i].c_str());
      definitions[i].bActive = TRUE;
      definitions[i].hClient = static_cast<OPCHANDLE>(i + 1);
    }
    OPCITEMRESULT* results = nullptr;
    HRESULT* errors = nullptr;
    EXPECT_EQ(items_->AddItems(static_cast<DWORD>(ids.size()), definitions.data(), &results, &errors), S_OK);
    for (size_t i = 0; results != nullptr && i < ids.size(); ++i) {
      EXPECT_EQ(errors[i], S_OK) << platform::text::ToUtf8(ids[i]);
      servers_.push_back(results[i].hServer);
      canonical_.push_back(results[i].vtCanonicalDataType);
      CoTaskMemFree(results[i].pBlob);
    }
    CoTaskMemFree(results);
    CoTaskMemFree(errors);
    items_->QueryInterface(IID_IOPCSyncIO, reinterpret_cast<void**>(&io_));
  }
  ~CClientGroup() {
    if (point_) point_->Unadvise(cookie_);
  }

  VARTYPE Canonical(size_t index) const { return index < canonical_.size() ? canonical_[index] : VARTYPE{VT_ILLEGAL}; }

  // Waits until OnDataChange delivers, for the item at index, a quality and value that satisfy
  // wanted; each item's deliveries are looked at once, in order.
  bool WaitForDelivery(size_t index, const std::function<bool(WORD, const CComVariant&)>& wanted) {
    size_t& seen = seen_[index];
    for (; sink_ != nullptr && sink_->WaitFor(seen + 1);) {
      const std::vector<SCallbackRecord> records = sink_->Records();
      while (seen < records.size()) {
        const SCallbackRecord& record = records[seen++];
        if (record.kind != ECallback::DataChange) continue;
        for (size_t i = 0; i < record.handles.size(); ++i)
          if (record.handles[i] == index + 1 && wanted(record.qualities[i], record.values[i])) return true;
      }
    }
    return false;
  }
  bool WaitForValue(size_t index, double value) {
    return WaitForDelivery(index, [&](WORD quality, const CComVariant& delivered) {
      return quality == 0xC0 && Numbers(delivered) == std::vector<double>{value};
    });
  }

  // The item at index read from the source given.
  SRead Read(OPCDATASOURCE source, size_t index) {
    SRead read{0, CComVariant()};
    ReadWithResult(source, index, &read);
    return read;
  }
  // The same, answering the call's result; the item's code goes to error when given.
  HRESULT ReadWithResult(OPCDATASOURCE source, size_t index, SRead* read, HRESULT* error = nullptr) {
    if (!io_ || index >= servers_.size()) return E_UNEXPECTED;
    OPCITEMSTATE* states = nullptr;
    HRESULT* errors = nullptr;
    OPCHANDLE server = servers_[index];
    const HRESULT hr = io_->Read(source, 1, &server, &states, &errors);
    if (states != nullptr) {
      *read = {states[0].wQuality, CComVariant(states[0].vDataValue)};
      VariantClear(&states[0].vDataValue);
    }
    if (errors != nullptr && error != nullptr) *error = errors[0];
    CoTaskMemFree(states);
    CoTaskMemFree(errors);
    return hr;
  }
  HRESULT Write(size_t index, const CComVariant& value) {
    if (!io_ || index >= servers_.size()) return E_FAIL;
    OPCHANDLE server = servers_[index];
    VARIANT raw = value;
    HRESULT* errors = nullptr;
    HRESULT hr = io_->Write(1, &server, &raw, &errors);
    if (errors != nullptr && SUCCEEDED(hr)) hr = errors[0];
    CoTaskMemFree(errors);
    return hr;
  }

 private:
  CComPtr<IOPCItemMgt> items_;
  CComPtr<IOPCSyncIO> io_;
  CRecordingDataSink* sink_ = nullptr;
  CComPtr<IUnknown> sinkRef_;
  CComPtr<IConnectionPoint> point_;
  DWORD cookie_ = 0;
  std::map<size_t, size_t> seen_;  // by item index: the deliveries looked at
  std::vector<OPCHANDLE> servers_;
  std::vector<VARTYPE> canonical_;
};

// An item at another address after the edit is polled there: its subscription delivers the new
// register's value, the group unchanged.
TEST_F(ProductDatabaseEndToEnd, AnEditedAddressReachesTheSubscribedItem) {
  ASSERT_TRUE(peer_.SetHoldingRegister(99, 111));
  ASSERT_TRUE(peer_.SetHoldingRegister(199, 222));
  Insert("DataItemsRoot",
         "(ID, ParentID, Name, Sequence, UseConversion, LocationType, ModbusType, StartingAddress) "
         "VALUES (100, 1, 'Moved', 0, 0, 4, 3, 100)",
         100);
  ASSERT_EQ(component_->CheckConfiguration(), S_OK);
  CClientGroup client(server_, 200, {ProductItemID("Moved")});
  ASSERT_TRUE(client.WaitForValue(0, 111));

  Write(path_, "UPDATE DataItemsRoot SET StartingAddress = 200 WHERE ID = 100");
  MarkChanged(path_, "DataItemsRoot", 100);
  ASSERT_EQ(component_->CheckConfiguration(), S_OK);
  EXPECT_TRUE(client.WaitForValue(0, 222)) << "the subscription kept polling the old register";
  const SRead cached = client.Read(OPC_DS_CACHE, 0);
  EXPECT_EQ(cached.quality, 0xC0);
  EXPECT_EQ(Numbers(cached.value), std::vector<double>{222});
}

// A manual item keeps its value on the device side of its conversion, so a client's write reads
// back as written, from the device, the cache and the subscription alike, and never reaches the
// slave.
TEST_F(ProductDatabaseEndToEnd, AManualItemWithAConversionReadsBackWhatAClientWrote) {
  Insert("Conversions",
         "(ID, ParentID, Name, Sequence, Type, LowEU, HighEU, LowIR, HighIR, Clamping, LowClamp, HighClamp) "
         "VALUES (200, 1, 'Fraction', 0, 1, 0, 1, 0, 10000, 0, 0, 1)",
         200);
  Insert("DataItemsRoot",
         "(ID, ParentID, Name, Sequence, Simulate, Manual, ManualValue, UseConversion, Conversion, LocationType, "
         "ModbusType, StartingAddress) VALUES (100, 1, 'Hand', 0, 0, -1, '5000', -1, 200, 4, 3, 50)",
         100);
  ASSERT_EQ(component_->CheckConfiguration(), S_OK);
  const int slaveHeld = peer_.HoldingRegister(49);
  CClientGroup client(server_, 100, {ProductItemID("Hand")});
  EXPECT_EQ(client.Canonical(0), VT_R8);
  ASSERT_TRUE(client.WaitForValue(0, 0.5));
  EXPECT_EQ(Numbers(client.Read(OPC_DS_DEVICE, 0).value), std::vector<double>{0.5});

  ASSERT_EQ(client.Write(0, CComVariant(0.25)), S_OK);
  for (OPCDATASOURCE source : {OPC_DS_DEVICE, OPC_DS_CACHE}) {
    const SRead back = client.Read(source, 0);
    EXPECT_EQ(back.quality, 0xC0) << source;
    EXPECT_EQ(Numbers(back.value), std::vector<double>{0.25}) << source;
  }
  EXPECT_TRUE(client.WaitForValue(0, 0.25));
  // A later client of the same item starts from the tag's value.
  CClientGroup later(server_, 100, {ProductItemID("Hand")});
  CComVariant first;
  EXPECT_TRUE(later.WaitForDelivery(0, [&](WORD quality, const CComVariant& value) {
    first = value;
    return quality == 0xC0;
  }));
  EXPECT_EQ(Numbers(first), std::vector<double>{0.25});
  EXPECT_EQ(Numbers(later.Read(OPC_DS_CACHE, 0).value), std::vector<double>{0.25});
  EXPECT_EQ(peer_.HoldingRegister(49), slaveHeld) << "a manual item wrote to the device";

  // Switched out of manual by an edit, the subscribed item shows the device's register again.
  Write(path_, "UPDATE DataItemsRoot SET Manual = 0 WHERE ID = 100");
  MarkChanged(path_, "DataItemsRoot", 100);
  ASSERT_EQ(component_->CheckConfiguration(), S_OK);
  EXPECT_TRUE(client.WaitForDelivery(0, [&](WORD quality, const CComVariant& value) {
    const std::vector<double> read = Numbers(value);
    return quality == 0xC0 && read.size() == 1 && std::abs(read[0] - slaveHeld / 10000.0) < 1e-9;
  }));
}

// A refreshed row whose conversion and alarm definitions name rows that do not exist leaves the item
// without them, as a new item of that row would be: its type is the device's, and with its conversion
// switched on but missing it reads bad. A row that names no conversion any more does the same.
TEST_F(ProductDatabaseEndToEnd, AnEditedRowWithoutItsConversionAndAlarmsLeavesTheItemWithoutThem) {
  ASSERT_TRUE(peer_.SetHoldingRegister(149, 4321));
  Insert("Conversions",
         "(ID, ParentID, Name, Sequence, Type, LowEU, HighEU, LowIR, HighIR, Clamping, LowClamp, HighClamp) "
         "VALUES (200, 1, 'Thousand', 0, 1, 0, 1000, 0, 10000, 0, 0, 1000)",
         200);
  Insert("DigitalAlarmDefinitions", "(ID, ParentID, Name, Sequence) VALUES (300, 1, 'Open', 0)", 300);
  Insert("LimitAlarmDefinitions", "(ID, ParentID, Name, Sequence) VALUES (301, 1, 'Level', 0)", 301);
  Insert("DataItemsRoot",
         "(ID, ParentID, Name, Sequence, UseConversion, Conversion, DigitalAlarmDefinition, LimitAlarmDefinition, "
         "LocationType, ModbusType, StartingAddress) VALUES (100, 1, 'Scaled', 0, -1, 200, 300, 301, 4, 3, 150)",
         100);
  ASSERT_EQ(component_->CheckConfiguration(), S_OK);
  // Whether the item holds a digital and a limit alarm definition.
  auto definitions = [&] {
    std::pair<bool, bool> held;
    CComPtr<IKeldaMemoryLeaf> leaf;
    EXPECT_EQ(Space()->FindLeaf(L"COM1.Plc.Scaled", &leaf), S_OK);
    CComQIPtr<IKeldaMemoryDataItem> item(leaf);
    if (!item) return held;
    CComPtr<IUnknown> digital, limit;
    item->GetDigitalAlarmDefinition(&digital);
    item->GetLimitAlarmDefinition(&limit);
    return std::pair<bool, bool>(digital != nullptr, limit != nullptr);
  };
  // A new client's canonical type of the item and its device read.
  auto added = [&](VARTYPE* canonical) {
    CClientGroup client(server_, 1000, {ProductItemID("Scaled")});
    *canonical = client.Canonical(0);
    return client.Read(OPC_DS_DEVICE, 0);
  };
  auto edit = [&](const std::string& columns) {
    // Without the relationships: a foreign database may hold ids that name no row.
    RunDirect(path_, "UPDATE DataItemsRoot SET " + columns + " WHERE ID = 100");
    MarkChanged(path_, "DataItemsRoot", 100);
    ASSERT_EQ(component_->CheckConfiguration(), S_OK);
  };
  EXPECT_EQ(definitions(), std::make_pair(true, true));
  VARTYPE canonical = VT_EMPTY;
  SRead read = added(&canonical);
  EXPECT_EQ(canonical, VT_R8);
  EXPECT_EQ(read.quality, 0xC0);
  EXPECT_DOUBLE_EQ(AsNumber(read.value), 432.1);

  edit("Conversion = 999, DigitalAlarmDefinition = 998, LimitAlarmDefinition = 997");
  EXPECT_EQ(definitions(), std::make_pair(false, false));
  read = added(&canonical);
  EXPECT_EQ(canonical, VT_I2);
  EXPECT_EQ(read.quality & 0xC0, 0) << "read through the conversion the row no longer names";

  edit("Conversion = 200");
  EXPECT_DOUBLE_EQ(AsNumber(added(&canonical).value), 432.1);
  edit("Conversion = 0");
  read = added(&canonical);
  EXPECT_EQ(canonical, VT_I2);
  EXPECT_EQ(read.quality & 0xC0, 0);
}

// The port's settings items go bad with its data items when the port is deleted.
TEST_F(ProductDatabaseEndToEnd, PortSettingsItemsOfADeletedPortGoBad) {
  CClientGroup client(server_, 100, {L"COM1.BaudRate", ProductItemID("Int")});
  ASSERT_TRUE(client.WaitForValue(0, 19200));
  ASSERT_TRUE(client.WaitForValue(1, 0x1002));

  DeleteRow(path_, "Ports", 1);
  ASSERT_EQ(component_->CheckConfiguration(), S_OK);
  for (size_t index : {0, 1})
    EXPECT_TRUE(client.WaitForDelivery(index, [](WORD quality, const CComVariant&) { return quality == 0x04; }))
        << index;
  EXPECT_EQ(client.Read(OPC_DS_CACHE, 0).quality, 0x04);
  EXPECT_EQ(client.Read(OPC_DS_DEVICE, 0).quality & 0xC0, 0);

  // A device read answers each item of the deleted port, the data item as the settings item: its
  // port is not opened again, so the read must not depend on it.
  for (size_t index : {0, 1}) {
    SRead read{0xC0, CComVariant()};
    HRESULT error = S_OK;
    EXPECT_EQ(client.ReadWithResult(OPC_DS_DEVICE, index, &read, &error), S_FALSE) << index;
    EXPECT_EQ(error, E_ABORT) << index;
    EXPECT_EQ(read.quality, 0) << index;
  }
  EXPECT_EQ(client.Write(1, CComVariant(LONG{5})), E_ABORT);
}

// A cache read right after the removal, long before the item's channel passes again, finds the
// item gone bad rather than unknown.
TEST_F(ProductDatabaseEndToEnd, ACacheReadAfterAPortsDeletionFindsItsItemsBad) {
  CClientGroup client(server_, 3600000, {ProductItemID("Int")});
  ASSERT_EQ(Numbers(client.Read(OPC_DS_DEVICE, 0).value), std::vector<double>{0x1002});
  ASSERT_EQ(client.Read(OPC_DS_CACHE, 0).quality, 0xC0);
  DeleteRow(path_, "Ports", 1);
  ASSERT_EQ(component_->CheckConfiguration(), S_OK);
  SRead read{0xC0, CComVariant()};
  HRESULT error = E_FAIL;
  EXPECT_EQ(client.ReadWithResult(OPC_DS_CACHE, 0, &read, &error), S_OK);
  EXPECT_EQ(error, S_OK);
  EXPECT_EQ(read.quality, 0x04);
  EXPECT_EQ(read.value.vt, VT_EMPTY);
}

}  // namespace
}  // namespace quarnel::test
