// Outgoing DCOM in one process: references resolved through a resolver on a test port become
// proxies that call over loopback TCP at each authentication level; one-way callbacks are queued
// per exporter, delivered in order, and past the bound lose their oldest data changes; an
// exporter that cannot be reached is treated as dead; references that would make this process
// call elsewhere, or that cannot be resolved, are refused without waiting past the time-out; a
// caller that did not authenticate is called back without authentication; a proxy handed on over
// the local transport is exported as this process's own object.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/automation/oleauto.h"
#include "platform/dcom/DcomObjectServices.h"
#include "platform/dcom/DcomRemoteObjects.h"
#include "platform/dcom/DcomServer.h"
#include "platform/dcom/ObjectResolver.h"
#include "platform/rpc/ExportTable.h"
#include "platform/rpc/WireLimits.h"
#include "tests/platform/dcom/TestAccounts.h"
#include "tests/platform/rpc/RpcTestInterfaces.h"
#include "tests/support/Eventually.h"
#include "tests/support/Signal.h"
#include "tests/support/TraceCapture.h"

namespace platform::dcom {
namespace {

using rpc_test::ITestCallback;
using rpc_test::ITestServer;

const std::wstring kUser = L"quarnel";
const std::wstring kPassword = L"callback secret";
// The OXID the tests' sinks are named by: not this process's own, so they are called over TCP.
constexpr ULONGLONG kSinkOxid = 0x5EED0000CA11BAC4ull;
constexpr DWORD kNotify = 0;

// A sink that records what it is told, and can hold its first call until released.
class CRecordingSink : public CComObjectRootEx<CComMultiThreadModel>, public ITestCallback {
 public:
  BEGIN_COM_MAP(CRecordingSink)
  COM_INTERFACE_ENTRY(ITestCallback)
  END_COM_MAP()
  STDMETHOD(Notify)(LONG value) override {
    if (holdFirst && value == 0) {
      entered.Set();
      release.WaitFor();
    }
    std::lock_guard<std::mutex> guard(lock);
    values.push_back(value);
    return S_OK;
  }
  std::vector<LONG> Values() {
    std::lock_guard<std::mutex> guard(lock);
    return values;
  }
  bool holdFirst = false;
  quarnel::test::CSignal entered;
  quarnel::test::CSignal release;
  std::mutex lock;
  std::vector<LONG> values;
};

// A listener that accepts and then answers garbage (or nothing).
class CBadResolver {
 public:
  explicit CBadResolver(bool garbage) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    socklen_t length = sizeof(address);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    listen(fd_, 8);
    if (garbage) {
      thread_ = std::thread([this] {
        const int peer = accept(fd_, nullptr, nullptr);
        if (peer < 0) return;
        const std::string junk(64, '\x7f');
        send(peer, junk.data(), junk.size(), MSG_NOSIGNAL);
        BYTE drain[256];
        while (recv(peer, drain, sizeof(drain), 0) > 0) {
        }
        close(peer);
      });
    }
  }
  ~CBadResolver() {
    shutdown(fd_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    close(fd_);
  }
  WORD Port() const { return port_; }

 private:
  int fd_ = -1;
  WORD port_ = 0;
  std::thread thread_;
};

class DcomCallbackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rpc_test::RegisterTestInterfaces();
    services_ = std::make_shared<CDcomObjectServices>(CDcomObjectServices::SSettings{});
    std::string error;
    const SDcomSecurity security = test::PeerSecurity(kUser, kPassword, allowAnonymous_);
    ASSERT_EQ(server_.Start("127.0.0.1", 0, services_, security, &error), S_OK) << error;
    resolver_ = std::make_shared<CObjectResolver>(
        std::make_shared<CPingSets>(120000, [this] { return now_.load(); },
                                    [](const std::string&, const std::vector<ULONGLONG>&) {}),
        [this](const std::string&, const std::vector<ULONGLONG>& oids) {
          std::lock_guard<std::mutex> guard(pingLock_);
          pinged_.push_back(std::set<ULONGLONG>(oids.begin(), oids.end()));
        });
    ASSERT_EQ(resolverServer_.Start("127.0.0.1", 0, resolver_, security, &error), S_OK) << error;
    Configure(10000, 10000);
    CDcomRemoteObjects::Instance().RegisterOneWay(uuidof<ITestCallback>(), kNotify);
  }
  void TearDown() override {
    CDcomRemoteObjects::Instance().CloseAll();
    resolverServer_.Stop();
    server_.Stop();
    for (IUnknown* object : exported_) rpc::CExportTable::Instance().Disconnect(object);
  }

