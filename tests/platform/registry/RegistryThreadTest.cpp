// Many threads of one process using the registry at once.

#include <string>
#include <thread>
#include <vector>

#include "tests/platform/registry/RegistryTestSupport.h"

namespace quarnel::test {
namespace {

// Four threads create subkeys and set values through one shared handle at the same time. Errors
// are counted per thread and checked by the main thread after the join.
TEST_F(RegistryTest, ThreadsShareKeysAndHandles) {
  constexpr int kThreads = 4;
  constexpr DWORD kRounds = 10;
  ScopedKey shared;
  ASSERT_EQ(CreateKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Threads", shared), ERROR_SUCCESS);
  std::vector<std::thread> threads;
  // Each thread adds only to its own element, so the counts need no lock.
  std::vector<int> failures(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    // The index is copied because the loop goes on changing it; the rest outlives the threads.
    threads.emplace_back([&, t] {
      const std::string name = "T" + std::to_string(t);
      for (DWORD round = 0; round < kRounds; ++round) {
        ScopedKey own;
        failures[t] += CreateKey(shared, name.c_str(), own) != ERROR_SUCCESS;
        failures[t] += SetDword(own, "Round", round) != ERROR_SUCCESS;
        failures[t] += SetDword(shared, name.c_str(), round) != ERROR_SUCCESS;
        // The count itself is not checked, as it depends on how far the other threads are.
        DWORD subKeys = 0;
        failures[t] += RegQueryInfoKeyA(shared, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, nullptr, nullptr,
                                        nullptr, nullptr, nullptr) != ERROR_SUCCESS;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(failures[t], 0);
    DWORD value = 0;
    DWORD size = sizeof value;
    const std::string name = "T" + std::to_string(t);
    ASSERT_EQ(RegQueryValueExA(shared, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size),
              ERROR_SUCCESS);
    // Rounds run from 0 to 9, so the last write leaves 9.
    EXPECT_EQ(value, kRounds - 1);
  }
}

}  // namespace
}  // namespace quarnel::test
