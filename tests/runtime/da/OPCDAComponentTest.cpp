// The DA component's background poll: scheduled only when the setting asks for it, run by a server
// object of its own that is not a client of the runtime.
#include "runtime/addressspace/OPCMemoryFolder.h"
#include "runtime/core/util/CreateComObject.h"
#include "runtime/core/tags/IKeldaScanner.h"
#include "runtime/core/tags/IKeldaTag.h"
#include "runtime/core/process/OPCModule.h"
#include "runtime/da/OPCDAComponent.h"
#include "runtime/da/OPCPublicGroupDefinition.h"
#include "tests/runtime/addressspace/TreeTestSupport.h"
#include "tests/runtime/da/DAServerTestSupport.h"
#include "tests/support/Eventually.h"

namespace quarnel::test {
namespace {

// Creating a server starts the component in these tests, and RunningDAComponent then fetches the
// object behind it so that its poll can be asked directly. Settings are written before
// CreateServer, because the schedule is made at the component's start. The server pointer has to
// stay alive for as long as the component pointer is used.
class OPCDAComponentTest : public DAServerFixture {
 protected:
  // Goes from the module to component 0 and from there to its DA subcomponent. Null means that no
  // component runs or that it has no such part. The result carries no reference: both smart
  // pointers release at the return, so it is valid only while a server of the test keeps the
  // component running.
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
  // S_FALSE is a success code that says nothing was done: without the setting there is neither a
  // poll to schedule nor one to stop.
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
  // S_OK instead of S_FALSE is the proof that a start was scheduled, since a poll due in 3600000
  // ms has no server yet that could show it.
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
  // The vendor string is an allocation of its own, so it is freed before the structure that holds
  // its pointer.
  CoTaskMemFree(status->szVendorInfo);
  CoTaskMemFree(status);

