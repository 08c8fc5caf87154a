// The document around its tree: rebuilds, the current level, the frame's messages, the list
// columns, the clipboard format names and the product's commands.

#include "configurator/document/ConfigurationExchange.h"
#include "tests/configurator/document/DocumentFixture.h"

namespace quarnel::test {
namespace {

// Records which object type or title each CSV command asked for.
class CExchangeLog : public IConfigurationExchange {
 public:
  // The document's commands reach this log through the registration, not through an argument, so
  // creating the object within a test is enough.
  CExchangeLog() { SetConfigurationExchange(this); }
  // Takes the registration back, so that no later test calls an exchange that no longer exists.
  ~CExchangeLog() { SetConfigurationExchange(nullptr); }
  BOOL ExportTable(COPCDocument&, int type) override { return Log("export " + std::to_string(type)); }
  BOOL ImportTable(COPCDocument&, int type) override { return Log("import " + std::to_string(type)); }
  BOOL ExportAll(COPCDocument&, const std::string& title) override { return Log("export all: " + title); }
  BOOL ImportAll(COPCDocument&, const std::string& title) override { return Log("import all: " + title); }
  std::vector<std::string> calls;

 private:
  // Answers TRUE so that the command counts as carried out; the calls stay in the order they were
  // made.
  BOOL Log(const std::string& call) {
    calls.push_back(call);
    return TRUE;
  }
};

using DocumentCoreTest = DocumentFixture;

TEST_F(DocumentCoreTest, ReopeningClearsTheViewsFirstAndBuildsANewTree) {
  CTagLevel* port = AddLevel(AddressSpace(), 200, {{"Name", CComVariant(L"Line")}});
  ASSERT_NE(port, nullptr);
  // The handle is kept as a number because reopening replaces the tree, and the port pointer must
  // not be used afterwards.
  const DWORD handle = port->GetHandle();
  ASSERT_TRUE(document_.SetCurrentLevel(handle, nullptr, TRUE));
  log_.hints.clear();
  ASSERT_TRUE(document_.OnOpenDocument(platform::text::ToWide(path_).c_str()));
  // The whole list is compared, so a second hint, or another one before it, would fail the test.
  EXPECT_EQ(log_.hints, (std::vector<std::string>{"1"}));
  EXPECT_EQ(document_.GetCurrentItem(), nullptr);
  EXPECT_EQ(document_.GetDBAccess().FindItem(handle), nullptr) << "old handles are gone";
  // The lookup roots lie in the new tree.
  ASSERT_NE(document_.FindLookupRoot("Conversions"), nullptr);
  // RootRow walks from the document's present root, so equal pointers show that the lookup root
  // was renewed together with the tree.
  EXPECT_EQ(document_.FindLookupRoot("Conversions"), RootRow("ConversionsRoot"));
  EXPECT_EQ(document_.GetTitle(), L"Plant.mdb");
}

TEST_F(DocumentCoreTest, TheCurrentLevelMovesOnlyWhenPendingEditsMayGo) {
  CTagLevel* device = PortAndDevice();
  ASSERT_NE(device, nullptr);
  CTagLevel* port = device->GetParent();
  ASSERT_TRUE(document_.SetCurrentLevel(port->GetHandle(), nullptr, TRUE));
  EXPECT_EQ(document_.GetCurrentParent(), AddressSpace()->GetHandle());
  // An edit begun and the modified flag set together make the pending change that a move to
  // another level has to ask about.
  ASSERT_TRUE(document_.BeginItemEdit(port, nullptr));
  document_.SetModifiedFlag(TRUE);
  // The same level again asks nothing.
  EXPECT_TRUE(document_.SetCurrentLevel(port->GetHandle(), nullptr, TRUE));
  EXPECT_TRUE(services_.boxes.empty());
  // Cancel keeps both the current level and the edit. No, further down, drops the edit and lets
  // the move go on, which leaves the port in the stored state.
  services_.answers = {IDCANCEL};
  EXPECT_FALSE(document_.SetCurrentLevel(device->GetHandle(), nullptr, TRUE));
  EXPECT_EQ(document_.GetCurrentItem(), port);
  services_.answers = {IDNO};
  EXPECT_TRUE(document_.SetCurrentLevel(device->GetHandle(), nullptr, TRUE));
  EXPECT_EQ(document_.GetCurrentItem(), device);
  EXPECT_EQ(port->GetState(), CTagItem::kStored) << "the declined edit was cancelled";
}

TEST_F(DocumentCoreTest, TheFrameIsToldOfTheLevelAndItsRightPane) {
  CTagLevel* device = PortAndDevice();
  ASSERT_NE(device, nullptr);
  ASSERT_TRUE(document_.SetCurrentLevel(device->GetHandle(), nullptr, TRUE));
  EXPECT_TRUE(services_.posts.empty()) << "nothing is posted without a main frame";
  services_.hasFrame = true;
  struct Case {
    int details;
    int list;
    const char* post;
  };
  // The view's name follows the details setting alone: it is posted with the list on or off, and
  // left empty when the details are off.
  const Case cases[] = {{1, 1, "0x8001 |CDeviceView"}, {0, 1, "0x8001 |"}, {1, 0, "0x8001 |CDeviceView"}};
  for (const Case& c : cases) {
    services_.settings[EDocumentSetting::kDetailsView] = c.details;
    services_.settings[EDocumentSetting::kListView] = c.list;
    // Cleared for each case, because the comparison expects exactly one post from each update.
    services_.posts.clear();
    document_.UpdateRightPane();
    EXPECT_EQ(services_.posts, (std::vector<std::string>{c.post})) << c.details << c.list;
  }
  services_.posts.clear();
  EXPECT_TRUE(document_.SetCurrentLevel(device->GetParent()->GetHandle(), nullptr, TRUE));
  // Only the first post is checked: the menus are switched to the new level's table before
  // anything else is posted.
  EXPECT_EQ(services_.posts.at(0), "menus Ports");
}

TEST_F(DocumentCoreTest, AColumnToggledTwiceIsBackWithOneHintEach) {
  CTagLevel* port = AddLevel(AddressSpace(), 200, {{"Name", CComVariant(L"Line")}});
  ASSERT_NE(port, nullptr);
  // The columns belong to the current level's table, so without a level there is nothing to
  // toggle.
  EXPECT_FALSE(document_.ToggleListColumn(2)) << "no current level";
  ASSERT_TRUE(document_.SetCurrentLevel(port->GetHandle(), nullptr, TRUE));
  const CListViewColDefinition::SColumnSet* set = document_.GetColumnDefinitions().GetColumnSet("Ports");
  ASSERT_NE(set, nullptr);
  const int column = set->order.at(1);
  BOOL before = FALSE;
  ASSERT_TRUE(document_.GetColumnDefinitions().GetColumnVisibility("Ports", column, before));
  log_.hints.clear();
  EXPECT_TRUE(document_.ToggleListColumn(column));
  // Starts with the value that would fail the check below, so a lookup that left it unwritten
  // could not pass as a toggle. The variable after is preset to the opposite of before for the
  // same reason.
  BOOL toggled = before;
  ASSERT_TRUE(document_.GetColumnDefinitions().GetColumnVisibility("Ports", column, toggled));
  EXPECT_NE(toggled, before);
  EXPECT_TRUE(document_.ToggleListColumn(column));
  // Two toggles, two hints: the second is sent although the column is then back where it began.
  EXPECT_EQ(log_.hints, (std::vector<std::string>{"7", "7"}));
  BOOL after = !before;
  ASSERT_TRUE(document_.GetColumnDefinitions().GetColumnVisibility("Ports", column, after));
  EXPECT_EQ(after, before);
  EXPECT_FALSE(document_.ToggleListColumn(-12345)) << "an unknown column";
}

TEST_F(DocumentCoreTest, FormatNamesCarryTheRuntimesServerClass) {
  const std::string suffix = "{3F6A9C21-5B7D-4E18-8C2A-610D94B73E01}";
  // The three names differ only in their prefix and share the suffix, braces included.
  EXPECT_EQ(document_.GetDataFormatName(), "OPCConfigurator_" + suffix);
  EXPECT_EQ(document_.GetDescriptorFormatName(), "DescriptorOPCConfigurator_" + suffix);
  EXPECT_EQ(document_.GetDummyFormatName(), "DummyOPCConfigurator_" + suffix);
  EXPECT_NE(document_.GetDataFormat(), 0u);
  EXPECT_EQ(LoadObjectTypeName(200), "Port");
  EXPECT_EQ(LoadObjectTypeName(40502), "Folder");
  // A type without a name gives an empty text, not an error.
  EXPECT_EQ(LoadObjectTypeName(4), "");
}

TEST_F(DocumentCoreTest, TheCsvCommandsAskTheExchangeForTheirObjectTypes) {
  CExchangeLog exchange;
  // The loop counts through the command IDs, so they must stay contiguous from the first export to
  // the import of everything. Each one has to be handled, or OnCmdMsg would not answer TRUE.
  for (UINT command = CQuarnelConfiguratorDoc::kCommandExportFirst; command <= CQuarnelConfiguratorDoc::kCommandImportAll;
       ++command)
    EXPECT_TRUE(document_.OnCmdMsg(command, CCmdTarget::Call::Execute, nullptr)) << command;
  // Twenty commands: nine exports, nine imports of the same types in the same order, then the two
  // for everything, which pass a title in place of a type. Moving a command ID changes this order.
  const std::vector<std::string> expected = {
      "export 40503", "export 207", "export 40504", "export 200", "export 201", "export 40502", "export 203",
      "export 40501", "export 40500", "import 40503", "import 207", "import 40504", "import 200", "import 201",
      "import 40502", "import 203", "import 40501", "import 40500",
      "export all: Export all the configuration data", "import all: Import configuration data"};
  EXPECT_EQ(exchange.calls, expected);
}

}  // namespace
}  // namespace quarnel::test
