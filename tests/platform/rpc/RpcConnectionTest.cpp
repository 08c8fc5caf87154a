// Calls, callbacks, references and disconnection between two connection ends.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/rpc/ExportTable.h"
#include "platform/rpc/Frame.h"
#include "tests/platform/rpc/RpcTestInterfaces.h"

namespace rpc_test {
namespace {

using platform::rpc::CExportTable;

class RpcConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    serverObject_ = MakeObject<CTestServer>();
    serverObject_->destroyed = &destroyed_;
    proxy_ = pair_.Import<ITestServer>(static_cast<ITestServer*>(serverObject_));
    ASSERT_TRUE(proxy_);
  }
  // Releases travel one way and are served later on a pool thread: the object's end must be seen
  // before the fixture that it signals goes away.
  void TearDown() override {
    proxy_.Release();
    serverObject_.Release();
    EXPECT_TRUE(destroyed_.Wait());
  }
  // The server's own reference goes; the remote one keeps the object alive.
  void DropLocalReference() { serverObject_.Release(); }

  Signal destroyed_;
  ConnectedPair pair_;
  CComPtr<CTestServer> serverObject_;
  CComPtr<ITestServer> proxy_;
};

TEST_F(RpcConnectionTest, CallsCarryValuesStringsAndVariantsBothWays) {
  LONG echoed = 0;
  EXPECT_EQ(proxy_->Echo(-42, &echoed), S_OK);
  EXPECT_EQ(echoed, -42);

  LPWSTR text = nullptr;
  EXPECT_EQ(proxy_->EchoText(L"W\u00e4rme \U0001F600", &text), S_OK);
  EXPECT_STREQ(text, L"W\u00e4rme \U0001F600");
  CoTaskMemFree(text);
  // A failed call leaves its out parameters null.
  text = reinterpret_cast<LPWSTR>(1);
  EXPECT_EQ(proxy_->EchoText(nullptr, &text), E_INVALIDARG);
  EXPECT_EQ(text, nullptr);

  VARIANT values[3];
  for (VARIANT& value : values) VariantInit(&value);
  values[0].vt = VT_R8;
  values[0].dblVal = 2.5;
  values[1].vt = VT_BSTR;
  values[1].bstrVal = SysAllocString(L"text");
  SAFEARRAYBOUND bounds[2] = {{2, 0}, {3, 1}};
  values[2].vt = VT_ARRAY | VT_I4;
  values[2].parray = SafeArrayCreate(VT_I4, 2, bounds);
  auto* data = static_cast<LONG*>(values[2].parray->pvData);
  for (LONG i = 0; i < 6; ++i) data[i] = i * 7;
  VARIANT* echoedValues = nullptr;
  ASSERT_EQ(proxy_->EchoVariants(3, values, &echoedValues), S_OK);
  EXPECT_EQ(echoedValues[0].vt, VT_R8);
  EXPECT_EQ(echoedValues[0].dblVal, 2.5);
  EXPECT_STREQ(echoedValues[1].bstrVal, L"text");
  ASSERT_EQ(echoedValues[2].vt, VT_ARRAY | VT_I4);
  LONG lower = 0;
  SafeArrayGetLBound(echoedValues[2].parray, 2, &lower);
  EXPECT_EQ(lower, 1);
  EXPECT_EQ(static_cast<LONG*>(echoedValues[2].parray->pvData)[5], 35);
  for (int i = 0; i < 3; ++i) {
    VariantClear(&echoedValues[i]);
    VariantClear(&values[i]);
  }
  CoTaskMemFree(echoedValues);

  // A reference into another VARIANT cannot travel.
  LONG target = 1;
  VARIANT byReference;
  VariantInit(&byReference);
  byReference.vt = VT_BYREF | VT_I4;
  byReference.plVal = &target;
  echoedValues = nullptr;
  EXPECT_EQ(proxy_->EchoVariants(1, &byReference, &echoedValues), DISP_E_BADVARTYPE);
  EXPECT_EQ(echoedValues, nullptr);
}

TEST_F(RpcConnectionTest, ObjectsKeepOneIdentityAndComeHomeAsThemselves) {
  CComPtr<IUnknown> first;
  CComPtr<IUnknown> second;
  proxy_->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&first));
  CComPtr<ITestServer> again = pair_.Import<ITestServer>(static_cast<ITestServer*>(serverObject_));
  again->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&second));
  EXPECT_EQ(first.p, second.p);

  // The client's own object goes to the server and back: the client gets its object itself.
  CComPtr<CTestCallback> callback = MakeObject<CTestCallback>();
  CComPtr<IUnknown> returned;
  ASSERT_EQ(proxy_->Identity(static_cast<ITestCallback*>(callback), &returned), S_OK);
  CComPtr<IUnknown> identity;
  callback->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity));
  EXPECT_EQ(returned.p, identity.p);
}

