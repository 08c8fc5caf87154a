// Ping sets on an injected clock: a set lives while pinged, goes after three missed periods with
// the object ids its owner held, and only its owner may ping it.

#include <gtest/gtest.h>

#include "platform/dcom/PingSets.h"

namespace platform::dcom {
namespace {

TEST(PingSetsTest, ASetGoesAfterThreeMissedPeriodsWithItsOwnersObjects) {
  constexpr DWORD kPeriod = 1000;
  ULONGLONG now = 0;
  std::vector<std::pair<std::string, std::vector<ULONGLONG>>> expired;
  CPingSets sets(kPeriod, [&now] { return now; },
                 [&expired](const std::string& owner, const std::vector<ULONGLONG>& oids) {
                   expired.emplace_back(owner, oids);
                 });
  ULONGLONG first = 0;
  ULONGLONG second = 0;
  ASSERT_EQ(sets.Complex("a@10.0.0.1", &first, {1, 2, 3}, {}), 0u);
  ASSERT_EQ(sets.Complex("b@10.0.0.2", &second, {4}, {}), 0u);
  EXPECT_NE(first, second);
  EXPECT_EQ(sets.Complex("a@10.0.0.1", &first, {}, {2}), 0u);
  // Another client cannot keep someone else's set alive, nor change it.
  EXPECT_EQ(sets.Simple("b@10.0.0.2", first), kOrInvalidSet);
  EXPECT_EQ(sets.Complex("b@10.0.0.2", &first, {9}, {}), kOrInvalidSet);
  EXPECT_EQ(sets.Simple("a@10.0.0.1", 12345), kOrInvalidSet);

  now = 2 * kPeriod;
  EXPECT_EQ(sets.Simple("b@10.0.0.2", second), 0u);
  now = 3 * kPeriod - 1;
  sets.Sweep();
  EXPECT_TRUE(expired.empty());
  now = 3 * kPeriod;
  sets.Sweep();
  ASSERT_EQ(expired.size(), 1u);
  EXPECT_EQ(expired[0].first, "a@10.0.0.1");
  EXPECT_EQ(expired[0].second, (std::vector<ULONGLONG>{1, 3}));
  EXPECT_EQ(sets.Simple("a@10.0.0.1", first), kOrInvalidSet);
  now = 5 * kPeriod;
  sets.Sweep();
  ASSERT_EQ(expired.size(), 2u);
  EXPECT_EQ(sets.SetCount(), 0u);
}

}  // namespace
}  // namespace platform::dcom
