// Drags between the windows of configurator processes through the window system (ctest runs this
// under xvfb-run): the test moves the real mouse with xdotool from a row of one window onto a row of
// another, as a user does, and waits for what the windows say (WindowPeer.h), never for time to
// pass. The window system ends a drag for its source as the button is released, before a drop in
// another process has read the data: a move deletes its source only once the drop has stored the
// copy, and whatever a drop did not store stays where it was.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>

#include "configurator/document/OPCDocument.h"
#include "tests/configurator/clipboard/PeerProcess.h"
#include "tests/configurator/clipboard/ProcessesFixture.h"
#include "tests/configurator/database/DatabaseTestSupport.h"

namespace quarnel::test {
namespace {

// How long a window may take to answer a drag over its row before the mouse moves there again.
constexpr int kHoverAnswerMs = 15000;

struct SPoint {
  int x;
  int y;
};

// Runs xdotool with the arguments on the X display; true when it did.
bool XDo(const std::string& arguments) { return std::system(("xdotool " + arguments).c_str()) == 0; }

bool MoveMouse(int x, int y) { return XDo("mousemove " + std::to_string(x) + " " + std::to_string(y)); }

// The point of a peer's "ok <x> <y>".
std::optional<SPoint> PointOf(const std::string& answer) {
  std::istringstream text(answer);
  std::string ok;
  SPoint point{};
  if (!(text >> ok >> point.x >> point.y) || ok != "ok") return std::nullopt;
  return point;
}

// Clicks the left button where the peer's answer to the question puts it: on a row, whose window
// then takes the keys (ask it "active"), or on a box's button. The peer's answer when it has no point.
std::string ClickAt(CPeerProcess& peer, const std::string& question) {
  const std::string answer = peer.Ask(question);
  const std::optional<SPoint> point = PointOf(answer);
  if (!point) return answer;
  return MoveMouse(point->x, point->y) && XDo("click 1") ? "ok" : "no mouse";
}

// Types the keys ("ctrl+x", "Delete") into the window that has the keys.
bool Keys(const std::string& keys) { return XDo("key " + keys); }

size_t CountRemoved(const CPeerProcess& peer) {
  return static_cast<size_t>(std::count_if(peer.Events().begin(), peer.Events().end(),
                                           [](const std::string& said) { return said.starts_with("removed "); }));
}

class DragProcessesTest : public ProcessesFixture {
 protected:
  void SetUp() override {
    ProcessesFixture::SetUp();
    ASSERT_TRUE(XDo("version >/dev/null")) << "needs xdotool (scripts/install-deps.sh)";
  }

  // Drags the source window's row ("tree|..." or "list|...") with the left button onto the target
  // window's tree row ("<table>|<path>", shown as name); what the target said of the drop.
  static std::string Drag(CPeerProcess& source, const std::string& from, CPeerProcess& target, const std::string& to,
                          const std::string& name) {
    // What either said of an earlier drag is passed.
    if (!source.Settle() || !target.Settle()) return "peer gone";
    source.Forget();
    target.Forget();
    const std::string startRow = source.Ask("where " + from);
    const std::string endRow = target.Ask("where tree|" + to);
    const std::optional<SPoint> start = PointOf(startRow);
    const std::optional<SPoint> end = PointOf(endRow);
    if (!start || !end) return "no rows: " + startRow + ", " + endRow;
    // Pressed on the row and moved past the drag distance.
    if (!MoveMouse(start->x, start->y) || !XDo("mousedown 1")) return "no mouse";
    for (int step : {4, 12, 24}) MoveMouse(start->x + step, start->y);
    if (source.Next("dragging").empty()) {
      XDo("mouseup 1");
      return "no drag";
    }
    // Over the row until the target has answered there: the dragging window tells a window of
    // the mouse again only once that window answered the place before.
    const std::string wanted = "over " + name + " " + std::to_string(COPCDocument::kDropEffectMove);
    bool answered = false;
    for (int attempt = 0; attempt < 4 && !answered; ++attempt) {
      MoveMouse(end->x, end->y + attempt % 2);
      std::string over;
      while (!answered && !(over = target.Next("over ", kHoverAnswerMs)).empty()) answered = over == wanted;
    }
    XDo("mouseup 1");
    return answered ? target.Next("dropped ") : "not over " + name;
  }

