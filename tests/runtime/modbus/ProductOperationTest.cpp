// The product's read and write operations driven by the toolkit's operations, with small register tags:
// items' values, qualities and time stamps out of merged and split ranges, what reaches the line, the
// items of ranges that got no data, refused addresses, and writes reported before they are sent. On an
// in-process slave, and on the independent pymodbus peer for items spanning good and refused ranges.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "runtime/core/scheduling/ProcessSchedulers.h"
#include "runtime/core/util/CreateComObject.h"
#include "runtime/core/util/TimeUtils.h"
#include "runtime/modbus/PortTaskQueue.h"
#include "runtime/modbus/QuarnelReadOperation.h"
#include "runtime/modbus/QuarnelWriteOperation.h"
#include "tests/platform/automation/AutomationTestSupport.h"
#include "tests/runtime/core/tags/OperationTestSupport.h"
#include "tests/runtime/modbus/EngineTestSupport.h"
#include "tests/support/PymodbusSlave.h"
#include "tests/support/RequiredTools.h"

namespace quarnel::test {
namespace {

// A tag of count registers or bits of one type from start on. Its value is the first register or bit; the
// whole of the last read is kept. A write places the value into every one of its places. A tag with a
// value of its own, as a simulated item has, asks no device for it.
class CRegisterTag : public COPCTag {
 public:
  // Key 0 stands for the value, as in ReadValue. A run that asks for other keys alone, or for
  // none, records no range, so nothing is read from the device on this tag's behalf.
  STDMETHOD(PrepareRead)(IKeldaReadOperation* operation, DWORD n, const DWORD* keys) override {
    if (ownValue || std::find(keys, keys + n, 0u) == keys + n) return S_OK;
    CComQIPtr<IQuarnelReadOperation> read(operation);
    if (!read) return E_NOINTERFACE;
    // Recording only announces the range. The data is fetched later in the run, and ReadValue asks
    // for it with the same device, type, start and count.
    switch (type) {
      case kRegisterCoils:
        return read->AddCoils(device, start, count);
      case kRegisterDiscreteInputs:
        return read->AddInputs(device, start, count);
      case kRegisterInputRegisters:
        return read->AddInputRegisters(device, start, count);
      default:
        return read->AddHoldingRegisters(device, start, count);
    }
  }
  // Coils and holding registers can be written. The two input types return OPC_E_BADRIGHTS here,
  // before any range is recorded.
  STDMETHOD(PrepareWrite)(IKeldaWriteOperation* operation, DWORD n, const DWORD* keys) override {
    if (std::find(keys, keys + n, 0u) == keys + n) return S_OK;
    CComQIPtr<IQuarnelWriteOperation> write(operation);
    if (!write) return E_NOINTERFACE;
    if (type == kRegisterCoils) return write->AddCoils(device, start, count);
    return type == kRegisterHoldingRegisters ? write->AddHoldingRegisters(device, start, count) : OPC_E_BADRIGHTS;
  }
  // The context is the read operation itself, queried for the interface that hands out the fetched
  // data. Time stamp and quality come from it too; a tag with its own value sets only the quality
  // and leaves the time stamp as passed in.
  HRESULT ReadValue(IUnknown* context, DWORD key, FILETIME* timeStamp, WORD* quality, VARIANT* value) override {
    if (key != 0) return COPCTag::ReadValue(context, key, timeStamp, quality, value);
    if (ownValue) {
      *quality = 0xC0;
      VariantClear(value);
      value->vt = VT_I4;
      value->lVal = *ownValue;
      return S_OK;
    }
    CComQIPtr<IQuarnelReadOperation> read(context);
    if (!read) return E_NOINTERFACE;
    const bool isBits = type == kRegisterCoils || type == kRegisterDiscreteInputs;
    // GetBits and GetRegisters write count elements through a bare pointer, so both vectors must
    // have that size before the call. Refilling them with zeros also keeps data of an earlier read
    // from passing for this one's.
    registers.assign(count, 0);
    bits.assign(count, 0);
    const HRESULT hr = isBits ? read->GetBits(device, type, start, count, timeStamp, quality, bits.data())
                              : read->GetRegisters(device, type, start, count, timeStamp, quality, registers.data());
    // A failure leaves before the caller's value is touched, but registers and bits have already
    // been zeroed by then.
    if (FAILED(hr)) return hr;
    VariantClear(value);
    value->vt = VT_I4;
    // A register widens without a sign: 0xFFFF becomes 65535, not -1. Taking element 0 requires a
    // count of at least one.
    value->lVal = isBits ? bits[0] : registers[0];
    return S_OK;
  }
  HRESULT WriteValue(IUnknown* context, DWORD, FILETIME, WORD, const VARIANT* value) override {
    // Leaves with the range recorded by PrepareWrite but no value placed in it, which is how a
    // test gets a gap in a prepared write.
    if (FAILED(placeResult)) return placeResult;
    CComQIPtr<IQuarnelWriteOperation> write(context);
    if (!write) return E_NOINTERFACE;
    Var number;
    // Converts into a variant of its own, so the caller's value keeps its type and can be handed
    // in again for a second run.
    const HRESULT hr = VariantChangeType(&number, value, 0, VT_I4);
    if (FAILED(hr)) return hr;
    if (type == kRegisterCoils) {
      const std::vector<LONG> on(count, number->lVal);
      return write->SetCoils(device, type, start, count, on.data());
    }
    // Only the low 16 bits go into a register: 65537 would be written as 1, and -1 as 0xFFFF.
    const std::vector<WORD> words(count, static_cast<WORD>(number->lVal));
    return write->SetRegisters(device, type, start, count, words.data());
  }

