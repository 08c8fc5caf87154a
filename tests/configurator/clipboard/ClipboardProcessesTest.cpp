// Cut and paste between configurator processes through a real X clipboard (ctest runs this under
// xvfb-run). The test starts this program again as peers: each holds a document on the clipboard
// and its cut socket, reads commands from stdin and answers, and tells what its document removed,
// on stdout (PeerCommands.h). Every step waits for a peer's answer or event, never for time to pass.
// The program's main is here, for the drags' window peers too.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdlib>
#include <optional>

#include "configurator/document/ClipboardData.h"
#include "configurator/document/DocumentStrings.h"
#include "configurator/document/QuarnelConfiguratorDoc.h"
#include "configurator/ui/app/ConfiguratorStrings.h"
#include "configurator/ui/app/ConfiguratorUIServices.h"
#include "platform/kernel/text.h"
#include "tests/configurator/clipboard/PeerCommands.h"
#include "tests/configurator/clipboard/PeerProcess.h"
#include "tests/configurator/clipboard/ProcessesFixture.h"
#include "tests/configurator/clipboard/WindowPeer.h"
#include "tests/configurator/database/DatabaseTestSupport.h"

namespace quarnel::test {
namespace {

// ---- the peer ----

// A document of its own on the clipboard, which also answers (beside PeerCommands.h's commands):
//   open <path> | cut <table>|<path> | paste <table>|<path> | read
//   find <table>|<path>   "ok 1" when the document finds the object there (read as the tree reads), else "ok 0"
class CPeer : public CPeerCommands {
 public:
  CPeer() { document_.AddView(this); }
  ~CPeer() override { document_.RemoveView(this); }
  // What the main window does when idle: the sources of stored cuts go.
  void Idle() { document_.DeleteMovedSources(); }

 protected:
  COPCDocument* Document() const override { return &document_; }
  void Quit() override { QApplication::quit(); }

  std::optional<std::string> RunOwn(const std::string& verb, const std::vector<std::string>& fields) override {
    if (verb == "open" && fields.size() == 1)
      return document_.OnOpenDocument(platform::text::ToWide(fields[0]).c_str()) ? "ok" : "failed open";
    if (verb == "cut" && fields.size() == 2) {
      CTagItem* item = Find(fields[0], fields[1]);
      return item != nullptr && document_.CopyItemsToClipboard(item, TRUE) ? "ok" : "failed cut";
    }
    if (verb == "paste" && fields.size() == 2) {
      CTagItem* destination = Find(fields[0], fields[1]);
      if (destination == nullptr) return "failed no destination";
      return std::string("ok ") + (document_.PasteFromClipboard(destination) ? "1" : "0");
    }
    if (verb == "find" && fields.size() == 2) return std::string("ok ") + (Find(fields[0], fields[1]) ? "1" : "0");
    if (verb == "read") {
      // What a clipboard manager does: every format, read whole.
      std::unique_ptr<IClipboardData> data = services_.GetClipboard();
      if (data == nullptr) return "failed no clipboard";
      size_t read = 0;
      for (const std::string& format : data->GetFormats()) {
        std::vector<BYTE> bytes;
        if (data->GetData(format, bytes) && !bytes.empty()) ++read;
      }
      return "ok " + std::to_string(read);
    }
    return std::nullopt;
  }

 private:
  CTagItem* Find(const std::string& table, const std::string& path) {
    return document_.FindItemByLocationPath(path, table);
  }

  CConfiguratorUIServices services_;
  mutable CQuarnelConfiguratorDoc document_;
};

int RunPeer(int argc, char** argv) {
  QApplication application(argc, argv);
  AddConfiguratorStrings();
  AddDocumentStrings();
  int result = 0;
  {
    CPeer peer;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&peer] { peer.ReadInput(); });
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, &input,
                     [&peer] { peer.Idle(); });
    result = QApplication::exec();
  }
  return result;
}

// ---- the test's side ----

// The location paths of the objects the tests make.
class ClipboardProcessesTest : public ProcessesFixture {
 protected:
  const std::string other_ = std::string(kSpace) + "\\Other";

  // The peer on the database, with the port Line and its device Plc made.
  void OpenWithPlc(CPeerProcess& peer, const std::string& database) {
    ASSERT_EQ(peer.Ask("open " + database), "ok");
    ASSERT_EQ(peer.Ask(std::string("add AddressSpaceRoot|") + kSpace + "|200|Line"), "ok");
    ASSERT_EQ(peer.Ask("add Ports|" + line_ + "|201|Plc"), "ok");
  }
};

