// The Options sheet on real widgets: its one page and buttons, the ranges of its two number boxes
// (also while the hover time's box is off), the five values written back on OK only, and the
// options hint the main window sends after OK.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include "configurator/ui/app/ConfiguratorStrings.h"
#include "configurator/ui/dialogs/GeneralPage.h"
#include "configurator/ui/app/OptionSections.h"
#include "configurator/ui/dialogs/OptionsSheet.h"
#include "configurator/ui/app/SettingsOpt.h"
#include "configurator/ui/app/resource.h"
#include "platform/ui/core/ViewBase.h"
#include "tests/configurator/ui/app/ConfiguratorFixture.h"
#include "tests/support/ui/DialogRecorder.h"

namespace quarnel::test {
namespace {

// Each test queues a scripted answer, opens the sheet through EditSettings or the program's
// command, and lets the answer work real widgets found by their numeric object names. The options
// live in one object reached through GetSettingsOpt(), so the tests set and read them as a
// snapshot of five values. Comparing the whole snapshot catches a value changed by mistake as well
// as one not written. The fixture puts the options back after each of its tests; the program test
// at the end uses another fixture and restores them itself.
struct Values {
  // BOOL is an int, so the comparison below tells 1 from any other nonzero value: an option must
  // hold exactly TRUE or FALSE to match.
  BOOL apply, hover, store;
  DWORD hoverTime, updateRate;
  bool operator==(const Values&) const = default;
};

// The braces fill Values by position, so the order here must follow the struct. Swapping two of
// the three BOOLs would still compile.
Values Current() {
  const CSettingsOpt& s = GetSettingsOpt();
  return {s.AutoApplyChanges, s.EnableHoverSelection, s.SaveRegSettings, s.HoverTime, s.UpdateRate};
}

void Set(const Values& v) {
  CSettingsOpt& s = GetSettingsOpt();
  s.AutoApplyChanges = v.apply;
  s.EnableHoverSelection = v.hover;
  s.SaveRegSettings = v.store;
  s.HoverTime = v.hoverTime;
  s.UpdateRate = v.updateRate;
}

// Clicks OK; IDOK when the sheet ended with it, else it stays open and the step cancels it.
int ClickOk(CDialog& sheet) {
  bool accepted = false;
  // click() runs its handlers before it returns, so the flag is already set on the next line when
  // the sheet accepted the values.
  QObject::connect(&sheet, &QDialog::accepted, [&] { accepted = true; });
  sheet.findChild<QPushButton*>("1")->click();
  return accepted ? IDOK : IDCANCEL;
}

class OptionsSheetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AddConfiguratorStrings();
    // These values differ from the edited ones of the OK test in all five fields, so a value that
    // is not written back shows.
    Set({FALSE, TRUE, FALSE, 500, 500});
  }
  // Runs after a failed ASSERT too, so one failing test does not leave its options to the next.
  void TearDown() override { Set(saved_); }

  // Initialized while the fixture is constructed, before SetUp overwrites the options.
  const Values saved_ = Current();
  MessageBoxRecorder boxes_;
  DialogRecorder dialogs_;
};

TEST_F(OptionsSheetTest, NumberBoxesRefuseWhatIsOutOfRangeWithTheFocusOnThem) {
  // The accepted rows sit on the limits: 100 and 10000 for the hover time, 100 and 1000000 for the
  // update rate. 99999999999 is above 4294967295, the largest DWORD, and gets the same message as
  // an empty box, while 1000001 fits and gets the range message.
  const struct {
    bool hover;
    const char* hoverTime;
    const char* updateRate;
    const wchar_t* message;  // null: accepted
    int focus;
  } cases[] = {
      {true, "99", "500", L"Enter an integer between 100 and 10000.", 1063},
      {true, "10001", "500", L"Enter an integer between 100 and 10000.", 1063},
      {false, "99", "500", L"Enter an integer between 100 and 10000.", 1063},  // off, still checked
      {true, "", "500", L"Enter a positive integer.", 1063},
      {true, "500", "99", L"Enter an integer between 100 and 1000000.", 1067},
      {true, "500", "1000001", L"Enter an integer between 100 and 1000000.", 1067},
      {true, "500", "99999999999", L"Enter a positive integer.", 1067},
      {true, "100", "1000000", nullptr, 0},
      {false, "10000", "100", nullptr, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.hoverTime) + " / " + c.updateRate);
    // An accepted row writes its numbers back, so without this reset the next row would not start
    // from 500 and 500.
    Set({FALSE, TRUE, FALSE, 500, 500});
    // The recorder keeps the boxes of earlier rows, so a row counts from here.
    const size_t boxes = boxes_.Boxes().size();
    bool hoverBoxEnabled = false;
    int focus = 0;
    QString selected;
    dialogs_.Answer([&](CDialog& sheet) {
      auto* hover = sheet.findChild<QCheckBox*>("1061");
      // click() emits clicked as a user would; setChecked would emit toggled alone.
      if (hover->isChecked() != c.hover) hover->click();
      auto* hoverTime = sheet.findChild<QLineEdit*>("1063");
      EXPECT_EQ(hoverTime->isEnabled(), c.hover);
      // setText works on a disabled box too, which is how the row with the tick off gets its 99
      // in.
      hoverTime->setText(c.hoverTime);
      sheet.findChild<QLineEdit*>("1067")->setText(c.updateRate);
      const int result = ClickOk(sheet);
      // Read before the answer returns, while the refused sheet is still open.
      hoverBoxEnabled = hoverTime->isEnabled();
      // The object name is the control's id, so the focus compares directly with the table's
      // number.
      if (sheet.focusWidget() != nullptr) focus = sheet.focusWidget()->objectName().toInt();
      if (auto* edit = qobject_cast<QLineEdit*>(sheet.focusWidget())) selected = edit->selectedText();
      return result;
    });
    COptionsSheet sheet(IDS_OPTIONS, nullptr, 0);
    const int result = sheet.EditSettings();
    if (c.message == nullptr) {
      EXPECT_EQ(result, IDOK);
      EXPECT_EQ(boxes_.Boxes().size(), boxes);
      // The hover time is written even with its tick off: the last row ends as FALSE, FALSE,
      // FALSE, 10000, 100.
      EXPECT_EQ(Current(), (Values{FALSE, c.hover ? TRUE : FALSE, FALSE, static_cast<DWORD>(std::stoul(c.hoverTime)),
                                   static_cast<DWORD>(std::stoul(c.updateRate))}));
    } else {
      EXPECT_EQ(result, IDCANCEL);
      // Fatal, because back() on an empty list is undefined.
      ASSERT_EQ(boxes_.Boxes().size(), boxes + 1);
      EXPECT_EQ(boxes_.Boxes().back().text, c.message);
      EXPECT_EQ(focus, c.focus);
      EXPECT_EQ(selected, c.focus == 1063 ? c.hoverTime : c.updateRate);
      // Whatever is refused can be corrected there, even the box that was off.
      if (c.focus == 1063) {
        EXPECT_TRUE(hoverBoxEnabled);
      }
      // A refusal writes nothing at all: the third row unticks hovering, yet the option is still
      // TRUE.
      EXPECT_EQ(Current(), (Values{FALSE, TRUE, FALSE, 500, 500}));
    }
  }
}

