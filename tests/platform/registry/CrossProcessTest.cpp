// Two processes sharing one registry folder: each sees the other's changes, a reader never sees a
// half-written hive, and concurrent writers lose no update.

#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "tests/platform/registry/RegistryTestSupport.h"

namespace quarnel::test {
namespace {

constexpr DWORD kBigSize = 32 * 1024;
constexpr DWORD kWrites = 60;

// Runs body in a child process; answers the child's exit code (0 = all went well).
template <typename Body>
pid_t Spawn(Body body) {
  const pid_t pid = fork();
  if (pid == 0) _exit(body());
  return pid;
}

int ExitCode(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

class CrossProcessTest : public RegistryTest {
 protected:
  void SetUp() override { ASSERT_EQ(CreateKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Shared", key_), ERROR_SUCCESS); }

  ScopedKey key_;
};

TEST_F(CrossProcessTest, EachProcessSeesTheOthersChanges) {
  ASSERT_EQ(SetString(key_, "FromParent", "hello"), ERROR_SUCCESS);
  const pid_t child = Spawn([] {
    ScopedKey key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Shared", 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return 1;
    if (ReadString(key, "FromParent") != "hello") return 2;
    return SetString(key, "FromChild", "world") == ERROR_SUCCESS ? 0 : 3;
  });
  ASSERT_EQ(ExitCode(child), 0);
  EXPECT_EQ(ReadString(key_, "FromChild"), "world");
}

TEST_F(CrossProcessTest, ReaderNeverSeesAHalfWrittenHiveAndNoUpdateIsLost) {
  ASSERT_EQ(SetDword(key_, "Child", 0), ERROR_SUCCESS);
  const pid_t child = Spawn([] {
    ScopedKey key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Shared", 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return 1;
    for (DWORD i = 0; i < kWrites; ++i) {
      const std::string big(kBigSize, static_cast<char>('a' + i % 26));
      if (SetString(key, "Big", big) != ERROR_SUCCESS || SetDword(key, "Child", i) != ERROR_SUCCESS) return 2;
    }
    return 0;
  });

  DWORD parentWrites = 0;
  DWORD lastChild = 0;
  int status = 0;
  std::string big(kBigSize + 1, '\0');
  while (waitpid(child, &status, WNOHANG) == 0) {
    DWORD size = kBigSize + 1;
    const LONG read = RegQueryValueExA(key_, "Big", nullptr, nullptr, reinterpret_cast<BYTE*>(big.data()), &size);
    if (read == ERROR_SUCCESS) {
      ASSERT_EQ(size, kBigSize + 1);
      ASSERT_EQ(big.find_first_not_of(big[0]), kBigSize) << "mixed contents";
    } else {
      ASSERT_EQ(read, ERROR_FILE_NOT_FOUND);
    }
    DWORD counter = 0;
    size = sizeof counter;
    ASSERT_EQ(RegQueryValueExA(key_, "Child", nullptr, nullptr, reinterpret_cast<BYTE*>(&counter), &size),
              ERROR_SUCCESS);
    ASSERT_GE(counter, lastChild);
    lastChild = counter;
    ASSERT_EQ(SetDword(key_, "Parent", ++parentWrites), ERROR_SUCCESS);
  }
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);

  DWORD value = 0;
  DWORD size = sizeof value;
  ASSERT_EQ(RegQueryValueExA(key_, "Child", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size), ERROR_SUCCESS);
  EXPECT_EQ(value, kWrites - 1);
  ASSERT_EQ(RegQueryValueExA(key_, "Parent", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size), ERROR_SUCCESS);
  EXPECT_EQ(value, parentWrites);
  EXPECT_GT(parentWrites, 0u);
}

}  // namespace
}  // namespace quarnel::test
