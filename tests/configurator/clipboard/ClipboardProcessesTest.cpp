// Cut and paste between configurator processes through a real X clipboard (ctest runs this under
// xvfb-run). The test starts this program again as peers: each holds a document on the clipboard
// and its cut socket, reads commands from stdin and answers, and tells what its document removed,
// on stdout. Every step waits for a peer's answer or event, never for time to pass.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <sstream>

#include "configurator/database/TransactionOb.h"
#include "configurator/document/ClipboardData.h"
#include "configurator/document/ClipboardOffer.h"
#include "configurator/document/DataStorage.h"
#include "configurator/document/DocumentStrings.h"
#include "configurator/document/QuarnelConfiguratorDoc.h"
#include "configurator/ui/app/ConfiguratorStrings.h"
#include "configurator/ui/app/ConfiguratorUIServices.h"
#include "platform/kernel/text.h"
#include "platform/ui/core/ViewBase.h"
#include "tests/configurator/database/DatabaseTestSupport.h"
#include "tests/support/TempRegistry.h"
#include "tests/support/ui/DatabaseFolder.h"
#include "tests/support/ui/DialogRecorder.h"
#include "tests/support/ui/MessageBoxRecorder.h"

namespace quarnel::test {
namespace {

// ---- the peer ----

// Commands, one a line, fields split by '|':
//   open <path> | add <parent table>|<parent path>|<type>|<name> | cut <table>|<path>
//   paste <table>|<path> | read | boxes | lastbox | ping | quit | wait <ms> (for a database lock)
//   drag <table>|<path> (as a view starts a drag: its scope opened, the data offered on the
//   clipboard) | drop <table>|<path>|<effect> | dragend <effect> (as the view ends the drag)
// Each answers "ok [value]" or "failed <why>"; "removed <name>" is said when the document removes
// an object.
class CPeer : public CViewBase {
 public:
  CPeer() { document_.AddView(this); }
  ~CPeer() override { document_.RemoveView(this); }
  CPeer(const CPeer&) = delete;
  CPeer& operator=(const CPeer&) = delete;

  void OnUpdate(CViewBase*, LONG_PTR hint, CObject* object) override {
    if (hint != COPCDocument::kHintItemRemoved) return;
    std::string name;
    if (auto* item = dynamic_cast<CTagItem*>(object)) document_.GetItemName(item, name, TRUE);
    Say("removed " + name);
  }

  // Reads what stdin holds and runs each whole line.
  void ReadInput() {
    char buffer[4096];
    const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
    if (got <= 0) {
      QApplication::quit();
      return;
    }
    pending_.append(buffer, static_cast<size_t>(got));
    for (size_t end = pending_.find('\n'); end != std::string::npos; end = pending_.find('\n')) {
      const std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      Say(Run(line));
    }
  }

 private:
  static void Say(const std::string& line) {
    std::fwrite((line + "\n").data(), 1, line.size() + 1, stdout);
    std::fflush(stdout);
  }
  static std::vector<std::string> Fields(const std::string& text) {
    std::vector<std::string> fields;
    std::stringstream stream(text);
    for (std::string field; std::getline(stream, field, '|');) fields.push_back(field);
    return fields;
  }
  CTagItem* Find(const std::string& table, const std::string& path) {
    return document_.FindItemByLocationPath(path, table);
  }

