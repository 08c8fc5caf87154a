// File > Open on databases the program cannot simply use: one without write access is offered
// read only (and is then not offered for compaction as the connected database), and one of another
// version or structure, or no database at all, is refused with a box that says why. Nothing is
// written to a file that is opened read only or refused.

#include <sys/stat.h>

#include <QRadioButton>
#include <QTreeView>
#include <QTreeWidget>

#include "tests/configurator/database/DatabaseTestSupport.h"
#include "tests/configurator/ui/frame/FrameUser.h"
#include "tests/support/ui/DialogRecorder.h"

namespace quarnel::test {
namespace {

class OpenDatabaseTest : public FrameUserTest {
 protected:
  // Opens path through File > Open...; the boxes it brought up.
  std::vector<MessageBoxRecorder::Box> Open(const std::wstring& path) {
    const size_t before = boxes_.Boxes().size();
    chooser_.next = path;
    Choose({"File", "Open..."});
    return {boxes_.Boxes().begin() + static_cast<std::ptrdiff_t>(before), boxes_.Boxes().end()};
  }

  // After a refusal the document offers to choose another file; its default answer, No, ends the open.
  static void ExpectOfferOfAnother(const MessageBoxRecorder::Box& box, const std::wstring& path) {
    EXPECT_EQ(box.text, L"Can't use file '" + path + L"'.\nDo you want to select different one?");
    EXPECT_EQ(box.type, UINT{MB_YESNO | MB_ICONQUESTION});
  }

  DialogRecorder dialogs_;
};

TEST_F(OpenDatabaseTest, ADatabaseWithoutWriteAccessOpensReadOnlyOnlyWhenTheUserSaysSo) {
  const std::wstring plant = folder_.Database("plant.mdb");
  const std::string file = platform::text::ToUtf8(plant);
  ASSERT_EQ(chmod(file.c_str(), 0444), 0);
  const std::string bytes = FileBytes(file);
  const std::wstring old = folder_.Database("old.mdb");
  RunDirect(platform::text::ToUtf8(old), "UPDATE DBVersions SET MinorVerNumber = 1");
  ASSERT_EQ(chmod(platform::text::ToUtf8(old).c_str(), 0444), 0);
  const std::wstring question = L"Can't open configuration database '" + plant +
                                L"' for writing.\n\nDo you want to open it in Read Only mode?";
  const int code = RunWith({}, [&] {
    StartWorking();
    boxes_.Answer(IDNO);
    auto shown = Open(plant);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].text, question);
    EXPECT_EQ(shown[0].type, UINT{MB_YESNO | MB_ICONEXCLAMATION});
    ExpectOfferOfAnother(shown[1], plant);
    EXPECT_FALSE(Document()->IsConnected());

    boxes_.Answer(IDYES);
    shown = Open(plant);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, question);
    ASSERT_TRUE(Document()->IsConnected());
    EXPECT_TRUE(Document()->IsReadOnly());
    EXPECT_NE(Title().find(L"(READ ONLY)"), std::wstring::npos) << platform::text::ToUtf8(Title());
    EXPECT_EQ(AddressSpace(), "Address Space");

    // The connection's properties name the file; compaction offers only another database.
    dialogs_.Answer([&](CDialog& properties) {
      auto* list = properties.findChild<QTreeWidget*>("1142");
      EXPECT_NE(list, nullptr);
      QStringList rows;
      for (int i = 0; list != nullptr && i < list->topLevelItemCount(); ++i)
        rows << list->topLevelItem(i)->text(0) + "=" + list->topLevelItem(i)->text(1);
      EXPECT_TRUE(rows.contains("Data Source=" + QString::fromStdWString(plant))) << rows.join('|').toStdString();
      return IDCANCEL;
    });
    Choose({"File", "Connection Properties..."});
    dialogs_.Answer([](CDialog& compact) {
      auto* connected = compact.findChild<QRadioButton*>("1210");
      auto* other = compact.findChild<QRadioButton*>("1211");
      EXPECT_TRUE(connected != nullptr && !connected->isEnabled() && !connected->isChecked());
      EXPECT_TRUE(other != nullptr && other->isChecked());
      return IDCANCEL;
    });
    Choose({"Tools", "Compact/Repair Configuration Database..."});
    ASSERT_EQ(dialogs_.Dialogs().size(), 2u);
    EXPECT_EQ(dialogs_.Dialogs()[0].templateId, 24600u);
    EXPECT_EQ(dialogs_.Dialogs()[0].texts.at(1140), plant);
    EXPECT_EQ(dialogs_.Dialogs()[1].templateId, 24608u);
    EXPECT_TRUE(Document()->IsConnected());

