// Who may administer: callers in the process, and of remote callers only the users listed in
// "RemoteAdminUsers" (without regard to case); an anonymous remote caller never.

#include <gtest/gtest.h>

#include "platform/dcom/DcomCaller.h"
#include "runtime/core/process/CallerAccess.h"

namespace {

TEST(CallerAccessTest, RemoteCallersAdministerOnlyWhenListed) {
  SetRemoteAdministrators({L"Operator", L"maintenance"});
  EXPECT_EQ(CheckAdministrativeCaller(), S_OK) << "a call made in the process";
  struct Case {
    const wchar_t* user;
    HRESULT expected;
  } cases[] = {
      {L"operator", S_OK},
      {L"MAINTENANCE", S_OK},
      {L"guest", E_ACCESSDENIED},
      {L"", E_ACCESSDENIED},
      {L"operator2", E_ACCESSDENIED},
  };
  for (const Case& c : cases) {
    platform::dcom::SDcomCaller caller;
    caller.user = c.user;
    caller.address = "192.0.2.7";
    platform::dcom::CDcomCallerScope scope(&caller);
    EXPECT_EQ(CheckAdministrativeCaller(), c.expected) << "remote user \"" << caller.address << "\"";
  }
  SetRemoteAdministrators({});
}

}  // namespace
