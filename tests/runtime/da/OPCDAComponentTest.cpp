// The DA component's background poll: scheduled only when the setting asks for it, run by a server
// object of its own that is not a client of the runtime.
#include "runtime/core/OPCModule.h"
#include "runtime/da/OPCDAComponent.h"
#include "tests/runtime/da/DAServerTestSupport.h"
#include "tests/support/Eventually.h"

namespace quarnel::test {
namespace {

class OPCDAComponentTest : public DAServerFixture {
 protected:
  static COPCDAComponent* RunningDAComponent() {
    CComPtr<IKeldaComponent> component;
    _pOPCModule->FindComponent(0, &component);
    CComPtr<IKeldaSubcomponent> subcomponent;
    if (!component || component->GetSubcomponent(kClientKindDA, &subcomponent) != S_OK) return nullptr;
    return dynamic_cast<COPCDAComponent*>(subcomponent.p);  // the component keeps it
  }
};

TEST_F(OPCDAComponentTest, WithoutTheSettingNoPollRuns) {
  CComPtr<IOPCServer> server = CreateServer();
  COPCDAComponent* da = RunningDAComponent();
  ASSERT_NE(da, nullptr);
  EXPECT_EQ(da->ScheduleBackgroundPoll(), S_FALSE);
  EXPECT_EQ(da->StopBackgroundPoll(), S_FALSE);
  EXPECT_FALSE(da->HasPollServer());
}

TEST_F(OPCDAComponentTest, WithTheSettingThePollIsScheduledAtTheStart) {
  SetSettingDword("BackgroundPoll", 1);
  SetSettingDword("BackgroundPollDelay", 3600000);
  CComPtr<IOPCServer> server = CreateServer();
  COPCDAComponent* da = RunningDAComponent();
  ASSERT_NE(da, nullptr);
  EXPECT_FALSE(da->HasPollServer());  // due in an hour
  EXPECT_EQ(da->StopBackgroundPoll(), S_OK);
}

TEST_F(OPCDAComponentTest, InternalServerIsNoClientOfTheRuntime) {
  CComPtr<IOPCServer> client = CreateServer();
  COPCDAComponent* da = RunningDAComponent();
  ASSERT_NE(da, nullptr);
  CComPtr<IOPCServer> internal;
  ASSERT_EQ(da->CreateInternalServer(&internal), S_OK);
  OPCHANDLE handle = 0;
  CComPtr<IUnknown> group;
  EXPECT_EQ(AddGroup(internal, L"$BackgroundPoll_0000000500", &handle, &group), S_OK);
  OPCSERVERSTATUS* status = nullptr;
  ASSERT_EQ(internal->GetStatus(&status), S_OK);
  EXPECT_EQ(status->dwGroupCount, 1u);
  CoTaskMemFree(status->szVendorInfo);
  CoTaskMemFree(status);

  // The client's release is the last one: the runtime stops although the internal server lives.
  client.Release();
  ASSERT_TRUE(_pOPCModule->WaitForPendingReleases(kBackstopMs));
  CComPtr<IKeldaComponent> component;
  _pOPCModule->FindComponent(0, &component);
  EXPECT_FALSE(component);
}

TEST(OPCDAComponentNames, PollGroupNamesHoldTheRateInTenDigits) {
  EXPECT_EQ(COPCDAComponent::FormatPollGroupName(500), L"$BackgroundPoll_0000000500");
  EXPECT_EQ(COPCDAComponent::FormatPollGroupName(4294967295u), L"$BackgroundPoll_4294967295");
}

}  // namespace
}  // namespace quarnel::test
