// Lookups of users and groups read entries of any length: a directory's group may list thousands
// of members, far more than a fixed buffer holds.

#include <gtest/gtest.h>
#include <grp.h>
#include <stdio.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/kernel/accounts.h"

namespace {

constexpr gid_t kOperators = 4242;
constexpr int kMembers = 3000;

std::string MemberName(int index) { return "directory.user." + std::to_string(index); }

// A group file of the test's own: the group "operators" lists kMembers members (over 50 KiB).
class AccountsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/quarnel-accounts-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    folder_ = folder;
    std::ofstream file(folder_ / "group");
    file << "staff:x:50:one,two\noperators:x:" << kOperators << ":";
    for (int i = 0; i < kMembers; ++i) file << (i == 0 ? "" : ",") << MemberName(i);
    file << "\nlast:x:60:\n";
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // The named group read from the test's file with the reentrant reader, as getgrnam_r reads.
  int ReadGroup(const char* name, group* entry, std::vector<char>* buffer, group** found) {
    FILE* stream = std::fopen((folder_ / "group").c_str(), "r");
    if (stream == nullptr) return errno;
    const int result = platform::accounts::LookUpGrowing(
        [&](char* data, std::size_t size) {
          std::rewind(stream);
          for (;;) {
            const int answer = fgetgrent_r(stream, entry, data, size, found);
            if (answer == ENOENT) *found = nullptr;
            if (answer != 0) return answer == ENOENT ? 0 : answer;
            if (std::strcmp((*found)->gr_name, name) == 0) return 0;
          }
        },
        buffer);
    std::fclose(stream);
    return result;
  }

  std::filesystem::path folder_;
};

TEST_F(AccountsTest, AGroupWithThousandsOfMembersIsReadWhole) {
  group entry{};
  group* found = nullptr;
  std::vector<char> buffer;
  ASSERT_EQ(ReadGroup("operators", &entry, &buffer, &found), 0);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->gr_gid, kOperators);
  int members = 0;
  while (found->gr_mem[members] != nullptr) ++members;
  ASSERT_EQ(members, kMembers);
  EXPECT_EQ(found->gr_mem[kMembers - 1], MemberName(kMembers - 1));

  found = &entry;
  EXPECT_EQ(ReadGroup("nobody-here", &entry, &buffer, &found), 0);
  EXPECT_EQ(found, nullptr);
}

TEST(AccountsLookupTest, GroupsAndUsersOfTheMachine) {
  gid_t id = 1;
  EXPECT_TRUE(platform::accounts::GroupIdByName("root", &id));
  EXPECT_EQ(id, 0u);
  EXPECT_FALSE(platform::accounts::GroupIdByName("no-such-group-of-quarnel", &id));
  std::string home;
  EXPECT_TRUE(platform::accounts::HomeFolder(0, &home));
  EXPECT_FALSE(home.empty());
}

}  // namespace
