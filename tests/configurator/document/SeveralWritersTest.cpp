// Two configurators writing one database while a third process follows it as the runtime does
// (by the change and deletion counters): no two writes share a change number, every committed
// change is seen at the follower's next check, nothing of a scope that never committed is; a
// writer that finds the database locked by another program says so and leaves the file alone; and
// one that saves an object the other has deleted says so and reloads its tree.

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <set>

#include "configurator/database/DatabaseStrings.h"
#include "configurator/database/LookupDef.h"
#include "configurator/database/TransactionOb.h"
#include "tests/configurator/document/DocumentFixture.h"
#include "tests/configurator/document/OtherConfigurator.h"

namespace quarnel::test {
namespace {

constexpr int kRounds = 20;
constexpr int kPortType = 200, kDeviceType = 201, kDataItemType = 203;

// One query's rows, each as its columns.
std::vector<std::vector<std::string>> Query(sqlite3* db, const std::string& sql) {
  std::vector<std::vector<std::string>> rows;
  sqlite3_stmt* statement = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  int rc = SQLITE_OK;
  while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
    rows.emplace_back();
    for (int i = 0; i < sqlite3_column_count(statement); ++i) {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, i));
      rows.back().push_back(text != nullptr ? text : "NULL");
    }
  }
  EXPECT_EQ(rc, SQLITE_DONE) << sqlite3_errmsg(db);
  sqlite3_finalize(statement);
  return rows;
}

// The runtime's incremental view of the data items below the device: the counters it has passed,
// and every item it knows with the change number it was read with.
class CFollower {
 public:
  explicit CFollower(const std::string& path) {
    // Read-write but querying only, as the runtime's reader: so it rolls back what a writer that
    // died in the middle of a transaction left behind.
    sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_exec(db_, "PRAGMA query_only=ON", nullptr, nullptr, nullptr);
    sqlite3_busy_timeout(db_, 600000);
    table_ = Query(db_, "SELECT ID FROM TableIDs WHERE TableName = 'DataItemsRoot'").at(0).at(0);
  }
  ~CFollower() { sqlite3_close(db_); }

  // One check: the counters, then the rows and deletion records up to them.
  void Check() {
    const LONG changes = Counter("$DataItemsRoot") - 1, deletions = Counter("$Del$DataItemsRoot") - 1;
    for (const auto& row : Query(db_, "SELECT ID, Sequence, Name FROM DataItemsRoot WHERE Sequence > " +
                                          std::to_string(changes_) + " AND Sequence <= " + std::to_string(changes))) {
      items_[row[0]] = row[1];
      names_.insert(row[2]);
      const auto [number, fresh] = numbers_.emplace(row[1], row[0]);
      EXPECT_TRUE(fresh) << "number " << row[1] << " of item " << row[0] << " was item " << number->second << "'s";
    }
    for (const auto& row : Query(db_, "SELECT ID FROM DeletedObjects WHERE TableID = " + table_ + " AND Sequence > " +
                                          std::to_string(deletions_) + " AND Sequence <= " + std::to_string(deletions)))
      items_.erase(row[0]);
    changes_ = std::max(changes_, changes);
    deletions_ = std::max(deletions_, deletions);
    // A row at or below a number passed must be known as it is: otherwise it was missed for good.
    for (const auto& row : Query(db_, "SELECT ID, Sequence FROM DataItemsRoot WHERE Sequence <= " +
                                          std::to_string(changes_))) {
      const auto known = items_.find(row[0]);
      EXPECT_TRUE(known != items_.end() && known->second == row[1])
          << "item " << row[0] << " with number " << row[1] << " below the passed " << changes_;
    }
  }
  std::map<std::string, std::string> Items() const { return items_; }
  const std::set<std::string>& Names() const { return names_; }
  sqlite3* Db() const { return db_; }

 private:
  LONG Counter(const std::string& name) {
    return std::stol(Query(db_, "SELECT ID FROM IDSequences WHERE SeqName = '" + name + "'").at(0).at(0));
  }

