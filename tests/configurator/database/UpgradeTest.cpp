// The database upgrade with a step registered by the test: a database of structure 2.1 (its
// version row lowered and a column dropped) is offered the upgrade through the user services;
// declining leaves the file as it was, confirming runs the step, reports success and opens the
// database at 2.2.

#include <gtest/gtest.h>

#include "configurator/database/DBConnect.h"
#include "configurator/database/DatabaseStrings.h"
#include "platform/oledb/Command.h"
#include "tests/configurator/database/DatabaseTestSupport.h"

namespace quarnel::test {
namespace {

// Brings a 2.1 database to 2.2 by giving the devices their StartingAddressBase again.
class CStartingAddressBaseStep : public CUpgradeDBBase {
 public:
  // The name is what another step's successor refers to, and the successor is the step to be tried
  // after this one.
  CStartingAddressBaseStep(CUpgradeDBManager* manager, std::string name, std::string successor)
      : CUpgradeDBBase(manager, std::move(name), std::move(successor)) {}

  // The state carries the version, 2.1 written as 21, on to Execute, which refuses other values.
  // It is set before the query runs, so the return value alone tells whether the step applies.
  bool Applies(CDataSource& dataSource, LONG& state) override {
    state = 21;
    return Run(dataSource, "SELECT 1 FROM DBVersions WHERE MajorVerNumber = 2 AND MinorVerNumber = 1", true);
  }
  // Changes the structure and leaves the version row to WriteVersion. The state is tested first,
  // so a wrong one never reaches the ALTER TABLE.
  bool Execute(CDataSource& dataSource, LONG state) override {
    return state == 21 && Run(dataSource, "ALTER TABLE Devices ADD COLUMN StartingAddressBase INTEGER DEFAULT 0");
  }
  // Updates the row chosen by its DatabaseID instead of adding another.
  bool WriteVersion(CDataSource& dataSource, LONG, const SDBVersionRecord& version,
                    const std::string& description) override {
    return Run(dataSource, "UPDATE DBVersions SET MajorVerNumber = " + std::to_string(version.major) +
                               ", MinorVerNumber = " + std::to_string(version.minor) + ", Description = '" +
                               description + "' WHERE DatabaseID = '" + version.identity + "'");
  }
  void GetDescription(std::string& description, CUpgradeDBManager&) override { description = "Upgraded"; }
  void GetVersion(SDBVersionRecord& version) override { version = {1, 2, ""}; }

 private:
  // Runs a statement; with rows, whether one came back.
  static bool Run(CDataSource& dataSource, const std::string& sql, bool rows = false) {
    CSession session;
    if (FAILED(session.Open(dataSource))) return false;
    CCommand<CNoAccessor> command;
    // The last argument turns binding off: CNoAccessor has no columns to bind, and only the
    // presence of a row matters.
    if (FAILED(command.Open(session, sql.c_str(), nullptr, nullptr, DBGUID_DBSQL, false))) return false;
    // A statement without a rowset leaves the interface null, so that is checked before MoveNext.
    // At the end of the rows MoveNext returns a success code other than S_OK, hence the exact
    // comparison.
    return !rows || (command.GetInterface() != nullptr && command.MoveNext() == S_OK);
  }
};

class UpgradeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = folder_.File("old.mdb");
    CopyTemplateFile(path_);
    // Both changes are needed: Applies looks for the version row at 2.1, and Execute can add the
    // column only if it is not there already.
    RunDirect(path_, "UPDATE DBVersions SET MinorVerNumber = 1; ALTER TABLE Devices DROP COLUMN StartingAddressBase;");
  }
  template <class TStep = CStartingAddressBaseStep>
  void Register(const std::string& name, const std::string& successor = "") {
    // Each step belongs to the manager of this connection's schema, which takes it over, so the
    // steps have to be registered before the file is opened.
    CUpgradeDBManager* manager = connection_.GetSchema().GetUpgradeManager();
    manager->RegisterStep(std::make_unique<TStep>(manager, name, successor));
  }
  // Confirms the next upgrade.
  void Proceed() { services_.upgradeAnswers.push_back(true); }

  TempRegistry registry_;
  TempFolder folder_;
  CFakeUIServices services_;
  std::string path_;
  // Declared last and so destroyed first, while the user services, the folder and the registry
  // still exist.
  CDBConnect connection_;
};

