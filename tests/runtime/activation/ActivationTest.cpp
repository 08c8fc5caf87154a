// A client in its own process: activates the built program through the registry, calls it and
// watches it end.

#include <dirent.h>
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

#include "platform/com/ComPtr.h"
#include "platform/com/connectionpoint.h"
#include "platform/com/objbase.h"
#include "runtime/opc/OpcInterfaces.h"
#include "runtime/opc/opccomn.h"
#include "runtime/opc/opcda.h"
#include "tests/support/TempRegistry.h"
#include "tests/support/TempRuntimeFolder.h"

extern char** environ;

namespace {

const std::string kProgram = QUARNEL_PROGRAM_PATH;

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
    std::vector<char*> argv{const_cast<char*>(kProgram.c_str())};
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, kProgram.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Server processes serving this test's runtime folder (their environment names it).
  std::vector<pid_t> ServerProcesses() const {
    std::vector<pid_t> found;
    const std::string marker = "QUARNEL_RUNTIME_DIR=" + runtime_.Path();
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      const std::string name = entry.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::ifstream environment(entry.path() / "environ", std::ios::binary);
      std::string variable;
      bool ours = false;
      while (std::getline(environment, variable, '\0')) ours = ours || variable == marker;
      std::error_code error;
      if (ours && std::filesystem::read_symlink(entry.path() / "exe", error) == std::filesystem::path(kProgram))
        found.push_back(std::stoi(name));
    }
    return found;
  }

  bool SocketExists() const {
    for (const auto& entry : std::filesystem::directory_iterator(runtime_.Path())) {
      if (entry.path().extension() == ".sock") return true;
    }
    return false;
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
    CComPtr<IOPCCommon> common;
    EXPECT_EQ(server->QueryInterface(IID_IOPCCommon, reinterpret_cast<void**>(&common)),
              E_NOINTERFACE);  // answered by the object, not by the proxy
    EXPECT_EQ(ServerProcesses().size(), 1u);
  }
  // Every reference is gone: the server ends by itself and removes its socket.
  const auto deadline = std::chrono::steady_clock::now() + kBackStop;
  while (!ServerProcesses().empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(ServerProcesses().empty());
  EXPECT_FALSE(SocketExists());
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
}

TEST_F(ActivationTest, UnstartableProgramFailsAtOnce) {
  ASSERT_EQ(RunProgram({"-UnregServer"}), 0);
  CComPtr<IOPCServer> server;
  EXPECT_EQ(CoCreateInstance(clsid_, nullptr, CLSCTX_LOCAL_SERVER, IID_IOPCServer, reinterpret_cast<void**>(&server)),
            REGDB_E_CLASSNOTREG);
}

}  // namespace
