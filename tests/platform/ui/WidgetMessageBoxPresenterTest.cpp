// Message boxes as windows: buttons, icon, default button and the answers.

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>

#include "platform/ui/WidgetMessageBoxPresenter.h"
#include "platform/ui/WinApp.h"
#include "platform/ui/core/framework.h"

namespace {

TEST(MessageBoxTest, TheDefaultButtonAnswersWithoutAPresenter) {
  struct Case {
    UINT type;
    int answer;
  };
  const Case cases[] = {
      {MB_OK | MB_ICONERROR, IDOK},         {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
      {MB_YESNO, IDYES},                    {MB_YESNO | MB_DEFBUTTON2, IDNO},
      {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
  };
  IMessageBoxPresenter* previous = SetMessageBoxPresenter(nullptr);
  for (const Case& c : cases) EXPECT_EQ(AfxMessageBox(L"question", c.type), c.answer) << c.type;
  SetMessageBoxPresenter(previous);
}

TEST(MessageBoxTest, AWindowWithTheStylesButtonsIconAndDefaultAnswersTheButtonChosen) {
  struct Case {
    UINT type;
    QMessageBox::Icon icon;
    QList<QMessageBox::StandardButton> buttons;
    QMessageBox::StandardButton defaultButton;
    QMessageBox::StandardButton chosen;  // NoButton: Escape
    int answer;
  };
  using B = QMessageBox;
  const Case cases[] = {
      {MB_OK | MB_ICONERROR, B::Critical, {B::Ok}, B::Ok, B::Ok, IDOK},
      {MB_OK | MB_ICONINFORMATION, B::Information, {B::Ok}, B::Ok, B::NoButton, IDOK},
      {MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, B::Question, {B::Yes, B::No}, B::No, B::Yes, IDYES},
      {MB_YESNOCANCEL | MB_ICONWARNING, B::Warning, {B::Yes, B::No, B::Cancel}, B::Yes, B::NoButton, IDCANCEL},
      {MB_OKCANCEL, B::NoIcon, {B::Ok, B::Cancel}, B::Ok, B::Cancel, IDCANCEL},
  };
  CWidgetMessageBoxPresenter presenter;
  for (const Case& c : cases) {
    QTimer::singleShot(0, [&c] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      EXPECT_EQ(box->text(), "Line one\nline two");
      EXPECT_EQ(box->icon(), c.icon);
      QList<QMessageBox::StandardButton> buttons;
      for (QAbstractButton* button : box->buttons()) buttons << box->standardButton(button);
      std::sort(buttons.begin(), buttons.end());
      QList<QMessageBox::StandardButton> expected = c.buttons;
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(buttons, expected);
      EXPECT_EQ(box->standardButton(box->defaultButton()), c.defaultButton);
      if (c.chosen == QMessageBox::NoButton) {
        QTest::keyClick(box, Qt::Key_Escape);
      } else {
        box->button(c.chosen)->click();
      }
    });
    EXPECT_EQ(presenter.Show(L"Line one\nline two", c.type), c.answer) << c.type;
  }
}

TEST(MessageBoxTest, AShortTextLeavesTheTitleWhole) {
  CWinApp app(L"QuarnelConfigurator of a long name");
  CWidgetMessageBoxPresenter presenter;
  int width = 0;
  QTimer::singleShot(0, [&width] {
    QWidget* box = QApplication::activeModalWidget();
    ASSERT_NE(box, nullptr);
    width = box->width();
    QTest::keyClick(box, Qt::Key_Escape);
  });
  presenter.Show(L"Gone", MB_OK | MB_ICONERROR);
  QFont bold = QApplication::font();
  bold.setBold(true);
  EXPECT_GT(width, QFontMetrics(bold).horizontalAdvance("QuarnelConfigurator of a long name"));
}

}  // namespace