  sqlite3* db_ = nullptr;
  std::string table_;
  LONG changes_ = 0, deletions_ = 0;
  std::map<std::string, std::string> items_;  // ID -> Sequence
  std::set<std::string> names_;
  std::map<std::string, std::string> numbers_;  // every change number read -> its item
};

class SeveralWritersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = folder_.File("Plant.mdb");
    CopyTemplateFile(path_);
    ASSERT_TRUE(document_.Open(path_)) << services_.BoxTexts();
    document_.Insert("Ports", {{"Name", CComVariant(L"Line")}, {"ParentID", CComVariant(LONG{1})}});
    document_.Insert("Devices", {{"Name", CComVariant(L"Plc")}, {"ParentID", CComVariant(LONG{1})}});
    document_.GetDBAccess().Close();
  }

  // Runs the operation again while another writer's lock refuses it.
  template <class Operation>
  static void UntilNotBusy(Operation operation) {
    for (;;) {
      try {
        operation();
        return;
      } catch (const COLEDBException& exception) {
        if (!exception.IsBusy()) throw;
      }
    }
  }

  // One writer: items added, renamed and deleted outside and inside scopes; last a scope it never
  // ends, left by exiting (its transaction is never committed).
  [[noreturn]] void RunWriter(int writer) {
    CTestDocument document;
    if (!document.Open(path_)) _exit(2);
    const std::wstring prefix = L"W" + std::to_wstring(writer) + L"_";
    auto item = [&](const std::wstring& name) -> Values {
      return {{"Name", CComVariant(name.c_str())}, {"ParentID", CComVariant(LONG{1})}};
    };
    try {
      for (int round = 0; round < kRounds; ++round) {
        const std::wstring name = prefix + std::to_wstring(round);
        CRowValues single;
        UntilNotBusy([&] { single = document.Insert("DataItemsRoot", item(name)); });
        UntilNotBusy([&] { single = document.Update("DataItemsRoot", single, {{"Name", CComVariant((name + L"r").c_str())}}); });
        UntilNotBusy([&] {
          CTransactionOb scope(&document, CTransactionOb::kPaste);
          CRowValues kept = document.Insert("DataItemsRoot", item(name + L"s"));
          const CRowValues gone = document.Insert("DataItemsRoot", item(name + L"x"));
          document.Update("DataItemsRoot", kept, {{"Name", CComVariant((name + L"sr").c_str())}});
          document.DeleteRow(document.Table("DataItemsRoot"), gone);
        });
      }
      // Never ended: the process leaves with the scope's transaction open.
      new CTransactionOb(&document, CTransactionOb::kPaste);
      document.Insert("DataItemsRoot", item(L"Lost" + std::to_wstring(writer)));
    } catch (const COLEDBException& exception) {
      std::fprintf(stderr, "writer %d: %s\n", writer, exception.GetFullMessage(true).c_str());
      _exit(3);
    } catch (...) {
      _exit(4);
    }
    _exit(0);
  }

  TempRegistry registry_;
  TempFolder folder_;
  CFakeUIServices services_;
  std::string path_;
  CTestDocument document_;
};

