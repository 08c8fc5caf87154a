/*
 * Checks the edge cases of the COM task allocator and the per-thread counting of CoInitializeEx
 * and CoUninitialize.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "platform/com/objbase.h"

namespace {

TEST(ComLibraryTest, TaskAllocator) {
  CoTaskMemFree(nullptr);  // a no-op
  auto* block = static_cast<char*>(CoTaskMemAlloc(16));
  ASSERT_NE(nullptr, block);
  std::memcpy(block, "0123456789abcdef", 16);
  block = static_cast<char*>(CoTaskMemRealloc(block, 4096));
  ASSERT_NE(nullptr, block);
  EXPECT_EQ(0, std::memcmp(block, "0123456789abcdef", 16));
  EXPECT_EQ(nullptr, CoTaskMemRealloc(block, 0));  // frees the block

  // A request for zero bytes still gives a real block, which has to be freed.
  void* empty = CoTaskMemAlloc(0);
  EXPECT_NE(nullptr, empty);
  CoTaskMemFree(empty);
  void* fresh = CoTaskMemRealloc(nullptr, 8);
  EXPECT_NE(nullptr, fresh);
  CoTaskMemFree(fresh);
}

TEST(ComLibraryTest, InitialisationCountsPerThread) {
  EXPECT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
  // S_FALSE is a success too: it counts, and needs its own CoUninitialize.
  EXPECT_EQ(S_FALSE, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
  std::thread other([] {
    // S_OK although the main thread has initialised twice, so the count is kept per thread.
    EXPECT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    CoUninitialize();
  });
  other.join();
  CoUninitialize();
  CoUninitialize();
  CoUninitialize();  // one too many: ignored
  // S_OK shows that the extra call did not push the count below zero.
  EXPECT_EQ(S_OK, CoInitialize(nullptr));
  CoUninitialize();
}

}  // namespace
