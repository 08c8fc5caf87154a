// An A&E client in this process and the built program serving a database made from the template:
// queries, areas, subscriptions with filters, tracked DA writes arriving as events in batches,
// refresh, acknowledgement, release, a killed client's objects, and the shutdown notice.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "opc/OpcInterfaces.h"
#include "opc/opcda.h"
#include "platform/com/dispatch.h"
#include "platform/com/objbase.h"
#include "platform/registry/registry.h"
#include "runtime/quarnel.h"
#include "tests/platform/oledb/OleDbTestSupport.h"
#include "tests/runtime/ae/AETestSupport.h"
#include "tests/runtime/ae/AlarmDatabase.h"
#include "tests/runtime/ae/ItemWriter.h"
#include "tests/runtime/ae/ServedProgram.h"
#include "tests/runtime/da/ShutdownSignalSink.h"
#include "tests/support/PymodbusSlave.h"
#include "tests/support/Signal.h"
#include "tests/support/TempRuntimeFolder.h"

namespace quarnel::test {
namespace {

// Set only in the environment of the child process; without it the child's test skips itself.
constexpr char kChildVariable[] = "QUARNEL_AE_CLIENT_CHILD";
// Printed by the child once its objects exist. The parent waits for exactly this text, so both use
// the one constant.
constexpr char kHolding[] = "AE CLIENT HOLDS";

// The vectors are taken by value because the interface wants non-const arrays. An empty vector
// passes a count of 0, meaning no restriction by that criterion. The upper severity is fixed at
// 1000, so only the lower bound varies.
HRESULT SetFilter(IOPCEventSubscriptionMgt* subscription, DWORD eventType, std::vector<DWORD> categories, DWORD low,
                  std::vector<LPCWSTR> areas, std::vector<LPCWSTR> sources) {
  return subscription->SetFilter(eventType, static_cast<DWORD>(categories.size()), categories.data(), low, 1000,
                                 static_cast<DWORD>(areas.size()), const_cast<LPWSTR*>(areas.data()),
                                 static_cast<DWORD>(sources.size()), const_cast<LPWSTR*>(sources.data()));
}

// Lists the names at the browser's current position. SUCCEEDED also admits S_FALSE, and a missing
// enumerator gives an empty list.
std::vector<std::wstring> BrowseNames(IOPCEventAreaBrowser* browser, OPCAEBROWSETYPE type) {
  CComPtr<IEnumString> names;
  std::vector<std::wstring> result;
  EXPECT_TRUE(SUCCEEDED(browser->BrowseOPCAreas(type, L"", &names)));
  LPOLESTR name = nullptr;
  ULONG fetched = 0;
  // Names are fetched one at a time, and each is copied before its task memory is freed.
  while (names && names->Next(1, &name, &fetched) == S_OK && fetched == 1) {
    result.push_back(name);
    CoTaskMemFree(name);
  }
  return result;
}

class AEClientProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string written = WriteAlarmDatabase(m_folder.File("Alarms.mdb"));
    ASSERT_TRUE(written.empty()) << written;
    ASSERT_TRUE(UseProductDatabase(m_folder.File("Alarms.mdb")));
    // Settings and database are in place before the program starts, so it can find them at
    // startup.
    SetSettingDword("TrackingWrites", 3);
    SetSettingDword("CreateCounters", 1);
    // A fatal failure inside the helper would only return from the helper; the wrapper makes SetUp
    // stop too.
    ASSERT_NO_FATAL_FAILURE(StartServedProgram(m_program));
  }

  // Members are destroyed in reverse order: the program's object goes first, while its database
  // folder, runtime folder and registry still exist. The registry comes first so that it is there
  // when SetUp writes settings.
  TempRegistry m_registry;
  TempRuntimeFolder m_runtimeFolder;
  TempFolder m_folder;
  ChildProcess m_program;
};

