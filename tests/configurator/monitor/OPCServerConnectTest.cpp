// The monitor's connection against a DA server in the test process: what it asks the server and
// on which thread, the handle map, browsing for item IDs, and a server that is lost.

#include <gtest/gtest.h>

#include <memory>

#include "configurator/monitor/OPCServerConnect.h"
#include "tests/configurator/monitor/FakeDAServer.h"

namespace quarnel::test {
namespace {

using Calls = std::vector<std::string>;

class OPCServerConnectTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // Whatever a test left connected goes before the registration does.
    connection_.reset();
    state_.release.Set();
    if (state_.Objects() > 0) {
      EXPECT_TRUE(state_.allGone.WaitFor());
    }
  }

  std::unique_ptr<COPCServerConnect> Connected(const SMonitorSettings& settings = {}) {
    auto connection = std::make_unique<COPCServerConnect>(settings);
    EXPECT_TRUE(connection->Connect(kFakeDAServerClass));
    return connection;
  }
  // The calls after the connect's three.
  Calls After(size_t skipped = 3) {
    const Calls calls = state_.Calls();
    return skipped < calls.size() ? Calls(calls.begin() + skipped, calls.end()) : Calls();
  }

  SFakeDAState state_;
  std::unique_ptr<CFakeDARegistration> registration_ = std::make_unique<CFakeDARegistration>(state_);
  std::unique_ptr<COPCServerConnect> connection_;
};

TEST_F(OPCServerConnectTest, ConnectAddsAnUnnamedGroupAndAdvisesOnTheWorker) {
  SMonitorSettings settings;
  settings.updateRate = 250;
  settings.localeID = 1031;
  connection_ = Connected(settings);
  EXPECT_EQ(state_.Calls(), (Calls{"AddGroup '' 1 250 1031", "FindConnectionPoint", "Advise"}));
  // Values the server sends come out of the queue.
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_I4;
  value.lVal = 5;
  OPCHANDLE handle = 12;
  WORD quality = 0xC0;
  FILETIME time{1, 2};
  HRESULT error = S_OK;
  ASSERT_TRUE(state_.sink);
  EXPECT_EQ(state_.sink->OnDataChange(0, 41, S_OK, S_OK, 1, &handle, &value, &quality, &time, &error), S_OK);
  SMonitorUpdate update;
  ASSERT_TRUE(connection_->TakeNext(update));
  EXPECT_EQ(update.clientHandle, 12u);
  EXPECT_EQ(update.value.lVal, 5);
  EXPECT_EQ(update.timestamp.dwHighDateTime, 2u);
  EXPECT_FALSE(connection_->IsLost());

  // Destruction unadvises and removes the group without force, on the worker, before it ends.
  connection_.reset();
  EXPECT_EQ(After(), (Calls{"Unadvise 77", "RemoveGroup 41 0"}));
  EXPECT_EQ(state_.Objects(), 0);
  const std::vector<std::thread::id> callers = state_.callers;
  for (const std::thread::id& caller : callers) {
    EXPECT_EQ(caller, callers.front());
    EXPECT_NE(caller, std::this_thread::get_id());
  }
}

TEST_F(OPCServerConnectTest, AFailedConnectHoldsNothingAndTheSameObjectConnectsLater) {
  registration_.reset();
  connection_ = std::make_unique<COPCServerConnect>();
  EXPECT_FALSE(connection_->Connect(kFakeDAServerClass));
  // Only a server process is asked for: a server in this process or on another machine is not.
  for (DWORD context : {DWORD(CLSCTX_INPROC_SERVER), DWORD(CLSCTX_INPROC_HANDLER), DWORD(CLSCTX_REMOTE_SERVER)}) {
    registration_ = std::make_unique<CFakeDARegistration>(state_, context);
    EXPECT_FALSE(connection_->Connect(kFakeDAServerClass)) << context;
    EXPECT_EQ(state_.Calls(), Calls{});
  }
  for (const char* failing : {"AddGroup", "FindConnectionPoint", "Advise"}) {
    SCOPED_TRACE(failing);
    registration_ = std::make_unique<CFakeDARegistration>(state_);
    state_.failingCall = failing;
    state_.failure = failing == std::string("Advise") ? RPC_E_DISCONNECTED : E_FAIL;
    EXPECT_FALSE(connection_->Connect(kFakeDAServerClass));
    EXPECT_EQ(state_.Objects(), 0);
    EXPECT_FALSE(connection_->AddItems({{"A", 1}}));
    registration_.reset();
  }
  registration_ = std::make_unique<CFakeDARegistration>(state_);
  state_.failingCall.clear();
  EXPECT_TRUE(connection_->Connect(kFakeDAServerClass));
  EXPECT_EQ(state_.Objects(), 1);
  EXPECT_FALSE(connection_->IsLost());
}