TEST_F(RpcConnectionTest, CallbacksFromServerThreadsWhileEightClientThreadsCall) {
  CComPtr<CTestCallback> callback = MakeObject<CTestCallback>();
  ASSERT_EQ(proxy_->Advise(callback), S_OK);
  constexpr LONG kNotifications = 200;
  std::atomic<int> failures{0};
  std::vector<std::thread> callers;
  for (int t = 0; t < 8; ++t) {
    callers.emplace_back([&, t] {
      for (LONG i = 0; i < 200; ++i) {
        LONG echoed = 0;
        if (proxy_->Echo(t * 1000 + i, &echoed) != S_OK || echoed != t * 1000 + i) ++failures;
      }
    });
  }
  // Fire waits inside the server for every callback: the client serves them while its threads call.
  EXPECT_EQ(proxy_->Fire(kNotifications), S_OK);
  for (auto& caller : callers) caller.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(callback->received.load(), kNotifications);
}

TEST_F(RpcConnectionTest, ReleasingTheServerInsideACallbackDoesNotDeadlock) {
  CComPtr<CTestCallback> callback = MakeObject<CTestCallback>();
  ASSERT_EQ(proxy_->Advise(callback), S_OK);
  DropLocalReference();
  ITestServer* firing = proxy_.Detach();
  callback->ReleaseInside(firing);  // the client's only reference
  // It goes inside the first notification, while the call that caused it is still running.
  EXPECT_EQ(firing->Fire(3), S_OK);
  EXPECT_TRUE(destroyed_.Wait());
}

TEST_F(RpcConnectionTest, AGonePeerReleasesItsReferences) {
  EXPECT_TRUE(CoIsHandlerConnected(proxy_));
  EXPECT_TRUE(CoIsHandlerConnected(static_cast<ITestServer*>(serverObject_))) << "an object of this process";
  DropLocalReference();
  pair_.client->Close();
  EXPECT_TRUE(destroyed_.Wait());
  LONG echoed = 0;
  EXPECT_EQ(proxy_->Echo(1, &echoed), RPC_E_DISCONNECTED);
  // A call may fail before the reader has seen the end; the proxy counts as gone once it has.
  pair_.client->WaitClosed();
  EXPECT_FALSE(CoIsHandlerConnected(proxy_));
}

TEST_F(RpcConnectionTest, DisconnectedObjectsAnswerDisconnected) {
  ASSERT_EQ(CoDisconnectObject(static_cast<ITestServer*>(serverObject_), 0), S_OK);
  EXPECT_EQ(CExportTable::Instance().RemoteReferences(static_cast<ITestServer*>(serverObject_)), 0u);
  LONG echoed = 0;
  EXPECT_EQ(proxy_->Echo(1, &echoed), RPC_E_DISCONNECTED);
}

// A callback that holds its caller until released: the call that caused it stays outstanding.
class CHoldingCallback : public CComObjectRootEx<CComMultiThreadModel>, public ITestCallback {
 public:
  BEGIN_COM_MAP(CHoldingCallback)
  COM_INTERFACE_ENTRY(ITestCallback)
  END_COM_MAP()

  Signal entered;
  Signal release;
  STDMETHOD(Notify)(LONG) override {
    entered.Set();
    release.Wait();
    return S_OK;
  }
};

