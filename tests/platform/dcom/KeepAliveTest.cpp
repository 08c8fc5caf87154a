// Keeping remote objects alive by pinging, on injected clocks: an independent client (impacket)
// takes a class object through the resolver, locks the server and creates an instance through
// it, and pings both through the resolver, which hands the pings on to the objects' exporter.
// While it pings, even two periods apart, its instance and lock stay; when it stops, both go after
// three missed periods and not a millisecond before. An activation that finds the exporter of a
// server that is ending has the class from a new one.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "platform/com/AtlModule.h"
#include "platform/com/ClassFactory.h"
#include "platform/com/objbase.h"
#include "platform/dcom/DcomExporter.h"
#include "platform/dcom/DcomServer.h"
#include "platform/dcom/RemoteActivator.h"
#include "tests/platform/dcom/TestAccounts.h"
#include "tests/platform/rpc/RpcTestInterfaces.h"
#include "tests/support/BuildTree.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Signal.h"

namespace platform::dcom {
namespace {

constexpr DWORD kPeriod = 1000;
const CLSID CLSID_PingedServer = {0x6A1C1D01, 0x0000, 0x4000, {0x80, 0, 0, 0, 0, 0, 0x1D, 0x01}};

// The exporter of a server that is ending: it has suspended or revoked its classes.
class CEndingExporter final : public IDcomExporter {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE GetEndpoint(ULONGLONG* oxid, DWORD* port) override {
    *oxid = 1;
    *port = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CreateInstance(REFCLSID, LPCWSTR, DWORD, const IID*, DCOMEXPORTEDINTERFACE**) override {
    return CO_E_SERVER_STOPPING;
  }
  HRESULT STDMETHODCALLTYPE GetClassObject(REFCLSID, LPCWSTR, DWORD, const IID*, DCOMEXPORTEDINTERFACE**) override {
    return CO_E_SERVER_STOPPING;
  }
  HRESULT STDMETHODCALLTYPE Ping(LPCWSTR, DWORD, const ULONGLONG*) override { return S_OK; }
};

class KeepAliveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rpc_test::RegisterTestInterfaces();
    CComPtr<IUnknown> classObject;
    ASSERT_EQ(CComClassFactory::CreateClassObject(&CComCreator<CComObject<rpc_test::CTestServer>>::CreateInstance,
                                                  IID_IUnknown, reinterpret_cast<void**>(&classObject)),
              S_OK);
    ASSERT_EQ(CoRegisterClassObject(CLSID_PingedServer, classObject, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie_),
              S_OK);
    const auto clock = [this] { return now_.load(); };
    const SDcomSecurity security{test::OneAccount(L"operator", L"s3cret"), false};
    activator_ = std::make_shared<CRemoteActivator>(kPeriod, clock, [this](REFCLSID, CComPtr<IDcomExporter>* found) {
      // The resolver's threads read the exporter made below once both servers listen.
      if (!exporterMade_.WaitFor()) return E_FAIL;
      if (endingFound_.exchange(false)) {
        *found = &ending_;
        return S_OK;
      }
      *found = exporter_.get();
      return S_OK;
    });
    std::string error;
    ASSERT_EQ(resolver_.Start("127.0.0.1", 0, activator_, security, &error), S_OK) << error;
    services_ = std::make_shared<CDcomObjectServices>(CDcomObjectServices::SSettings{resolver_.Port(), kPeriod, clock});
    ASSERT_EQ(objects_.Start("127.0.0.1", 0, services_, security, &error), S_OK) << error;
    exporter_ = std::make_unique<CDcomExporter>(services_, objects_.Port());
    exporterMade_.Set();
  }
  void TearDown() override {
    resolver_.Stop();
    objects_.Stop();
    CoRevokeClassObject(cookie_);
  }

  // The independent client, which activates the pinged server's class through the resolver.
  bool StartClient(quarnel::test::CChildProcess& client) {
    wchar_t clsid[40];
    StringFromGUID2(CLSID_PingedServer, clsid, 40);
    return client.Start({"/usr/bin/python3", quarnel::test::FromBuildFolder(QUARNEL_DCOM_SCRIPTS "/impacket_keepalive.py"),
                         std::to_string(resolver_.Port()), "operator", "s3cret", std::string(clsid + 1, clsid + 37)});
  }
  // Time passes by ms; then the resolver and the exporter look for what has not been pinged.
  void Advance(ULONGLONG ms) {
    now_ += ms;
    activator_->Resolver().Pings().Sweep();
    services_->Sweep();
  }
  // Live objects and server locks of this process.
  static LONG Held() { return _pAtlModule->GetLockCount(); }
  std::string Ask(quarnel::test::CChildProcess& client, const std::string& command) {
    client.Write(command + "\n");
    return client.ReadLine();
  }

  std::atomic<ULONGLONG> now_{1000};
  DWORD cookie_ = 0;
  std::unique_ptr<CDcomExporter> exporter_;  // the activator holds it until its own end
  CEndingExporter ending_;
  std::atomic<bool> endingFound_{false};  // the next server found is one that is ending
  quarnel::test::CSignal exporterMade_;
  std::shared_ptr<CRemoteActivator> activator_;
  std::shared_ptr<CDcomObjectServices> services_;
  CDcomServer resolver_;
  CDcomServer objects_;
};

TEST_F(KeepAliveTest, APingingClientKeepsItsObjectsAndOneThatStopsLosesThemAfterThreeMissedPeriods) {
  const LONG before = Held();
  quarnel::test::CChildProcess client;
  ASSERT_TRUE(StartClient(client));
  ASSERT_EQ(client.ReadLine(), "OK activated");
  ASSERT_EQ(client.ReadLine().rfind("OK set ", 0), 0u);
  EXPECT_EQ(Held(), before + 2) << "the instance and the server lock";

  for (int ping = 0; ping < 6; ++ping) {
    Advance(2 * kPeriod);
    ASSERT_EQ(Ask(client, "ping"), "OK ping") << "after " << (ping + 1) * 2 << " periods";
  }
  EXPECT_EQ(Held(), before + 2);
  EXPECT_EQ(Ask(client, "echo 7"), "OK echo 7");

  Advance(CDcomObjectServices::kMissedPings * kPeriod - 1);
  EXPECT_EQ(Held(), before + 2);
  EXPECT_EQ(Ask(client, "echo 8"), "OK echo 8");
  Advance(1);
  EXPECT_EQ(Held(), before);
  EXPECT_EQ(Ask(client, "echo 9").rfind("ERROR echo", 0), 0u);
  EXPECT_EQ(Ask(client, "ping").rfind("ERROR ping", 0), 0u) << "the resolver dropped the set";
  EXPECT_EQ(activator_->Resolver().Pings().SetCount(), 0u);
  client.Write("quit\n");
  EXPECT_EQ(client.Finish(), 0);
}

// The first exporter found answers that its server is ending: the activation looks again, and the
// server found then (here the one of this process) exports the class.
TEST_F(KeepAliveTest, AnActivationThatFindsItsServerEndingTakesTheClassFromTheNextOne) {
  endingFound_ = true;
  quarnel::test::CChildProcess client;
  ASSERT_TRUE(StartClient(client));
  EXPECT_EQ(client.ReadLine(), "OK activated");
  EXPECT_FALSE(endingFound_);
  client.Write("quit\n");
  client.Finish();
}

}  // namespace
}  // namespace platform::dcom