  void Configure(DWORD timeoutMs, std::size_t bound, std::vector<std::string> addresses = {}) {
    CDcomRemoteObjects::Instance().Configure(
        {{kAuthLevelConnect, kUser, L"", NtHash(kPassword)}, std::move(addresses), timeoutMs, bound, 0});
  }

  // The exporter named oxid answers at this process's endpoint, asking for level.
  void RegisterExporter(ULONGLONG oxid, BYTE level, WORD port = 0) {
    resolver_->Register(oxid, {port != 0 ? port : server_.Port(),
                               MakeIpid(services_->Oxid(), rpc::kRemUnknownIpid), level});
  }

  // A reference to object's interface iid, exported to the caller this process calls as (peer),
  // named by oxid and reached through the resolver bindings given.
  std::vector<BYTE> Reference(IUnknown* object, REFIID iid, ULONGLONG oxid, const SDualStringArray& resolver,
                              const std::string& peer = "quarnel@127.0.0.1") {
    SStdObjRef std;
    EXPECT_EQ(services_->ExportFor(peer, object, iid, &std), S_OK);
    exported_.push_back(object);
    std.oxid = oxid;
    return StandardObjRef(iid, std, resolver);
  }
  SDualStringArray ResolverAt(const std::wstring& address) { return DualStringArray({address}); }
  std::wstring Loopback(WORD port) { return L"127.0.0.1[" + std::to_wstring(port) + L"]"; }

  HRESULT Unmarshal(const std::vector<BYTE>& bytes, REFIID iid, void** object,
                    const std::string& from = "127.0.0.1", BYTE fromLevel = kAuthLevelConnect) {
    SObjRef objref;
    if (!ParseObjRef(bytes, &objref)) return E_INVALIDARG;
    return CDcomRemoteObjects::Instance().Unmarshal(objref, iid, from, fromLevel, object);
  }

  CComPtr<CRecordingSink> MakeSink() {
    CComObject<CRecordingSink>* sink = nullptr;
    EXPECT_EQ(CComObject<CRecordingSink>::CreateInstance(&sink), S_OK);
    return CComPtr<CRecordingSink>(sink);
  }

  // A proxy of a sink of this process called through its endpoint.
  CComPtr<ITestCallback> SinkProxy(CRecordingSink* sink) {
    RegisterExporter(kSinkOxid, kAuthLevelConnect);
    CComPtr<ITestCallback> proxy;
    EXPECT_EQ(Unmarshal(Reference(static_cast<ITestCallback*>(sink), uuidof<ITestCallback>(), kSinkOxid,
                                  ResolverAt(Loopback(resolverServer_.Port()))),
                        uuidof<ITestCallback>(), reinterpret_cast<void**>(&proxy)),
              S_OK);
    return proxy;
  }

  std::vector<std::set<ULONGLONG>> Pinged() {
    std::lock_guard<std::mutex> guard(pingLock_);
    return pinged_;
  }

  bool allowAnonymous_ = false;  // whether this process's endpoint and resolver admit unauthenticated callers
  std::atomic<ULONGLONG> now_{1};
  std::mutex pingLock_;
  std::vector<std::set<ULONGLONG>> pinged_;  // what each ping at the test resolver held
  std::shared_ptr<CDcomObjectServices> services_;
  CDcomServer server_;
  std::shared_ptr<CObjectResolver> resolver_;
  CDcomServer resolverServer_;
  std::vector<IUnknown*> exported_;
};

