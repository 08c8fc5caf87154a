// A client in its own process: activates the built program through the registry, calls it and
// watches it end.

#include <dirent.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "opc/OpcInterfaces.h"
#include "opc/opc_ae.h"
#include "opc/opccomn.h"
#include "opc/opcda.h"
#include "platform/automation/oleauto.h"
#include "platform/com/ComPtr.h"
#include "platform/com/connectionpoint.h"
#include "platform/com/dispatch.h"
#include "platform/com/objbase.h"
#include "platform/com/persist.h"
#include "platform/kernel/text.h"
#include "platform/registry/registry.h"
#include "runtime/core/process/IKeldaManager.h"
#include "runtime/quarnel.h"
#include "tests/runtime/activation/ServerProcesses.h"
#include "tests/runtime/activation/SimulatedLine.h"
#include "tests/runtime/configload/ConfigurationTestSupport.h"
#include "tests/runtime/da/DAClientScenario.h"
#include "tests/runtime/da/DAItemServicesScenario.h"
#include "tests/runtime/da/RecordingDataSink.h"
#include "tests/runtime/da/SubscriptionScenario.h"
#include "tests/runtime/da/UnopenablePortScenario.h"
#include "tests/support/BuildTree.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Eventually.h"
#include "tests/support/TempRegistry.h"
#include "tests/support/TempRuntimeFolder.h"
#include "tests/support/TypeInfoText.h"

extern char** environ;

namespace {

const std::string kProgram = quarnel::test::FromBuildFolder(QUARNEL_PROGRAM_PATH);
// Set in a child process of a test: what the child does (ActivationChild below).
constexpr char kChildMode[] = "QUARNEL_ACTIVATION_CHILD";
constexpr char kChildOutput[] = "QUARNEL_ACTIVATION_OUTPUT";
constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;

HRESULT InvokeMethod(IDispatch* object, DISPID id, WORD flags, VARIANT* arguments, UINT count, VARIANT* result) {
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS parameters{arguments, flags == DISPATCH_PROPERTYPUT ? &named : nullptr, count,
                        flags == DISPATCH_PROPERTYPUT ? 1u : 0u};
  return object->Invoke(id, IID_NULL, 0, flags, &parameters, result, nullptr, nullptr);
}

CComPtr<IDispatch> ActivateManager() {
  CComPtr<IDispatch> manager;
  EXPECT_EQ(CoCreateInstance(CLSID_QuarnelManager, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                             reinterpret_cast<void**>(&manager)),
            S_OK);
  return manager;
}

// The DA server as a client finds it, by its ProgID.
HRESULT CreateServerByProgID(IOPCServer** server) {
  CLSID clsid{};
  const HRESULT hr = CLSIDFromProgID(L"Brevant.QuarnelDA.1", &clsid);
  if (FAILED(hr)) return hr;
  return CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IOPCServer, reinterpret_cast<void**>(server));
}

// The manager's HoldDA property: a held runtime runs without an OPC client.
HRESULT PutHoldDA(IDispatch* manager, LONG value) {
  VARIANT hold;
  VariantInit(&hold);
  hold.vt = VT_I4;
  hold.lVal = value;
  return InvokeMethod(manager, 2, DISPATCH_PROPERTYPUT, &hold, 1, nullptr);
}

// The component manager through the automation manager; the runtime must be running.
CComPtr<IDispatch> ComponentManager(IDispatch* manager) {
  VARIANT result;
  VariantInit(&result);
  CComPtr<IDispatch> component;
  if (SUCCEEDED(InvokeMethod(manager, 1, DISPATCH_METHOD, nullptr, 0, &result)) && result.vt == VT_DISPATCH)
    component = result.pdispVal;
  VariantClear(&result);
  return component;
}

void SetSettingValue(LPCWSTR name, DWORD type, const void* data, DWORD size) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Brevant\\Ardentis and Ardentis", 0, nullptr,
                            REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size);
  RegCloseKey(key);
}

