// Who a caller is reaches the calls it makes whole: every supplementary group of a peer, however
// many (a directory's user may be in hundreds), from the kernel's word at connection to the
// identity a served call reads.

#include <gtest/gtest.h>
#include <grp.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/com/callcontext.h"
#include "platform/rpc/Handshake.h"
#include "tests/platform/rpc/RpcTestInterfaces.h"

namespace rpc_test {
namespace {

// More than any fixed list held: the kernel's answer grows past its first buffer.
constexpr gid_t kFirstGroup = 20000;
constexpr std::size_t kGroupCount = 300;

std::vector<gid_t> ManyGroups() {
  std::vector<gid_t> groups(kGroupCount);
  for (std::size_t i = 0; i < kGroupCount; ++i) groups[i] = kFirstGroup + static_cast<gid_t>(i);
  return groups;
}

// A server object that keeps the supplementary groups of the caller of its last Echo.
class CGroupsServer : public CTestServer {
 public:
  STDMETHOD(Echo)(LONG value, LONG* echoed) override {
    COCALLERIDENTITY caller{};
    const HRESULT hr = CoQueryCallerIdentity(&caller);
    std::lock_guard<std::mutex> guard(lock_);
    groups_ = caller.groups;
    return FAILED(hr) ? hr : CTestServer::Echo(value, echoed);
  }
  std::vector<DWORD> Groups() {
    std::lock_guard<std::mutex> guard(lock_);
    return groups_;
  }

 private:
  std::mutex lock_;
  std::vector<DWORD> groups_;
};

// A child in many groups connects; the kernel's credentials of that connection are read and a call
// served for it asks who called.
TEST(PeerGroupsTest, EveryGroupOfThePeerReachesTheCallsItMakes) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: the peer takes hundreds of groups";
  const std::vector<gid_t> groups = ManyGroups();
  const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string name = "quarnel-peer-groups-" + std::to_string(getpid());
  std::memcpy(address.sun_path + 1, name.c_str(), name.size());  // an abstract name: no file to leave behind
  const socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  const pid_t child = fork();
  if (child == 0) {
    // Connects in its many groups and stays until the test closes its end.
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0 || setgroups(groups.size(), groups.data()) != 0 ||
        connect(fd, reinterpret_cast<sockaddr*>(&address), length) != 0)
      _exit(126);
    char c = 0;
    _exit(read(fd, &c, 1) == 0 ? 0 : 125);
  }
  ASSERT_GT(child, 0);
  const int connection = accept(listener, nullptr, nullptr);
  close(listener);
  platform::rpc::SPeerCredentials peer;
  const bool read = connection >= 0 && platform::rpc::ReadPeerCredentials(connection, &peer);
  if (connection >= 0) close(connection);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child did not connect in its groups";
  ASSERT_TRUE(read);
  EXPECT_EQ(peer.pid, child);
  EXPECT_EQ(peer.groups, groups);

  ConnectedPair pair(peer);
  CComPtr<CGroupsServer> server = MakeObject<CGroupsServer>();
  CComPtr<ITestServer> proxy = pair.Import<ITestServer>(static_cast<ITestServer*>(server));
  ASSERT_TRUE(proxy);
  LONG echoed = 0;
  ASSERT_EQ(proxy->Echo(1, &echoed), S_OK);
  EXPECT_EQ(server->Groups(), std::vector<DWORD>(groups.begin(), groups.end()));
}

}  // namespace
}  // namespace rpc_test