TEST_F(DcomCallbackTest, ProxiesCallAnObjectOverTcpAtEveryLevel) {
  CComObject<rpc_test::CTestServer>* made = nullptr;
  ASSERT_EQ(CComObject<rpc_test::CTestServer>::CreateInstance(&made), S_OK);
  CComPtr<ITestServer> object(made);
  for (BYTE level : {kAuthLevelConnect, kAuthLevelIntegrity, kAuthLevelPrivacy}) {
    SCOPED_TRACE(static_cast<int>(level));
    const ULONGLONG oxid = 0x0B1EC7000000ull + level;
    RegisterExporter(oxid, level);
    CComPtr<ITestServer> proxy;
    ASSERT_EQ(Unmarshal(Reference(object, uuidof<ITestServer>(), oxid, ResolverAt(Loopback(resolverServer_.Port()))),
                        uuidof<ITestServer>(), reinterpret_cast<void**>(&proxy)),
              S_OK);
    ASSERT_NE(proxy.p, static_cast<ITestServer*>(object.p));
    EXPECT_EQ(CDcomRemoteObjects::Instance().FindOxid(oxid)->Endpoint().auth.level, level);
    LONG echoed = 0;
    EXPECT_EQ(proxy->Echo(41, &echoed), S_OK);
    EXPECT_EQ(echoed, 41);
    LPWSTR text = nullptr;
    EXPECT_EQ(proxy->EchoText(L"Kessel \u00e9t\u00e9 7", &text), S_OK);
    EXPECT_STREQ(text, L"Kessel \u00e9t\u00e9 7");
    CoTaskMemFree(text);
    EXPECT_EQ(proxy->EchoText(nullptr, &text), S_OK) << "a null [string] travels as an empty one";
    CoTaskMemFree(text);
    // Enough values that request and answer span many fragments.
    std::vector<VARIANT> values(2000);
    for (std::size_t i = 0; i < values.size(); ++i) {
      values[i].vt = (i % 2) == 0 ? VT_I4 : VT_BSTR;
      if (values[i].vt == VT_I4) values[i].lVal = static_cast<LONG>(i);
      else values[i].bstrVal = SysAllocString(L"value");
    }
    VARIANT* back = nullptr;
    ASSERT_EQ(proxy->EchoVariants(static_cast<DWORD>(values.size()), values.data(), &back), S_OK);
    for (std::size_t i = 0; i < values.size(); ++i) {
      ASSERT_EQ(back[i].vt, values[i].vt);
      if (values[i].vt == VT_I4) EXPECT_EQ(back[i].lVal, static_cast<LONG>(i));
      else EXPECT_STREQ(back[i].bstrVal, L"value");
      VariantClear(&back[i]);
      VariantClear(&values[i]);
    }
    CoTaskMemFree(back);
    EXPECT_EQ(proxy->Echo(1, nullptr), rpc::kNullRefPointer);
    // The same object again is the same identity.
    CComPtr<ITestServer> again;
    ASSERT_EQ(Unmarshal(Reference(object, uuidof<ITestServer>(), oxid, ResolverAt(Loopback(resolverServer_.Port()))),
                        uuidof<ITestServer>(), reinterpret_cast<void**>(&again)),
              S_OK);
    EXPECT_EQ(again.p, proxy.p);
  }
}

TEST_F(DcomCallbackTest, OneWayCallsAreDeliveredInOrderWithoutWaiting) {
  const CComPtr<CRecordingSink> sink = MakeSink();
  const CComPtr<ITestCallback> proxy = SinkProxy(sink);
  ASSERT_TRUE(proxy);
  std::vector<LONG> sent;
  for (LONG i = 1; i <= 200; ++i) {
    ASSERT_EQ(proxy->Notify(i), S_OK);
    sent.push_back(i);
  }
  ASSERT_TRUE(quarnel::test::Eventually([&] { return sink->Values().size() == sent.size(); }));
  EXPECT_EQ(sink->Values(), sent);
}

