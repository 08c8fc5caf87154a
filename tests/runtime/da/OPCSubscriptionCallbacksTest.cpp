// The subscription's outgoing side: completions to every sink of a group with master quality and
// error, counting and tracing, failing sinks, and a group without sinks.
#include "runtime/da/IKeldaDAGroup.h"
#include "runtime/da/IKeldaSubscription.h"
#include "tests/runtime/da/DAServerTestSupport.h"
#include "tests/runtime/da/RecordingDataSink.h"

namespace quarnel::test {
namespace {

// Drives a group's subscription directly, without reads or writes by a client, and checks what
// arrives at the sinks. SetUp creates a server and a group and fetches the group's
// IKeldaSubscription; Advise then connects recording sinks through the group's connection point. A
// Send call reaches each connected sink, which records it, and answers S_OK only if none fails.
// The counters rise once for each sink called.
class SubscriptionCallbacksTest : public DAServerFixture {
 protected:
  void SetUp() override {
    DAServerFixture::SetUp();
    m_server = CreateServer();
    ASSERT_TRUE(m_server);
    OPCHANDLE handle = 0;
    ASSERT_EQ(AddGroup(m_server, L"Callbacks", &handle, &m_group), S_OK);
    CComQIPtr<IKeldaDAGroup> group(m_group);
    ASSERT_TRUE(group);
    ASSERT_EQ(group->GetSubscription(&m_subscription), S_OK);
    ASSERT_TRUE(m_subscription);
  }
  void TearDown() override {
    // The references go from the inside out, first the subscription, then its group and the
    // server, and all before the base fixture is taken down.
    m_subscription.Release();
    m_group.Release();
    m_server.Release();
    DAServerFixture::TearDown();
  }

  // Returns a bare pointer that is valid only while something holds the sink. The local reference
  // ends with this method, so from then on it is the connection point that keeps the sink alive.
  CRecordingDataSink* Advise() {
    CRecordingDataSink* sink = nullptr;
    CComPtr<IUnknown> held = CRecordingDataSink::Make(&sink);
    CComQIPtr<IConnectionPointContainer> container(m_group);
    CComPtr<IConnectionPoint> point;
    EXPECT_TRUE(container && container->FindConnectionPoint(IID_IOPCDataCallback, &point) == S_OK);
    DWORD cookie = 0;
    EXPECT_EQ(point->Advise(held, &cookie), S_OK);
    return sink;
  }