  // The client's release is the last one: the runtime stops although the internal server lives.
  client.Release();
  // The component may finish stopping after Release has returned, so the lookup below waits for
  // that. The uncounted da pointer must not be used from here on.
  ASSERT_TRUE(_pOPCModule->WaitForPendingReleases(kBackstopMs));
  CComPtr<IKeldaComponent> component;
  _pOPCModule->FindComponent(0, &component);
  EXPECT_FALSE(component);
}

TEST_F(OPCDAComponentTest, DefinitionsByNameAndOnlyPublicOnesRemoved) {
  CComPtr<IOPCServer> server = CreateServer();
  COPCDAComponent* da = RunningDAComponent();
  ASSERT_NE(da, nullptr);
  CComPtr<IKeldaPublicGroupDefinition> shared, poll, twin;
  // The & of a CComPtr gives the address of the raw pointer inside, so the loop creates each
  // definition straight into its owner.
  for (auto* definition : {&shared, &poll, &twin}) ASSERT_EQ(CreateComObject<COPCPublicGroupDefinition>(definition), S_OK);
  shared->SetName(L"Shared");
  twin->SetName(L"Shared");
  poll->SetName(L"$BackgroundPoll_0000000500");
  // Only this definition is made private. The shared one keeps its initial state, which counts as
  // public, as its removal below shows.
  poll->SetPublic(FALSE);
  EXPECT_EQ(da->AddDefinition(shared), S_OK);
  // The twin is another object with the same name, so the name alone decides what is a duplicate.
  EXPECT_EQ(da->AddDefinition(twin), OPC_E_DUPLICATENAME);
  EXPECT_EQ(da->AddDefinition(poll), S_OK);
  CComPtr<IKeldaPublicGroupDefinition> found;
  EXPECT_EQ(da->FindDefinition(L"Shared", &found), S_OK);
  EXPECT_EQ(found, shared);
  EXPECT_EQ(da->RemoveDefinition(L"$BackgroundPoll_0000000500"), E_FAIL);
  EXPECT_EQ(da->RemoveDefinition(L"Shared"), S_OK);
  EXPECT_EQ(da->RemoveDefinition(L"Shared"), E_FAIL);
  // Emptied before its address is passed again, because a pointer written over a held one would
  // lose that reference. It also lets the last check show that a failed search leaves null.
  found.Release();
  EXPECT_EQ(da->FindDefinition(L"Shared", &found), E_FAIL);
  EXPECT_EQ(found, nullptr);
}

// An item whose properties ask for the background poll at a rate of its own (0: the setting's).
class CPolledLeaf : public COPCMemoryLightLeaf {
 public:
  LONG rate = 0;
  STDMETHOD(GetStateFlags)(DWORD* flags) override {
    const HRESULT hr = COPCMemoryLightLeaf::GetStateFlags(flags);
    // The flag is added to those of the base class, and only after a success, when the base has
    // filled them in.
    if (SUCCEEDED(hr)) *flags |= kStateBackgroundPolling;
    return hr;
  }
  STDMETHOD(SupportsProperty)(DWORD propertyId) override {
    // The two IDs claimed here must be the ones ReadPropertyValue answers itself; other IDs go to
    // the base class in both methods.
    return propertyId == 5006 || propertyId == 5007 ? S_OK : COPCMemoryLightLeaf::SupportsProperty(propertyId);
  }
  STDMETHOD(ReadPropertyValue)(DWORD propertyId, LCID locale, VARIANT* value) override {
    if (propertyId == 5006 || propertyId == 5007) {
      VariantInit(value);
      // The type has to match the union member set below: VT_BOOL goes with boolVal and
      // VARIANT_TRUE, which is -1 and not 1, and VT_I4 goes with lVal.
      value->vt = propertyId == 5006 ? VT_BOOL : VT_I4;
      if (propertyId == 5006) value->boolVal = VARIANT_TRUE;
      else value->lVal = rate;
      return S_OK;
    }
    return COPCMemoryLightLeaf::ReadPropertyValue(propertyId, locale, value);
  }
};

// The address space of a configuration that holds "Poll.Fast", "Poll.Slow" (2000 ms) and the
// unpolled "Poll.Plain" from its start.
class CPolledMemoryAS : public CTypedMemoryAS {
 public:
  // The base class runs first, since the root that takes the new folder comes from it. One hr is
  // carried through the steps, so the first failure ends the build and is returned.
  STDMETHOD(Initialize)() override {
    HRESULT hr = CTypedMemoryAS::Initialize();
    CComPtr<IKeldaMemoryRoot> root;
    if (SUCCEEDED(hr)) hr = GetRoot(&root);
    if (FAILED(hr)) return hr;
    CComPtr<IKeldaMemoryBranch> folder = MakeNode<COPCMemoryFolder, IKeldaMemoryBranch>(L"Poll");
    hr = CComQIPtr<IKeldaMemoryBranch>(root)->AddBranch(folder);
    for (const auto& [name, rate] : {std::pair{L"Fast", 0L}, std::pair{L"Slow", 2000L}}) {
      CComObject<CPolledLeaf>* leaf = nullptr;
      if (SUCCEEDED(hr)) hr = CComObject<CPolledLeaf>::CreateInstance(&leaf);
      // In the first pass this also catches a failed AddBranch, because the creation is then
      // skipped and leaf is still null.
      if (FAILED(hr)) return hr;
      // CreateInstance returns an object with a reference count of zero. This pointer takes the
      // first reference, so the raw leaf stays usable until the end of the pass.
      CComPtr<IKeldaMemoryLeaf> held(leaf);
      leaf->SetName(name);
      leaf->rate = rate;
      hr = folder->AddLeaf(held);
    }
    return SUCCEEDED(hr) ? folder->AddLeaf(MakeNode<COPCMemoryLightLeaf, IKeldaMemoryLeaf>(L"Plain")) : hr;
  }
};

class CPolledConfiguration : public CTypedConfiguration {
 public:
  static HRESULT Create(IKeldaConfiguration** configuration) {
    return CreateComObject<CPolledConfiguration>(configuration);
  }
  HRESULT CreateAddressSpace(IKeldaAddressSpace** addressSpace) override {
    return CreateComObject<CPolledMemoryAS>(addressSpace);
  }
};

// A component whose configuration defines polled items, its poll started at once and running.
class PolledDAComponentTest : public OPCDAComponentTest {
 protected:
  // The creators and settings must be in place before CreateServer, which starts the component
  // with them. Even with a delay of 0 the poll may not have begun when CreateServer returns, so
  // the set-up waits until its server exists.
  void SetUp() override {
    OPCDAComponentTest::SetUp();
    SetComponentCreators({&CreateTestSubcomponent, &CPolledConfiguration::Create});
    SetSettingDword("BackgroundPoll", 1);
    SetSettingDword("BackgroundPollDelay", 0);
    m_client = CreateServer();
    m_da = RunningDAComponent();
    ASSERT_NE(m_da, nullptr);
    ASSERT_TRUE(Eventually([&] { return m_da->HasPollServer(); }));
  }

