// Clients on other machines: an independent DCOM client (impacket) activates the real runtime
// through the resolver service on a loopback test port and runs the DA scenario; every way of
// activating reaches the server; clients that cannot authenticate are refused; a killed client's
// objects and server lock go after the ping time-out. Clients of our own receive callbacks over
// TCP, at level none too, and are told when the runtime stops. A failed test shows the runtime's
// output.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "opc/OpcInterfaces.h"
#include "opc/opc_ae.h"
#include "platform/com/ComVariant.h"
#include "platform/com/connectionpoint.h"
#include "platform/com/dataobject.h"
#include "platform/com/global.h"
#include "platform/com/objbase.h"
#include "platform/dcom/DcomObjectServices.h"
#include "platform/dcom/DcomRemoteObjects.h"
#include "platform/dcom/DcomServer.h"
#include "platform/dcom/ObjectResolver.h"
#include "platform/dcom/RemoteActivationClient.h"
#include "platform/kernel/sync.h"
#include "platform/kernel/text.h"
#include "platform/registry/registry.h"
#include "platform/rpc/WireLimits.h"
#include "runtime/core/process/IKeldaManager.h"
#include "runtime/quarnel.h"
#include "tests/platform/dcom/TestAccounts.h"
#include "tests/runtime/activation/ServerProcesses.h"
#include "tests/runtime/activation/SimulatedLine.h"
#include "tests/runtime/configload/ConfigurationTestSupport.h"
#include "tests/runtime/da/CountingAdviseSink.h"
#include "tests/runtime/da/RecordingDataSink.h"
#include "tests/runtime/da/ShutdownSignalSink.h"
#include "tests/support/BuildTree.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Eventually.h"
#include "tests/support/Signal.h"
#include "tests/support/TempRegistry.h"
#include "tests/support/TempRuntimeFolder.h"
#include "tests/support/TypeInfoText.h"

namespace {

const std::string kProgram = quarnel::test::FromBuildFolder(QUARNEL_PROGRAM_PATH);
const std::string kResolver = quarnel::test::FromBuildFolder(QUARNEL_RESOLVER_PATH);
const std::string kPeer = quarnel::test::FromBuildFolder(QUARNEL_ACTIVATION_SCRIPTS "/impacket_opcda.py");
constexpr char kSettings[] = "SOFTWARE\\Brevant\\Ardentis and Ardentis";
constexpr char kPassword[] = "Plant-0perator";

void SetDword(const char* name, DWORD value) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSettings, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
  RegCloseKey(key);
}

void SetText(const std::string& path, const char* name, const std::string& value) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>(value.size() + 1));
  RegCloseKey(key);
}

// A port nobody listens on now (the resolver then takes it).
WORD FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  socklen_t length = sizeof(address);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

bool Accepts(WORD port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  close(fd);
  return connected;
}

