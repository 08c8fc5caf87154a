// The engine against an independent slave: pymodbus on a socat pseudo-terminal pair, in RTU and ASCII.
// Merged reads of every register type, writes of every function code read back, an exception answer, a
// silent slave address, and a long run in which nothing may be lost or mismatched.

#include <gtest/gtest.h>

#include "runtime/modbus/QuarnelOperationQuery.h"
#include "tests/runtime/modbus/EngineTestSupport.h"
#include "tests/support/PymodbusSlave.h"
#include "tests/support/RequiredTools.h"

namespace quarnel::test {
namespace {

// Each test runs once per framing mode, on a fixture object of its own with a fresh peer, nodes
// and scanner. Failure counts and suspensions are kept in the scanner's device states, so one test
// cannot suspend the device of the next.
class EnginePeer : public EngineFixture, public ::testing::WithParamInterface<LONG> {
 protected:
  void SetUp() override {
    // This stands before the component is acquired: if SetUp ends here, component_ is still null
    // and TearDown has nothing to release.
    QUARNEL_REQUIRE_TOOLS(PymodbusSlave::MissingPrerequisite());
    EngineFixture::SetUp();
    // Start answers with an error text, empty on success. The peer has to run before its path is
    // given to the nodes.
    const std::string failed = peer_.Start(GetParam() == kTransmissionModeRtu ? "rtu" : "ascii");
    ASSERT_TRUE(failed.empty()) << failed;
    nodes_ = std::make_unique<TestNodes>(peer_.MasterPath(), GetParam());
    nodes_->device->readTimeout = 10000;
    // The gap limits decide the merging: holding registers 3 and 8 leave 4 unused addresses
    // between them, within 5, and discrete inputs 4 and 20 leave 15, within 16.
    nodes_->device->gapWords = 5;
    nodes_->device->gapBits = 16;
  }

  IQuarnelDevice* Device() { return nodes_->device; }

  CQuarnelAddressMap Map(std::set<WORD> addresses) { return {{CComPtr<IQuarnelDevice>(Device()), addresses}}; }

  // Reads the types in the order given; the result tree.
  std::unique_ptr<CQuarnelOperationQuery> Read(const std::vector<std::pair<LONG, std::set<WORD>>>& types,
                                               HRESULT expected = S_OK) {
    // The query tree dies with this call. The result is a tree of its own, and the caller must
    // keep it as long as it uses a range found in it.
    CQuarnelOperationQuery tree(kRangeRead);
    for (const auto& [type, addresses] : types) EXPECT_EQ(tree.AddRegisterType(type, Map(addresses)), S_OK);
    std::unique_ptr<CQuarnelOperationQuery> result;
    EXPECT_EQ(tree.Perform(scanner_, result), expected);
    return result;
  }

  // The cast holds only for a tree that Perform filled. The ranges of a tree still being built are
  // CQuarnelRangeQuery objects, as the write test uses them.
  const CQuarnelRangeResponse* Response(const CQuarnelOperationQuery& result, LONG type, WORD address) {
    CQuarnelRangeData* range = nullptr;
    WORD remaining = 0;
    EXPECT_EQ(result.FindRange(Device(), type, address, &range, &remaining), S_OK);
    return static_cast<const CQuarnelRangeResponse*>(range);
  }

  // The value at address with its quality (0xDEAD when the range gave no data).
  std::pair<LONG, WORD> Value(const CQuarnelOperationQuery& result, LONG type, WORD address) {
    const CQuarnelRangeResponse* response = Response(result, type, address);
    // No expected pair in these tests equals this one, so a missing range fails the comparison
    // instead of crashing it.
    if (response == nullptr) return {-1, 0xFFFF};
    FILETIME stamp = {};
    WORD quality = 0xFFFF;
    if (type == kRegisterCoils || type == kRegisterDiscreteInputs) {
      LONG bit = 0xDEAD;
      EXPECT_EQ(response->GetBits(address, 1, &stamp, &quality, &bit), S_OK);
      return {bit, quality};
    }
    // The preset shows whether anything was stored: the exception test expects S_OK, a bad quality
    // and 0xDEAD still in place.
    WORD value = 0xDEAD;
    EXPECT_EQ(response->GetRegisters(address, 1, FALSE, &stamp, &quality, &value), S_OK);
    return {value, quality};
  }

