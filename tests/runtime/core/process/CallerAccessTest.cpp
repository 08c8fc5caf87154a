// Who may administer: callers in the process, members of the administrative group, and of remote
// callers only the users listed in "RemoteAdminUsers" (without regard to case); an anonymous remote
// caller never. Work left for later keeps the rights of the caller that left it.

#include <gtest/gtest.h>
#include <grp.h>

#include <thread>

#include "platform/dcom/DcomCaller.h"
#include "runtime/core/process/CallerAccess.h"
#include "tests/platform/rpc/RpcTestInterfaces.h"

namespace {

// Remote users, of whom "Operator" and "maintenance" are listed.
const struct Case {
  const wchar_t* user;
  HRESULT expected;
} kRemoteCases[] = {
    {L"operator", S_OK},
    {L"MAINTENANCE", S_OK},
    {L"guest", E_ACCESSDENIED},
    {L"", E_ACCESSDENIED},
    {L"operator2", E_ACCESSDENIED},
};

class CallerAccessTest : public ::testing::Test {
 protected:
  void SetUp() override { SetRemoteAdministrators({L"Operator", L"maintenance"}); }
  void TearDown() override {
    SetRemoteAdministrators({});
    SetAdministrativeGroup("");
  }

  // What check answers in a call of the remote user.
  template <class Check>
  static auto AsRemoteUser(const wchar_t* user, Check check) {
    platform::dcom::SDcomCaller caller;
    caller.user = user;
    caller.address = "192.0.2.7";
    platform::dcom::CDcomCallerScope scope(&caller);
    return check();
  }
};

TEST_F(CallerAccessTest, RemoteCallersAdministerOnlyWhenListed) {
  EXPECT_EQ(CheckAdministrativeCaller(), S_OK) << "a call made in the process";
  for (const Case& c : kRemoteCases)
    EXPECT_EQ(AsRemoteUser(c.user, [] { return CheckAdministrativeCaller(); }), c.expected)
        << "remote user " << testing::PrintToString(std::wstring(c.user));
}

// A request that a caller queued runs on a thread of the server's own, where a check would
// otherwise see a call made in the process: under its scope it has its caller's rights, also when
// it keeps them again for work of its own.
TEST_F(CallerAccessTest, WorkLeftForLaterHasItsCallersRights) {
  for (const Case& c : kRemoteCases) {
    const SCallerRights rights = AsRemoteUser(c.user, [] { return CaptureCallerRights(); });
    HRESULT onWorker = E_UNEXPECTED;
    HRESULT keptAgain = E_UNEXPECTED;
    HRESULT afterScope = E_UNEXPECTED;
    std::thread worker([&] {
      {
        CCallerRightsScope scope(rights);
        onWorker = CheckAdministrativeCaller();
        const SCallerRights again = CaptureCallerRights();
        CCallerRightsScope inner(again);
        keptAgain = CheckAdministrativeCaller();
      }
      afterScope = CheckAdministrativeCaller();
    });
    worker.join();
    EXPECT_EQ(onWorker, c.expected) << "remote user " << testing::PrintToString(std::wstring(c.user));
    EXPECT_EQ(keptAgain, c.expected);
    EXPECT_EQ(afterScope, S_OK) << "past the scope the thread's own call decides";
  }
  const SCallerRights unknown;
  CCallerRightsScope scope(unknown);
  EXPECT_EQ(CheckAdministrativeCaller(), E_ACCESSDENIED) << "a caller whose identity was not read";
}

// A server object whose Echo answers the administrative check of the call's caller.
class CCheckingServer : public rpc_test::CTestServer {
 public:
  STDMETHOD(Echo)(LONG, LONG* echoed) override {
    *echoed = 0;
    return CheckAdministrativeCaller();
  }
};

// A directory's user may be in hundreds of groups, the administrative one among the last.
TEST_F(CallerAccessTest, AMemberIsFoundAmongHundredsOfGroups) {
  const group* root = getgrgid(0);
  ASSERT_NE(root, nullptr);
  SetAdministrativeGroup(root->gr_name);
  for (const bool member : {true, false}) {
    platform::rpc::SPeerCredentials peer;
    peer.pid = 1;
    peer.uid = 4321;
    peer.gid = 4321;
    for (gid_t group = 20000; group < 20299; ++group) peer.groups.push_back(group);
    peer.groups.push_back(member ? 0 : 20299);
    rpc_test::ConnectedPair pair(peer);
    CComPtr<CCheckingServer> server = rpc_test::MakeObject<CCheckingServer>();
    CComPtr<rpc_test::ITestServer> proxy =
        pair.Import<rpc_test::ITestServer>(static_cast<rpc_test::ITestServer*>(server));
    ASSERT_TRUE(proxy);
    LONG echoed = 0;
    EXPECT_EQ(proxy->Echo(0, &echoed), member ? S_OK : E_ACCESSDENIED) << (member ? "a member" : "not a member");
  }
}

}  // namespace
