// The Find And Replace window in the running program: made on the command under the main window,
// and deleted once when the program ends (the document lets it go before the frame goes).

#include <QApplication>
#include <QWidget>

#include "configurator/ui/dialogs/SearchReplaceDlg.h"
#include "platform/ui/core/CmdTarget.h"
#include "tests/configurator/ui/app/ConfiguratorFixture.h"

namespace quarnel::test {
namespace {

class FindWindowProgramTest : public ConfiguratorTest {};

TEST_F(FindWindowProgramTest, TheCommandShowsTheWindowAndClosingTheProgramEndsItOnce) {
  const std::wstring line1 = folder_.Database("line1.mdb");
  SetActive("FileName", line1);
  const int code = RunWith({line1}, [&] {
    Document()->OnCmdMsg(COPCDocument::kCommandFindReplace, CCmdTarget::Call::Execute, nullptr);
    QWidget* window = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (widget->objectName() == QString::number(CSearchReplaceDlg::kTemplateId)) window = widget;
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->parentWidget(), app_.GetMainWnd());
    app_.GetMainWnd()->close();
  });
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace quarnel::test
