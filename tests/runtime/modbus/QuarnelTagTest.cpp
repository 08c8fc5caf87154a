// The product tag between its item and the product operations: addresses, refusals and values.
#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include "platform/com/ComVariant.h"
#include "runtime/core/tags/OPCReadOperation.h"
#include "runtime/modbus/IQuarnelReadOperation.h"
#include "runtime/modbus/IQuarnelWriteOperation.h"
#include "runtime/modbus/QuarnelDataItem.h"
#include "runtime/modbus/QuarnelTag.h"
#include "runtime/modbus/TemplateLink.h"
#include "runtime/modbus/TessalyClassBranchRoot.h"
#include "tests/runtime/modbus/ProductTreeSupport.h"

namespace quarnel::test {
namespace {

// Answers every register read with fixed registers and records what is asked and written.
class CFakeOperation : public CComObjectRootEx<CComMultiThreadModel>,
                       public IQuarnelReadOperation,
                       public IQuarnelWriteOperation {
 public:
  BEGIN_COM_MAP(CFakeOperation)
  COM_INTERFACE_ENTRY(IQuarnelReadOperation)
  COM_INTERFACE_ENTRY(IQuarnelWriteOperation)
  END_COM_MAP()

  STDMETHOD(AddInputs)(IQuarnelDevice*, WORD, WORD) override { return S_OK; }
  STDMETHOD(AddInputRegisters)(IQuarnelDevice*, WORD, WORD) override { return S_OK; }
  STDMETHOD(AddCoils)(IQuarnelDevice*, WORD, WORD) override { return S_OK; }
  STDMETHOD(AddHoldingRegisters)(IQuarnelDevice*, WORD, WORD) override { return S_OK; }
  // Hands out as many words as `registers` holds, up to count. Places past them keep what the
  // caller had there, and the call still succeeds, so a test that checks only addresses can leave
  // `registers` empty.
  STDMETHOD(GetRegisters)(IQuarnelDevice*, LONG, WORD start, WORD count, FILETIME* stamp, WORD* quality,
                          WORD* values) override {
    readStart = start;
    *stamp = {1, 0};
    *quality = 0xC0;
    for (WORD i = 0; i < count && i < registers.size(); ++i) values[i] = registers[i];
    return S_OK;
  }
  // Every bit asked for reads as 1, whatever SetCoils was given before. A read after a write
  // therefore proves the path through the tag, not storage in the fake.
  STDMETHOD(GetBits)(IQuarnelDevice*, LONG, WORD start, WORD count, FILETIME* stamp, WORD* quality,
                     LONG* values) override {
    readStart = start;
    *stamp = {1, 0};
    *quality = 0xC0;
    for (WORD i = 0; i < count; ++i) values[i] = 1;
    return S_OK;
  }
  // assign replaces the earlier contents, so `written` holds the last write alone. A test has to
  // check it before it writes again.
  STDMETHOD(SetRegisters)(IQuarnelDevice*, LONG, WORD start, WORD count, const WORD* values) override {
    written.assign(values, values + count);
    writeStart = start;
    return S_OK;
  }
  STDMETHOD(SetCoils)(IQuarnelDevice*, LONG, WORD start, WORD count, const LONG* values) override {
    coils.assign(values, values + count);
    writeStart = start;
    return S_OK;
  }

  std::vector<WORD> registers;
  std::vector<WORD> written;
  std::vector<LONG> coils;
  // GetRegisters and GetBits share this field, as SetRegisters and SetCoils share writeStart. Only
  // the latest call of either kind can be seen.
  WORD readStart = 0;
  WORD writeStart = 0;
};

// A toolkit read operation that counts the addresses recorded with it.
class CRecordingRead : public COPCReadOperation, public IQuarnelReadOperation {
 public:
  // Both interfaces are answered by the one object, so the Add methods that count can be reached
  // from the toolkit interface by a query.
  BEGIN_COM_MAP(CRecordingRead)
  COM_INTERFACE_ENTRY(IKeldaReadOperation)
  COM_INTERFACE_ENTRY(IQuarnelReadOperation)
  END_COM_MAP()

