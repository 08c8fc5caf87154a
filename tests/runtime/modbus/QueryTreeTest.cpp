// Range merging and the query tree: how needed addresses become requests, the order on the wire, ports
// polled at the same time, suspension of a silent device, ports that fail, and writes of filled places only.

#include <gtest/gtest.h>

#include <future>

#include "runtime/core/scheduling/ProcessSchedulers.h"
#include "runtime/modbus/QuarnelOperationQuery.h"
#include "tests/runtime/modbus/EngineTestSupport.h"

namespace quarnel::test {
namespace {

using Ranges = std::vector<std::pair<WORD, WORD>>;

// Keeps the order of GetQueries, so a comparison with expected ranges also checks the order in
// which they were cut.
Ranges RangesOf(const CQuarnelDeviceQuery& query) {
  Ranges ranges;
  for (const auto& range : query.GetQueries()) ranges.emplace_back(range->GetStart(), range->GetCount());
  return ranges;
}

TEST(RangeMerging, CutsWithinGapCountAndBlock) {
  struct Case {
    std::set<WORD> addresses;
    WORD gap;
    WORD maxCount;
    WORD block;
    Ranges expected;
  };
  // Addresses 4 to 9 are six unneeded ones between 3 and 10: gap 6 bridges them, gap 5 does not.
  // Block 100 separates 100 from 101. For {1, 4} the gap would allow one range, but its four
  // places exceed the maximum of 3. A maximum of 0 acts as 1, address 0 is dropped, 65535 ends a
  // range without wrapping, and an empty set gives no range.
  const Case cases[] = {
      {{1, 2, 3, 10}, 0, 125, 0, {{1, 3}, {10, 1}}}, {{1, 2, 3, 10}, 6, 125, 0, {{1, 10}}},
      {{1, 2, 3, 10}, 5, 125, 0, {{1, 3}, {10, 1}}}, {{99, 100, 101}, 0, 125, 100, {{99, 2}, {101, 1}}},
      {{1, 2, 3, 4, 5}, 0, 4, 0, {{1, 4}, {5, 1}}},  {{1, 2, 3}, 0, 0, 0, {{1, 1}, {2, 1}, {3, 1}}},
      {{1, 4}, 10, 3, 0, {{1, 1}, {4, 1}}},          {{0, 1}, 0, 125, 0, {{1, 1}}},
      {{65534, 65535}, 0, 125, 0, {{65534, 2}}},     {{}, 0, 125, 0, {}},
  };
  // The path is not opened, because the queries are only cut here and not performed.
  TestNodes nodes("unused");
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // A new query for each case, since the ranges of one case must not show up in the next.
    CQuarnelDeviceQuery query(kRangeRead, nodes.device, nodes.port);
    const Case& c = cases[i];
    ASSERT_EQ(query.CutIntoRanges(kRegisterHoldingRegisters, c.addresses, c.gap, c.maxCount, c.block), S_OK);
    EXPECT_EQ(RangesOf(query), c.expected) << "case " << i;
  }
}

std::set<WORD> Span(WORD first, WORD last) {
  std::set<WORD> set;
  // The counter is a LONG because a WORD would wrap from 65535 to 0 and the loop would not end for
  // last = 65535.
  for (LONG a = first; a <= last; ++a) set.insert(static_cast<WORD>(a));
  return set;
}

TEST(RangeMerging, ProtocolLimitsHoldWhateverTheDeviceSays) {
  TestNodes nodes("unused");
  // Both maximums lie above what one Modbus request may carry: 125 registers or 2000 bits for
  // reads, 123 registers or 1968 coils for writes.
  nodes.device->maxRegisters = 127;
  nodes.device->maxBits = 2040;
  nodes.device->gapBits = 9;
  struct Case {
    LONG kind;
    LONG type;
    WORD expected;
  };
  for (const Case& c :
       {Case{kRangeRead, kRegisterHoldingRegisters, 125}, Case{kRangeRead, kRegisterInputRegisters, 125},
        Case{kRangeRead, kRegisterCoils, 2000}, Case{kRangeRead, kRegisterDiscreteInputs, 2000},
        Case{kRangeWrite, kRegisterHoldingRegisters, 123}, Case{kRangeWrite, kRegisterCoils, 1968}}) {
    CQuarnelOperationQuery tree(c.kind);
    // Addresses 1 to 3000 have no holes and outnumber each expected limit, so the first range is
    // filled up to its limit and its count shows which limit was applied.
    const CQuarnelAddressMap map = {{CComPtr<IQuarnelDevice>(nodes.device), Span(1, 3000)}};
    ASSERT_EQ(tree.AddRegisterType(c.type, map), S_OK);
    CQuarnelRangeData* range = nullptr;
    WORD remaining = 0;
    ASSERT_EQ(tree.FindRange(nodes.device, c.type, 1, &range, &remaining), S_OK);
    EXPECT_EQ(range->GetCount(), c.expected) << c.kind << "/" << c.type;
  }
  WORD maxCount = 0, gap = 0, block = 0;
  // The cut to 125 belongs to the query tree. The device keeps answering its configured 127, so
  // code that asks it directly must apply the protocol limit itself.
  nodes.device->GetReadLimits(kRegisterHoldingRegisters, &maxCount, &gap, &block);
  EXPECT_EQ(maxCount, 127) << "the device's own limits are answered unchanged";

  CQuarnelOperationQuery write(kRangeWrite);
  // Coils 1 and 3 lie one apart, well inside the device's gap of 9. A read could fetch coil 2 and
  // ignore it, but a write would have to send a value for it that nobody supplied.
  const CQuarnelAddressMap coils = {{CComPtr<IQuarnelDevice>(nodes.device), {1, 3}}};
  ASSERT_EQ(write.AddRegisterType(kRegisterCoils, coils), S_OK);
  EXPECT_EQ(RangesOf(*write.FindPort(nodes.port)->FindDevice(nodes.device)), (Ranges{{1, 1}, {3, 1}}))
      << "writes merge no gap";
  // Input registers are read-only in Modbus, so a write tree takes no ranges for them.
  EXPECT_EQ(write.AddRegisterType(kRegisterInputRegisters, coils), E_INVALIDARG);
}

TEST(RangeMerging, PortsWhoseTasksCannotBeQueuedAreMissingFromTheResult) {
  // This test uses plain TEST, without the engine fixture, and depends on there being no component
  // scheduler. With one, the port tasks could be queued and the failure would not arise.
  ASSERT_EQ(GetTaskScheduler(kComponentScheduler), nullptr) << "no component runs here";
  PtySlave first;
  PtySlave second;
  TestNodes a(first.Path());
  TestNodes b(second.Path());
  CQuarnelOperationQuery tree(kRangeRead);
  // Two devices on two ports are needed: a run with one port works on the caller's thread and
  // queues no task.
  CQuarnelAddressMap map = {{CComPtr<IQuarnelDevice>(a.device), {1}}, {CComPtr<IQuarnelDevice>(b.device), {1}}};
  ASSERT_EQ(tree.AddRegisterType(kRegisterHoldingRegisters, map), S_OK);
  auto scanner = MakeObject<CTestScanner>();
  std::unique_ptr<CQuarnelOperationQuery> result;
  // S_FALSE still comes with a result tree, which is read below. The ports are absent from it, and
  // PortFailure keeps the reason for each.
  EXPECT_EQ(tree.Perform(scanner, result), S_FALSE);
  for (IQuarnelPort* port : {static_cast<IQuarnelPort*>(a.port), static_cast<IQuarnelPort*>(b.port)}) {
    EXPECT_EQ(result->FindPort(port), nullptr);
    EXPECT_EQ(result->PortFailure(port), E_FAIL);
  }
  EXPECT_TRUE(first.Requests().empty());
}

class QueryTree : public EngineFixture {
 protected:
  // Builds a read tree of the register types in the order given.
  static std::unique_ptr<CQuarnelOperationQuery> ReadTree(
      const std::vector<std::pair<LONG, CQuarnelAddressMap>>& types) {
    auto tree = std::make_unique<CQuarnelOperationQuery>(kRangeRead);
    // Types are added in the order of the vector, which becomes the order of the requests on the
    // wire. A map keyed by type would lose that order.
    for (const auto& [type, map] : types) EXPECT_EQ(tree->AddRegisterType(type, map), S_OK);
    return tree;
  }

