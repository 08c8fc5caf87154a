// Data exchange between members and controls found by their ids: what each kind of member takes
// back from its control, the framework's messages for what it refuses, and where the focus goes.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QWidget>
#include <functional>
#include <string>

#include "platform/ui/DataExchange.h"
#include "platform/ui/core/UserException.h"
#include "tests/support/ui/MessageBoxRecorder.h"

namespace quarnel::test {
namespace {

// Exchanges values between members and the controls of a small form, where a control's object name
// is its id. A CDataExchange made with FALSE loads members into controls, and one made with TRUE
// saves them back. A refused save shows a message and throws CUserException; Save catches that and
// returns the recorded text, so a test compares a single string that is empty on success. Tests
// that need a spin box or a list add it to the same form under its own id.
class DataExchangeTest : public ::testing::Test {
 protected:
  DataExchangeTest() {
    auto* layout = new QVBoxLayout(&form_);
    for (int id : {1, 2}) {
      auto* edit = new QLineEdit(&form_);
      edit->setObjectName(QString::number(id));
      layout->addWidget(edit);
    }
    // Qt makes radio buttons with the same parent exclusive by default, so these three form a
    // group without a QButtonGroup.
    for (int id : {10, 11, 12}) {
      auto* radio = new QRadioButton(&form_);
      radio->setObjectName(QString::number(id));
      layout->addWidget(radio);
    }
    form_.show();
  }
  QLineEdit* Edit(int id) { return qobject_cast<QLineEdit*>(FindControl(&form_, id)); }
  // Runs a saving exchange; the message shown, empty when none.
  std::wstring Save(const std::function<void(CDataExchange*)>& exchange) {
    CDataExchange dx(&form_, TRUE);
    // The recorder keeps earlier boxes too, so only a growing count shows that this exchange
    // brought up a message.
    const size_t before = boxes_.Boxes().size();
    try {
      exchange(&dx);
    } catch (const CUserException&) {
      EXPECT_GT(boxes_.Boxes().size(), before) << "refused without a word";
    }
    return boxes_.Boxes().size() > before ? boxes_.Boxes().back().text : std::wstring();
  }

