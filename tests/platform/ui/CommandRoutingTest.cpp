// Commands and their updates routed view, frame, document, application, onto the frame's QActions,
// each with its command's prompt and tooltip.

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QEventLoop>
#include <QMenu>

#include "platform/ui/core/StringTable.h"
#include "tests/platform/ui/FrameworkFixture.h"

namespace quarnel::test {
namespace {

class CommandRoutingTest : public FrameworkTest {
 protected:
  void SetUp() override {
    ASSERT_NE(app_.OpenDocumentFile(nullptr), nullptr);
    // 1: view; 2: view, frame; 3: frame, document; 4: document, application; 5: application; 6: nobody.
    app_.View()->Map(1);
    app_.View()->Map(2);
    app_.Frame()->Map(2);
    app_.Frame()->Map(3);
    app_.Document()->Map(3);
    app_.Document()->Map(4);
    app_.Map(4);
    app_.Map(5);
    // 7: handled by the application, disabled by the document while disabled_ is set.
    app_.Map(7);
    app_.Document()->MapDisable(7, disabled_);
    // 8: the frame's update gives it a text and a check mark, without a handler to run.
    app_.Frame()->MapText(8, L"Eight", 1);
  }

  QMenu* TestMenu() const {
    return app_.Frame()->GetAction(1)->associatedObjects().isEmpty()
               ? nullptr
               : qobject_cast<QMenu*>(app_.Frame()->GetAction(1)->associatedObjects().front());
  }

  bool disabled_ = true;
};

TEST_F(CommandRoutingTest, ACommandGoesToTheFirstTargetOnTheRouteThatHandlesIt) {
  for (UINT id = 1; id <= 6; ++id) app_.Frame()->GetAction(id)->trigger();
  EXPECT_EQ(log_, (Log{"doc new", "view 1", "view 2", "frame 3", "doc 4", "app 5"}));
}

TEST_F(CommandRoutingTest, ItemsAreUpdatedWhenTheirMenuOpens) {
  QMenu* menu = TestMenu();
  ASSERT_NE(menu, nullptr);
  menu->popup(QPoint(0, 0));
  menu->hide();

  for (UINT id : {1u, 2u, 3u, 4u, 5u}) EXPECT_TRUE(app_.Frame()->GetAction(id)->isEnabled()) << id;
  EXPECT_FALSE(app_.Frame()->GetAction(6)->isEnabled());
  EXPECT_FALSE(app_.Frame()->GetAction(7)->isEnabled());
  QAction* eight = app_.Frame()->GetAction(8);
  EXPECT_FALSE(eight->isEnabled()) << "an update that does not enable it leaves it to whether it has a handler";
  EXPECT_EQ(eight->text(), "Eight");
  EXPECT_TRUE(eight->isCheckable());
  EXPECT_TRUE(eight->isChecked());
}

TEST_F(CommandRoutingTest, ADisabledCommandDoesNotRunEvenFromAStaleItem) {
  QAction* seven = app_.Frame()->GetAction(7);
  seven->setEnabled(true);
  seven->trigger();
  EXPECT_FALSE(app_.Frame()->ExecuteCommand(7));
  disabled_ = false;
  EXPECT_TRUE(app_.Frame()->ExecuteCommand(7));
  EXPECT_EQ(log_, (Log{"doc new", "app 7"}));
}

TEST_F(CommandRoutingTest, EachItemCarriesItsCommandsPromptAndATooltipWithoutItsKey) {
  CStringTable::Instance().Set(9, L"Runs the ninth command\nNinth");
  app_.Frame()->OnIdleUpdateCmdUI();
  const QAction* nine = app_.Frame()->GetAction(9);
  EXPECT_EQ(nine->statusTip().toStdString(), "Runs the ninth command");
  EXPECT_EQ(nine->toolTip().toStdString(), "Ninth");
  // Without a string of its own: no prompt, and the item's name.
  const QAction* five = app_.Frame()->GetAction(5);
  EXPECT_EQ(five->statusTip().toStdString(), "");
  EXPECT_EQ(five->toolTip().toStdString(), "Command 5");
}

TEST_F(CommandRoutingTest, ItemsAreUpdatedWhenTheApplicationIsIdle) {
  QAction* seven = app_.Frame()->GetAction(7);
  seven->setEnabled(true);
  QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
  int checks = 0;
  // Connected after the application's own idle handler, so each runs after an idle update.
  const auto afterIdle = [&](std::function<void()> check) {
    QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, app_.Frame(), std::move(check),
                     Qt::SingleShotConnection);
  };
  app_.init = [&] {
    afterIdle([&] {
      ++checks;
      EXPECT_FALSE(seven->isEnabled());
      disabled_ = false;
      afterIdle([&] {
        ++checks;
        EXPECT_TRUE(seven->isEnabled());
        app_.Frame()->close();
      });
      // Wakes the loop, so that it becomes idle once more.
      QMetaObject::invokeMethod(app_.Frame(), [] {}, Qt::QueuedConnection);
    });
    return TRUE;
  };
  EXPECT_EQ(app_.Run({}), 0);
  EXPECT_EQ(checks, 2);
}

}  // namespace
}  // namespace quarnel::test