  // May be null when ownValue is set, because PrepareRead and ReadValue then return before they
  // use it.
  CComPtr<IQuarnelDevice> device;
  LONG type = kRegisterHoldingRegisters;
  // Counted from one, while the request on the line counts from zero: start 1 goes out as address
  // 0, and 65535 as 0xFFFE.
  WORD start = 1;
  WORD count = 1;
  HRESULT placeResult = S_OK;  // a failure stands for a value that could not be converted
  std::optional<LONG> ownValue;
  std::vector<WORD> registers;
  std::vector<LONG> bits;
};

// The toolkit's scanner that also serves the engine its ports and device states.
class CProductScanner : public CChannelScanner, public IQuarnelScanner {
 public:
  // Nothing here chains to a base class's map, so IKeldaScanner is listed beside the added
  // interface. Operations are given the scanner as the toolkit's interface and can query the same
  // object for the engine's.
  BEGIN_COM_MAP(CProductScanner)
  COM_INTERFACE_ENTRY(IKeldaScanner)
  COM_INTERFACE_ENTRY(IQuarnelScanner)
  END_COM_MAP()

  STDMETHOD(GetDeviceState)(IQuarnelDevice* device, IQuarnelDeviceState** state) override {
    return ports->GetDeviceState(device, state);
  }
  STDMETHOD(ReleaseDeviceState)(IQuarnelDevice* device) override { return ports->ReleaseDeviceState(device); }
  STDMETHOD(GetPortIO)(IQuarnelPort* port, ISerialIO** io) override { return ports->GetPortIO(port, io); }
  STDMETHOD(ClosePort)(IQuarnelPort* port) override { return ports->ClosePort(port); }

  // Lives as long as the scanner, so open lines and device states carry over from one run to the
  // next in a test. The suspension tests depend on this: one run suspends the device and the next
  // finds it suspended.
  CComPtr<CComObject<CTestScanner>> ports = MakeObject<CTestScanner>();
};

// Read fills this by position, so the order of the fields must match its braces.
struct SItemResult {
  FILETIME stamp;
  WORD quality;
  Var value;
  HRESULT error;
};

// A tag's handle is its position in tags_ plus one, and the group resolves handles to items. Tests
// therefore name items by the order of their AddTag calls: the third tag has handle 3 and is
// tags_[2].
class ProductOperationBase : public EngineFixture {
 protected:
  // The returned pointer carries no reference. It stays valid because tags_ holds the tag until
  // the fixture is destroyed.
  CComObject<CRegisterTag>* AddTag(IQuarnelDevice* device, LONG type, WORD start, WORD count = 1) {
    const DWORD handle = static_cast<DWORD>(tags_.size() + 1);
    CComPtr<CComObject<CRegisterTag>> tag = MakeBoundTag<CRegisterTag>(space_, scanner_, L"Dev.Item");
    tag->device = device;
    tag->type = type;
    tag->start = start;
    tag->count = count;
    auto item = MakeObject<CFakeItem>();
    item->handle = handle;
    item->tag = tag;
    group_->byHandle[handle] = item;
    tags_.push_back(tag);
    return tag;
  }