  MessageBoxRecorder boxes_;
  QWidget form_;
};

TEST_F(DataExchangeTest, NumbersAreTakenWholeOrRefusedWithTheFrameworksMessage) {
  // 4294967296 is 2 to the power of 32, one more than a UINT holds, so both integer forms refuse
  // it and double takes it. Spaces around a number are allowed, while an empty text is refused by
  // all three.
  const struct {
    const char* text;
    const wchar_t* asInt;    // message, or empty when taken
    const wchar_t* asUInt;
    const wchar_t* asDouble;
  } cases[] = {
      {"42", L"", L"", L""},
      {" 7 ", L"", L"", L""},
      {"-1", L"", L"Enter a positive integer.", L""},
      {"4294967296", L"Enter an integer.", L"Enter a positive integer.", L""},
      {"12abc", L"Enter an integer.", L"Enter a positive integer.", L"Enter a number."},
      {"abc", L"Enter an integer.", L"Enter a positive integer.", L"Enter a number."},
      {"", L"Enter an integer.", L"Enter a positive integer.", L"Enter a number."},
      {"2.5", L"Enter an integer.", L"Enter a positive integer.", L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Edit(1)->setText(c.text);
    int i = 0;
    UINT u = 0;
    double d = 0;
    // The type of the member selects the DDX_Text overload, and with it the rule and the message.
    EXPECT_EQ(Save([&](CDataExchange* dx) { DDX_Text(dx, 1, i); }), c.asInt);
    EXPECT_EQ(Save([&](CDataExchange* dx) { DDX_Text(dx, 1, u); }), c.asUInt);
    EXPECT_EQ(Save([&](CDataExchange* dx) { DDX_Text(dx, 1, d); }), c.asDouble);
  }
}

TEST_F(DataExchangeTest, ALimitFailureNamesTheLimitsAndFocusesTheControlEvenWhenItWasDisabled) {
  Edit(2)->setText("70000");
  // Qt gives no focus to a disabled widget, so the failure has to enable the edit before it can
  // focus it.
  Edit(2)->setEnabled(false);
  int value = 0;
  EXPECT_EQ(Save([&](CDataExchange* dx) {
              DDX_Text(dx, 2, value);
              DDV_MinMaxInt(dx, value, 0, 65535);
            }),
            L"Enter an integer between 0 and 65535.");
  EXPECT_TRUE(Edit(2)->isEnabled());
  // Asks the form for its own focus child, which does not depend on the window being active on the
  // desktop.
  EXPECT_EQ(form_.focusWidget(), Edit(2));
  EXPECT_EQ(Edit(2)->selectedText(), "70000");

  std::wstring text(6, L'x');
  Edit(1)->setText("abcdef");
  // DDX_Text first replaces the member with the edit's text, so it is the six characters of abcdef
  // that break the limit of 5.
  EXPECT_EQ(Save([&](CDataExchange* dx) {
              DDX_Text(dx, 1, text);
              DDV_MaxChars(dx, text, 5);
            }),
            L"Enter no more than 5 characters.");

  // A stored text over the limit is shown whole and refused on save, never cut on load.
  text = L"abcdefgh";
  CDataExchange load(&form_, FALSE);
  DDX_Text(&load, 1, text);
  // Runs outside Save, so an exception thrown while loading would fail the test.
  DDV_MaxChars(&load, text, 5);
  EXPECT_EQ(Edit(1)->text(), "abcdefgh");
  EXPECT_EQ(Save([&](CDataExchange* dx) {
              DDX_Text(dx, 1, text);
              DDV_MaxChars(dx, text, 5);
            }),
            L"Enter no more than 5 characters.");
}

TEST_F(DataExchangeTest, ANumberEditWithArrowsIsExchangedAndRefusedLikeAnEdit) {
  auto* spin = new QSpinBox(&form_);
  spin->setObjectName("30");
  spin->setRange(0, 100000);
  spin->show();
  UINT value = 4294967295u;  // beyond what the arrows reach: shown at their end
  CDataExchange load(&form_, FALSE);
  DDX_Text(&load, 30, value);
  EXPECT_EQ(spin->text(), "100000");
  value = 7;
  DDX_Text(&load, 30, value);
  EXPECT_EQ(spin->text(), "7");

  spin->setValue(70000);
  EXPECT_EQ(Save([&](CDataExchange* dx) {
              DDX_Text(dx, 30, value);
              DDV_MinMaxUInt(dx, value, 1, 65536);
            }),
            L"Enter an integer between 1 and 65536.");
  // The member is stored before its limits are checked, so it holds the refused 70000 after the
  // failed save.
  EXPECT_EQ(value, 70000u);
  EXPECT_EQ(form_.focusWidget(), spin);
  EXPECT_EQ(spin->findChild<QLineEdit*>()->selectedText(), "70000");
  // An empty spin box still has a numeric value, so the refusal shows that the exchange goes by
  // the text.
  spin->clear();
  EXPECT_EQ(Save([&](CDataExchange* dx) { DDX_Text(dx, 30, value); }), L"Enter a positive integer.");
}

TEST_F(DataExchangeTest, LoadingShowsNumbersAndRadioIndexesAndNoIndexClearsTheGroup) {
  CDataExchange load(&form_, FALSE);
  double d = 3.14159265358979311;
  DDX_Text(&load, 1, d);
  // Loading writes 15 significant digits; the trailing 311 of the constant is dropped.
  EXPECT_EQ(Edit(1)->text(), "3.14159265358979");
  int index = 1;
  DDX_Radio(&load, {10, 11, 12}, index);
  index = -1;
  DDX_Radio(&load, {10, 11, 12}, index);
  CDataExchange save(&form_, TRUE);
  // Starts at a value that is neither an index nor -1, so the -1 below must have come from the
  // exchange.
  int chosen = 5;
  DDX_Radio(&save, {10, 11, 12}, chosen);
  EXPECT_EQ(chosen, -1);
}

TEST_F(DataExchangeTest, AListEntryIsChosenByItsWholeTextAndNoChoiceKeepsTheMember) {
  auto* list = new QComboBox(&form_);
  list->setObjectName("20");
  list->addItems({"False (0)", "True (1)"});
  // The match ignores case, and saving brings back the list's own spelling: false (0) returns as
  // False (0). True is only the beginning of an entry, so nothing is chosen and the member keeps
  // its text.
  const struct {
    std::wstring loaded;
    int shown;
    std::wstring saved;
  } cases[] = {{L"True (1)", 1, L"True (1)"}, {L"false (0)", 0, L"False (0)"}, {L"True", -1, L"True"}, {L"", -1, L""}};
  for (const auto& c : cases) {
    std::wstring text = c.loaded;
    CDataExchange load(&form_, FALSE);
    DDX_CBStringExact(&load, 20, text);
    // The list is shared by the rows, so the -1 of the third row also shows that the choice left
    // by the second was cleared.
    EXPECT_EQ(list->currentIndex(), c.shown) << list->currentText().toStdString();
    CDataExchange save(&form_, TRUE);
    DDX_CBStringExact(&save, 20, text);
    EXPECT_EQ(text, c.saved);
  }
}

}  // namespace
}  // namespace quarnel::test
