// The automation manager: handing out the managers and holding the runtime.
#include <thread>

#include "runtime/core/process/OPCManager.h"
#include "tests/runtime/core/process/ComponentTestSupport.h"

namespace quarnel::test {
namespace {

// Tests COPCManager against the module's component: a hold that is not zero stands for one client
// of its kind, and zero gives that client up. What the manager did is judged from outside, through
// FindComponent and the start counter of the DA fake.
class OPCManagerTest : public ComponentFixture {
 protected:
  void SetUp() override { ASSERT_EQ(CreateComObject<COPCManager>(&m_manager), S_OK); }

  // -1 means that there is no component, which keeps that case apart from a component whose DA
  // subcomponent has not started.
  int DAStarts() {
    CComPtr<IKeldaComponent> component;
    if (FAILED(m_module.FindComponent(0, &component))) return -1;
    return AsTestComponent(component)->Fake(kClientKindDA)->starts;
  }

  CComPtr<IKeldaManager> m_manager;
};

TEST_F(OPCManagerTest, ManagersOnlyWhileTheRuntimeExists) {
  CComPtr<IKeldaComponentManager> component;
  EXPECT_EQ(m_manager->GetComponentManager(&component), E_FAIL);
  CComPtr<IKeldaDAComponentManager> da;
  EXPECT_EQ(m_manager->GetDAComponentManager(&da), E_FAIL);
  ASSERT_EQ(m_manager->put_HoldAE(1), S_OK);
  EXPECT_EQ(m_manager->GetComponentManager(&component), S_OK);
  // The fakes offer no manager interface of their own.
  EXPECT_EQ(m_manager->GetDAComponentManager(&da), E_NOINTERFACE);
  EXPECT_EQ(m_manager->put_HoldAE(0), S_OK);
}

TEST_F(OPCManagerTest, HoldCountsOneClientUntilPutBackToZero) {
  LONG hold = -1;
  EXPECT_EQ(m_manager->get_HoldDA(&hold), S_OK);
  EXPECT_EQ(hold, 0);
  ASSERT_EQ(m_manager->put_HoldDA(1), S_OK);
  EXPECT_EQ(DAStarts(), 1);
  // Going from 1 to 2 only stores the new value; a second client taken here would survive the
  // single release made by the 0 below.
  ASSERT_EQ(m_manager->put_HoldDA(2), S_OK);
  EXPECT_EQ(m_manager->get_HoldDA(&hold), S_OK);
  EXPECT_EQ(hold, 2);
  EXPECT_EQ(DAStarts(), 1);
  ASSERT_EQ(m_manager->put_HoldDA(0), S_OK);
  EXPECT_EQ(DAStarts(), -1);
  ASSERT_TRUE(m_module.WaitForPendingReleases(kBackstopMs));
  EXPECT_EQ(GetTaskScheduler(kDAScheduler), nullptr);
}

TEST_F(OPCManagerTest, FailedStartKeepsTheHoldAtZero) {
  CTestComponent::Behaviour().configurationResult = E_ACCESSDENIED;
  EXPECT_EQ(m_manager->put_HoldDA(1), E_ACCESSDENIED);
  LONG hold = -1;
  EXPECT_EQ(m_manager->get_HoldDA(&hold), S_OK);
  EXPECT_EQ(hold, 0);
}

TEST_F(OPCManagerTest, ConcurrentPutsNeitherAcquireNorReleaseTwice) {
  std::thread threads[4];
  for (int i = 0; i < 4; ++i)
    threads[i] = std::thread([&, i] {
      // The last puts are 1 for even i and 0 for odd i, so the final hold depends on timing. The
      // test therefore asks only that a component exists exactly when the hold is not 0.
      for (int n = 0; n < 50; ++n) m_manager->put_HoldDA((n + i) % 2);
    });
  for (auto& thread : threads) thread.join();
  LONG hold = 0;
  m_manager->get_HoldDA(&hold);
  CComPtr<IKeldaComponent> component;
  EXPECT_EQ(SUCCEEDED(m_module.FindComponent(0, &component)), hold != 0);
  component.Release();
  ASSERT_EQ(m_manager->put_HoldDA(0), S_OK);
  EXPECT_EQ(m_module.FindComponent(0, &component), E_FAIL);
}

TEST_F(OPCManagerTest, ReleasingTheManagerGivesUpItsHolds) {
  ASSERT_EQ(m_manager->put_HoldDA(1), S_OK);
  // This is the test's only reference, so the manager is destroyed with its DA hold still set to
  // 1.
  m_manager.Release();
  CComPtr<IKeldaComponent> component;
  EXPECT_EQ(m_module.FindComponent(0, &component), E_FAIL);
}

}  // namespace
}  // namespace quarnel::test