  // Reads the items of the handles (all items when none are given); the run's result and each item's.
  std::vector<SItemResult> Read(HRESULT expected = S_OK, std::vector<DWORD> handles = {}) {
    // Handles start at 1, so the loop includes tags_.size(). At least one tag must exist, since
    // the address of values[0] is taken below.
    if (handles.empty())
      for (DWORD h = 1; h <= tags_.size(); ++h) handles.push_back(h);
    const DWORD n = static_cast<DWORD>(handles.size());
    std::vector<DWORD> clientHandles(n);
    std::vector<FILETIME> stamps(n);
    std::vector<WORD> qualities(n);
    std::vector<Var> values(n);
    std::vector<HRESULT> errors(n);
    CComPtr<IKeldaOperation> operation;
    EXPECT_EQ(read_->QueryInterface(&operation), S_OK);
    // The scanner is set around a single Prepare and Run and cleared afterwards, so the same
    // operation object can serve the next call.
    operation->SetScanner(scanner_);
    EXPECT_EQ(read_->Prepare(group_, n, handles.data(), nullptr), S_OK);
    EXPECT_EQ(read_->Run(n, clientHandles.data(), stamps.data(), qualities.data(), &values[0], errors.data()),
              expected);
    operation->SetScanner(nullptr);
    std::vector<SItemResult> results;
    for (DWORD i = 0; i < n; ++i) results.push_back({stamps[i], qualities[i], Var(values[i]), errors[i]});
    return results;
  }

  // Writes a value to each handle; each item's outcome. With again, runs the same collection a second time
  // and gives that run's outcomes there.
  std::vector<HRESULT> Write(const std::vector<std::pair<DWORD, LONG>>& writes, HRESULT expected = S_OK,
                             std::vector<HRESULT>* again = nullptr) {
    const DWORD n = static_cast<DWORD>(writes.size());
    std::vector<DWORD> handles;
    std::vector<Var> values(n);
    for (DWORD i = 0; i < n; ++i) {
      handles.push_back(writes[i].first);
      values[i]->vt = VT_I4;
      values[i]->lVal = writes[i].second;
    }
    // One array of zeros serves as both flag arguments, the one before the qualities and the one
    // before the time stamps: the write supplies neither.
    const std::vector<DWORD> absent(n, 0);
    const std::vector<WORD> qualities(n, 0);
    const std::vector<FILETIME> stamps(n);
    std::vector<HRESULT> errors(n);
    CComPtr<IKeldaOperation> operation;
    EXPECT_EQ(write_->QueryInterface(&operation), S_OK);
    operation->SetScanner(scanner_);
    // The result of Prepare is not checked here. A refused item shows in its own entry of errors
    // after Run, and in the result of Run.
    write_->Prepare(group_, n, handles.data(), nullptr);
    EXPECT_EQ(write_->Run(n, &values[0], absent.data(), qualities.data(), absent.data(), stamps.data(),
                          errors.data()),
              expected);
    // Runs again without a new Prepare, so no range is recorded afresh. The outcomes are preset to
    // S_OK so that a failure found there must come from this run.
    if (again != nullptr) {
      again->assign(n, S_OK);
      write_->Run(n, &values[0], absent.data(), qualities.data(), absent.data(), stamps.data(), again->data());
    }
    operation->SetScanner(nullptr);
    return errors;
  }

  // The tag's cached quality and value.
  std::pair<WORD, Var> Cached(CRegisterTag* tag) {
    FILETIME updateTime{}, valueTime{};
    // Starts at a value that no test expects, so a cache read that leaves the quality unset does
    // not pass for bad quality, which is 0.
    WORD quality = 0xFFFF;
    Var value;
    HRESULT error = S_OK;
    tag->ReadCacheEntry(0, &updateTime, &valueTime, &quality, &value, &error);
    return {quality, value};
  }

  CComPtr<CComObject<CFakeLeafSpace>> space_ = MakeObject<CFakeLeafSpace>();
  CComPtr<CComObject<CProductScanner>> scanner_ = MakeObject<CProductScanner>();
  CComPtr<CComObject<CFakeGroup>> group_ = MakeObject<CFakeGroup>();
  std::vector<CComPtr<CComObject<CRegisterTag>>> tags_;
  CComPtr<IKeldaReadOperation> read_;
  CComPtr<IKeldaWriteOperation> write_;