TEST_F(DcomCallbackTest, AFullQueueLosesItsOldestDataChangesOnly) {
  Configure(10000, 5);
  const CComPtr<CRecordingSink> sink = MakeSink();
  sink->holdFirst = true;
  const CComPtr<ITestCallback> proxy = SinkProxy(sink);
  ASSERT_TRUE(proxy);
  ASSERT_EQ(proxy->Notify(0), S_OK);
  ASSERT_TRUE(sink->entered.WaitFor());  // the sender waits for this call's answer
  for (LONG i = 1; i <= 20; ++i) ASSERT_EQ(proxy->Notify(i), S_OK) << i;
  const auto oxid = CDcomRemoteObjects::Instance().FindOxid(kSinkOxid);
  EXPECT_EQ(oxid->Dropped(), 15u);
  EXPECT_EQ(oxid->Pending(), 6u);  // the bound and the call in flight
  sink->release.Set();
  ASSERT_TRUE(oxid->Drain(quarnel::test::kBackstopMs));
  EXPECT_EQ(sink->Values(), (std::vector<LONG>{0, 16, 17, 18, 19, 20}));
}

TEST_F(DcomCallbackTest, AnExporterThatCannotBeReachedIsDeadAndLaterCallsFailAtOnce) {
  const CComPtr<CRecordingSink> sink = MakeSink();
  WORD nowhere = 0;
  {
    CBadResolver closedAgain(false);  // its port is free again once it is gone
    nowhere = closedAgain.Port();
  }
  RegisterExporter(kSinkOxid, kAuthLevelConnect, nowhere);
  CComPtr<ITestCallback> proxy;
  ASSERT_EQ(Unmarshal(Reference(static_cast<ITestCallback*>(sink.p), uuidof<ITestCallback>(), kSinkOxid,
                                ResolverAt(Loopback(resolverServer_.Port()))),
                      uuidof<ITestCallback>(), reinterpret_cast<void**>(&proxy)),
            S_OK);
  EXPECT_TRUE(CoIsHandlerConnected(proxy));
  ASSERT_EQ(proxy->Notify(1), S_OK);
  const auto oxid = CDcomRemoteObjects::Instance().FindOxid(kSinkOxid);
  // The sender marks it dead before it leaves the failed call: only then may a sweep forget it.
  ASSERT_TRUE(quarnel::test::Eventually([&] { return oxid->Dead() && oxid->Pending() == 0; }));
  EXPECT_EQ(proxy->Notify(2), RPC_E_DISCONNECTED);
  EXPECT_FALSE(CoIsHandlerConnected(proxy));
  EXPECT_TRUE(sink->Values().empty());
  CDcomRemoteObjects::Instance().Sweep();
  EXPECT_EQ(CDcomRemoteObjects::Instance().FindOxid(kSinkOxid), nullptr) << "a dead exporter is forgotten";
  EXPECT_TRUE(Pinged().empty()) << "and its objects are not pinged";
}

// The exporter a caller names answers at an endpoint of this process: logging in there would mean
// answering this process's own challenge, which a peer relaying the connection could pass off as
// its own authentication. The login refuses; the call fails and is never run.
TEST_F(DcomCallbackTest, ACallbackLoginToAnEndpointOfThisProcessIsRefused) {
  quarnel::test::TraceCapture trace;
  CDcomServer own;
  std::string error;
  ASSERT_EQ(own.Start("127.0.0.1", 0, services_, {test::OneAccount(kUser, kPassword), false}, &error), S_OK) << error;
  CComObject<rpc_test::CTestServer>* made = nullptr;
  ASSERT_EQ(CComObject<rpc_test::CTestServer>::CreateInstance(&made), S_OK);
  CComPtr<ITestServer> object(made);
  const ULONGLONG oxid = 0x0B1EC7000000ull;
  RegisterExporter(oxid, kAuthLevelConnect, own.Port());
  CComPtr<ITestServer> proxy;
  ASSERT_EQ(Unmarshal(Reference(object, uuidof<ITestServer>(), oxid, ResolverAt(Loopback(resolverServer_.Port()))),
                      uuidof<ITestServer>(), reinterpret_cast<void**>(&proxy)),
            S_OK);
  LONG echoed = 0;
  EXPECT_TRUE(FAILED(proxy->Echo(41, &echoed)));
  EXPECT_EQ(echoed, 0);
  EXPECT_TRUE(trace.Contains("a reflected login"));
  proxy.Release();
  own.Stop();
}

