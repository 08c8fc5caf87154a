// The client side of activation checks who serves the socket it reached: a server run by another
// user than root, the client's own or the runtime folder's owner is refused before any greeting.

#include <gtest/gtest.h>
#include <grp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/com/ComPtr.h"
#include "platform/com/objbase.h"
#include "platform/kernel/text.h"
#include "platform/registry/registry.h"
#include "platform/rpc/Activation.h"
#include "tests/support/TempRegistry.h"
#include "tests/support/TempRuntimeFolder.h"

namespace {

constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;
constexpr CLSID kPosingClass = {0x6A1C1034, 0x0000, 0x4000, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x34}};
constexpr char kProgram[] = "/bin/true";

class ServerPeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root: the posing server runs as another user (nobody)";
    wchar_t clsid[40];
    StringFromGUID2(kPosingClass, clsid, 40);
    const std::wstring path = std::wstring(L"CLSID\\") + clsid + L"\\LocalServer32";
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const std::wstring command = platform::text::ToWide(kProgram);
    RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                   static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
  }
  void TearDown() override {
    if (child_ > 0) {
      kill(child_, SIGKILL);
      waitpid(child_, nullptr, 0);
    }
  }

  // A child that binds the class's socket, becomes nobody, then listens (the listener's
  // credentials are what a client reads) and drops every connection it accepts.
  void StartPosingServer() {
    char program[PATH_MAX];
    ASSERT_NE(realpath(kProgram, program), nullptr);
    const std::string socketPath = platform::rpc::EndpointBase(runtime_.Path(), program) + ".sock";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socketPath.size(), sizeof(address.sun_path));
    std::strcpy(address.sun_path, socketPath.c_str());
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    child_ = fork();
    if (child_ == 0) {
      const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
      const gid_t groups[] = {kNoGroup};
      if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
          setgroups(1, groups) != 0 || setgid(kNoGroup) != 0 || setuid(kNobody) != 0 || listen(fd, 8) != 0)
        _exit(126);
      if (write(ready[1], "r", 1) != 1) _exit(125);
      for (;;) {
        const int connection = accept(fd, nullptr, nullptr);
        if (connection >= 0) close(connection);
      }
    }
    close(ready[1]);
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1) << "the posing server did not start";
    close(ready[0]);
  }

  HRESULT Activate() {
    CComPtr<IClassFactory> factory;
    return CoGetClassObject(kPosingClass, CLSCTX_LOCAL_SERVER, nullptr, IID_IClassFactory,
                            reinterpret_cast<void**>(&factory));
  }

  quarnel::test::TempRegistry registry_;
  quarnel::test::TempRuntimeFolder runtime_;
  pid_t child_ = -1;
};

TEST_F(ServerPeerTest, AServerOfAnotherUserIsRefusedUnlessItOwnsTheFolder) {
  StartPosingServer();
  EXPECT_EQ(Activate(), E_ACCESSDENIED);
  // The folder's owner may serve: the connection gets as far as the greeting, which never comes,
  // and no real server starts.
  ASSERT_EQ(chown(runtime_.Path().c_str(), kNobody, kNoGroup), 0);
  const HRESULT hr = Activate();
  EXPECT_NE(hr, E_ACCESSDENIED);
  EXPECT_TRUE(FAILED(hr));
}

}  // namespace
