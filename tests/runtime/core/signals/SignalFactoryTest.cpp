/*
 * Checks how simulated signals are created from configuration rows and changed by later rows. The
 * factory puts a typed signal object behind a wrapper; given a wrapper that already exists, it
 * reconfigures or replaces the object inside and leaves the wrapper's identity alone, so holders
 * of the wrapper follow the change. A row that fails must leave everything as it was. Time comes
 * from a fixed clock, which makes values such as a ramp's exactly predictable.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "platform/com/ComPtr.h"
#include "runtime/core/signals/SignalFactory.h"
#include "tests/runtime/core/interfaces/ConfigurationRecordTestSupport.h"
#include "tests/runtime/core/scheduling/FixedClock.h"
#include "tests/runtime/core/signals/ReloadTestSupport.h"
#include "tests/runtime/core/values/ValueTestSupport.h"

namespace {

using quarnel::test::CFixedClock;
using quarnel::test::CTestRecord;
using quarnel::test::I4;
using quarnel::test::Var;

// The offset is stored under the Position key. The defaults fill every parameter that any type
// takes, so one row shape serves all types. A ramp with amplitude 100 and period 10 reads 100 *
// 2.5 / 10 = 25 at 2.5 seconds.
CTestRecord SignalRow(LONG type, double offset = 0, double amplitude = 1, double period = 10) {
  CTestRecord row;
  row.Set(L"Type", type).Set(L"Position", offset).Set(L"Amplitude", amplitude).Set(L"Period", period);
  row.Set(L"Phase", 0).Set(L"Ratio", 0.5).Set(L"NumSteps", 3);
  return row;
}

class SignalFactoryTest : public testing::Test {
 protected:
  Var Read(IKeldaSignal* signal) {
    FILETIME stamp{};
    WORD quality = 0;
    Var value;
    EXPECT_EQ(signal->Read(0, &stamp, &quality, &value), S_OK);
    return value;
  }

  CFixedClock m_clock;
  // Declared after the clock because it keeps a pointer to it: members are destroyed in reverse
  // order, so the override goes before the clock it points to.
  CFileTimeSourceOverride m_override{&m_clock};
};

TEST_F(SignalFactoryTest, MakesTheSignalOfEveryTypeWithItsParameterInterfaces) {
  struct {
    // Each row gives a type and whether its object must answer for the offset and amplitude,
    // period and phase, split, and step interfaces. The negative answers count as well, because
    // code that sets parameters asks for an interface to learn whether they apply.
    LONG type;
    bool located, periodic, split, steps;
  } const kinds[] = {{0, false, false, false, false}, {1, false, false, false, false}, {2, true, false, false, false},
                     {3, true, true, false, false},   {4, true, true, false, false},   {5, true, true, true, false},
                     {6, true, true, true, false},    {7, true, true, false, true}};
  for (const auto& kind : kinds) {
    CComPtr<IKeldaSignal> wrapper;
    ASSERT_EQ(CreateSimulationSignal(SignalRow(kind.type), wrapper), S_OK) << kind.type;
    // Starts at a value no kind has, so a call that left it unwritten could not pass for type 0.
    LONG type = -1;
    CComPtr<IKeldaSignalBaseType> signal;
    ASSERT_EQ(wrapper->GetSignal(&type, &signal), S_OK);
    EXPECT_EQ(type, kind.type);
    CComPtr<IKeldaLocatedSignal> located;
    CComPtr<IKeldaPeriodicSignal> periodic;
    CComPtr<IKeldaSplitSignal> split;
    CComPtr<IKeldaStepSignal> steps;
    EXPECT_EQ(SUCCEEDED(signal->QueryInterface(&located)), kind.located) << kind.type;
    EXPECT_EQ(SUCCEEDED(signal->QueryInterface(&periodic)), kind.periodic) << kind.type;
    EXPECT_EQ(SUCCEEDED(signal->QueryInterface(&split)), kind.split) << kind.type;
    EXPECT_EQ(SUCCEEDED(signal->QueryInterface(&steps)), kind.steps) << kind.type;
  }
  // The two values just outside the valid types 0 to 7. On failure the wrapper pointer stays
  // empty.
  for (LONG bad : {8, -1}) {
    CComPtr<IKeldaSignal> wrapper;
    EXPECT_EQ(CreateSimulationSignal(SignalRow(bad), wrapper), E_INVALIDARG);
    EXPECT_FALSE(wrapper);
  }
}

TEST_F(SignalFactoryTest, AReloadThatChangesTheTypeKeepsTheWrapper) {
  CComPtr<IKeldaSignal> wrapper;
  ASSERT_EQ(CreateSimulationSignal(SignalRow(kSignalReadCount), wrapper), S_OK);
  // A plain pointer without a reference, kept only for comparing identity; the smart pointer keeps
  // the object alive.
  IKeldaSignal* const original = wrapper;
  EXPECT_EQ(Read(wrapper)->lVal, 1);

  m_clock.SetSecondsAfterStart(2.5);
  // Moving from a counter to a ramp needs a different inner object, yet the wrapper pointer must
  // come out unchanged for those who already hold it.
  ASSERT_EQ(CreateSimulationSignal(SignalRow(kSignalRamp, 0, 100), wrapper), S_OK);
  EXPECT_EQ(wrapper.p, original);
  EXPECT_EQ(Read(wrapper)->dblVal, 25);
}

TEST_F(SignalFactoryTest, ACountingSignalReloadedWithItsTypeKeepsCounting) {
  CComPtr<IKeldaSignal> wrapper;
  ASSERT_EQ(CreateSimulationSignal(SignalRow(kSignalWriteCount), wrapper), S_OK);
  const FILETIME stamp{};
  EXPECT_EQ(wrapper->Write(0, stamp, 0xC0, &I4(5)), S_OK);
  EXPECT_EQ(wrapper->Write(0, stamp, 0xC0, &I4(5)), S_OK);
  // With the type unchanged the inner object is kept, so the two writes before the reload are
  // still counted. A fresh object would read 0.
  ASSERT_EQ(CreateSimulationSignal(SignalRow(kSignalWriteCount), wrapper), S_OK);
  EXPECT_EQ(Read(wrapper)->lVal, 2);
}

TEST_F(SignalFactoryTest, AFailedReloadLeavesTheSignalAsItWas) {
  CComPtr<IKeldaSignal> wrapper;
  ASSERT_EQ(CreateSimulationSignal(SignalRow(kSignalRamp, 0, 100), wrapper), S_OK);
  LONG type = 0;
  CComPtr<IKeldaSignalBaseType> before;
  ASSERT_EQ(wrapper->GetSignal(&type, &before), S_OK);

  // The row lacks the period a sine needs. Its offset and amplitude are valid, so applying fields
  // one at a time would already have altered the signal before the failure.
  CTestRecord noPeriod;
  noPeriod.Set(L"Type", kSignalSine).Set(L"Position", 7).Set(L"Amplitude", 3);
  EXPECT_EQ(CreateSimulationSignal(noPeriod, wrapper), E_INVALIDARG);
  EXPECT_EQ(CreateSimulationSignal(SignalRow(9, 1000), wrapper), E_INVALIDARG);

  CComPtr<IKeldaSignalBaseType> after;
  ASSERT_EQ(wrapper->GetSignal(&type, &after), S_OK);
  EXPECT_EQ(type, kSignalRamp);
  // Type, object and parameters must all be the old ones: the same inner object, and 100 * 5 / 10
  // = 50 when read at five seconds.
  EXPECT_EQ(after.p, before.p);
  m_clock.SetSecondsAfterStart(5);
  EXPECT_EQ(Read(wrapper)->dblVal, 50);
}

TEST_F(SignalFactoryTest, AnEmptyWrapperAnswersEFail) {
  CComPtr<IKeldaSignal> wrapper;
  ASSERT_EQ(CreateSimulationSignal(SignalRow(kSignalWriteCount), wrapper), S_OK);
  // Setting a null signal succeeds and empties the wrapper, whatever type comes with it. From then
  // on reading, writing, asking for the signal and configuring it all answer E_FAIL.
  ASSERT_EQ(wrapper->SetSignal(kSignalSine, nullptr), S_OK);
  FILETIME stamp{};
  WORD quality = 0;
  Var value;
  EXPECT_EQ(wrapper->Read(0, &stamp, &quality, &value), E_FAIL);
  EXPECT_EQ(wrapper->Write(0, stamp, 0xC0, &I4(1)), E_FAIL);
  LONG type = 0;
  CComPtr<IKeldaSignalBaseType> signal;
  EXPECT_EQ(wrapper->GetSignal(&type, &signal), E_FAIL);
  EXPECT_EQ(ConfigureSignal(SignalRow(kSignalRamp), wrapper), E_FAIL);
}

// Readers read through the wrapper while a loader keeps switching it between two rows of one
// type and trying a row that fails: every value comes whole from one of the two rows.
TEST_F(SignalFactoryTest, ReadersSeeOneWholeRowWhileItIsReloaded) {
  m_clock.SetSecondsAfterStart(2.5);                         // a quarter into the period
  const CTestRecord rowA = SignalRow(kSignalRamp, 0, 100);    // 25
  const CTestRecord rowB = SignalRow(kSignalRamp, 1000, 200);  // 1050
  CTestRecord withoutPhase;
  // If any of this failing row leaked through, a reader would see 5000 + 400 * 0.25 = 5100 or
  // another value that fits neither good row.
  withoutPhase.Set(L"Type", kSignalRamp).Set(L"Position", 5000).Set(L"Amplitude", 400).Set(L"Period", 10);
  CComPtr<IKeldaSignal> wrapper;
  ASSERT_EQ(CreateSimulationSignal(rowA, wrapper), S_OK);

  std::atomic<int> torn{0};
  // Readers use their own reference, so they never touch the pointer variable that is passed to
  // the factory.
  const CComPtr<IKeldaSignal> tag = wrapper;  // what a tag holds
  quarnel::test::ReadWhileReloading(
      3, 3000,
      [&] {
        FILETIME stamp{};
        WORD quality = 0;
        Var value;
        // A mix of the rows would show as 50, offset 0 with amplitude 200, or as 1025, offset 1000
        // with amplitude 100.
        if (FAILED(tag->Read(0, &stamp, &quality, &value)) || (value->dblVal != 25 && value->dblVal != 1050)) {
          ++torn;
        }
      },
      [&](int round) {
        // Rounds count from 1, so the first reload switches away from the row the wrapper was
        // created with.
        EXPECT_EQ(CreateSimulationSignal(round % 2 != 0 ? rowB : rowA, wrapper), S_OK);
        EXPECT_EQ(CreateSimulationSignal(withoutPhase, wrapper), E_INVALIDARG);
      });
  EXPECT_EQ(torn, 0);
}

}  // namespace