  // Both fixtures call this after the base SetUp. The two objects then serve every Read and Write
  // of the test, so state left over from one run would show in the next.
  void MakeOperations() {
    ASSERT_EQ(CreateComObject<CQuarnelReadOperation>(&read_), S_OK);
    ASSERT_EQ(CreateComObject<CQuarnelWriteOperation>(&write_), S_OK);
  }
};

class ProductOperation : public ProductOperationBase {
 protected:
  void SetUp() override {
    ProductOperationBase::SetUp();
    MakeOperations();
  }
  IQuarnelDevice* Device() { return nodes_.device; }

  // Must stay before nodes_, whose initializer takes the slave's path; members are built in the
  // order of their declaration.
  PtySlave slave_;
  TestNodes nodes_{slave_.Path()};
};

// A request without its checksum: unit, function, address high and low, then count or value high
// and low. {17, 3, 0, 0, 0, 3} asks unit 17 for three holding registers from address 0. The
// iterators convert int to byte, so values such as 0xFF need no cast.
Bytes Body(std::initializer_list<int> bytes) { return Bytes(bytes.begin(), bytes.end()); }

TEST_F(ProductOperation, ReadMergesItemsAndSendsTheTypesInWireOrder) {
  CRegisterTag* h1 = AddTag(Device(), kRegisterHoldingRegisters, 1);
  CRegisterTag* h2 = AddTag(Device(), kRegisterHoldingRegisters, 2);
  AddTag(Device(), kRegisterHoldingRegisters, 3);
  AddTag(Device(), kRegisterHoldingRegisters, 2);  // the same address recorded twice
  AddTag(Device(), kRegisterInputRegisters, 7);
  AddTag(Device(), kRegisterCoils, 9);
  AddTag(Device(), kRegisterDiscreteInputs, 4);
  const std::vector<SItemResult> r = Read();

  // Holding registers 1, 2, 3 and the repeated 2 become one request for three from address 0. The
  // types go out as functions 2, 4, 1, 3, not in the order in which the tags were added.
  EXPECT_EQ(slave_.Requests(), (std::vector<Bytes>{Body({17, 2, 0, 3, 0, 1}), Body({17, 4, 0, 6, 0, 1}),
                                                   Body({17, 1, 0, 8, 0, 1}), Body({17, 3, 0, 0, 0, 3})}));
  // The slave answers a register with 0x1000 plus its address on the line, so holding register 3
  // gives 0x1002 and input register 7 gives 0x1006. The last two are bits: coil 9 reads 0 and
  // discrete input 4 reads 1.
  const LONG expected[] = {0x1000, 0x1001, 0x1002, 0x1001, 0x1006, 0, 1};
  for (std::size_t i = 0; i < r.size(); ++i) {
    EXPECT_EQ(r[i].error, S_OK) << i;
    EXPECT_EQ(r[i].quality, 0xC0) << i;
    // The tag itself returns VT_I4; the caller receives the value converted to a double.
    EXPECT_EQ(r[i].value->vt, VT_R8) << i;
    EXPECT_EQ(r[i].value->dblVal, expected[i]) << i;
    EXPECT_NE(FileTimeValue(r[i].stamp), 0u) << i;
  }
  EXPECT_TRUE(FileTimeEquals(r[0].stamp, r[2].stamp)) << "one exchange, one time stamp";
  EXPECT_EQ(Cached(h1).first, 0xC0);
  // The tag gets just its own part of the merged answer: the second of the three registers, at
  // offset 1.
  EXPECT_EQ(h2->registers, std::vector<WORD>{0x1001});
}

TEST_F(ProductOperation, ItemOverSeveralRangesIsFilledFromAllOfThem) {
  nodes_.device->maxRegisters = 125;
  // With at most 125 registers a request, 200 split into 125 from address 0 and 75 from address
  // 125. The single register 200 is the last of the second range, so its time stamp identifies the
  // later exchange.
  CRegisterTag* text = AddTag(Device(), kRegisterHoldingRegisters, 1, 200);
  AddTag(Device(), kRegisterHoldingRegisters, 200);
  const std::vector<SItemResult> r = Read();

  EXPECT_EQ(slave_.Requests(), (std::vector<Bytes>{Body({17, 3, 0, 0, 0, 125}), Body({17, 3, 0, 125, 0, 75})}));
  ASSERT_EQ(text->registers.size(), 200u);
  for (WORD i = 0; i < 200; ++i) ASSERT_EQ(text->registers[i], 0x1000 + i) << i;
  EXPECT_EQ(r[0].quality, 0xC0);
  EXPECT_TRUE(FileTimeEquals(r[0].stamp, r[1].stamp)) << "the later exchange's time stamp";
}

// A range that gets no data gives its items a bad quality and an empty value, in the answer and in the
// cache, whatever good value they had before.
TEST_F(ProductOperation, RangesWithoutDataNeverLeaveAFormerGoodValue) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    // The result expected of the whole run. It fails only in the last case, where the single port
    // in use cannot be opened; a missing answer or an exchange that fails leaves the run at S_OK.
    HRESULT run;
    WORD quality;
    std::size_t requests;  // sent in the bad run
  };
  const Case cases[] = {
      {"silent slave", [this] { slave_.silent = true; }, S_OK, 0x00, 1},
      {"exchange that cannot run", [this] { nodes_.device->readTimeoutResult = E_FAIL; }, S_OK, 0x00,
       0},
      {"port that cannot be opened",
       [this] {
         // The good read before this has opened the line. It is closed first so that the next read
         // has to open the new path.
         scanner_->ports->ClosePort(nodes_.port);
         nodes_.port->path = "/nonexistent/tty";
       },
       E_FAIL, 0x18, 0},
  };
  // The top of the loop resets the slave and the time-outs but not the port's path, so the case
  // that changes the path must stay last.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    slave_.silent = false;
    nodes_.device->readTimeoutResult = S_OK;
    // The good read waits as long as a loaded machine may need; only the silent slave is cut short.
    nodes_.device->readTimeout = 10000;
    // A new tag in each pass starts with its own cache entry, and reading its handle alone keeps
    // the earlier passes' tags out of the run.
    CRegisterTag* tag = AddTag(Device(), kRegisterHoldingRegisters, 5);
    const std::vector<DWORD> handle = {static_cast<DWORD>(tags_.size())};
    std::vector<SItemResult> r = Read(S_OK, handle);
    ASSERT_EQ(r[0].quality, 0xC0);
    ASSERT_EQ(Cached(tag).first, 0xC0);
    // The slave keeps its requests over all cases, so the bad run is measured as a difference.
    const std::size_t before = slave_.Requests().size();