TEST_F(SeveralWritersTest, TheFollowerSeesEveryCommittedChangeOnceAndNothingOfAnUnendedScope) {
  pid_t writers[2] = {};
  for (int i = 0; i < 2; ++i) {
    writers[i] = fork();
    ASSERT_GE(writers[i], 0);
    if (writers[i] == 0) RunWriter(i);
  }
  // Opened after the forks: a connection is never carried into a child.
  CFollower follower(path_);
  // Checks while the writers run, then one after they are gone.
  int running = 2;
  while (running > 0) {
    follower.Check();
    for (pid_t& writer : writers) {
      int status = 0;
      if (writer == 0 || waitpid(writer, &status, WNOHANG) != writer) continue;
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer failed: " << status;
      writer = 0;
      --running;
    }
  }
  follower.Check();

  // What the follower knows is the table, row for row and number for number.
  std::map<std::string, std::string> stored;
  for (const auto& row : Query(follower.Db(), "SELECT ID, Sequence FROM DataItemsRoot")) stored[row[0]] = row[1];
  EXPECT_EQ(follower.Items(), stored);
  EXPECT_EQ(stored.size(), 2u * 2 * kRounds);
  EXPECT_EQ(Query(follower.Db(), "SELECT count(DISTINCT Sequence) FROM DataItemsRoot").at(0).at(0),
            std::to_string(stored.size()));
  EXPECT_EQ(Query(follower.Db(), "SELECT count(*) FROM DataItemsRoot WHERE Name LIKE 'Lost%'").at(0).at(0), "0");
  EXPECT_EQ(follower.Names().count("Lost0") + follower.Names().count("Lost1"), 0u);
}

