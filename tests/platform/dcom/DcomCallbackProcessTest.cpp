// One-way callbacks to sinks in two other processes, each with its own exporter and resolver on a
// test port: a stopped client (SIGSTOP) holds at most its queue's bound here, losing its oldest
// calls, while the other's calls are all delivered; resumed, it receives the rest. A client killed
// with SIGKILL is dead at its first failed call, answers RPC_E_DISCONNECTED at once afterwards and
// is forgotten at the next sweep, while the other's deliveries go on.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "platform/dcom/DcomObjectServices.h"
#include "platform/dcom/DcomRemoteObjects.h"
#include "platform/dcom/DcomServer.h"
#include "platform/dcom/ObjectResolver.h"
#include "platform/kernel/sync.h"
#include "platform/rpc/WireLimits.h"
#include "tests/platform/dcom/TestAccounts.h"
#include "tests/platform/rpc/RpcTestInterfaces.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Eventually.h"

namespace platform::dcom {
namespace {

using rpc_test::ITestCallback;

constexpr char kChildVariable[] = "QUARNEL_DCOM_SINK_CHILD";
constexpr char kObjRefLine[] = "OBJREF ";
const std::wstring kUser = L"quarnel";
const std::wstring kPassword = L"callback secret";
constexpr std::size_t kBound = 50;

class CCountingSink : public CComObjectRootEx<CComMultiThreadModel>, public ITestCallback {
 public:
  BEGIN_COM_MAP(CCountingSink)
  COM_INTERFACE_ENTRY(ITestCallback)
  END_COM_MAP()
  STDMETHOD(Notify)(LONG) override {
    ++calls;
    return S_OK;
  }
  std::atomic<LONG> calls{0};
};

std::string Hex(const std::vector<BYTE>& bytes) {
  std::string text;
  char digits[3];
  for (BYTE byte : bytes) {
    std::snprintf(digits, sizeof(digits), "%02x", byte);
    text += digits;
  }
  return text;
}

std::vector<BYTE> FromHex(const std::string& text) {
  std::vector<BYTE> bytes;
  for (std::size_t at = 0; at + 1 < text.size(); at += 2)
    bytes.push_back(static_cast<BYTE>(std::stoul(text.substr(at, 2), nullptr, 16)));
  return bytes;
}

// A client process: its sink's reference, then waits until its input closes.
struct SClient {
  quarnel::test::CChildProcess process;
  CComPtr<ITestCallback> sink;
  std::shared_ptr<CDcomOxid> oxid;

  bool Start() {
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    if (!process.Start({self, "--gtest_filter=DcomSinkProcess.Serve"})) return false;
    for (std::string line = process.ReadLine(); !line.empty(); line = process.ReadLine()) {
      if (line.rfind(kObjRefLine, 0) != 0) continue;
      SObjRef objref;
      if (!ParseObjRef(FromHex(line.substr(sizeof(kObjRefLine) - 1)), &objref) ||
          FAILED(CDcomRemoteObjects::Instance().Unmarshal(objref, uuidof<ITestCallback>(), "127.0.0.1",
                                                          kAuthLevelConnect, reinterpret_cast<void**>(&sink))))
        return false;
      oxid = CDcomRemoteObjects::Instance().FindOxid(objref.std.oxid);
      return oxid != nullptr;
    }
    return false;
  }
};

class DcomCallbackProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rpc_test::RegisterTestInterfaces();
    CDcomRemoteObjects::Instance().RegisterOneWay(uuidof<ITestCallback>(), 0);
    // Long enough that a stopped client is not taken for dead while the test runs.
    CDcomRemoteObjects::Instance().Configure(
        {{kAuthLevelConnect, kUser, L"", NtHash(kPassword)}, {}, 60000, kBound, 0});
    setenv(kChildVariable, "1", 1);
  }
  void TearDown() override { CDcomRemoteObjects::Instance().CloseAll(); }
};