TEST_F(UpgradeTest, CancelLeavesTheDatabaseAsItWas) {
  Register("2.1 to 2.2");
  // The whole file is compared, not just its version, so a write made before the question was
  // answered would show as well.
  const std::string before = FileBytes(path_);
  // The answer is queued beforehand because the question comes up inside the call that opens the
  // file.
  services_.upgradeAnswers.push_back(false);
  EXPECT_FALSE(connection_.OpenFileWithDefaultLogin(path_));
  EXPECT_EQ(services_.upgradePrompts, std::vector<std::string>{path_});
  EXPECT_FALSE(connection_.IsConnected());
  // Declining is the user's choice and no error, so no message follows it.
  EXPECT_TRUE(services_.boxes.empty()) << services_.BoxTexts();
  EXPECT_EQ(FileBytes(path_), before);
}

TEST_F(UpgradeTest, OkRunsTheStepAndOpensTheDatabaseAtTheProgramsVersion) {
  Register("2.1 to 2.2");
  Proceed();
  ASSERT_TRUE(connection_.OpenFileWithDefaultLogin(path_)) << services_.BoxTexts();
  EXPECT_EQ(services_.BoxTexts(), FormatDatabaseString(50410, {path_}));
  EXPECT_EQ(services_.boxes[0].type, MB_OK | MB_ICONINFORMATION);
  LONG major = 0, minor = 0;
  EXPECT_TRUE(connection_.GetDatabaseVersion(major, minor));
  // Both numbers are checked at once: 2 * 10 + 2 = 22.
  EXPECT_EQ(major * 10 + minor, 22);
  EXPECT_EQ(Rows(path_, "SELECT Description FROM DBVersions"), "Upgraded;");
  EXPECT_EQ(services_.waitCursor, 0);
}

// A step that never applies.
class CNeverApplies : public CStartingAddressBaseStep {
 public:
  using CStartingAddressBaseStep::CStartingAddressBaseStep;
  bool Applies(CDataSource&, LONG&) override { return false; }
};

// The first step applies and runs, then its successor is found but declines. The open fails with a
// message, although the first step's column has already been added.
TEST_F(UpgradeTest, ASuccessorThatDoesNotApplyEndsTheUpgrade) {
  Register("first", "second");
  Register<CNeverApplies>("second");
  CUpgradeDBManager* manager = connection_.GetSchema().GetUpgradeManager();
  // Step names are compared with case, so "First" does not find "first".
  EXPECT_EQ(manager->FindStep("First"), nullptr);
  Proceed();
  EXPECT_FALSE(connection_.OpenFileWithDefaultLogin(path_));
  EXPECT_EQ(services_.BoxTexts(), DatabaseString(50413));
  // What ran stays: the dialog's note says so.
  EXPECT_EQ(Rows(path_, "SELECT count(*) FROM pragma_table_info('Devices') WHERE name = 'StartingAddressBase'"), "1;");
}

// Unlike a successor that declines, a name that leads to no step counts as the end of the chain,
// and the database opens.
TEST_F(UpgradeTest, ASuccessorThatNobodyRegisteredEndsTheChainWithSuccess) {
  Register("first", "missing");
  Proceed();
  EXPECT_TRUE(connection_.OpenFileWithDefaultLogin(path_)) << services_.BoxTexts();
  EXPECT_EQ(services_.BoxTexts(), FormatDatabaseString(50410, {path_}));
}

TEST_F(UpgradeTest, TheProbeTellsAnUpgradableDatabase) {
  Register("2.1 to 2.2");
  // No answer is queued: the probe classifies the file and leaves the upgrade to a real open.
  EXPECT_EQ(connection_.ProbeDatabase(path_, "Admin", ""), CDBConnect::kProbeUpgradable);
  EXPECT_TRUE(services_.boxes.empty());
}

TEST_F(UpgradeTest, WithoutAStepTheVersionIsReported) {
  // The version row does say 2.1, but an upgrade is offered only if a registered step applies.
  EXPECT_FALSE(connection_.GetSchema().GetUpgradeManager()->IsUpgradeNeeded(connection_.GetDataSource()));
  EXPECT_FALSE(connection_.OpenFileWithDefaultLogin(path_));
  // The expected message consists of two strings, the one with the path first.
  EXPECT_EQ(services_.BoxTexts(), FormatDatabaseString(50408, {path_}) + DatabaseString(50407));
}

}  // namespace
}  // namespace quarnel::test
