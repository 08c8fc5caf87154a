// The A&E server object in a runtime started in the test process: its queries and their argument
// checks, subscriptions with revised settings, condition states and acknowledgement, counters,
// traces and shutdown notices.
#include "runtime/ae/OPCEventServer.h"

#include <gtest/gtest.h>

#include "platform/dcom/DcomCaller.h"
#include "runtime/ae/OPCEventConditionState.h"
#include "runtime/core/util/Counters.h"
#include "tests/runtime/ae/AETestSupport.h"

namespace quarnel::test {
namespace {

// Stands in for a client's shutdown callback. It keeps the last reason and counts the calls, so a
// test can tell a repeated notice from none.
class CShutdownSink : public CComObjectRootEx<CComMultiThreadModel>, public IOPCShutdown {
 public:
  BEGIN_COM_MAP(CShutdownSink)
  COM_INTERFACE_ENTRY(IOPCShutdown)
  END_COM_MAP()
  STDMETHOD(ShutdownRequest)(LPCWSTR szReason) override {
    reason = szReason;
    ++notices;
    return S_OK;
  }
  std::wstring reason;
  int notices = 0;
};

// Tests call the server in m_server as a client would and read its traces from m_trace; the
// component behind it is reached through Events().
class EventServerTest : public AEServerFixture {
 protected:
  // Acknowledges one condition; the call's result and the slot's.
  std::pair<HRESULT, HRESULT> Ack(LPCWSTR source, LPCWSTR condition, FILETIME time, DWORD cookie,
                                  LPCWSTR acknowledger = L"operator") {
    // AckCondition takes parallel arrays, and these hold one element each. Its parameters are not
    // const, hence the casts.
    LPWSTR sources[] = {const_cast<LPWSTR>(source)};
    LPWSTR conditions[] = {const_cast<LPWSTR>(condition)};
    HRESULT* errors = nullptr;
    const HRESULT hr = m_server->AckCondition(1, const_cast<LPWSTR>(acknowledger), const_cast<LPWSTR>(L"seen"), sources,
                                              conditions, &time, &cookie, &errors);
    // E_UNEXPECTED stands for "no error array came back". That tells a call refused as a whole
    // from one whose single slot was refused.
    const HRESULT slot = errors != nullptr ? errors[0] : E_UNEXPECTED;
    CoTaskMemFree(errors);
    return {hr, slot};
  }

