// The menus built for the current object: which entries each table offers, the pool of command
// ids they share, their prompts, and how a popup takes its anchor's place.

#include <QAction>
#include <QMenu>

#include <set>

#include "configurator/ui/app/ConfiguratorStrings.h"
#include "configurator/ui/frame/DMArrangeColumns.h"
#include "configurator/ui/frame/DMArrangeIcons.h"
#include "configurator/ui/frame/DMInsert.h"
#include "configurator/ui/frame/DMInsertList.h"
#include "configurator/ui/frame/DMInsertTree.h"
#include "tests/configurator/document/DocumentFixture.h"

namespace quarnel::test {
namespace {

// Builds menus from a document fixture's schema or column definitions and reads back what they put
// in their popups, where an action's data holds its command id and its text the label. A menu
// first gets its source and table name from Prepare, then Build fills the popup, and Ids and Texts
// list the entries in popup order. The pool cursor and the lookup from id to menu are static, so
// the menus alive in a test share them. SetUp therefore puts the cursor at the first pooled id,
// whatever an earlier test left.
class DynaMenuTest : public DocumentFixture {
 protected:
  void SetUp() override {
    DocumentFixture::SetUp();
    AddConfiguratorStrings();
    CDynaMenuBase::SetPoolCursor(CDynaMenuBase::kFirstPooledId);
  }
  CTablesDef* Schema() { return &document_.GetDBAccess().GetSchema(); }
  template <typename Menu>
  void Prepare(Menu& menu, const char* table) {
    // Must be a compile-time choice: the branch not taken is discarded, so a menu type needs only
    // the setter of its own source. CDMInsert itself counts as its own base here.
    if constexpr (std::is_base_of_v<CDMInsert, Menu>)
      menu.SetSchema(Schema());
    else
      menu.SetColumnDefinitions(&document_.GetColumnDefinitions());
    menu.SetTableName(table);
  }
  static std::vector<UINT> Ids(const CDynaMenuBase& menu) {
    std::vector<UINT> ids;
    // An action without data reads as 0, the same value as an entry the exhausted pool had no id
    // for.
    for (QAction* action : menu.GetPopup()->actions()) ids.push_back(action->data().toUInt());
    return ids;
  }
  static std::vector<std::string> Texts(const CDynaMenuBase& menu) {
    std::vector<std::string> texts;
    for (QAction* action : menu.GetPopup()->actions()) texts.push_back(action->text().toStdString());
    return texts;
  }
};

TEST_F(DynaMenuTest, TheNewMenuOffersTheKindsATableMayHoldInTableOrder) {
  const struct {
    const char* table;
    std::vector<UINT> ids;
  } cases[] = {
      {"AddressSpaceRoot", {200}},
      {"Ports", {201}},
      {"Devices", {40502, 203}},
      {"Folders_3", {40502, 203}},
      {"DataItemsRoot", {CDynaMenuBase::kNothingId}},
      {"NoSuchTable", {CDynaMenuBase::kNothingId}},
      {nullptr, {CDynaMenuBase::kNothingId}},
  };
  for (const auto& c : cases) {
    CDMInsert menu;
    Prepare(menu, c.table);
    // The placeholder counts as an entry: a table that may hold nothing, an unknown one and a null
    // name give 1, not 0.
    EXPECT_EQ(menu.Build(), static_cast<int>(c.ids.size()));
    EXPECT_EQ(Ids(menu), c.ids) << (c.table != nullptr ? c.table : "null");
  }
  CDMInsert ports;
  Prepare(ports, "AddressSpaceRoot");
  ports.Build();
  EXPECT_EQ(Texts(ports), std::vector<std::string>{"&Port\tCtrl+T"});
  CDMInsert nothing;
  Prepare(nothing, "DataItemsRoot");
  nothing.Build();
  EXPECT_EQ(Texts(nothing), std::vector<std::string>{"(nothing)"});
  // The entry carries its table; the command reaches the menu that built it.
  void* data = nullptr;
  UINT stringId = 0;
  ASSERT_TRUE(ports.FindEntry(200, data, stringId));
  EXPECT_EQ(static_cast<CDataAccessBase*>(data)->TableName, "Ports");
  EXPECT_EQ(stringId, 200u);
  EXPECT_EQ(CDynaMenuBase::FindEntryMenu(200), &ports);
}

TEST_F(DynaMenuTest, PooledIdsStayInRangeReturnWhenClearedAndAreNeverShared) {
  // Leaves two ids before the end, as many as Devices has entries: tree takes the last two and
  // list starts after the wrap.
  CDynaMenuBase::SetPoolCursor(2999);
  CDMInsertTree tree;
  CDMInsertList list;
  Prepare(tree, "Devices");
  Prepare(list, "Devices");
  tree.Build();
  list.Build();
  EXPECT_EQ(Ids(tree), (std::vector<UINT>{2999, 3000}));
  EXPECT_EQ(Ids(list), (std::vector<UINT>{2000, 2001})) << "after 3000 the pool starts again at 2000";
  // Many rebuilds of one popup while the other stays open.
  for (int round = 0; round < 1500; ++round) {
    // 1500 rounds of two entries ask for 3000 ids from a pool of 1001, which lasts only if Clear
    // gives the old ones back.
    tree.Clear();
    tree.Build();
    for (UINT id : Ids(tree)) {
      ASSERT_GE(id, CDynaMenuBase::kFirstPooledId);
      ASSERT_LE(id, CDynaMenuBase::kLastPooledId);
      ASSERT_NE(id, 2000u);
      ASSERT_NE(id, 2001u);
      ASSERT_EQ(CDynaMenuBase::FindEntryMenu(id), &tree);
    }
  }
  EXPECT_EQ(CDynaMenuBase::FindEntryMenu(2000), &list);
  // A context menu opened again gives its ids back first.
  list.UnregisterIds();
  EXPECT_EQ(CDynaMenuBase::FindEntryMenu(2000), nullptr);
}

TEST_F(DynaMenuTest, AnExhaustedPoolGivesIdZero) {
  std::vector<std::unique_ptr<CDMArrangeIcons>> menus;
  std::set<UINT> ids;
  UINT zeros = 0;
  // The menus stay alive in the vector and keep their ids. The limit of 200 ends the loop if ids
  // never run out; reaching the end takes at least six entries a menu, as 200 times 5 is only
  // 1000.
  while (zeros == 0 && menus.size() < 200) {
    menus.push_back(std::make_unique<CDMArrangeIcons>());
    Prepare(*menus.back(), "Devices");
    menus.back()->Build();
    for (UINT id : Ids(*menus.back())) {
      if (id == 0) ++zeros;
      else EXPECT_TRUE(ids.insert(id).second) << "shared " << id;
    }
  }
  EXPECT_GT(zeros, 0u);
  // 2000 to 3000, both included. The last menu is read to its end, so ids it got before the first
  // zero count too.
  EXPECT_EQ(ids.size(), 1001u) << "every id of the pool once";
}

TEST_F(DynaMenuTest, SortByListsEveryColumnShowHideAllButTheName) {
  CDMArrangeIcons sort;
  CDMArrangeColumns columns;
  Prepare(sort, "Devices");
  Prepare(columns, "Devices");
  sort.Build();
  columns.Build();
  const std::vector<std::string> sortTexts = Texts(sort), columnTexts = Texts(columns);
  // Two at least, so that the comparison below is not between empty lists.
  ASSERT_GE(sortTexts.size(), 2u);
  EXPECT_EQ(sortTexts.front(), "Name");
  EXPECT_EQ(std::vector<std::string>(sortTexts.begin() + 1, sortTexts.end()), columnTexts);
  std::string prompt;
  ASSERT_TRUE(sort.GetItemPrompt(Ids(sort).front(), prompt));
  EXPECT_EQ(prompt, "Sort Icons by 'Name'.\nSort by 'Name'.");
  ASSERT_TRUE(columns.GetItemPrompt(Ids(columns).front(), prompt));
  EXPECT_EQ(prompt, "Show or hide column 'Simulate'.\nToggle column.");
  CDMArrangeColumns none;
  Prepare(none, "DataItemsRoot");
  none.Build();
  EXPECT_EQ(Ids(none), std::vector<UINT>{CDynaMenuBase::kNothingId}) << "a table without a column set";
}

TEST_F(DynaMenuTest, AKnownIdHasItsPromptWhileTheMenuDoesNotOfferIt) {
  CDMInsert menu;
  Prepare(menu, "DataItemsRoot");
  menu.Build();
  // Also shows that no menu of an earlier test is still registered for 200.
  EXPECT_EQ(CDynaMenuBase::FindEntryMenu(200), nullptr);
  ASSERT_EQ(CDynaMenuBase::FindKnownIdMenu(200), &menu);
  std::string prompt;
  ASSERT_TRUE(menu.GetItemPrompt(200, prompt));
  EXPECT_EQ(prompt, "Insert New 'Port'.\nNew 'Port'");
}

TEST_F(DynaMenuTest, ThePopupTakesTheAnchorsPlace) {
  QMenu bar;
  QMenu* edit = bar.addMenu("&Edit");
  QAction* anchor = edit->addAction("New");
  anchor->setData(40102u);
  edit->addAction("&Rename\tCtrl+R")->setData(40002u);
  CDMInsert menu;
  Prepare(menu, "Ports");
  ASSERT_TRUE(menu.Attach(&bar));
  menu.Build();
  // Three because the anchor is hidden, not removed: the popup's entry goes in before it and takes
  // its text.
  ASSERT_EQ(edit->actions().size(), 3);
  EXPECT_EQ(edit->actions()[0]->menu(), menu.GetPopup());
  EXPECT_EQ(edit->actions()[0]->text(), "New");
  EXPECT_FALSE(anchor->isVisible());
  EXPECT_FALSE(anchor->isEnabled());
  // Destroyed with its popup, the entry goes from the menu it was put in.
  menu.DestroyPopup();
  EXPECT_EQ(edit->actions().size(), 2);
  menu.CreatePopup();
  EXPECT_TRUE(menu.Attach(&bar)) << "the hidden anchor is found again";

  QMenu plain;
  plain.addAction("Other")->setData(1u);
  // Attach fails here for want of an anchor: no action in the menu carries 40102 as its data.
  CDMInsert lost;
  EXPECT_FALSE(lost.Attach(&plain));
  EXPECT_FALSE(lost.IsAttached());
}

}  // namespace
}  // namespace quarnel::test