// The stages share one program and build on each other: the object counts near the end hold only
// if every server and subscription made earlier has been released.
TEST_F(AEClientProcessTest, QueriesAreasSubscriptionsTrackedWritesRefreshReleaseAndShutdown) {
  CComPtr<IOPCEventServer> server = ActivateEventServer();
  ASSERT_TRUE(server);

  // Status, filters, categories, attributes and conditions.
  OPCEVENTSERVERSTATUS* status = nullptr;
  ASSERT_EQ(server->GetStatus(&status), S_OK);
  EXPECT_EQ(status->dwServerState, OPCAE_STATUS_RUNNING);
  EXPECT_NE(status->szVendorInfo, nullptr);
  // The vendor text is a separate allocation, so it is freed before the structure that points to
  // it.
  CoTaskMemFree(status->szVendorInfo);
  CoTaskMemFree(status);
  DWORD filters = 0;
  EXPECT_EQ(server->QueryAvailableFilters(&filters), S_OK);
  // 31 is 1 + 2 + 4 + 8 + 16: event type, category, severity, area and source, the criteria that
  // SetFilter takes.
  EXPECT_EQ(filters, 31u);
  DWORD count = 0;
  DWORD* ids = nullptr;
  LPWSTR* texts = nullptr;
  ASSERT_EQ(server->QueryEventCategories(OPC_ALL_EVENTS, &count, &ids, &texts), S_OK);
  EXPECT_EQ(std::vector<DWORD>(ids, ids + count),
            (std::vector<DWORD>{kCategoryDeviceFailure, kCategoryBatchStatus, kCategorySystemMessage,
                                kCategoryOperatorProcessChange, kCategorySystemConfiguration, kCategoryAdvancedControl,
                                kCategoryLimit, kCategoryDigital, kCategoryAlarmActive}));
  // Ids and texts are parallel arrays: index 5 is kCategoryAdvancedControl in the list above.
  EXPECT_EQ(TakeTexts(count, texts)[5], L"Advanced Control");
  CoTaskMemFree(ids);
  VARTYPE* types = nullptr;
  ASSERT_EQ(server->QueryEventAttributes(kCategoryDigital, &count, &ids, &texts, &types), S_OK);
  EXPECT_EQ(std::vector<DWORD>(ids, ids + count),
            (std::vector<DWORD>{kAttributeAckComment, kAttributeCurrentValue, kAttributeLoopDescription,
                                kAttributeNormalState}));
  EXPECT_EQ(std::vector<VARTYPE>(types, types + count), (std::vector<VARTYPE>{VT_BSTR, VT_BOOL, VT_BSTR, VT_BOOL}));
  EXPECT_EQ(TakeTexts(count, texts)[3], L"NORMAL STATE");
  CoTaskMemFree(ids);
  CoTaskMemFree(types);
  ASSERT_EQ(server->QueryConditionNames(kCategoryLimit, &count, &texts), S_OK);
  EXPECT_EQ(TakeTexts(count, texts),
            (std::vector<std::wstring>{L"ALARM_ACTIVE", L"DIGITAL_EXCEPTION", L"LIMIT_EXCEEDED"}));
  // Being listed as a category above is not enough: this one has no condition names to give and is
  // refused.
  EXPECT_EQ(server->QueryConditionNames(kCategoryBatchStatus, &count, &texts), E_INVALIDARG);

  // Areas: only what carries alarms; two browsers, two positions.
  CComPtr<IOPCEventAreaBrowser> first, second;
  ASSERT_EQ(server->CreateAreaBrowser(IID_IOPCEventAreaBrowser, reinterpret_cast<IUnknown**>(&first)), S_OK);
  ASSERT_EQ(server->CreateAreaBrowser(IID_IOPCEventAreaBrowser, reinterpret_cast<IUnknown**>(&second)), S_OK);
  EXPECT_EQ(BrowseNames(first, OPC_AREA), (std::vector<std::wstring>{L"P1"}));
  // The second browser moves deeper before the first is read. The first still lists Tank and
  // Level, so each keeps its own position.
  ASSERT_EQ(first->ChangeBrowsePosition(OPCAE_BROWSE_TO, L"P1.D1"), S_OK);
  ASSERT_EQ(second->ChangeBrowsePosition(OPCAE_BROWSE_TO, L"P1.D1.Tank"), S_OK);
  EXPECT_EQ(BrowseNames(first, OPC_AREA), (std::vector<std::wstring>{L"Tank"}));
  EXPECT_EQ(BrowseNames(first, OPC_SOURCE), (std::vector<std::wstring>{L"Level"}));
  EXPECT_EQ(BrowseNames(second, OPC_SOURCE), (std::vector<std::wstring>{L"Temp"}));
  LPWSTR qualified = nullptr;
  // The name is relative to the position: Temp at P1.D1.Tank becomes P1.D1.Tank.Temp.
  ASSERT_EQ(second->GetQualifiedSourceName(L"Temp", &qualified), S_OK);
  EXPECT_STREQ(qualified, L"P1.D1.Tank.Temp");
  CoTaskMemFree(qualified);
  // DOWN takes a name relative to P1.D1, where Tank is the one area listed.
  EXPECT_EQ(first->ChangeBrowsePosition(OPCAE_BROWSE_DOWN, L"Pumpe"), OPC_E_INVALIDBRANCHNAME);

  // Subscriptions: the revised settings, then one of max size 3 with a filter.
  CComPtr<IUnknown> revisedOne;
  DWORD bufferTime = 0, maxSize = 0;
  // The requests of 20 and 0 are raised to 50 and 10000. The result is a success code, so a
  // subscription exists all the same and has to be released for the later count of zero.
  EXPECT_EQ(server->CreateEventSubscription(TRUE, 20, 0, 1, IID_IOPCEventSubscriptionMgt, &revisedOne, &bufferTime,
                                            &maxSize),
            OPC_S_INVALIDMAXSIZE);
  EXPECT_EQ(bufferTime, 50u);
  EXPECT_EQ(maxSize, 10000u);
  revisedOne.Release();
  CComPtr<IOPCEventSubscriptionMgt> subscription;
  // The small maximum of 3 forces the events below into several batches; 77 is the client's
  // handle, expected back in each batch.
  ASSERT_EQ(server->CreateEventSubscription(TRUE, 50, 3, 77, IID_IOPCEventSubscriptionMgt,
                                            reinterpret_cast<IUnknown**>(&subscription), &bufferTime, &maxSize),
            S_OK);
  auto sink = MakeAEObject<CRecordingEventSink>();
  const DWORD cookie = AdviseSink(subscription, sink);
  ASSERT_NE(cookie, 0u);
  // The first six rows are refused in turn for no event type, severity 0, a category, an area
  // pattern in the wrong case, an area without alarms and a source without alarms. The seventh
  // differs from the fourth in case and is accepted. Order matters: the last row replaces the
  // seventh's filter and stays in force for the writes below.
  const struct {
    DWORD eventType;
    std::vector<DWORD> categories;
    DWORD low;
    std::vector<LPCWSTR> areas, sources;
    HRESULT expected;
  } filtersToSet[] = {
      {0, {}, 1, {}, {}, E_INVALIDARG},
      {7, {}, 0, {}, {}, E_INVALIDARG},
      {7, {0xEC000004}, 1, {}, {}, E_INVALIDARG},
      {7, {}, 1, {L"p1.d1*"}, {}, E_INVALIDARG},
      {7, {}, 1, {L"P1.D1.Pump"}, {}, E_INVALIDARG},
      {7, {}, 1, {}, {L"P1.D1.Speed"}, E_INVALIDARG},
      {7, {}, 1, {L"P1.D1*"}, {}, S_OK},
      {OPC_TRACKING_EVENT, {kCategoryAdvancedControl}, 1, {}, {L"P1.D1.Level", L"P1.D1.Tank.Temp"}, S_OK},
  };
  for (const auto& f : filtersToSet)
    EXPECT_EQ(SetFilter(subscription, f.eventType, f.categories, f.low, f.areas, f.sources), f.expected);
  // Two attributes are selected for this category, hence the two expected in each event.
  DWORD chosen[] = {kAttributeNewValue, kAttributeNameOfParameter};
  ASSERT_EQ(subscription->SelectReturnedAttributes(kCategoryAdvancedControl, 2, chosen), S_OK);

  // Tracked writes of a DA client arrive as events: tracking ones of the two sources only.
  CItemWriter writer;
  // Of these five items only Level and Temp are sources in the filter; the others show that it
  // holds events back.
  ASSERT_EQ(writer.Connect({L"P1.D1.Level", L"P1.D1.Speed", L"P1.D1.Tank.Temp", L"P1.D1.Tank.Pressure",
                            L"P1.D1.Pump.Flow"}),
            S_OK);
  // Four writes times two passing sources make the 8 events awaited. With at most 3 in a batch,
  // they need at least three batches.
  for (LONG value = 1; value <= 4; ++value) ASSERT_EQ(writer.Write(value), S_OK);
  ASSERT_TRUE(sink->WaitForEvents(8));
  // The wait asks for 8 events to have come; the count then checks that there were exactly 8, none
  // from the other three items.
  size_t events = 0;
  for (const SEventBatch& batch : sink->Batches()) {
    EXPECT_LE(batch.events.size(), 3u);
    EXPECT_EQ(batch.handle, 77u);
    EXPECT_FALSE(batch.refresh);
    for (const SEventCopy& event : batch.events) {
      ++events;
      EXPECT_TRUE(event.source == L"P1.D1.Level" || event.source == L"P1.D1.Tank.Temp") << event.source;
      EXPECT_EQ(event.type, static_cast<DWORD>(OPC_TRACKING_EVENT));
      EXPECT_EQ(event.category, kCategoryAdvancedControl);
      EXPECT_EQ(event.message, L"Write operation succeeded.");
      EXPECT_EQ(event.severity, 100u);
      EXPECT_EQ(event.attributes.size(), 2u);
    }
  }
  EXPECT_EQ(events, 8u);

  // A refresh without conditions: one empty last batch; an unknown condition is not acknowledged.
  const size_t before = sink->Batches().size();
  ASSERT_EQ(subscription->Refresh(cookie), S_OK);
  ASSERT_TRUE(sink->WaitForBatches(before + 1));
  const SEventBatch refresh = sink->Batches().back();
  EXPECT_TRUE(refresh.refresh);
  EXPECT_TRUE(refresh.last);
  EXPECT_TRUE(refresh.events.empty());
  LPWSTR source = const_cast<LPWSTR>(L"P1.D1.Level");
  LPWSTR condition = const_cast<LPWSTR>(L"LIMIT_EXCEEDED");
  FILETIME activeTime{};
  DWORD conditionCookie = 1;
  HRESULT* errors = nullptr;
  // The call as a whole reports S_FALSE, and the reason for each condition stands in the errors
  // array, which the caller frees.
  EXPECT_EQ(server->AckCondition(1, const_cast<LPWSTR>(L"op"), nullptr, &source, &condition, &activeTime,
                                 &conditionCookie, &errors),
            S_FALSE);
  ASSERT_NE(errors, nullptr);
  EXPECT_EQ(errors[0], E_INVALIDARG);
  CoTaskMemFree(errors);

  // Released, the server and its subscription deliver nothing more; a witness shows that the
  // writes still fire events. Releases travel batched: the objects are gone once the counters of
  // servers and subscriptions fall, and only then is what was delivered final.
  subscription.Release();
  first.Release();
  second.Release();
  server.Release();
  // A second DA connection, used only for reading. Read returns the values in the order connected:
  // servers, then subscriptions.
  CItemWriter counters;
  ASSERT_EQ(counters.Connect({L"__Counters.CPP_object_counters.COPCEventServer",
                              L"__Counters.CPP_object_counters.COPCEventSubscription"}),
            S_OK);
  ASSERT_TRUE(Eventually([&] { return counters.Read() == std::vector<DWORD>{0, 0}; })) << "released objects go";
  // Taken only now, since a batch could still arrive while the subscription was being released.
  // The test's own reference keeps the sink readable.
  const size_t delivered = sink->Batches().size();
  CComPtr<IOPCEventServer> witnessServer = ActivateEventServer();
  CComPtr<IOPCEventSubscriptionMgt> witness;
  ASSERT_EQ(witnessServer->CreateEventSubscription(TRUE, 50, 1000, 1, IID_IOPCEventSubscriptionMgt,
                                                   reinterpret_cast<IUnknown**>(&witness), &bufferTime, &maxSize),
            S_OK);
  auto witnessSink = MakeAEObject<CRecordingEventSink>();
  const DWORD witnessCookie = AdviseSink(witness, witnessSink);
  ASSERT_EQ(writer.Write(5), S_OK);
  // The witness has no filter set. Its events prove that the write went through; without them, an
  // unchanged count on the old sink could just mean that nothing had arrived yet.
  ASSERT_TRUE(witnessSink->WaitForEvents(10));
  ASSERT_EQ(witness->Refresh(witnessCookie), S_OK);
  // Waits until the newest batch is the end of the refresh, which gives a stray delivery to the
  // old sink further time to show up.
  ASSERT_TRUE(Eventually([&] { return witnessSink->Batches().back().last; }));
  EXPECT_EQ(sink->Batches().size(), delivered);

  // A killed client's objects go; only the witness server and its subscription stay.
  const std::vector<DWORD> baseline = {1, 1};
  ASSERT_EQ(counters.Read(), baseline);
  ChildProcess client;
  // The child is this same test binary; the filter selects its one test and the variable lets that
  // test run.
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  ASSERT_TRUE(client.Start({self, "--gtest_filter=AEClientProcessChild.Run"}, true,
                           {std::string(kChildVariable) + "=1"}));
  ASSERT_TRUE(client.WaitForLine(kHolding, kBackstopMs)) << client.Output();
  // The line was printed after the child had its server, subscription and sink, so the counts must
  // already be {2, 2}.
  EXPECT_EQ(counters.Read(), (std::vector<DWORD>{baseline[0] + 1, baseline[1] + 1}));
  // The child is waiting in pause and never reaches the end of its scope, so it calls no Release.
  // The counters can fall only because the program notices that its client is gone.
  client.Stop();
  EXPECT_TRUE(Eventually([&] { return counters.Read() == baseline; })) << "counters 210/211 fall";

  // The runtime's shutdown reaches the shutdown sinks of the A&E clients.
  auto shutdown = MakeAEObject<CShutdownSignalSink>();
  // Advised before the shutdown is requested, as the notice would otherwise have no receiver.
  ASSERT_NE(AdviseShutdown(witnessServer, shutdown), 0u);
  EXPECT_EQ(RequestShutdownThroughManager(L"maintenance"), S_OK) << m_program.Output();
  ASSERT_TRUE(shutdown->received.WaitFor());
  EXPECT_EQ(shutdown->reason, L"maintenance");
  // The program has to end with 0 even though this process still holds the witness server and
  // subscription.
  EXPECT_EQ(m_program.End(kBackstopMs), 0) << m_program.Output();
}