// The end of a file: enough for a sanitizer's report.
std::string Tail(const std::string& path) {
  constexpr std::streamoff kShown = 64 * 1024;
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  const std::streamoff size = file ? static_cast<std::streamoff>(file.tellg()) : 0;
  file.seekg(std::max<std::streamoff>(0, size - kShown));
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// The line of a step, or empty.
std::string Step(const std::vector<std::string>& lines, const std::string& name) {
  for (const std::string& line : lines) {
    if (line.rfind("OK " + name + " ", 0) == 0 || line.rfind("ERROR " + name + " ", 0) == 0) return line;
  }
  return {};
}

// The VT_DATE value of a read line (the cleared-counters time) as a FILETIME, and that value's time
// stamp; 0 when the line has none.
ULONGLONG DateValue(const std::string& line) {
  const std::size_t at = line.find("vt=7 value=");
  if (at == std::string::npos) return 0;
  constexpr double kDaysFrom1601To1899 = 109205;
  constexpr double kFileTimeUnitsPerDay = 864000000000.0;
  return static_cast<ULONGLONG>((std::stod(line.substr(at + 11)) + kDaysFrom1601To1899) * kFileTimeUnitsPerDay);
}
ULONGLONG DateStamp(const std::string& line) {
  const std::size_t at = line.find("time=", line.find("vt=7 value="));
  return at == std::string::npos ? 0 : std::stoull(line.substr(at + 5));
}

// Advises sink at object's connection point for iid.
HRESULT AdviseAt(IUnknown* object, REFIID iid, IUnknown* sink, IConnectionPoint** point, DWORD* cookie) {
  CComQIPtr<IConnectionPointContainer> container(object);
  if (!container) return E_NOINTERFACE;
  const HRESULT hr = container->FindConnectionPoint(iid, point);
  return FAILED(hr) ? hr : (*point)->Advise(sink, cookie);
}

// The client side of a client of our own on the DCOM layer: its objects (sinks) are exported on an
// endpoint of its own, named by a resolver of its own on a test port, to the runtime's callback
// account; the runtime's objects are activated and called as that account, and pinged while it lives.
class CSinkHost {
 public:
  static constexpr int kPingMs = 500;
  // Only a back-stop: a runtime under the sanitizers on a loaded machine can take tens of seconds
  // to start and load its database at the first activation.
  static constexpr DWORD kCallTimeoutMs = 60000;

  ~CSinkHost() {
    stopPinging_.Set();
    if (pinger_.joinable()) pinger_.join();
    platform::dcom::CDcomRemoteObjects::Instance().CloseAll();
    platform::dcom::CDcomRemoteObjects::Instance().SetLocalExporter(nullptr, {}, {});
    resolverServer_.Stop();
    server_.Stop();
  }

  // As the remote user the fixture sets up (or another with its password), who is also the
  // runtime's callback account; at level none as nobody, admitting callers that do not authenticate.
  bool Start(BYTE level = platform::dcom::kAuthLevelPrivacy, const std::wstring& as = L"operator") {
    using namespace platform::dcom;
    const bool anonymous = level == kAuthLevelNone;
    const std::wstring password = platform::text::ToWide(kPassword);
    const std::wstring user = anonymous ? L"" : as;
    auth_ = anonymous ? SClientAuth{} : SClientAuth{level, user, L"", NtHash(password)};
    CDcomRemoteObjects::Instance().Configure({auth_, {}, kCallTimeoutMs, 10000, 0});
    const SDcomSecurity security{test::OneAccount(L"operator", password), anonymous};
    services_ = std::make_shared<CDcomObjectServices>(CDcomObjectServices::SSettings{});
    auto resolver = std::make_shared<CObjectResolver>(std::make_shared<CPingSets>(
        CPingSets::kDefaultPeriodMs, [] { return static_cast<ULONGLONG>(GetTickCount64()); },
        [](const std::string&, const std::vector<ULONGLONG>&) {}));
    std::string error;
    if (server_.Start("127.0.0.1", 0, services_, security, &error) != S_OK ||
        resolverServer_.Start("127.0.0.1", 0, resolver, security, &error) != S_OK) {
      ADD_FAILURE() << error;
      return false;
    }
    resolver->Register(services_->Oxid(), {server_.Port(), MakeIpid(services_->Oxid(), platform::rpc::kRemUnknownIpid),
                                           level});
    CDcomRemoteObjects::Instance().SetLocalExporter(
        services_, platform::text::ToUtf8(user) + "@127.0.0.1",  // whom the runtime calls back as
        DualStringArray({L"127.0.0.1[" + std::to_wstring(resolverServer_.Port()) + L"]"}));
    pinger_ = std::thread([this] {
      while (!stopPinging_.WaitFor(kPingMs)) CDcomRemoteObjects::Instance().Sweep();
    });
    return true;
  }

  HRESULT Activate(WORD resolverPort, REFCLSID clsid, REFIID iid, IUnknown** object) {
    std::vector<CComPtr<IUnknown>> objects;
    std::vector<HRESULT> results;
    const HRESULT hr = platform::dcom::CRemoteActivationClient::CreateInstance(
        "127.0.0.1", resolverPort, auth_, kCallTimeoutMs, clsid, {iid}, &objects, &results);
    if (FAILED(hr)) return hr;
    *object = objects.front().Detach();
    return results.front();
  }

 private:
  platform::dcom::SClientAuth auth_;
  std::shared_ptr<platform::dcom::CDcomObjectServices> services_;
  platform::dcom::CDcomServer server_;
  platform::dcom::CDcomServer resolverServer_;
  quarnel::test::CSignal stopPinging_;
  std::thread pinger_;
};

class RemoteAccessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    quarnel::test::CChildProcess registration;
    ASSERT_TRUE(registration.Start({kProgram, "-RegServer"}));
    ASSERT_EQ(registration.Finish(), 0);
    quarnel::test::CChildProcess user;
    ASSERT_TRUE(user.Start({kProgram, "-SetRemoteUser", "operator"}));
    user.Write(std::string(kPassword) + "\n");
    ASSERT_EQ(user.Finish(), 0);
    wchar_t clsid[40];
    StringFromGUID2(CLSID_QuarnelServer, clsid, 40);
    clsid_ = std::string(clsid + 1, clsid + 37);
    const std::string database = runtime_.Path() + "/Plant.mdb";
    quarnel::test::WriteSimulatedLine(database);
    SetText(std::string(kSettings) + "\\Configuration", "FileName", database);
    port_ = FreePort();
    SetDword("RemoteAccess", 1);
    SetDword("ResolverPort", port_);
    SetDword("CreateCounters", 1);
    SetText(kSettings, "RemoteAdminUsers", "Operator");
  }

  // The runtime inherits the resolver's output, a file shown when the test failed (a sanitizer's
  // report that stopped the runtime reaches the client only as a dropped connection).
  void TearDown() override {
    for (pid_t pid : ServerProcesses()) kill(pid, SIGKILL);
    resolver_.Signal(SIGTERM);
    if (HasFailure()) std::cout << "The resolver's and runtime's output:\n" << Tail(OutputFile()) << std::endl;
  }

  std::string OutputFile() const { return runtime_.Path() + "/output.txt"; }

  // The resolver, for clients of our own (whose sinks the runtime calls as the operator).
  void StartForOwnClients() {
    SetText(kSettings, "CallbackUser", "operator");
    StartResolver();
    RegisterOpcInterfaceDescriptions();
  }

  void StartResolver() {
    ASSERT_TRUE(resolver_.Start({kResolver}, OutputFile()));
    ASSERT_TRUE(quarnel::test::Eventually([this] { return Accepts(port_); }));
  }

  std::vector<std::string> RunPeer(const std::string& level, const std::string& user, const std::string& password,
                                   const std::vector<std::string>& more = {}) {
    std::vector<std::string> arguments = {"/usr/bin/python3", kPeer, std::to_string(port_), level, user, password,
                                          clsid_};
    arguments.insert(arguments.end(), more.begin(), more.end());
    quarnel::test::CChildProcess peer;
    std::vector<std::string> lines;
    if (peer.Start(arguments)) peer.Finish(&lines);
    return lines;
  }

  // "viewer", with the operator's password: a remote user not listed in "RemoteAdminUsers".
  void AddUnlistedUser() {
    quarnel::test::CChildProcess viewer;
    ASSERT_TRUE(viewer.Start({kProgram, "-SetRemoteUser", "viewer"}));
    viewer.Write(std::string(kPassword) + "\n");
    ASSERT_EQ(viewer.Finish(), 0);
  }

  // The runtime's processes serving this test's runtime folder.
  std::vector<pid_t> ServerProcesses() const { return quarnel::test::ServerProcesses(runtime_.Path(), kProgram); }

  quarnel::test::TempRegistry registry_;
  quarnel::test::TempRuntimeFolder runtime_;
  WORD port_ = 0;
  std::string clsid_;
  quarnel::test::CChildProcess resolver_;
};