  std::string Run(const std::string& line) {
    const size_t blank = line.find(' ');
    const std::string verb = line.substr(0, blank);
    const std::vector<std::string> fields = Fields(blank == std::string::npos ? "" : line.substr(blank + 1));
    if (verb == "open" && fields.size() == 1)
      return document_.OnOpenDocument(platform::text::ToWide(fields[0]).c_str()) ? "ok" : "failed open";
    if (verb == "add" && fields.size() == 4) {
      auto* parent = dynamic_cast<CTagLevel*>(Find(fields[0], fields[1]));
      CTagItem* item = parent != nullptr ? document_.InsertNewItem(parent, std::stoi(fields[2])) : nullptr;
      if (item == nullptr) return "failed no parent " + fields[1];
      document_.SetItemValueByName(item, "Name", CComVariant(platform::text::ToWide(fields[3]).c_str()), FALSE);
      return document_.SaveItemEdit(item, nullptr, TRUE) ? "ok" : "failed save " + document_.GetLastErrorText();
    }
    if (verb == "cut" && fields.size() == 2) {
      CTagItem* item = Find(fields[0], fields[1]);
      return item != nullptr && document_.CopyItemsToClipboard(item, TRUE) ? "ok" : "failed cut";
    }
    if (verb == "paste" && fields.size() == 2) {
      CTagItem* destination = Find(fields[0], fields[1]);
      if (destination == nullptr) return "failed no destination";
      return std::string("ok ") + (document_.PasteFromClipboard(destination) ? "1" : "0");
    }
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
    if (verb == "drag" && fields.size() == 2) return Drag(Find(fields[0], fields[1]));
    if (verb == "drop" && fields.size() == 3) {
      CTagItem* destination = Find(fields[0], fields[1]);
      std::unique_ptr<IClipboardData> data = services_.GetClipboard();
      if (destination == nullptr || data == nullptr) return "failed no destination or data";
      return std::string("ok ") + (document_.DoDrop(*data, destination->GetHandle(), std::stoi(fields[2])) ? "1" : "0");
    }
    if (verb == "dragend" && fields.size() == 1) return EndDrag(std::stoi(fields[0]));
    if (verb == "wait" && fields.size() == 1) {
      platform::oledb::SetBusyTimeoutMs(std::stoi(fields[0]));
      return "ok";
    }
    if (verb == "boxes") return "ok " + std::to_string(boxes_.Boxes().size());
    if (verb == "lastbox") {
      if (boxes_.Boxes().empty()) return "failed no box";
      std::string text = platform::text::ToUtf8(boxes_.Boxes().back().text);
      std::replace(text.begin(), text.end(), '\n', ' ');
      return "ok " + text;
    }
    if (verb == "ping") return "ok";
    if (verb == "quit") {
      QApplication::quit();
      return "ok";
    }
    return "failed unknown " + line;
  }

  // What a view's drag of the object does until the drop: its scope, its data on offer.
  std::string Drag(CTagItem* item) {
    auto* level = dynamic_cast<CTagLevel*>(item);
    if (level == nullptr || dragScope_) return "failed no level or a drag runs";
    auto storage = std::make_shared<CDataStorage>(&document_, FALSE, FALSE);
    storage->AddLevel(level, FALSE, nullptr);
    auto offer = std::make_shared<CClipboardOffer>();
    document_.RenderDataSource(*offer, storage, FALSE);
    offer->SetData(document_.GetDummyFormatName(), {});
    dragScope_ = std::make_unique<CTransactionOb>(&document_, CTransactionOb::kPaste);
    dragged_ = level->GetHandle();
    return services_.SetClipboard(offer) ? "ok" : "failed clipboard";
  }
  // The drag ended with the effect: a move deletes the object; "ok 1" when the scope's rows are stored.
  std::string EndDrag(int effect) {
    if (!dragScope_) return "failed no drag";
    CTagItem* item = document_.GetDBAccess().FindItem(dragged_);
    if (effect == COPCDocument::kDropEffectMove && item != nullptr) document_.DeleteItem(item, nullptr, FALSE);
    const bool stored = document_.EndScope(*dragScope_);
    dragScope_.reset();
    return stored ? "ok 1" : "ok 0";
  }