TEST_F(ClipboardProcessesTest, APasteInAnotherProcessMovesACutDeviceOnlyOnceItTookIt) {
  CPeerProcess source({"--peer"});
  CPeerProcess paster({"--peer"});
  CPeerProcess manager({"--peer"});
  ASSERT_NO_FATAL_FAILURE(OpenWithPlc(source, a_));
  ASSERT_EQ(source.Ask("add Devices|" + plc_ + "|40502|F"), "ok");
  ASSERT_EQ(source.Ask("add Folders|" + plc_ + "\\F|203|Flow"), "ok");
  ASSERT_EQ(paster.Ask("open " + b_), "ok");
  ASSERT_EQ(paster.Ask(std::string("add AddressSpaceRoot|") + kSpace + "|200|Other"), "ok");
  ASSERT_EQ(paster.Ask("add Ports|" + other_ + "|201|Held"), "ok");
  const std::string sourceRows = "SELECT Name FROM Devices UNION ALL SELECT Name FROM DataItems";
  ASSERT_EQ(Rows(a_, sourceRows), "Plc;Flow;");

  ASSERT_EQ(source.Ask("cut Devices|" + plc_), "ok");
  // A clipboard manager reading every format, the dummy one too, deletes nothing.
  EXPECT_EQ(manager.Ask("read"), "ok 3");
  // A device takes no device: the paste is refused, nothing is inserted and nothing confirmed.
  EXPECT_EQ(paster.Ask("paste Devices|" + other_ + "\\Held").rfind("ok", 0), 0u);
  EXPECT_EQ(Rows(b_, "SELECT COUNT(*) FROM Devices"), "1;");
  EXPECT_TRUE(source.Settle());
  EXPECT_EQ(Rows(a_, sourceRows), "Plc;Flow;");
  EXPECT_EQ(Rows(a_, "SELECT COUNT(*) FROM DeletedObjects"), "0;");
  EXPECT_TRUE(source.Events().empty());

  EXPECT_EQ(paster.Ask("paste Ports|" + other_), "ok 1");
  EXPECT_EQ(Rows(b_, "SELECT Name FROM Devices ORDER BY Name"), "Held;Plc;");
  EXPECT_EQ(Rows(b_, "SELECT Name FROM DataItems"), "Flow;");
  ASSERT_TRUE(source.WaitFor("removed Plc"));
  EXPECT_TRUE(source.Settle());
  EXPECT_EQ(Rows(a_, sourceRows), "");
  const std::string deleted = Rows(a_, "SELECT COUNT(*) FROM DeletedObjects");
  EXPECT_NE(deleted, "0;");

  // The cut is spent: a second paste copies and the source removes nothing more.
  EXPECT_EQ(paster.Ask("paste Ports|" + other_), "ok 1");
  EXPECT_EQ(Rows(b_, "SELECT Name FROM Devices ORDER BY Name"), "Copy_of_Plc;Held;Plc;");
  EXPECT_TRUE(source.Settle());
  EXPECT_EQ(std::count(source.Events().begin(), source.Events().end(), "removed Plc"), 1);
  EXPECT_EQ(Rows(a_, "SELECT COUNT(*) FROM DeletedObjects"), deleted);
  EXPECT_EQ(source.Ask("boxes"), "ok 0");

  EXPECT_EQ(manager.Quit(), 0);
  EXPECT_EQ(paster.Quit(), 0);
  EXPECT_EQ(source.Quit(), 0);
}

// A paste whose commit fails (another program reads the database past the wait) is said where it
// was made and confirms nothing: the cut objects stay in their source, which is told only of a
// paste that stored them.
TEST_F(ClipboardProcessesTest, ACutStaysInItsSourceWhileItsPasteCannotBeStored) {
  CPeerProcess source({"--peer"});
  CPeerProcess paster({"--peer"});
  ASSERT_NO_FATAL_FAILURE(OpenWithPlc(source, a_));
  ASSERT_EQ(paster.Ask("open " + b_), "ok");
  ASSERT_EQ(paster.Ask(std::string("add AddressSpaceRoot|") + kSpace + "|200|Other"), "ok");
  ASSERT_EQ(paster.Ask("wait 100"), "ok");
  ASSERT_EQ(source.Ask("cut Devices|" + plc_), "ok");
  {
    CHeldReader reader(b_);
    EXPECT_EQ(paster.Ask("paste Ports|" + other_), "ok 0");
  }
  EXPECT_EQ(paster.Ask("lastbox").rfind("ok The changes could not be stored in the configuration database", 0), 0u);
  EXPECT_EQ(Rows(b_, "SELECT COUNT(*) FROM Devices"), "0;");
  EXPECT_TRUE(source.Settle());
  EXPECT_TRUE(source.Events().empty());
  EXPECT_EQ(Rows(a_, "SELECT Name FROM Devices"), "Plc;");

  // Once the reader is gone, the same paste moves it.
  EXPECT_EQ(paster.Ask("paste Ports|" + other_), "ok 1");
  ASSERT_TRUE(source.WaitFor("removed Plc"));
  EXPECT_TRUE(source.Settle());
  EXPECT_EQ(Rows(b_, "SELECT Name FROM Devices"), "Plc;");
  EXPECT_EQ(Rows(a_, "SELECT COUNT(*) FROM Devices"), "0;");
  EXPECT_EQ(paster.Quit(), 0);
  EXPECT_EQ(source.Quit(), 0);
}