TEST_F(RemoteAccessTest, AnIndependentClientRunsTheDataAccessScenarioAtEveryLevel) {
  StartResolver();
  for (const char* level : {"connect", "integrity", "privacy"}) {
    const std::vector<std::string> lines =
        RunPeer(level, "operator", kPassword,
                {"Line.Plc.Level", "Line.Plc.Count", "__Counters._CountersClearedDateTime", "__Counters._ClearCounters"});
    for (const std::string& line : lines) EXPECT_EQ(line.rfind("OK", 0), 0u) << level << ": " << line;
    EXPECT_NE(Step(lines, "GetStatus").find("state=1 vendor=Brevant"), std::string::npos) << level;
    EXPECT_NE(Step(lines, "handles").find("errors [0, 0, 0, 0]"), std::string::npos) << level;
    const std::string read = Step(lines, "Read");
    EXPECT_EQ(read.find("quality=0x4"), std::string::npos) << level << ": " << read;
    std::size_t good = 0;
    for (std::size_t at = 0; (at = read.find("quality=0xC0 time=", at)) != std::string::npos; ++at) ++good;
    EXPECT_EQ(good, 3u) << level << ": " << read;
    EXPECT_EQ(read.find("time=0"), std::string::npos) << level << ": " << read;
    EXPECT_EQ(Step(lines, "Write"), "OK Write errors [0]") << level;
    // Clearing the counters moves their cleared time to the write, after the read before it (the
    // time holds whole seconds).
    const std::string after = Step(lines, "Read after write");
    constexpr ULONGLONG kSecond = 10000000;
    ASSERT_NE(DateStamp(read), 0u) << level << ": " << read;
    EXPECT_GE(DateValue(after) + kSecond / 2, DateStamp(read) / kSecond * kSecond) << level << ": " << after;
    EXPECT_NE(Step(lines, "Browse").find("Line.Plc.Level"), std::string::npos) << level;
    EXPECT_NE(Step(lines, "QueryAvailableProperties").find("ids=[1, 2, 3, 4, 5, 6"), std::string::npos) << level;
    EXPECT_EQ(Step(lines, "RemoveGroup").rfind("OK", 0), 0u) << level;
    EXPECT_EQ(Step(lines, "RemRelease").rfind("OK", 0), 0u) << level;
  }
}

TEST_F(RemoteAccessTest, EveryWayOfActivatingReachesTheServer) {
  StartResolver();
  for (const char* how : {"classobject", "legacy", "legacy-classobject"}) {
    const std::vector<std::string> lines =
        RunPeer("integrity", "operator", kPassword, {std::string("--activation=") + how});
    ASSERT_EQ(lines.size(), 3u) << how << ": " << (lines.empty() ? "" : lines.front());
    for (const std::string& line : lines) EXPECT_EQ(line.rfind("OK", 0), 0u) << how << ": " << line;
    EXPECT_NE(Step(lines, "GetStatus").find("state=1 vendor=Brevant"), std::string::npos) << how;
  }
  // Every client released what it was given: the runtime, left without clients, ends by itself.
  EXPECT_TRUE(quarnel::test::Eventually([this] { return ServerProcesses().empty(); }));
}

// A remote user who is no administrator may be the first client of a runtime it has the resolver
// start, whichever way it activates: the start is the server's own work. The objects it is given
// are the runtime's own, on which it stays who it is: clearing the counters through their item is
// refused and their cleared time stays.
TEST_F(RemoteAccessTest, AnUnlistedUserIsServedAsTheFirstClientAndStaysUnlisted) {
  ASSERT_NO_FATAL_FAILURE(AddUnlistedUser());
  StartResolver();
  for (const char* how : {"create", "classobject"}) {
    const std::vector<std::string> lines =
        RunPeer("integrity", "viewer", kPassword,
                {std::string("--activation=") + how, "__Counters._CountersClearedDateTime", "__Counters._ClearCounters"});
    for (const std::string& line : lines) EXPECT_EQ(line.rfind("OK", 0), 0u) << how << ": " << line;
    EXPECT_NE(Step(lines, "GetStatus").find("state=1 vendor=Brevant"), std::string::npos) << how;
    EXPECT_EQ(Step(lines, "Write"), "OK Write errors [-2147024891]") << how;  // E_ACCESSDENIED
    const std::string read = Step(lines, "Read");
    ASSERT_NE(DateValue(read), 0u) << how << ": " << read;
    EXPECT_EQ(DateValue(Step(lines, "Read after write")), DateValue(read)) << how;
    // Left without clients, the runtime ends; the next peer is a first client again.
    ASSERT_TRUE(quarnel::test::Eventually([this] { return ServerProcesses().empty(); })) << how;
  }
}

TEST_F(RemoteAccessTest, ClientsThatCannotAuthenticateAreRefused) {
  StartResolver();
  struct Case {
    const char* name;
    const char* level;
    const char* user;
    const char* password;
    std::vector<std::string> more;
  } cases[] = {
      {"wrong password", "integrity", "operator", "wrong", {}},
      {"unknown user", "privacy", "stranger", kPassword, {}},
      {"NTLMv1", "integrity", "operator", kPassword, {"--ntlmv1"}},
      {"anonymous NTLM", "connect", "", "", {}},
      {"no authentication", "none", "operator", kPassword, {}},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> lines = RunPeer(c.level, c.user, c.password, c.more);
    ASSERT_FALSE(lines.empty()) << c.name;
    EXPECT_EQ(lines.front().rfind("ERROR activate", 0), 0u) << c.name << ": " << lines.front();
  }
  EXPECT_TRUE(ServerProcesses().empty());
}