TEST_F(OPCServerConnectTest, ItemsAreMappedOnceAndOnlyKnownHandlesAreRemoved) {
  connection_ = Connected();
  state_.refusedItems = {L"Bad"};
  // Nothing to add or remove calls nothing.
  EXPECT_TRUE(connection_->AddItems({}));
  EXPECT_TRUE(connection_->RemoveItems({}));
  EXPECT_TRUE(connection_->RemoveItems({99}));
  EXPECT_EQ(After(), Calls{});

  // One of three refused: FALSE, and the other two have server items to remove.
  EXPECT_FALSE(connection_->AddItems({{"A", 1}, {"Bad", 2}, {"B", 3}}));
  EXPECT_TRUE(connection_->RemoveItems({1, 2, 3, 99}));
  EXPECT_EQ(After(), (Calls{"AddItems A#1 Bad#2 B#3", "RemoveItems 1 2"}));

  // An item already in the group loses its old server item first: one remove, then one add.
  EXPECT_TRUE(connection_->AddItems({{"A", 1}, {"B", 3}}));
  EXPECT_TRUE(connection_->AddItems({{"A", 1}, {"C", 4}}));
  EXPECT_TRUE(connection_->RemoveItems({1, 3, 4}));
  EXPECT_EQ(After(5), (Calls{"AddItems A#1 B#3", "RemoveItems 3", "AddItems A#1 C#4", "RemoveItems 5 4 6"}));
}

TEST_F(OPCServerConnectTest, ItemIdsComeFromBrowsingDownFromTheRoot) {
  state_.branches = {L"Port", L"Port/Dev"};
  state_.leaves = {{L"Top", L"Top"}, {L"Port/Dev/Level", L"Port.Dev.Level"}};
  connection_ = Connected();
  struct Case {
    std::vector<std::string> path;
    HRESULT downAnswer;
    BOOL found;
    const char* itemID;
    Calls calls;
  } cases[] = {
      {{"Top"}, S_OK, TRUE, "Top", {"To ''", "GetItemID 'Top'"}},
      {{"Port", "Dev", "Level"}, S_OK, TRUE, "Port.Dev.Level",
       {"To ''", "Down 'Port'", "Down 'Dev'", "GetItemID 'Level'"}},
      {{"Port", "Dev", "Level"}, S_FALSE, FALSE, "", {"To ''", "Down 'Port'"}},
      {{"Port", "Missing"}, S_OK, FALSE, "", {"To ''", "Down 'Port'", "GetItemID 'Missing'"}},
      {{}, S_OK, FALSE, "", {}},
  };
  size_t seen = state_.Calls().size();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.empty() ? "(empty)" : c.path.back());
    state_.downAnswer = c.downAnswer;
    std::string itemID;
    EXPECT_EQ(connection_->ResolveItemID(c.path, itemID), c.found);
    EXPECT_EQ(itemID, c.itemID);
    EXPECT_EQ(After(seen), c.calls);
    seen = state_.Calls().size();
  }
}

TEST_F(OPCServerConnectTest, AServerThatNeverAnswersIsLostAfterTheTimeOut) {
  SMonitorSettings settings;
  // The connect must finish inside the same time-out, also on a loaded machine under a sanitizer
  // (about 200 ms there); the hung call waits it out in full.
  settings.commandTimeoutMs = 3000;
  connection_ = Connected(settings);
  state_.hangingCall = "AddItems";
  EXPECT_FALSE(connection_->AddItems({{"A", 1}}));
  ASSERT_TRUE(state_.hanging.WaitFor());
  EXPECT_TRUE(connection_->IsLost());
  // Lost: nothing reaches the server any more, not even the disconnect of the destruction.
  std::string itemID;
  SMonitorUpdate update;
  EXPECT_FALSE(connection_->RemoveItems({1}));
  EXPECT_FALSE(connection_->ResolveItemID({"A"}, itemID));
  EXPECT_FALSE(connection_->TakeNext(update));
  connection_->Disconnect();
  connection_.reset();
  // The worker ends on its own once the call returns, dropping the server.
  state_.release.Set();
  EXPECT_TRUE(state_.allGone.WaitFor());
  EXPECT_EQ(After(), (Calls{"AddItems A#1"}));
}

TEST_F(OPCServerConnectTest, ADisconnectedAnswerMakesTheConnectionLost) {
  connection_ = Connected();
  state_.failingCall = "AddItems";
  state_.failure = RPC_E_DISCONNECTED;
  EXPECT_FALSE(connection_->AddItems({{"A", 1}}));
  EXPECT_TRUE(connection_->IsLost());
  EXPECT_FALSE(connection_->AddItems({{"B", 2}}));
  connection_.reset();
  EXPECT_EQ(state_.Objects(), 0);
  EXPECT_EQ(After(), (Calls{"AddItems A#1"}));
}

}  // namespace
}  // namespace quarnel::test
