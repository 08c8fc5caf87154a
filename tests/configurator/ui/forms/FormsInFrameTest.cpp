// The object forms in the real program: the frame shows the selected object's form below the
// list, and a pending edit in it is applied through the form when the selection moves on.

#include <QCoreApplication>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

#include "configurator/ui/frame/AcceleratorTable.h"
#include "configurator/ui/forms/DeviceView.h"
#include "configurator/ui/frame/OPCMainFrame.h"
#include "configurator/ui/forms/PortView.h"
#include "configurator/ui/app/resource.h"
#include "configurator/ui/app/SplashWnd.h"
#include "platform/ui/DataExchange.h"
#include "tests/configurator/database/DatabaseTestSupport.h"
#include "tests/configurator/ui/app/ConfiguratorFixture.h"

namespace quarnel::test {
namespace {

class FormsInFrameTest : public ConfiguratorTest {
 protected:
  COPCMainFrame& Frame() const { return *static_cast<COPCMainFrame*>(app_.GetMainWnd()); }
  CTagLevel* AddLevel(CTagLevel* parent, int type, const wchar_t* name) const {
    CTagItem* item = parent != nullptr ? Document()->InsertNewItem(parent, type) : nullptr;
    if (item == nullptr || !Document()->SetItemValueByName(item, "Name", CComVariant(name), FALSE) ||
        !Document()->SaveItemEdit(item, nullptr, TRUE))
      return nullptr;
    return dynamic_cast<CTagLevel*>(item);
  }
  // As a click in the tree: the document asks for its panes and the frame arranges them.
  void Select(CTagItem* object) const {
    Document()->SetCurrentLevel(object->GetHandle(), nullptr, TRUE);
    QCoreApplication::sendPostedEvents();
  }
  QString NameShown() const {
    auto* edit = qobject_cast<QLineEdit*>(FindControl(Frame().GetDialogView(), CTagView::kNameControl));
    return edit != nullptr ? edit->text() : QString();
  }
};

TEST_F(FormsInFrameTest, TheSelectedObjectsFormShowsItAndAppliesWhenTheSelectionMoves) {
  const std::wstring line1 = folder_.Database("line1.mdb");
  boxes_.Answer(IDYES);  // save the device's change when the selection moves
  boxes_.Answer(IDNO);   // not made the runtime's database on the way out
  const int code = RunWith({line1}, [&] {
    // The splash takes the first key for itself.
    if (CSplashWnd* splash = CSplashWnd::Instance()) splash->HideSplashScreen();
    CTagLevel* space = nullptr;
    for (CTagLevel* level : Document()->GetRoot()->GetChildLevels())
      if (level->GetTable()->TableName == "AddressSpaceRoot") space = level;
    CTagLevel* port = AddLevel(space, 200, L"Line");
    CTagLevel* device = AddLevel(port, 201, L"Plc");
    ASSERT_NE(device, nullptr);

    Select(port);
    auto* portForm = dynamic_cast<CPortView*>(Frame().GetDialogView());
    ASSERT_NE(portForm, nullptr);
    EXPECT_NE(Frame().GetListView(), nullptr) << "the form is below the list";
    EXPECT_EQ(NameShown(), "Line");

    // The context menu: New offers what the port can hold; Rename reaches the name through the frame.
    QStringList newEntries;
    portForm->SetMenuTracker([&newEntries](QMenu& menu, QPoint) -> QAction* {
      for (QAction* action : menu.actions())
        if (action->menu() != nullptr)
          for (QAction* entry : action->menu()->actions()) newEntries << entry->text();
      return menu.findChild<QAction*>(QString::number(ID_EDIT_RENAME));
    });
    FindControl(portForm, CPortView::kSimulate)->setFocus();  // as the right click does
    portForm->ShowContextMenu(QPoint(-1, -1));
    EXPECT_FALSE(newEntries.isEmpty());
    auto* portName = qobject_cast<QLineEdit*>(FindControl(portForm, CTagView::kNameControl));
    EXPECT_EQ(portForm->focusWidget(), portName);
    EXPECT_EQ(portName->selectedText(), "Line");

    Select(device);
    ASSERT_NE(dynamic_cast<CDeviceView*>(Frame().GetDialogView()), nullptr);
    EXPECT_EQ(NameShown(), "Plc");
    auto* address = qobject_cast<QLineEdit*>(FindControl(Frame().GetDialogView(), CDeviceView::kAddress));
    ASSERT_NE(address, nullptr);
    address->setFocus();
    address->selectAll();
    QTest::keyClicks(address, "42");
    EXPECT_EQ(Frame().GetAcceleratorTable(), CAcceleratorTable::kForm) << "the form's keys while it has the focus";
    EXPECT_EQ(Frame().GetActiveView(), Frame().GetDialogView());

    Select(port);
    EXPECT_EQ(Document()->GetCurrentItem(), port);
    EXPECT_EQ(Rows(platform::text::ToUtf8(line1), "SELECT Address FROM Devices"), "42;");
    EXPECT_EQ(NameShown(), "Line");

    // Esc of the form's keys resets it; the frame's keys come back with the focus outside.
    auto* name = qobject_cast<QLineEdit*>(FindControl(Frame().GetDialogView(), CTagView::kNameControl));
    name->setFocus();
    QTest::keyClicks(name, "X");
    QTest::keyClick(name, Qt::Key_Escape);
    EXPECT_EQ(NameShown(), "Line");
    EXPECT_FALSE(Document()->IsModified());
    Frame().GetTreeView()->setFocus();
    EXPECT_EQ(Frame().GetAcceleratorTable(), CAcceleratorTable::kFrame);
  });
  EXPECT_EQ(code, 0);
  ASSERT_FALSE(boxes_.Boxes().empty());
  EXPECT_NE(boxes_.Boxes().front().text.find(L"has been changed"), std::wstring::npos);
}

}  // namespace
}  // namespace quarnel::test