void SetSetting(LPCWSTR name, LPCWSTR value) {
  SetSettingValue(name, REG_SZ, value, static_cast<DWORD>((std::wcslen(value) + 1) * sizeof(wchar_t)));
}

void SetSetting(LPCWSTR name, DWORD value) { SetSettingValue(name, REG_DWORD, &value, sizeof(value)); }

// A client's group of counter items: its own AddGroup calls, the time of the last clearing and the
// item that clears them. Inactive, so that the only callbacks are completions.
class CCounterItems {
 public:
  explicit CCounterItems(IOPCServer* server) {
    OPCHANDLE groupHandle = 0;
    DWORD revised = 0;
    EXPECT_EQ(server->AddGroup(L"Counters", FALSE, 1000, 1, nullptr, nullptr, 0, &groupHandle, &revised,
                               IID_IOPCItemMgt, reinterpret_cast<IUnknown**>(&m_items)),
              S_OK);
    if (!m_items) return;
    const LPCWSTR itemIDs[] = {L"__Counters.OPC_DA_calls.OPCServer_IOPCServer_AddGroup",
                               L"__Counters._CountersClearedDateTime", L"__Counters._ClearCounters"};
    OPCITEMDEF definitions[3] = {};
    for (DWORD index = 0; index < 3; ++index) {
      definitions[index].szAccessPath = const_cast<LPWSTR>(L"");
      definitions[index].szItemID = const_cast<LPWSTR>(itemIDs[index]);
      definitions[index].hClient = index + 1;
    }
    OPCITEMRESULT* results = nullptr;
    HRESULT* errors = nullptr;
    EXPECT_EQ(m_items->AddItems(3, definitions, &results, &errors), S_OK);
    for (DWORD index = 0; results != nullptr && index < 3; ++index) m_handles[index] = results[index].hServer;
    CoTaskMemFree(results);
    CoTaskMemFree(errors);
    m_sinkObject = quarnel::test::CRecordingDataSink::Make(&m_sink);
    m_cookie = quarnel::test::AdviseDataCallback(m_items, m_sinkObject, &m_point);
    EXPECT_NE(m_cookie, 0u);
  }
  ~CCounterItems() {
    if (m_point) m_point->Unadvise(m_cookie);
  }

  struct SCounters {
    ULONG addGroups = 0;
    DATE cleared = 0;
  };
  // Both counters, read from the device.
  SCounters Read() {
    SCounters counters;
    CComQIPtr<IOPCSyncIO> io(m_items);
    if (!io) {
      ADD_FAILURE() << "no IOPCSyncIO";
      return counters;
    }
    OPCITEMSTATE* states = nullptr;
    HRESULT* errors = nullptr;
    EXPECT_EQ(io->Read(OPC_DS_DEVICE, 2, m_handles, &states, &errors), S_OK);
    if (states != nullptr) {
      EXPECT_EQ(states[0].vDataValue.vt, VT_UI4);
      EXPECT_EQ(states[1].vDataValue.vt, VT_DATE);
      counters = {states[0].vDataValue.ulVal, states[1].vDataValue.date};
      for (int index = 0; index < 2; ++index) VariantClear(&states[index].vDataValue);
    }
    CoTaskMemFree(states);
    CoTaskMemFree(errors);
    return counters;
  }

  // The item's error of a write to "_ClearCounters" made at once.
  HRESULT ClearNow() {
    CComQIPtr<IOPCSyncIO> io(m_items);
    if (!io) return E_NOINTERFACE;
    CComVariant anything(static_cast<LONG>(1));
    HRESULT* errors = nullptr;
    const HRESULT hr = io->Write(1, &m_handles[2], &anything, &errors);
    const HRESULT item = errors != nullptr ? errors[0] : hr;
    CoTaskMemFree(errors);
    return item;
  }

