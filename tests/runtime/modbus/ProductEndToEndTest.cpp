// The product end to end against the independent pymodbus slave: port, device and data-item nodes, the
// product tag and the product scanner's own read and write operations.

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "runtime/modbus/QuarnelDataItem.h"
#include "runtime/modbus/QuarnelRangeData.h"
#include "runtime/modbus/QuarnelScanner.h"
#include "tests/runtime/core/tags/OperationTestSupport.h"
#include "tests/runtime/modbus/ProductTreeSupport.h"
#include "tests/support/PymodbusSlave.h"
#include "tests/support/RequiredTools.h"
#include "tests/support/TempRegistry.h"

namespace quarnel::test {
namespace {

// The memory address space with what the toolkit asks of an item's leaf: its rights and its types.
class CServedSpace : public COPCMemoryAS {
 public:
  // Gives the same rights for every position, so the item's own rights play no part in these
  // tests.
  STDMETHOD(GetLeafPosAccessRights)(COPCLeafPos*, DWORD* rights) override {
    *rights = OPC_READABLE | OPC_WRITEABLE;
    return S_OK;
  }
  STDMETHOD(GetLeafPosDataType)(COPCLeafPos* position, BOOL device, VARTYPE* type) override {
    CComPtr<IKeldaMemoryLeaf> leaf;
    const HRESULT hr = GetLeafOfPos(position, &leaf);
    return FAILED(hr) ? hr : leaf->GetDataType(device, type);
  }
};

struct SItemRead {
  WORD quality;
  CComVariant value;
  HRESULT error;
};

class ProductEndToEnd : public ProductTreeTestOf<CServedSpace> {
 protected:
  // Checks for the needed tools before it starts the slave. The port then opens the path the slave
  // gives for the master's side, and its transmission mode has to match the "rtu" the slave was
  // started with.
  void SetUp() override {
    QUARNEL_REQUIRE_TOOLS(PymodbusSlave::MissingPrerequisite());
    ProductTreeTestOf::SetUp();
    const std::string failed = peer_.Start("rtu");
    ASSERT_TRUE(failed.empty()) << failed;
    SPortRecord port;
    port.name = "COM1";
    port.fileName = peer_.MasterPath();
    port.baudRate = 19200;
    port.byteSize = 8;
    port.transmissionMode = 1;
    port_ = AddNode<CQuarnelPort>(m_root, port);
    scanner_ = MakeObject<CQuarnelScanner>();
  }
  void TearDown() override {
    // TearDown also runs when SetUp stopped early, and then there is no scanner. Otherwise S_OK
    // shows that every port still open was closed without an error.
    if (scanner_) {
      EXPECT_EQ(scanner_->Stop(), S_OK);
    }
  }

  // A device that answers gets long time-outs, a back-stop on a loaded machine; one that stays silent
  // times out soon.
  CComObject<CQuarnelDevice>* AddDevice(const char* name, LONG address, LONG timeoutsToSuspend = 3) {
    const bool answers = address == PymodbusSlave::kSlaveAddress;
    SDeviceRecord row;
    row.name = name;
    row.address = address;
    row.type = 9;
    row.readTimeout = answers ? 10000 : 200;
    row.writeTimeout = answers ? 10000 : 200;
    row.timeoutsToSuspend = timeoutsToSuspend;
    // The suspend period is far longer than a test runs, so a suspended device is not tried again
    // before the test ends.
    row.suspendPeriod = 3600000;
    // The map holds the reference that keeps the node alive; the pointer returned is only borrowed
    // from it.
    CComPtr<CComObject<CQuarnelDevice>>& device = devices_[name];
    device = AddNode<CQuarnelDevice>(port_, row);
    return device;
  }
  // An item on the device of that name; its handle is its position.
  void AddItem(const std::string& device, const std::string& name, LONG type, LONG format, LONG address,
               LONG dataLength = 0) {
    SDataItemRecord row;
    row.name = name;
    row.locationType = type;
    row.modbusType = format;
    row.startingAddress = address;
    row.dataLength = dataLength;
    // The device must have been added under this name before: at() throws for an unknown one.
    AddNode<CQuarnelDataItem>(devices_.at(device), row);
    const std::string path = "COM1." + device + "." + name;
    auto item = MakeObject<CFakeItem>();
    // Taken before the item is stored, so handles run 1, 2, 3 in the order of the calls, and the
    // item with handle h is result h - 1 of Read.
    item->handle = static_cast<DWORD>(group_->byHandle.size() + 1);
    // Each character is widened by itself, which is enough for the plain ASCII names used here.
    item->tag = Tag(std::wstring(path.begin(), path.end()).c_str());
    group_->byHandle[item->handle] = item;
  }

  // Reads all items of the group in one request, in the order of their handles.
  std::vector<SItemRead> Read() {
    const DWORD n = static_cast<DWORD>(group_->byHandle.size());
    std::vector<DWORD> handles, clientHandles(n);
    for (DWORD h = 1; h <= n; ++h) handles.push_back(h);
    std::vector<FILETIME> stamps(n);
    std::vector<WORD> qualities(n);
    std::vector<VARIANT> values(n);
    // The values must be valid empty variants before the call, since they are all cleared
    // afterwards, also those of items that failed.
    for (VARIANT& v : values) VariantInit(&v);
    std::vector<HRESULT> errors(n);
    scanner_->ExecuteRead(group_, n, handles.data(), nullptr, clientHandles.data(), stamps.data(), qualities.data(),
                          values.data(), errors.data());
    std::vector<SItemRead> results;
    for (DWORD i = 0; i < n; ++i) {
      // CComVariant takes its own copy of the value, so the original can be cleared at once
      // without losing the string of a result.
      results.push_back({qualities[i], CComVariant(values[i]), errors[i]});
      VariantClear(&values[i]);
    }
    return results;
  }
  std::vector<HRESULT> Write(const std::vector<std::pair<DWORD, CComVariant>>& writes) {
    std::vector<DWORD> handles;
    std::vector<VARIANT> values;
    for (const auto& [handle, value] : writes) {
      handles.push_back(handle);
      // Copies only the plain VARIANT: a string still belongs to the caller's CComVariant. The
      // copies must therefore not be cleared here, or the string would be freed twice.
      values.push_back(value);
    }
    std::vector<HRESULT> errors(writes.size());
    EXPECT_EQ(scanner_->ExecuteWriteValues(group_, static_cast<DWORD>(writes.size()), handles.data(), nullptr,
                                           values.data(), errors.data()),
              S_OK);
    return errors;
  }