// A DCOM proxy handed on over the local transport (a remote client's sink passed to another
// process) is exported as an object of this process: the other end's calls reach the remote sink.
TEST_F(DcomCallbackTest, ADcomProxyHandedOnOverTheLocalTransportIsExportedAsAnObjectOfThisProcess) {
  const CComPtr<CRecordingSink> sink = MakeSink();
  const CComPtr<ITestCallback> remote = SinkProxy(sink);
  ASSERT_TRUE(remote);
  rpc_test::ConnectedPair pair;
  CComPtr<ITestCallback> handedOn = pair.Import<ITestCallback>(remote);
  ASSERT_TRUE(handedOn);
  ASSERT_NE(handedOn.p, remote.p);
  EXPECT_EQ(handedOn->Notify(7), S_OK);
  EXPECT_TRUE(quarnel::test::Eventually([&] { return sink->Values() == std::vector<LONG>{7}; }));
  handedOn.Release();
}

TEST_F(DcomCallbackTest, HeldObjectsArePingedAtTheirResolverUntilReleased) {
  const CComPtr<CRecordingSink> sink = MakeSink();
  CComPtr<ITestCallback> proxy = SinkProxy(sink);
  ASSERT_TRUE(proxy);
  const auto oxid = CDcomRemoteObjects::Instance().FindOxid(kSinkOxid);
  const std::set<ULONGLONG> held = oxid->Oids();
  ASSERT_EQ(held.size(), 1u);
  CDcomRemoteObjects::Instance().Sweep();  // makes the set
  CDcomRemoteObjects::Instance().Sweep();  // pings it as it is
  EXPECT_EQ(Pinged(), (std::vector<std::set<ULONGLONG>>{held, held}));
  // A set the resolver dropped (pings missed) is made again at the next ping.
  now_ += 4 * 120000;
  resolver_->Pings().Sweep();
  CDcomRemoteObjects::Instance().Sweep();
  EXPECT_EQ(Pinged().size(), 3u);
  EXPECT_EQ(Pinged().back(), held);
  proxy.Release();
  ASSERT_TRUE(oxid->Drain(quarnel::test::kBackstopMs));  // the release has reached the exporter
  CDcomRemoteObjects::Instance().Sweep();
  EXPECT_EQ(CDcomRemoteObjects::Instance().FindOxid(kSinkOxid), nullptr) << "an idle exporter is forgotten";
  EXPECT_EQ(Pinged().size(), 3u) << "nothing held there is pinged";
}