  STDMETHOD(AddInputs)(IQuarnelDevice*, WORD, WORD) override { return Added(); }
  STDMETHOD(AddInputRegisters)(IQuarnelDevice*, WORD, WORD) override { return Added(); }
  STDMETHOD(AddCoils)(IQuarnelDevice*, WORD, WORD) override { return Added(); }
  STDMETHOD(AddHoldingRegisters)(IQuarnelDevice*, WORD, WORD) override { return Added(); }
  // Only the prepare step is served here. Fetching values through this object fails, unlike with
  // CFakeOperation.
  STDMETHOD(GetRegisters)(IQuarnelDevice*, LONG, WORD, WORD, FILETIME*, WORD*, WORD*) override { return E_FAIL; }
  STDMETHOD(GetBits)(IQuarnelDevice*, LONG, WORD, WORD, FILETIME*, WORD*, LONG*) override { return E_FAIL; }

  // Counts calls, not registers: one Add call for 100 registers would still count as 1.
  int added = 0;

 private:
  HRESULT Added() {
    ++added;
    return S_OK;
  }
};

class QuarnelTagTest : public ProductTreeTest {
 protected:
  // The base SetUp must come first, as it makes m_as and m_root. The template class is registered
  // before the device is added, since the device's row links to class 3.
  void SetUp() override {
    ProductTreeTest::SetUp();
    m_template = MakeObject<CTessalyClassBranchRoot>();
    ASSERT_EQ(m_as->RegisterClassBranch(kParameterizedTemplateClass, 3, static_cast<IKeldaClassBranch*>(m_template.p)),
              S_OK);
    SPortRecord portRow;
    portRow.name = "COM1";
    auto port = AddNode<CQuarnelPort>(m_root, portRow);
    m_device = AddNode<CQuarnelDevice>(port, DeviceRow(0));
    m_operation = MakeObject<CFakeOperation>();
  }

  // The link names template class 3, the number registered in SetUp, and carries the base that is
  // added to the offsets of the template's items.
  static SDeviceRecord DeviceRow(WORD base) {
    SDeviceRecord row;
    row.name = "Device";
    row.type = 9;
    row.link = {0, 0, kDatabaseTrue, 3, base};
    return row;
  }
  // Loads the existing node again with another base and adds no second device, so the item path
  // stays the same. The parameterized test makes its tag after this call.
  void Device(WORD base) { m_device->InitFromRecord(DeviceRow(base)); }

  // Stamp and quality are dropped, so tests see just the result and the value. The cast picks one
  // of the fake's two COM interfaces, each of which brings its own IUnknown base.
  HRESULT Read(IKeldaTag* tag, CComVariant* value) {
    FILETIME stamp{};
    WORD quality = 0;
    return tag->Read(static_cast<IQuarnelReadOperation*>(m_operation.p), 0, &stamp, &quality, value);
  }
  HRESULT Write(IKeldaTag* tag, const CComVariant& value) {
    return tag->Write(static_cast<IQuarnelWriteOperation*>(m_operation.p), 0, {}, 0xC0, &value);
  }

  // CComVariant has the number as a LONG first, then ChangeType narrows it to VT_I2, the type
  // whose iVal the tests read back for kFormatInt items.
  static CComVariant Int(SHORT number) {
    CComVariant value(LONG{number});
    EXPECT_EQ(value.ChangeType(VT_I2), S_OK);
    return value;
  }

  // Fields not set here keep the defaults of SDataItemRecord; tests change vector, dataLength or
  // simulate afterwards. In these tests a write to type 0 arrives at SetCoils and one to type 4 at
  // SetRegisters.
  static SDataItemRecord Row(const char* name, LONG type, LONG format, LONG address) {
    SDataItemRecord row;
    row.name = name;
    row.locationType = type;
    row.modbusType = format;
    row.startingAddress = address;
    return row;
  }