  TempRegistry registry_;
  PymodbusSlave peer_;
  CComPtr<CComObject<CQuarnelPort>> port_;
  std::map<std::string, CComPtr<CComObject<CQuarnelDevice>>> devices_;
  CComPtr<CComObject<CQuarnelScanner>> scanner_;
  CComPtr<CComObject<CFakeGroup>> group_ = MakeObject<CFakeGroup>();
};

// Compares by value whatever integer type the tag returned. A true VT_BOOL becomes -1, which is
// why the coil below is only compared with 0.
double AsNumber(const CComVariant& value) {
  CComVariant number;
  EXPECT_EQ(number.ChangeType(VT_R8, &value), S_OK) << value.vt;
  return number.dblVal;
}

// The slave's holding registers hold 0x1000 + their wire address, which is the item address - 1.
TEST_F(ProductEndToEnd, ItemsReadAndWriteThroughTheSlave) {
  CComObject<CQuarnelDevice>* device = AddDevice("Plc", PymodbusSlave::kSlaveAddress);
  AddItem("Plc", "Count", kRegisterHoldingRegisters, kFormatInt, 3);
  AddItem("Plc", "Level", kRegisterHoldingRegisters, kFormatReal, 5);
  AddItem("Plc", "Run", kRegisterCoils, kFormatBool, 8);
  AddItem("Plc", "Name", kRegisterHoldingRegisters, kFormatString, 10, 4);

  std::vector<SItemRead> r = Read();
  for (const SItemRead& item : r) {
    EXPECT_EQ(item.error, S_OK);
    EXPECT_EQ(item.quality, 0xC0);
  }
  // Item address 3 is wire address 2, so the register holds 0x1002.
  EXPECT_EQ(AsNumber(r[0].value), 0x1002);
  BOOL swap = FALSE;
  ASSERT_EQ(device->GetWordSwap(&swap), S_OK);
  // The REAL at address 5 takes wire addresses 4 and 5, holding 0x1004 and 0x1005. The device's
  // word swap decides which of them is the high half. The bits are copied unchanged, so the floats
  // can be compared exactly.
  const DWORD bits = swap ? 0x10041005u : 0x10051004u;
  float level = 0;
  std::memcpy(&level, &bits, sizeof level);
  ASSERT_EQ(r[1].value.vt, VT_R4);
  EXPECT_EQ(r[1].value.fltVal, level);
  EXPECT_EQ(AsNumber(r[2].value), 0);

  // Handles 1, 3 and 4 are Count, Run and Name; Level is not written. Name has room for four
  // characters, and the shorter text must read back as exactly AB, without padding.
  EXPECT_EQ(Write({{1, CComVariant(LONG{-1234})}, {3, CComVariant(true)}, {4, CComVariant(L"AB")}}),
            (std::vector<HRESULT>{S_OK, S_OK, S_OK}));
  r = Read();
  EXPECT_EQ(r[0].quality, 0xC0);
  EXPECT_EQ(AsNumber(r[0].value), -1234);
  EXPECT_EQ(r[2].quality, 0xC0);
  EXPECT_NE(AsNumber(r[2].value), 0);
  ASSERT_EQ(r[3].value.vt, VT_BSTR);
  EXPECT_STREQ(r[3].value.bstrVal, L"AB");
}

// The slave ignores another slave address: its items go bad, and once the device is suspended they
// report a communication failure without a request.
TEST_F(ProductEndToEnd, SilentDeviceIsSuspendedAfterItsTimeouts) {
  constexpr LONG kTimeouts = 2;
  // No slave listens at the next address, so each request to this device runs into its short
  // time-out.
  AddDevice("Silent", PymodbusSlave::kSlaveAddress + 1, kTimeouts);
  AddDevice("Plc", PymodbusSlave::kSlaveAddress);
  AddItem("Silent", "Count", kRegisterHoldingRegisters, kFormatInt, 3);
  AddItem("Plc", "Count", kRegisterHoldingRegisters, kFormatInt, 3);
  // Each read sends the silent device one request, as it has a single item, so two reads use up
  // its two time-outs. Until then the quality is plain bad, 0x00.
  for (LONG i = 0; i < kTimeouts; ++i) {
    const std::vector<SItemRead> r = Read();
    EXPECT_EQ(r[0].quality, 0x00) << i;
    EXPECT_EQ(r[0].value.vt, VT_EMPTY) << i;
    EXPECT_EQ(r[1].quality, 0xC0) << "the other device on the line still answers";
  }
  const std::vector<SItemRead> r = Read();
  // The third read finds the device suspended: 0x18 in place of 0x00 tells the two states apart,
  // while the other device on the same line stays good.
  EXPECT_EQ(r[0].quality, 0x18);
  EXPECT_EQ(r[0].value.vt, VT_EMPTY);
  EXPECT_EQ(r[1].quality, 0xC0);
}

}  // namespace
}  // namespace quarnel::test