  MessageBoxRecorder boxes_;
  // A peer never waits for a person: the errors dialogs are answered too.
  DialogRecorder dialogs_;
  CConfiguratorUIServices services_;
  CQuarnelConfiguratorDoc document_;
  std::string pending_;
  std::unique_ptr<CTransactionOb> dragScope_;
  DWORD dragged_ = 0;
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
    result = QApplication::exec();
  }
  return result;
}

// ---- the test's side ----

// A peer process and its two pipes.
class CPeerProcess {
 public:
  CPeerProcess() {
    int toPeer[2];
    int fromPeer[2];
    if (pipe(toPeer) != 0 || pipe(fromPeer) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(toPeer[0], STDIN_FILENO);
      dup2(fromPeer[1], STDOUT_FILENO);
      for (int fd : {toPeer[0], toPeer[1], fromPeer[0], fromPeer[1]}) close(fd);
      execl("/proc/self/exe", "peer", "--peer", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(toPeer[0]);
    close(fromPeer[1]);
    input_ = toPeer[1];
    output_ = fdopen(fromPeer[0], "r");
  }
  ~CPeerProcess() {
    if (input_ >= 0) close(input_);
    if (output_ != nullptr) fclose(output_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  CPeerProcess(const CPeerProcess&) = delete;
  CPeerProcess& operator=(const CPeerProcess&) = delete;

  // Sends the command and waits for its answer; events said before it are kept.
  std::string Ask(const std::string& command) {
    const std::string line = command + "\n";
    if (write(input_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return "failed write";
    for (;;) {
      const std::string said = ReadLine();
      if (said.empty() || said.starts_with("ok") || said.starts_with("failed")) return said;
      events_.push_back(said);
    }
  }
  // Waits until the peer says the event.
  bool WaitFor(const std::string& event) {
    for (;;) {
      if (std::find(events_.begin(), events_.end(), event) != events_.end()) return true;
      const std::string said = ReadLine();
      if (said.empty()) return false;
      events_.push_back(said);
    }
  }
  const std::vector<std::string>& Events() const { return events_; }
  // Returns once the peer has handled whatever reached its sockets before the call: the first
  // answer may come from the pass of its event loop that also sees them, the second from a later one.
  bool Settle() { return Ask("ping") == "ok" && Ask("ping") == "ok"; }
  // Quits the peer; its exit status.
  int Quit() {
    Ask("quit");
    int status = -1;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  // One line without its end; empty when the peer has gone.
  std::string ReadLine() {
    char* line = nullptr;
    size_t size = 0;
    const ssize_t got = output_ != nullptr ? getline(&line, &size, output_) : -1;
    std::string text = got > 0 ? std::string(line, static_cast<size_t>(got)) : std::string();
    std::free(line);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }

  pid_t pid_ = -1;
  int input_ = -1;
  FILE* output_ = nullptr;
  std::vector<std::string> events_;
};

constexpr const char* kSpace = "\\\\Address Space";

// Two databases in a folder of their own, and the location paths of the objects the tests make.
class ClipboardProcessesTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display: run under xvfb-run"; }

  TempRegistry registry_;
  DatabaseFolder folder_;
  const std::string a_ = platform::text::ToUtf8(folder_.Database("A.mdb"));
  const std::string b_ = platform::text::ToUtf8(folder_.Database("B.mdb"));
  const std::string line_ = std::string(kSpace) + "\\Line";
  const std::string plc_ = line_ + "\\Plc";
  const std::string other_ = std::string(kSpace) + "\\Other";

  // The peer on the database, with the port Line and its device Plc made.
  void OpenWithPlc(CPeerProcess& peer, const std::string& database) {
    ASSERT_EQ(peer.Ask("open " + database), "ok");
    ASSERT_EQ(peer.Ask(std::string("add AddressSpaceRoot|") + kSpace + "|200|Line"), "ok");
    ASSERT_EQ(peer.Ask("add Ports|" + line_ + "|201|Plc"), "ok");
  }
};

TEST_F(ClipboardProcessesTest, APasteInAnotherProcessMovesACutDeviceOnlyOnceItTookIt) {
  CPeerProcess source;
  CPeerProcess paster;
  CPeerProcess manager;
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
  CPeerProcess source;
  CPeerProcess paster;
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

// Two windows on one database: a drag keeps its scope open until its drop returns, yet takes no
// lock before it writes, so the other window's drop stores the objects and the move then deletes
// its source. A drop that cannot be stored leaves the source whole.
TEST_F(ClipboardProcessesTest, ADragMovesBetweenTwoWindowsOnOneDatabaseOnlyWhatTheDropStored) {
  CPeerProcess first;
  CPeerProcess second;
  ASSERT_NO_FATAL_FAILURE(OpenWithPlc(first, a_));
  ASSERT_EQ(first.Ask("add Ports|" + line_ + "|201|Other"), "ok");
  ASSERT_EQ(first.Ask("add Devices|" + plc_ + "|40502|F"), "ok");
  ASSERT_EQ(first.Ask("add Folders|" + plc_ + "\\F|203|Flow"), "ok");
  ASSERT_EQ(second.Ask("open " + a_), "ok");
  for (CPeerProcess* peer : {&first, &second}) ASSERT_EQ(peer->Ask("wait 100"), "ok");
  const std::string folders = "SELECT d.Name || '/' || f.Name FROM Folders f JOIN Devices d ON d.ID = f.ParentID";
  for (const bool stored : {false, true}) {
    SCOPED_TRACE(stored ? "stored" : "not stored");
    ASSERT_EQ(first.Ask("drag Folders|" + plc_ + "\\F"), "ok");
    std::optional<CHeldReader> reader;
    if (!stored) reader.emplace(a_);
    const std::string dropped = second.Ask("drop Devices|" + line_ + "\\Other|2");
    reader.reset();
    EXPECT_EQ(dropped, stored ? "ok 1" : "ok 0");
    // The window system tells the dragging window the effect the drop answered.
    EXPECT_EQ(first.Ask(std::string("dragend ") + (dropped == "ok 1" ? "2" : "0")), "ok 1");
    EXPECT_EQ(Rows(a_, folders), stored ? "Other/F;" : "Plc/F;");
    EXPECT_EQ(Rows(a_, "SELECT Name FROM DataItems"), "Flow;");
  }
  EXPECT_EQ(second.Quit(), 0);
  EXPECT_EQ(first.Quit(), 0);
}

}  // namespace
}  // namespace quarnel::test

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--peer") return quarnel::test::RunPeer(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