TEST_F(OptionsSheetTest, OnlyOkWritesTheFiveValuesBackAndTheSheetOffersNoApplyOrHelp) {
  const Values edited{TRUE, FALSE, TRUE, 750, 2000};
  // Cancel goes first because it leaves the options as SetUp made them; after OK the page would no
  // longer show the values checked below.
  for (const int answer : {IDCANCEL, IDOK}) {
    SCOPED_TRACE(answer);
    QStringList buttons;
    dialogs_.Answer([&](CDialog& sheet) {
      EXPECT_EQ(sheet.windowTitle(), "Options");
      auto* tabs = sheet.findChild<QTabWidget*>();
      EXPECT_EQ(tabs->count(), 1);
      EXPECT_EQ(tabs->tabText(0), "General ");
      for (const QPushButton* button : sheet.findChildren<QPushButton*>()) buttons << button->objectName();
      // The page shows the options as they are.
      EXPECT_FALSE(sheet.findChild<QCheckBox*>("1065")->isChecked());
      EXPECT_TRUE(sheet.findChild<QCheckBox*>("1061")->isChecked());
      EXPECT_EQ(sheet.findChild<QLineEdit*>("1063")->text(), "500");
      sheet.findChild<QCheckBox*>("1065")->click();
      // This switches the hover time's box off, and the 750 typed afterwards is still written on
      // OK.
      sheet.findChild<QCheckBox*>("1061")->click();
      sheet.findChild<QCheckBox*>("1071")->click();
      sheet.findChild<QLineEdit*>("1063")->setText("750");
      sheet.findChild<QLineEdit*>("1067")->setText("2000");
      if (answer == IDOK) return ClickOk(sheet);
      sheet.findChild<QPushButton*>("2")->click();
      return IDCANCEL;
    });
    COptionsSheet sheet(IDS_OPTIONS, nullptr, 0);
    EXPECT_EQ(sheet.EditSettings(), answer);
    // Sorted so that the check does not depend on the order in which the buttons were created.
    buttons.sort();
    EXPECT_EQ(buttons, QStringList({"1", "2"}));
    EXPECT_EQ(Current(), answer == IDOK ? edited : (Values{FALSE, TRUE, FALSE, 500, 500}));
  }
}

// Records the hints the document sends.
class HintRecorder : public CViewBase {
 public:
  void OnUpdate(CViewBase*, LONG_PTR hint, CObject*) override { hints.push_back(hint); }
  std::vector<LONG_PTR> hints;
};

using OptionsProgramTest = ConfiguratorTest;

TEST_F(OptionsProgramTest, TheOptionsCommandTellsTheViewsAfterOkOnly) {
  const std::wstring line1 = folder_.Database("line1.mdb");
  // Queued before the program runs, since the question comes up inside RunWith.
  boxes_.Answer(IDNO);  // not made the runtime's database on the way out
  DialogRecorder dialogs;
  dialogs.Answer(IDCANCEL);
  dialogs.Answer([](CDialog& sheet) {
    sheet.findChild<QLineEdit*>("1067")->setText("1500");
    return ClickOk(sheet);
  });
  // This fixture does not restore the options, so the test keeps them for its last line.
  const Values saved = Current();
  const int code = RunWith({line1}, [&] {
    HintRecorder views;
    Document()->AddView(&views);
    EXPECT_TRUE(app_.GetMainWnd()->ExecuteCommand(ID_TOOLS_OPTIONS));
    EXPECT_TRUE(views.hints.empty());
    EXPECT_TRUE(app_.GetMainWnd()->ExecuteCommand(ID_TOOLS_OPTIONS));
    // The braces make one element of value 15, so this also checks that OK sends a single hint.
    EXPECT_EQ(views.hints, std::vector<LONG_PTR>{15});
    EXPECT_EQ(GetSettingsOpt().UpdateRate, 1500u);
    // The recorder is a local of this lambda and must leave the document before it goes out of
    // scope.
    Document()->RemoveView(&views);
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(dialogs.Dialogs().size(), 2u);
  Set(saved);
}

}  // namespace
}  // namespace quarnel::test
