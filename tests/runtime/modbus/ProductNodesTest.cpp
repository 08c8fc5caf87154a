// The product's nodes filled from their rows: device models and limits, template links, data items,
// the port-settings items, and the scanner's ports and device states.
#include <gtest/gtest.h>

#include "platform/com/ComVariant.h"
#include "runtime/core/signals/OPCConversionBase.h"
#include "runtime/modbus/MinimumRTUFrameTimeout.h"
#include "runtime/modbus/OPCPortClassTag.h"
#include "runtime/modbus/QuarnelDataItem.h"
#include "runtime/modbus/QuarnelScanner.h"
#include "runtime/modbus/TemplateLink.h"
#include "runtime/modbus/TessalyClassBranchRoot.h"
#include "runtime/modbus/TessalyFolder.h"
#include "tests/runtime/modbus/ProductTreeSupport.h"

namespace quarnel::test {
namespace {

// Stands in for the parameters object of a custom model. Its getters give fixed answers, and the
// setters refuse, since the device only has to read from it.
class CTestParameters : public CComObjectRootEx<CComMultiThreadModel>, public IQuarnelDeviceParameters {
 public:
  BEGIN_COM_MAP(CTestParameters)
  COM_INTERFACE_ENTRY(IQuarnelDeviceParameters)
  END_COM_MAP()
  STDMETHOD(GetModelLimits)(DeviceModelLimits* value) override {
    *value = limits;
    return S_OK;
  }
  STDMETHOD(GetDiagnosticCodes)(DeviceDiagnosticCodes* value) override {
    *value = {};
    return S_OK;
  }
  // Nonzero means yes: the device reports this -1 as TRUE.
  STDMETHOD(GetWordSwap)(LONG* value) override {
    *value = -1;
    return S_OK;
  }
  STDMETHOD(GetSwapBits)(LONG* value) override {
    *value = -1;
    return S_OK;
  }
  STDMETHOD(SetModelLimits)(const DeviceModelLimits*) override { return E_NOTIMPL; }
  STDMETHOD(SetDiagnosticCodes)(const DeviceDiagnosticCodes*) override { return E_NOTIMPL; }
  STDMETHOD(SetWordSwap)(LONG) override { return E_NOTIMPL; }
  STDMETHOD(SetSwapBits)(LONG) override { return E_NOTIMPL; }
  // The read and write limits all differ, so a limit taken from the wrong field would show. The
  // custom model below must give 12 for holding registers.
  DeviceModelLimits limits{0, 10, 11, 12, 13, 0, 0, 0, 0, 14, 15, 0, 0, 100};
};

class ProductNodesTest : public ProductTreeTest {
 protected:
  void SetUp() override {
    ProductTreeTest::SetUp();
    // Both templates get the same number, 7, in different classes, so a link that looked in the
    // wrong class would find the wrong template. The numbers 1 and 2 also index m_templates, whose
    // element 0 stays empty.
    for (LONG id : {1, 2}) {
      m_templates[id] = MakeObject<CTessalyClassBranchRoot>();
      ASSERT_EQ(m_as->RegisterClassBranch(id == 1 ? kSimpleTemplateClass : kParameterizedTemplateClass, 7,
                                          static_cast<IKeldaClassBranch*>(m_templates[id].p)),
                S_OK);
    }
    SPortRecord port;
    port.name = "COM1";
    port.baudRate = 9600;
    port.byteSize = 8;
    // A 5 and not a 1, so that the port-settings test can show that any nonzero value of the row
    // reads as true.
    port.outxCtsFlow = 5;
    port.stopBits = 2;
    port.transmissionMode = 1;
    m_port = AddNode<CQuarnelPort>(m_root, port);
    m_device = AddNode<CQuarnelDevice>(m_port, DeviceRow(9));
  }

  // Fields not set here keep their defaults, so a refresh with this row also resets what an
  // earlier one had changed.
  SDeviceRecord DeviceRow(LONG model) {
    SDeviceRecord row;
    row.name = "Device";
    row.type = model;
    return row;
  }

  // The reference is released on return, so the result is good only for comparing with a pointer
  // that something else keeps alive.
  IKeldaClassBranch* LinkOf(IKeldaMemoryBranch* branch) {
    CComPtr<IKeldaClassBranch> link;
    branch->GetClassBranch(&link);
    return link.p;
  }