  // The item's error that the completion of an asynchronous write to "_ClearCounters" reports.
  HRESULT ClearLater() {
    CComQIPtr<IOPCAsyncIO2> io(m_items);
    if (!io) return E_NOINTERFACE;
    CComVariant anything(static_cast<LONG>(1));
    DWORD cancelID = 0;
    HRESULT* errors = nullptr;
    const size_t before = m_sink->Count();
    EXPECT_EQ(io->Write(1, &m_handles[2], &anything, 7, &cancelID, &errors), S_OK);
    EXPECT_TRUE(errors != nullptr && errors[0] == S_OK) << "accepted for later";
    CoTaskMemFree(errors);
    if (!m_sink->WaitFor(before + 1)) return E_ABORT;
    const quarnel::test::SCallbackRecord completion = m_sink->Records()[before];
    EXPECT_EQ(completion.kind, quarnel::test::ECallback::WriteComplete);
    EXPECT_EQ(completion.transactionID, 7u);
    return completion.errors.size() == 1 ? completion.errors[0] : E_UNEXPECTED;
  }

 private:
  CComPtr<IOPCItemMgt> m_items;
  OPCHANDLE m_handles[3] = {};
  quarnel::test::CRecordingDataSink* m_sink = nullptr;
  CComPtr<IUnknown> m_sinkObject;
  CComPtr<IConnectionPoint> m_point;
  DWORD m_cookie = 0;
};

// Back-stop for what the server does by itself (idle exit after 5 s plus its pause).
constexpr auto kBackStop = std::chrono::seconds(60);

class ActivationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterOpcInterfaceDescriptions();
    ASSERT_EQ(RunProgram({"-RegServer"}), 0);
    ASSERT_EQ(CLSIDFromProgID(L"Brevant.QuarnelDA.1", &clsid_), S_OK);
  }

  void TearDown() override {
    for (pid_t pid : ServerProcesses()) kill(pid, SIGKILL);
  }

  static int RunProgram(const std::vector<std::string>& arguments) {
    return quarnel::test::RunProgram(kProgram, arguments);
  }

  // Server processes serving this test's runtime folder (their environment names it).
  std::vector<pid_t> ServerProcesses() const { return quarnel::test::ServerProcesses(runtime_.Path(), kProgram); }

  bool SocketExists() const {
    for (const auto& entry : std::filesystem::directory_iterator(runtime_.Path())) {
      if (entry.path().extension() == ".sock") return true;
    }
    return false;
  }

  // Runs ActivationChild.Run of this program in a child process (as nobody:nogroup when asked);
  // its exit code: 0 when the child's expectations held.
  int RunChild(const std::string& mode, bool asNobody, const std::string& output = {}) {
    return WaitChild(StartChild(mode, asNobody, output));
  }

  static int WaitChild(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  pid_t StartChild(const std::string& mode, bool asNobody, const std::string& output) {
    std::vector<std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) variables.emplace_back(*entry);
    variables.push_back(std::string(kChildMode) + "=" + mode);
    variables.push_back(std::string(kChildOutput) + "=" + output);
    std::vector<char*> envp;
    for (auto& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=ActivationChild.Run";
    char* argv[] = {self.data(), filter.data(), nullptr};
    const pid_t pid = fork();
    if (pid == 0) {
      const gid_t groups[] = {kNoGroup};
      if (asNobody && (setgroups(1, groups) != 0 || setgid(kNoGroup) != 0 || setuid(kNobody) != 0)) _exit(126);
      execve(argv[0], argv, envp.data());
      _exit(127);
    }
    return pid;
  }

  void WaitForServerExit() {
    const auto deadline = std::chrono::steady_clock::now() + kBackStop;
    while (!ServerProcesses().empty() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(ServerProcesses().empty());
  }

  // Lets nobody read the registry and reach the runtime folder (the socket keeps its own mode).
  void OpenFoldersToOthers() {
    std::filesystem::permissions(registry_.Path(), std::filesystem::perms(0755));
    std::filesystem::permissions(runtime_.Path(), std::filesystem::perms(0755));
    for (const auto& entry : std::filesystem::directory_iterator(registry_.Path()))
      std::filesystem::permissions(entry.path(), std::filesystem::perms(0644));
  }

  CComPtr<IOPCServer> Activate() {
    CComPtr<IOPCServer> server;
    EXPECT_EQ(CoCreateInstance(clsid_, nullptr, CLSCTX_LOCAL_SERVER, IID_IOPCServer, reinterpret_cast<void**>(&server)),
              S_OK);
    return server;
  }

  quarnel::test::TempRegistry registry_;
  quarnel::test::TempRuntimeFolder runtime_;
  CLSID clsid_{};
};

TEST_F(ActivationTest, ActivatesCallsAndEndsWhenIdle) {
  {
    CComPtr<IOPCServer> server = Activate();
    ASSERT_TRUE(server);
    OPCSERVERSTATUS* status = nullptr;
    ASSERT_EQ(server->GetStatus(&status), S_OK);
    ASSERT_NE(status, nullptr);
    EXPECT_NE(status->szVendorInfo, nullptr);
    CoTaskMemFree(status->szVendorInfo);
    CoTaskMemFree(status);

    // The same object answers as one identity across its interfaces.
    CComPtr<IConnectionPointContainer> container;
    ASSERT_EQ(server->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container)), S_OK);
    CComPtr<IUnknown> viaServer;
    CComPtr<IUnknown> viaContainer;
    server->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&viaServer));
    container->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&viaContainer));
    EXPECT_EQ(viaServer.p, viaContainer.p);
    CComPtr<IOPCItemSamplingMgt> sampling;
    EXPECT_EQ(server->QueryInterface(IID_IOPCItemSamplingMgt, reinterpret_cast<void**>(&sampling)),
              E_NOINTERFACE);  // answered by the object, not by the proxy
    EXPECT_EQ(ServerProcesses().size(), 1u);
  }
  // Every reference is gone: the server ends by itself and removes its socket.
  WaitForServerExit();
  EXPECT_FALSE(SocketExists());
}

