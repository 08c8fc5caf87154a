// A group's asynchronous calls with an in-process client: the completions and their IDs, the
// refusals, and cancels of queued and running requests. The DA scheduler has one worker, which a
// test may hold so that requests stay queued; requests run first in, first out, so a last read's
// completion shows that every request queued before it has had its turn.
#include <algorithm>
#include <functional>
#include <string>

#include "platform/com/ComVariant.h"
#include "runtime/core/tags/OPCScanner.h"
#include "runtime/core/util/Counters.h"
#include "runtime/da/IKeldaDAGroup.h"
#include "runtime/da/ServerHandleTable.h"
#include "tests/runtime/da/GroupIOFixture.h"
#include "tests/runtime/da/RecordingDataSink.h"

namespace quarnel::test {
namespace {

// Requests that exist at the moment, whether queued, running or merely still referenced. The count
// may drop only shortly after a completion has arrived, so tests that let requests run wait for
// zero with Eventually.
DWORD LiveRequests() { return ObjectCount(kObjectAsyncRequest).Live(); }

// Every device read and write fails as a whole, as one whose device transaction failed does.
constexpr HRESULT kCallFailure = E_ABORT;
// Replaces the three calls that reach the device and keeps the rest of COPCScanner. They return
// without touching the output arrays, so the entries of the single items stay as the caller set
// them up.
class CFailingScanner : public COPCScanner {
 public:
  STDMETHOD(ExecuteRead)(IKeldaGroup*, DWORD, const DWORD*, IKeldaItem**, DWORD*, FILETIME*, WORD*, VARIANT*,
                         HRESULT*) override {
    return kCallFailure;
  }
  STDMETHOD(ExecuteWrite)(IKeldaGroup*, DWORD, const DWORD*, IKeldaItem**, const VARIANT*, const DWORD*,
                          const WORD*, const DWORD*, const FILETIME*, HRESULT*) override {
    return kCallFailure;
  }
  STDMETHOD(ExecuteReadOn)(IKeldaReadOperation*, IUnknown*, DWORD, DWORD*, FILETIME*, WORD*, VARIANT*,
                           HRESULT*) override {
    return kCallFailure;
  }
};

class OPCGroupAsyncIOTest : public GroupIOFixture {
 protected:
  void SetUp() override {
    GroupIOFixture::SetUp();
    m_async = CComQIPtr<IOPCAsyncIO3>(m_group);
    ASSERT_TRUE(m_async);
  }
  // The interface and the sink are released before the base fixture removes the group and server
  // they are connected to.
  void TearDown() override {
    m_async.Release();
    m_sinkObject.Release();
    GroupIOFixture::TearDown();
  }

  // Connects a recording sink to the group's data callback. m_sink is a raw pointer into the
  // object that m_sinkObject owns, and it stays null until a test advises, which the table of
  // refused calls uses as its test. The cookie is dropped, so the connection stays for the rest of
  // the test.
  void Advise() {
    m_sinkObject = CRecordingDataSink::Make(&m_sink);
    CComQIPtr<IConnectionPointContainer> container(m_group);
    CComPtr<IConnectionPoint> point;
    ASSERT_TRUE(container && container->FindConnectionPoint(IID_IOPCDataCallback, &point) == S_OK);
    DWORD cookie = 0;
    ASSERT_EQ(point->Advise(m_sinkObject, &cookie), S_OK);
  }

  // Every callback but the subscription's own data changes (transaction ID 0).
  std::vector<SCallbackRecord> Completions() {
    // A refresh arrives as a data change too and is told apart by its transaction ID alone. Tests
    // must therefore give their refreshes an ID other than 0.
    std::vector<SCallbackRecord> completions;
    for (SCallbackRecord& record : m_sink->Records())
      if (record.kind != ECallback::DataChange || record.transactionID != 0) completions.push_back(std::move(record));
    return completions;
  }
  bool WaitForCompletions(size_t count) {
    // The count is the total since Advise, not the number of new completions: a second request
    // waits for 2.
    return Eventually([&] { return Completions().size() >= count; });
  }

  HRESULT ReadLevel(DWORD transactionID, DWORD* cancelID) {
    HRESULT* errors = nullptr;
    OPCHANDLE handle = m_handles[kLevel];
    const HRESULT hr = m_async->Read(1, &handle, transactionID, cancelID, &errors);
    // The errors are freed whatever the outcome, since a refused call leaves null here and freeing
    // null does nothing.
    CoTaskMemFree(errors);
    return hr;
  }

