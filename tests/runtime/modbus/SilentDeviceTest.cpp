// A device that falls silent, through the product scanner on a pseudo-terminal with the port opened from
// its node's settings: each unanswered read ends at the device's read time-out, the timed-out reads in a
// row suspend it, no request goes out for the suspension period, and the read after it polls again and
// reads good. The device is read by a client's reads on a thread of their own, as asynchronous reads are,
// or polled by the scanner for a subscribed item. Another device on the same line may be read meanwhile,
// never waiting for more than one read time-out. The line is slow, so that the port's read interval (the gap that ends a frame) is
// far longer than the read time-out: a transaction that waits for it shows.
//
// The times are real: their lower bounds are exact (a time-out never ends early), their upper bounds
// keep a margin that a loaded machine keeps, far below the interval a transaction must not wait for.

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "runtime/modbus/QuarnelDataItem.h"
#include "runtime/modbus/QuarnelRangeData.h"
#include "runtime/modbus/QuarnelScanner.h"
#include "tests/runtime/core/tags/OperationTestSupport.h"
#include "tests/runtime/modbus/ProductTreeSupport.h"
#include "tests/support/Eventually.h"
#include "tests/support/TempRegistry.h"

namespace quarnel::test {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr LONG kReadTimeoutMs = 300;
constexpr LONG kTimeoutsToSuspend = 3;
constexpr LONG kSuspendPeriodMs = 1000;
// 1200 baud: an RTU frame gap of 256 characters (over 2 s), an ASCII one of a second and a character.
constexpr LONG kBaud = 1200;
constexpr milliseconds kMargin{500};
constexpr BYTE kSilentAddress = 17;
constexpr BYTE kOtherAddress = 18;
// The slave's holding registers hold 0x1000 + their wire address.
constexpr LONG kItemAddress = 3;
constexpr double kItemValue = 0x1002;

// A slave for several addresses on the master side of a pseudo-terminal, in RTU or ASCII, answering reads
// of holding registers. Each request is recorded with its address and the time its last byte came; an
// address can be told to leave its next requests unanswered.
class CLineSlave {
 public:
  struct SRequest {
    BYTE address;
    Clock::time_point at;
  };

  explicit CLineSlave(LONG mode) : mode_(mode), thread_([this] { Run(); }) {}
  ~CLineSlave() {
    stop_ = true;
    thread_.join();
  }

  const std::string& Path() const { return pty_.SlavePath(); }
  void LeaveUnanswered(BYTE address, int requests) {
    std::lock_guard lock(mutex_);
    unanswered_[address] = requests;
  }
  // Waits (bounded) until count requests to address have come.
  bool WaitRequestsTo(BYTE address, std::size_t count) {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, milliseconds(kBackstopMs), [&] {
      return std::count_if(requests_.begin(), requests_.end(), [&](const SRequest& r) { return r.address == address; }) >=
             static_cast<std::ptrdiff_t>(count);
    });
  }
  // The requests to address so far, in order.
  std::vector<Clock::time_point> RequestsTo(BYTE address) {
    std::lock_guard lock(mutex_);
    std::vector<Clock::time_point> times;
    for (const SRequest& r : requests_)
      if (r.address == address) times.push_back(r.at);
    return times;
  }

 private:
  void Run() {
    std::string heard;
    while (!stop_) {
      pollfd fd = {pty_.Master(), POLLIN, 0};
      if (poll(&fd, 1, 20) <= 0) continue;
      char buffer[256];
      const ssize_t n = read(pty_.Master(), buffer, sizeof buffer);
      if (n <= 0) return;
      heard.append(buffer, static_cast<std::size_t>(n));
      // A read request is 8 bytes in RTU and one line in ASCII.
      for (;;) {
        const std::size_t end = mode_ == kTransmissionModeRtu ? (heard.size() >= 8 ? 8 : 0) : heard.find('\n') + 1;
        if (end == 0) break;
        Serve(heard.substr(0, end));
        heard.erase(0, end);
      }
    }
  }