  CComPtr<CComObject<CTessalyClassBranchRoot>> m_templates[3];
  CComPtr<CComObject<CQuarnelPort>> m_port;
  CComPtr<CComObject<CQuarnelDevice>> m_device;
};

TEST_F(ProductNodesTest, DeviceModelsGiveTheirLimits) {
  struct Case {
    LONG model;
    WORD holding;
    WORD inputs;
    WORD coils;
    WORD block;
    WORD writeRegisters;
  };
  const Case cases[] = {
      {7, 32, 4, 64, 0, 32},   {11, 32, 32, 99, 100, 32}, {9, 125, 125, 2000, 0, 100},
      {3, 254, 254, 512, 0, 60}, {12, 32, 4, 64, 0, 32},   {0, 32, 4, 64, 0, 32},  // custom without parameters
  };
  for (const Case& c : cases) {
    // One device is refilled for each model, so limits left over from the model before would fail
    // the next case. Type 4 is holding registers, 3 input registers and 0 coils.
    m_device->InitFromRecord(DeviceRow(c.model));
    WORD count = 0, gap = 0, block = 0;
    ASSERT_EQ(m_device->GetReadLimits(4, &count, &gap, &block), S_OK);
    EXPECT_EQ(count, c.holding) << c.model;
    EXPECT_EQ(block, c.block) << c.model;
    ASSERT_EQ(m_device->GetReadLimits(3, &count, &gap, &block), S_OK);
    EXPECT_EQ(count, c.inputs) << c.model;
    ASSERT_EQ(m_device->GetReadLimits(0, &count, &gap, &block), S_OK);
    EXPECT_EQ(count, c.coils) << c.model;
    ASSERT_EQ(m_device->GetWriteLimits(4, &count, &gap, &block), S_OK);
    EXPECT_EQ(count, c.writeRegisters) << c.model;
    // Type 2 is refused for reading and type 3 for writing, and the gap is still 0 afterwards.
    EXPECT_EQ(m_device->GetReadLimits(2, &count, &gap, &block), E_INVALIDARG);
    EXPECT_EQ(m_device->GetWriteLimits(3, &count, &gap, &block), E_INVALIDARG);
    EXPECT_EQ(gap, 0);
  }
  EXPECT_EQ(m_device->GetModelDiagnostics().codes[19], 0);

  // A custom model takes its parameters' limits and swapping, but never a block size.
  SDeviceRecord custom = DeviceRow(0);
  custom.parameters = MakeObject<CTestParameters>();
  // Only the low 16 bits reach the gap: 0x10005 gives 5.
  custom.maxMergeWords = 0x10005;
  m_device->InitFromRecord(custom);
  // The block starts as 1, so the 0 expected below must have been written by the call.
  WORD count = 0, gap = 0, block = 1;
  ASSERT_EQ(m_device->GetReadLimits(4, &count, &gap, &block), S_OK);
  EXPECT_EQ(count, 12);
  EXPECT_EQ(gap, 5);
  EXPECT_EQ(block, 0);
  BOOL swap = FALSE;
  ASSERT_EQ(m_device->GetWordSwap(&swap), S_OK);
  EXPECT_TRUE(swap);
  // The row refreshed to name no parameters runs as a fresh load of it would, not with the former ones.
  custom.parameters.Release();
  // Without parameters the custom model falls back to its built-in 32 registers and no swapping,
  // the same as in the table above.
  m_device->InitFromRecord(custom);
  ASSERT_EQ(m_device->GetReadLimits(4, &count, &gap, &block), S_OK);
  EXPECT_EQ(count, 32);
  ASSERT_EQ(m_device->GetWordSwap(&swap), S_OK);
  EXPECT_FALSE(swap);
  // Built-in models never swap.
  m_device->InitFromRecord(DeviceRow(9));
  ASSERT_EQ(m_device->GetWordSwap(&swap), S_OK);
  EXPECT_FALSE(swap);
}

TEST_F(ProductNodesTest, DeviceRowFieldsAndPortLink) {
  SDeviceRecord row = DeviceRow(9);
  // A slave address is one byte, so only the low 8 bits stay: 300 - 256 = 44.
  row.address = 300;
  row.readTimeout = 700;
  row.suspendPeriod = 5000;
  m_device->InitFromRecord(row);
  BYTE slave = 0;
  ASSERT_EQ(m_device->GetSlaveAddress(&slave), S_OK);
  EXPECT_EQ(slave, 44);
  CComPtr<IQuarnelPort> port;
  ASSERT_EQ(m_device->GetPort(&port), S_OK);
  // The device finds its port through its place in the tree; its own row does not name one.
  EXPECT_EQ(port.p, static_cast<IQuarnelPort*>(m_port.p));
  LONG mode = 0;
  ASSERT_EQ(port->GetTransmissionMode(&mode), S_OK);
  EXPECT_EQ(mode, 1);
  // The port shows the port-settings branch.
  EXPECT_EQ(LinkOf(m_port), static_cast<IKeldaClassBranch*>(m_settings.p));
}

TEST_F(ProductNodesTest, TemplateLinksAndStartingAddressBase) {
  SFolderRecord row;
  row.name = "Folder";
  auto folder = MakeObject<CTessalyFolder>();
  folder->SetAddressSpace(m_as);
  IKeldaClassBranch* simple = m_templates[1];
  IKeldaClassBranch* parameterized = m_templates[2];
  WORD base = 0;

  // The link holds a flag and a number for the simple template, the same for the parameterized
  // one, and last the starting address base.
  row.link = {kDatabaseTrue, 7, 0, 0, 40000};
  folder->InitFromRecord(row);
  EXPECT_EQ(LinkOf(folder), simple);

  row.link = {0, 0, kDatabaseTrue, 7, 40000};
  folder->InitFromRecord(row);
  EXPECT_EQ(LinkOf(folder), parameterized);
  ASSERT_EQ(folder->GetStartingAddressBase(&base), S_OK);
  // The base comes along with the parameterized template. The next step shows that a simple
  // template leaves it as it was, with 40000 kept and the row's 5 not used.
  EXPECT_EQ(base, 40000);

  // Both set: only the simple template, and the base stays.
  row.link = {kDatabaseTrue, 7, kDatabaseTrue, 7, 5};
  folder->InitFromRecord(row);
  EXPECT_EQ(LinkOf(folder), simple);
  ASSERT_EQ(folder->GetStartingAddressBase(&base), S_OK);
  EXPECT_EQ(base, 40000);

  // Only the database's true counts; an unregistered template keeps the link.
  row.link = {1, 7, 0, 0, 0};
  folder->InitFromRecord(row);
  // A flag of 1 is not the database's true, so the row counts as having no template and the
  // earlier link is removed.
  EXPECT_EQ(LinkOf(folder), nullptr);
  ASSERT_EQ(folder->GetStartingAddressBase(&base), S_OK);
  EXPECT_EQ(base, 0);
  row.link = {0, 0, kDatabaseTrue, 99, 3};
  folder->InitFromRecord(row);
  // Number 99 is not registered, so the link stays as the step before left it, which is none. The
  // base is still taken from the row.
  EXPECT_EQ(LinkOf(folder), nullptr);
  ASSERT_EQ(folder->GetStartingAddressBase(&base), S_OK);
  EXPECT_EQ(base, 3);

  SDeviceRecord device = DeviceRow(9);
  device.link = {0, 0, kDatabaseTrue, 7, 100};
  m_device->InitFromRecord(device);
  EXPECT_EQ(LinkOf(m_device), parameterized);
  // An empty link must undo the earlier one completely, both the template and the base of 100.
  device.link = {};
  m_device->InitFromRecord(device);
  EXPECT_EQ(LinkOf(m_device), nullptr);
  ASSERT_EQ(m_device->GetStartingAddressBase(&base), S_OK);
  EXPECT_EQ(base, 0);
}

TEST_F(ProductNodesTest, DataItemRightsTypesAndRegisterCounts) {
  struct Case {
    LONG type;
    LONG bitField;
    LONG format;
    LONG length;
    LONG vector;
    LONG elements;
    LONG rights;
    VARTYPE vt;
    WORD perValue;
    DWORD count;
  };
  // A register holds two characters, so a string of 5 takes 3 registers and a vector of 4 such
  // strings 12. A string of length 0 still takes one. 40000 DINTs of 2 registers make 80000, which
  // is why the count is a DWORD while the count for one value is a WORD. A negative length or
  // element count gives kInvalidRegisterCount and not a huge number.
  const Case cases[] = {
      {4, 1, kFormatBool, 0, 0, 0, 1, VT_BOOL, 1, 1},
      {4, 0, kFormatDint, 0, 0, 0, 3, VT_I4, 2, 2},
      {0, 0, kFormatBool, 0, 0, 0, 3, VT_BOOL, 1, 1},
      {1, 0, kFormatBool, 0, 0, 0, 1, VT_BOOL, 1, 1},
      {3, 0, kFormatString, 5, 0, 0, 1, VT_BSTR, 3, 3},
      {3, 0, kFormatString, 5, 1, 4, 1, VT_BSTR | VT_ARRAY, 3, 12},
      {4, 0, kFormatReal, 0, 1, 10, 3, VT_R4 | VT_ARRAY, 2, 20},
      {4, 0, kFormatString, 0, 0, 0, 3, VT_BSTR, 1, 1},
      {4, 0, kFormatString, 3, 0, 0, 3, VT_BSTR, 2, 2},
      {4, 0, kFormatDint, 0, 1, 40000, 3, VT_I4 | VT_ARRAY, 2, 80000},  // past 16 bits
      {4, 0, kFormatDint, 0, 1, -1, 3, VT_I4 | VT_ARRAY, 2, kInvalidRegisterCount},
      {4, 0, kFormatString, -4, 0, 0, 3, VT_BSTR, 1, kInvalidRegisterCount},
      {0, 0, kFormatInt, 0, 0, 0, 3, VT_I2, 0, 0},  // does not fit: no registers
      {2, 0, kFormatInt, 0, 0, 0, 0, VT_I2, 0, 0},
  };
  for (const Case& c : cases) {
    auto item = MakeObject<CQuarnelDataItem>();
    item->SetAddressSpace(m_as);
    SDataItemRecord row;
    row.name = "Item";
    row.locationType = c.type;
    row.bitField = c.bitField;
    row.modbusType = c.format;
    row.dataLength = c.length;
    row.vector = c.vector;
    row.vectorNumElements = c.elements;
    // Only the low 16 bits are kept, so every case must report address 7.
    row.startingAddress = 0x10007;
    item->InitFromRecord(row);
    LONG rights = -1;
    VARTYPE canonical = VT_EMPTY, device = VT_EMPTY;
    // The results start with values that no case expects, so a call that left its result unwritten
    // would fail the comparison.
    WORD perValue = 9, address = 0;
    DWORD count = 9;
    ASSERT_EQ(item->GetAccessRights(&rights), S_OK);
    item->GetDataType(FALSE, &canonical);
    item->GetDataType(TRUE, &device);
    item->GetValueRegisterCount(&perValue);
    item->GetRegisterCount(&count);
    item->GetStartingAddress(&address);
    // 1 is read only, 3 is read and write, and 0 is neither. An item on a single bit of a holding
    // register is read only, though the whole register can be written.
    EXPECT_EQ(rights, c.rights) << c.type << "/" << c.format;
    EXPECT_EQ(canonical, c.vt) << c.type << "/" << c.format;
    EXPECT_EQ(device, c.vt) << c.type << "/" << c.format;
    EXPECT_EQ(perValue, c.perValue) << c.type << "/" << c.format;
    EXPECT_EQ(count, c.count) << c.type << "/" << c.format;
    EXPECT_EQ(address, 7);
  }
}

TEST_F(ProductNodesTest, AConversionInUseSetsTheCanonicalTypeOnly) {
  SDataItemRecord row;
  row.name = "Scaled";
  row.locationType = 4;
  row.modbusType = kFormatReal;
  row.vector = 1;
  row.vectorNumElements = 10;
  // The conversion is set in both rounds, so only useConversion decides whether it counts.
  row.conversion = MakeObject<COPCConversionBase>();
  for (LONG use : {0, 1}) {
    row.useConversion = use;
    auto item = AddNode<CQuarnelDataItem>(m_device, row);
    VARTYPE canonical = VT_EMPTY, device = VT_EMPTY;
    item->GetDataType(FALSE, &canonical);
    item->GetDataType(TRUE, &device);
    // A used conversion makes the canonical type a single VT_R8 even for a vector of ten. The
    // device type must stay the type of the registers, because it tells how they are read.
    EXPECT_EQ(canonical, use != 0 ? VT_R8 : VT_R4 | VT_ARRAY);
    EXPECT_EQ(device, VT_R4 | VT_ARRAY);
  }
}

TEST_F(ProductNodesTest, PortSettingItemsReadThePortNode) {
  struct Case {
    LPCWSTR item;
    VARTYPE vt;
    LONG value;
  };
  // The expected values come from the row in SetUp. The row leaves parity checking unset, so it
  // reads as false.
  const Case cases[] = {{L"COM1.BaudRate", VT_I4, 9600}, {L"COM1.StopBits", VT_I2, 2},
                        {L"COM1.OutxCtsFlow", VT_BOOL, VARIANT_TRUE}, {L"COM1.ByteSize", VT_I2, 8},
                        {L"COM1.ParityChecking", VT_BOOL, VARIANT_FALSE}};
  for (const Case& c : cases) {
    DWORD count = 0;
    COPCBranchPos** path = nullptr;
    COPCLeafPos* leafPos = nullptr;
    // Resolving hands over the branch positions, the array that holds them and the leaf position.
    // The caller frees all three, as at the end of the loop.
    ASSERT_EQ(m_as->ResolveItemPath(c.item, &count, &path, &leafPos), S_OK) << c.item;
    CComPtr<IKeldaMemoryLeaf> leaf;
    ASSERT_EQ(m_as->GetLeafOfPos(leafPos, &leaf), S_OK);
    LONG rights = 0;
    leaf->GetAccessRights(&rights);
    EXPECT_EQ(rights, 1);  // read only
    CComPtr<IKeldaTag> tag;
    // Takes the way a client's item takes: the leaf makes its tag, the tag is initialized with the
    // resolved path, and only then is it read.
    ASSERT_EQ(leaf->CreateLeafTag(count, path, &tag), S_OK);
    ASSERT_EQ(tag->Initialize(m_as, count, path, leafPos), S_OK);
    FILETIME stamp{};
    WORD quality = 0;
    CComVariant value;
    ASSERT_EQ(tag->Read(nullptr, 0, &stamp, &quality, &value), S_OK);
    EXPECT_EQ(quality, 0xC0);
    EXPECT_NE(stamp.dwLowDateTime | stamp.dwHighDateTime, 0u);
    ASSERT_EQ(value.vt, c.vt) << c.item;
    // A boolean lies in the same 16 bits of the variant as iVal, so one comparison serves VT_I2
    // and VT_BOOL, with VARIANT_TRUE being -1.
    EXPECT_EQ(c.vt == VT_I4 ? value.lVal : value.iVal, c.value) << c.item;
    m_as->FreeLeafPos(leafPos);
    // Each position has to be freed before the array, which holds the only pointers to them.
    for (DWORD i = 0; i < count; ++i) m_as->FreeBranchPos(path[i]);
    CoTaskMemFree(path);
  }
}

TEST(PortTimingTest, BitsPerCharacterAndReadIntervalTimeout) {
  EXPECT_EQ(BitsPerCharacter(8, 0, 0), 9);
  EXPECT_EQ(BitsPerCharacter(8, 2, 2), 12);
  struct Case {
    DWORD baud;
    LONG mode;
    double minimum;
    DWORD expected;
  };
  // The minimum is in seconds and the result in milliseconds. 240 equals 256 characters of 9 bits
  // at 9600 baud (2304 / 9600 = 0.24 s), so a minimum of 0.05 changes nothing. At 115200 baud the
  // same characters take 20 ms, and the minimum raises that to 50.
  const Case cases[] = {{9600, 0, 0, 1000}, {9600, 1, 0, 240}, {9600, 1, 0.05, 240}, {115200, 1, 0.05, 50}};
  for (const Case& c : cases) {
    SetMinimumRTUFrameTimeout(c.minimum);
    SPortOpenSettings settings;
    settings.serial.baudRate = c.baud;
    settings.serial.byteSize = 8;
    settings.transmissionMode = c.mode;
    DWORD ms = 0;
    ASSERT_EQ(ReadIntervalTimeout(settings, &ms), S_OK);
    EXPECT_EQ(ms, c.expected) << c.baud << " " << c.mode;
  }
  // The minimum is a setting outside the test's own objects, so it is put back to 0 for the tests
  // that run after this one.
  SetMinimumRTUFrameTimeout(0);
  SPortOpenSettings other;
  other.transmissionMode = 2;
  DWORD ms = 0;
  EXPECT_EQ(ReadIntervalTimeout(other, &ms), E_FAIL);
  EXPECT_TRUE(IsDeadPortError(ERROR_DEVICE_NOT_CONNECTED));
  EXPECT_TRUE(IsDeadPortError(ERROR_INVALID_HANDLE));
  // A time-out must not count as a dead port: a silent device would otherwise close the line for
  // every other device on it.
  EXPECT_FALSE(IsDeadPortError(ERROR_TIMEOUT));
}

TEST_F(ProductNodesTest, ScannerOpensEachPortOnceAndRefusesRemovedNodes) {
  PtyPair pty;
  ASSERT_TRUE(pty.IsOpen());
  SPortRecord row;
  row.name = "COM1";
  row.fileName = pty.SlavePath();
  row.baudRate = 9600;
  row.byteSize = 8;
  row.transmissionMode = 1;
  // Refills the port of the fixture, whose first row had no file name, with the path of the
  // pseudo-terminal so that it can be opened.
  m_port->InitFromRecord(row);
  auto scanner = MakeObject<CQuarnelScanner>();
  CComPtr<ISerialIO> first, second;
  ASSERT_EQ(scanner->GetPortIO(m_port, &first), S_OK);
  ASSERT_EQ(scanner->GetPortIO(m_port, &second), S_OK);
  EXPECT_EQ(first, second);
  EXPECT_EQ(scanner->ClosePort(m_port), S_OK);
  EXPECT_EQ(scanner->ClosePort(m_port), E_INVALIDARG);
  second.Release();
  ASSERT_EQ(scanner->GetPortIO(m_port, &second), S_OK);
  // The test still holds the first port object, so its address cannot be used again and the
  // comparison does show a newly opened port.
  EXPECT_NE(first, second);

  // No state has been asked for yet, so there is none to release. GetDeviceState makes it on the
  // first request and returns the same one after that.
  EXPECT_EQ(scanner->ReleaseDeviceState(m_device), E_INVALIDARG);
  m_device->InitFromRecord(DeviceRow(9));
  CComPtr<IQuarnelDeviceState> state, again;
  ASSERT_EQ(scanner->GetDeviceState(m_device, &state), S_OK);
  ASSERT_EQ(scanner->GetDeviceState(m_device, &again), S_OK);
  EXPECT_EQ(state, again);
  EXPECT_EQ(scanner->GetDeviceState(nullptr, &again), E_POINTER);

  // Removed nodes get neither a port nor a state.
  EXPECT_EQ(scanner->ClosePort(m_port), S_OK);
  ASSERT_EQ(m_port->Invalidate(1, 1), S_OK);
  CComPtr<ISerialIO> stale;
  EXPECT_EQ(scanner->GetPortIO(m_port, &stale), E_FAIL);
  // This scanner was made by the test itself and is not told that the nodes were removed. It still
  // holds the state, so the release succeeds, and only the next request is refused because the
  // node is gone.
  EXPECT_EQ(scanner->ReleaseDeviceState(m_device), S_OK);
  state.Release();
  EXPECT_EQ(scanner->GetDeviceState(m_device, &state), E_FAIL);

  // A port that cannot be opened fails each time.
  row.name = "COM2";
  row.fileName = "/nonexistent/tty";
  auto missing = AddNode<CQuarnelPort>(m_root, row);
  EXPECT_EQ(scanner->GetPortIO(missing, &stale), E_FAIL);
  // S_OK also shows that the failed open left no port behind that Stop would have to close.
  EXPECT_EQ(scanner->Stop(), S_OK);
}

}  // namespace
}  // namespace quarnel::test