  CComPtr<CComObject<CTessalyClassBranchRoot>> m_template;
  CComPtr<CComObject<CQuarnelDevice>> m_device;
  CComPtr<CComObject<CFakeOperation>> m_operation;
};

// The address is the base plus the offset modulo 65536, read and written alike.
TEST_F(QuarnelTagTest, ParameterizedAddressesCountFromTheBaseAndWrapPast65535) {
  // The item hangs under the template, not under the device. The path COM1.Device.Offset finds it
  // through the device's link.
  AddNode<CTessalyClassBranch2DataItem>(m_template, Row("Offset", 4, kFormatInt, 10));
  m_operation->registers = {0x1234};
  // With offset 10, base 40000 gives 40010, while base 65530 gives 65540, which is 4 after taking
  // off 65536.
  for (const auto& [base, address] : {std::pair<WORD, WORD>{40000, 40010}, {65530, 4}}) {
    SCOPED_TRACE(base);
    Device(base);
    CComPtr<IKeldaTag> tag = Tag(L"COM1.Device.Offset");
    CComVariant value;
    ASSERT_EQ(Read(tag, &value), S_OK);
    EXPECT_EQ(m_operation->readStart, address);
    EXPECT_EQ(value.iVal, 0x1234);
    ASSERT_EQ(Write(tag, Int(5)), S_OK);
    EXPECT_EQ(m_operation->writeStart, address);
    EXPECT_EQ(m_operation->written, std::vector<WORD>{5});
  }
}

TEST_F(QuarnelTagTest, ItemsARequestCannotCarryAreRefused) {
  SDataItemRecord zero = Row("Zero", 4, kFormatInt, 0);
  // A Dint fills two registers, so one that starts at 65535 would need 65536 as well, which no
  // 16-bit address can name.
  SDataItemRecord pastEnd = Row("PastEnd", 4, kFormatDint, 65535);
  SDataItemRecord huge = Row("Huge", 4, kFormatInt, 1);
  huge.vector = 1;
  huge.vectorNumElements = 4097;
  SDataItemRecord negative = Row("Negative", 4, kFormatString, 1);
  negative.dataLength = -2;
  for (const SDataItemRecord& row : {zero, pastEnd, huge, negative}) {
    AddNode<CQuarnelDataItem>(m_device, row);
    // Widening character by character is enough for these ASCII names. The temporary wstring lives
    // until Tag returns, so the pointer from c_str stays valid during the call.
    CComPtr<IKeldaTag> tag = Tag((L"COM1.Device." + std::wstring(row.name.begin(), row.name.end())).c_str());
    CComVariant value;
    EXPECT_EQ(Read(tag, &value), E_FAIL) << row.name;
    // The value's type follows the item's format: text for the string, a LONG for the Dint and a
    // 16-bit integer for the other two. This keeps a mix of text and number from being the cause
    // of the E_FAIL.
    const CComVariant written = row.modbusType == kFormatString ? CComVariant(L"A")
                              : row.modbusType == kFormatDint  ? CComVariant(LONG{1})
                                                               : Int(1);
    EXPECT_EQ(Write(tag, written), E_FAIL) << row.name;
  }
}

TEST_F(QuarnelTagTest, ValuesGoToTheOperation) {
  SDataItemRecord coil = Row("Coil", 0, kFormatBool, 7);
  SDataItemRecord flag = Row("Flag", 4, kFormatBool, 8);
  SDataItemRecord text = Row("Text", 4, kFormatString, 9);
  // Four characters take two registers, two characters in each.
  text.dataLength = 4;
  for (const SDataItemRecord& row : {coil, flag, text}) AddNode<CQuarnelDataItem>(m_device, row);

  CComPtr<IKeldaTag> coilTag = Tag(L"COM1.Device.Coil");
  ASSERT_EQ(Write(coilTag, CComVariant(true)), S_OK);
  EXPECT_EQ(m_operation->coils, std::vector<LONG>{1});
  EXPECT_EQ(m_operation->writeStart, 7);
  CComVariant value;
  // The 1 comes from GetBits in the fake. A coil is read as VT_I4, although it was written from a
  // VT_BOOL.
  ASSERT_EQ(Read(coilTag, &value), S_OK);
  EXPECT_EQ(value.vt, VT_I4);
  EXPECT_EQ(value.lVal, 1);

  // True in a whole register sets all 16 bits, while the coil above got a plain 1.
  ASSERT_EQ(Write(Tag(L"COM1.Device.Flag"), CComVariant(true)), S_OK);
  EXPECT_EQ(m_operation->written, std::vector<WORD>{0xFFFF});
  // The first character goes into the high byte: 'A' is 0x41 and 'B' is 0x42, giving 0x4142. The
  // second register is sent as zero to fill the length of 4, so old text there does not remain.
  ASSERT_EQ(Write(Tag(L"COM1.Device.Text"), CComVariant(L"AB")), S_OK);
  EXPECT_EQ(m_operation->written, (std::vector<WORD>{0x4142, 0x0000}));
}

TEST_F(QuarnelTagTest, ReloadedItemSettingsTakeEffectAtOnce) {
  SDataItemRecord row = Row("Moved", 4, kFormatInt, 7);
  auto item = AddNode<CQuarnelDataItem>(m_device, row);
  CComPtr<IKeldaTag> tag = Tag(L"COM1.Device.Moved");
  CComVariant value;
  ASSERT_EQ(Read(tag, &value), S_OK);
  EXPECT_EQ(m_operation->readStart, 7);
  row.startingAddress = 9;
  item->InitFromRecord(row);
  // InitFromRecord changes the item only; this call brings the new address 9 into the tag that is
  // already bound. The cast holds because Tag makes a CQuarnelTag.
  ASSERT_EQ(static_cast<CQuarnelTag*>(tag.p)->LoadLeafSettings(), S_OK);
  ASSERT_EQ(Read(tag, &value), S_OK);
  EXPECT_EQ(m_operation->readStart, 9);
}

// Only a value asked for that comes from the device has its addresses recorded.
TEST_F(QuarnelTagTest, SignalAndCacheOnlyValuesRecordNoAddresses) {
  AddNode<CQuarnelDataItem>(m_device, Row("Plain", 4, kFormatInt, 7));
  SDataItemRecord simulated = Row("Simulated", 4, kFormatInt, 8);
  simulated.simulate = 1;
  AddNode<CQuarnelDataItem>(m_device, simulated);
  // arrange runs on the initialised tag just before PrepareRead, and key is the single property
  // asked for, with 0 for the value itself. The last two cases reach the same result by different
  // ways, a flag on the tag and a setting on the item.
  struct Case {
    const char* name;
    LPCWSTR item;
    std::function<void(IKeldaTag*)> arrange;
    DWORD key;
    int added;
  };
  const Case cases[] = {
      {"value", L"COM1.Device.Plain", [](IKeldaTag*) {}, 0, 1},
      {"property only", L"COM1.Device.Plain", [](IKeldaTag*) {}, 5, 0},
      {"cache only", L"COM1.Device.Plain", [](IKeldaTag* tag) { tag->SetManualFlag(TRUE); }, 0, 0},
      {"signal", L"COM1.Device.Plain", [](IKeldaTag* tag) { tag->SetSimulate(TRUE); }, 0, 0},
      {"simulated item", L"COM1.Device.Simulated", [](IKeldaTag*) {}, 0, 0},
  };
  for (const Case& c : cases) {
    // Each case gets its own tag and its own read, so neither a flag set by arrange nor a count is
    // carried into the next case.
    CComPtr<IKeldaTag> tag = Tag(c.item);
    c.arrange(tag);
    auto read = MakeObject<CRecordingRead>();
    // S_OK is expected in every case: having no address to record is a normal outcome of
    // preparing, not a failure.
    EXPECT_EQ(tag->PrepareRead(read, 1, &c.key), S_OK) << c.name;
    EXPECT_EQ(read->added, c.added) << c.name;
  }
}

}  // namespace
}  // namespace quarnel::test