  void Serve(const std::string& bytes) {
    const Clock::time_point at = Clock::now();
    CMessageBuffer frame(static_cast<DWORD>(bytes.size()), TRUE);
    for (char c : bytes) frame.WriteByte(static_cast<BYTE>(c));
    CMessageBuffer request(kMaxModbusBody, TRUE);
    LONG code = 0;
    ASSERT_EQ(DecodeFrame(frame, mode_, request, code), S_OK) << "a garbled request";
    ASSERT_GE(request.Size(), 6u);
    const BYTE* body = request.Data();
    {
      std::lock_guard lock(mutex_);
      requests_.push_back({body[0], at});
      arrived_.notify_all();
      int& unanswered = unanswered_[body[0]];
      if (unanswered > 0) {
        --unanswered;
        return;
      }
    }
    ASSERT_EQ(body[1], 3) << "only holding registers are read here";
    const WORD first = static_cast<WORD>(body[2] << 8 | body[3]);
    const WORD count = static_cast<WORD>(body[4] << 8 | body[5]);
    CMessageBuffer answer(kMaxModbusBody, TRUE);
    answer.WriteByte(body[0]);
    answer.WriteByte(3);
    answer.WriteByte(static_cast<BYTE>(2 * count));
    for (WORD i = 0; i < count; ++i) answer.WriteWord(static_cast<WORD>(0x1000 + first + i));
    CMessageBuffer framed(kMaxAsciiFrame, TRUE);
    ASSERT_EQ(EncodeFrame(answer, mode_, framed, code), S_OK);
    ASSERT_TRUE(pty_.Send(std::string(reinterpret_cast<const char*>(framed.Data()), framed.Size())));
  }

  PtyPair pty_;
  const LONG mode_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::map<BYTE, int> unanswered_;
  std::vector<SRequest> requests_;
  std::thread thread_;
};

struct SRead {
  WORD quality;
  double value;
  Clock::time_point start;
  Clock::time_point end;
};

enum class EClient { Reads, Subscription };

struct SCase {
  LONG mode;
  EClient client;
  bool otherDevicePolled;  // a second device on the line is read on a thread of its own throughout
};

class SilentDevice : public ProductTreeTestOf<COPCMemoryAS>, public ::testing::WithParamInterface<SCase> {
 protected:
  void SetUp() override {
    ProductTreeTestOf::SetUp();
    // The running component's scheduler refreshes the scanner's channels.
    ASSERT_EQ(module_.AcquireComponent(0, &component_, kClientKindDA, &subcomponent_), S_OK);
    SPortRecord port;
    port.name = "COM1";
    port.fileName = slave_.Path();
    port.baudRate = kBaud;
    port.byteSize = 8;
    port.transmissionMode = GetParam().mode;
    port_ = AddNode<CQuarnelPort>(m_root, port);
    AddDevice("Silent", kSilentAddress);
    AddDevice("Other", kOtherAddress);
    scanner_ = MakeObject<CQuarnelScanner>();
  }
  void TearDown() override {
    if (scanner_) {
      EXPECT_EQ(scanner_->Stop(), S_OK);
    }
    if (component_) module_.ReleaseComponent(0, component_, kClientKindDA, subcomponent_);
    module_.WaitForPendingReleases(INFINITE);
  }

  // A device at the address with one holding register item "Value"; its group reads that item.
  void AddDevice(const std::string& name, BYTE address) {
    SDeviceRecord row;
    row.name = name;
    row.address = address;
    row.type = 9;
    row.readTimeout = kReadTimeoutMs;
    row.writeTimeout = kReadTimeoutMs;
    row.timeoutsToSuspend = kTimeoutsToSuspend;
    row.suspendPeriod = kSuspendPeriodMs;
    CComPtr<CComObject<CQuarnelDevice>> device = AddNode<CQuarnelDevice>(port_, row);
    SDataItemRecord item;
    item.name = "Value";
    item.locationType = kRegisterHoldingRegisters;
    item.modbusType = kFormatInt;
    item.startingAddress = kItemAddress;
    AddNode<CQuarnelDataItem>(device, item);
    auto group = MakeObject<CFakeGroup>();
    auto member = MakeObject<CFakeItem>();
    member->handle = 1;
    member->tag = Tag(std::wstring(L"COM1." + std::wstring(name.begin(), name.end()) + L".Value").c_str());
    group->byHandle[1] = member;
    groups_.push_back(group);
  }

