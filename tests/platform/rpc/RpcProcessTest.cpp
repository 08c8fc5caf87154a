// Calls and callbacks between two processes: this test binary runs again as a child that serves
// a test object at its own endpoint in the test's runtime folder.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/com/ClassFactory.h"
#include "platform/rpc/Activation.h"
#include "platform/rpc/Handshake.h"
#include "tests/platform/rpc/RpcTestInterfaces.h"
#include "tests/support/TempRuntimeFolder.h"

extern char** environ;

namespace rpc_test {
namespace {

// Set in the child: the pipe on which it reports its endpoint once it serves.
constexpr char kChildPipe[] = "QUARNEL_RPC_CHILD_PIPE";
constexpr int kBackStopMilliseconds = 60000;
constexpr CLSID kTestServerClass = {0x6A1C1003, 0x0000, 0x4000, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x03}};

class RpcProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterTestInterfaces();
    ASSERT_TRUE(StartChild());
    std::string endpoint;
    char c = 0;
    // The child closes its end by exiting: a child that dies before it serves ends this read.
    while (read(readyPipe_, &c, 1) == 1 && c != '\n') endpoint.push_back(c);
    ASSERT_EQ(c, '\n') << "the child did not start serving";

    const int fd = platform::rpc::ConnectSocket(endpoint);
    ASSERT_GE(fd, 0);
    platform::rpc::SPeerCredentials peer;
    ASSERT_TRUE(platform::rpc::ReadPeerCredentials(fd, &peer));
    EXPECT_EQ(peer.pid, child_);
    ASSERT_TRUE(platform::rpc::SendHello(fd));
    ASSERT_EQ(platform::rpc::ReceiveHello(fd, kBackStopMilliseconds), S_OK);
    connection_ = platform::rpc::CRpcConnection::Start(fd, peer);

    CComPtr<IClassFactory> factory;
    ASSERT_EQ(connection_->RemoteGetClassObject(kTestServerClass, IID_IClassFactory, kBackStopMilliseconds,
                                                reinterpret_cast<void**>(&factory)),
              S_OK);
    ASSERT_EQ(factory->CreateInstance(nullptr, uuidof<ITestServer>(), reinterpret_cast<void**>(&proxy_)), S_OK);
  }

  void TearDown() override {
    proxy_.Release();
    // The child ends once its object is gone; a later close only tidies this side.
    if (child_ > 0) {
      EXPECT_EQ(WaitChild(), 0) << "the child did not see its object released";
    }
    if (connection_) {
      connection_->Close();
      connection_->WaitClosed();
    }
    if (readyPipe_ >= 0) close(readyPipe_);
  }

  bool StartChild() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    std::vector<std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) variables.emplace_back(*entry);
    variables.push_back(std::string(kChildPipe) + "=" + std::to_string(fds[1]));
    std::vector<char*> envp;
    for (auto& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=RpcProcessChild.Serve";
    char* argv[] = {self.data(), filter.data(), nullptr};
    child_ = fork();
    if (child_ == 0) {
      // Only the write end crosses into the new program.
      if (fcntl(fds[1], F_SETFD, 0) != 0) _exit(126);
      execve(argv[0], argv, envp.data());
      _exit(127);
    }
    close(fds[1]);
    readyPipe_ = fds[0];
    return child_ > 0;
  }

  // The child's exit code; a child still running at the back-stop is killed and fails.
  int WaitChild() {
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, child_, 0));
    if (pidfd >= 0) {
      pollfd watched{pidfd, POLLIN, 0};
      if (poll(&watched, 1, kBackStopMilliseconds) == 0) kill(child_, SIGKILL);
      close(pidfd);
    }
    int status = 0;
    waitpid(child_, &status, 0);
    child_ = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  quarnel::test::TempRuntimeFolder runtime_;
  pid_t child_ = 0;
  int readyPipe_ = -1;
  std::shared_ptr<platform::rpc::CRpcConnection> connection_;
  CComPtr<ITestServer> proxy_;
};

TEST_F(RpcProcessTest, ChildThreadsCallBackWhileEightThreadsCall) {
  CComPtr<CTestCallback> callback = MakeObject<CTestCallback>();
  ASSERT_EQ(proxy_->Advise(callback), S_OK);
  constexpr LONG kRounds = 4;
  constexpr LONG kPerRound = 50;
  std::atomic<bool> firing{true};
  std::atomic<int> failures{0};
  std::atomic<long> calls{0};
  std::vector<std::thread> callers;
  for (int t = 0; t < 8; ++t) {
    // Each thread keeps calling until the child has finished calling back.
    callers.emplace_back([&, t] {
      for (LONG i = 0; i < 100 || firing.load(); ++i) {
        LONG echoed = 0;
        if (proxy_->Echo(t * 100000 + i, &echoed) != S_OK || echoed != t * 100000 + i) ++failures;
        ++calls;
      }
    });
  }
  // Each Fire calls back from a new thread of the child and waits for every notification.
  for (LONG round = 0; round < kRounds; ++round) EXPECT_EQ(proxy_->Fire(kPerRound), S_OK);
  firing = false;
  for (auto& caller : callers) caller.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_GE(calls.load(), 800);
  EXPECT_EQ(callback->received.load(), kRounds * kPerRound);
}

TEST_F(RpcProcessTest, ReleasingTheChildsObjectInsideItsCallbackDoesNotDeadlock) {
  CComPtr<CTestCallback> callback = MakeObject<CTestCallback>();
  ASSERT_EQ(proxy_->Advise(callback), S_OK);
  ITestServer* firing = proxy_.Detach();
  callback->ReleaseInside(firing);  // this process's only reference
  EXPECT_EQ(firing->Fire(3), S_OK);
  EXPECT_EQ(callback->received.load(), 3);
  // TearDown: the child exits 0 only once it has seen the release.
}

// The child's object: it reports its end so the child can exit.
Signal g_childObjectGone;

HRESULT CreateChildObject(void*, REFIID riid, void** ppv) {
  CComPtr<CTestServer> object = MakeObject<CTestServer>();
  object->destroyed = &g_childObjectGone;
  return object->QueryInterface(riid, ppv);
}

// The work of the child started by RpcProcessTest; skipped in an ordinary run.
TEST(RpcProcessChild, Serve) {
  const char* pipe = std::getenv(kChildPipe);
  if (pipe == nullptr) GTEST_SKIP() << "runs only as the child of the process tests";
  const int fd = std::atoi(pipe);
  RegisterTestInterfaces();
  CComPtr<IUnknown> classObject;
  ASSERT_EQ(CComClassFactory::CreateClassObject(&CreateChildObject, IID_IUnknown,
                                                reinterpret_cast<void**>(&classObject)),
            S_OK);
  DWORD cookie = 0;
  ASSERT_EQ(CoRegisterClassObject(kTestServerClass, classObject, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie),
            S_OK);
  std::string endpoint;
  std::string error;
  ASSERT_EQ(platform::rpc::StartLocalServer({}, &endpoint, &error), S_OK) << error;
  endpoint.push_back('\n');
  ASSERT_EQ(write(fd, endpoint.data(), endpoint.size()), static_cast<ssize_t>(endpoint.size()));
  EXPECT_TRUE(g_childObjectGone.Wait());
  platform::rpc::StopLocalServer();
  CoRevokeClassObject(cookie);
  close(fd);
}

}  // namespace
}  // namespace rpc_test
