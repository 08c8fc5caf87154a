// The monitor link on a fake connection: connect and its failure, item name paths and item IDs
// (cached until a save), the monitored items, and the update queue that keeps the newest value.

#include <functional>
#include <map>
#include <thread>

#include "configurator/database/DatabaseStrings.h"
#include "configurator/monitor/DataUpdateQueue.h"
#include "platform/ui/core/framework.h"
#include "tests/configurator/document/DocumentFixture.h"

namespace quarnel::test {
namespace {

// What the fake server was asked, shared with the test after the document took the connection.
struct SFakeServer {
  // Puts a scripted server behind the document's monitor connection and checks the order and text
  // of the calls that reach it. The document gets its connection from CMonitorServices and owns
  // it, but the connection merely refers to the server, so the record outlives it. Tests set the
  // answers, call the document and compare the record. Updates go another way: a test pushes them
  // into the queue and the document draws them out through the connection.
  BOOL connects = TRUE;
  std::map<std::string, std::string> ids;  // browse path joined by "/" -> item ID
  // Taking updates and asking IsLost are not recorded, so the expected lists do not mention them.
  std::vector<std::string> calls;
  CDataUpdateQueue queue;
  // The answer of AddItems alone; RemoveItems succeeds regardless.
  BOOL addAnswer = TRUE;
  // Only reported through IsLost. The other calls go on working and being recorded, so a call made
  // to a lost server would show up.
  bool lost = false;
};

// Holds a reference, so the server must live longer than the connection; even the destructor
// writes to it.
class CFakeMonitorConnection : public IMonitorConnection {
 public:
  explicit CFakeMonitorConnection(SFakeServer& server) : server_(server) {}
  ~CFakeMonitorConnection() override { server_.calls.push_back("destroyed"); }
  BOOL Connect(const CLSID&) override {
    server_.calls.push_back("connect");
    return server_.connects;
  }
  void Disconnect() override { server_.calls.push_back("disconnect"); }
  BOOL AddItems(const std::vector<SMonitoredItem>& items) override {
    std::string call = "add";
    // An item with ID Line.Plc.DI and handle 12 is recorded as "add Line.Plc.DI#12".
    for (const SMonitoredItem& item : items) call += " " + item.itemID + "#" + std::to_string(item.clientHandle);
    server_.calls.push_back(call);
    return server_.addAnswer;
  }
  BOOL RemoveItems(const std::vector<DWORD>& handles) override {
    std::string call = "remove";
    for (DWORD handle : handles) call += " #" + std::to_string(handle);
    server_.calls.push_back(call);
    return TRUE;
  }
  BOOL ResolveItemID(const std::vector<std::string>& names, std::string& itemID) override {
    std::string path;
    for (const std::string& name : names) path += (path.empty() ? "" : "/") + name;
    server_.calls.push_back("resolve " + path);
    const auto found = server_.ids.find(path);
    // An unknown path leaves itemID untouched.
    if (found == server_.ids.end()) return FALSE;
    itemID = found->second;
    return TRUE;
  }
  bool TakeNext(SMonitorUpdate& update) override { return server_.queue.TakeNext(update); }
  bool TakeByHandle(DWORD handle, SMonitorUpdate& update) override { return server_.queue.TakeByHandle(handle, update); }
  bool IsLost() override { return server_.lost; }

