// Who may administer: callers in the process, and of remote callers only the users listed in
// "RemoteAdminUsers" (without regard to case); an anonymous remote caller never. Work left for
// later keeps the rights of the caller that left it.

#include <gtest/gtest.h>

#include <thread>

#include "platform/dcom/DcomCaller.h"
#include "runtime/core/process/CallerAccess.h"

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
  void TearDown() override { SetRemoteAdministrators({}); }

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

}  // namespace