  // Queues a read and waits for its completion, after every request queued before it.
  void Drain(DWORD transactionID, size_t completionsBefore) {
    // completionsBefore is the number the test expects from its earlier requests. An unexpected
    // completion would satisfy the wait too early, so callers also check the number or the IDs of
    // what arrived.
    DWORD cancelID = 0;
    ASSERT_EQ(ReadLevel(transactionID, &cancelID), S_OK);
    ASSERT_TRUE(WaitForCompletions(completionsBefore + 1));
  }

  CComPtr<IOPCAsyncIO3> m_async;
  CComPtr<IUnknown> m_sinkObject;
  CRecordingDataSink* m_sink = nullptr;
};

TEST_F(OPCGroupAsyncIOTest, ReadCompletesWithTheAcceptedItemsInOrder) {
  Advise();
  OPCHANDLE written[] = {m_handles[kLevel], m_handles[kCount]};
  CComVariant values[] = {CComVariant(4.0), CComVariant(LONG{9})};
  HRESULT* writeErrors = nullptr;
  ASSERT_EQ(m_io->Write(2, written, values, &writeErrors), S_OK);
  CoTaskMemFree(writeErrors);
  OPCHANDLE handles[] = {m_handles[kCount], 0xDEAD, m_handles[kLevel]};
  DWORD cancelID = 0;
  HRESULT* errors = nullptr;
  // One of the three handles is unknown, hence S_FALSE. The other two are still queued, and the
  // cancel ID belongs to them.
  ASSERT_EQ(m_async->Read(3, handles, 7, &cancelID, &errors), S_FALSE);
  EXPECT_NE(cancelID, 0u);
  ASSERT_NE(errors, nullptr);
  EXPECT_EQ(errors[0], S_OK);
  EXPECT_EQ(errors[1], OPC_E_INVALIDHANDLE);
  EXPECT_EQ(errors[2], S_OK);
  CoTaskMemFree(errors);
  ASSERT_TRUE(WaitForCompletions(1));
  const SCallbackRecord read = Completions()[0];
  EXPECT_EQ(read.kind, ECallback::ReadComplete);
  EXPECT_EQ(read.transactionID, 7u);
  // The client handle of the group, which here is the same number as the transaction ID.
  EXPECT_EQ(read.group, 7u);
  // These are client handles, 101 for Count and 100 for Level. They keep the order of the call,
  // and the refused handle between them leaves no gap.
  ASSERT_EQ(read.handles, (std::vector<OPCHANDLE>{101, 100}));
  EXPECT_EQ(read.values[0].lVal, 9);
  EXPECT_EQ(read.values[1].dblVal, 4.0);
}

TEST_F(OPCGroupAsyncIOTest, CallsWithoutAcceptedItemsQueueNothing) {
  Advise();
  OPCHANDLE unknown = 0xDEAD;
  // Starts at 1, so the 0 expected below must have been written by the call.
  DWORD cancelID = 1;
  HRESULT* errors = nullptr;
  ASSERT_EQ(m_async->Read(1, &unknown, 5, &cancelID, &errors), S_FALSE);
  EXPECT_EQ(cancelID, 0u);
  ASSERT_NE(errors, nullptr);
  EXPECT_EQ(errors[0], OPC_E_INVALIDHANDLE);
  CoTaskMemFree(errors);
  // A value the write refuses leaves no item either.
  VARIANT reference{};
  double number = 1.0;
  // The value points to a local number instead of holding one. It owns nothing, so neither it nor
  // its copy in the VQT below has to be cleared.
  reference.vt = VT_BYREF | VT_R8;
  reference.pdblVal = &number;
  OPCHANDLE level = m_handles[kLevel];
  ASSERT_EQ(m_async->Write(1, &level, &reference, 6, &cancelID, &errors), S_FALSE);
  EXPECT_EQ(cancelID, 0u);
  ASSERT_NE(errors, nullptr);
  EXPECT_EQ(errors[0], OPC_E_BADTYPE);
  CoTaskMemFree(errors);
  OPCITEMVQT vqt{};
  vqt.vDataValue = reference;
  ASSERT_EQ(m_async->WriteVQT(1, &level, &vqt, 8, &cancelID, &errors), S_FALSE);
  EXPECT_EQ(cancelID, 0u);
  ASSERT_NE(errors, nullptr);
  EXPECT_EQ(errors[0], OPC_E_BADTYPE);
  CoTaskMemFree(errors);
  // No completion is expected before this read. Had one of the three calls queued a request, that
  // one would complete first, and the checks of the number and the ID would fail.
  Drain(9, 0);
  const std::vector<SCallbackRecord> completions = Completions();
  ASSERT_EQ(completions.size(), 1u);
  EXPECT_EQ(completions[0].transactionID, 9u);
}

// The items' own entries of a call that failed as a whole still hold the S_OK they started with: each
// completion gives every item the call's failure instead of reporting it done.
TEST_F(OPCGroupAsyncIOTest, ACallThatFailsAsAWholeFailsEveryItemOfItsCompletion) {
  Advise();
  CComQIPtr<IKeldaDAGroup> group(m_group);
  CComPtr<IKeldaScanner> scanner;
  ASSERT_TRUE(group && group->GetScanner(&scanner) == S_OK && scanner);
  CComObject<CFailingScanner>* failing = nullptr;
  ASSERT_EQ(CComObject<CFailingScanner>::CreateInstance(&failing), S_OK);
  // Takes the first reference to the object, which CreateInstance returned with a count of zero.
  const CComPtr<IKeldaScanner> failingScanner(failing);
  // The group's scanner serves the reads and writes, its subscription's the refresh from the device.
  CComPtr<IKeldaSubscription> subscription;
  ASSERT_TRUE(group->GetSubscription(&subscription) == S_OK && subscription);
  ASSERT_EQ(group->SetScanner(failingScanner), S_OK);
  ASSERT_EQ(subscription->SetScanner(failingScanner), S_OK);
  OPCHANDLE handles[] = {m_handles[kLevel], m_handles[kCount]};
  CComVariant values[] = {CComVariant(4.0), CComVariant(LONG{9})};
  OPCITEMVQT vqts[2] = {};
  vqts[0].vDataValue = values[0];
  vqts[1].vDataValue = values[1];
  // An age of 0 accepts no cached value, which sends the max-age read to the failing scanner.
  DWORD ages[] = {0, 0};
  DWORD cancelID = 0;
  HRESULT* errors = nullptr;
  // The call succeeds because it only checks and queues. The device failure shows later, in the
  // completion.
  EXPECT_EQ(m_async->Read(2, handles, 61, &cancelID, &errors), S_OK);
  CoTaskMemFree(errors);
  EXPECT_EQ(m_async->Write(2, handles, values, 62, &cancelID, &errors), S_OK);
  CoTaskMemFree(errors);
  EXPECT_EQ(m_async->WriteVQT(2, handles, vqts, 63, &cancelID, &errors), S_OK);
  CoTaskMemFree(errors);
  EXPECT_EQ(m_async->ReadMaxAge(2, handles, ages, 64, &cancelID, &errors), S_OK);
  CoTaskMemFree(errors);
  // A refresh of every active item, all of them too old for the cache.
  EXPECT_EQ(m_async->RefreshMaxAge(0, 65, &cancelID), S_OK);
  EXPECT_EQ(m_async->Refresh2(OPC_DS_DEVICE, 66, &cancelID), S_OK);
  // The result is kept and checked only after both scanners are restored, so that a timeout does
  // not end the test with the failing scanner still in place.
  const bool completed = WaitForCompletions(6);
  ASSERT_EQ(group->SetScanner(scanner), S_OK);
  ASSERT_EQ(subscription->SetScanner(scanner), S_OK);
  ASSERT_TRUE(completed);
  const std::vector<SCallbackRecord> completions = Completions();
  ASSERT_EQ(completions.size(), 6u);
  // The single worker completes the requests in the order they were queued, so index 0 to 5 stands
  // for transaction 61 to 66.
  for (DWORD i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(completions[i].transactionID, 61 + i);
    EXPECT_EQ(completions[i].masterError, S_FALSE);
    // The four reads and writes named two items each, while the two refreshes cover all the items
    // of the group.
    const size_t items = i < 4 ? 2 : kItemCount;
    EXPECT_EQ(completions[i].errors, std::vector<HRESULT>(items, kCallFailure));
  }
  // The two refreshes: every active item.
  for (DWORD i = 4; i < 6; ++i) {
    SCOPED_TRACE(i);
    // Sorted first, because the order of the items within a refresh is not part of this test.
    std::vector<OPCHANDLE> refreshed = completions[i].handles;
    std::sort(refreshed.begin(), refreshed.end());
    EXPECT_EQ(refreshed, (std::vector<OPCHANDLE>{100, 101, 102, 103}));
    EXPECT_EQ(completions[i].kind, ECallback::DataChange);
    EXPECT_EQ(completions[i].masterQuality, S_FALSE);
  }
}

TEST_F(OPCGroupAsyncIOTest, WritesCompleteWithPerItemResults) {
  Advise();
  OPCHANDLE handles[] = {m_handles[kLevel], m_handles[kReadOnly]};
  CComVariant values[] = {CComVariant(5.0), CComVariant(LONG{1})};
  DWORD cancelID = 0;
  HRESULT* errors = nullptr;
  // Writing to the read-only item does not make the call fail: its missing right is found when the
  // request runs and is reported for that item alone in the completion.
  ASSERT_EQ(m_async->Write(2, handles, values, 11, &cancelID, &errors), S_OK);
  CoTaskMemFree(errors);
  ASSERT_TRUE(WaitForCompletions(1));
  OPCITEMVQT vqts[2] = {};
  vqts[0].vDataValue = CComVariant(6.0);
  vqts[1].vDataValue = CComVariant(LONG{2});
  ASSERT_EQ(m_async->WriteVQT(2, handles, vqts, 12, &cancelID, &errors), S_OK);
  CoTaskMemFree(errors);
  ASSERT_TRUE(WaitForCompletions(2));
  const std::vector<SCallbackRecord> completions = Completions();
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(completions[i].kind, ECallback::WriteComplete);
    EXPECT_EQ(completions[i].transactionID, 11u + i);
    // S_FALSE tells the client that at least one item failed and that the single errors have to be
    // looked at.
    EXPECT_EQ(completions[i].masterError, S_FALSE);
    EXPECT_EQ(completions[i].handles, (std::vector<OPCHANDLE>{100, 102}));
    EXPECT_EQ(completions[i].errors, (std::vector<HRESULT>{S_OK, OPC_E_BADRIGHTS}));
  }
  SItemStates read;
  OPCHANDLE level = m_handles[kLevel];
  read.count = 1;
  ASSERT_EQ(m_io->Read(OPC_DS_DEVICE, 1, &level, &read.states, &read.errors), S_OK);
  // The second write set 6.0 over the 5.0 of the first, so this also shows that the writable item
  // was written although its neighbour was refused.
  EXPECT_EQ(read.states[0].vDataValue.dblVal, 6.0);
}

// A request holds the items it was given: one queued before its item was removed runs as the item
// stood then. The DA 2.0 read and write and the DA 3.0 read carry it out; the DA 3.0 write looks its
// items up by server handle when it runs, and finds that handle gone.
TEST_F(OPCGroupAsyncIOTest, RequestsQueuedBeforeTheirItemWasRemovedComplete) {
  Advise();
  OPCHANDLE level = m_handles[kLevel];
  CComVariant value(8.0);
  OPCITEMVQT vqt{};
  vqt.vDataValue = CComVariant(9.0);
  DWORD age = 0;
  DWORD cancelID = 0;
  HRESULT* errors = nullptr;
  {
    // Holds the only worker until the end of the block, so the removal certainly happens while all
    // four requests still wait.
    CWorkerHold hold;
    ASSERT_EQ(m_async->Write(1, &level, &value, 71, &cancelID, &errors), S_OK);
    CoTaskMemFree(errors);
    ASSERT_EQ(m_async->Read(1, &level, 72, &cancelID, &errors), S_OK);
    CoTaskMemFree(errors);
    ASSERT_EQ(m_async->ReadMaxAge(1, &level, &age, 73, &cancelID, &errors), S_OK);
    CoTaskMemFree(errors);
    ASSERT_EQ(m_async->WriteVQT(1, &level, &vqt, 74, &cancelID, &errors), S_OK);
    CoTaskMemFree(errors);
    ASSERT_EQ(m_items->RemoveItems(1, &level, &errors), S_OK);
    CoTaskMemFree(errors);
  }
  ASSERT_TRUE(WaitForCompletions(4));
  const std::vector<SCallbackRecord> completions = Completions();
  // One row for each request in the order it was queued, from transaction 71 to 74.
  const struct {
    ECallback kind;
    HRESULT error;
  } expected[] = {{ECallback::WriteComplete, S_OK},
                  {ECallback::ReadComplete, S_OK},
                  {ECallback::ReadComplete, S_OK},
                  {ECallback::WriteComplete, OPC_E_INVALIDHANDLE}};
  ASSERT_EQ(completions.size(), 4u);
  for (DWORD i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(completions[i].kind, expected[i].kind);
    EXPECT_EQ(completions[i].transactionID, 71 + i);
    EXPECT_EQ(completions[i].handles, (std::vector<OPCHANDLE>{100}));
    EXPECT_EQ(completions[i].errors, (std::vector<HRESULT>{expected[i].error}));
    if (expected[i].kind == ECallback::ReadComplete) {
      // The first write ran ahead of both reads, so they see 8.0. The 9.0 came after them and was
      // refused, as its handle no longer exists.
      EXPECT_EQ(completions[i].values[0].dblVal, 8.0);
    }
  }
}

TEST_F(OPCGroupAsyncIOTest, MaxAgeReadAndRefreshesComplete) {
  Advise();
  OPCHANDLE handles[] = {0xDEAD, m_handles[kLevel]};
  // The largest age accepts a cached value however old it is. The 0 belongs to the unknown handle
  // and is dropped with it.
  DWORD ages[] = {0, 0xFFFFFFFF};
  DWORD cancelID = 0;
  HRESULT* errors = nullptr;
  // S_FALSE comes from the unknown handle; the completion below holds Level alone.
  ASSERT_EQ(m_async->ReadMaxAge(2, handles, ages, 21, &cancelID, &errors), S_FALSE);
  CoTaskMemFree(errors);
  ASSERT_TRUE(WaitForCompletions(1));
  ASSERT_EQ(m_async->RefreshMaxAge(0xFFFFFFFF, 22, &cancelID), S_OK);
  ASSERT_TRUE(WaitForCompletions(2));
  ASSERT_EQ(m_async->Refresh2(OPC_DS_CACHE, 23, &cancelID), S_OK);
  ASSERT_TRUE(WaitForCompletions(3));
  const std::vector<SCallbackRecord> completions = Completions();
  EXPECT_EQ(completions[0].kind, ECallback::ReadComplete);
  EXPECT_EQ(completions[0].handles, (std::vector<OPCHANDLE>{100}));
  for (size_t i = 1; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(completions[i].kind, ECallback::DataChange);
    // Index 1 is transaction 22, the max-age refresh, and index 2 is transaction 23, the refresh
    // from the cache.
    EXPECT_EQ(completions[i].transactionID, 21u + i);
    EXPECT_EQ(completions[i].handles.size(), 4u);
  }
}

TEST_F(OPCGroupAsyncIOTest, RefusedCallsHandOutNothingAndQueueNothing) {
  OPCHANDLE handle = m_handles[kLevel];
  CComVariant value(1.0);
  DWORD age = 0;
  OPCITEMVQT vqt{};
  vqt.vDataValue = value;
  // Rows that need no connection have to stand before those that need one: the first advised row
  // connects the sink, and it stays connected for the rest of the loop. The lambdas refer to the
  // locals above, which outlive the table.
  const struct {
    const char* name;
    bool advised;
    std::function<HRESULT(DWORD*, HRESULT**)> call;
    HRESULT expected;
  } cases[] = {
      {"read", false, [&](DWORD* id, HRESULT** e) { return m_async->Read(1, &handle, 1, id, e); },
       CONNECT_E_NOCONNECTION},
      {"write", false, [&](DWORD* id, HRESULT** e) { return m_async->Write(1, &handle, &value, 1, id, e); },
       CONNECT_E_NOCONNECTION},
      {"refresh", false, [&](DWORD* id, HRESULT**) { return m_async->Refresh2(OPC_DS_CACHE, 1, id); },
       CONNECT_E_NOCONNECTION},
      {"max-age read", false, [&](DWORD* id, HRESULT** e) { return m_async->ReadMaxAge(1, &handle, &age, 1, id, e); },
       CONNECT_E_NOCONNECTION},
      {"write VQT", false, [&](DWORD* id, HRESULT** e) { return m_async->WriteVQT(1, &handle, &vqt, 1, id, e); },
       CONNECT_E_NOCONNECTION},
      {"max-age refresh", false, [&](DWORD* id, HRESULT**) { return m_async->RefreshMaxAge(0, 1, id); },
       CONNECT_E_NOCONNECTION},
      {"set enable", false, [&](DWORD*, HRESULT**) { return m_async->SetEnable(TRUE); }, CONNECT_E_NOCONNECTION},
      {"get enable", false, [&](DWORD*, HRESULT**) {
         BOOL enable = TRUE;
         return m_async->GetEnable(&enable);
       }, CONNECT_E_NOCONNECTION},
      {"no cancel ID", true, [&](DWORD*, HRESULT** e) { return m_async->Read(1, &handle, 1, nullptr, e); },
       E_INVALIDARG},
      {"no cancel ID, max age", true,
       [&](DWORD*, HRESULT** e) { return m_async->ReadMaxAge(1, &handle, &age, 1, nullptr, e); }, E_INVALIDARG},
      {"no values", true, [&](DWORD* id, HRESULT** e) { return m_async->Write(1, &handle, nullptr, 1, id, e); },
       E_INVALIDARG},
      {"no items", true, [&](DWORD* id, HRESULT** e) { return m_async->Read(0, &handle, 1, id, e); }, E_INVALIDARG},
      {"no handles", true, [&](DWORD* id, HRESULT** e) { return m_async->Read(1, nullptr, 1, id, e); }, E_INVALIDARG},
      {"source 0", true, [&](DWORD* id, HRESULT**) { return m_async->Refresh2(static_cast<OPCDATASOURCE>(0), 1, id); },
       E_INVALIDARG},
      {"unknown cancel ID", true, [&](DWORD*, HRESULT**) { return m_async->Cancel2(0xDEAD); }, E_FAIL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Advises once, at the first row that asks for it; m_sink is set from then on.
    if (c.advised && m_sink == nullptr) Advise();
    DWORD cancelID = 1;
    // A marker that is never followed or freed. A refused call may leave it or replace it with
    // null, but a real array would mean that something was handed out. The cancel ID works the
    // same way with 0 and 1.
    HRESULT* errors = reinterpret_cast<HRESULT*>(1);
    EXPECT_EQ(c.call(&cancelID, &errors), c.expected);
    EXPECT_TRUE(cancelID == 0 || cancelID == 1);
    EXPECT_TRUE(errors == nullptr || errors == reinterpret_cast<HRESULT*>(1));
    EXPECT_EQ(LiveRequests(), 0u);
  }
}

TEST_F(OPCGroupAsyncIOTest, RefreshNeedsAnActiveGroupWithActiveItems) {
  Advise();
  DWORD cancelID = 0;
  ASSERT_EQ(SetGroupActive(FALSE), S_OK);
  EXPECT_EQ(m_async->Refresh2(OPC_DS_CACHE, 1, &cancelID), E_FAIL);
  EXPECT_EQ(m_async->RefreshMaxAge(0, 1, &cancelID), E_FAIL);
  // Active again, so the refusals below can come only from the inactive items.
  ASSERT_EQ(SetGroupActive(TRUE), S_OK);
  HRESULT* errors = nullptr;
  ASSERT_EQ(m_items->SetActiveState(kItemCount, m_handles, FALSE, &errors), S_OK);
  CoTaskMemFree(errors);
  EXPECT_EQ(m_async->Refresh2(OPC_DS_DEVICE, 1, &cancelID), E_FAIL);
  CComQIPtr<IOPCAsyncIO> da10(m_group);
  ASSERT_TRUE(da10);
  // The sink was advised for the data callback and not for DA 1.0, yet the answer is E_FAIL and
  // not CONNECT_E_NOCONNECTION: the active items are looked for before the connection.
  EXPECT_EQ(da10->Refresh(1, OPC_DS_CACHE, &cancelID), E_FAIL);
}

TEST_F(OPCGroupAsyncIOTest, RemovedGroupRefusesEveryCall) {
  Advise();
  // Fetched while the group still exists. The pointers stay callable after the removal, and each
  // call has to refuse by itself.
  CComQIPtr<IOPCAsyncIO> da10(m_group);
  ASSERT_TRUE(da10);
  ASSERT_TRUE(SUCCEEDED(RemoveGroup()));
  OPCHANDLE handle = m_handles[kLevel];
  CComVariant value(1.0);
  DWORD age = 0;
  DWORD id = 0;
  HRESULT* errors = nullptr;
  EXPECT_EQ(m_async->Read(1, &handle, 1, &id, &errors), E_FAIL);
  EXPECT_EQ(m_async->Write(1, &handle, &value, 1, &id, &errors), E_FAIL);
  EXPECT_EQ(m_async->Refresh2(OPC_DS_CACHE, 1, &id), E_FAIL);
  EXPECT_EQ(m_async->Cancel2(1), E_FAIL);
  EXPECT_EQ(m_async->ReadMaxAge(1, &handle, &age, 1, &id, &errors), E_FAIL);
  EXPECT_EQ(m_async->RefreshMaxAge(0, 1, &id), E_FAIL);
  // There was no DA 1.0 advise either, so E_FAIL shows that the removal is checked before the
  // connection.
  EXPECT_EQ(da10->Read(1, OPC_DS_CACHE, 1, &handle, &id, &errors), E_FAIL);
  EXPECT_EQ(da10->Write(1, 1, &handle, &value, &id, &errors), E_FAIL);
  EXPECT_EQ(da10->Cancel(1), E_FAIL);
  EXPECT_EQ(errors, nullptr);
  EXPECT_EQ(LiveRequests(), 0u);
}

// The six DA 2.0 calls are traced under the interface name spelled with a capital S.
TEST_F(OPCGroupAsyncIOTest, DataAccess20CallsAreTracedWithTheirOwnSpelling) {
  // Drops what the set-up traced, so the search for the usual spelling at the end sees only the
  // six calls.
  m_trace.Clear();
  OPCHANDLE handle = m_handles[kLevel];
  CComVariant value(1.0);
  DWORD id = 0;
  BOOL enable = FALSE;
  HRESULT* errors = nullptr;
  // No sink is advised, so the calls end early with an error; leaving them is traced all the same.
  EXPECT_EQ(m_async->Read(1, &handle, 1, &id, &errors), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(m_async->Write(1, &handle, &value, 1, &id, &errors), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(m_async->Refresh2(OPC_DS_CACHE, 1, &id), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(m_async->Cancel2(12345), E_FAIL);
  EXPECT_EQ(m_async->SetEnable(TRUE), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(m_async->GetEnable(&enable), CONNECT_E_NOCONNECTION);
  for (const char* method : {"Read", "Write", "Refresh2", "Cancel2", "SetEnable", "GetEnable"})
    EXPECT_TRUE(m_trace.Contains(std::string("Leaving IOPCASyncIO2::") + method)) << method;
  EXPECT_FALSE(m_trace.Contains("IOPCAsyncIO2::"));
}

TEST_F(OPCGroupAsyncIOTest, DataAccess10CallsNeedAnAdvise) {
  CComQIPtr<IOPCAsyncIO> da10(m_group);
  ASSERT_TRUE(da10);
  OPCHANDLE handle = m_handles[kLevel];
  CComVariant value(1.0);
  DWORD transactionID = 1;
  // A marker and not an array. The call must replace it with null, and the transaction ID with 0,
  // even though it fails.
  HRESULT* errors = reinterpret_cast<HRESULT*>(1);
  EXPECT_EQ(da10->Read(1, OPC_DS_CACHE, 1, &handle, &transactionID, &errors), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(transactionID, 0u);
  EXPECT_EQ(errors, nullptr);
  // Missing values give E_INVALIDARG although there is no connection either, so the arguments are
  // checked first.
  EXPECT_EQ(da10->Write(1, 1, &handle, nullptr, &transactionID, &errors), E_INVALIDARG);
  EXPECT_EQ(da10->Write(1, 1, &handle, &value, &transactionID, &errors), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(da10->Refresh(1, OPC_DS_CACHE, &transactionID), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(da10->Cancel(0xDEAD), E_FAIL);
  // The tear-off answers for the group.
  CComPtr<IUnknown> identity;
  ASSERT_EQ(da10->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
  // COM requires every interface of an object to give the same IUnknown pointer, so equal pointers
  // show that the DA 1.0 interface belongs to the group's identity.
  EXPECT_EQ(identity.p, CComPtr<IUnknown>(m_group).p);
}

TEST_F(OPCGroupAsyncIOTest, CancelOfAQueuedRequestCompletesOnceAndReleasesIt) {
  Advise();
  DWORD cancelID = 0;
  {
    // With the worker held the read cannot start, so the first cancel is certain to find it in the
    // queue.
    CWorkerHold hold;
    ASSERT_EQ(ReadLevel(31, &cancelID), S_OK);
    EXPECT_EQ(m_async->Cancel2(cancelID), S_OK);
    // The first cancel used up the ID, so the second finds nothing, and the table lookup below
    // finds nothing either.
    EXPECT_EQ(m_async->Cancel2(cancelID), E_FAIL);
    CComPtr<IUnknown> held;
    EXPECT_FALSE(CancelIdTable().Find(cancelID, &held));
  }
  // The cancel's own completion counts as the one before. The read queued here runs after the
  // place the cancelled one had, so a run of that one would show up as a third completion.
  Drain(32, 1);
  const std::vector<SCallbackRecord> completions = Completions();
  ASSERT_EQ(completions.size(), 2u);
  EXPECT_EQ(completions[0].kind, ECallback::CancelComplete);
  EXPECT_EQ(completions[0].transactionID, 31u);
  EXPECT_EQ(completions[1].kind, ECallback::ReadComplete);
  EXPECT_EQ(completions[1].transactionID, 32u);
  EXPECT_TRUE(Eventually([] { return LiveRequests() == 0; }));
}

TEST_F(OPCGroupAsyncIOTest, CancelOfARunningRequestFailsAndItCompletes) {
  Advise();
  CSignal running;
  CSignal release;
  // The action runs inside the callback and so keeps the worker busy with request 41. Other
  // records pass at once, which lets the later read 42 through.
  m_sink->SetAction([&](const SCallbackRecord& record) {
    if (record.kind != ECallback::ReadComplete || record.transactionID != 41) return;
    running.Set();
    release.WaitFor();
  });
  DWORD cancelID = 0;
  ASSERT_EQ(ReadLevel(41, &cancelID), S_OK);
  // From here on the request is known to run, so the cancel below comes too late for certain.
  ASSERT_TRUE(running.WaitFor());
  EXPECT_EQ(m_async->Cancel2(cancelID), E_FAIL);
  // Has to happen before the drain: the only worker is waiting for this signal, and read 42 could
  // not run without it.
  release.Set();
  Drain(42, 1);
  const std::vector<SCallbackRecord> completions = Completions();
  ASSERT_EQ(completions.size(), 2u);
  EXPECT_EQ(completions[0].transactionID, 41u);
  EXPECT_EQ(completions[1].transactionID, 42u);
  for (const SCallbackRecord& record : completions) EXPECT_EQ(record.kind, ECallback::ReadComplete);
}

TEST_F(OPCGroupAsyncIOTest, RemovingTheGroupDropsItsQueuedRequests) {
  Advise();
  // The removed group can no longer queue a read to drain with, so a second group with a sink of
  // its own shows when the queue has moved on.
  CComPtr<IUnknown> other;
  OPCHANDLE otherHandle = 0;
  ASSERT_EQ(AddGroup(m_server, L"Other", &otherHandle, &other), S_OK);
  CRecordingDataSink* otherSink = nullptr;
  CComPtr<IUnknown> otherSinkObject = CRecordingDataSink::Make(&otherSink);
  CComQIPtr<IConnectionPointContainer> container(other);
  CComPtr<IConnectionPoint> point;
  DWORD cookie = 0;
  ASSERT_TRUE(container && container->FindConnectionPoint(IID_IOPCDataCallback, &point) == S_OK);
  ASSERT_EQ(point->Advise(otherSinkObject, &cookie), S_OK);
  {
    // The removal takes place while read 51 is still queued, because the worker is held until the
    // block ends.
    CWorkerHold hold;
    DWORD cancelID = 0;
    ASSERT_EQ(ReadLevel(51, &cancelID), S_OK);
    ASSERT_TRUE(SUCCEEDED(RemoveGroup()));
  }
  // The other group's refresh runs after where the dropped read stood.
  DWORD cancelID = 0;
  OPCITEMDEF definition{};
  definition.szAccessPath = const_cast<LPWSTR>(L"");
  definition.szItemID = const_cast<LPWSTR>(m_itemIDs[kLevel].c_str());
  definition.bActive = TRUE;
  OPCITEMRESULT* results = nullptr;
  HRESULT* errors = nullptr;
  // The new group starts empty, and a refresh is refused unless the group has an active item.
  ASSERT_EQ(CComQIPtr<IOPCItemMgt>(other)->AddItems(1, &definition, &results, &errors), S_OK);
  CoTaskMemFree(results);
  CoTaskMemFree(errors);
  ASSERT_EQ(CComQIPtr<IOPCAsyncIO2>(other)->Refresh2(OPC_DS_CACHE, 52, &cancelID), S_OK);
  ASSERT_TRUE(Eventually([&] {
    for (const SCallbackRecord& record : otherSink->Records())
      if (record.transactionID == 52) return true;
    return false;
  }));
  // Not even a cancel completion arrives: a request dropped with its group ends silently.
  EXPECT_TRUE(Completions().empty());
  EXPECT_TRUE(Eventually([] { return LiveRequests() == 0; }));
}

// Under ThreadSanitizer: the test thread's Cancel2 races the worker's run of the same request, and
// exactly one of them wins each time.
TEST_F(OPCGroupAsyncIOTest, CancelRacingTheRunCompletesExactlyOnce) {
  Advise();
  constexpr DWORD kRounds = 200;
  // The round also serves as the transaction ID, so it starts at 1 and each completion can be
  // matched to its round.
  for (DWORD round = 1; round <= kRounds; ++round) {
    DWORD cancelID = 0;
    ASSERT_EQ(ReadLevel(round, &cancelID), S_OK);
    const HRESULT cancelled = m_async->Cancel2(cancelID);
    // Either side may win. The answer of the cancel tells which one did, and the kind of
    // completion has to agree with it.
    ASSERT_TRUE(cancelled == S_OK || cancelled == E_FAIL);
    ASSERT_TRUE(WaitForCompletions(round));
    const SCallbackRecord last = Completions().back();
    EXPECT_EQ(last.transactionID, round);
    EXPECT_EQ(last.kind, cancelled == S_OK ? ECallback::CancelComplete : ECallback::ReadComplete);
  }
  // A late second completion of some round would have arrived by the end of this read, so a total
  // of 201 shows that each of the 200 rounds completed once.
  Drain(kRounds + 1, kRounds);
  EXPECT_EQ(Completions().size(), kRounds + 1);
  EXPECT_TRUE(Eventually([] { return LiveRequests() == 0; }));
}

}  // namespace
}  // namespace quarnel::test