    nodes_.device->readTimeout = 50;
    c.arrange();
    r = Read(c.run, handle);
    EXPECT_EQ(slave_.Requests().size() - before, c.requests);
    EXPECT_EQ(r[0].error, S_OK);
    EXPECT_EQ(r[0].quality, c.quality);
    EXPECT_EQ(r[0].value->vt, VT_EMPTY);
    // Even a run that sent nothing stamps the item with a time.
    EXPECT_NE(FileTimeValue(r[0].stamp), 0u);
    EXPECT_EQ(Cached(tag).first, c.quality);
    EXPECT_EQ(Cached(tag).second->vt, VT_EMPTY);
  }
}

TEST_F(ProductOperation, PortThatFailsAmongSeveralLeavesTheOthersTheirValues) {
  TestNodes missing("/nonexistent/tty");
  PtySlave other;
  TestNodes second(other.Path());
  AddTag(Device(), kRegisterHoldingRegisters, 1);
  AddTag(missing.device, kRegisterHoldingRegisters, 1);
  AddTag(second.device, kRegisterCoils, 2);
  // The default expectation of S_OK is part of the test: with other ports in the run, the failed
  // one does not fail the read as a whole.
  const std::vector<SItemResult> r = Read();
  EXPECT_EQ(r[0].quality, 0xC0);
  EXPECT_EQ(r[0].value->dblVal, 0x1000);
  EXPECT_EQ(r[1].error, S_OK);
  EXPECT_EQ(r[1].quality, 0x18) << "a port error";
  EXPECT_EQ(r[1].value->vt, VT_EMPTY);
  EXPECT_EQ(r[2].quality, 0xC0);
  EXPECT_EQ(other.Requests(), std::vector<Bytes>{Body({17, 1, 0, 1, 0, 1})});
}