  CComPtr<IOPCServer> m_server;
  CComPtr<IUnknown> m_group;
  CComPtr<IKeldaSubscription> m_subscription;
};

TEST_F(SubscriptionCallbacksTest, NoSinkMeansNotDelivered) {
  // The result reads the other way round from the name: S_FALSE means there is no sink, S_OK that
  // there is at least one.
  EXPECT_EQ(m_subscription->HasNoCallback(), S_FALSE);
  EXPECT_EQ(m_subscription->SendCancelComplete(1), S_FALSE);
  Advise();
  EXPECT_EQ(m_subscription->HasNoCallback(), S_OK);
}

TEST_F(SubscriptionCallbacksTest, ReadCompletionsCarryMasterValuesToEverySink) {
  CRecordingDataSink* first = Advise();
  CRecordingDataSink* second = Advise();
  const ULONG reads = Counter(131);
  m_trace.Clear();

  DWORD handles[] = {11, 12};
  VARIANT values[2];
  VariantInit(&values[0]);
  VariantInit(&values[1]);
  values[0].vt = VT_I4;
  values[0].lVal = 5;
  // 0xC0 is good and 0x40 uncertain. One item that is not good is enough to turn the master
  // quality into S_FALSE.
  WORD qualities[] = {0xC0, 0x40};
  FILETIME times[2] = {};
  HRESULT errors[] = {S_FALSE, S_OK};
  // The two read completions take their arrays in different orders: values, qualities, times here,
  // and times, qualities, values in the plain one. This one passes the S_FALSE of the first item
  // on unchanged, so the master error is S_FALSE too.
  EXPECT_EQ(m_subscription->SendReadCompleteMaxAge(3, 2, handles, values, qualities, times, errors), S_OK);
  // The cache's "no error" S_FALSE reaches the client as S_OK through the plain read completion.
  EXPECT_EQ(m_subscription->SendReadComplete(4, 2, handles, times, qualities, values, errors), S_OK);

  for (CRecordingDataSink* sink : {first, second}) {
    const std::vector<SCallbackRecord> records = sink->Records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].kind, ECallback::ReadComplete);
    EXPECT_EQ(records[0].transactionID, 3u);
    // In OPC callbacks the group is named by the handle the client chose, not by the server handle
    // that SetUp received.
    EXPECT_EQ(records[0].group, 7u);
    EXPECT_EQ(records[0].masterQuality, S_FALSE);
    EXPECT_EQ(records[0].masterError, S_FALSE);
    EXPECT_EQ(records[0].errors, (std::vector<HRESULT>{S_FALSE, S_OK}));
    EXPECT_EQ(records[0].handles, (std::vector<OPCHANDLE>{11, 12}));
    EXPECT_EQ(records[0].values[0].lVal, 5);
    EXPECT_EQ(records[1].transactionID, 4u);
    EXPECT_EQ(records[1].masterError, S_OK);
    EXPECT_EQ(records[1].errors, (std::vector<HRESULT>{S_OK, S_OK}));
  }
  // Two completions to two sinks make four calls, so the counter counts deliveries and not
  // completions.
  EXPECT_EQ(Counter(131), reads + 4);
  EXPECT_TRUE(m_trace.Contains("Calling IOPCDataCallback::OnReadComplete"));
}

TEST_F(SubscriptionCallbacksTest, WriteCancelAndRefreshCompletions) {
  CRecordingDataSink* sink = Advise();
  const ULONG writes = Counter(132), cancels = Counter(133), changes = Counter(130), items = Counter(157);
  m_trace.Clear();

  DWORD handles[] = {21, 22};
  HRESULT allGood[] = {S_OK, S_OK};
  // One failed item out of two makes the master error S_FALSE, while the item's own code reaches
  // the client unchanged. The call itself still returns S_OK, because the delivery worked.
  HRESULT oneBad[] = {S_OK, OPC_E_BADRIGHTS};
  EXPECT_EQ(m_subscription->SendWriteComplete(5, 2, handles, allGood), S_OK);
  EXPECT_EQ(m_subscription->SendWriteCompleteVQT(6, 2, handles, oneBad), S_OK);
  EXPECT_EQ(m_subscription->SendCancelComplete(7), S_OK);
  VARIANT values[2];
  VariantInit(&values[0]);
  VariantInit(&values[1]);
  WORD qualities[] = {0xC0, 0xC0};
  FILETIME times[2] = {};
  // A refresh arrives as a data change that carries a transaction ID, here 8.
  EXPECT_EQ(m_subscription->SendRefreshData(8, 2, handles, values, qualities, times, allGood), S_OK);

  const std::vector<SCallbackRecord> records = sink->Records();
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[0].kind, ECallback::WriteComplete);
  EXPECT_EQ(records[0].masterError, S_OK);
  EXPECT_EQ(records[1].transactionID, 6u);
  EXPECT_EQ(records[1].masterError, S_FALSE);
  EXPECT_EQ(records[1].errors[1], OPC_E_BADRIGHTS);
  EXPECT_EQ(records[2].kind, ECallback::CancelComplete);
  EXPECT_EQ(records[2].transactionID, 7u);
  EXPECT_EQ(records[2].group, 7u);
  EXPECT_EQ(records[3].kind, ECallback::DataChange);
  EXPECT_EQ(records[3].transactionID, 8u);
  EXPECT_EQ(records[3].masterQuality, S_OK);
  EXPECT_EQ(records[3].masterError, S_OK);
  EXPECT_EQ(Counter(132), writes + 2);
  EXPECT_EQ(Counter(133), cancels + 1);
  EXPECT_EQ(Counter(130), changes + 1);
  // Counter 157 counts items where 130 counts callbacks: one refresh with two items raises them by
  // 2 and 1.
  EXPECT_EQ(Counter(157), items + 2);
  EXPECT_TRUE(m_trace.Contains("Calling IOPCDataCallback::OnWriteComplete"));
  EXPECT_TRUE(m_trace.Contains("Calling IOPCDataCallback::OnCancelComplete"));
  EXPECT_TRUE(m_trace.Contains("Calling IOPCDataCallback::OnDataChange"));
}