  // One read of the device's item from the device, as a client's read does.
  SRead Read(std::size_t device) {
    SRead read{0, 0, Clock::now(), {}};
    DWORD handle = 1, clientHandle = 0;
    FILETIME stamp{};
    VARIANT value;
    VariantInit(&value);
    HRESULT error = S_OK;
    scanner_->ExecuteRead(groups_[device], 1, &handle, nullptr, &clientHandle, &stamp, &read.quality, &value, &error);
    read.end = Clock::now();
    CComVariant number;
    if (SUCCEEDED(number.ChangeType(VT_R8, &value))) read.value = number.dblVal;
    VariantClear(&value);
    return read;
  }

  // The item's quality and value in the tag's cache, as a subscription delivers them.
  SRead Cached(std::size_t device) {
    SRead read{0, 0, {}, {}};
    FILETIME updated{}, stamped{};
    CComVariant value;
    HRESULT error = S_OK;
    static_cast<CFakeItem*>(groups_[device]->byHandle[1].p)->tag->ReadCacheEntry(0, &updated, &stamped, &read.quality, &value, &error);
    CComVariant number;
    if (SUCCEEDED(number.ChangeType(VT_R8, &value))) read.value = number.dblVal;
    return read;
  }

  TempRegistry registry_;
  CTestModule module_;
  CComPtr<IKeldaComponent> component_;
  CComPtr<IKeldaSubcomponent> subcomponent_;
  CLineSlave slave_{GetParam().mode};
  CComPtr<CComObject<CQuarnelPort>> port_;
  std::vector<CComPtr<CComObject<CFakeGroup>>> groups_;
  CComPtr<CComObject<CQuarnelScanner>> scanner_;
};

milliseconds Since(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration_cast<milliseconds>(to - from);
}

