// Automation functions used from several threads at once.

#include <thread>
#include <vector>

#include "tests/platform/automation/AutomationTestSupport.h"

namespace quarnel::test {
namespace {

TEST(AutomationConcurrency, SharedArrayLocksAndReadsStayConsistent) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_BSTR, 0, 4);
  for (LONG i = 0; i < 4; ++i) {
    BSTR text = SysAllocString(L"shared");
    ASSERT_EQ(SafeArrayPutElement(array, &i, text), S_OK);
    // SafeArrayPutElement stored its own copy, so the local string is still ours to free.
    SysFreeString(text);
  }
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([array, t] {
      for (int n = 0; n < 500; ++n) {
        // The thread number shifts the start, so threads at the same n read different elements
        // while all of them go through the one lock count.
        LONG index = (t + n) % 4;
        BSTR copy = nullptr;
        EXPECT_EQ(SafeArrayGetElement(array, &index, &copy), S_OK);
        EXPECT_EQ(Text(copy), L"shared");
        SysFreeString(copy);
        void* data = nullptr;
        EXPECT_EQ(SafeArrayAccessData(array, &data), S_OK);
        EXPECT_EQ(SafeArrayUnaccessData(array), S_OK);

        Var text, number;
        // The temporary made by R8 lives until the call returns, so its address stays valid.
        EXPECT_EQ(VariantChangeType(&text, &R8(n + 0.5), 0, VT_BSTR), S_OK);
        EXPECT_EQ(VariantChangeType(&number, &text, 0, VT_I4), S_OK);
        FILETIME now{}, local{};
        CoFileTimeNow(&now);
        EXPECT_TRUE(FileTimeToLocalFileTime(&now, &local));
      }
    });
  for (std::thread& thread : threads) thread.join();
  // Each access was paired with a release, so a count other than 0 means that an update was lost
  // between threads.
  EXPECT_EQ(array->cLocks, 0u);
  EXPECT_EQ(SafeArrayDestroy(array), S_OK);
}

}  // namespace
}  // namespace quarnel::test
