#include "platform/ui/WidgetMessageBoxPresenter.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QPushButton>
#include <vector>

#include "platform/ui/FrameWnd.h"
#include "platform/ui/WinApp.h"
#include "platform/ui/core/framework.h"

namespace {

struct Button {
  QMessageBox::StandardButton button;
  int answer;
};

std::vector<Button> ButtonsOf(UINT type) {
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
      return {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}};
    case MB_YESNOCANCEL:
      return {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
    case MB_YESNO:
      return {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}};
    default:
      return {{QMessageBox::Ok, IDOK}};
  }
}

QMessageBox::Icon IconOf(UINT type) {
  switch (type & MB_ICONMASK) {
    case MB_ICONERROR:
      return QMessageBox::Critical;
    case MB_ICONQUESTION:
      return QMessageBox::Question;
    case MB_ICONWARNING:
      return QMessageBox::Warning;
    case MB_ICONINFORMATION:
      return QMessageBox::Information;
    default:
      return QMessageBox::NoIcon;
  }
}

// Room beside a title for the window frame's icon and buttons.
constexpr int kTitleBarControls = 120;

// A message box is as wide as its text, and a window manager cuts a title wider than the window:
// a short text ("No such file or directory") left the box's own title unreadable.
void FitTitle(QMessageBox& box) {
  auto* grid = qobject_cast<QGridLayout*>(box.layout());
  if (grid == nullptr || box.windowTitle().isEmpty()) return;
  QFont title = box.font();
  title.setBold(true);
  const int width = QFontMetrics(title).horizontalAdvance(box.windowTitle()) + kTitleBarControls;
  grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                grid->columnCount());
}

QWidget* OwnerWindow() {
  if (QWidget* active = QApplication::activeModalWidget()) return active;
  if (QWidget* active = QApplication::activeWindow()) return active;
  CWinApp* app = AfxGetApp();
  return app != nullptr ? app->GetMainWnd() : nullptr;
}

}  // namespace

int CWidgetMessageBoxPresenter::Show(const std::wstring& text, UINT type) {
  CWinApp* app = AfxGetApp();
  QMessageBox box(IconOf(type), app != nullptr ? QString::fromStdWString(app->GetAppName()) : QString(),
                  QString::fromStdWString(text), QMessageBox::NoButton, OwnerWindow());
  const std::vector<Button> buttons = ButtonsOf(type);
  for (const Button& button : buttons) box.addButton(button.button);
  const size_t defaultIndex = (type & MB_DEFMASK) == MB_DEFBUTTON3 ? 2 : (type & MB_DEFMASK) == MB_DEFBUTTON2 ? 1 : 0;
  if (defaultIndex < buttons.size()) box.setDefaultButton(buttons[defaultIndex].button);
  FitTitle(box);
  box.exec();
  const QMessageBox::StandardButton chosen = box.standardButton(box.clickedButton());
  for (const Button& button : buttons)
    if (button.button == chosen) return button.answer;
  // Closed without a button: Cancel where there is one, else the default.
  return (type & MB_TYPEMASK) == MB_OKCANCEL || (type & MB_TYPEMASK) == MB_YESNOCANCEL ? IDCANCEL
                                                                                       : DefaultMessageBoxAnswer(type);
}