// The fixture's document on a database with a port and a device, saved through the tree.
class LockedDatabaseTest : public DocumentFixture {
 protected:
  void SetUp() override {
    DocumentFixture::SetUp();
    CTagLevel* port = AddLevel(AddressSpace(), kPortType, {{"Name", CComVariant(L"Line")}});
    ASSERT_NE(port, nullptr);
    device_ = AddLevel(port, kDeviceType, {{"Name", CComVariant(L"Plc")}});
    ASSERT_NE(device_, nullptr);
  }
  // Another program's write transaction, holding the write lock with a row of its own.
  void LockWithAnotherWriter() {
    ASSERT_EQ(sqlite3_open(path_.c_str(), &other_), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other_, "BEGIN IMMEDIATE; INSERT INTO Conversions (ID, ParentID, Name, Sequence) "
                                   "VALUES (900, 1, 'Other', 900)",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
  }
  void TearDown() override {
    if (other_ != nullptr) sqlite3_close(other_);
  }

  CTagLevel* device_ = nullptr;
  sqlite3* other_ = nullptr;
};

TEST_F(LockedDatabaseTest, ASaveUnderAnotherWritersLockSaysSoAndChangesNothing) {
  LockWithAnotherWriter();
  const std::string before = FileBytes(path_);
  const std::string busy = FormatDatabaseString(50012, {path_});
  CTagItem* item = New(device_, kDataItemType, {{"Name", CComVariant(L"Refused")}});
  ASSERT_NE(item, nullptr);
  EXPECT_FALSE(document_.SaveItemEdit(item, nullptr, TRUE));
  EXPECT_NE(services_.Shown().find(busy), std::string::npos) << services_.Shown();

  // A scope that cannot have the lock refuses its rows at once, each with the same words.
  {
    CTransactionOb paste(&document_, CTransactionOb::kPaste);
    for (const wchar_t* name : {L"First", L"Second"}) {
      CTagItem* pasted = New(device_, kDataItemType, {{"Name", CComVariant(name)}});
      ASSERT_NE(pasted, nullptr);
      EXPECT_FALSE(document_.SaveItemEdit(pasted, nullptr, FALSE));
      EXPECT_NE(document_.GetLastErrorText().find(busy), std::string::npos) << document_.GetLastErrorText();
    }
  }
  EXPECT_EQ(FileBytes(path_), before);

  // The other program's work is its own; the next save goes through.
  ASSERT_EQ(sqlite3_exec(other_, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  EXPECT_EQ(Rows("SELECT Name FROM Conversions WHERE ID = 900"), "Other;");
  EXPECT_EQ(Rows("SELECT count(*) FROM DataItemsRoot"), "0;");
  EXPECT_TRUE(document_.SaveItemEdit(item, nullptr, TRUE)) << document_.GetLastErrorText();
  EXPECT_EQ(Rows("SELECT count(*) FROM DataItemsRoot"), "1;");
}

using DeletedElsewhereTest = DocumentFixture;

// The update finds no row: the save fails naming the object and writes nothing; between
// operations (no scope open) the tree is reloaded once from the database, back at the current
// object. A pending edit of that object is asked about first: Cancel keeps it pending on the object
// read again, Yes stores it; the edit of an object whose row is gone goes with it, unasked.
TEST_F(DeletedElsewhereTest, ASaveOfAnObjectAnotherConfiguratorDeletedSaysSoAndTheTreeReloads) {
  const std::string plc = "\\\\Address Space\\Line\\Plc";
  ASSERT_NE(PortAndDevice(), nullptr);
  const struct {
    const char* name;
    bool deviceEdited;  // else the deleted item's own edit is pending
    int answer;         // 0: no question
    const char* stored;
  } cases[] = {
      {"the deleted object's edit", false, 0, "1000;"},
      {"another object's edit, Cancel", true, IDCANCEL, "1000;"},
      {"another object's edit, Yes", true, IDYES, "2000;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto* device = dynamic_cast<CTagLevel*>(document_.FindItemByLocationPath(plc, "Devices"));
    ASSERT_NE(device, nullptr);
    CTagItem* item = Add(device, kDataItemType, {{"Name", CComVariant(L"i1")}});
    ASSERT_NE(item, nullptr);
    const std::string location = plc + "\\i1";
    ASSERT_NO_FATAL_FAILURE(DeleteInOtherConfigurator(path_, location, "DataItemsRoot"));
    ASSERT_EQ(Rows("SELECT count(*) FROM DataItemsRoot"), "0;");
    const std::string rows = Rows("SELECT * FROM DataItemsRoot UNION ALL SELECT * FROM DeletedObjects");

    // The edit pending as a form leaves it: the current object being edited, the flag set.
    CTagItem* current = c.deviceEdited ? static_cast<CTagItem*>(device) : item;
    ASSERT_TRUE(document_.SetCurrentLevel(current->GetHandle(), nullptr, FALSE));
    if (c.deviceEdited) {
      ASSERT_TRUE(document_.BeginItemEdit(device, nullptr));
      ASSERT_TRUE(document_.SetItemValueByName(device, "ReadTimeout", CComVariant(LONG(2000)), TRUE));
    }
    document_.SetModifiedFlag(TRUE);
    CHintLog log(document_);
    services_.boxes.clear();
    services_.errors.clear();
    EXPECT_FALSE(Edit(item, {{"Description", CComVariant(L"lost")}}));
    ASSERT_EQ(services_.errors.size(), 1u) << services_.Shown();
    EXPECT_EQ(services_.errors[0].message, "Can't update Data Item '" + location +
                                               "'.\r\nIts row is no longer in the database: another program has "
                                               "deleted it.\r\n");
    EXPECT_EQ(Rows("SELECT * FROM DataItemsRoot UNION ALL SELECT * FROM DeletedObjects"), rows);
    {
      CTransactionOb scope(&document_, CTransactionOb::kPaste);
      EXPECT_FALSE(document_.ReloadIfRowsGone());
    }
    EXPECT_TRUE(log.Of(COPCDocument::kHintTreeCleared).empty());
    if (c.answer != 0) services_.answers.push_back(c.answer);
    EXPECT_TRUE(document_.ReloadIfRowsGone());
    EXPECT_EQ(log.Of(COPCDocument::kHintTreeCleared).size(), 1u);
    ASSERT_EQ(services_.boxes.size(), c.answer != 0 ? 1u : 0u) << services_.Shown();
    if (c.answer != 0) {
      EXPECT_EQ(services_.boxes[0].text, "The data (Device) has been changed.\n\nDo you want to save the changes?");
    }
    EXPECT_EQ(Rows("SELECT ReadTimeout FROM Devices"), c.stored);
    EXPECT_EQ(document_.FindItemByLocationPath(location, "DataItemsRoot"), nullptr);
    CTagItem* again = document_.FindItemByLocationPath(plc, "Devices");
    ASSERT_NE(again, nullptr);
    // Kept: pending on the device read again, the current object.
    const bool kept = c.answer == IDCANCEL;
    EXPECT_EQ(document_.IsModified() != FALSE, kept);
    EXPECT_EQ(again->GetState(), kept ? CTagItem::kEdited : CTagItem::kStored);
    if (c.deviceEdited) {
      EXPECT_EQ(document_.GetCurrentItem(), again);
    }
    EXPECT_FALSE(document_.ReloadIfRowsGone());
    if (kept) {
      document_.SetModifiedFlag(FALSE);
      document_.CancelItemEdit(again, nullptr);
    }
  }
}

// A new object below a parent another configurator has deleted: the database refuses its row; the
// save names the object and why, writes nothing, and the tree is reloaded without the parent. The
// parents at every level that another configurator can delete, the deepest first.
TEST_F(DeletedElsewhereTest, ANewObjectBelowAParentAnotherConfiguratorDeletedIsRefusedNamingItAndTheTreeReloads) {
  CTagLevel* device = PortAndDevice();
  ASSERT_NE(device, nullptr);
  ASSERT_NE(FolderAndSubfolder(device), nullptr);
  CTagLevel* simple = SimpleTemplates();
  ASSERT_NE(simple, nullptr);
  const std::string plc = "\\\\Address Space\\Line\\Plc";
  const std::string templates = "\\\\Templates\\" + Text(simple, "Name");
  struct Case {
    std::string parent;
    std::string parentTable;
    int type;
    std::string object;  // as the message names it, below the parent
  };
  const Case cases[] = {
      {plc + "\\F\\S", "Folders_1", kDataItemType, "Data Item '" + plc + "\\F\\S\\New'"},
      {plc + "\\F", "Folders", 40502, "Folder '" + plc + "\\F\\New'"},
      {plc, "Devices", 40502, "Folder '" + plc + "\\New'"},
      {"\\\\Address Space\\Line", "Ports", kDeviceType, "Device '\\\\Address Space\\Line\\New'"},
      {templates, "Template1FoldersRoot", kDataItemType, "Data Item '" + templates + "\\New'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parent);
    auto* parent = dynamic_cast<CTagLevel*>(document_.FindItemByLocationPath(c.parent, c.parentTable));
    ASSERT_NE(parent, nullptr);
    ASSERT_TRUE(document_.LoadSubItems(parent));
    ASSERT_NO_FATAL_FAILURE(DeleteInOtherConfigurator(path_, c.parent, c.parentTable));
    services_.errors.clear();
    CTagItem* item = New(parent, c.type, {{"Name", CComVariant(L"New")}});
    ASSERT_NE(item, nullptr);
    EXPECT_FALSE(document_.SaveItemEdit(item, nullptr, TRUE));
    ASSERT_EQ(services_.errors.size(), 1u) << services_.Shown();
    EXPECT_EQ(services_.errors[0].message, "Can't insert " + c.object +
                                               ".\r\nIts parent is no longer in the database: another program has "
                                               "deleted it.\r\n");
    EXPECT_EQ(Rows("SELECT count(*) FROM (SELECT Name FROM Devices UNION ALL SELECT Name FROM Folders UNION ALL "
                   "SELECT Name FROM DataItemsRoot UNION ALL SELECT Name FROM DataItems UNION ALL SELECT Name "
                   "FROM Template1DataItemsRoot) WHERE Name = 'New'"),
              "0;");
    EXPECT_TRUE(document_.ReloadIfRowsGone());
    EXPECT_EQ(document_.FindItemByLocationPath(c.parent, c.parentTable), nullptr);
  }
}

// The names a form's list of the table's objects offers, read as the form reads them.
std::set<std::string> Offered(COPCDocument& document, const std::string& table) {
  if (const CLookupDef* lookup = document.GetDBAccess().GetSchema().FindLookupDef(table))
    lookup->LoadLookupTargets(document);
  std::set<std::string> names;
  if (const auto* index = document.GetDBAccess().GetIDIndex(table)) {
    for (const auto& [id, object] : *index) names.insert(document.GetItemFullName(object));
  }
  return names;
}

// An object chosen in a reference that another configurator then deletes: the database refuses the
// row; the save names the object and the kind of the one it refers to, writes nothing, and the tree
// is read again, so that the lists of choices no longer offer the deleted object. Each kind of
// object a reference can name, chosen on a stored object and on a new one.
TEST_F(DeletedElsewhereTest, AReferenceToAnObjectAnotherConfiguratorDeletedIsRefusedNamingItsKindAndTheTreeReloads) {
  ASSERT_NE(PortAndDevice(), nullptr);
  const std::string plc = "\\\\Address Space\\Line\\Plc";
  struct Case {
    const char* rootTable;  // the referenced object's group root
    int type;
    const char* table;
    const char* kind;  // as the message names it
    const char* column;
    bool device;  // else a data item below the device refers to it
    bool insert;  // a new object refers to it, else a stored one's edit
    Texts also;   // raw values the reference needs to be kept
  };
  const Texts alarms{{"GenerateAlarms", CComVariant(true)}};
  const Texts boolAlarms{{"GenerateAlarms", CComVariant(true)}, {"ModbusType", CComVariant(LONG{1})}};
  const Case cases[] = {
      {"ConversionsRoot", 40503, "Conversions", "Conversion", "Conversion", false, false, {}},
      {"SimulationSignalsRoot", 40504, "SimulationSignals", "Simulation Signal", "SimulationSignal", false, false, {}},
      {"AlarmDefinitionsRoot", 40501, "LimitAlarmDefinitions", "Limit Alarm Definition", "LimitAlarmDefinition",
       false, false, alarms},
      {"AlarmDefinitionsRoot", 40500, "DigitalAlarmDefinitions", "Digital Alarm Definition", "DigitalAlarmDefinition",
       false, false, boolAlarms},
      {"DeviceParametersRoot", 207, "DeviceParameters", "Device Parameter", "Parameters", true, false, {}},
      {"TemplatesRoot", 1112, "Template1FoldersRoot", "Simple Template Folder", "TemplateIDSimple", true, false, {}},
      {"ConversionsRoot", 40503, "Conversions", "Conversion", "Conversion", false, true, {}},
      {"TemplatesRoot", 1113, "Template2FoldersRoot", "Parameterized Template Folder", "TemplateIDParam", true, true,
       {}},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.table) + (c.insert ? " new" : " edited"));
    const std::wstring name = L"Gone" + std::to_wstring(++round);
    CTagLevel* root = RootRow(c.rootTable);
    ASSERT_NE(root, nullptr);
    CTagItem* referenced = Add(root, c.type, {{"Name", CComVariant(name.c_str())}});
    ASSERT_NE(referenced, nullptr);
    const LONG id = document_.GetItemID(referenced);
    const std::string location = document_.GetItemLocationPath(referenced);
    const std::string gone = platform::text::ToUtf8(name);
    ASSERT_EQ(Offered(document_, c.table).count(gone), 1u);
    auto* device = dynamic_cast<CTagLevel*>(document_.FindItemByLocationPath(plc, "Devices"));
    ASSERT_NE(device, nullptr);
    const int type = c.device ? kDeviceType : kDataItemType;
    CTagLevel* parent = c.device ? device->GetParent() : device;
    const std::string table = c.device ? "Devices" : "DataItemsRoot";
    CTagItem* referring = c.insert ? nullptr : (c.device ? device : Add(device, type, {{"Name", CComVariant(L"i")}}));
    if (!c.insert) {
      ASSERT_NE(referring, nullptr);
    }
    const std::string before = c.insert ? std::string() : Raw(referring, c.column);
    const std::string rows = Rows("SELECT * FROM " + table);

    ASSERT_NO_FATAL_FAILURE(DeleteInOtherConfigurator(path_, location, c.table));
    services_.errors.clear();
    Texts values = c.also;
    values.emplace_back(c.column, CComVariant(id));
    if (c.insert) {
      values.emplace_back("Name", CComVariant(L"New"));
      referring = New(parent, type, values, TRUE);
      ASSERT_NE(referring, nullptr);
      EXPECT_FALSE(document_.SaveItemEdit(referring, nullptr, TRUE));
    } else {
      EXPECT_FALSE(Edit(referring, values, TRUE));
    }
    const std::string object = c.device ? (c.insert ? "Device '\\\\Address Space\\Line\\New'" : "Device '" + plc + "'")
                                        : (c.insert ? "Data Item '" + plc + "\\New'" : "Data Item '" + plc + "\\i'");
    ASSERT_EQ(services_.errors.size(), 1u) << services_.Shown();
    EXPECT_EQ(services_.errors[0].message, std::string(c.insert ? "Can't insert " : "Can't update ") + object +
                                               ".\r\nThe " + c.kind +
                                               " it refers to is no longer in the database: another program has "
                                               "deleted it.\r\n");
    EXPECT_EQ(Rows("SELECT * FROM " + table), rows);

    CHintLog log(document_);
    EXPECT_TRUE(document_.ReloadIfRowsGone());
    EXPECT_EQ(log.Of(COPCDocument::kHintTreeCleared).size(), 1u);
    EXPECT_TRUE(services_.boxes.empty()) << services_.Shown();
    EXPECT_EQ(document_.FindItemByLocationPath(location, c.table), nullptr);
    EXPECT_EQ(Offered(document_, c.table).count(gone), 0u);
    EXPECT_FALSE(document_.IsModified());
    if (!c.insert) {
      // Read again as stored, without the reference.
      CTagItem* again = document_.FindItemByLocationPath(c.device ? plc : plc + "\\i", table);
      ASSERT_NE(again, nullptr);
      EXPECT_EQ(again->GetState(), CTagItem::kStored);
      EXPECT_EQ(Raw(again, c.column), before);
      if (!c.device) {
        ASSERT_TRUE(document_.DeleteItem(again, nullptr, TRUE));
      }
    }
  }
}

// A paste into a folder another configurator has deleted stores nothing of the copy and says why;
// the cut it would have moved stays where it was.
TEST_F(DeletedElsewhereTest, APasteIntoAFolderAnotherConfiguratorDeletedStoresNothingAndSaysWhy) {
  CTagLevel* device = PortAndDevice();
  ASSERT_NE(device, nullptr);
  CTagLevel* folder = AddLevel(device, 40502, {{"Name", CComVariant(L"F")}});
  ASSERT_NE(folder, nullptr);
  ASSERT_NE(Add(folder, kDataItemType, {{"Name", CComVariant(L"i1")}}), nullptr);
  CTagLevel* target = AddLevel(device, 40502, {{"Name", CComVariant(L"T")}});
  ASSERT_NE(target, nullptr);
  const std::string plc = "\\\\Address Space\\Line\\Plc";
  ASSERT_NO_FATAL_FAILURE(DeleteInOtherConfigurator(path_, plc + "\\T", "Folders"));
  ASSERT_TRUE(document_.CopyItemsToClipboard(folder, TRUE));
  document_.PasteFromClipboard(target);
  EXPECT_NE(services_.Shown().find("Can't insert Folder '" + plc +
                                   "\\T\\F'.\r\nIts parent is no longer in the database: another program has "
                                   "deleted it.\r\n"),
            std::string::npos)
      << services_.Shown();
  EXPECT_EQ(Rows("SELECT Name FROM Folders UNION ALL SELECT Name FROM DataItems"), "F;i1;");
  EXPECT_TRUE(document_.ReloadIfRowsGone());
  EXPECT_NE(document_.FindItemByLocationPath(plc + "\\F\\i1", "DataItems"), nullptr);
  EXPECT_EQ(document_.FindItemByLocationPath(plc + "\\T", "Folders"), nullptr);
}

}  // namespace
}  // namespace quarnel::test
