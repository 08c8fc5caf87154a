// The history of selected levels: its length, Back and Forward, and what a deletion leaves of it.

#include "tests/configurator/document/DocumentFixture.h"

namespace quarnel::test {
namespace {

// Follows the document's list of visited level handles and the position of the current one in it.
// Tests select levels, step through the list or delete from it, and compare the whole list as one
// line of names. Selecting adds an entry behind the current one, while Back and Forward only move
// the position, so the brackets in that line show which of the two happened.
class HistoryTest : public DocumentFixture {
 protected:
  void Select(CTagItem* item) { ASSERT_TRUE(document_.SetCurrentLevel(item->GetHandle(), nullptr, TRUE)); }
  std::string Current() {
    std::string name;
    if (CTagItem* item = document_.GetCurrentItem()) document_.GetItemName(item, name, TRUE);
    return name;
  }
  // The entries' names, the current one in brackets.
  std::string History() {
    std::string text;
    const std::vector<DWORD> handles = document_.GetHistoryHandles();
    for (size_t i = 0; i < handles.size(); ++i) {
      std::string name = "?";
      // A handle whose object is gone stays "?", so an entry left behind by a deletion would show.
      if (CTagItem* item = document_.GetDBAccess().FindItem(handles[i])) document_.GetItemName(item, name, TRUE);
      if (static_cast<int>(i) == document_.GetHistoryPosition()) name = "[" + name + "]";
      text += (text.empty() ? "" : " ") + name;
    }
    return text;
  }
  // Names start at P1, so ports[i] is named one higher than its index: ports[0] is P1.
  std::vector<CTagLevel*> Ports(int count) {
    std::vector<CTagLevel*> ports;
    for (int i = 1; i <= count; ++i)
      ports.push_back(AddLevel(AddressSpace(), 200, {{"Name", CComVariant((L"P" + std::to_wstring(i)).c_str())}}));
    return ports;
  }
};

TEST_F(HistoryTest, KeepsTheLastTenAndStepsBackToTheOldest) {
  EXPECT_FALSE(document_.CanGoBack());
  EXPECT_FALSE(document_.CanGoForward());
  const std::vector<CTagLevel*> ports = Ports(12);
  Select(ports[0]);
  EXPECT_FALSE(document_.CanGoBack());
  EXPECT_FALSE(document_.CanGoForward());
  for (size_t i = 1; i < ports.size(); ++i) Select(ports[i]);
  Select(ports.back());  // already current: no entry
  // Of twelve levels P1 and P2 have dropped off the front.
  EXPECT_EQ(History(), "P3 P4 P5 P6 P7 P8 P9 P10 P11 [P12]");
  // Nine steps lead from the last of ten entries to the first. They go through the menu command,
  // so its routing is covered too.
  for (int step = 0; step < 9; ++step) {
    ASSERT_TRUE(document_.CanGoBack()) << step;
    document_.OnCmdMsg(32886, CCmdTarget::Call::Execute, nullptr);
  }
  EXPECT_EQ(Current(), "P3");
  EXPECT_FALSE(document_.CanGoBack());
  EXPECT_EQ(History(), "[P3] P4 P5 P6 P7 P8 P9 P10 P11 P12");
  document_.OnCmdMsg(32887, CCmdTarget::Call::Execute, nullptr);
  EXPECT_EQ(Current(), "P4");
}

TEST_F(HistoryTest, ASelectionAfterBackDropsTheLaterEntries) {
  const std::vector<CTagLevel*> ports = Ports(5);
  for (int i = 0; i < 4; ++i) Select(ports[i]);
  document_.GoBack(nullptr);
  document_.GoBack(nullptr);
  // Two steps back from P4 end at P2, with P3 and P4 still there for Forward. Selecting P5 next
  // cuts both off.
  EXPECT_EQ(History(), "P1 [P2] P3 P4");
  EXPECT_TRUE(document_.CanGoForward());
  Select(ports[4]);
  EXPECT_EQ(History(), "P1 P2 [P5]");
  EXPECT_FALSE(document_.CanGoForward());
  // A step with nothing to go to does nothing.
  document_.GoForward(nullptr);
  EXPECT_EQ(History(), "P1 P2 [P5]");
  EXPECT_EQ(Current(), "P5");
}

TEST_F(HistoryTest, ABackStepThatIsRefusedKeepsTheLevel) {
  const std::vector<CTagLevel*> ports = Ports(2);
  Select(ports[0]);
  Select(ports[1]);
  document_.SetModifiedFlag(TRUE);
  // The modified flag makes the step ask first, and Cancel refuses it. The one box below proves
  // that the question came.
  services_.answers = {IDCANCEL};
  document_.GoBack(nullptr);
  EXPECT_EQ(Current(), "P2");
  EXPECT_EQ(services_.boxes.size(), 1u);
}

TEST_F(HistoryTest, ADeletionDropsItsEntriesAndNeighboursThatBecomeEqualCollapse) {
  CTagLevel* device = PortAndDevice();
  CTagLevel* port = device->GetParent();
  CTagLevel* folder = AddLevel(device, 40502, {{"Name", CComVariant(L"F")}});
  CTagLevel* other = AddLevel(AddressSpace(), 200, {{"Name", CComVariant(L"Other")}});
  struct Case {
    const char* name;
    // Counted from the last of six entries: three steps back from the final Line reach F, one
    // reaches Other.
    int backSteps;
    const char* after;
  } cases[] = {
      // F goes: its next entry, Line, takes its place and collapses into the Line before it.
      {"current deleted", 3, "[Line] Other Line"},
      {"current kept", 1, "Line [Other] Line"},
      {"current last", 0, "Line Other [Line]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Line, Plc, F, Line, Other, Line (a fresh device each time).
    CTagLevel* plc = device;
    CTagLevel* f = folder;
    // The first case uses up the device made above, since it is deleted at the end. Later cases
    // build their own under the same port, which survives along with Other.
    if (plc == nullptr) {
      plc = AddLevel(port, 201, {{"Name", CComVariant(L"Plc")}});
      f = AddLevel(plc, 40502, {{"Name", CComVariant(L"F")}});
    }
    device = nullptr;
    // Entries of the case before would shift the positions that backSteps counts on.
    document_.ClearHistory();
    for (CTagItem* level : std::vector<CTagItem*>{port, plc, f, port, other, port}) {
      ASSERT_TRUE(document_.SetCurrentLevel(level->GetHandle(), nullptr, FALSE));
    }
    for (int i = 0; i < c.backSteps; ++i) document_.GoBack(nullptr);
    // Deleting Plc takes F with it, so two neighbouring entries vanish at once and the Line on
    // either side of them meet. Only one of the two stays.
    ASSERT_TRUE(document_.DeleteItem(plc, nullptr, TRUE)) << services_.Shown();
    EXPECT_EQ(History(), c.after);
  }
}

}  // namespace
}  // namespace quarnel::test
