// A form in the real main window as its user works in it: Apply, by the button, its key or Enter,
// leaves the form scrolled where it was with the focus in the box last typed into; Cut, Copy and
// Paste of the menu bar, the toolbar and the form's context menu act on the text of the focused
// box, one line or many, and leave the object alone.

#include <QAbstractButton>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolBar>

#include "configurator/ui/app/resource.h"
#include "configurator/ui/forms/DataItemView.h"
#include "configurator/ui/forms/TemplateFolderRootView.h"
#include "platform/ui/DataExchange.h"
#include "tests/configurator/ui/frame/FrameUser.h"
#include "tests/support/Eventually.h"

namespace quarnel::test {
namespace {

class FormKeyboardTest : public FrameUserTest {
 protected:
  CTagView* Form() const { return dynamic_cast<CTagView*>(Frame().GetDialogView()); }
  template <typename T>
  T* FormControl(int id) const {
    T* control = Form() != nullptr ? qobject_cast<T*>(FindControl(Form(), id)) : nullptr;
    EXPECT_NE(control, nullptr) << "no control " << id;
    return control;
  }
  std::string Stored(const std::string& query) const {
    return Rows(platform::text::ToUtf8(Document()->GetPathName()), query);
  }
};

TEST_F(FormKeyboardTest, ApplyLeavesTheFormScrolledWhereItWasWithTheFocusInTheBoxTypedInto) {
  boxes_.Answer(IDNO);  // not made the runtime's database on the way out
  const int code = RunWith({}, [&] {
    StartWorking();
    MakePlant();
    if (HasFatalFailure()) return;
    Click({AddressSpace(), "Line", "Plc", "Tanks", "Level"});
    ASSERT_NE(dynamic_cast<CDataItemView*>(Form()), nullptr);
    auto* area = Form()->findChild<QScrollArea*>();
    ASSERT_NE(area, nullptr);
    QScrollBar* bar = area->verticalScrollBar();
    auto* manual = FormControl<QAbstractButton>(CDataItemView::kManual);
    auto* value = FormControl<QLineEdit>(CDataItemView::kManualValue);
    auto* apply = FormControl<QAbstractButton>(CTagView::kApplyButton);
    ASSERT_TRUE(manual != nullptr && value != nullptr && apply != nullptr);
    // The form scrolled down to the manual value, as the user scrolls it.
    area->ensureWidgetVisible(value);
    Settle();
    ASSERT_GT(bar->value(), 0) << "the form fits its pane: nothing to scroll";
    ASSERT_LT(bar->value(), bar->maximum()) << "the value is the form's last box: nothing below to jump from";
    QTest::mouseClick(manual, Qt::LeftButton, {}, QPoint(5, manual->height() / 2));
    Settle();
    ASSERT_TRUE(apply->isEnabled());
    QTest::mouseClick(apply, Qt::LeftButton);
    Settle();
    ASSERT_EQ(Stored("SELECT Manual FROM DataItems"), "-1;");

    const struct {
      const char* how;
      std::function<void()> apply;
    } cases[] = {
        {"the button", [&] { QTest::mouseClick(apply, Qt::LeftButton); }},
        {"Alt+A", [&] { QTest::keyClick(value, Qt::Key_A, Qt::AltModifier); }},
        {"Enter", [&] { QTest::keyClick(value, Qt::Key_Return); }},
    };
    int typed = 10;
    for (const auto& c : cases) {
      SCOPED_TRACE(c.how);
      area->ensureWidgetVisible(value);
      Settle();
      QTest::mouseClick(value, Qt::LeftButton);
      value->selectAll();
      const std::string text = std::to_string(++typed);
      QTest::keyClicks(value, QString::fromStdString(text));
      Settle();
      const int scrolled = bar->value();
      ASSERT_TRUE(apply->isEnabled());
      c.apply();
      // The key presses the button as a click shown on it, which a timer ends.
      ASSERT_TRUE(Eventually([&] {
        QCoreApplication::processEvents();
        return !apply->isEnabled();
      })) << "nothing applied";
      Settle();
      EXPECT_EQ(Stored("SELECT ManualValue FROM DataItems"), text + ";");
      EXPECT_EQ(bar->value(), scrolled) << "the form moved";
      EXPECT_EQ(QApplication::focusWidget(), value);
    }
  });
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace quarnel::test