// The client holds a server lock taken through the class object besides its server and group.
TEST_F(RemoteAccessTest, AKilledClientsObjectsGoAfterThePingTimeOut) {
  SetDword("PingPeriod", 300);
  StartResolver();
  quarnel::test::CChildProcess peer;
  ASSERT_TRUE(peer.Start({"/usr/bin/python3", kPeer, std::to_string(port_), "integrity", "operator", kPassword, clsid_,
                          "Line.Plc.Level", "--activation=classobject", "--lock", "--hold"}));
  std::string line;
  while (!(line = peer.ReadLine()).empty() && line != "HOLDING") EXPECT_EQ(line.rfind("OK", 0), 0u) << line;
  ASSERT_EQ(line, "HOLDING");
  ASSERT_EQ(ServerProcesses().size(), 1u);
  peer.Signal(SIGKILL);
  peer.Finish();
  // Its server, group and lock are released after three missed pings: the runtime, left without
  // a client, ends by itself.
  EXPECT_TRUE(quarnel::test::Eventually([this] { return ServerProcesses().empty(); }));
}

// What a client of our own holds of one subscription: the runtime's server and group, the sine
// item, and its sink's advise.
struct SSubscription {
  CComPtr<IOPCServer> server;
  CComPtr<IOPCItemMgt> items;
  OPCHANDLE item = 0;
  CComPtr<IConnectionPoint> point;
  DWORD cookie = 0;
};

constexpr OPCHANDLE kClientGroup = 7;
constexpr OPCHANDLE kClientItem = 11;

// Activates the runtime at the resolver on port and adds an active group of the sine item.
void AddSineGroup(CSinkHost& host, WORD port, SSubscription* subscription) {
  CComPtr<IUnknown> server;
  ASSERT_EQ(host.Activate(port, CLSID_QuarnelServer, IID_IOPCServer, &server), S_OK);
  ASSERT_EQ(server->QueryInterface(IID_IOPCServer, reinterpret_cast<void**>(&subscription->server)), S_OK);
  OPCHANDLE group = 0;
  DWORD rate = 0;
  CComPtr<IUnknown> items;
  ASSERT_EQ(subscription->server->AddGroup(L"remote", TRUE, 50, kClientGroup, nullptr, nullptr, 0, &group, &rate,
                                           IID_IOPCItemMgt, &items),
            S_OK);
  ASSERT_EQ(items->QueryInterface(IID_IOPCItemMgt, reinterpret_cast<void**>(&subscription->items)), S_OK);
  OPCITEMDEF def{};
  def.szItemID = const_cast<LPWSTR>(L"Line.Plc.Level");
  def.bActive = TRUE;
  def.hClient = kClientItem;
  OPCITEMRESULT* added = nullptr;
  HRESULT* errors = nullptr;
  ASSERT_EQ(subscription->items->AddItems(1, &def, &added, &errors), S_OK);
  subscription->item = added[0].hServer;
  CoTaskMemFree(added);
  CoTaskMemFree(errors);
}

// The same, with sink advised on the group's IOPCDataCallback.
void Subscribe(CSinkHost& host, WORD port, IUnknown* sink, SSubscription* subscription) {
  ASSERT_NO_FATAL_FAILURE(AddSineGroup(host, port, subscription));
  subscription->cookie = quarnel::test::AdviseDataCallback(subscription->items, sink, &subscription->point);
  ASSERT_NE(subscription->cookie, 0u);
}

// A DA 1.0 sink: counts the streams that carry this client's group and its one item.
class CStreamSink : public quarnel::test::CCountingAdviseSink {
 public:
  STDMETHOD_(void, OnDataChange)(FORMATETC* format, STGMEDIUM* medium) override {
    if (format == nullptr || medium == nullptr || medium->tymed != TYMED_HGLOBAL) return;
    const SIZE_T size = GlobalSize(medium->hGlobal);
    const auto* header = static_cast<const OPCGROUPHEADER*>(GlobalLock(medium->hGlobal));
    const bool ours = header != nullptr && size >= sizeof(OPCGROUPHEADER) && header->dwSize == size &&
                      header->hClientGroup == kClientGroup && header->dwItemCount == 1 &&
                      format->cfFormat == RegisterClipboardFormatA(OPCSTMFORMATDATATIME);
    if (header != nullptr) GlobalUnlock(medium->hGlobal);
    if (ours && ++notifications == 2) twoStreams.Set();
  }

  quarnel::test::CSignal twoStreams;
};

constexpr char kClientChild[] = "QUARNEL_REMOTE_CLIENT_PORT";
constexpr char kSubscribed[] = "SUBSCRIBED";

