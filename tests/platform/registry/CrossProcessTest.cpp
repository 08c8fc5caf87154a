// Two processes sharing one registry folder: each sees the other's changes, a reader never sees a
// half-written hive, and concurrent writers lose no update.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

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
    // The hive lock is not fair: without a pause this loop could keep it from the child for good.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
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

// A key that another process makes between this process's look-up and its write was not made here.
TEST_F(CrossProcessTest, KeyMadeMeanwhileByAnotherProcessIsReportedAsOpened) {
  const std::string hive = registry_.Path() + "/HKLM.reg";
  const int lock = open((registry_.Path() + "/HKLM.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(flock(lock, LOCK_EX), 0);  // the other process is writing
  DWORD disposition = 0;
  LONG created = ERROR_GEN_FAILURE;
  std::thread creator([&] {
    ScopedKey key;
    created = RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Shared\\Late", 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_ALL_ACCESS, nullptr, &key, &disposition);
  });
  // Gives the creator time to look the key up and wait for the lock; a late creator still sees the key.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::stringstream text;
  text << std::ifstream(hive).rdbuf() << "\n[SOFTWARE\\Shared\\Late]\n";
  std::ofstream(hive + ".other") << text.str();
  const bool replaced =
      chmod((hive + ".other").c_str(), 0644) == 0 && rename((hive + ".other").c_str(), hive.c_str()) == 0;
  close(lock);
  creator.join();
  ASSERT_TRUE(replaced);
  ASSERT_EQ(created, ERROR_SUCCESS);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
}

}  // namespace
}  // namespace quarnel::test