 private:
  SFakeServer& server_;
};

class CMonitorServices : public CFakeDocumentServices {
 public:
  std::unique_ptr<IMonitorConnection> CreateMonitorConnection() override {
    // Null stands for a link that cannot be made at all, as opposed to a server that refuses in
    // Connect.
    if (!available) return nullptr;
    return std::make_unique<CFakeMonitorConnection>(server);
  }
  void OnMonitorLost() override { ++lostCalls; }
  SFakeServer server;
  bool available = true;
  int lostCalls = 0;
};

// The time stays at its default; the tests look at handle, value and quality.
SMonitorUpdate Update(DWORD handle, int value) {
  SMonitorUpdate update;
  update.clientHandle = handle;
  update.value = CComVariant(value);
  update.quality = 0xC0;
  return update;
}

class MonitorLinkTest : public DocumentFixture {
 protected:
  // The connection's server goes before the document.
  void TearDown() override { document_.DisconnectMonitor(); }
  // Replaces the fixture's services while it lives.
  CMonitorServices monitor_;
  // The server is part of monitor_, which is destroyed before the base fixture with its document.
  // A connection still open then would record its end in a dead object, hence the disconnect in
  // TearDown.
  SFakeServer& server_ = monitor_.server;
};

// A missing link and a refusing server look the same to the user: one box and no connection. The
// case that connects comes last because the steps after the loop need the connection.
TEST_F(MonitorLinkTest, AFailedConnectIsToldAndLeavesNoConnection) {
  struct Case {
    const char* name;
    bool available;
    BOOL connects;
    BOOL connected;
    size_t boxes;
  } cases[] = {
      {"no link", false, TRUE, FALSE, 1},
      {"server refuses", true, FALSE, FALSE, 1},
      {"connected", true, TRUE, TRUE, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    monitor_.boxes.clear();
    monitor_.available = c.available;
    server_.connects = c.connects;
    EXPECT_EQ(document_.ConnectMonitor(), c.connected);
    EXPECT_EQ(document_.IsMonitorConnected(), c.connected);
    ASSERT_EQ(monitor_.boxes.size(), c.boxes);
    if (c.boxes > 0) {
      EXPECT_EQ(monitor_.boxes[0].text, "Can't connect to OPC server.");
      EXPECT_EQ(monitor_.boxes[0].type, UINT(MB_OK | MB_ICONERROR));
    }
  }
  server_.calls.clear();
  document_.DisconnectMonitor();
  // The server is told before the connection object goes.
  EXPECT_EQ(server_.calls, (std::vector<std::string>{"disconnect", "destroyed"}));
  // Not connected: nothing to do, nothing to add.
  document_.DisconnectMonitor();
  // Still the two calls from before: a second disconnect reaches nobody.
  EXPECT_EQ(server_.calls.size(), 2u);
  EXPECT_FALSE(document_.AddMonitoredItem({}));
  EXPECT_FALSE(document_.RemoveMonitoredItem({}));
  DWORD handle = 0;
  CComVariant value;
  WORD quality = 0;
  FILETIME time{};
  EXPECT_FALSE(document_.GetNextMonitorUpdate(handle, value, quality, time, FALSE));
}

TEST_F(MonitorLinkTest, NamePathsRunFromThePortToTheItem) {
  CTagLevel* device = PortAndDevice();
  CTagLevel* folder = AddLevel(device, 40502, {{"Name", CComVariant(L"F")}});
  CTagLevel* subfolder = AddLevel(folder, 40502, {{"Name", CComVariant(L"S")}});
  CTagItem* nested = Add(subfolder, 203, {{"Name", CComVariant(L"SI")}});
  CTagItem* direct = Add(device, 203, {{"Name", CComVariant(L"DI")}});
  CTagItem* conversion = Add(RootRow("ConversionsRoot"), 40503, {{"Name", CComVariant(L"Scale")}});
  struct Case {
    CTagItem* item;
    BOOL inside;
    std::vector<std::string> names;
  } cases[] = {
      {direct, TRUE, {"Line", "Plc", "DI"}},
      {nested, TRUE, {"Line", "Plc", "F", "S", "SI"}},
      {device, TRUE, {"Line", "Plc"}},
      {conversion, FALSE, {}},
  };
  for (const Case& c : cases) {
    // Filled beforehand to show that the names are replaced, and emptied even when the answer is
    // FALSE, as for the conversion outside the address space.
    std::vector<std::string> names{"stale"};
    EXPECT_EQ(document_.GetItemNamePath(names, c.item), c.inside);
    EXPECT_EQ(names, c.names);
  }
  // As edited: a pending rename is in the path.
  ASSERT_TRUE(document_.BeginItemEdit(direct, nullptr));
  // The new name is set but not saved, and the path must show it all the same.
  ASSERT_TRUE(document_.SetItemName(direct, "Renamed"));
  std::vector<std::string> names;
  document_.GetItemNamePath(names, direct);
  EXPECT_EQ(names.back(), "Renamed");
}

TEST_F(MonitorLinkTest, ItemIdsComeFromTheServerAndAreCachedUntilASave) {
  CTagLevel* device = PortAndDevice();
  CTagItem* item = Add(device, 203, {{"Name", CComVariant(L"DI")}});
  // Both names the item will have are known in advance, so after the rename a wrong answer can
  // only come from the cache.
  server_.ids = {{"Line/Plc/DI", "Line.Plc.DI"}, {"Line/Plc/Level", "Line.Plc.Level"}};

  // Without a connection nothing is asked and nothing cached.
  EXPECT_EQ(document_.GetItemOPCItemID(item), "");
  ASSERT_TRUE(document_.ConnectMonitor());
  server_.calls.clear();
  // A device has no item ID, and the server is not even asked: the record below holds only the
  // item's path.
  EXPECT_EQ(document_.GetItemOPCItemID(device), "");
  EXPECT_EQ(document_.GetItemOPCItemID(item), "Line.Plc.DI");
  EXPECT_EQ(document_.GetItemOPCItemID(item), "Line.Plc.DI");
  // Two requests for the item, one call: the second answer came from the cache.
  EXPECT_EQ(server_.calls, (std::vector<std::string>{"resolve Line/Plc/DI"}));

  // A save resets the cache: the next request asks again.
  ASSERT_TRUE(Edit(item, {{"Name", CComVariant(L"Level")}}));
  EXPECT_EQ(document_.GetItemOPCItemID(item), "Line.Plc.Level");
  // A path the server does not know gives nothing, and is asked again next time.
  ASSERT_TRUE(Edit(item, {{"Name", CComVariant(L"Unknown")}}));
  EXPECT_EQ(document_.GetItemOPCItemID(item), "");
  EXPECT_EQ(document_.GetItemOPCItemID(item), "");
  // Counted since the connect: one for DI, one for Level and two for Unknown, as a failed answer
  // is not cached.
  EXPECT_EQ(server_.calls.size(), 4u);

  // A renamed device resets the IDs below it.
  ASSERT_TRUE(Edit(item, {{"Name", CComVariant(L"DI")}}));
  EXPECT_EQ(document_.GetItemOPCItemID(item), "Line.Plc.DI");
  server_.ids["Line/Unit/DI"] = "Line.Unit.DI";
  // The item itself is not saved here, yet its path changes from Line/Plc/DI to Line/Unit/DI, so
  // its cached ID must go too.
  ASSERT_TRUE(Edit(device, {{"Name", CComVariant(L"Unit")}}));
  EXPECT_EQ(document_.GetItemOPCItemID(item), "Line.Unit.DI");

  server_.calls.clear();
  server_.addAnswer = FALSE;
  // The server's refusal is passed on to the caller.
  EXPECT_FALSE(document_.AddMonitoredItem({item}));
  EXPECT_TRUE(document_.RemoveMonitoredItem({item}));
  const std::string handle = std::to_string(item->GetHandle());
  // Items are registered under their own handle in the tree, by which updates find them again. No
  // resolve comes before the add, because the ID was cached just above, and removing needs the
  // handle alone.
  EXPECT_EQ(server_.calls, (std::vector<std::string>{"add Line.Unit.DI#" + handle, "remove #" + handle}));
}

TEST_F(MonitorLinkTest, UpdatesComeOutOldestFirstOrByHandle) {
  ASSERT_TRUE(document_.ConnectMonitor());
  // After the three pushes the queue holds 7 with value 3, then 8 with value 2.
  server_.queue.Push(Update(7, 1));
  server_.queue.Push(Update(8, 2));
  server_.queue.Push(Update(7, 3));  // replaces the first in its place
  // With TRUE as the last argument the handle says which update is wanted, and 8 is taken past the
  // older 7. With FALSE it is filled in by the call.
  DWORD handle = 8;
  CComVariant value;
  WORD quality = 0;
  FILETIME time{};
  ASSERT_TRUE(document_.GetNextMonitorUpdate(handle, value, quality, time, TRUE));
  EXPECT_EQ(value.lVal, 2);
  EXPECT_EQ(quality, 0xC0);
  handle = 8;
  // Taking an update removes it, so the same handle finds nothing the second time.
  EXPECT_FALSE(document_.GetNextMonitorUpdate(handle, value, quality, time, TRUE));
  ASSERT_TRUE(document_.GetNextMonitorUpdate(handle, value, quality, time, FALSE));
  // The variable held 8 before the call, so 7 was written by it.
  EXPECT_EQ(handle, 7u);
  EXPECT_EQ(value.lVal, 3);
  EXPECT_FALSE(document_.GetNextMonitorUpdate(handle, value, quality, time, FALSE));
}

TEST_F(MonitorLinkTest, ALostServerIsToldOnceAndDroppedWithoutAnotherCall) {
  CTagLevel* device = PortAndDevice();
  CTagItem* item = Add(device, 203, {{"Name", CComVariant(L"Level")}});
  DWORD handle = 0;
  CComVariant value;
  WORD quality = 0;
  FILETIME time{};
  // Each way the document meets the connection finds it lost.
  const std::function<BOOL()> uses[] = {
      [&] { return document_.GetNextMonitorUpdate(handle, value, quality, time, FALSE); },
      [&] { return document_.AddMonitoredItem({item}); },
      [&] { return document_.RemoveMonitoredItem({item}); },
      [&] { return document_.GetItemOPCItemID(item).empty() ? FALSE : TRUE; },
  };
  int lostCalls = 0;
  for (const auto& use : uses) {
    // The server has to be well again to connect, as the pass before left it lost.
    server_.lost = false;
    ASSERT_TRUE(document_.ConnectMonitor());
    monitor_.boxes.clear();
    server_.calls.clear();
    // Gives the first use something to fetch, so its FALSE comes from the loss and not from an
    // empty queue.
    server_.queue.Push(Update(7, 1));
    server_.lost = true;
    EXPECT_FALSE(use());
    // The first use notices the loss and drops the connection. The second finds none and must fail
    // quietly, without another box or notice.
    EXPECT_FALSE(use());
    EXPECT_FALSE(document_.IsMonitorConnected());
    ASSERT_EQ(monitor_.boxes.size(), 1u);
    EXPECT_EQ(monitor_.boxes[0].text, "Can't connect to OPC server.");
    // A running total over the passes, since the counter in monitor_ is not reset.
    EXPECT_EQ(monitor_.lostCalls, ++lostCalls);
    // Not even a disconnect: the connection goes without calling the server.
    EXPECT_EQ(server_.calls, std::vector<std::string>{"destroyed"});
    SMonitorUpdate left;
    // The queue belongs to the server and outlives the connection, so the unread update is taken
    // out before the next pass.
    server_.queue.TakeNext(left);
  }
}

}  // namespace
}  // namespace quarnel::test
