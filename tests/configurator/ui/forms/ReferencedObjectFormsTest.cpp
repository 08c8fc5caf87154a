// The forms of conversions, device parameters, simulation signals and alarm definitions on real
// widgets: what Apply stores (units converted), what it refuses and where it puts the focus, and
// the enable rules as sequences of clicks.

#include <functional>

#include "configurator/ui/forms/ConversionView.h"
#include "configurator/ui/forms/DeviceParametersView.h"
#include "configurator/ui/forms/DigitalAlarmView.h"
#include "configurator/ui/forms/LimitAlarmView.h"
#include "configurator/ui/forms/SignalView.h"
#include "tests/configurator/ui/forms/FormFixture.h"

namespace quarnel::test {
namespace {

using L = CLimitAlarmView;
using D = CDigitalAlarmView;
using S = CSignalView;
using C = CConversionView;
using P = CDeviceParametersView;

// Names a form as data, so that a row of a case table can pick one: a row cannot hold the template
// argument that Show<> needs.
enum class EForm { kConversion, kParameters, kSignal, kLimitAlarm, kDigitalAlarm };

// One stored object for each of the five forms, made anew for every test. The pointers refer to
// items of document_, so a test that empties the document must look its item up again instead of
// using them.
class ReferencedObjectFormsTest : public FormFixture {
 protected:
  // The base class goes first, because RootRow and Add work on the document it prepares. Both
  // alarm definitions sit under the same root and differ in the type number, 40501 for the limit
  // alarm and 40500 for the digital one. The closing assertion is fatal, so a failed Add ends the
  // test before its body can use a null pointer.
  void SetUp() override {
    FormFixture::SetUp();
    conversion_ = Add(RootRow("ConversionsRoot"), 40503, {{"Name", CComVariant(L"Scale")}});
    parameters_ = Add(RootRow("DeviceParametersRoot"), 207, {{"Name", CComVariant(L"Small")}});
    signal_ = Add(RootRow("SimulationSignalsRoot"), 40504, {{"Name", CComVariant(L"Wave")}});
    limit_ = Add(RootRow("AlarmDefinitionsRoot"), 40501, {{"Name", CComVariant(L"Level")}});
    digital_ = Add(RootRow("AlarmDefinitionsRoot"), 40500, {{"Name", CComVariant(L"Trip")}});
    ASSERT_TRUE(conversion_ && parameters_ && signal_ && limit_ && digital_);
  }

 public:
  // Turns the enumerator into the matching Show<> call and returns the item now in the form, which
  // the table-driven tests pass on to ExpectApplied or ExpectRefused. A new enumerator needs its
  // own case here, or the function returns null.
  CTagItem* ShowForm(EForm form) {
    switch (form) {
      case EForm::kConversion:
        Show<CConversionView>(conversion_);
        return conversion_;
      case EForm::kParameters:
        Show<CDeviceParametersView>(parameters_);
        return parameters_;
      case EForm::kSignal:
        Show<CSignalView>(signal_);
        return signal_;
      case EForm::kLimitAlarm:
        Show<CLimitAlarmView>(limit_);
        return limit_;
      case EForm::kDigitalAlarm:
        Show<CDigitalAlarmView>(digital_);
        return digital_;
    }
    // Reached just for a value that is none of the enumerators; it gives the function a result on
    // that path too.
    return nullptr;
  }