// A client of our own activates the runtime over TCP at privacy, subscribes to a sine item and
// receives OnDataChange with changing values at its own endpoint (a class nobody registered is
// refused first), then reads and writes
// asynchronously and is told of each completion; the runtime's stop gives it ShutdownRequest.
TEST_F(RemoteAccessTest, OurOwnClientReceivesDataChangesCompletionsAndTheShutdownNoticeOverTcp) {
  StartForOwnClients();
  quarnel::test::CSignal readDone;  // set by the sink, so they outlive the host's endpoint
  quarnel::test::CSignal writeDone;
  CComObject<quarnel::test::CShutdownSignalSink>* shutdown = nullptr;
  ASSERT_EQ(CComObject<quarnel::test::CShutdownSignalSink>::CreateInstance(&shutdown), S_OK);
  CComPtr<IOPCShutdown> shutdownHolder(shutdown);
  CSinkHost host;
  ASSERT_TRUE(host.Start());
  // A class nobody registered fails its activation with the server's answer.
  constexpr CLSID kUnknownClass = {0x5b1c2d3e, 0x4f50, 0x4a6b, {0x8c, 0x7d, 0x9e, 0xaf, 0xb0, 0xc1, 0xd2, 0xe3}};
  CComPtr<IUnknown> nothing;
  EXPECT_EQ(host.Activate(port_, kUnknownClass, IID_IOPCServer, &nothing), REGDB_E_CLASSNOTREG);
  EXPECT_FALSE(nothing);
  quarnel::test::CRecordingDataSink* sink = nullptr;
  CComPtr<IUnknown> sinkUnknown = quarnel::test::CRecordingDataSink::Make(&sink);
  SSubscription subscription;
  ASSERT_NO_FATAL_FAILURE(Subscribe(host, port_, sinkUnknown, &subscription));
  ASSERT_TRUE(sink->WaitFor(3));
  std::vector<double> levels;
  for (const auto& record : sink->Records()) {
    EXPECT_EQ(record.kind, quarnel::test::ECallback::DataChange);
    EXPECT_EQ(record.group, kClientGroup);
    ASSERT_EQ(record.handles, std::vector<OPCHANDLE>{kClientItem});
    CComVariant value;
    ASSERT_EQ(value.ChangeType(VT_R8, &record.values.front()), S_OK);
    levels.push_back(value.dblVal);
  }
  EXPECT_NE(levels[1], levels[2]) << "a sine changes between updates";

  sink->SetAction([&readDone, &writeDone](const quarnel::test::SCallbackRecord& record) {
    if (record.handles != std::vector<OPCHANDLE>{kClientItem}) return;
    if (record.kind == quarnel::test::ECallback::ReadComplete && record.transactionID == 42) readDone.Set();
    if (record.kind == quarnel::test::ECallback::WriteComplete && record.transactionID == 43) writeDone.Set();
  });
  CComQIPtr<IOPCAsyncIO2> async(subscription.items);
  ASSERT_TRUE(async);
  DWORD cancel = 0;
  OPCHANDLE handles[] = {subscription.item};
  HRESULT* errors = nullptr;
  ASSERT_EQ(async->Read(1, handles, 42, &cancel, &errors), S_OK);
  CoTaskMemFree(errors);
  EXPECT_TRUE(readDone.WaitFor());
  CComVariant value(12.5);
  ASSERT_EQ(async->Write(1, handles, &value, 43, &cancel, &errors), S_OK);
  CoTaskMemFree(errors);
  EXPECT_TRUE(writeDone.WaitFor());
  EXPECT_EQ(subscription.point->Unadvise(subscription.cookie), S_OK);

  // The runtime's stop, asked for by a local administrator through its manager, reaches the
  // remote client's shutdown sink.
  CComQIPtr<IConnectionPointContainer> container(subscription.server);
  ASSERT_TRUE(container);
  CComPtr<IConnectionPoint> shutdownPoint;
  ASSERT_EQ(container->FindConnectionPoint(IID_IOPCShutdown, &shutdownPoint), S_OK);
  DWORD shutdownCookie = 0;
  ASSERT_EQ(shutdownPoint->Advise(shutdownHolder, &shutdownCookie), S_OK);
  EXPECT_EQ(quarnel::test::RequestShutdownThroughManager(L"maintenance"), S_OK);
  ASSERT_TRUE(shutdown->received.WaitFor());
  EXPECT_EQ(shutdown->reason, L"maintenance");
}

// SIGTERM to the runtime tells a remote client, as a service's stop does, while its connection
// still serves; the runtime then ends.
TEST_F(RemoteAccessTest, SigtermTellsARemoteClientThatTheServiceStops) {
  StartForOwnClients();
  CComObject<quarnel::test::CShutdownSignalSink>* shutdown = nullptr;
  ASSERT_EQ(CComObject<quarnel::test::CShutdownSignalSink>::CreateInstance(&shutdown), S_OK);
  CComPtr<IOPCShutdown> shutdownHolder(shutdown);  // outlives the host's endpoint
  CSinkHost host;
  ASSERT_TRUE(host.Start());
  CComPtr<IUnknown> server;
  ASSERT_EQ(host.Activate(port_, CLSID_QuarnelServer, IID_IOPCServer, &server), S_OK);
  CComPtr<IConnectionPoint> point;
  DWORD cookie = 0;
  ASSERT_EQ(AdviseAt(server, IID_IOPCShutdown, shutdownHolder, &point, &cookie), S_OK);
  const std::vector<pid_t> servers = ServerProcesses();
  ASSERT_EQ(servers.size(), 1u);
  ASSERT_EQ(kill(servers.front(), SIGTERM), 0);
  ASSERT_TRUE(shutdown->received.WaitFor());
  EXPECT_EQ(shutdown->reason, L"Service being stopped");
  EXPECT_TRUE(quarnel::test::Eventually([this] { return ServerProcesses().empty(); }));
}

// An automation call by name: its id, then the call with the arguments in rgvarg's order.
HRESULT CallByName(IDispatch* object, const wchar_t* name, WORD flags, std::vector<VARIANT> arguments, VARIANT* result) {
  DISPID id = DISPID_UNKNOWN;
  LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
  const HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
  if (FAILED(hr)) return hr;
  DISPID named = DISPID_PROPERTYPUT;
  const bool put = flags == DISPATCH_PROPERTYPUT;
  DISPPARAMS params{arguments.data(), put ? &named : nullptr, static_cast<UINT>(arguments.size()), put ? 1u : 0u};
  EXCEPINFO exception{};
  UINT argError = 0;
  return object->Invoke(id, IID_NULL, 0, flags, &params, result, &exception, &argError);
}

// What one remote user achieves through the managers' IDispatch.
struct SAutomationCalls {
  HRESULT clear = E_FAIL;
  HRESULT hold = E_FAIL;
  DATE clearedBefore = 0;
  DATE clearedAfter = 0;
  ULONG state = 0;
  std::wstring vendor;
  std::vector<std::wstring> managerListing;
  std::vector<std::wstring> componentListing;
};