  PymodbusSlave peer_;
  std::unique_ptr<TestNodes> nodes_;
  // Declared last and so released first, before the nodes whose raw pointers key its maps and
  // before the peer at the other end of the line.
  CComPtr<CComObject<CTestScanner>> scanner_ = MakeObject<CTestScanner>();
};

TEST_P(EnginePeer, MergedReadsOfEveryRegisterType) {
  auto result = Read({{kRegisterDiscreteInputs, {1, 2, 4, 20}},
                      {kRegisterInputRegisters, {100, 102}},
                      {kRegisterCoils, {1, 10}},
                      {kRegisterHoldingRegisters, {1, 2, 3, 8, 150}}});
  EXPECT_EQ(Response(*result, kRegisterHoldingRegisters, 8)->GetStart(), 1) << "merged over the gap of 4";
  EXPECT_EQ(Response(*result, kRegisterHoldingRegisters, 150)->GetStart(), 150);
  // Inputs 1, 2, 4 and 20 become one range from 1 to 20, so its count is 20 although only four
  // addresses were asked for.
  EXPECT_EQ(Response(*result, kRegisterDiscreteInputs, 20)->GetCount(), 20);
  struct Case {
    LONG type;
    WORD address;
    LONG value;
  };
  // Registers are expected to hold 0x1000 + address - 1, so address 8 gives 0x1007. A discrete
  // input is expected set where address - 1 divides by three: 1 and 4 are on, 2 and 20 are off.
  for (const Case& c :
       {Case{kRegisterHoldingRegisters, 1, 0x1000}, Case{kRegisterHoldingRegisters, 8, 0x1007},
        Case{kRegisterHoldingRegisters, 150, 0x1000 + 149}, Case{kRegisterInputRegisters, 102, 0x1000 + 101},
        Case{kRegisterDiscreteInputs, 1, 1}, Case{kRegisterDiscreteInputs, 2, 0}, Case{kRegisterDiscreteInputs, 4, 1},
        Case{kRegisterDiscreteInputs, 20, 0}, Case{kRegisterCoils, 10, 0}}) {
    EXPECT_EQ(Value(*result, c.type, c.address), std::make_pair(c.value, WORD{0xC0})) << c.type << "/" << c.address;
  }
}

// Coil 5 and register 20 stand alone, while coils 10 to 12 and registers 30 and 31 are runs. The
// device allows no gap in writes, so single and multiple writes both occur.
TEST_P(EnginePeer, WritesOfEveryFunctionCodeReadBack) {
  CQuarnelOperationQuery write(kRangeWrite);
  ASSERT_EQ(write.AddRegisterType(kRegisterCoils, Map({5, 10, 11, 12})), S_OK);
  ASSERT_EQ(write.AddRegisterType(kRegisterHoldingRegisters, Map({20, 30, 31})), S_OK);
  // A failed ASSERT in this lambda leaves only the lambda, and the test goes on. The range is
  // looked up once, so all values must lie in the range that holds the first address.
  const auto place = [&](LONG type, WORD address, const std::vector<LONG>& values) {
    CQuarnelRangeData* range = nullptr;
    WORD remaining = 0;
    ASSERT_EQ(write.FindRange(Device(), type, address, &range, &remaining), S_OK);
    auto* query = static_cast<CQuarnelRangeQuery*>(range);
    for (std::size_t i = 0; i < values.size(); ++i) {
      const WORD at = static_cast<WORD>(address + i);
      const WORD word = static_cast<WORD>(values[i]);
      // SetCoils takes LONG values and SetRegisters takes WORD values, hence the narrowed copy in
      // word.
      ASSERT_EQ(type == kRegisterCoils ? query->SetCoils(at, 1, &values[i]) : query->SetRegisters(at, 1, &word), S_OK);
    }
  };
  place(kRegisterCoils, 5, {1});
  place(kRegisterCoils, 10, {1, 0, 1});
  place(kRegisterHoldingRegisters, 20, {0x2020});
  place(kRegisterHoldingRegisters, 30, {0x3030, 0x3131});
  std::unique_ptr<CQuarnelOperationQuery> written;
  ASSERT_EQ(write.Perform(scanner_, written), S_OK);
  for (const auto& response : written->FindPort(nodes_->port)->FindDevice(Device())->GetResponses()) {
    EXPECT_EQ(response->GetState(), Answered) << response->GetStart();
  }
  // Reading back groups the addresses differently from writing: coils 5 to 12 fit one range under
  // the bit gap of 16, while registers 20 and 30 stay apart, with 9 addresses between them and 5
  // allowed.
  auto result = Read({{kRegisterCoils, {5, 10, 11, 12}}, {kRegisterHoldingRegisters, {20, 30, 31}}});
  struct Case {
    LONG type;
    WORD address;
    LONG value;
  };
  for (const Case& c : {Case{kRegisterCoils, 5, 1}, Case{kRegisterCoils, 10, 1}, Case{kRegisterCoils, 11, 0},
                        Case{kRegisterCoils, 12, 1}, Case{kRegisterHoldingRegisters, 20, 0x2020},
                        Case{kRegisterHoldingRegisters, 30, 0x3030}, Case{kRegisterHoldingRegisters, 31, 0x3131}}) {
    EXPECT_EQ(Value(*result, c.type, c.address), std::make_pair(c.value, WORD{0xC0})) << c.type << "/" << c.address;
  }
}

TEST_P(EnginePeer, ExceptionAnswerIsBadButNoFailureOfTheDevice) {
  // With a limit of 1 a single counted failure would suspend the device for a minute. The second
  // round would then not be answered, which is why the loop runs twice.
  nodes_->device->timeoutsToSuspend = 1;
  nodes_->device->suspendPeriod = 60000;
  for (int i = 0; i < 2; ++i) {
    auto result = Read({{kRegisterHoldingRegisters, {300}}});
    const CQuarnelRangeResponse* response = Response(*result, kRegisterHoldingRegisters, 300);
    EXPECT_EQ(response->GetState(), Answered) << "an exception answer matches";
    EXPECT_EQ(Value(*result, kRegisterHoldingRegisters, 300), std::make_pair(LONG{0xDEAD}, WORD{0x00}));
  }
}

TEST_P(EnginePeer, SilentSlaveAddressGivesBadQualityAndCountsAFailure) {
  // These are set before the first read, because the scanner creates and attaches the device state
  // when it is first asked for it.
  nodes_->device->slave = 5;
  nodes_->device->readTimeout = 200;
  nodes_->device->timeoutsToSuspend = 2;
  nodes_->device->suspendPeriod = 60000;
  // Perform still returns S_OK for a silent slave; the failure shows only in the state and quality
  // of the range. The first two reads bring the count to 2, and the third meets the suspension and
  // gets 0x18 instead of 0x00.
  auto result = Read({{kRegisterHoldingRegisters, {1}}});
  EXPECT_EQ(Response(*result, kRegisterHoldingRegisters, 1)->GetState(), FrameError);
  EXPECT_EQ(Value(*result, kRegisterHoldingRegisters, 1).second, 0x00);
  Read({{kRegisterHoldingRegisters, {1}}});
  result = Read({{kRegisterHoldingRegisters, {1}}});
  EXPECT_EQ(Value(*result, kRegisterHoldingRegisters, 1).second, 0x18) << "suspended after two silent polls";
}

// The long run once, in RTU framing, the one with the pause after each answer.
class EnginePeerLongRun : public EnginePeer {};

TEST_P(EnginePeerLongRun, TenThousandTransactionsLoseNothing) {
  constexpr int kRounds = 5000;  // a write and a read each: 10,000 transactions
  // One read tree serves all rounds, so the run also covers performing the same tree again and
  // again. The write tree is built anew for each round's values.
  CQuarnelOperationQuery read(kRangeRead);
  ASSERT_EQ(read.AddRegisterType(kRegisterHoldingRegisters, Map({40, 41})), S_OK);
  int mismatches = 0;
  for (int round = 0; round < kRounds; ++round) {
    CQuarnelOperationQuery write(kRangeWrite);
    ASSERT_EQ(write.AddRegisterType(kRegisterHoldingRegisters, Map({40, 41})), S_OK);
    CQuarnelRangeData* range = nullptr;
    WORD remaining = 0;
    ASSERT_EQ(write.FindRange(Device(), kRegisterHoldingRegisters, 40, &range, &remaining), S_OK);
    // The pair changes with every round and never repeats within the run, so a late answer from an
    // earlier round shows as a mismatch. Round 1 writes 0x0001 and 0xFFFE.
    const WORD values[] = {static_cast<WORD>(round), static_cast<WORD>(~round)};
    ASSERT_EQ(static_cast<CQuarnelRangeQuery*>(range)->SetRegisters(40, 2, values), S_OK);
    std::unique_ptr<CQuarnelOperationQuery> result;
    ASSERT_EQ(write.Perform(scanner_, result), S_OK);
    // The read replaces the write's result tree, so range must be looked up again before it is
    // used.
    ASSERT_EQ(read.Perform(scanner_, result), S_OK);
    FILETIME stamp = {};
    WORD quality = 0;
    WORD got[2] = {};
    ASSERT_EQ(result->FindRange(Device(), kRegisterHoldingRegisters, 40, &range, &remaining), S_OK);
    ASSERT_EQ(static_cast<CQuarnelRangeResponse*>(range)->GetRegisters(40, 2, FALSE, &stamp, &quality, got), S_OK);
    // Mismatches are counted rather than asserted, so the run goes on and reports how many there
    // were.
    if (quality != 0xC0 || got[0] != values[0] || got[1] != values[1]) ++mismatches;
  }
  EXPECT_EQ(mismatches, 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, EnginePeer, ::testing::Values(kTransmissionModeRtu, kTransmissionModeAscii),
                         [](const ::testing::TestParamInfo<LONG>& info) {
                           return info.param == kTransmissionModeRtu ? std::string("Rtu") : std::string("Ascii");
                         });
// The long run has a suite class of its own because a test of EnginePeer would run in both modes.
INSTANTIATE_TEST_SUITE_P(Rtu, EnginePeerLongRun, ::testing::Values(kTransmissionModeRtu));

}  // namespace
}  // namespace quarnel::test