  CTagItem* conversion_ = nullptr;
  CTagItem* parameters_ = nullptr;
  CTagItem* signal_ = nullptr;
  CTagItem* limit_ = nullptr;
  CTagItem* digital_ = nullptr;
};

// Each row types into a form, applies, and compares the text of a query with what should be
// stored. Times are typed in milliseconds and stored in seconds, so 250 becomes 0.25 and 5000
// becomes 5.0. A phase is typed in degrees and stored in radians: 90 becomes pi/2, compared within
// 1e-15 because it is a floating-point result.
TEST_F(ReferencedObjectFormsTest, ApplyStoresWhatTheControlsStandFor) {
  const struct {
    EForm form;
    // Takes the fixture as an argument, so the rows need no capture; the loop below passes *this.
    std::function<void(ReferencedObjectFormsTest&)> act;
    std::string query;
    std::string expected;
  } cases[] = {
      {EForm::kSignal, [](auto& t) { t.Type(S::kPeriod, "250"); }, "SELECT Period FROM SimulationSignals WHERE Name = 'Wave'",
       "0.25;"},
      {EForm::kSignal, [](auto& t) { t.Type(S::kPhase, "90"); },
       "SELECT abs(Phase - 1.5707963267948966) < 1e-15 FROM SimulationSignals WHERE Name = 'Wave'", "1;"},
      {EForm::kSignal,
       [](auto& t) {
         // The step type has to be chosen first, because the number of steps is enabled for that
         // type alone. The query reads both columns: type 7 with 2 steps, the smallest number
         // accepted.
         t.Click(S::kStep);
         t.Type(S::kNumSteps, "2");
       },
       "SELECT Type, NumSteps FROM SimulationSignals WHERE Name = 'Wave'", "7|2;"},
      {EForm::kLimitAlarm, [](auto& t) { t.Type(L::kUpdateRate, "5000"); },
       "SELECT UpdateRate FROM LimitAlarmDefinitions WHERE Name = 'Level'", "5.0;"},
      {EForm::kLimitAlarm, [](auto& t) { t.Type(L::kLimits[1].severity, "1000"); },
       "SELECT HiSeverity FROM LimitAlarmDefinitions WHERE Name = 'Level'", "1000;"},
      {EForm::kDigitalAlarm, [](auto& t) { t.Type(D::kUpdateRate, "250"); },
       "SELECT UpdateRate FROM DigitalAlarmDefinitions WHERE Name = 'Trip'", "0.25;"},
      {EForm::kDigitalAlarm, [](auto& t) { t.Choose(D::kAlarmValue, "False (0)"); },
       "SELECT AlarmValue FROM DigitalAlarmDefinitions WHERE Name = 'Trip'", "0;"},
      {EForm::kConversion,
       [](auto& t) {
         // Two radio choices and a typed number in one Apply. Both choices are stored as the
         // number 2, and the low limit shows that a negative fraction is accepted.
         t.Click(C::kTypeSquareRoot);
         t.Click(C::kClampAsSpecified);
         t.Type(C::kLowEU, "-2.5");
       },
       "SELECT Type, Clamping, LowEU FROM Conversions WHERE Name = 'Scale'", "2|2|-2.5;"},
      {EForm::kParameters,
       [](auto& t) {
         // Takes 0 and 127, which the form accepts as they are, and a check box, whose checked
         // state is stored as -1 and not as 1.
         t.Type(P::kReadCoils, "0");
         t.Type(P::kWriteRegisters, "127");
         t.Click(P::kWordSwap);
       },
       "SELECT ReadCoilStatus_MaxCoils, LoadMultipleRegisters_MaxRegisters, WordSwap FROM DeviceParameters "
       "WHERE Name = 'Small'",
       "0|127|-1;"},
  };
  // The rows share one database, so what an earlier row stored is still there for the later ones.
  // That is why each query reads just the columns its own row has changed.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    CTagItem* item = ShowForm(c.form);
    ExpectApplied(item, [&] { c.act(*this); }, c.query, c.expected);
  }
}

TEST_F(ReferencedObjectFormsTest, StoredUnitsAreShownAsMillisecondsDegreesAndTheValuesText) {
  // The way back from stored to shown: a period of 1.0 second gives 1000, and 2 * atan(1) is pi/2,
  // which gives 90 degrees.
  ASSERT_TRUE(Edit(signal_, {{"Period", CComVariant(1.0)}, {"Phase", CComVariant(2 * std::atan(1.0))}}, TRUE));
  Show<CSignalView>(signal_);
  EXPECT_EQ(Shown(S::kPeriod), "1000");
  EXPECT_EQ(Shown(S::kPhase), "90");
  // Writes straight to the database, past the document, whose items therefore still hold the old
  // values until they are read again.
  Write("UPDATE DigitalAlarmDefinitions SET AlarmValue = 1, UpdateRate = 0.5");
  // Empties the document so that the alarm definitions are loaded afresh. From here on digital_
  // must not be used; the root row is fetched again and its items are searched for the new object.
  document_.DeleteContents();
  CTagLevel* alarms = RootRow("AlarmDefinitionsRoot");
  ASSERT_TRUE(document_.LoadSubItems(alarms));
  CTagItem* digital = nullptr;
  // The root holds the limit alarm as well, so the digital one is found by its name and not by its
  // position.
  for (CTagItem* item : alarms->GetChildItems())
    if (Text(item, "Name") == "Trip") digital = item;
  ASSERT_NE(digital, nullptr);
  Show<CDigitalAlarmView>(digital);
  EXPECT_EQ(Shown(D::kAlarmValue), "True (1)");
  EXPECT_EQ(Shown(D::kUpdateRate), "500");
}

// Each row enters something the form must refuse and gives the message and the control that should
// then have the focus. The numeric limits are tried one step outside the range, such as 49 for a
// minimum of 50 or 2041 for a maximum of 2040.
TEST_F(ReferencedObjectFormsTest, ARefusalNamesTheLimitFocusesTheControlAndStoresNothing) {
  const struct {
    EForm form;
    std::function<void(ReferencedObjectFormsTest&)> act;
    std::wstring message;
    // The id of the control that should have the focus after the refusal. For the two engineering
    // unit limits it is the high one, although the check compares both.
    int focus;
  } cases[] = {
      {EForm::kConversion, [](auto& t) { t.Type(C::kHighEU, "0"); }, L"Low EU >= High EU", C::kHighEU},
      {EForm::kConversion,
       [](auto& t) {
         // Equal limits are refused too: the low one must be strictly below the high one, so 100
         // and 100 fail.
         t.Type(C::kLowEU, "100");
         t.Type(C::kHighEU, "100");
       },
       L"Low EU >= High EU", C::kHighEU},
      {EForm::kConversion, [](auto& t) { t.Type(C::kLowIR, "abc"); }, L"Enter a number.", C::kLowIR},
      {EForm::kSignal, [](auto& t) { t.Type(S::kPeriod, "1e"); }, L"Enter a number.", S::kPeriod},
      {EForm::kSignal,
       [](auto& t) {
         // Enables the number of steps, which a new signal, being a sine, leaves disabled. The 1
         // is just below the minimum of 2.
         t.Click(S::kStep);
         t.Type(S::kNumSteps, "1");
       },
       L"Enter an integer between 2 and 2147483647.", S::kNumSteps},
      {EForm::kLimitAlarm, [](auto& t) { t.Type(L::kUpdateRate, "49"); }, L"Enter an integer between 50 and 100000000.",
       L::kUpdateRate},
      {EForm::kLimitAlarm, [](auto& t) { t.Type(L::kLimits[2].severity, "1001"); },
       L"Enter an integer between 1 and 1000.", L::kLimits[2].severity},
      {EForm::kLimitAlarm, [](auto& t) { t.Type(L::kDeadBand, "abc"); }, L"Enter a number.", L::kDeadBand},
      {EForm::kLimitAlarm, [](auto& t) { t.Type(L::kLimits[0].severity, "x"); }, L"Enter a positive integer.",
       L::kLimits[0].severity},
      {EForm::kDigitalAlarm, [](auto& t) { t.Type(D::kSeverity, "0"); }, L"Enter an integer between 1 and 1000.",
       D::kSeverity},
      {EForm::kDigitalAlarm, [](auto& t) { t.Type(D::kSeverity, "1001"); }, L"Enter an integer between 1 and 1000.",
       D::kSeverity},
      {EForm::kDigitalAlarm, [](auto& t) { t.Type(D::kUpdateRate, "49"); }, L"Enter an integer between 50 and 100000000.",
       D::kUpdateRate},
      {EForm::kParameters, [](auto& t) { t.Type(P::kWriteCoils, "2041"); }, L"Enter an integer between 0 and 2040.",
       P::kWriteCoils},
      {EForm::kParameters, [](auto& t) { t.Type(P::kReadInputRegisters, "128"); },
       L"Enter an integer between 0 and 127.", P::kReadInputRegisters},
  };
  for (const auto& c : cases) {
    // Several rows share a message, so the trace adds the control's id to tell them apart.
    SCOPED_TRACE(platform::text::ToUtf8(c.message) + " " + std::to_string(c.focus));
    CTagItem* item = ShowForm(c.form);
    ExpectRefused(item, [&] { c.act(*this); }, c.message, c.focus);
  }
}

// These boxes drop each character that is not a digit instead of refusing the whole text: "-3"
// leaves 3 and "1a2" leaves 12. A minus sign or a letter thus never reaches the range check of
// Apply, unlike in the limit alarm's severity, where an "x" is refused by a message.
TEST_F(ReferencedObjectFormsTest, NumberOnlyBoxesKeepTheDigitsOfWhatIsTyped) {
  const struct {
    EForm form;
    int before;  // a click that enables the box, 0 for none
    int box;
  } boxes[] = {{EForm::kSignal, S::kStep, S::kNumSteps}, {EForm::kDigitalAlarm, 0, D::kSeverity}};
  const std::pair<const char*, const char*> typings[] = {{"-3", "3"}, {"abc", ""}, {"1a2", "12"}};
  for (const auto& b : boxes) {
    ShowForm(b.form);
    if (b.before != 0) Click(b.before);
    // One typing expects an empty box, which a box that takes no input would show as well, so it
    // must be enabled for the result to mean anything.
    ASSERT_TRUE(Enabled(b.box)) << b.box;
    for (const auto& [typed, kept] : typings) {
      // Emptied before each typing, so that what is shown comes from this text and not from the
      // stored value or the previous round.
      Type(b.box, QString());
      Type(b.box, QString::fromLatin1(typed));
      EXPECT_EQ(Shown(b.box).toStdString(), kept) << b.box << " " << typed;
    }
  }
}

// Each click starts from the state the previous one left, so the tables also check that a field
// switched off by one type comes back with the next.
TEST_F(ReferencedObjectFormsTest, SignalAndConversionTypesDecideTheirFields) {
  Show<CSignalView>(signal_);
  ASSERT_TRUE(Checked(S::kSine)) << "a new signal is a sine";
  // One digit for each control in the order listed, 1 for enabled. The sine's "111100" means
  // position, amplitude, period and phase are on, while ratio and number of steps are off.
  const auto signal = [this] {
    return EnabledStates({S::kPosition, S::kAmplitude, S::kPeriod, S::kPhase, S::kRatio, S::kNumSteps});
  };
  EXPECT_EQ(signal(), "111100");
  // The two count types switch off all six fields, and each is followed by a type that needs some
  // of them again. Ratio is on for square and triangle, number of steps for step.
  const struct {
    int click;
    const char* expected;
  } signalSteps[] = {{S::kRandom, "110000"}, {S::kReadCount, "000000"}, {S::kSquare, "111110"},
                     {S::kWriteCount, "000000"}, {S::kStep, "111101"},     {S::kTriangle, "111110"},
                     {S::kRamp, "111100"}};
  for (const auto& step : signalSteps) {
    Click(step.click);
    EXPECT_EQ(signal(), step.expected) << step.click;
  }
  // The signal's changes dropped: leaving its form would ask for them.
  Click(CTagView::kResetButton);

  // Stores type and clamping as 0 first, so the starting state does not depend on what a new
  // conversion holds.
  ASSERT_TRUE(Edit(conversion_, {{"Type", CComVariant(LONG{0})}, {"Clamping", CComVariant(LONG{0})}}, TRUE));
  Show<CConversionView>(conversion_);
  const auto conversion = [this] {
    return EnabledStates({C::kLowEU, C::kHighEU, C::kLowIR, C::kHighIR, C::kLowClamp, C::kHighClamp});
  };
  EXPECT_EQ(conversion(), "110000");
  // Type and clamping act on separate fields. Linear turns on the IR pair, "111100"; clamping as
  // specified adds the clamp pair, "111111"; type none takes away the IR pair and leaves the
  // clamps, "110011"; clamping on EU then removes those, "110000".
  const struct {
    int click;
    const char* expected;
  } conversionSteps[] = {{C::kTypeLinear, "111100"}, {C::kClampAsSpecified, "111111"}, {C::kTypeNone, "110011"},
                         {C::kClampOnEU, "110000"}, {C::kTypeSquareRoot, "111100"}};
  for (const auto& step : conversionSteps) {
    Click(step.click);
    EXPECT_EQ(conversion(), step.expected) << step.click;
  }
}

TEST_F(ReferencedObjectFormsTest, LimitRowsAndReturnToNormalFollowTheirChecksAndKeepTheirValues) {
  // Starts with the four limits and return to normal switched off, so that each click below has a
  // known effect.
  ASSERT_TRUE(Edit(limit_,
                   {{"HiHiEnable", CComVariant(LONG{0})},
                    {"HiEnable", CComVariant(LONG{0})},
                    {"LoEnable", CComVariant(LONG{0})},
                    {"LoLoEnable", CComVariant(LONG{0})},
                    {"ReturnToNormalEnable", CComVariant(LONG{0})}},
                   TRUE));
  Show<CLimitAlarmView>(limit_);
  // Rows of kLimits by index: 1 is Hi, 2 is Lo, and 3, clicked further down, is LoLo.
  const auto& hi = L::kLimits[1];
  const auto& lo = L::kLimits[2];
  // Hi's row, Lo's row's value, return to normal and its message.
  const auto state = [&] {
    return EnabledStates({hi.value, hi.message, hi.severity, hi.ack}) + " " + EnabledStates({lo.value}) + " " +
           EnabledStates({L::kReturnToNormal, L::kReturnToNormalMessage});
  };
  EXPECT_EQ(state(), "0000 0 00");
  // Return to normal is enabled while at least one limit is on, and its message also needs the box
  // checked. With Hi switched off, Lo still keeps both on, "0000 1 11". With Lo off too, both go,
  // "00", but the check itself stays: switching LoLo on brings back "11" at once. The last click
  // removes the check, leaving "10".
  const struct {
    int click;
    const char* expected;
  } steps[] = {{hi.enable, "1111 0 10"},          {L::kReturnToNormal, "1111 0 11"}, {lo.enable, "1111 1 11"},
               {hi.enable, "0000 1 11"},          {lo.enable, "0000 0 00"},          {L::kLimits[3].enable, "0000 0 11"},
               {L::kReturnToNormal, "0000 0 10"}};
  for (const auto& step : steps) {
    Click(step.click);
    EXPECT_EQ(state(), step.expected) << step.click;
  }
  // A row switched off keeps what it holds and stores it.
  const std::string hiValues = Rows("SELECT HiValue, HiMessageBody, HiSeverity FROM LimitAlarmDefinitions WHERE Name = 'Level'");
  Click(CTagView::kApplyButton);
  EXPECT_EQ(Rows("SELECT HiValue, HiMessageBody, HiSeverity FROM LimitAlarmDefinitions WHERE Name = 'Level'"),
            hiValues);
  // What the clicks add up to: Hi was switched on and off again, LoLo on, and return to normal
  // checked and then unchecked. A checked box is stored as -1.
  EXPECT_EQ(Rows("SELECT HiEnable, LoLoEnable, ReturnToNormalEnable FROM LimitAlarmDefinitions WHERE Name = 'Level'"),
            "0|-1|0;");

  Show<CDigitalAlarmView>(digital_);
  const auto digital = [this] {
    return EnabledStates({D::kAlarmValue, D::kMessageBody, D::kSeverity, D::kAckRequired}) + " " +
           EnabledStates({D::kReturnToNormal, D::kReturnToNormalMessage});
  };
  ASSERT_TRUE(Checked(D::kEnable));
  EXPECT_EQ(digital(), "1111 10");
  // Disabling the alarm turns off return to normal with the rest but keeps its check, so enabling
  // it again gives "1111 11" and not "1111 10".
  const struct {
    int click;
    const char* expected;
  } digitalSteps[] = {{D::kReturnToNormal, "1111 11"}, {D::kEnable, "0000 00"}, {D::kEnable, "1111 11"},
                      {D::kReturnToNormal, "1111 10"}};
  for (const auto& step : digitalSteps) {
    Click(step.click);
    EXPECT_EQ(digital(), step.expected) << step.click;
  }
}

TEST_F(ReferencedObjectFormsTest, AStoredSeverityOutOfRangeInADisabledRowIsShownWhereItCanBeCorrected) {
  // Rows stored before new definitions got a severity of 500 may hold 0 in a limit left off.
  ASSERT_TRUE(Edit(limit_, {{"HiEnable", CComVariant(LONG{0})}, {"HiSeverity", CComVariant(LONG{0})}}, TRUE));
  const int severity = L::kLimits[1].severity;
  Show<CLimitAlarmView>(limit_);
  ASSERT_FALSE(Enabled(severity));
  // A change in another field, so that there is something to apply. The refusal still concerns the
  // severity of 0, which the user has neither touched nor been able to reach.
  Type(L::kDeadBand, "2");
  Click(CTagView::kApplyButton);
  EXPECT_EQ(LastBox(), L"Enter an integer between 1 and 1000.");
  // A disabled control could not take the focus or a correction, so the refusal enables it
  // although its row is off.
  EXPECT_TRUE(Enabled(severity));
  EXPECT_EQ(FocusId(), severity);
  Type(severity, "400");
  Click(CTagView::kApplyButton);
  EXPECT_EQ(Rows("SELECT HiEnable, HiSeverity, Deadband FROM LimitAlarmDefinitions WHERE Name = 'Level'"),
            "0|400|2.0;");
  EXPECT_FALSE(Enabled(severity)) << "the row's rule holds again once applied";
}

TEST_F(ReferencedObjectFormsTest, ANewLimitAlarmDefinitionAppliedUntouchedIsStored) {
  Show<CLimitAlarmView>(limit_);
  Click(CTagView::kAddNewButton);
  // Lets the form for the new object appear; the next line makes sure it no longer shows Level,
  // which would make the Apply meaningless.
  Arrange();
  ASSERT_NE(form_->GetShownItem(), limit_->GetHandle());
  Click(CTagView::kApplyButton);
  EXPECT_TRUE(boxes_.Boxes().empty()) << platform::text::ToUtf8(LastBox());
  // Looks at the newest row but leaves out Level: had nothing been stored, Level could be the
  // newest itself and answer in place of the new definition. Both severities start at 500, inside
  // the range of 1 to 1000, so an untouched definition passes the check.
  EXPECT_EQ(Rows("SELECT HiSeverity, LoSeverity FROM LimitAlarmDefinitions WHERE Name <> 'Level' AND ID = "
                 "(SELECT max(ID) FROM LimitAlarmDefinitions)"),
            "500|500;");
}

}  // namespace
}  // namespace quarnel::test