TEST_F(SubscriptionCallbacksTest, FailingSinkIsNeitherRetriedNorDisconnected) {
  CRecordingDataSink* failing = Advise();
  CRecordingDataSink* healthy = Advise();
  failing->SetAnswer(E_FAIL);
  // One failing sink makes the whole result S_FALSE, although the healthy one got its callback.
  EXPECT_EQ(m_subscription->SendCancelComplete(1), S_FALSE);
  EXPECT_EQ(m_subscription->SendCancelComplete(2), S_FALSE);
  // Two completions and exactly two calls: a retry would make it more, a disconnect after the
  // first error would make it 1.
  EXPECT_EQ(failing->Count(), 2u);
  EXPECT_EQ(healthy->Count(), 2u);
  failing->SetAnswer(S_OK);
  EXPECT_EQ(m_subscription->SendCancelComplete(3), S_OK);
  EXPECT_EQ(failing->Count(), 3u);
}

TEST_F(SubscriptionCallbacksTest, SinksOfClientsThatAreGoneAreDroppedAtTheFirstFailure) {
  CRecordingDataSink* failing = Advise();
  failing->SetAnswer(E_FAIL);
  std::vector<CRecordingDataSink*> gone;
  // Dropping a sink releases the connection point's reference. Without these the pointers in gone
  // would dangle when their counts are read below.
  std::vector<CComPtr<IOPCDataCallback>> kept;  // the point lets them go
  // These four answers mean that the client cannot be reached, unlike E_FAIL, which a living sink
  // can return.
  for (HRESULT answer : {RPC_E_DISCONNECTED, CO_E_OBJNOTCONNECTED, RPC_S_SERVER_UNAVAILABLE, RPC_E_TIMEOUT}) {
    gone.push_back(Advise());
    gone.back()->SetAnswer(answer);
    kept.emplace_back(gone.back());
  }
  CRecordingDataSink* healthy = Advise();
  const ULONG cancels = Counter(133);
  EXPECT_EQ(m_subscription->SendCancelComplete(1), S_FALSE);
  // Still S_FALSE although the four unreachable sinks are gone, because the sink that answers
  // E_FAIL stays connected.
  EXPECT_EQ(m_subscription->SendCancelComplete(2), S_FALSE);
  for (CRecordingDataSink* sink : gone) EXPECT_EQ(sink->Count(), 1u);
  EXPECT_EQ(failing->Count(), 2u) << "a sink that answers an error is still there";
  EXPECT_EQ(healthy->Count(), 2u);
  // The four dropped sinks are called once each, the failing and the healthy one twice each, which
  // makes 8 in all.
  EXPECT_EQ(Counter(133), cancels + 4 + 2 + 2) << "the dropped sinks are called no more";
}

TEST_F(SubscriptionCallbacksTest, DisconnectCutsEverySinkAndDisables) {
  Advise();
  Advise();
  EXPECT_EQ(m_subscription->Disconnect(), S_OK);
  EXPECT_EQ(m_subscription->HasNoCallback(), S_FALSE);
  // Starts as TRUE so that the FALSE checked below can only have been written by GetEnable.
  BOOL enable = TRUE;
  EXPECT_EQ(m_subscription->GetEnable(&enable), S_OK);
  EXPECT_FALSE(enable);
}

}  // namespace
}  // namespace quarnel::test