// With a DA server of its own keeping the runtime up, user reaches the component manager through
// the automation manager, reads its status (its outputs by reference) and the cleared time, and
// tries the administrative calls.
void CallManagersAs(const std::wstring& user, WORD port, SAutomationCalls* calls) {
  CSinkHost host;
  ASSERT_TRUE(host.Start(platform::dcom::kAuthLevelIntegrity, user));
  CComPtr<IUnknown> server;
  ASSERT_EQ(host.Activate(port, CLSID_QuarnelServer, IID_IOPCServer, &server), S_OK);
  CComPtr<IUnknown> unknown;
  ASSERT_EQ(host.Activate(port, CLSID_QuarnelManager, IID_IDispatch, &unknown), S_OK);
  CComQIPtr<IDispatch> manager(unknown);
  ASSERT_TRUE(manager);
  CComVariant component;
  ASSERT_EQ(CallByName(manager, L"GetComponentManager", DISPATCH_METHOD, {}, &component), S_OK);
  ASSERT_EQ(component.vt, VT_DISPATCH);
  IDispatch* components = component.pdispVal;
  calls->managerListing = quarnel::test::DispatchListing(manager);
  calls->componentListing = quarnel::test::DispatchListing(components);

  VARIANT outputs[8];
  std::vector<VARIANT> references(8);
  for (int i = 0; i < 8; ++i) {
    VariantInit(&outputs[i]);
    references[7 - i].vt = VT_BYREF | VT_VARIANT;
    references[7 - i].pvarVal = &outputs[i];
  }
  ASSERT_EQ(CallByName(components, L"GetServerStatus", DISPATCH_METHOD, references, nullptr), S_OK);
  calls->state = outputs[0].vt == VT_UI4 ? outputs[0].ulVal : 0;
  calls->vendor = outputs[7].vt == VT_BSTR ? outputs[7].bstrVal : L"";
  for (VARIANT& output : outputs) VariantClear(&output);

  CComVariant cleared;
  ASSERT_EQ(CallByName(components, L"CountersClearedDateTime", DISPATCH_PROPERTYGET, {}, &cleared), S_OK);
  calls->clearedBefore = cleared.date;
  calls->clear = CallByName(components, L"ClearCounters", DISPATCH_METHOD, {}, nullptr);
  cleared.Clear();
  ASSERT_EQ(CallByName(components, L"CountersClearedDateTime", DISPATCH_PROPERTYGET, {}, &cleared), S_OK);
  calls->clearedAfter = cleared.date;
  VARIANT hold;
  VariantInit(&hold);
  hold.vt = VT_I4;
  hold.lVal = 1;
  calls->hold = CallByName(manager, L"HoldDA", DISPATCH_PROPERTYPUT, {hold}, nullptr);
}

// Automation over TCP, by a client of our own: the administrative calls need a user listed in
// "RemoteAdminUsers"; any other is refused them before any work, and may still read.
TEST_F(RemoteAccessTest, OurOwnClientCallsTheManagersThroughIDispatchOverTcp) {
  ASSERT_NO_FATAL_FAILURE(AddUnlistedUser());
  StartForOwnClients();
  SAutomationCalls listed;
  ASSERT_NO_FATAL_FAILURE(CallManagersAs(L"operator", port_, &listed));
  EXPECT_EQ(listed.state, 1u);  // running
  EXPECT_EQ(listed.vendor.rfind(L"Brevant", 0), 0u) << platform::text::ToUtf8(listed.vendor);
  EXPECT_EQ(listed.clear, S_OK);
  EXPECT_GE(listed.clearedAfter, listed.clearedBefore);
  EXPECT_EQ(listed.hold, S_OK);
  // The type information read over TCP is the runtime's own.
  EXPECT_EQ(listed.managerListing,
            quarnel::test::Listing(TypeInfoOf(TypeDescriptionOf(static_cast<IKeldaManager*>(nullptr)))));
  EXPECT_EQ(listed.componentListing,
            quarnel::test::Listing(TypeInfoOf(TypeDescriptionOf(static_cast<IKeldaComponentManager*>(nullptr)))));
  SAutomationCalls unlisted;
  ASSERT_NO_FATAL_FAILURE(CallManagersAs(L"viewer", port_, &unlisted));
  EXPECT_EQ(unlisted.state, 1u);
  EXPECT_EQ(unlisted.clear, E_ACCESSDENIED);
  EXPECT_EQ(unlisted.clearedAfter, unlisted.clearedBefore);
  EXPECT_EQ(unlisted.hold, E_ACCESSDENIED);
  EXPECT_EQ(unlisted.componentListing, listed.componentListing);
}

// The same with an independent client (impacket), whose own encoder allows calls without arguments.
TEST_F(RemoteAccessTest, AnIndependentAutomationClientCallsTheManagers) {
  ASSERT_NO_FATAL_FAILURE(AddUnlistedUser());
  StartResolver();
  wchar_t manager[40];
  StringFromGUID2(CLSID_QuarnelManager, manager, 40);
  const std::string script = quarnel::test::FromBuildFolder(QUARNEL_ACTIVATION_SCRIPTS "/impacket_automation.py");
  for (const char* user : {"operator", "viewer"}) {
    quarnel::test::CChildProcess peer;
    std::vector<std::string> lines;
    ASSERT_TRUE(peer.Start({"/usr/bin/python3", script, std::to_string(port_), "integrity", user, kPassword, clsid_,
                            platform::text::ToUtf8(std::wstring(manager + 1, manager + 37))}));
    peer.Finish(&lines);
    SCOPED_TRACE(user);
    std::string said;
    for (const std::string& line : lines) said += line + "\n";
    ASSERT_EQ(lines.size(), 10u) << said;
    for (const char* step : {"activate server", "activate manager", "GetTypeInfoCount", "GetComponentManager",
                             "RemRelease"})
      EXPECT_EQ(Step(lines, step).rfind("OK", 0), 0u) << Step(lines, step);
    EXPECT_EQ(Step(lines, "CountersClearedDateTime").rfind("OK CountersClearedDateTime vt=", 0), 0u)
        << Step(lines, "CountersClearedDateTime");
    EXPECT_NE(Step(lines, "unknown name").find("0x80020006"), std::string::npos) << Step(lines, "unknown name");
    // Its outputs as references, written after the protocol: answered, and the connection serves on.
    EXPECT_EQ(Step(lines, "GetServerStatus by reference"), "OK GetServerStatus by reference state=1 vendor=Brevant");
    // Counter in the dispinterface: an [in] LONG, the [out, retval] ULONG (VT_UI4) its result.
    EXPECT_EQ(Step(lines, "type information"),
              "OK type information name=IKeldaComponentManager help=\"Counters and administration of the runtime's "
              "component\" cFuncs=11 Counter memid=3 invkind=2 result=19 params=Index:3:1");
    const std::string clear = Step(lines, "ClearCounters");
    if (std::string(user) == "operator") {
      EXPECT_EQ(clear, "OK ClearCounters argErr=0");
    } else {
      EXPECT_NE(clear.find("ERROR ClearCounters"), std::string::npos) << clear;
      EXPECT_NE(clear.find("0x80070005"), std::string::npos) << clear;
    }
  }
}