// Alone in the run, a port whose line cannot be opened fails the whole read only when every item needs it:
// an item that needs no port keeps its value, the port's items get the bad quality of a port error.
TEST_F(ProductOperation, PortThatFailsAloneLeavesItemsThatNeedNoPortTheirValues) {
  TestNodes missing("/nonexistent/tty");
  AddTag(missing.device, kRegisterHoldingRegisters, 1);
  AddTag(missing.device, kRegisterCoils, 2);
  // Both items need the missing port, so the run fails. The same two tags are read again below,
  // this time beside an item that needs no port.
  Read(E_FAIL);

  AddTag(nullptr, kRegisterHoldingRegisters, 1)->ownValue = 7;
  const std::vector<SItemResult> r = Read(S_OK);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(r[i].error, S_OK) << i;
    EXPECT_EQ(r[i].quality, 0x18) << i;
    EXPECT_EQ(r[i].value->vt, VT_EMPTY) << i;
  }
  EXPECT_EQ(r[2].error, S_OK);
  EXPECT_EQ(r[2].quality, 0xC0);
  EXPECT_EQ(r[2].value->vt, VT_R8);
  EXPECT_EQ(r[2].value->dblVal, 7);
  EXPECT_EQ(Cached(tags_[2]).first, 0xC0);
}

// Alone, a port whose line cannot be opened fails the whole write; among others, only its own items.
TEST_F(ProductOperation, PortThatFailsAmongSeveralFailsItsOwnWrites) {
  TestNodes missing("/nonexistent/tty");
  AddTag(missing.device, kRegisterHoldingRegisters, 1);
  EXPECT_EQ(Write({{1, 4}}, E_FAIL), std::vector<HRESULT>{S_OK}) << "reported before the run failed";

  AddTag(Device(), kRegisterHoldingRegisters, 1);
  AddTag(missing.device, kRegisterCoils, 2);
  // Handle 1 is still the tag on the missing port. Beside a working port its outcome turns from
  // S_OK into E_FAIL, and the run's result from E_FAIL into S_FALSE.
  const std::vector<HRESULT> errors = Write({{1, 5}, {2, 6}, {3, 1}}, S_FALSE);
  EXPECT_EQ(errors, (std::vector<HRESULT>{E_FAIL, S_OK, E_FAIL}));
  EXPECT_EQ(slave_.Requests(), std::vector<Bytes>{Body({17, 6, 0, 0, 0, 6})});
}

// Queues the tasks of every port on the component scheduler but the refused port's.
class CRefusingPortTaskQueue : public IPortTaskQueue {
 public:
  explicit CRefusingPortTaskQueue(IQuarnelPort* refused) : m_refused(refused) {}
  bool Queue(IQuarnelPort* port, TaskCallback callback, void* context) override {
    // Nothing is queued for the refused port, so the callback will not run and false is the only
    // sign of it. For other ports the scheduler's own answer is passed on.
    if (port == m_refused) return false;
    return GetTaskScheduler(kComponentScheduler)->AddTimedCallback(callback, context, nullptr, 0, nullptr, nullptr);
  }

 private:
  // Compared, never called, and not owned.
  IQuarnelPort* m_refused;
};

// A port whose task the scheduler refuses fails as one whose line cannot be opened: its own items alone.
TEST_F(ProductOperation, PortWhoseTaskIsRefusedFailsItsOwnItems) {
  PtySlave other;
  TestNodes refused(other.Path());
  CRefusingPortTaskQueue queue(refused.port);
  // Declared after queue, so it is destroyed first and the override ends while the queue still
  // exists. It covers both the write and the read below.
  const CPortTaskQueueOverride installed(&queue);
  AddTag(Device(), kRegisterHoldingRegisters, 1);
  AddTag(refused.device, kRegisterHoldingRegisters, 1);
  EXPECT_EQ(Write({{1, 5}, {2, 6}}, S_FALSE), (std::vector<HRESULT>{S_OK, E_FAIL}));
  EXPECT_EQ(slave_.Requests(), std::vector<Bytes>{Body({17, 6, 0, 0, 0, 5})});

  const std::vector<SItemResult> r = Read();
  EXPECT_EQ(r[0].quality, 0xC0);
  EXPECT_EQ(r[1].error, S_OK);
  EXPECT_EQ(r[1].quality, 0x18) << "a port error";
  EXPECT_EQ(r[1].value->vt, VT_EMPTY);
  // This slave is present and its path is valid, so the lack of requests comes from the refused
  // task and not from a line that failed to open.
  EXPECT_TRUE(other.Requests().empty());
}