  // Keeps the component running, and with it the uncounted m_da.
  CComPtr<IOPCServer> m_client;
  COPCDAComponent* m_da = nullptr;
};

TEST_F(PolledDAComponentTest, PolledItemsGetOneGroupPerRateFromDefinitionsThatStayPrivate) {
  // Poll.Fast has rate 0 and falls back to 500 ms, as no rate setting is written here; Poll.Slow
  // brings its own 2000 ms. That makes two groups, listed with the lower rate first.
  EXPECT_EQ(m_da->GetPollGroupNames(),
            (std::vector<std::wstring>{L"$BackgroundPoll_0000000500", L"$BackgroundPoll_0000002000"}));
  for (const auto& [name, rate] : {std::pair{L"$BackgroundPoll_0000000500", 500u},
                                   std::pair{L"$BackgroundPoll_0000002000", 2000u}}) {
    CComPtr<IKeldaPublicGroupDefinition> definition;
    ASSERT_EQ(m_da->FindDefinition(name, &definition), S_OK) << name;
    DWORD definedRate = 0;
    // Both start as the opposite of what is expected, so a getter that writes nothing makes the
    // test fail.
    BOOL isPublic = TRUE, background = FALSE;
    definition->GetUpdateRate(&definedRate);
    definition->GetPublic(&isPublic);
    definition->GetBackgroundClient(&background);
    EXPECT_EQ(definedRate, rate);
    EXPECT_FALSE(isPublic);
    EXPECT_TRUE(background);
    EXPECT_EQ(m_da->RemoveDefinition(name), E_FAIL);
  }
  // The polled items have tags in the scanner: their groups hold them. The plain item has none.
  CComPtr<IKeldaComponent> component;
  _pOPCModule->FindComponent(0, &component);
  CComPtr<IKeldaScanner> scanner;
  ASSERT_EQ(component->GetScanner(&scanner), S_OK);
  for (LPCWSTR itemID : {L"Poll.Fast", L"Poll.Slow"}) {
    CComPtr<IKeldaTag> tag;
    EXPECT_EQ(scanner->LookupTag(L"", itemID, &tag), S_OK) << itemID;
  }
  CComPtr<IKeldaTag> plain;
  EXPECT_NE(scanner->LookupTag(L"", L"Poll.Plain", &plain), S_OK);
  // The poll's groups belong to the component's own server object, not to the client's.
  OPCSERVERSTATUS* status = nullptr;
  ASSERT_EQ(m_client->GetStatus(&status), S_OK);
  EXPECT_EQ(status->dwGroupCount, 0u);
  CoTaskMemFree(status->szVendorInfo);
  CoTaskMemFree(status);

  EXPECT_EQ(m_da->StopBackgroundPoll(), S_OK);
  // Checked without waiting: the server and the group names must be gone when the stop returns.
  EXPECT_FALSE(m_da->HasPollServer());
  EXPECT_TRUE(m_da->GetPollGroupNames().empty());
}

// The shutdown's disconnection ends the background poll before it cuts the clients off: a start
// still waiting never runs, and a poll that runs loses its server and groups.
TEST_F(OPCDAComponentTest, DisconnectStopsAWaitingBackgroundPoll) {
  SetSettingDword("BackgroundPoll", 1);
  SetSettingDword("BackgroundPollDelay", 3600000);
  CComPtr<IOPCServer> server = CreateServer();
  COPCDAComponent* da = RunningDAComponent();
  ASSERT_NE(da, nullptr);
  // The task stands for a start that still waits, a state HasPollServer cannot tell from no poll
  // at all.
  ASSERT_TRUE(da->HasPollTask());
  EXPECT_EQ(da->Disconnect(), S_OK);
  EXPECT_FALSE(da->HasPollTask());
}

TEST_F(PolledDAComponentTest, DisconnectStopsARunningBackgroundPoll) {
  EXPECT_EQ(m_da->Disconnect(), S_OK);
  EXPECT_FALSE(m_da->HasPollServer());
  EXPECT_TRUE(m_da->GetPollGroupNames().empty());
}

TEST(OPCDAComponentNames, PollGroupNamesHoldTheRateInTenDigits) {
  EXPECT_EQ(COPCDAComponent::FormatPollGroupName(500), L"$BackgroundPoll_0000000500");
  // The largest 32-bit rate has exactly ten digits, so padding to ten gives names of one length:
  // 500 gets seven leading zeros, 4294967295 none. Sorting by name therefore also sorts by rate.
  EXPECT_EQ(COPCDAComponent::FormatPollGroupName(4294967295u), L"$BackgroundPoll_4294967295");
}

}  // namespace
}  // namespace quarnel::test