  // Each run gets the same result_, so Value answers from the latest run and pointers into the
  // tree should not be kept across runs.
  HRESULT Perform(CQuarnelOperationQuery& tree) { return tree.Perform(scanner_, result_); }

  // The register (or bit) at address from the result tree with its quality; E_FAIL when no range covers it.
  HRESULT Value(IQuarnelDevice* device, LONG type, WORD address, WORD* value, WORD* quality) {
    CQuarnelRangeData* range = nullptr;
    WORD remaining = 0;
    HRESULT hr = result_->FindRange(device, type, address, &range, &remaining);
    if (FAILED(hr)) return hr;
    // The ranges of a result tree are responses, which makes this cast valid. It would not hold
    // for a range found in a tree built for a request.
    const auto* response = static_cast<CQuarnelRangeResponse*>(range);
    // The marker 0xDEAD shows a value that was not delivered. For bits it stays unless the quality
    // is 0xC0. When no range covers the address, the function has already returned and value and
    // quality keep what the caller had.
    FILETIME stamp = {};
    *value = 0xDEAD;
    if (type == kRegisterCoils || type == kRegisterDiscreteInputs) {
      LONG bit = 0;
      hr = response->GetBits(address, 1, &stamp, quality, &bit);
      if (*quality == 0xC0) *value = static_cast<WORD>(bit);
      return hr;
    }
    return response->GetRegisters(address, 1, FALSE, &stamp, quality, value);
  }