  // Both words are set, and the refusal tests use other values, so a match on this time is no
  // accident.
  const FILETIME m_active{1000, 7};
};

TEST_F(EventServerTest, StatusFiltersCountersAndTraces) {
  DWORD filters = 0;
  EXPECT_EQ(m_server->QueryAvailableFilters(&filters), S_OK);
  // 31 is 1 + 2 + 4 + 8 + 16: the five lowest filter bits are all set.
  EXPECT_EQ(filters, 31u);
  OPCEVENTSERVERSTATUS* status = nullptr;
  ASSERT_EQ(m_server->GetStatus(&status), S_OK);
  EXPECT_NE(status->szVendorInfo, nullptr);
  // The high word is 0 for the last update, so no real time is reported there, while the current
  // time must have one.
  EXPECT_EQ(status->ftLastUpdateTime.dwHighDateTime, 0u);
  EXPECT_NE(status->ftCurrentTime.dwHighDateTime, 0u);
  // The text is a separate allocation and has to go before the struct that holds its pointer.
  CoTaskMemFree(status->szVendorInfo);
  CoTaskMemFree(status);
  EXPECT_EQ(m_server->GetStatus(nullptr), E_INVALIDARG);
  EXPECT_TRUE(m_trace.Contains("Entering IOPCEventServer::GetStatus"));
  EXPECT_TRUE(m_trace.Contains("Leaving IOPCEventServer::GetStatus"));
  // Refused calls count too: the second GetStatus is the one with the null pointer. The other
  // counter has the single QueryAvailableFilters call.
  EXPECT_EQ(Counter(0), 2u);
  EXPECT_EQ(Counter(2), 1u);

  // Servers that exist already, the fixture's own among them, are part of this number. The test
  // therefore compares with it and not with a fixed count.
  const DWORD live = ObjectCount(kObjectEventServer).Live();
  CComPtr<IOPCEventServer> second = CreateEventServer();
  EXPECT_EQ(ObjectCount(kObjectEventServer).Live(), live + 1);
  // A new object has no component to trace its entry to: only its leaving is written.
  EXPECT_TRUE(m_trace.Contains("Leaving COPCEventServer::FinalConstruct"));
  EXPECT_FALSE(m_trace.Contains("Entering COPCEventServer::FinalConstruct"));
  second.Release();
  EXPECT_EQ(ObjectCount(kObjectEventServer).Live(), live);
}

TEST_F(EventServerTest, QueriesAndTheirRefusals) {
  DWORD count = 0;
  DWORD* ids = nullptr;
  LPWSTR* texts = nullptr;
  // An event type mask of 0 selects nothing and is refused instead of being answered with an empty
  // list.
  EXPECT_EQ(m_server->QueryEventCategories(0, &count, &ids, &texts), E_INVALIDARG);
  ASSERT_EQ(m_server->QueryEventCategories(OPC_CONDITION_EVENT, &count, &ids, &texts), S_OK);
  EXPECT_EQ(TakeTexts(count, texts), (std::vector<std::wstring>{L"Limit", L"Digital", L"Alarm Active"}));
  CoTaskMemFree(ids);

  ASSERT_EQ(m_server->QueryConditionNames(kCategoryLimit, &count, &texts), S_OK);
  EXPECT_EQ(TakeTexts(count, texts),
            (std::vector<std::wstring>{L"ALARM_ACTIVE", L"DIGITAL_EXCEPTION", L"LIMIT_EXCEEDED"}));
  // This category exists, as the attribute query below shows, but has no conditions. The unknown
  // id in the next call gets the same error code, so a client cannot tell the two cases apart.
  EXPECT_EQ(m_server->QueryConditionNames(kCategorySystemMessage, &count, &texts), E_INVALIDARG);
  EXPECT_EQ(m_server->QueryConditionNames(0xEC000004, &count, &texts), E_INVALIDARG);

  ASSERT_EQ(m_server->QuerySubConditionNames(const_cast<LPWSTR>(L"LIMIT_EXCEEDED"), &count, &texts), S_OK);
  // These four names belong to the condition and not to a source, so they are answered although
  // this test has made no condition state.
  EXPECT_EQ(TakeTexts(count, texts), (std::vector<std::wstring>{L"HI", L"HI_HI", L"LO", L"LO_LO"}));
  EXPECT_EQ(m_server->QuerySubConditionNames(const_cast<LPWSTR>(L"HIGH"), &count, &texts), E_INVALIDARG);
  EXPECT_EQ(m_server->QuerySubConditionNames(nullptr, &count, &texts), E_INVALIDARG);
  EXPECT_EQ(m_server->QuerySourceConditions(nullptr, &count, &texts), E_INVALIDARG);
  // A source without condition states is an error too, not a success with no names.
  EXPECT_EQ(m_server->QuerySourceConditions(const_cast<LPWSTR>(L"Nowhere"), &count, &texts), E_INVALIDARG);

  VARTYPE* types = nullptr;
  ASSERT_EQ(m_server->QueryEventAttributes(kCategorySystemMessage, &count, &ids, &texts, &types), S_OK);
  // ids and types are read at index 0 below, so the test must stop here if the count is wrong.
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(ids[0], kAttributeAckComment);
  EXPECT_EQ(types[0], VT_BSTR);
  EXPECT_EQ(TakeTexts(count, texts), (std::vector<std::wstring>{L"ACK COMMENT"}));
  CoTaskMemFree(ids);
  CoTaskMemFree(types);
  EXPECT_EQ(m_server->QueryEventAttributes(0xEC000004, &count, &ids, &texts, &types), E_INVALIDARG);
}

TEST_F(EventServerTest, TheOperationsNotOfferedAnswerNotImplementedAndAreCounted) {
  EXPECT_EQ(m_server->EnableConditionByArea(0, nullptr), E_NOTIMPL);
  EXPECT_EQ(m_server->EnableConditionBySource(0, nullptr), E_NOTIMPL);
  EXPECT_EQ(m_server->DisableConditionByArea(0, nullptr), E_NOTIMPL);
  EXPECT_EQ(m_server->DisableConditionBySource(0, nullptr), E_NOTIMPL);
  // Starts as a junk pointer to show that the output is set to null even though the call is not
  // implemented.
  LPWSTR* itemIDs = reinterpret_cast<LPWSTR*>(1);
  EXPECT_EQ(m_server->TranslateToItemIDs(nullptr, 0, nullptr, nullptr, 0, nullptr, &itemIDs, nullptr, nullptr),
            E_NOTIMPL);
  EXPECT_EQ(itemIDs, nullptr);
  // Each of the five operations has its own counter, and a call that does nothing but refuse is
  // still counted once.
  for (DWORD id : {8u, 10u, 11u, 12u, 13u}) EXPECT_EQ(Counter(id), 1u) << id;
  // The query inside CComQIPtr leaves the pointer null when the interface is missing, so this
  // checks that the newer server interface is not offered.
  CComQIPtr<IOPCEventServer2> second(m_server);
  EXPECT_FALSE(second);
}

TEST_F(EventServerTest, RevisedBufferTimeAndMaxSize) {
  // Values out of range are revised, not refused. A buffer time of 20 becomes 50, and a size of 0
  // or 20000 becomes 10000. If both are wrong, as in the third row, both are revised, but the
  // single return code names the size.
  const struct {
    DWORD bufferTime, maxSize;
    HRESULT expected;
    DWORD revisedBufferTime, revisedMaxSize;
  } cases[] = {
      {20, 100, OPC_S_INVALIDBUFFERTIME, 50, 100},
      {100, 0, OPC_S_INVALIDMAXSIZE, 100, 10000},
      {20, 20000, OPC_S_INVALIDMAXSIZE, 50, 10000},
      {500, 10, S_OK, 500, 10},
  };
  // Each round releases its subscription at the end, so the rows do not depend on one another.
  for (const auto& c : cases) {
    CComPtr<IUnknown> subscription;
    DWORD bufferTime = 0, maxSize = 0;
    EXPECT_EQ(m_server->CreateEventSubscription(TRUE, c.bufferTime, c.maxSize, 7, IID_IOPCEventSubscriptionMgt,
                                                &subscription, &bufferTime, &maxSize),
              c.expected);
    EXPECT_EQ(bufferTime, c.revisedBufferTime);
    EXPECT_EQ(maxSize, c.revisedMaxSize);
    // The subscription does not offer the newer interface, just as the server does not offer its
    // own.
    CComQIPtr<IOPCEventSubscriptionMgt2> keepAlive(subscription);
    EXPECT_FALSE(keepAlive);
  }
  CComPtr<IUnknown> subscription;
  DWORD revised = 0;
  // Both revised outputs are required: a client that passes null for one could not learn what it
  // got.
  EXPECT_EQ(m_server->CreateEventSubscription(TRUE, 100, 10, 7, IID_IOPCEventSubscriptionMgt, &subscription,
                                              nullptr, &revised),
            E_INVALIDARG);
  // The interface id belongs to another kind of object, so the request fails although every other
  // argument is good.
  EXPECT_EQ(m_server->CreateEventSubscription(TRUE, 100, 10, 7, IID_IOPCItemMgt, &subscription, &revised, &revised),
            E_NOINTERFACE);
  // Four rows of the table and the two refused calls make 6.
  EXPECT_EQ(Counter(1), 6u);
}

TEST_F(EventServerTest, ConditionStateOfASourceWithItsAttributes) {
  CComPtr<IKeldaEventConditionState> state = MakeState(L"P1.D1.Level", kConditionLimitExceeded, kCategoryLimit);
  // Value and activation share one bracket, so they take effect as a single update.
  state->BeginUpdate();
  state->SetAttribute(kAttributeCurrentValue, &R8(12.5).Get());
  state->Activate(L"HI", &m_active);
  state->EndUpdate();
  // The second id is no attribute of the category. It must fail in its own slot while the call
  // succeeds and the first slot still gets its value.
  DWORD attributes[] = {kAttributeCurrentValue, 0xEA0000FF};
  OPCCONDITIONSTATE* reported = nullptr;
  ASSERT_EQ(m_server->GetConditionState(const_cast<LPWSTR>(L"P1.D1.Level"), const_cast<LPWSTR>(L"LIMIT_EXCEEDED"), 2,
                                        attributes, &reported),
            S_OK);
  EXPECT_EQ(reported->wState, OPC_CONDITION_ENABLED | OPC_CONDITION_ACTIVE | OPC_CONDITION_ACKED);
  EXPECT_STREQ(reported->szActiveSubCondition, L"HI");
  ASSERT_EQ(reported->dwNumEventAttrs, 2u);
  EXPECT_EQ(reported->pErrors[0], S_OK);
  EXPECT_DOUBLE_EQ(reported->pEventAttributes[0].dblVal, 12.5);
  EXPECT_EQ(reported->pErrors[1], E_FAIL);
  // Frees what the struct points to. The struct was allocated by the server too and needs the free
  // below, unlike one that a caller keeps on its stack.
  FreeConditionState(reported);
  CoTaskMemFree(reported);

  DWORD count = 0;
  LPWSTR* names = nullptr;
  ASSERT_EQ(m_server->QuerySourceConditions(const_cast<LPWSTR>(L"P1.D1.Level"), &count, &names), S_OK);
  // Only conditions with a state on this source are named. The limit category knows three names,
  // but one state was made.
  EXPECT_EQ(TakeTexts(count, names), (std::vector<std::wstring>{L"LIMIT_EXCEEDED"}));

  // Each row spoils one thing: an empty or null source, an empty condition, two ids announced
  // without an array, no output pointer, a condition this source has no state for, and a source
  // without any state. All get the same error code.
  const struct {
    LPCWSTR source, condition;
    DWORD count;
    DWORD* ids;
    bool out;
  } refusals[] = {
      {L"", L"LIMIT_EXCEEDED", 0, nullptr, true},      {nullptr, L"LIMIT_EXCEEDED", 0, nullptr, true},
      {L"P1.D1.Level", L"", 0, nullptr, true},         {L"P1.D1.Level", L"LIMIT_EXCEEDED", 2, nullptr, true},
      {L"P1.D1.Level", L"LIMIT_EXCEEDED", 0, nullptr, false},
      {L"P1.D1.Level", L"DIGITAL_EXCEPTION", 0, nullptr, true}, {L"P1.D1.Other", L"LIMIT_EXCEEDED", 0, nullptr, true},
  };
  for (const auto& r : refusals) {
    EXPECT_EQ(m_server->GetConditionState(const_cast<LPWSTR>(r.source), const_cast<LPWSTR>(r.condition), r.count, r.ids,
                                          r.out ? &reported : nullptr),
              E_INVALIDARG);
  }
}

TEST_F(EventServerTest, AcknowledgementSlotsAndTheirRefusals) {
  CComPtr<IKeldaEventConditionState> state =
      MakeState(L"P1.D1.Level", kConditionLimitExceeded, kCategoryLimit, TRUE);
  // Activation is what makes an acknowledgement due, because the state was made with
  // acknowledgement required. Its time, m_active, is the one a client must quote.
  state->BeginUpdate();
  state->Activate(L"LO", &m_active);
  state->EndUpdate();
  const DWORD cookie = static_cast<COPCEventConditionState*>(state.p)->GetCookie();

  // Junk at the start, so the null found below must come from the call itself.
  HRESULT* errors = reinterpret_cast<HRESULT*>(1);
  EXPECT_EQ(m_server->AckCondition(0, const_cast<LPWSTR>(L"op"), nullptr, nullptr, nullptr, nullptr, nullptr, &errors),
            E_INVALIDARG);
  EXPECT_EQ(errors, nullptr);
  // An empty acknowledger refuses the whole call, so no error array is made. Compare the next
  // line, where the call runs, answers S_FALSE and reports the refusal in the slot.
  EXPECT_EQ(Ack(L"P1.D1.Level", L"LIMIT_EXCEEDED", m_active, cookie, L""), std::make_pair(E_INVALIDARG, E_UNEXPECTED));
  EXPECT_EQ(Ack(L"P1.D1.Level", L"ALARM_ACTIVE", m_active, cookie), std::make_pair(S_FALSE, E_INVALIDARG));
  EXPECT_EQ(Ack(nullptr, L"LIMIT_EXCEEDED", m_active, cookie), std::make_pair(S_FALSE, E_INVALIDARG));
  EXPECT_EQ(Ack(L"P1.D1.Level", L"LIMIT_EXCEEDED", FILETIME{1, 1}, cookie),
            std::make_pair(S_FALSE, OPC_E_INVALIDTIME));
  // The refusals come before the good acknowledgement on purpose. Afterwards the state would
  // answer "already acknowledged" without looking at the cookie.
  EXPECT_EQ(Ack(L"P1.D1.Level", L"LIMIT_EXCEEDED", m_active, cookie + 1), std::make_pair(S_FALSE, E_INVALIDARG));
  EXPECT_EQ(Ack(L"P1.D1.Level", L"LIMIT_EXCEEDED", m_active, cookie), std::make_pair(S_OK, S_OK));
  // OPC_S_ALREADYACKED is a success code, yet the call as a whole answers S_FALSE: any slot other
  // than S_OK has that effect.
  EXPECT_EQ(Ack(L"P1.D1.Level", L"LIMIT_EXCEEDED", m_active, cookie), std::make_pair(S_FALSE, OPC_S_ALREADYACKED));
  // The acknowledger is the client's word; the trace names who gave it.
  EXPECT_TRUE(m_trace.Contains("acknowledger \"operator\" given by a caller in the server's process"));

  LPWSTR text = nullptr;
  CComQIPtr<IOPCCommon> common(m_server);
  // The server itself must know the event codes' texts, since a client asks it through the common
  // interface for whatever code it was given.
  ASSERT_EQ(common->GetErrorString(OPC_S_ALREADYACKED, &text), S_OK);
  EXPECT_STREQ(text, L"The condition has already been acknowleged.");
  CoTaskMemFree(text);
  ASSERT_EQ(common->GetErrorString(OPC_E_INVALIDBRANCHNAME, &text), S_OK);
  EXPECT_STREQ(text, L"The string was not recognized as an area name.");
  CoTaskMemFree(text);
  // The two GetErrorString calls above.
  EXPECT_EQ(Counter(25), 2u);
}

// A remote client's acknowledgement is traced with the user its connection authenticated.
TEST_F(EventServerTest, TheAcknowledgementTraceNamesTheRemoteUser) {
  // The two ways to name a remote caller: by user name, or as anonymous when the name is empty.
  // The backslash is doubled for C++ and single in the trace.
  const struct {
    const wchar_t* user;
    const char* named;
  } cases[] = {
      {L"plant\\operator", "acknowledger \"operator\" given by remote user \"plant\\operator\""},
      {L"", "acknowledger \"operator\" given by an anonymous remote caller"},
  };
  for (const auto& c : cases) {
    platform::dcom::SDcomCaller caller;
    caller.user = c.user;
    caller.address = "192.0.2.7";
    // The caller applies while this scope object lives. It is declared after the caller it points
    // to, so it ends first, and each round starts without the previous one.
    platform::dcom::CDcomCallerScope scope(&caller);
    // No state exists for this condition, so the slot is refused. The trace line is written
    // nonetheless, which means that failed attempts name their caller too.
    EXPECT_EQ(Ack(L"P1.D1.Level", L"ALARM_ACTIVE", m_active, 1), std::make_pair(S_FALSE, E_INVALIDARG));
    EXPECT_TRUE(m_trace.Contains(c.named)) << c.named;
  }
}

TEST_F(EventServerTest, ACookieFromBeforeAnAERestartIsRefused) {
  CComPtr<IKeldaEventConditionState> state =
      MakeState(L"P1.D1.Level", kConditionLimitExceeded, kCategoryLimit, TRUE);
  state->BeginUpdate();
  state->Activate(L"LO", &m_active);
  state->EndUpdate();
  // Read before the state is let go: a plain number is all that a client would still have after
  // the restart.
  const DWORD old = static_cast<COPCEventConditionState*>(state.p)->GetCookie();
  // Drops the test's own reference first, so that it does not keep the old state alive past the
  // restart.
  state.Release();
  // The last A&E client leaves and a new one comes: the states are made anew.
  m_server.Release();
  // A count of 0 below shows that the new server does not see the earlier state.
  m_server = CreateEventServer();
  ASSERT_TRUE(m_server);
  EXPECT_EQ(Events()->GetConditionStateCount(), 0u);
  // Source, condition, activation time and acknowledgement setting are the same as before. The
  // cookie is thus the one thing that can tell the new state from the old, and the refusal below
  // must come from it.
  state = MakeState(L"P1.D1.Level", kConditionLimitExceeded, kCategoryLimit, TRUE);
  state->BeginUpdate();
  state->Activate(L"LO", &m_active);
  state->EndUpdate();
  EXPECT_NE(static_cast<COPCEventConditionState*>(state.p)->GetCookie(), old);
  EXPECT_EQ(Ack(L"P1.D1.Level", L"LIMIT_EXCEEDED", m_active, old), std::make_pair(S_FALSE, E_INVALIDARG));
}

// A released subscription lives on for the release delay and keeps its server until it is
// deleted: the server's own last Release comes from there.
TEST_F(EventServerTest, ReleasedSubscriptionsKeepTheirServerUntilTheyAreDeleted) {
  // Counted before the second server exists; the checks below are relative to this number.
  const DWORD live = ObjectCount(kObjectEventServer).Live();
  {
    // Sets long release times for this block only, so nothing is deleted while the counts inside
    // it are checked.
    CDelayedReleaseTimesOverride slow(kBackstopMs, 0);
    CComPtr<IOPCEventServer> other = CreateEventServer();
    std::vector<CComPtr<IUnknown>> subscriptions(3);
    DWORD revised = 0;
    for (size_t i = 0; i < subscriptions.size(); ++i) {
      // Two subscriptions belong to the fixture's server and the third to the other one, so both
      // servers have something that keeps them alive.
      IOPCEventServer* owner = i == 2 ? other.p : m_server.p;
      ASSERT_EQ(owner->CreateEventSubscription(TRUE, 100, 10, 1, IID_IUnknown, &subscriptions[i], &revised, &revised),
                S_OK);
    }
    EXPECT_EQ(Events()->GetSubscriptionCount(), 3u);
    // The client's references to all three subscriptions are gone after this, but the component
    // still counts 3 until the delay has passed.
    subscriptions.clear();
    other.Release();
    m_server.Release();
    EXPECT_EQ(Events()->GetSubscriptionCount(), 3u);
    // Neither server has a client reference any more, and both still live: the fixture's, already
    // part of the first count, and the other one.
    EXPECT_EQ(ObjectCount(kObjectEventServer).Live(), live + 1);
    // The new server takes the place of the fixture's old one. When the two kept servers are gone
    // it alone remains, so the count returns to exactly where it began.
    m_server = CreateEventServer();
  }
  // The release delay is over: the subscriptions go, and with them the servers they kept.
  ASSERT_TRUE(WaitForDelayedDeletions(kBackstopMs));
  // Reading this needs a component that is still there, which the new server provides.
  EXPECT_EQ(Events()->GetSubscriptionCount(), 0u);
  EXPECT_EQ(ObjectCount(kObjectEventServer).Live(), live);
}

TEST_F(EventServerTest, ShutdownNoticesReachTheAdvisedSinks) {
  auto sink = MakeAEObject<CShutdownSink>();
  // A connection cookie of 0 would mean that the sink was not registered, and the checks below
  // would then show nothing.
  ASSERT_NE(AdviseShutdown(m_server, sink), 0u);
  EXPECT_EQ(Events()->ShutdownRequest(L"maintenance"), S_OK);
  EXPECT_EQ(sink->reason, L"maintenance");
  // Cut off, a server that lives on (here: held by this test) tells its client nothing more.
  EXPECT_EQ(Events()->Disconnect(), S_OK);
  // Having nobody left to tell is not an error: the request still answers S_OK.
  EXPECT_EQ(Events()->ShutdownRequest(L"stop"), S_OK);
  EXPECT_EQ(sink->reason, L"maintenance");
  // The count completes the check on the reason: a second notice with the same text would leave
  // the reason as it was.
  EXPECT_EQ(sink->notices, 1);
}

}  // namespace
}  // namespace quarnel::test