TEST_P(SilentDevice, TimesOutAtItsReadTimeoutIsSuspendedForItsPeriodAndIsPolledAgain) {
  const milliseconds readTimeout{kReadTimeoutMs};
  const milliseconds suspendPeriod{kSuspendPeriodMs};
  const bool reads = GetParam().client == EClient::Reads;
  ASSERT_EQ(Read(0).quality, 0xC0);
  ASSERT_EQ(Read(1).quality, 0xC0);
  // The good read before, the timed-out ones, the one after the suspension.
  constexpr std::size_t kCycle = 1 + kTimeoutsToSuspend + 1;
  slave_.LeaveUnanswered(kSilentAddress, kTimeoutsToSuspend);

  std::atomic<bool> cycleDone{false};
  std::vector<SRead> otherReads;
  std::thread other;
  if (GetParam().otherDevicePolled) {
    other = std::thread([&] {
      while (!cycleDone) otherReads.push_back(Read(1));
    });
  }
  std::vector<SRead> timedOut, suspended;
  SRead back{};
  if (reads) {
    std::thread client([&] {
      for (LONG i = 0; i < kTimeoutsToSuspend; ++i) timedOut.push_back(Read(0));
      // A client reading every 50 ms: the reads give the suspension's quality until one polls again.
      for (;;) {
        const SRead read = Read(0);
        if (read.quality != 0x18 || Since(timedOut.back().end, read.end) > 3 * suspendPeriod) {
          back = read;
          break;
        }
        suspended.push_back(read);
        std::this_thread::sleep_for(milliseconds(50));
      }
    });
    client.join();
  } else {
    CComPtr<IKeldaTag> tag = static_cast<CFakeItem*>(groups_[0]->byHandle[1].p)->tag;
    auto activation = MakeObject<CFakeActivation>();
    activation->rate = 100;
    auto item = MakeObject<CFakeItem>();
    ASSERT_EQ(tag->SetScanner(scanner_), S_OK);
    ASSERT_EQ(scanner_->AddScanClient(), S_OK);
    ASSERT_EQ(tag->AddClientItem(activation, 0, item), S_OK);
    EXPECT_TRUE(slave_.WaitRequestsTo(kSilentAddress, kCycle));
    // The pass that sent the request after the suspension delivers its answer.
    EXPECT_TRUE(Eventually([&] { return Cached(0).quality == 0xC0; }));
    back = Cached(0);
    EXPECT_EQ(tag->RemoveClientItem(activation, 0, item), S_OK);
  }
  cycleDone = true;
  if (other.joinable()) other.join();

  const std::vector<Clock::time_point> requests = slave_.RequestsTo(kSilentAddress);
  ASSERT_GE(requests.size(), kCycle);
  for (LONG i = 1; i < kTimeoutsToSuspend; ++i)
    EXPECT_LT(Since(requests[i], requests[i + 1]), readTimeout + kMargin) << "timed-out requests too far apart";
  const milliseconds quiet = Since(requests[kTimeoutsToSuspend], requests[kCycle - 1]);
  // The suspension starts after the last read time-out.
  EXPECT_GE(quiet, suspendPeriod) << "polled again before the suspension ended";
  EXPECT_LT(quiet, readTimeout + suspendPeriod + kMargin) << "the suspension overran";
  EXPECT_EQ(back.quality, 0xC0);
  EXPECT_EQ(back.value, kItemValue);

  if (reads) {
    EXPECT_EQ(requests.size(), kCycle) << "a request went out while the device was suspended";
    for (LONG i = 0; i < kTimeoutsToSuspend; ++i) {
      SCOPED_TRACE(i);
      const SRead& read = timedOut[i];
      EXPECT_EQ(read.quality, 0x00);
      EXPECT_GE(Since(read.start, read.end), readTimeout) << "the read time-out ended early";
      EXPECT_LT(Since(read.start, read.end), readTimeout + kMargin) << "the transaction outlasted its read time-out";
    }
    ASSERT_FALSE(suspended.empty()) << "the device was not suspended";
    for (const SRead& read : suspended) EXPECT_EQ(read.quality, 0x18);
    // Its clock counts whole milliseconds.
    EXPECT_GE(Since(timedOut.back().start, back.end), readTimeout + suspendPeriod - milliseconds(1))
        << "polled again before the suspension ended";
  }

  if (GetParam().otherDevicePolled) {
    ASSERT_FALSE(otherReads.empty());
    EXPECT_EQ(slave_.RequestsTo(kOtherAddress).size(), 1u + otherReads.size());
    milliseconds longest{0};
    for (const SRead& read : otherReads) {
      EXPECT_EQ(read.quality, 0xC0);
      longest = std::max(longest, Since(read.start, read.end));
    }
    // At most one of the silent device's transactions holds the line before it.
    EXPECT_LT(longest, readTimeout + kMargin) << "the other device waited for more than one read time-out";
  }
}

std::vector<SCase> Cases() {
  std::vector<SCase> cases;
  for (LONG mode : {kTransmissionModeRtu, kTransmissionModeAscii})
    for (EClient client : {EClient::Reads, EClient::Subscription})
      for (bool other : {false, true}) cases.push_back({mode, client, other});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Lines, SilentDevice, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<SCase>& info) {
                           return std::string(info.param.mode == kTransmissionModeRtu ? "Rtu" : "Ascii") +
                                  (info.param.client == EClient::Reads ? "Reads" : "Subscribed") +
                                  (info.param.otherDevicePolled ? "BesideAnotherDevice" : "");
                         });

}  // namespace
}  // namespace quarnel::test