  static CQuarnelAddressMap Map(IQuarnelDevice* device, std::set<WORD> addresses) {
    return {{CComPtr<IQuarnelDevice>(device), std::move(addresses)}};
  }

  CComPtr<CComObject<CTestScanner>> scanner_ = MakeObject<CTestScanner>();
  std::unique_ptr<CQuarnelOperationQuery> result_;
};

TEST_F(QueryTree, ReadsEveryRegisterTypeInOrderOnOnePortOnTheCallersThread) {
  PtySlave slave;
  TestNodes nodes(slave.Path());
  IQuarnelDevice* device = nodes.device;
  // Neither the numeric order of the function codes nor that of the addresses is used, so the
  // expected 2, 4, 1, 3, 3 can only come from the order of adding. Function 3 appears twice
  // because 50 is too far from 1 to 3 to share their request.
  auto tree = ReadTree({{kRegisterDiscreteInputs, Map(device, {3, 4})},
                        {kRegisterInputRegisters, Map(device, {7})},
                        {kRegisterCoils, Map(device, {1})},
                        {kRegisterHoldingRegisters, Map(device, {1, 2, 3, 50})}});
  ASSERT_EQ(Perform(*tree), S_OK);
  std::vector<BYTE> functions;
  for (const Bytes& request : slave.Requests()) functions.push_back(request[1]);
  EXPECT_EQ(functions, (std::vector<BYTE>{2, 4, 1, 3, 3}));
  // The bytes are slave 17, function 3, start 0 and count 3. Modbus counts from zero on the wire,
  // so register 1 is sent as 0.
  EXPECT_EQ(slave.Requests()[3], (Bytes{17, 3, 0, 0, 0, 3})) << "holding registers 1 to 3 in one request";
  EXPECT_EQ(scanner_->portThreads, std::vector<std::thread::id>{std::this_thread::get_id()}) << "no task for one port";
  struct Case {
    LONG type;
    WORD address;
    WORD value;
  };
  // The slave's register n starts as 0x1000 + n - 1: register 2 holds 0x1001 and register 50 holds
  // 0x1031, since 49 is 0x31.
  for (const Case& c : {Case{kRegisterHoldingRegisters, 2, 0x1001}, Case{kRegisterHoldingRegisters, 50, 0x1031},
                        Case{kRegisterInputRegisters, 7, 0x1006}, Case{kRegisterDiscreteInputs, 4, 1},
                        Case{kRegisterDiscreteInputs, 3, 0}, Case{kRegisterCoils, 1, 0}}) {
    WORD value = 0;
    WORD quality = 0;
    ASSERT_EQ(Value(device, c.type, c.address, &value, &quality), S_OK) << c.type << "/" << c.address;
    EXPECT_EQ(quality, 0xC0);
    EXPECT_EQ(value, c.value) << c.type << "/" << c.address;
  }
  WORD value = 0, quality = 0;
  // Register 4 lies between the ranges 1 to 3 and 50, so the lookup itself fails; this differs
  // from a covered register with bad quality.
  EXPECT_EQ(Value(device, kRegisterHoldingRegisters, 4, &value, &quality), E_FAIL) << "no range covers it";
  // In the trace 11 is slave 17 in hex, 02 the function, 00 02 the wire address of input 3 and the
  // last 00 02 the count of two.
  EXPECT_TRUE(Traced(slave.Path() + ": \nQuery: [8: 11 02 00 02 00 02", 400));
}

TEST_F(QueryTree, SilentDeviceIsSuspendedAndPolledAgainAfterThePeriod) {
  // Static storage lets the clock lambda read the time without a capture. Time stands still at
  // 5000 until the test moves it, so the suspension does not depend on how long the runs take.
  static std::atomic<ULONGLONG> now{5000};
  scanner_->clock = [] { return now.load(); };
  PtySlave slave;
  slave.silent = true;
  TestNodes nodes(slave.Path());
  nodes.device->readTimeout = 30;
  nodes.device->suspendPeriod = 10000;
  IQuarnelDevice* device = nodes.device;
  auto tree = ReadTree({{kRegisterHoldingRegisters, Map(device, {1})}});
  WORD value = 0, quality = 0;
  // A silent device does not fail the run: Perform gives S_OK and the register is found, and only
  // its quality says that no answer came. The third miss in a row is what suspends the device.
  for (int i = 1; i <= 3; ++i) {
    ASSERT_EQ(Perform(*tree), S_OK);
    ASSERT_EQ(Value(device, kRegisterHoldingRegisters, 1, &value, &quality), S_OK);
    EXPECT_EQ(quality, 0x00) << "no answer";
  }
  // The fourth run sends nothing. Quality 0x18 instead of 0x00 tells a device that is being
  // skipped from one that was asked and did not answer.
  ASSERT_EQ(Perform(*tree), S_OK);
  ASSERT_EQ(Value(device, kRegisterHoldingRegisters, 1, &value, &quality), S_OK);
  EXPECT_EQ(quality, 0x18) << "suspended";
  // Exactly one suspendPeriod is added, so this also checks that the device is due at 15000 itself
  // and not just after it.
  now += 10000;
  slave.silent = false;
  // The 30 ms that kept the misses short would be too tight for a real answer on a busy machine.
  nodes.device->readTimeout = 10000;
  ASSERT_EQ(Perform(*tree), S_OK);
  ASSERT_EQ(Value(device, kRegisterHoldingRegisters, 1, &value, &quality), S_OK);
  EXPECT_EQ(quality, 0xC0) << "polled again after the period";
  EXPECT_EQ(value, 0x1000);
  // The slave reads requests in order and has answered the last: every earlier one is counted by now.
  EXPECT_EQ(slave.Requests().size(), 4u) << "nothing was sent to the suspended device";
}

TEST_F(QueryTree, AnAnswerBetweenFailuresKeepsTheDevicePolled) {
  PtySlave slave;
  TestNodes nodes(slave.Path());
  nodes.device->readTimeout = 30;
  nodes.device->suspendPeriod = 60000;
  auto tree = ReadTree({{kRegisterHoldingRegisters, Map(nodes.device, {1})}});
  // F is a silent step and S an answered one. If the answer in step three did not reset the count,
  // step four would be the third failure and suspend the device, and the last two requests would
  // not be sent.
  for (char step : std::string("FFSFFS")) {
    slave.silent = step == 'F';
    nodes.device->readTimeout = step == 'F' ? 30 : 10000;
    ASSERT_EQ(Perform(*tree), S_OK);
  }
  // The last step is an answered one, so the slave has by then read all the requests before it and
  // the count is complete.
  EXPECT_EQ(slave.Requests().size(), 6u);
  WORD value = 0, quality = 0;
  ASSERT_EQ(Value(nodes.device, kRegisterHoldingRegisters, 1, &value, &quality), S_OK);
  EXPECT_EQ(quality, 0xC0);
}

// Two slaves that answer only once both have their requests, 300 ms later: the ports run at the same
// time or not at all (the back-stop then fails the test).
TEST_F(QueryTree, PortsArePolledAtTheSameTime) {
  // These are declared before the slaves and so destroyed after them, because the slaves reach
  // them by reference through meet.
  std::mutex mutex;
  std::condition_variable bothArrived;
  int arrived = 0;
  std::atomic<bool> timedOut{false};
  const auto meet = [&] {
    std::unique_lock<std::mutex> lock(mutex);
    ++arrived;
    bothArrived.notify_all();
    // The wait checks the count and not just the notification, so the second arrival passes
    // straight through. If only one request comes within 20 seconds, timedOut records it and the
    // slave answers anyway, which lets the run end.
    if (!bothArrived.wait_for(lock, std::chrono::seconds(20), [&] { return arrived >= 2; })) timedOut = true;
    // Released before the pause, so that the other slave can take the mutex and leave its own wait
    // meanwhile.
    lock.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  };
  PtySlave first;
  PtySlave second;
  first.SetBeforeAnswer(meet);
  second.SetBeforeAnswer(meet);
  TestNodes a(first.Path());
  TestNodes b(second.Path());
  // Longer than the 20 second wait plus the 300 ms pause, so ports polled one after the other are
  // reported through timedOut and not as a read timeout.
  a.device->readTimeout = b.device->readTimeout = 30000;
  CQuarnelAddressMap map = Map(a.device, {1, 2});
  map[CComPtr<IQuarnelDevice>(b.device)] = {5};
  auto tree = ReadTree({{kRegisterHoldingRegisters, map}});
  ASSERT_EQ(Perform(*tree), S_OK);
  EXPECT_FALSE(timedOut) << "one port waited for the other";
  WORD value = 0, quality = 0;
  ASSERT_EQ(Value(a.device, kRegisterHoldingRegisters, 2, &value, &quality), S_OK);
  EXPECT_EQ(value, 0x1001);
  ASSERT_EQ(Value(b.device, kRegisterHoldingRegisters, 5, &value, &quality), S_OK);
  EXPECT_EQ(value, 0x1004);
  // With two ports from a thread that is no worker, both go to tasks; the caller does not poll one
  // itself.
  for (std::thread::id id : scanner_->portThreads) EXPECT_NE(id, std::this_thread::get_id());
}

// Context of one run on a worker. The tree and scanner are borrowed and must outlive it. The
// worker fills the other fields, and the test may read them only once the future of done is ready.
struct SWorkerRun {
  CQuarnelOperationQuery* tree = nullptr;
  IQuarnelScanner* scanner = nullptr;
  std::unique_ptr<CQuarnelOperationQuery> result;
  HRESULT hr = E_PENDING;
  std::thread::id thread;
  std::promise<void> done;
};

DWORD RunOnWorker(void* context) {
  auto* run = static_cast<SWorkerRun*>(context);
  run->thread = std::this_thread::get_id();
  run->hr = run->tree->Perform(run->scanner, run->result);
  // This must stay the last use of run: it publishes hr, thread and result to the waiting test,
  // which may then leave the scope that holds the structure.
  run->done.set_value();
  return 0;
}

TEST_F(QueryTree, OnAWorkerEveryPortRunsOnTheCallersThread) {
  PtySlave first;
  PtySlave second;
  TestNodes a(first.Path());
  TestNodes b(second.Path());
  CQuarnelAddressMap map = Map(a.device, {1});
  map[CComPtr<IQuarnelDevice>(b.device)] = {1};
  auto tree = ReadTree({{kRegisterHoldingRegisters, map}});
  SWorkerRun run;
  run.tree = tree.get();
  run.scanner = scanner_;
  std::future<void> done = run.done.get_future();
  ASSERT_TRUE(
      GetTaskScheduler(kComponentScheduler)->AddTimedCallback(&RunOnWorker, &run, nullptr, 0, nullptr, nullptr));
  // The limit makes a worker that blocks itself a test failure instead of an endless wait.
  ASSERT_EQ(done.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(run.hr, S_OK);
  // The same id twice: Perform polls both ports one after the other on the worker it was called
  // on, so a run needs no second free worker to finish.
  EXPECT_EQ(scanner_->portThreads, (std::vector<std::thread::id>{run.thread, run.thread}));
  EXPECT_EQ(first.Requests().size(), 1u);
  EXPECT_EQ(second.Requests().size(), 1u);
}

// The fixture's result tree serves every run; a run over it leaves nothing of the earlier run's shape.
TEST_F(QueryTree, ARunOverTheLastResultKeepsOnlyItsOwnPortsAndRanges) {
  PtySlave first;
  PtySlave second;
  TestNodes a(first.Path());
  TestNodes b(second.Path());
  // The wide run gives the result two ports, two register types and, on the first port, separate
  // ranges for 1 to 2 and 200. The narrow run keeps one port with one new type, so leftovers at
  // each level would show.
  CQuarnelAddressMap map = Map(a.device, {1, 2, 200});
  map[CComPtr<IQuarnelDevice>(b.device)] = {7};
  auto wide = ReadTree({{kRegisterHoldingRegisters, map}, {kRegisterCoils, Map(a.device, {9})}});
  ASSERT_EQ(Perform(*wide), S_OK);
  const CQuarnelOperationQuery* before = result_.get();
  auto narrow = ReadTree({{kRegisterInputRegisters, Map(a.device, {2})}});
  ASSERT_EQ(Perform(*narrow), S_OK);
  EXPECT_EQ(result_.get(), before) << "made over, not made anew";
  EXPECT_EQ(result_->FindPort(b.port), nullptr);
  WORD value = 0, quality = 0;
  // Asks for addresses the first run did deliver. Without clearing, these would succeed with old
  // values that look current.
  for (const auto& [type, address] : {std::pair{kRegisterHoldingRegisters, 1}, std::pair{kRegisterHoldingRegisters, 200},
                                      std::pair{kRegisterCoils, 9}}) {
    EXPECT_EQ(Value(a.device, type, static_cast<WORD>(address), &value, &quality), E_FAIL) << type << "/" << address;
  }
  ASSERT_EQ(Value(a.device, kRegisterInputRegisters, 2, &value, &quality), S_OK);
  EXPECT_EQ(quality, 0xC0);
  EXPECT_EQ(value, 0x1001);
  CQuarnelRangeData* range = nullptr;
  WORD remaining = 0;
  ASSERT_EQ(result_->FindRange(a.device, kRegisterInputRegisters, 2, &range, &remaining), S_OK);
  EXPECT_EQ(range->GetStart(), 2);
  EXPECT_EQ(range->GetCount(), 1);
  // remaining counts the places from the asked address to the end of its range, itself included.
  // Here it is 1, as the range holds only register 2.
  EXPECT_EQ(remaining, 1);
}

TEST_F(QueryTree, PortThatCannotBeOpened) {
  PtySlave slave;
  TestNodes good(slave.Path());
  TestNodes missing("/dev/quarnel-no-such-port");
  auto single = ReadTree({{kRegisterHoldingRegisters, Map(missing.device, {1})}});
  // With no other port to deliver anything, the failure to open becomes the result of the whole
  // run.
  EXPECT_EQ(Perform(*single), E_FAIL) << "one port: the run fails";

  CQuarnelAddressMap map = Map(good.device, {1});
  map[CComPtr<IQuarnelDevice>(missing.device)] = {1};
  auto both = ReadTree({{kRegisterHoldingRegisters, map}});
  // Once another port has run, the result is S_OK even though one port could not be opened. A
  // caller learns of the missing port only by looking into the result tree, as below.
  EXPECT_EQ(Perform(*both), S_OK);
  WORD value = 0, quality = 0;
  EXPECT_EQ(Value(good.device, kRegisterHoldingRegisters, 1, &value, &quality), S_OK);
  EXPECT_EQ(value, 0x1000);
  EXPECT_EQ(Value(missing.device, kRegisterHoldingRegisters, 1, &value, &quality), E_FAIL);
}

TEST_F(QueryTree, RangeThatCannotRunIsTracedAndHasNoResponse) {
  PtySlave slave;
  TestNodes nodes(slave.Path());
  auto tree = ReadTree({{kRegisterHoldingRegisters, Map(nodes.device, {1, 10})}});
  // Set after the tree is built, so cutting the ranges succeeds and the failure appears during
  // Perform. It comes before anything is sent, which is why the slave sees no request.
  nodes.device->slaveResult = E_ACCESSDENIED;
  EXPECT_EQ(Perform(*tree), S_FALSE) << "the port ran; its device's last range failed";
  EXPECT_TRUE(Traced("failure in CQuarnelDeviceQuery::Perform", 800));
  WORD value = 0, quality = 0;
  // A range that could not run leaves no response at all, so the lookup fails. A device that was
  // asked and stayed silent has a response with bad quality instead.
  EXPECT_EQ(Value(nodes.device, kRegisterHoldingRegisters, 1, &value, &quality), E_FAIL);
  EXPECT_TRUE(slave.Requests().empty());
}

TEST_F(QueryTree, WritesSendOnlyFilledPlaces) {
  PtySlave slave;
  TestNodes nodes(slave.Path());
  IQuarnelDevice* device = nodes.device;
  CQuarnelOperationQuery write(kRangeWrite);
  // The addresses come first and cut the ranges; values can be placed only into ranges that exist.
  // Coils are added before registers, so they are also first on the wire.
  ASSERT_EQ(write.AddRegisterType(kRegisterCoils, Map(device, {3})), S_OK);
  ASSERT_EQ(write.AddRegisterType(kRegisterHoldingRegisters, Map(device, {10, 11, 12, 20, 21})), S_OK);
  CQuarnelRangeData* range = nullptr;
  WORD remaining = 0;
  // The range starting at 10 holds 10, 11 and 12, so three places remain from its start. Registers
  // 20 and 21 form a range of their own that gets no values.
  ASSERT_EQ(write.FindRange(device, kRegisterHoldingRegisters, 10, &range, &remaining), S_OK);
  EXPECT_EQ(remaining, 3);
  const WORD values[] = {0x0A0A, 0x0C0C};
  auto* query = static_cast<CQuarnelRangeQuery*>(range);
  // Filling 10 and 12 but not 11 leaves a hole inside one range, so it has to be sent as two
  // writes.
  ASSERT_EQ(query->SetRegisters(10, 1, values), S_OK);
  ASSERT_EQ(query->SetRegisters(12, 1, values + 1), S_OK);
  ASSERT_EQ(write.FindRange(device, kRegisterCoils, 3, &range, &remaining), S_OK);
  const LONG on = 1;
  ASSERT_EQ(static_cast<CQuarnelRangeQuery*>(range)->SetCoils(3, 1, &on), S_OK);
  ASSERT_EQ(Perform(write), S_FALSE) << "the last range, with nothing placed, is dropped";
  // Function 5 switches a coil on with 0xFF, 0 and function 6 writes a single register. Wire
  // addresses are one lower: coil 3 goes as 2, register 10 as 9 and register 12 as 11.
  EXPECT_EQ(slave.Requests(),
            (std::vector<Bytes>{{17, 5, 0, 2, 0xFF, 0}, {17, 6, 0, 9, 0x0A, 0x0A}, {17, 6, 0, 11, 0x0C, 0x0C}}));
  EXPECT_TRUE(Traced("write range sent without its unfilled places", 800));
  EXPECT_TRUE(Traced("write range without values not sent", 800));

  // Reading back from the same slave shows what it really stored, including that register 11 still
  // has its starting value 0x1000 + 10 = 0x100A.
  auto read = ReadTree({{kRegisterHoldingRegisters, Map(device, {10, 11, 12})}, {kRegisterCoils, Map(device, {3})}});
  ASSERT_EQ(Perform(*read), S_OK);
  WORD value = 0, quality = 0;
  ASSERT_EQ(Value(device, kRegisterHoldingRegisters, 12, &value, &quality), S_OK);
  EXPECT_EQ(value, 0x0C0C);
  ASSERT_EQ(Value(device, kRegisterHoldingRegisters, 11, &value, &quality), S_OK);
  EXPECT_EQ(value, 0x100A) << "the unfilled place was never written";
  ASSERT_EQ(Value(device, kRegisterCoils, 3, &value, &quality), S_OK);
  EXPECT_EQ(value, 1);
}

}  // namespace
}  // namespace quarnel::test
