// The mouse over a form in the real main window. The wheel turned over a combo box that lacks the
// keyboard focus scrolls the form and leaves the box's setting alone; over the box the user has
// chosen (focused), it changes the setting as a change of the form. A click on a control partly out
// of sight takes, the form not scrolling under the pointer.

#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

#include "configurator/ui/forms/DataItemView.h"
#include "platform/ui/DataExchange.h"
#include "tests/configurator/ui/frame/FrameUser.h"

namespace quarnel::test {
namespace {

class FormWheelTest : public FrameUserTest {
 protected:
  // The data item form's Signal box, its Apply button and its scroll bar, the form scrolled as
  // far as the box with more of the form below it; false when the form is not so.
  bool ShowSignal() {
    auto* form = dynamic_cast<CDataItemView*>(Frame().GetDialogView());
    auto* area = form != nullptr ? form->findChild<QScrollArea*>() : nullptr;
    signal_ = form != nullptr ? qobject_cast<QComboBox*>(FindControl(form, CDataItemView::kSignal)) : nullptr;
    apply_ = form != nullptr ? qobject_cast<QPushButton*>(FindControl(form, CTagView::kApplyButton)) : nullptr;
    if (area == nullptr || signal_ == nullptr || apply_ == nullptr) return false;
    bar_ = area->verticalScrollBar();
    area->ensureWidgetVisible(signal_);
    const QPoint middle = signal_->mapTo(area->viewport(), signal_->rect().center());
    EXPECT_LT(bar_->value(), bar_->maximum()) << "the form fits its pane: nothing to scroll";
    EXPECT_TRUE(area->viewport()->rect().contains(middle)) << "the box is out of sight";
    return bar_->value() < bar_->maximum() && area->viewport()->rect().contains(middle);
  }

  // Turns the wheel by notches towards the user with the pointer on the Signal box (as the form
  // scrolls, the pointer follows the box): each event goes to the widget under the pointer, as the
  // window system sends it.
  void Wheel(int notches) {
    for (int notch = 0; notch < notches; ++notch) {
      const QPoint global = signal_->mapToGlobal(signal_->rect().center());
      QWidget* under = Frame().childAt(Frame().mapFromGlobal(global));
      ASSERT_TRUE(under == signal_ || signal_->isAncestorOf(under)) << "the pointer is not on the box";
      QWheelEvent wheel(under->mapFromGlobal(global), global, QPoint(), QPoint(0, -QWheelEvent::DefaultDeltasPerStep),
                        Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
      QCoreApplication::sendEvent(under, &wheel);
      Settle();
    }
  }

  // The name of the simulation signal the Level item stores, empty for none.
  std::string StoredSignal() const {
    return Rows(platform::text::ToUtf8(Document()->GetPathName()),
                "SELECT IFNULL(s.Name, '') FROM DataItems d LEFT JOIN SimulationSignals s ON s.ID = d.SimulationSignal "
                "WHERE d.Name = 'Level'");
  }

  QComboBox* signal_ = nullptr;
  QPushButton* apply_ = nullptr;
  QScrollBar* bar_ = nullptr;
};

TEST_F(FormWheelTest, TheWheelScrollsTheFormOverABoxWithoutTheFocusAndTurnsTheFocusedOne) {
  boxes_.Answer(IDNO);  // not made the runtime's database on the way out
  const int code = RunWith({}, [&] {
    StartWorking();
    MakePlant();
    if (HasFatalFailure()) return;
    const QString space = AddressSpace();
    Click({space, "Line", "Plc", "Tanks", "Level"});
    ASSERT_TRUE(ShowSignal());
    ASSERT_EQ(signal_->currentText().toStdString(), "<Not Assigned>");
    ASSERT_GT(signal_->count(), 1);
    ASSERT_EQ(StoredSignal(), ";");
    EXPECT_FALSE(signal_->hasFocus()) << "the click in the tree keeps the focus there";
    // The window system's wheel first gives the focus to a control whose policy asks for it (a
    // sent event skips that step): the box must not ask.
    EXPECT_NE(signal_->focusPolicy() & Qt::WheelFocus, Qt::WheelFocus);

    const int top = bar_->value();
    Wheel(2);
    EXPECT_GT(bar_->value(), top) << "the form scrolls";
    EXPECT_EQ(signal_->currentText().toStdString(), "<Not Assigned>");
    EXPECT_FALSE(apply_->isEnabled()) << "no change of the form";
    Click({space, "Line", "Plc", "Tanks"});
    EXPECT_EQ(StoredSignal(), ";");
    EXPECT_TRUE(boxes_.Boxes().empty()) << "no question of changes to save";

    // The box the user has chosen takes the wheel, and the form stays where it is.
    Click({space, "Line", "Plc", "Tanks", "Level"});
    ASSERT_TRUE(ShowSignal());
    signal_->setFocus(Qt::TabFocusReason);
    const int before = bar_->value();
    const QString next = signal_->itemText(signal_->currentIndex() + 1);
    Wheel(1);
    EXPECT_EQ(signal_->currentText().toStdString(), next.toStdString());
    EXPECT_EQ(bar_->value(), before);
    ASSERT_TRUE(apply_->isEnabled()) << "a change of the form";
    QTest::mouseClick(apply_, Qt::LeftButton);
    Settle();
    EXPECT_EQ(StoredSignal(), next.toStdString() + ";");
  });
  EXPECT_EQ(code, 0);
}

TEST_F(FormWheelTest, AClickOnAControlPartlyOutOfSightTakes) {
  boxes_.Answer(IDNO);  // not made the runtime's database on the way out
  const int code = RunWith({}, [&] {
    StartWorking();
    MakePlant();
    if (HasFatalFailure()) return;
    Click({AddressSpace(), "Line", "Plc", "Tanks", "Level"});
    ASSERT_TRUE(ShowSignal());
    auto* form = dynamic_cast<CDataItemView*>(Frame().GetDialogView());
    auto* real = qobject_cast<QRadioButton*>(FindControl(form, CDataItemView::kReal));
    ASSERT_NE(real, nullptr);
    ASSERT_FALSE(real->isChecked());
    // The form scrolled so that the box's upper half is above the pane.
    auto* area = form->findChild<QScrollArea*>();
    bar_->setValue(real->mapTo(area->widget(), QPoint(0, real->height() / 2)).y());
    Settle();
    const QPoint inSight(real->height() / 2, real->height() * 3 / 4);
    ASSERT_TRUE(area->viewport()->rect().contains(real->mapTo(area->viewport(), inSight)));
    ASSERT_FALSE(area->viewport()->rect().contains(real->mapTo(area->viewport(), QPoint(0, 0))));
    // As the window system delivers a click: the release goes to what is under the pointer then.
    const QPoint global = real->mapToGlobal(inSight);
    QTest::mousePress(real, Qt::LeftButton, {}, inSight);
    Settle();
    QWidget* under = Frame().childAt(Frame().mapFromGlobal(global));
    ASSERT_NE(under, nullptr);
    QTest::mouseRelease(under, Qt::LeftButton, {}, under->mapFromGlobal(global));
    Settle();
    EXPECT_EQ(under, real) << "the form scrolled under the pointer";
    EXPECT_TRUE(real->isChecked());
    EXPECT_TRUE(apply_->isEnabled()) << "a change of the form";
  });
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace quarnel::test