// A DA 1.0 advise through IDataObject by a client of our own over TCP receives its streams.
TEST_F(RemoteAccessTest, OurOwnClientReceivesDataAccess10StreamsOverTcp) {
  StartForOwnClients();
  CComObject<CStreamSink>* sink = nullptr;
  ASSERT_EQ(CComObject<CStreamSink>::CreateInstance(&sink), S_OK);
  CComPtr<IAdviseSink> sinkHolder(sink);  // outlives the host's endpoint
  CSinkHost host;
  ASSERT_TRUE(host.Start());
  SSubscription subscription;
  ASSERT_NO_FATAL_FAILURE(AddSineGroup(host, port_, &subscription));
  CComQIPtr<IDataObject> data(subscription.items);
  ASSERT_TRUE(data);
  FORMATETC format{static_cast<CLIPFORMAT>(RegisterClipboardFormatA(OPCSTMFORMATDATATIME)), nullptr,
                   DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  DWORD connection = 0;
  ASSERT_EQ(data->DAdvise(&format, 0, sinkHolder, &connection), S_OK);
  EXPECT_TRUE(sink->twoStreams.WaitFor());
  EXPECT_EQ(data->DUnadvise(connection), S_OK);
}

// Without a callback account, a client that calls at level none is called back at level none and
// receives its data changes; one that authenticates is refused its advise, since it would be called
// back unauthenticated.
TEST_F(RemoteAccessTest, WithoutACallbackAccountOnlyAClientAtLevelNoneIsCalledBack) {
  SetDword("AllowAnonymousRemote", 1);
  StartResolver();
  RegisterOpcInterfaceDescriptions();
  quarnel::test::CRecordingDataSink* sink = nullptr;
  CComPtr<IUnknown> sinkUnknown = quarnel::test::CRecordingDataSink::Make(&sink);
  {
    CSinkHost authenticated;
    ASSERT_TRUE(authenticated.Start(platform::dcom::kAuthLevelConnect));
    SSubscription subscription;
    ASSERT_NO_FATAL_FAILURE(AddSineGroup(authenticated, port_, &subscription));
    CComPtr<IConnectionPoint> point;
    DWORD cookie = 0;
    EXPECT_EQ(AdviseAt(subscription.items, IID_IOPCDataCallback, sinkUnknown, &point, &cookie),
              CONNECT_E_CANNOTCONNECT);
  }
  CSinkHost anonymous;
  ASSERT_TRUE(anonymous.Start(platform::dcom::kAuthLevelNone));
  SSubscription subscription;
  ASSERT_NO_FATAL_FAILURE(Subscribe(anonymous, port_, sinkUnknown, &subscription));
  ASSERT_TRUE(sink->WaitFor(2));
  EXPECT_EQ(sink->Records().front().handles, std::vector<OPCHANDLE>{kClientItem});
  EXPECT_EQ(subscription.point->Unadvise(subscription.cookie), S_OK);
}

// An A&E sink: signals the first tracking event of a write to the sine item, and the last batch of
// a refresh.
class CEventSink : public CComObjectRootEx<CComMultiThreadModel>, public IOPCEventSink {
 public:
  BEGIN_COM_MAP(CEventSink)
  COM_INTERFACE_ENTRY(IOPCEventSink)
  END_COM_MAP()

  STDMETHOD(OnEvent)(OPCHANDLE subscription, BOOL refresh, BOOL lastRefresh, DWORD count,
                     ONEVENTSTRUCT* events) override {
    if (subscription != kClientSubscription) return S_OK;
    if (refresh && lastRefresh) refreshed.Set();
    for (DWORD i = 0; i < count && !refresh; ++i) {
      if (events[i].dwEventType == OPC_TRACKING_EVENT && events[i].szSource != nullptr &&
          std::wstring(events[i].szSource) == L"Line.Plc.Level")
        tracked.Set();
    }
    return S_OK;
  }

  static constexpr OPCHANDLE kClientSubscription = 77;
  quarnel::test::CSignal tracked;
  quarnel::test::CSignal refreshed;
};

// A&E over TCP with a client of our own: a DA write tracked by the runtime reaches the client's
// IOPCEventSink as a tracking event, and a Refresh ends with its last batch.
TEST_F(RemoteAccessTest, OurOwnClientReceivesTrackedWriteEventsAndARefreshOverTcp) {
  SetDword("TrackingWrites", 3);
  StartForOwnClients();
  CComObject<CEventSink>* sink = nullptr;
  ASSERT_EQ(CComObject<CEventSink>::CreateInstance(&sink), S_OK);
  CComPtr<IOPCEventSink> sinkHolder(sink);  // outlives the host's endpoint
  CSinkHost host;
  ASSERT_TRUE(host.Start());
  CComPtr<IUnknown> unknown;
  ASSERT_EQ(host.Activate(port_, CLSID_QuarnelEventServer, IID_IOPCEventServer, &unknown), S_OK);
  CComQIPtr<IOPCEventServer> events(unknown);
  ASSERT_TRUE(events);
  CComPtr<IUnknown> subscription;
  DWORD bufferTime = 0;
  DWORD maxSize = 0;
  ASSERT_EQ(events->CreateEventSubscription(TRUE, 50, 10, CEventSink::kClientSubscription,
                                            IID_IOPCEventSubscriptionMgt, &subscription, &bufferTime, &maxSize),
            S_OK);
  CComPtr<IConnectionPoint> point;
  DWORD cookie = 0;
  ASSERT_EQ(AdviseAt(subscription, IID_IOPCEventSink, sinkHolder, &point, &cookie), S_OK);

  SSubscription data;
  ASSERT_NO_FATAL_FAILURE(AddSineGroup(host, port_, &data));
  CComQIPtr<IOPCSyncIO> io(data.items);
  ASSERT_TRUE(io);
  CComVariant value(12.5);
  HRESULT* errors = nullptr;
  io->Write(1, &data.item, &value, &errors);
  CoTaskMemFree(errors);
  EXPECT_TRUE(sink->tracked.WaitFor());

  CComQIPtr<IOPCEventSubscriptionMgt> mgt(subscription);
  ASSERT_TRUE(mgt);
  ASSERT_EQ(mgt->Refresh(cookie), S_OK);
  EXPECT_TRUE(sink->refreshed.WaitFor());
  EXPECT_EQ(point->Unadvise(cookie), S_OK);
}

// The runtime's count of live groups, read through an inactive group of the client's own.
class CLiveGroups {
 public:
  explicit CLiveGroups(IOPCServer* server) {
    CComPtr<IUnknown> items;
    OPCHANDLE group = 0;
    DWORD rate = 0;
    if (server->AddGroup(L"counters", FALSE, 1000, 1, nullptr, nullptr, 0, &group, &rate, IID_IOPCItemMgt, &items) !=
        S_OK)
      return;
    CComQIPtr<IOPCItemMgt> mgt(items);
    OPCITEMDEF def{};
    def.szItemID = const_cast<LPWSTR>(L"__Counters.CPP_object_counters.COPCGroup");
    OPCITEMRESULT* added = nullptr;
    HRESULT* errors = nullptr;
    if (mgt && mgt->AddItems(1, &def, &added, &errors) == S_OK) {
      item_ = added[0].hServer;
      io_ = mgt;
    }
    CoTaskMemFree(added);
    CoTaskMemFree(errors);
  }

  // -1 when it cannot be read.
  LONG Read() {
    OPCITEMSTATE* states = nullptr;
    HRESULT* errors = nullptr;
    LONG groups = -1;
    if (io_ && io_->Read(OPC_DS_DEVICE, 1, &item_, &states, &errors) == S_OK) {
      CComVariant value;
      if (value.ChangeType(VT_I4, &states[0].vDataValue) == S_OK) groups = value.lVal;
      VariantClear(&states[0].vDataValue);
    }
    CoTaskMemFree(states);
    CoTaskMemFree(errors);
    return groups;
  }

 private:
  CComQIPtr<IOPCSyncIO> io_;
  OPCHANDLE item_ = 0;
};

// Another client process of our own, stopped and then killed with SIGKILL, holds up none of this
// client's data changes; its group goes once its pings have stopped for the ping time-out.
TEST_F(RemoteAccessTest, AStoppedOrKilledClientHoldsUpNoOtherClientsDataChanges) {
  SetDword("PingPeriod", 4 * CSinkHost::kPingMs);
  StartForOwnClients();
  CSinkHost host;
  ASSERT_TRUE(host.Start());
  quarnel::test::CChildProcess other;
  setenv(kClientChild, std::to_string(port_).c_str(), 1);
  // Unset before the check: left set, it would make this program's own RemoteClientProcess.Serve run.
  const bool started = other.Start({std::filesystem::read_symlink("/proc/self/exe").string(),
                                    "--gtest_filter=RemoteClientProcess.Serve"});
  unsetenv(kClientChild);
  ASSERT_TRUE(started);
  std::string line;
  while (!(line = other.ReadLine()).empty() && line != kSubscribed) {
  }
  ASSERT_EQ(line, kSubscribed);

  quarnel::test::CRecordingDataSink* sink = nullptr;
  CComPtr<IUnknown> sinkUnknown = quarnel::test::CRecordingDataSink::Make(&sink);
  SSubscription subscription;
  ASSERT_NO_FATAL_FAILURE(Subscribe(host, port_, sinkUnknown, &subscription));
  ASSERT_TRUE(sink->WaitFor(1));
  CLiveGroups liveGroups(subscription.server);
  const LONG groups = liveGroups.Read();
  ASSERT_GE(groups, 3) << "the other client's, this client's and the counters' groups";
  other.Signal(SIGSTOP);
  ASSERT_TRUE(quarnel::test::Eventually([&other] { return other.Stopped(); }));
  EXPECT_TRUE(sink->WaitFor(sink->Count() + 5)) << "data changes go on while the other client is stopped";
  other.Signal(SIGKILL);
  other.Finish();
  EXPECT_TRUE(sink->WaitFor(sink->Count() + 5)) << "and after it was killed";
  EXPECT_TRUE(quarnel::test::Eventually([&] { return liveGroups.Read() == groups - 1; }));
  EXPECT_EQ(subscription.point->Unadvise(subscription.cookie), S_OK);
}

// The client process of the test above; skipped in an ordinary run. It reports once its sink has
// its first data change, then holds its subscription until its input closes.
TEST(RemoteClientProcess, Serve) {
  const char* port = std::getenv(kClientChild);
  if (port == nullptr) GTEST_SKIP() << "runs only as the other client of the stopped-client test";
  RegisterOpcInterfaceDescriptions();
  CSinkHost host;
  ASSERT_TRUE(host.Start());
  quarnel::test::CRecordingDataSink* sink = nullptr;
  CComPtr<IUnknown> sinkUnknown = quarnel::test::CRecordingDataSink::Make(&sink);
  SSubscription subscription;
  ASSERT_NO_FATAL_FAILURE(Subscribe(host, static_cast<WORD>(std::stoi(port)), sinkUnknown, &subscription));
  ASSERT_TRUE(sink->WaitFor(1));
  std::cout << kSubscribed << std::endl;
  std::string rest;
  while (std::getline(std::cin, rest)) {
  }
}

}  // namespace