TEST_F(ProductOperation, SuspendedDeviceGivesItsItemsCommFailureWithoutARequest) {
  // A single unanswered request is enough to suspend the device, and the long period keeps the
  // second read inside the suspension. The first read gives 0x00 after a time-out; the second
  // gives 0x18 at once, and the request count stays at 1.
  nodes_.device->timeoutsToSuspend = 1;
  nodes_.device->suspendPeriod = 3600000;
  nodes_.device->readTimeout = 50;
  slave_.silent = true;
  AddTag(Device(), kRegisterCoils, 3);
  EXPECT_EQ(Read()[0].quality, 0x00);
  ASSERT_EQ(slave_.Requests().size(), 1u);
  const SItemResult r = Read()[0];
  EXPECT_EQ(r.quality, 0x18);
  EXPECT_EQ(r.value->vt, VT_EMPTY);
  EXPECT_EQ(slave_.Requests().size(), 1u);
}

TEST_F(ProductOperation, ItemsAtAddressZeroOrPastTheLastAddressAreRefused) {
  AddTag(Device(), kRegisterHoldingRegisters, 0);
  // Two registers from 65535 would need address 65536, which no WORD can hold. One register at
  // 65535 is still accepted and goes out as address 0xFFFE.
  AddTag(Device(), kRegisterHoldingRegisters, 65535, 2);
  AddTag(Device(), kRegisterHoldingRegisters, 65535);
  const std::vector<SItemResult> r = Read();
  EXPECT_EQ(slave_.Requests(), std::vector<Bytes>{Body({17, 3, 0xFF, 0xFE, 0, 1})});
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(r[i].quality, 0x00) << i;
    EXPECT_EQ(r[i].value->vt, VT_EMPTY) << i;
  }
  EXPECT_EQ(r[2].quality, 0xC0);

  const std::vector<HRESULT> errors = Write({{1, 5}, {2, 6}, {3, 7}}, S_FALSE);
  EXPECT_EQ(errors, (std::vector<HRESULT>{E_INVALIDARG, E_INVALIDARG, S_OK}));
  // The read sent one request and the one accepted write adds the second, so back() is that write.
  ASSERT_TRUE(slave_.WaitRequests(2));
  EXPECT_EQ(slave_.Requests().back(), Body({17, 6, 0xFF, 0xFE, 0, 7}));
}

TEST_F(ProductOperation, WritesAreReportedThenSentCoilsFirstAndOnlyWhatWasPlaced) {
  AddTag(Device(), kRegisterHoldingRegisters, 1);
  AddTag(Device(), kRegisterHoldingRegisters, 2);
  AddTag(Device(), kRegisterCoils, 3);
  AddTag(Device(), kRegisterCoils, 5);
  CRegisterTag* unconverted = AddTag(Device(), kRegisterHoldingRegisters, 10);
  AddTag(Device(), kRegisterHoldingRegisters, 11);
  // Registers 10 and 11 are both prepared, but 10 gets no value. Register 11 must then go out
  // alone, as a single write to address 10, without inventing a value for its neighbour.
  unconverted->placeResult = DISP_E_TYPEMISMATCH;
  std::vector<HRESULT> again;
  const std::vector<HRESULT> errors = Write({{1, 7}, {2, 8}, {3, 1}, {4, 1}, {5, 9}, {6, 10}}, S_FALSE, &again);
  EXPECT_EQ(errors, (std::vector<HRESULT>{S_OK, S_OK, S_OK, S_OK, DISP_E_TYPEMISMATCH, S_OK}));
  // Compared after both runs, so these four requests also show that the second run sent none.
  // Coils 3 and 5 are not adjacent and go out singly, with 0xFF00 for on; registers 1 and 2 share
  // one request of two registers and four data bytes.
  EXPECT_EQ(slave_.Requests(), (std::vector<Bytes>{Body({17, 5, 0, 2, 0xFF, 0}), Body({17, 5, 0, 4, 0xFF, 0}),
                                                   Body({17, 16, 0, 0, 0, 2, 4, 0, 7, 0, 8}),
                                                   Body({17, 6, 0, 10, 0, 10})}));

  // A second run of the same collection sends nothing: the values went out once.
  EXPECT_EQ(again[0], E_FAIL);
}

TEST_F(ProductOperation, UnansweredWriteIsReportedAsDoneAndCountsAgainstTheDevice) {
  nodes_.device->timeoutsToSuspend = 1;
  nodes_.device->suspendPeriod = 3600000;
  nodes_.device->readTimeout = 50;
  nodes_.device->writeTimeout = 50;
  slave_.silent = true;
  AddTag(Device(), kRegisterHoldingRegisters, 1);
  // No answer arrives, yet the item reports S_OK: the outcome covers placing the value, not its
  // arrival. The time-out shows only in the device's state, which the read below meets.
  EXPECT_EQ(Write({{1, 3}}), std::vector<HRESULT>{S_OK});
  EXPECT_TRUE(Traced("Response: [0: ].", 400)) << "the transaction record shows the empty answer";
  EXPECT_EQ(Read()[0].quality, 0x18) << "the failure suspended the device";
  EXPECT_EQ(slave_.Requests().size(), 1u);
}

