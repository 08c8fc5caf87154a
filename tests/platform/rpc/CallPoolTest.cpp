#include <gtest/gtest.h>

#include <functional>

#include "platform/rpc/CallPool.h"
#include "tests/support/Signal.h"

namespace {

using platform::rpc::CCallPool;
using quarnel::test::CSignal;
using quarnel::test::Eventually;

// A connection's reader hands its reading over only to a thread that is idle; when none is, the
// work must stay with the reader, which then keeps reading itself.
TEST(CallPoolTest, WorkGoesOnlyToAnIdleThreadAndARefusalLeavesItWithTheCaller) {
  CCallPool& pool = CCallPool::Instance();
  CSignal served;
  pool.Post([&served] { served.Set(); });
  ASSERT_TRUE(served.WaitFor());  // the pool has a thread, idle again once the work is done
  CSignal ran;
  std::function<void()> work = [&ran] { ran.Set(); };
  bool refusalKeptTheWork = true;
  ASSERT_TRUE(Eventually([&] {
    if (pool.PostToIdle(work)) return true;
    refusalKeptTheWork &= static_cast<bool>(work);
    return false;
  }));
  EXPECT_TRUE(refusalKeptTheWork);
  EXPECT_TRUE(ran.WaitFor());
}

}  // namespace