  static std::string Folders(const std::string& database) {
    return Rows(database,
                "SELECT d.Name || '/' || f.Name FROM Folders f JOIN Devices d ON d.ID = f.ParentID ORDER BY 1");
  }
  static std::string Items(const std::string& database) {
    return Rows(database,
                "SELECT f.Name || '/' || i.Name FROM DataItems i JOIN Folders f ON f.ID = i.ParentID ORDER BY 1");
  }

  const std::string box_ = std::string(kSpace) + "\\Held\\Box";
};

TEST_F(DragProcessesTest, AMoveToAnotherWindowDeletesItsSourceOnlyOnceTheDropStoredIt) {
  // The first window makes the objects; the second opens the same database, the third another.
  CPeerProcess first({"--window", a_});
  ASSERT_EQ(first.Ask("place 0|0|630|700"), "ok");
  ASSERT_EQ(first.Ask(std::string("add AddressSpaceRoot|") + kSpace + "|200|Line"), "ok");
  for (const char* device : {"Plc", "Other"}) ASSERT_EQ(first.Ask("add Ports|" + line_ + "|201|" + device), "ok");
  for (const auto& [folder, item] : {std::pair{"F1", "Flow"}, {"F2", "Level"}, {"F3", "Speed"}, {"F4", "Temp"}}) {
    ASSERT_EQ(first.Ask("add Devices|" + plc_ + "|40502|" + folder), "ok");
    ASSERT_EQ(first.Ask("add Folders|" + plc_ + "\\" + folder + "|203|" + item), "ok");
  }
  CPeerProcess second({"--window", a_});
  ASSERT_EQ(second.Ask("place 650|0|630|480"), "ok");
  CPeerProcess third({"--window", b_});
  ASSERT_EQ(third.Ask("place 650|510|630|480"), "ok");
  ASSERT_EQ(third.Ask(std::string("add AddressSpaceRoot|") + kSpace + "|200|Held"), "ok");
  ASSERT_EQ(third.Ask(std::string("add Ports|") + kSpace + "\\Held|201|Box"), "ok");
  for (CPeerProcess* peer : {&first, &second}) ASSERT_EQ(peer->Ask("wait 100"), "ok");
  ASSERT_EQ(Folders(a_), "Plc/F1;Plc/F2;Plc/F3;Plc/F4;");
  ASSERT_EQ(Items(a_), "F1/Flow;F2/Level;F3/Speed;F4/Temp;");

  const struct {
    const char* name;
    std::string from;
    CPeerProcess* target;
    std::string to;
    const char* toName;
    // Another program reads the database: the drop's commit fails.
    bool held;
    // What the source then removes (null: nothing) and what the target says (null: nothing).
    const char* removed;
    const char* box;
    const char* folders;
    const char* items;
    const char* otherFolders;
    const char* otherItems;
  } cases[] = {
      {"a folder with its item from the tree onto a device, one database", "tree|Folders|" + plc_ + "\\F1",
       &second, "Devices|" + line_ + "\\Other", "Other", false, "F1", nullptr,
       "Other/F1;Plc/F2;Plc/F3;Plc/F4;", "F1/Flow;F2/Level;F3/Speed;F4/Temp;", "", ""},
      {"an item from the list onto its own folder, which refuses it", "list|DataItems|" + plc_ + "\\F2\\Level",
       &second, "Folders|" + plc_ + "\\F2", "F2", false, nullptr,
       "The destination item is the same as the source item.", "Other/F1;Plc/F2;Plc/F3;Plc/F4;",
       "F1/Flow;F2/Level;F3/Speed;F4/Temp;", "", ""},
      {"a folder whose drop cannot be stored", "tree|Folders|" + plc_ + "\\F3", &second,
       "Devices|" + line_ + "\\Other", "Other", true, nullptr,
       "The changes could not be stored in the configuration database", "Other/F1;Plc/F2;Plc/F3;Plc/F4;",
       "F1/Flow;F2/Level;F3/Speed;F4/Temp;", "", ""},
      {"a folder with its item from the list into another database", "list|Folders|" + plc_ + "\\F4", &third,
       "Devices|" + box_, "Box", false, "F4", nullptr, "Other/F1;Plc/F2;Plc/F3;", "F1/Flow;F2/Level;F3/Speed;",
       "Box/F4;", "F4/Temp;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t removedBefore = CountRemoved(first);
    const std::string boxesBefore = c.target->Ask("boxes");
    const std::string sourceBoxes = first.Ask("boxes");
    std::optional<CHeldReader> reader;
    if (c.held) reader.emplace(a_);
    const std::string dropped = Drag(first, c.from, *c.target, c.to, c.toName);
    reader.reset();
    EXPECT_EQ(dropped, "dropped " + std::to_string(c.removed != nullptr ? COPCDocument::kDropEffectMove
                                                                        : COPCDocument::kDropEffectNone));
    // The source hears of the stored copy after the drop, and only then deletes.
    if (c.removed != nullptr) {
      EXPECT_TRUE(first.WaitFor(std::string("removed ") + c.removed));
    }
    EXPECT_TRUE(first.Settle());
    EXPECT_EQ(CountRemoved(first) > removedBefore, c.removed != nullptr);
    if (c.box != nullptr) {
      EXPECT_NE(c.target->Ask("lastbox").find(c.box), std::string::npos) << c.target->Ask("lastbox");
    } else {
      EXPECT_EQ(c.target->Ask("boxes"), boxesBefore) << c.target->Ask("lastbox");
    }
    EXPECT_EQ(Folders(a_), c.folders);
    EXPECT_EQ(Items(a_), c.items);
    EXPECT_EQ(Folders(b_), c.otherFolders);
    EXPECT_EQ(Items(b_), c.otherItems);
    EXPECT_EQ(first.Ask("boxes"), sourceBoxes) << first.Ask("lastbox");
  }
  for (CPeerProcess* peer : {&third, &second, &first}) EXPECT_EQ(peer->Quit(), 0);
}

// A paste in the second window confirms a cut of the first while a box or dialog of the first is
// open over the cut folder: the folder goes only once nothing is open, so the box's answer still
// finds it, and the folder with its item is then in the database once, where it was pasted.
TEST_F(DragProcessesTest, ACutPastedWhileItsWindowAsksAboutItGoesOnlyOnceTheQuestionIsAnswered) {
  CPeerProcess first({"--window", a_});
  ASSERT_EQ(first.Ask("place 0|0|630|700"), "ok");
  ASSERT_EQ(first.Ask(std::string("add AddressSpaceRoot|") + kSpace + "|200|Line"), "ok");
  for (const char* device : {"Plc", "Other"}) ASSERT_EQ(first.Ask("add Ports|" + line_ + "|201|" + device), "ok");
  for (const auto& [folder, item] : {std::pair{"F3", "Speed"}, {"F5", "Mass"}}) {
    ASSERT_EQ(first.Ask("add Devices|" + plc_ + "|40502|" + folder), "ok");
    ASSERT_EQ(first.Ask("add Folders|" + plc_ + "\\" + folder + "|203|" + item), "ok");
  }
  CPeerProcess second({"--window", a_});
  ASSERT_EQ(second.Ask("place 650|0|630|480"), "ok");

  const struct {
    const char* name;
    const char* folder;
    const char* item;
    // The keys that open the box over the cut folder, and the button that answers it.
    const char* keys;
    const char* button;
  } cases[] = {
      {"the question whether to delete the folder, answered Yes", "F3", "Speed", "Delete", "Yes"},
      {"the Multiply dialog of the folder, OK", "F5", "Mass", "ctrl+m", "OK"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = plc_ + "\\" + c.folder;
    const std::string where = "SELECT d.Name || '/' || f.Name || '/' || i.Name FROM DataItems i JOIN Folders f ON "
                              "f.ID = i.ParentID JOIN Devices d ON d.ID = f.ParentID WHERE f.Name = '" +
                              std::string(c.folder) + "'";
    ASSERT_TRUE(first.Settle());
    first.Forget();
    ASSERT_EQ(first.Ask("shownext"), "ok");
    ASSERT_EQ(ClickAt(first, "where row|Folders|" + folder), "ok");
    ASSERT_EQ(first.Ask("active"), "ok");
    ASSERT_TRUE(Keys("ctrl+x"));
    ASSERT_EQ(first.Next("cut "), std::string("cut ") + c.folder);
    ASSERT_TRUE(Keys(c.keys));
    ASSERT_EQ(first.Next("modal"), "modal");

    ASSERT_EQ(ClickAt(second, "where row|Devices|" + line_ + "\\Other"), "ok");
    ASSERT_EQ(second.Ask("active"), "ok");
    ASSERT_TRUE(Keys("ctrl+v"));
    // The paste's commit, then its confirmation read by the first window inside the box's loop.
    ASSERT_EQ(first.Next("confirmation heard"), "confirmation heard");
    const std::string pasted = "Other/" + std::string(c.folder) + "/" + c.item + ";";
    ASSERT_NE(Rows(a_, where).find(pasted), std::string::npos);
    ASSERT_TRUE(second.Settle());
    EXPECT_TRUE(first.Settle()) << "the first window ended";
    EXPECT_EQ(first.Next("removed ", 0), "") << "deleted under the open box";
    EXPECT_EQ(Rows(a_, where + " ORDER BY 1"), pasted + "Plc/" + c.folder + "/" + c.item + ";");

    ASSERT_EQ(ClickAt(first, std::string("where button|") + c.button), "ok");
    EXPECT_TRUE(first.WaitFor(std::string("removed ") + c.folder));
    EXPECT_TRUE(first.Settle()) << "the first window ended";
    EXPECT_EQ(Rows(a_, where), std::string("Other/") + c.folder + "/" + c.item + ";");
    EXPECT_EQ(first.Ask("where tree|Folders|" + folder), "failed no object " + folder);
  }
  for (CPeerProcess* peer : {&second, &first}) EXPECT_EQ(peer->Quit(), 0);
}

// The window a move from another window of its database is dropped on shows the move's result: the
// object it showed at the old place leaves its tree, while the dragging window deletes the row.
TEST_F(DragProcessesTest, AMoveDroppedFromAnotherWindowLeavesTheDroppingWindowsOldPlace) {
  const std::string tank = plc_ + "\\Tank";
  const std::string pump = plc_ + "\\Pump";
  CPeerProcess first({"--window", a_});
  ASSERT_EQ(first.Ask("place 0|0|630|700"), "ok");
  ASSERT_EQ(first.Ask(std::string("add AddressSpaceRoot|") + kSpace + "|200|Line"), "ok");
  ASSERT_EQ(first.Ask("add Ports|" + line_ + "|201|Plc"), "ok");
  for (const char* folder : {"Tank", "Pump"}) ASSERT_EQ(first.Ask("add Devices|" + plc_ + "|40502|" + folder), "ok");
  ASSERT_EQ(first.Ask("add Folders|" + tank + "|203|Level"), "ok");
  CPeerProcess second({"--window", a_});
  ASSERT_EQ(second.Ask("place 650|0|630|700"), "ok");
  // The second window shows the item in the folder it is dragged from.
  ASSERT_EQ(second.Ask("where tree|DataItems|" + tank + "\\Level").rfind("ok ", 0), 0u);

  EXPECT_EQ(Drag(first, "tree|DataItems|" + tank + "\\Level", second, "Folders|" + pump, "Pump"),
            "dropped " + std::to_string(COPCDocument::kDropEffectMove));
  EXPECT_TRUE(first.WaitFor("removed Level"));
  EXPECT_TRUE(first.Settle());
  EXPECT_EQ(Items(a_), "Pump/Level;");
  // Said while the drop ran, before its end.
  EXPECT_EQ(CountRemoved(second), 1u);
  EXPECT_EQ(std::count(second.Events().begin(), second.Events().end(), "removed Level"), 1);
  EXPECT_EQ(second.Ask("where tree|DataItems|" + tank + "\\Level"), "failed no object " + tank + "\\Level");
  EXPECT_EQ(second.Ask("where tree|DataItems|" + pump + "\\Level").rfind("ok ", 0), 0u);
  for (CPeerProcess* peer : {&first, &second}) EXPECT_EQ(peer->Ask("boxes"), "ok 0") << peer->Ask("lastbox");
  for (CPeerProcess* peer : {&second, &first}) EXPECT_EQ(peer->Quit(), 0);
}

}  // namespace
}  // namespace quarnel::test