// The process that pastes a cut from another process on its database shows the move's result: the
// objects it had read at their old place leave it, a level with what it had read below it, while the
// source deletes their rows. A paste into another database leaves that database's objects alone,
// also those whose rows have the cut's IDs.
TEST_F(ClipboardProcessesTest, APasteOfACutFromItsDatabaseDropsThePastersObjectsAtTheOldPlace) {
  CPeerProcess source({"--peer"});
  CPeerProcess same({"--peer"});
  CPeerProcess other({"--peer"});
  const std::string tank = plc_ + "\\Tank";
  const std::string pump = plc_ + "\\Pump";
  // The same objects in both databases, made in the same order: their rows have the same IDs.
  for (const auto& [peer, database] : {std::pair{&source, a_}, std::pair{&other, b_}}) {
    ASSERT_NO_FATAL_FAILURE(OpenWithPlc(*peer, database));
    for (const char* folder : {"Tank", "Pump"})
      ASSERT_EQ(peer->Ask("add Devices|" + plc_ + "|40502|" + folder), "ok");
    for (const char* item : {"Level", "Temp"}) ASSERT_EQ(peer->Ask("add Folders|" + tank + "|203|" + item), "ok");
  }
  ASSERT_EQ(source.Ask("add Ports|" + line_ + "|201|Other"), "ok");
  const std::string items = "SELECT f.Name || '/' || i.Name || ':' || i.ID FROM DataItems i JOIN Folders f ON f.ID = "
                            "i.ParentID ORDER BY 1";
  ASSERT_EQ(Rows(a_, items), Rows(b_, items));
  ASSERT_EQ(same.Ask("open " + a_), "ok");

  const struct {
    const char* name;
    std::string cut;
    CPeerProcess* paster;
    std::string destination;
    std::string moved;
    std::vector<std::string> removed;
    const char* sourceRows;
    const char* otherRows;
  } cases[] = {
      {"an item into a process on the same database", "DataItems|" + tank + "\\Level", &same, "Folders|" + pump,
       "DataItems|" + pump + "\\Level", {"removed Level"}, "Plc/Pump;Plc/Tank;Pump/Level;Tank/Temp;",
       "Plc/Pump;Plc/Tank;Tank/Level;Tank/Temp;"},
      {"an item into a process on another database", "DataItems|" + tank + "\\Temp", &other, "Folders|" + pump,
       "DataItems|" + pump + "\\Temp", {}, "Plc/Pump;Plc/Tank;Pump/Level;",
       "Plc/Pump;Plc/Tank;Pump/Temp;Tank/Level;Tank/Temp;"},
      {"a folder with its item into a process on the same database", "Folders|" + pump, &same,
       "Devices|" + line_ + "\\Other", "Folders|" + line_ + "\\Other\\Pump", {"removed Level", "removed Pump"},
       "Other/Pump;Plc/Tank;Pump/Level;", "Plc/Pump;Plc/Tank;Pump/Temp;Tank/Level;Tank/Temp;"},
  };
  const std::string rows =
      "SELECT d.Name || '/' || f.Name FROM Folders f JOIN Devices d ON d.ID = f.ParentID UNION ALL "
      "SELECT f.Name || '/' || i.Name FROM DataItems i JOIN Folders f ON f.ID = i.ParentID ORDER BY 1";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CPeerProcess& paster = *c.paster;
    // The paster has read the object at the place it is cut from.
    ASSERT_EQ(paster.Ask("find " + c.cut), "ok 1");
    ASSERT_EQ(source.Ask("cut " + c.cut), "ok");
    const std::string name = c.cut.substr(c.cut.rfind('\\') + 1);
    const size_t said = paster.Events().size();
    EXPECT_EQ(paster.Ask("paste " + c.destination), "ok 1");
    ASSERT_TRUE(source.WaitFor("removed " + name));
    EXPECT_TRUE(source.Settle());
    EXPECT_EQ(Rows(a_, rows), c.sourceRows);
    EXPECT_EQ(Rows(b_, rows), c.otherRows);
    const std::vector<std::string> removed(paster.Events().begin() + static_cast<std::ptrdiff_t>(said),
                                           paster.Events().end());
    EXPECT_EQ(removed, c.removed);
    EXPECT_EQ(paster.Ask("find " + c.cut), c.removed.empty() ? "ok 1" : "ok 0");
    EXPECT_EQ(paster.Ask("find " + c.moved), "ok 1");
    EXPECT_EQ(paster.Ask("boxes"), "ok 0") << paster.Ask("lastbox");
  }
  for (CPeerProcess* peer : {&other, &same, &source}) EXPECT_EQ(peer->Quit(), 0);
}

}  // namespace
}  // namespace quarnel::test

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--peer") return quarnel::test::RunPeer(argc, argv);
  if (argc > 1 && std::string(argv[1]) == "--window") return quarnel::test::RunWindowPeer(argc, argv);
  // A peer that ended (crashed) fails the test that writes to it, not the whole program.
  signal(SIGPIPE, SIG_IGN);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
