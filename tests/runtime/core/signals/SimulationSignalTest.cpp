/*
 * Checks what each kind of simulated signal answers when read and written directly, without the
 * wrapper. A fixed clock replaces the time source, so periodic shapes can be tested as a table of
 * time and expected value, and every timestamp can be compared exactly. The counting, random and
 * memory signals carry state from call to call, so their tests depend on the order of the reads
 * and writes. Objects are made by type number and receive their parameters through whichever
 * interfaces they offer.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "platform/com/ComPtr.h"
#include "runtime/core/util/CreateComObject.h"
#include "runtime/core/signals/OPCMemorySignal.h"
#include "runtime/core/signals/OPCRandomSignal.h"
#include "runtime/core/signals/OPCSignalBaseType.h"
#include "runtime/core/signals/SignalFactory.h"
#include "tests/runtime/core/scheduling/FixedClock.h"
#include "tests/runtime/core/values/ValueTestSupport.h"

namespace {

using quarnel::test::CFixedClock;
using quarnel::test::I4;
using quarnel::test::R8;
using quarnel::test::Var;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kPi = 4.0 * std::atan(1.0);
// The sine's argument, about 4e9 radians, is rounded in its last bits.
constexpr double kSineTolerance = 1e-4;

class SignalTest : public testing::Test {
 protected:
  // A signal object of the type with the parameters its interfaces take.
  static CComPtr<IKeldaSignalBaseType> Make(LONG type, double offset, double amplitude, double period = 1,
                                            double phase = 0, double split = 0.5, LONG steps = 3) {
    CComPtr<IKeldaSignalBaseType> signal;
    EXPECT_EQ(CreateSignalObject(type, &signal), S_OK);
    CComPtr<IKeldaLocatedSignal> located;
    // Asking for an interface decides which parameters apply; those for an interface the type
    // lacks are dropped. The setters' results are not checked, so odd values such as a zero period
    // show only in what is read later.
    if (SUCCEEDED(signal->QueryInterface(&located))) {
      located->SetOffset(offset);
      located->SetAmplitude(amplitude);
    }
    CComPtr<IKeldaPeriodicSignal> periodic;
    if (SUCCEEDED(signal->QueryInterface(&periodic))) {
      periodic->SetPeriod(period);
      periodic->SetPhase(phase);
    }
    CComPtr<IKeldaSplitSignal> splitSignal;
    if (SUCCEEDED(signal->QueryInterface(&splitSignal))) splitSignal->SetSplit(split);
    CComPtr<IKeldaStepSignal> stepSignal;
    if (SUCCEEDED(signal->QueryInterface(&stepSignal))) stepSignal->SetSteps(steps);
    return signal;
  }

  // The value read at a number of seconds into the test periods.
  Var ReadAt(IKeldaSignalBaseType* signal, double seconds, WORD expectedQuality = 0xC0) {
    // The clock has to be set before the read, because the signal takes both its value and its
    // timestamp from it. The stamp is therefore compared with the exact time set here.
    m_clock.SetSecondsAfterStart(seconds);
    FILETIME stamp{};
    WORD quality = 0;
    Var value;
    EXPECT_EQ(signal->Read(0, &stamp, &quality, &value), S_OK);
    EXPECT_EQ(quality, expectedQuality);
    EXPECT_EQ(FileTimeValue(stamp), FileTimeValue(m_clock.Time()));
    return value;
  }

  // Also requires quality 0xC0, through the default argument of ReadAt, so even a NaN result must
  // be reported with good quality.
  double DoubleAt(IKeldaSignalBaseType* signal, double seconds) {
    const Var value = ReadAt(signal, seconds);
    EXPECT_EQ(value->vt, VT_R8);
    return value->dblVal;
  }

  CFixedClock m_clock;
  // Points to the clock and so must be declared after it, to be destroyed first.
  CFileTimeSourceOverride m_override{&m_clock};
};

// Filled by position in the table. Parameters that a type does not take are given as 0 there and
// never reach the object.
struct SShapeCase {
  const char* name;
  LONG type;
  double offset, amplitude, period, phase, split;
  LONG steps;
  double seconds;
  double expected;  // NaN: the value is not a number
};

class SignalShapeTest : public SignalTest, public testing::WithParamInterface<SShapeCase> {};

TEST_P(SignalShapeTest, ValueAtAChosenTime) {
  const SShapeCase& c = GetParam();
  CComPtr<IKeldaSignalBaseType> signal = Make(c.type, c.offset, c.amplitude, c.period, c.phase, c.split, c.steps);
  const double value = DoubleAt(signal, c.seconds);
  if (std::isnan(c.expected)) {
    EXPECT_TRUE(std::isnan(value)) << value;
  } else {
    // The tolerance is there for the sine but serves all shapes; the expected values lie much
    // further apart than that.
    EXPECT_NEAR(value, c.expected, kSineTolerance);
  }
}

// Ramp, square, triangle and step go by the fraction of the period that has passed. A triangle
// with period 10 and split 0.25 rises for 2.5 seconds; at 6.25 it is halfway down the rest and
// reads 50. Three steps give the levels 0, 50 and 100 above the offset, since the amplitude is
// divided by one less than the count; a count of one therefore gives NaN. The lowest int must be
// decremented in a wider type, and then gives about 40 above the offset at 0.4 of the period.
INSTANTIATE_TEST_SUITE_P(
    Table, SignalShapeTest,
    testing::Values(
        SShapeCase{"RampRises", kSignalRamp, 0, 100, 10, 0, 0, 0, 2.5, 25},
        SShapeCase{"RampNearItsTop", kSignalRamp, 0, 100, 10, 0, 0, 0, 9.5, 95},
        SShapeCase{"RampFallsBackEachPeriod", kSignalRamp, 0, 100, 10, 0, 0, 0, 10, 0},
        SShapeCase{"RampPhaseShiftsByPhaseOverPiSeconds", kSignalRamp, 0, 100, 10, 3.141592653589793, 0, 0, 2, 30},
        SShapeCase{"RampOffset", kSignalRamp, -50, 100, 10, 0, 0, 0, 5, 0},
        SShapeCase{"SineAtQuarterCycle", kSignalSine, 0, 1, 10, 0, 0, 0, 5, 1},
        SShapeCase{"SineAtHalfCycle", kSignalSine, 0, 1, 10, 0, 0, 0, 10, 0},
        SShapeCase{"SineAtThreeQuarters", kSignalSine, 2, 1, 10, 0, 0, 0, 15, 1},
        SShapeCase{"SinePhaseInRadians", kSignalSine, 0, 1, 10, 3.141592653589793 / 2, 0, 0, 0, 1},
        SShapeCase{"SquareFirstHalfIsOffset", kSignalSquare, 5, 100, 10, 0, 0.5, 0, 2, 5},
        SShapeCase{"SquareFromTheSplitOn", kSignalSquare, 5, 100, 10, 0, 0.5, 0, 5, 105},
        SShapeCase{"SquareSecondHalf", kSignalSquare, 5, 100, 10, 0, 0.5, 0, 7, 105},
        SShapeCase{"TriangleRises", kSignalTriangle, 0, 100, 10, 0, 0.25, 0, 1.25, 50},
        SShapeCase{"TriangleTopAtTheSplit", kSignalTriangle, 0, 100, 10, 0, 0.25, 0, 2.5, 100},
        SShapeCase{"TriangleFalls", kSignalTriangle, 0, 100, 10, 0, 0.25, 0, 6.25, 50},
        SShapeCase{"StepFirstThird", kSignalStep, 1, 100, 10, 0, 0, 3, 2, 1},
        SShapeCase{"StepSecondThird", kSignalStep, 1, 100, 10, 0, 0, 3, 4, 51},
        SShapeCase{"StepLastThird", kSignalStep, 1, 100, 10, 0, 0, 3, 8, 101},
        SShapeCase{"StepOfOneIsNaN", kSignalStep, 1, 100, 10, 0, 0, 1, 4, kNaN},
        SShapeCase{"StepOfZeroStaysAtOffset", kSignalStep, 1, 100, 10, 0, 0, 0, 4, 1},
        SShapeCase{"StepOfLowestCountDoesNotOverflow", kSignalStep, 1, 100, 10, 0, 0, INT_MIN, 4, 41},
        SShapeCase{"PeriodZeroIsNaN", kSignalRamp, 0, 100, 0, 0, 0, 0, 4, kNaN},
        SShapeCase{"NaNPeriodSquareStaysAtOffset", kSignalSquare, 3, 100, kNaN, 0, 0.5, 0, 4, 3},
        SShapeCase{"TriangleSplitZeroAtPeriodStartIsNaN", kSignalTriangle, 0, 100, 10, 0, 0, 0, 0, kNaN},
        SShapeCase{"TriangleSplitOneOnlyRises", kSignalTriangle, 0, 100, 10, 0, 1, 0, 5, 50}),
    [](const testing::TestParamInfo<SShapeCase>& info) { return info.param.name; });

// The sine's argument is pi times the time over the period, so one period covers half a cycle.
// With period 10, second 13 mirrors second 3 with the opposite sign and second 23 repeats it.
TEST_F(SignalTest, SineRepeatsEveryTwoPeriods) {
  CComPtr<IKeldaSignalBaseType> sine = Make(kSignalSine, 0, 1, 10);
  const double early = DoubleAt(sine, 3);
  EXPECT_NEAR(DoubleAt(sine, 23), early, kSineTolerance);
  EXPECT_NEAR(DoubleAt(sine, 13), -early, kSineTolerance);
  EXPECT_NEAR(early, std::sin(kPi * 0.3), kSineTolerance);
}

TEST_F(SignalTest, RandomFollowsTheGeneratorOfTheReadingThreadFromSeedOne) {
  // The amplitude equals the generator's largest output, so each number comes back unscaled above
  // the offset: the first output, 41, reads as 51.
  CComPtr<IKeldaSignalBaseType> random = Make(kSignalRandom, 10, 32767);
  // These are the first outputs of the Microsoft C runtime's rand from seed 1. That state is kept
  // per thread, so the sequence holds only on a thread that has not drawn a number yet.
  const std::vector<double> expected = {10 + 41, 10 + 18467, 10 + 6334, 10 + 26500};
  // Two fresh threads: each has its own state starting at 1.
  for (int thread = 0; thread < 2; ++thread) {
    std::vector<double> seen;
    std::thread reader([&] {
      for (size_t i = 0; i < expected.size(); ++i) seen.push_back(DoubleAt(random, 0));
    });
    // Joining before the next thread starts keeps the two from using the fixture's clock at the
    // same time.
    reader.join();
    EXPECT_EQ(seen, expected);
  }
}

// A read first increments and then answers, so the first read gives 1, and after a write of 10 the
// next gives 11. Only a VT_I4 is accepted as a new count; a double is refused with E_FAIL.
TEST_F(SignalTest, ReadCountCountsItsReadsAndTakesAnI4Count) {
  CComPtr<IKeldaSignalBaseType> counter = Make(kSignalReadCount, 0, 0);
  for (LONG expected = 1; expected <= 3; ++expected) EXPECT_EQ(ReadAt(counter, 0)->lVal, expected);
  const FILETIME stamp = m_clock.Time();
  EXPECT_EQ(counter->Write(0, stamp, 0xC0, &I4(10)), S_OK);
  const Var next = ReadAt(counter, 0);
  EXPECT_EQ(next->vt, VT_I4);
  EXPECT_EQ(next->lVal, 11);
  EXPECT_EQ(counter->Write(0, stamp, 0xC0, &R8(5)), E_FAIL);
  EXPECT_EQ(counter->Write(0, stamp, 0xC0, &I4(INT_MAX)), S_OK);
  EXPECT_EQ(ReadAt(counter, 0)->lVal, INT_MIN);  // wraps
}

// The value, its type and its quality do not matter, only that a write took place. Reading leaves
// the count alone, which is why 0 is read twice.
TEST_F(SignalTest, WriteCountCountsWritesOfAnyValue) {
  CComPtr<IKeldaSignalBaseType> counter = Make(kSignalWriteCount, 0, 0);
  EXPECT_EQ(ReadAt(counter, 0)->lVal, 0);
  EXPECT_EQ(ReadAt(counter, 0)->lVal, 0);
  const FILETIME stamp = m_clock.Time();
  EXPECT_EQ(counter->Write(0, stamp, 0xC0, &R8(5)), S_OK);
  EXPECT_EQ(counter->Write(0, stamp, 0, &quarnel::test::Bstr(L"x")), S_OK);
  EXPECT_EQ(ReadAt(counter, 0)->lVal, 2);
}

// Only key 0 addresses the value itself; other keys are turned down before the signal's state is
// touched, so the next plain read is still the first one counted.
TEST_F(SignalTest, PropertyKeysAreRefusedBothWays) {
  CComPtr<IKeldaSignalBaseType> counter = Make(kSignalReadCount, 0, 0);
  FILETIME stamp{};
  WORD quality = 0;
  Var value;
  EXPECT_EQ(counter->Read(2, &stamp, &quality, &value), OPC_E_DEADBANDNOTSUPPORTED);
  EXPECT_EQ(counter->Write(3, stamp, 0xC0, &I4(1)), OPC_E_DEADBANDNOTSUPPORTED);
  EXPECT_EQ(ReadAt(counter, 0)->lVal, 1);  // the refused read did not count
  EXPECT_EQ(counter->Read(0, nullptr, &quality, &value), E_POINTER);
}

TEST_F(SignalTest, MemorySignalAnswersWhatWasWritten) {
  m_clock.SetSecondsAfterStart(1);
  const FILETIME built = m_clock.Time();
  CComPtr<IKeldaSignalBaseType> memory;
  ASSERT_EQ(CreateComObject<COPCMemorySignal>(&memory), S_OK);
  // The clock moves on between construction and read, so the stamp can show that an unwritten
  // memory signal reports the time it was built.
  m_clock.SetSecondsAfterStart(2);
  FILETIME stamp{};
  // The outputs start with values the read must overwrite, so an untouched one would be noticed.
  WORD quality = 0xFF;
  Var value = R8(1);
  ASSERT_EQ(memory->Read(0, &stamp, &quality, &value), S_OK);
  EXPECT_EQ(value->vt, VT_EMPTY);
  EXPECT_EQ(quality, 0);
  EXPECT_EQ(FileTimeValue(stamp), FileTimeValue(built));

  CComPtr<IKeldaSignal> notAWrapper;
  // A bare signal object must not pass for the wrapper, which has an interface of its own.
  EXPECT_EQ(memory->QueryInterface(&notAWrapper), E_NOINTERFACE);
  CComPtr<IKeldaMemorySignal> initial;
  ASSERT_EQ(memory->QueryInterface(&initial), S_OK);
  ASSERT_EQ(initial->SetInitialValue(7.5), S_OK);
  // ReadAt expects quality 0xC0 and the stamp of second 2, so setting the initial value also makes
  // the quality good and renews the time.
  const Var first = ReadAt(memory, 2);
  EXPECT_EQ(first->dblVal, 7.5);

  // The written stamp is older than the stored one and the quality is not good, yet value, quality
  // and stamp all come back exactly as given.
  ASSERT_EQ(memory->Write(0, built, 0x18, &quarnel::test::Bstr(L"stale")), S_OK);
  ASSERT_EQ(memory->Read(0, &stamp, &quality, &value), S_OK);
  EXPECT_EQ(quarnel::test::Text(value->bstrVal), L"stale");
  EXPECT_EQ(quality, 0x18);
  EXPECT_EQ(FileTimeValue(stamp), FileTimeValue(built));
}

TEST_F(SignalTest, TheBaseAnswersNothingWithBadQuality) {
  CComPtr<IKeldaSignalBaseType> base;
  ASSERT_EQ(CreateComObject<COPCSignalBaseType>(&base), S_OK);
  // The last argument is the expected quality, 0. The timestamp is still the current one, and a
  // write is accepted without an error.
  EXPECT_EQ(ReadAt(base, 0, 0)->vt, VT_EMPTY);
  EXPECT_EQ(base->Write(0, m_clock.Time(), 0xC0, &R8(1)), S_OK);
}

}  // namespace