// The client that the test above kills: it holds a server, a subscription and a sink.
TEST(AEClientProcessChild, Run) {
  // In an ordinary run of the binary this test would otherwise wait forever in the loop below.
  if (std::getenv(kChildVariable) == nullptr) GTEST_SKIP() << "runs only as the client of the test above";
  // A plain TEST without the fixture: it starts no program of its own and has to reach the
  // parent's, where its objects are counted.
  RegisterOpcInterfaceDescriptions();
  CComPtr<IOPCEventServer> server = ActivateEventServer();
  ASSERT_TRUE(server);
  CComPtr<IOPCEventSubscriptionMgt> subscription;
  DWORD bufferTime = 0, maxSize = 0;
  ASSERT_EQ(server->CreateEventSubscription(TRUE, 50, 10, 1, IID_IOPCEventSubscriptionMgt,
                                            reinterpret_cast<IUnknown**>(&subscription), &bufferTime, &maxSize),
            S_OK);
  auto sink = MakeAEObject<CRecordingEventSink>();
  ASSERT_NE(AdviseSink(subscription, sink), 0u);
  std::printf("%s\n", kHolding);
  // Output to a pipe is buffered and the process never exits normally, so without the flush the
  // parent would wait in vain for the line.
  std::fflush(stdout);
  // pause returns after a handled signal; the loop keeps the objects held even then.
  for (;;) pause();
}

}  // namespace
}  // namespace quarnel::test
