// The object resolver on a loopback test port against an independent peer (impacket): binds at
// every authentication level, the calls allowed before authentication, and the refusals.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "platform/dcom/DcomServer.h"
#include "platform/dcom/ObjectResolver.h"
#include "tests/platform/dcom/TestAccounts.h"
#include "tests/support/BuildTree.h"

namespace platform::dcom {
namespace {

using test::OneAccount;

const std::string kScripts = quarnel::test::FromBuildFolder(QUARNEL_DCOM_SCRIPTS);

std::vector<std::string> RunPeer(const std::string& script, const std::string& arguments) {
  const std::string command = "/usr/bin/python3 " + kScripts + "/" + script + " " + arguments + " 2>&1";
  std::vector<std::string> lines;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return lines;
  char buffer[4096];
  while (fgets(buffer, sizeof(buffer), pipe) != nullptr) {
    std::string line = buffer;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    lines.push_back(line);
  }
  pclose(pipe);
  return lines;
}

class ResolverPeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pings_ = std::make_shared<CPingSets>(CPingSets::kDefaultPeriodMs, [this] { return now_.load(); },
                                         [](const std::string&, const std::vector<ULONGLONG>&) {});
    resolver_ = std::make_shared<CObjectResolver>(pings_);
    std::string error;
    ASSERT_EQ(server_.Start("127.0.0.1", 0, resolver_, {OneAccount(L"Operator", L"s3cret"), false}, &error), S_OK)
        << error;
  }
  std::string Port() const { return std::to_string(server_.Port()); }

  std::atomic<ULONGLONG> now_{1000};
  std::shared_ptr<CPingSets> pings_;
  std::shared_ptr<CObjectResolver> resolver_;
  CDcomServer server_;
};

TEST_F(ResolverPeerTest, EveryLevelWithTheRightPasswordReachesEveryCall) {
  for (const char* level : {"connect", "integrity", "privacy"}) {
    const std::vector<std::string> lines =
        RunPeer("impacket_resolver.py", Port() + " " + level + " operator s3cret alive2 alive ping resolve");
    ASSERT_EQ(lines.size(), 4u) << level << ": " << (lines.empty() ? "" : lines.front());
    EXPECT_EQ(lines[0].rfind("OK 5.7 127.0.0.1[" + Port() + "]", 0), 0u) << level << ": " << lines[0];
    EXPECT_EQ(lines[1], "OK alive") << level;
    EXPECT_EQ(lines[2].rfind("OK set ", 0), 0u) << level << ": " << lines[2];
    EXPECT_NE(lines[3].find("refused"), std::string::npos) << level << ": " << lines[3];
  }
  EXPECT_EQ(pings_->SetCount(), 3u);
}

TEST_F(ResolverPeerTest, AnUnauthenticatedPeerGetsOnlyTheAliveCalls) {
  const std::vector<std::string> lines = RunPeer("impacket_resolver.py", Port() + " none - - alive2 alive ping");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].rfind("OK 5.7 ", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1], "OK alive");
  EXPECT_EQ(lines[2].rfind("ERROR ping", 0), 0u) << lines[2];
  EXPECT_NE(lines[2].find("access_denied"), std::string::npos) << lines[2];
  EXPECT_EQ(pings_->SetCount(), 0u);
}

TEST_F(ResolverPeerTest, PeersThatCannotAuthenticateAreRefused) {
  struct Case {
    const char* name;
    std::string arguments;
  } cases[] = {
      {"wrong password", "integrity operator wrong alive2"},
      {"unknown user", "privacy stranger s3cret alive2"},
      {"NTLMv1", "integrity operator s3cret ntlmv1 alive2"},
      {"anonymous NTLM", "connect '' '' alive2"},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> lines = RunPeer("impacket_resolver.py", Port() + " " + c.arguments);
    ASSERT_FALSE(lines.empty()) << c.name;
    EXPECT_EQ(lines.back().rfind("ERROR", 0), 0u) << c.name << ": " << lines.back();
  }
}

}  // namespace
}  // namespace platform::dcom
