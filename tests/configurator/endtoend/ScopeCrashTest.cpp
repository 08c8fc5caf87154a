// A configurator killed in the middle of a transaction scope: a writer process writes scopes of data
// items and reports each scope it ended; killed (SIGKILL) half way through one, it leaves the rows of
// every reported scope and none of the one it was in, an intact file, counters that the next
// writable open finds right, and rows the runtime then loads.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "configurator/database/TransactionOb.h"
#include "tests/configurator/endtoend/EndToEndSupport.h"
#include "tests/support/Eventually.h"
#include "tests/support/PymodbusSlave.h"

namespace quarnel::test {
namespace {

constexpr int kScopes = 100;
constexpr int kItemsPerScope = 100;
// The scope the writer stops in, half way, until it is killed.
constexpr int kStopScope = 30;
constexpr char kDatabaseVariable[] = "QUARNEL_CRASH_WRITER_DATABASE";

std::wstring ItemName(int scope, int item) { return L"S" + std::to_wstring(scope) + L"I" + std::to_wstring(item); }

// The writer's work in a child process of the test below; skipped in an ordinary run.
TEST(ScopeCrashWriter, Run) {
  const char* database = std::getenv(kDatabaseVariable);
  if (database == nullptr) GTEST_SKIP() << "runs only as the writer of the crash test";
  CFakeUIServices services;
  CTestDocument document;
  ASSERT_TRUE(document.Open(database)) << services.BoxTexts();
  for (int scope = 0; scope < kScopes; ++scope) {
    {
      CTransactionOb paste(&document, CTransactionOb::kPaste);
      ASSERT_TRUE(paste.ReserveIDs("DataItemsRoot", kItemsPerScope));
      for (int item = 0; item < kItemsPerScope; ++item) {
        WriteSimulatedItem(document, ItemName(scope, item).c_str(), 3);
        if (scope == kStopScope && item == kItemsPerScope / 2) {
          std::printf("HALFWAY\n");
          std::fflush(stdout);
          pause();  // until the test kills the writer
        }
      }
    }
    std::printf("ENDED SCOPE %d\n", scope);
    std::fflush(stdout);
  }
}

TEST(ScopeCrash, TheRowsOfEveryEndedScopeSurviveAndNoneOfTheOpenOne) {
  TempRegistry registry;
  TempFolder folder;
  CFakeUIServices services;
  const std::string path = folder.File("Plant.mdb");
  CopyTemplateFile(path);
  {
    CTestDocument document;
    ASSERT_TRUE(document.Open(path)) << services.BoxTexts();
    WriteSimulatedDevice(document);
  }

  ChildProcess writer;
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  ASSERT_TRUE(writer.Start({self, "--gtest_filter=ScopeCrashWriter.Run"}, true,
                           {std::string(kDatabaseVariable) + "=" + path}));
  for (int scope = 0; scope < kStopScope; ++scope)
    ASSERT_TRUE(writer.WaitForLine("ENDED SCOPE " + std::to_string(scope), kBackstopMs)) << writer.Output();
  ASSERT_TRUE(writer.WaitForLine("HALFWAY", kBackstopMs)) << writer.Output();
  ASSERT_TRUE(writer.Kill());

  // The first writable connection rolls back what the open scope may have written to the file.
  RunDirect(path, "PRAGMA quick_check;");
  EXPECT_EQ(Rows(path, "PRAGMA integrity_check"), "ok;");
  EXPECT_EQ(Rows(path, "SELECT count(*) FROM DataItemsRoot"), std::to_string(kStopScope * kItemsPerScope) + ";");
  EXPECT_EQ(Rows(path, "SELECT count(*) FROM DataItemsRoot WHERE Name LIKE 'S" + std::to_string(kStopScope) + "I%'"),
            "0;");
  EXPECT_EQ(Rows(path, "SELECT count(DISTINCT Sequence) FROM DataItemsRoot"),
            std::to_string(kStopScope * kItemsPerScope) + ";");
  const std::string highest = Rows(path, "SELECT max(Sequence) + 1 FROM DataItemsRoot");
  const std::string counter = "SELECT ID FROM IDSequences WHERE SeqName = '$DataItemsRoot'";
  EXPECT_EQ(Rows(path, counter), highest);  // written with the scopes' rows

  {
    CTestDocument document;
    ASSERT_TRUE(document.Open(path)) << services.BoxTexts();
    EXPECT_EQ(Rows(path, counter), highest);
    EXPECT_EQ(Rows(path, "SELECT ID > (SELECT max(ID) FROM DataItemsRoot) FROM IDSequences WHERE SeqName = "
                         "'DataItemsRoot'"),
              "1;");
  }

  ASSERT_TRUE(UseProductDatabase(path));
  CInProcessRuntime runtime;
  const std::string failed = runtime.Start();
  ASSERT_TRUE(failed.empty()) << failed;
  for (int scope = 0; scope < kStopScope; scope += 7) {
    EXPECT_EQ(Validate(runtime.group, L"Line.Plc." + ItemName(scope, 0)), VT_I2) << scope;
    EXPECT_EQ(Validate(runtime.group, L"Line.Plc." + ItemName(scope, kItemsPerScope - 1)), VT_I2) << scope;
  }
  EXPECT_EQ(Validate(runtime.group, L"Line.Plc." + ItemName(kStopScope - 1, 50)), VT_I2);
  EXPECT_EQ(Validate(runtime.group, L"Line.Plc." + ItemName(kStopScope, 0)), VT_EMPTY);
}

}  // namespace
}  // namespace quarnel::test