// Against pymodbus, whose registers end at 200: an item over ranges that were all answered, and one over
// an answered range and a refused one.
class ProductOperationPeer : public ProductOperationBase, public ::testing::WithParamInterface<LONG> {
 protected:
  void SetUp() override {
    // Checked before anything is built, since Start below needs the tools.
    QUARNEL_REQUIRE_TOOLS(PymodbusSlave::MissingPrerequisite());
    ProductOperationBase::SetUp();
    MakeOperations();
    // Start returns an empty string on success and otherwise the reason, which becomes the
    // assertion's message.
    const std::string failed = peer_.Start(GetParam() == kTransmissionModeRtu ? "rtu" : "ascii");
    ASSERT_TRUE(failed.empty()) << failed;
    // Built here and not in an initializer, because the path and the transmission mode are used
    // only once the peer has started.
    nodes_ = std::make_unique<TestNodes>(peer_.MasterPath(), GetParam());
    nodes_->device->maxRegisters = 50;
  }
  IQuarnelDevice* Device() { return nodes_->device; }

  PymodbusSlave peer_;
  std::unique_ptr<TestNodes> nodes_;
};

TEST_P(ProductOperationPeer, ItemsTakeTheLatestTimeStampAndTheWorstQualityOfTheirRanges) {
  CRegisterTag* spanning = AddTag(Device(), kRegisterHoldingRegisters, 1, 120);
  // Registers 151 to 250 take two requests of 50. The peer answers 151 to 200 and refuses 201 to
  // 250, so this item has one good and one refused range. The next two tags lie in one of these
  // ranges each and show its quality and time stamp separately.
  AddTag(Device(), kRegisterHoldingRegisters, 151, 100);
  AddTag(Device(), kRegisterHoldingRegisters, 151);
  AddTag(Device(), kRegisterHoldingRegisters, 250);
  const std::vector<SItemResult> r = Read();

  ASSERT_EQ(spanning->registers.size(), 120u);
  for (WORD i = 0; i < 120; ++i) ASSERT_EQ(spanning->registers[i], 0x1000 + i) << i;
  EXPECT_EQ(r[0].quality, 0xC0);
  EXPECT_EQ(r[1].quality, 0x00) << "its second range was refused";
  EXPECT_EQ(r[1].value->vt, VT_EMPTY);
  EXPECT_TRUE(FileTimeEquals(r[1].stamp, r[3].stamp)) << "the later exchange's time stamp";
  EXPECT_EQ(r[2].quality, 0xC0);
  // Register 151 is address 150 on the line. It keeps its good value although the larger item that
  // shares its range turned bad.
  EXPECT_EQ(r[2].value->dblVal, 0x1000 + 150);
}

TEST_P(ProductOperationPeer, WrittenValuesReadBack) {
  AddTag(Device(), kRegisterHoldingRegisters, 5, 2);
  AddTag(Device(), kRegisterCoils, 7);
  EXPECT_EQ(Write({{1, 1234}, {2, 1}}), (std::vector<HRESULT>{S_OK, S_OK}));
  const std::vector<SItemResult> r = Read();
  // The tag writes its value into each of its two registers, so 1234 is expected twice. The write
  // and the read are separate runs, so the numbers come from the peer.
  EXPECT_EQ(tags_[0]->registers, (std::vector<WORD>{1234, 1234}));
  EXPECT_EQ(r[1].value->dblVal, 1.0);
  EXPECT_EQ(r[1].quality, 0xC0);
}

// Runs each peer test once per transmission mode. The lambda names every mode other than RTU
// "Ascii", so a further mode would need a name of its own, as names within a suite must differ.
INSTANTIATE_TEST_SUITE_P(Framings, ProductOperationPeer,
                         ::testing::Values(kTransmissionModeRtu, kTransmissionModeAscii),
                         [](const auto& info) { return info.param == kTransmissionModeRtu ? "Rtu" : "Ascii"; });

}  // namespace
}  // namespace quarnel::test