// The server loads a configuration as the configurator writes it: two simulated data items of a
// simulated device, which the client's scenario adds, validates, changes and removes.
TEST_F(ActivationTest, DAClientScenarioAcrossProcesses) {
  const std::string database = runtime_.Path() + "/Plant.mdb";
  quarnel::test::WriteSimulatedLine(database);
  quarnel::test::SetActiveDatabase(database);

  CComPtr<IOPCServer> server = Activate();
  ASSERT_TRUE(server);
  quarnel::test::RunDAClientScenario(server, {L"Line.Plc.Level", L"Line.Plc.Count"});
}

// Beside a simulated item, an item on a port whose line cannot be opened: each gets its own result.
TEST_F(ActivationTest, UnopenablePortScenarioAcrossProcesses) {
  const std::string database = runtime_.Path() + "/Plant.mdb";
  quarnel::test::WriteSimulatedLine(database);
  quarnel::test::AddUnopenableLine(database);
  quarnel::test::SetActiveDatabase(database);

  CComPtr<IOPCServer> server = Activate();
  ASSERT_TRUE(server);
  quarnel::test::RunUnopenablePortScenario(server, L"Line.Plc.Count", L"Missing.Plc.Int");
}

TEST_F(ActivationTest, CounterItemsEnumeratedAcrossProcesses) {
  SetSetting(L"CreateCounters", DWORD{1});
  CComPtr<IOPCServer> server = Activate();
  ASSERT_TRUE(server);
  OPCHANDLE handle = 0;
  DWORD revised = 0;
  CComPtr<IOPCItemMgt> group;
  ASSERT_EQ(server->AddGroup(L"Counters", TRUE, 1000, 1, nullptr, nullptr, 0, &handle, &revised, IID_IOPCItemMgt,
                             reinterpret_cast<IUnknown**>(&group)),
            S_OK);
  const wchar_t* itemIDs[] = {L"__Counters.OPC_DA_calls.OPCServer_IOPCServer_AddGroup",
                              L"__Counters._CountersClearedDateTime"};
  OPCITEMDEF definitions[2] = {};
  for (int index = 0; index < 2; ++index) {
    definitions[index].szAccessPath = const_cast<LPWSTR>(L"");
    definitions[index].szItemID = const_cast<LPWSTR>(itemIDs[index]);
    definitions[index].bActive = TRUE;
    definitions[index].hClient = static_cast<OPCHANDLE>(index + 1);
  }
  OPCITEMRESULT* results = nullptr;
  HRESULT* errors = nullptr;
  ASSERT_EQ(group->AddItems(2, definitions, &results, &errors), S_OK);
  CoTaskMemFree(results);
  CoTaskMemFree(errors);

  CComPtr<IEnumOPCItemAttributes> enumerator;
  ASSERT_EQ(group->CreateEnumerator(IID_IEnumOPCItemAttributes, reinterpret_cast<IUnknown**>(&enumerator)), S_OK);
  OPCITEMATTRIBUTES* attributes = nullptr;
  ULONG fetched = 0;
  ASSERT_EQ(enumerator->Next(1000000, &attributes, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 2u);
  for (ULONG index = 0; index < fetched; ++index) {
    const OPCITEMATTRIBUTES& item = attributes[index];
    const int which = static_cast<int>(item.hClient) - 1;
    ASSERT_TRUE(which == 0 || which == 1);
    EXPECT_STREQ(item.szItemID, itemIDs[which]);
    EXPECT_STREQ(item.szAccessPath, L"");
    EXPECT_EQ(item.vtCanonicalDataType, which == 0 ? VT_UI4 : VT_DATE);
    EXPECT_EQ(item.dwAccessRights, static_cast<DWORD>(OPC_READABLE));
    CoTaskMemFree(item.szItemID);
    CoTaskMemFree(item.szAccessPath);
    VariantClear(&attributes[index].vEUInfo);
  }
  CoTaskMemFree(attributes);
}

TEST_F(ActivationTest, ItemServicesScenarioAcrossProcesses) {
  CComPtr<IOPCServer> server = Activate();
  ASSERT_TRUE(server);
  quarnel::test::RunItemServicesScenario(server);
}

TEST_F(ActivationTest, SubscriptionScenarioAcrossProcesses) {
  CComPtr<IOPCServer> server = Activate();
  ASSERT_TRUE(server);
  quarnel::test::RunSubscriptionScenario(server);
}

TEST_F(ActivationTest, ManagerAnswersThroughDispatch) {
  CComPtr<IDispatch> manager = ActivateManager();
  ASSERT_TRUE(manager);
  ASSERT_EQ(PutHoldDA(manager, 1), S_OK);
  CComPtr<IDispatch> component = ComponentManager(manager);
  ASSERT_TRUE(component);
  // The type information this process reads through the proxies is the runtime's own.
  EXPECT_EQ(quarnel::test::DispatchListing(manager),
            quarnel::test::Listing(TypeInfoOf(TypeDescriptionOf(static_cast<IKeldaManager*>(nullptr)))));
  EXPECT_EQ(quarnel::test::DispatchListing(component),
            quarnel::test::Listing(TypeInfoOf(TypeDescriptionOf(static_cast<IKeldaComponentManager*>(nullptr)))));
  VARIANT name;
  VariantInit(&name);
  EXPECT_EQ(InvokeMethod(component, 10, DISPATCH_METHOD, nullptr, 0, &name), S_OK);
  EXPECT_EQ(name.vt, VT_BSTR);
  VariantClear(&name);
  EXPECT_EQ(InvokeMethod(component, 1, DISPATCH_METHOD, nullptr, 0, nullptr), S_OK);
  EXPECT_EQ(PutHoldDA(manager, 0), S_OK);
}

TEST_F(ActivationTest, TwoClientsAtOnceShareOneServer) {
  const std::string first = runtime_.Path() + "/first.txt";
  const std::string second = runtime_.Path() + "/second.txt";
  int firstResult = -1;
  std::thread other([&] { firstResult = RunChild("status", false, first); });
  EXPECT_EQ(RunChild("status", false, second), 0);
  other.join();
  EXPECT_EQ(firstResult, 0);
  std::ifstream firstText(first);
  std::ifstream secondText(second);
  pid_t firstServer = 0;
  pid_t secondServer = 0;
  firstText >> firstServer;
  secondText >> secondServer;
  EXPECT_NE(firstServer, 0);
  EXPECT_EQ(firstServer, secondServer);
}

TEST_F(ActivationTest, PeersOutsideTheAllowedUsersAreRefused) {
  CComPtr<IOPCServer> server = Activate();  // the server runs as this test's user
  ASSERT_TRUE(server);
  OpenFoldersToOthers();
  // Even where the socket's mode would let them in, the server checks who connects.
  for (const auto& entry : std::filesystem::directory_iterator(runtime_.Path())) {
    if (entry.path().extension() == ".sock") std::filesystem::permissions(entry.path(), std::filesystem::perms(0666));
  }
  EXPECT_EQ(RunChild("refused", true), 0);
}

TEST_F(ActivationTest, NonAdministrativePeersMayNotStopHoldOrClear) {
  SetSetting(L"ClientGroup", L"nogroup");
  CComPtr<IDispatch> manager = ActivateManager();
  ASSERT_TRUE(manager);
  ASSERT_EQ(PutHoldDA(manager, 1), S_OK);
  OpenFoldersToOthers();
  EXPECT_EQ(RunChild("notadmin", true), 0);
  EXPECT_EQ(PutHoldDA(manager, 0), S_OK);
}

// Clearing the counters is administrative however the write to their item is made: a client that
// is not an administrator is refused at once and asynchronously alike, and the counters stay; the
// server's own user clears them asynchronously.
TEST_F(ActivationTest, OnlyAdministratorsClearTheCountersThroughTheirItem) {
  SetSetting(L"ClientGroup", L"nogroup");
  SetSetting(L"CreateCounters", DWORD{1});
  CComPtr<IOPCServer> server = Activate();
  ASSERT_TRUE(server);
  OpenFoldersToOthers();
  EXPECT_EQ(RunChild("counters", true), 0);

  CCounterItems counters(server);
  ASSERT_GE(counters.Read().addGroups, 1u);
  EXPECT_EQ(counters.ClearLater(), S_OK);
  EXPECT_EQ(counters.Read().addGroups, 0u);
}

// An operator, a member of "ClientGroup" only, may be the first client of a runtime that another
// user (here root, holding its manager) started: the start of the runtime is the server's own work.
// Loading a configuration stays administrative, whatever the path asked for.
TEST_F(ActivationTest, AClientGroupMemberIsServedAsTheFirstClientOfARuntimeAnotherUserStarted) {
  SetSetting(L"ClientGroup", L"nogroup");
  const std::string database = runtime_.Path() + "/Plant.mdb";
  quarnel::test::WriteSimulatedLine(database);
  quarnel::test::SetActiveDatabase(database);
  CComPtr<IDispatch> manager = ActivateManager();  // runs the runtime without starting it
  ASSERT_TRUE(manager);
  ASSERT_FALSE(ComponentManager(manager)) << "no client has started the runtime yet";
  OpenFoldersToOthers();
  EXPECT_EQ(RunChild("first", true), 0);
}

TEST_F(ActivationTest, AKilledClientsObjectsAreReleased) {
  const std::string ready = runtime_.Path() + "/ready.txt";
  const pid_t client = StartChild("hold", false, ready);
  // The child writes the file once it holds its server object, then waits to be killed.
  const auto deadline = std::chrono::steady_clock::now() + kBackStop;
  while (!std::filesystem::exists(ready) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(std::filesystem::exists(ready));
  ASSERT_EQ(ServerProcesses().size(), 1u);
  kill(client, SIGKILL);
  WaitChild(client);
  // Its references go with its connection; the server then ends by idle as after a release.
  WaitForServerExit();
}

TEST_F(ActivationTest, KilledServerAnswersDisconnected) {
  CComPtr<IOPCServer> server = Activate();
  ASSERT_TRUE(server);
  const std::vector<pid_t> servers = ServerProcesses();
  ASSERT_EQ(servers.size(), 1u);
  ASSERT_EQ(kill(servers.front(), SIGKILL), 0);
  OPCSERVERSTATUS* status = nullptr;
  EXPECT_EQ(server->GetStatus(&status), RPC_E_DISCONNECTED);
  EXPECT_EQ(status, nullptr);
  // The dead server's socket is still there; the next activation replaces it with a new server.
  EXPECT_TRUE(SocketExists());
  CComPtr<IOPCServer> again = Activate();
  ASSERT_TRUE(again);
  ASSERT_EQ(again->GetStatus(&status), S_OK);
  CoTaskMemFree(status->szVendorInfo);
  CoTaskMemFree(status);
}

TEST_F(ActivationTest, UnstartableProgramFailsAtOnce) {
  ASSERT_EQ(RunProgram({"-UnregServer"}), 0);
  CComPtr<IOPCServer> server;
  EXPECT_EQ(CoCreateInstance(clsid_, nullptr, CLSCTX_LOCAL_SERVER, IID_IOPCServer, reinterpret_cast<void**>(&server)),
            REGDB_E_CLASSNOTREG);
}

// A remote-user switch whose name was left out is refused at once, not taken for a start of the
// server (which would run unasked until killed).
TEST_F(ActivationTest, RemoteUserSwitchesWithoutANameFailAtOnce) {
  for (const char* name : {"-SetRemoteUser", "/RemoveRemoteUser"}) {
    quarnel::test::CChildProcess program;
    ASSERT_TRUE(program.Start({kProgram, name}));
    program.CloseInput();
    const std::string line = program.ReadLine();
    ASSERT_NE(line.find("needs the user's name"), std::string::npos) << name << ": " << line;
    EXPECT_NE(program.Finish(), 0) << name;
    EXPECT_TRUE(ServerProcesses().empty()) << name;
  }
}

// The work of a child process started by RunChild; skipped in an ordinary run.
TEST(ActivationChild, Run) {
  const char* mode = std::getenv(kChildMode);
  if (mode == nullptr) GTEST_SKIP() << "runs only as a child of the activation tests";
  RegisterOpcInterfaceDescriptions();
  const std::string which = mode;
  if (which == "refused") {
    CComPtr<IOPCServer> server;
    EXPECT_EQ(CreateServerByProgID(&server), E_ACCESSDENIED);
  } else if (which == "notadmin") {
    CComPtr<IDispatch> manager = ActivateManager();
    ASSERT_TRUE(manager);
    CComPtr<IDispatch> component = ComponentManager(manager);
    ASSERT_TRUE(component);
    VARIANT reason;
    VariantInit(&reason);
    reason.vt = VT_BSTR;
    reason.bstrVal = SysAllocString(L"stop");
    EXPECT_EQ(InvokeMethod(component, 8, DISPATCH_METHOD, &reason, 1, nullptr), E_ACCESSDENIED);
    VariantClear(&reason);
    EXPECT_EQ(InvokeMethod(component, 1, DISPATCH_METHOD, nullptr, 0, nullptr), E_ACCESSDENIED);
    EXPECT_EQ(PutHoldDA(manager, 0), E_ACCESSDENIED);
  } else if (which == "counters") {
    CComPtr<IOPCServer> server;
    ASSERT_EQ(CreateServerByProgID(&server), S_OK);
    CCounterItems counters(server);
    const CCounterItems::SCounters before = counters.Read();
    EXPECT_GE(before.addGroups, 1u) << "this client's own AddGroup";
    EXPECT_EQ(counters.ClearNow(), E_ACCESSDENIED);
    EXPECT_EQ(counters.ClearLater(), E_ACCESSDENIED);
    const CCounterItems::SCounters after = counters.Read();
    EXPECT_EQ(after.addGroups, before.addGroups);
    EXPECT_EQ(after.cleared, before.cleared);
  } else if (which == "first") {
    CComPtr<IDispatch> manager = ActivateManager();
    ASSERT_TRUE(manager);
    {
      CComPtr<IOPCServer> server;
      ASSERT_EQ(CreateServerByProgID(&server), S_OK);
      OPCHANDLE handle = 0;
      DWORD revised = 0;
      CComPtr<IUnknown> group;
      EXPECT_EQ(server->AddGroup(L"Operator", FALSE, 1000, 1, nullptr, nullptr, 0, &handle, &revised, IID_IUnknown,
                                 &group),
                S_OK);
      CComQIPtr<IPersistFile> file(server);
      ASSERT_TRUE(file);
      const std::string missing = std::string(std::getenv("QUARNEL_RUNTIME_DIR")) + "/missing.mdb";
      for (const std::string& path : {std::string("/"), missing})
        EXPECT_EQ(file->Load(platform::text::ToWide(path).c_str(), 0), E_ACCESSDENIED) << path;
    }
    // Every client has left: the runtime stops, and the next client, of events, starts it again.
    ASSERT_TRUE(quarnel::test::Eventually([&] { return !ComponentManager(manager); }));
    CComPtr<IOPCEventServer> events;
    ASSERT_EQ(CoCreateInstance(CLSID_QuarnelEventServer, nullptr, CLSCTX_LOCAL_SERVER, IID_IOPCEventServer,
                               reinterpret_cast<void**>(&events)),
              S_OK);
    OPCEVENTSERVERSTATUS* status = nullptr;
    ASSERT_EQ(events->GetStatus(&status), S_OK);
    EXPECT_EQ(status->dwServerState, static_cast<DWORD>(OPCAE_STATUS_RUNNING));
    CoTaskMemFree(status->szVendorInfo);
    CoTaskMemFree(status);
  } else if (which == "hold") {
    IOPCServer* server = nullptr;
    ASSERT_EQ(CreateServerByProgID(&server), S_OK);
    std::ofstream(std::getenv(kChildOutput)) << "held";
    for (;;) pause();
  } else if (which == "status") {
    CComPtr<IOPCServer> server;
    ASSERT_EQ(CreateServerByProgID(&server), S_OK);
    OPCSERVERSTATUS* status = nullptr;
    ASSERT_EQ(server->GetStatus(&status), S_OK);
    CoTaskMemFree(status->szVendorInfo);
    CoTaskMemFree(status);
    // While this reference lives the server cannot end: the process that answers is the one.
    pid_t serverPid = 0;
    for (const auto& entry : std::filesystem::directory_iterator(std::getenv("QUARNEL_RUNTIME_DIR"))) {
      if (entry.path().extension() != ".sock") continue;
      // The socket's owner process, as the kernel reports it to a connecting peer.
      for (const auto& process : std::filesystem::directory_iterator("/proc")) {
        std::error_code error;
        if (std::filesystem::read_symlink(process.path() / "exe", error) == std::filesystem::path(kProgram) &&
            process.path().filename().string().find_first_not_of("0123456789") == std::string::npos) {
          std::ifstream environment(process.path() / "environ", std::ios::binary);
          std::string variable;
          while (std::getline(environment, variable, '\0')) {
            if (variable == std::string("QUARNEL_RUNTIME_DIR=") + std::getenv("QUARNEL_RUNTIME_DIR")) {
              EXPECT_EQ(serverPid, 0) << "two servers serve one runtime folder";
              serverPid = std::stoi(process.path().filename().string());
            }
          }
        }
      }
    }
    std::ofstream(std::getenv(kChildOutput)) << serverPid;
  }
}

}  // namespace