    // Read only, an older version is not offered an upgrade: it is refused.
    boxes_.Answer(IDYES);
    shown = Open(old);
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].type, UINT{MB_YESNO | MB_ICONEXCLAMATION});
    EXPECT_EQ(shown[1].text, L"Can't connect datasource '" + old +
                                 L"'.\nDatabase is too old and conversion is not available.");
    ExpectOfferOfAnother(shown[2], old);
    EXPECT_FALSE(Document()->IsConnected());
  });
  EXPECT_EQ(code, 0);
  // No counter repaired, no table number added, no deletion record purged.
  EXPECT_EQ(FileBytes(file), bytes);
}

TEST_F(OpenDatabaseTest, ADatabaseOfAnotherVersionOrStructureIsRefusedWithTheReason) {
  struct SCase {
    const char* name;
    const char* file;
    const char* change;  // SQL that makes the template's copy unusable; null: not a database
    std::wstring reason;
  };
  const std::wstring connect = L"Can't connect datasource '%1'.\n";
  const std::wstring structure = L"Datasource '%1' has invalid structure. Details:\n";
  const std::vector<SCase> cases = {
      {"an older version, which no upgrade step converts", "old.mdb", "UPDATE DBVersions SET MinorVerNumber = 1",
       connect + L"Database is too old and conversion is not available."},
      {"a newer version", "new.mdb", "UPDATE DBVersions SET MajorVerNumber = 3",
       connect + L"Database version is too new. Please upgrade the configurator and try again."},
      {"no version table", "unversioned.mdb", "DROP TABLE DBVersions", connect + L"Database structure is invalid."},
      {"a version under another identity", "foreign.mdb", "UPDATE DBVersions SET DatabaseID = 'other'",
       connect + L"Database structure is invalid."},
      {"a table missing", "noports.mdb", "DROP TABLE Ports", structure + L"Table(s) missing: Ports"},
      {"a column missing", "noratio.mdb", "ALTER TABLE SimulationSignals DROP COLUMN Ratio",
       structure + L"Column(s) missing: Ratio\nIn table: SimulationSignals"},
      {"no ID sequences", "nosequences.mdb", "DROP TABLE IDSequences", L"Missing table 'IDSequences'."},
      {"no database", "plant.txt", nullptr, L"Can't use file '%1' (wrong file type). "},
  };
  std::vector<std::wstring> paths;
  std::vector<std::string> bytes;
  for (const SCase& c : cases) {
    paths.push_back(c.change != nullptr ? folder_.Database(c.file) : folder_.File(c.file, "plain text"));
    if (c.change != nullptr) RunDirect(platform::text::ToUtf8(paths.back()), c.change);
    bytes.push_back(FileBytes(platform::text::ToUtf8(paths.back())));
  }
  const int code = RunWith({}, [&] {
    StartWorking();
    for (size_t i = 0; i < cases.size(); ++i) {
      SCOPED_TRACE(cases[i].name);
      std::wstring reason = cases[i].reason;
      if (const size_t at = reason.find(L"%1"); at != std::wstring::npos) reason.replace(at, 2, paths[i]);
      const auto shown = Open(paths[i]);
      ASSERT_EQ(shown.size(), 2u);
      EXPECT_EQ(shown[0].text, reason);
      EXPECT_EQ(shown[0].type, UINT{MB_OK | MB_ICONSTOP});
      ExpectOfferOfAnother(shown[1], paths[i]);
      EXPECT_FALSE(Document()->IsConnected());
      EXPECT_EQ(Tree()->model()->rowCount(), 0);
    }
  });
  EXPECT_EQ(code, 0);
  for (size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(FileBytes(platform::text::ToUtf8(paths[i])), bytes[i]) << cases[i].name;
}

}  // namespace
}  // namespace quarnel::test