TEST_F(DcomCallbackProcessTest, AStoppedOrKilledClientHoldsUpNoOtherClient) {
  SClient stalled;
  SClient other;
  ASSERT_TRUE(stalled.Start());
  ASSERT_TRUE(other.Start());
  // The connection to each exists before the stop.
  ASSERT_EQ(stalled.sink->Notify(0), S_OK);
  ASSERT_TRUE(stalled.oxid->Drain(quarnel::test::kBackstopMs));

  stalled.process.Signal(SIGSTOP);
  ASSERT_TRUE(quarnel::test::Eventually([&] { return stalled.process.Stopped(); }));
  for (LONG i = 1; i <= 500; ++i) {
    ASSERT_EQ(stalled.sink->Notify(i), S_OK);
    ASSERT_EQ(other.sink->Notify(i), S_OK);
  }
  EXPECT_TRUE(other.oxid->Drain(quarnel::test::kBackstopMs)) << "every call reached the other client";
  EXPECT_LE(stalled.oxid->Pending(), kBound + 1) << "the bound and the call in flight";
  EXPECT_GE(stalled.oxid->Dropped(), 500 - kBound - 1);
  stalled.process.Signal(SIGCONT);
  EXPECT_TRUE(stalled.oxid->Drain(quarnel::test::kBackstopMs));
  EXPECT_FALSE(stalled.oxid->Dead());

  stalled.process.Signal(SIGKILL);
  EXPECT_EQ(stalled.process.Finish(), -1);
  EXPECT_EQ(stalled.sink->Notify(1), S_OK) << "queued before its connection is found broken";
  ASSERT_TRUE(quarnel::test::Eventually([&] { return stalled.oxid->Dead(); }));
  EXPECT_EQ(stalled.sink->Notify(2), RPC_E_DISCONNECTED);
  for (LONG i = 1; i <= 100; ++i) ASSERT_EQ(other.sink->Notify(i), S_OK);
  EXPECT_TRUE(other.oxid->Drain(quarnel::test::kBackstopMs));
  EXPECT_FALSE(other.oxid->Dead());
  CDcomRemoteObjects::Instance().Sweep();
  EXPECT_EQ(CDcomRemoteObjects::Instance().FindOxid(stalled.oxid->Endpoint().oxid), nullptr);
  EXPECT_EQ(CDcomRemoteObjects::Instance().FindOxid(other.oxid->Endpoint().oxid), other.oxid);
}

// The client started by DcomCallbackProcessTest; skipped in an ordinary run.
TEST(DcomSinkProcess, Serve) {
  if (std::getenv(kChildVariable) == nullptr) GTEST_SKIP() << "runs only as a client of the callback process test";
  rpc_test::RegisterTestInterfaces();
  CComObject<CCountingSink>* made = nullptr;
  ASSERT_EQ(CComObject<CCountingSink>::CreateInstance(&made), S_OK);
  CComPtr<ITestCallback> sink(made);
  const SDcomSecurity security{test::OneAccount(kUser, kPassword), false};
  auto services = std::make_shared<CDcomObjectServices>(CDcomObjectServices::SSettings{});
  std::string error;
  CDcomServer server;
  ASSERT_EQ(server.Start("127.0.0.1", 0, services, security, &error), S_OK) << error;
  auto resolver = std::make_shared<CObjectResolver>(std::make_shared<CPingSets>(
      CPingSets::kDefaultPeriodMs, [] { return static_cast<ULONGLONG>(GetTickCount64()); },
      [](const std::string&, const std::vector<ULONGLONG>&) {}));
  CDcomServer resolverServer;
  ASSERT_EQ(resolverServer.Start("127.0.0.1", 0, resolver, security, &error), S_OK) << error;
  resolver->Register(services->Oxid(),
                     {server.Port(), MakeIpid(services->Oxid(), rpc::kRemUnknownIpid), kAuthLevelPrivacy});
  SStdObjRef std;
  ASSERT_EQ(services->ExportFor("quarnel@127.0.0.1", sink, uuidof<ITestCallback>(), &std), S_OK);
  const std::vector<BYTE> objref = StandardObjRef(
      uuidof<ITestCallback>(), std, DualStringArray({L"127.0.0.1[" + std::to_wstring(resolverServer.Port()) + L"]"}));
  std::cout << kObjRefLine << Hex(objref) << std::endl;
  std::string rest;
  while (std::getline(std::cin, rest)) {
  }
  resolverServer.Stop();
  server.Stop();
}

}  // namespace
}  // namespace platform::dcom