// While one call waits (its thread may be the one reading the socket), the answers of other calls
// reach their callers, and the end of the connection reaches the waiting call.
TEST(RpcWaitingCallTest, AnswersReachTheirCallersWhileAnotherCallWaits) {
  for (bool closing : {false, true}) {
    SCOPED_TRACE(closing ? "the connection closes" : "the waiting call ends");
    ConnectedPair pair;
    CComPtr<CTestServer> object = MakeObject<CTestServer>();
    CComPtr<ITestServer> proxy = pair.Import<ITestServer>(static_cast<ITestServer*>(object));
    CComPtr<CHoldingCallback> callback = MakeObject<CHoldingCallback>();
    ASSERT_EQ(proxy->Advise(callback), S_OK);
    HRESULT fired = E_UNEXPECTED;
    std::thread firing([&] { fired = proxy->Fire(1); });
    ASSERT_TRUE(callback->entered.Wait());
    std::vector<std::thread> callers;
    std::atomic<int> failures{0};
    for (int t = 0; t < 3; ++t) {
      callers.emplace_back([&, t] {
        for (LONG i = 0; i < 100; ++i) {
          LONG echoed = 0;
          if (proxy->Echo(t * 1000 + i, &echoed) != S_OK || echoed != t * 1000 + i) ++failures;
        }
      });
    }
    for (auto& caller : callers) caller.join();
    EXPECT_EQ(failures.load(), 0);
    if (closing) pair.client->Close();
    if (closing) pair.client->WaitClosed();
    callback->release.Set();
    firing.join();
    EXPECT_EQ(fired, closing ? RPC_E_DISCONNECTED : S_OK);
  }
}

// Odd values open the gate up to themselves; an even value waits inside the call until the gate
// has passed it.
class CGateCallback : public CComObjectRootEx<CComMultiThreadModel>, public ITestCallback {
 public:
  BEGIN_COM_MAP(CGateCallback)
  COM_INTERFACE_ENTRY(ITestCallback)
  END_COM_MAP()

  STDMETHOD(Notify)(LONG value) override {
    std::unique_lock<std::mutex> guard(lock_);
    if (value % 2 != 0) {
      opened_ = std::max(opened_, value);
    } else {
      ++entered_;
      changed_.notify_all();
      if (!changed_.wait_for(guard, std::chrono::seconds(60), [&] { return opened_ > value; })) return E_FAIL;
    }
    changed_.notify_all();
    return S_OK;
  }
  bool WaitEntered(int count) {
    std::unique_lock<std::mutex> guard(lock_);
    return changed_.wait_for(guard, std::chrono::seconds(60), [&] { return entered_ >= count; });
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  LONG opened_ = -1;
  int entered_ = 0;
};

// Calls that block in the serving process hold the threads that read them: the request that
// unblocks them still gets through, however many are blocked and however many threads wait.
TEST(RpcBlockedCallTest, TheRequestThatUnblocksEarlierOnesIsServed) {
  ConnectedPair pair;
  CComPtr<CGateCallback> gate = MakeObject<CGateCallback>();
  CComPtr<ITestCallback> proxy = pair.Import<ITestCallback>(static_cast<ITestCallback*>(gate));
  LONG next = 0;
  int entered = 0;
  for (int blocked : {1, 1, 3, 1, 5, 2}) {
    SCOPED_TRACE(blocked);
    std::vector<std::thread> blockers;
    std::atomic<int> failures{0};
    for (int b = 0; b < blocked; ++b) {
      const LONG value = next;
      next += 2;
      blockers.emplace_back([&, value] {
        if (proxy->Notify(value) != S_OK) ++failures;
      });
    }
    entered += blocked;
    ASSERT_TRUE(gate->WaitEntered(entered));
    EXPECT_EQ(proxy->Notify(next - 1), S_OK);
    for (auto& blocker : blockers) blocker.join();
    EXPECT_EQ(failures.load(), 0);
  }
}

TEST(RpcMalformedFrameTest, ClosesOnlyItsOwnConnection) {
  ConnectedPair healthy;
  CComPtr<CTestServer> object = MakeObject<CTestServer>();
  CComPtr<ITestServer> proxy = healthy.Import<ITestServer>(static_cast<ITestServer*>(object));

  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  auto victim = platform::rpc::CRpcConnection::Start(fds[0], {});
  // A request whose body claims more parameters than it carries.
  const BYTE body[] = {0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF};
  ASSERT_TRUE(platform::rpc::WriteFrame(fds[1], platform::rpc::EFrameKind::kRequest, 7, body, sizeof(body)));
  // A header over the cap.
  BYTE header[platform::rpc::kHeaderBytes];
  platform::rpc::EncodeHeader({platform::rpc::kMaxBodyBytes + 1, platform::rpc::EFrameKind::kRequest, 1}, header);
  (void)!write(fds[1], header, sizeof(header));
  victim->WaitClosed();
  EXPECT_TRUE(victim->IsClosed());
  close(fds[1]);

  LONG echoed = 0;
  EXPECT_EQ(proxy->Echo(5, &echoed), S_OK);
  EXPECT_EQ(echoed, 5);
}

}  // namespace
}  // namespace rpc_test