TEST_F(DcomCallbackTest, ReferencesThatWouldCallElsewhereOrCannotBeResolvedAreRefused) {
  Configure(300, 10000);
  const CComPtr<CRecordingSink> sink = MakeSink();
  RegisterExporter(kSinkOxid, kAuthLevelConnect);
  CBadResolver garbage(true);
  CBadResolver silent(false);
  const WORD port = resolverServer_.Port();
  SDualStringArray unknownTower = ResolverAt(Loopback(port));
  unknownTower.entries[0] = 0x1F;
  struct SCase {
    const char* name;
    SDualStringArray resolver;
    ULONGLONG oxid;
    std::string from;
  };
  const SCase cases[] = {
      {"another machine's address", ResolverAt(L"10.1.2.3[" + std::to_wstring(port) + L"]"), kSinkOxid, "127.0.0.1"},
      {"a peer naming an address not its own", ResolverAt(Loopback(port)), kSinkOxid, "192.168.7.9"},
      {"a protocol tower other than TCP", unknownTower, kSinkOxid, "127.0.0.1"},
      {"a host name", ResolverAt(L"localhost[" + std::to_wstring(port) + L"]"), kSinkOxid, "127.0.0.1"},
      {"a port that is no number", ResolverAt(L"127.0.0.1[13x]"), kSinkOxid, "127.0.0.1"},
      {"a resolver that does not know the OXID", ResolverAt(Loopback(port)), 0xDEADull, "127.0.0.1"},
      {"a resolver answering garbage", ResolverAt(Loopback(garbage.Port())), kSinkOxid, "127.0.0.1"},
      {"a resolver that never answers", ResolverAt(Loopback(silent.Port())), kSinkOxid, "127.0.0.1"},
  };
  for (const SCase& refused : cases) {
    SCOPED_TRACE(refused.name);
    CComPtr<ITestCallback> proxy;
    EXPECT_EQ(Unmarshal(Reference(static_cast<ITestCallback*>(sink.p), uuidof<ITestCallback>(), refused.oxid,
                                  refused.resolver),
                        uuidof<ITestCallback>(), reinterpret_cast<void**>(&proxy), refused.from),
              CONNECT_E_CANNOTCONNECT);
    EXPECT_FALSE(proxy);
  }
  // Allowed prefixes admit other addresses of the peer's network.
  Configure(300, 10000, {"127."});
  CComPtr<ITestCallback> proxy;
  EXPECT_EQ(Unmarshal(Reference(static_cast<ITestCallback*>(sink.p), uuidof<ITestCallback>(), kSinkOxid,
                                ResolverAt(Loopback(port))),
                      uuidof<ITestCallback>(), reinterpret_cast<void**>(&proxy), "192.168.7.9"),
            S_OK);
}

class DcomAnonymousCallbackTest : public DcomCallbackTest {
 protected:
  DcomAnonymousCallbackTest() { allowAnonymous_ = true; }
};

// Without an account, a reference whose resolver lists only NTLM is called back without
// authentication when it came in a call that was not authenticated either; one that came
// authenticated is refused. With an account, such a reference is called back authenticated.
TEST_F(DcomAnonymousCallbackTest, AnUnauthenticatedCallersReferenceIsCalledBackWithoutAuthentication) {
  CDcomRemoteObjects::Instance().Configure({{}, {}, 10000, 10000, 0});
  const CComPtr<CRecordingSink> sink = MakeSink();
  RegisterExporter(kSinkOxid, kAuthLevelNone);
  const std::vector<BYTE> reference = Reference(static_cast<ITestCallback*>(sink.p), uuidof<ITestCallback>(),
                                                kSinkOxid, ResolverAt(Loopback(resolverServer_.Port())), "@127.0.0.1");
  for (BYTE level : {kAuthLevelConnect, kAuthLevelPrivacy}) {
    CComPtr<ITestCallback> proxy;
    EXPECT_EQ(Unmarshal(reference, uuidof<ITestCallback>(), reinterpret_cast<void**>(&proxy), "127.0.0.1", level),
              CONNECT_E_CANNOTCONNECT)
        << static_cast<int>(level);
    EXPECT_FALSE(proxy);
  }
  CComPtr<ITestCallback> proxy;
  ASSERT_EQ(Unmarshal(reference, uuidof<ITestCallback>(), reinterpret_cast<void**>(&proxy), "127.0.0.1",
                      kAuthLevelNone),
            S_OK);
  EXPECT_EQ(CDcomRemoteObjects::Instance().FindOxid(kSinkOxid)->Endpoint().auth.level, kAuthLevelNone);
  ASSERT_EQ(proxy->Notify(5), S_OK);
  EXPECT_TRUE(quarnel::test::Eventually([&] { return sink->Values() == std::vector<LONG>{5}; }));
  proxy.Release();

  CDcomRemoteObjects::Instance().CloseAll();
  Configure(10000, 10000);
  ASSERT_EQ(Unmarshal(reference, uuidof<ITestCallback>(), reinterpret_cast<void**>(&proxy), "127.0.0.1",
                      kAuthLevelNone),
            S_OK);
  EXPECT_EQ(CDcomRemoteObjects::Instance().FindOxid(kSinkOxid)->Endpoint().auth.level, kAuthLevelConnect);
}

}  // namespace
}  // namespace platform::dcom
