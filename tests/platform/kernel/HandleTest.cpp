#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "platform/kernel/handle.h"
#include "platform/kernel/sync.h"
#include "platform/kernel/system.h"
#include "tests/platform/kernel/OwnedHandle.h"

namespace {

using quarnel::test::OwnedHandle;

class CountingObject : public platform::KernelObject {
 public:
  explicit CountingObject(int& closes, int& destroyed) : closes_(closes), destroyed_(destroyed) {}
  void OnClose() override { ++closes_; }

 protected:
  ~CountingObject() override { ++destroyed_; }

 private:
  int& closes_;
  int& destroyed_;
};

TEST(HandleTest, ClosedHandleValuesAreRefusedEvenAfterTheirSlotsAreReused) {
  constexpr int kCount = 64;
  std::vector<HANDLE> closed;
  for (int i = 0; i < kCount; ++i) closed.push_back(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  for (HANDLE handle : closed) ASSERT_TRUE(CloseHandle(handle));
  std::vector<HANDLE> live;
  for (int i = 0; i < kCount; ++i) live.push_back(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  for (HANDLE handle : closed) {
    EXPECT_EQ(std::count(live.begin(), live.end(), handle), 0);
    SetLastError(0);
    EXPECT_FALSE(SetEvent(handle));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(CloseHandle(handle));
  }
  for (HANDLE handle : live) {
    EXPECT_EQ(WaitForSingleObject(handle, 0), WAIT_TIMEOUT);  // untouched by the stale calls
    EXPECT_TRUE(CloseHandle(handle));
  }
}

TEST(HandleTest, NullAndPseudoHandlesCannotBeClosed) {
  for (HANDLE handle : {HANDLE{nullptr}, INVALID_HANDLE_VALUE}) {
    SetLastError(0);
    EXPECT_FALSE(CloseHandle(handle));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  }
}

TEST(HandleTest, OnCloseRunsAtTheLastHandleAndTheObjectLivesWhileReferenced) {
  int closes = 0;
  int destroyed = 0;
  HANDLE handle = platform::InsertHandle(new CountingObject(closes, destroyed));
  ASSERT_NE(handle, nullptr);
  HANDLE duplicate = nullptr;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &duplicate, 0, FALSE,
                              DUPLICATE_SAME_ACCESS));
  EXPECT_NE(duplicate, handle);
  {
    platform::KernelRef<CountingObject> user = platform::ReferenceHandleAs<CountingObject>(duplicate);
    ASSERT_TRUE(user);
    EXPECT_TRUE(CloseHandle(handle));
    EXPECT_EQ(closes, 0);
    EXPECT_TRUE(CloseHandle(duplicate));
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(destroyed, 0);  // still in use
  }
  EXPECT_EQ(destroyed, 1);
}

TEST(HandleTest, DuplicateWithCloseSourceMovesTheHandle) {
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE moved = nullptr;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), event, GetCurrentProcess(), &moved, 0, FALSE,
                              DUPLICATE_SAME_ACCESS | DUPLICATE_CLOSE_SOURCE));
  OwnedHandle owner(moved);
  EXPECT_FALSE(SetEvent(event));
  EXPECT_TRUE(SetEvent(moved));
  HANDLE target = reinterpret_cast<HANDLE>(0x1);
  EXPECT_FALSE(DuplicateHandle(GetCurrentProcess(), event, GetCurrentProcess(), &target, 0, FALSE, 0));
  EXPECT_EQ(target, nullptr);
}

// Threads that use a handle while another closes it: every call either works or is refused.
TEST(HandleTest, ConcurrentUseAndClose) {
  for (int round = 0; round < 20; ++round) {
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    std::atomic<int> unexpected{0};
    std::vector<std::thread> users;
    for (int i = 0; i < 3; ++i) {
      users.emplace_back([&] {
        for (int k = 0; k < 200; ++k) {
          if (!SetEvent(event) && GetLastError() != static_cast<DWORD>(ERROR_INVALID_HANDLE)) ++unexpected;
          const DWORD result = WaitForSingleObject(event, 1);
          if (result == WAIT_FAILED && GetLastError() != static_cast<DWORD>(ERROR_INVALID_HANDLE)) ++unexpected;
        }
      });
    }
    std::this_thread::yield();
    EXPECT_TRUE(CloseHandle(event));
    for (std::thread& user : users) user.join();
    EXPECT_EQ(unexpected.load(), 0);
  }
}

TEST(HandleTest, ReferenceOfTheWrongTypeIsRefused) {
  OwnedHandle event(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  int closes = 0;
  int destroyed = 0;
  SetLastError(0);
  EXPECT_FALSE(platform::ReferenceHandleAs<CountingObject>(event.get()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  OwnedHandle counting(platform::InsertHandle(new CountingObject(closes, destroyed)));
  EXPECT_TRUE(platform::ReferenceHandle(counting.get()));
}

}  // namespace
