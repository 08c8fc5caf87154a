// The item set of groups and subscriptions: set semantics, membership and ascending address order
// however items come and go, checked against a std::set run beside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <vector>

#include "runtime/da/ItemSet.h"

namespace quarnel::test {
namespace {

// Distinct aligned addresses standing for items; never dereferenced.
std::vector<IKeldaDAItem*> FakeItems(size_t count) {
  static std::vector<std::uint64_t> storage(20000);
  std::vector<IKeldaDAItem*> items;
  for (size_t index = 0; index < count; ++index) items.push_back(reinterpret_cast<IKeldaDAItem*>(&storage[index]));
  return items;
}

void ExpectSameItems(CItemSet& set, const std::set<IKeldaDAItem*>& expected) {
  ASSERT_EQ(set.size(), expected.size());
  const std::vector<IKeldaDAItem*>& items = set.Items();
  ASSERT_TRUE(std::equal(items.begin(), items.end(), expected.begin(), expected.end()));
}

TEST(ItemSetTest, FollowsAnOrderedSetThroughAnyOrderOfAdditionsAndRemovals) {
  struct Case {
    const char* name;
    size_t pool;
    int steps;
    int insertPercent;
  };
  // Small pools revisit removed items (marked in place) often; large ones fill the side array
  // past its merge size; a high share of additions grows the set, a low one empties it.
  for (const Case& c : {Case{"small", 300, 20000, 50}, Case{"growing", 5000, 20000, 80},
                        Case{"shrinking", 5000, 20000, 30}}) {
    SCOPED_TRACE(c.name);
    const std::vector<IKeldaDAItem*> items = FakeItems(c.pool);
    std::mt19937 random(7);
    CItemSet set;
    std::set<IKeldaDAItem*> expected;
    for (int step = 0; step < c.steps; ++step) {
      IKeldaDAItem* item = items[random() % items.size()];
      if (static_cast<int>(random() % 100) < c.insertPercent) {
        const bool added = expected.insert(item).second;
        ASSERT_EQ(set.Insert(item), added ? S_OK : S_FALSE) << step;
      } else {
        ASSERT_EQ(set.Erase(item), expected.erase(item) == 1) << step;
      }
      ASSERT_EQ(set.size(), expected.size()) << step;
      ASSERT_EQ(set.Contains(item), expected.count(item) == 1) << step;
      // Walked now and then only, since a walk tidies the arrays up.
      if (step % 997 == 0) ExpectSameItems(set, expected);
    }
    ExpectSameItems(set, expected);
  }
}

TEST(ItemSetTest, KeepsAscendingOrderForDescendingAdditionsAndEmptiesCompletely) {
  std::vector<IKeldaDAItem*> items = FakeItems(10000);
  std::reverse(items.begin(), items.end());
  CItemSet set;
  set.Reserve(items.size());
  for (IKeldaDAItem* item : items) ASSERT_EQ(set.Insert(item), S_OK);
  ExpectSameItems(set, std::set<IKeldaDAItem*>(items.begin(), items.end()));
  for (IKeldaDAItem* item : items) ASSERT_TRUE(set.Erase(item));
  EXPECT_FALSE(set.Erase(items.front()));
  EXPECT_TRUE(set.empty());
  EXPECT_TRUE(set.Items().empty());
  EXPECT_EQ(set.Insert(items.back()), S_OK);
  EXPECT_EQ(set.Insert(items.back()), S_FALSE);
  ExpectSameItems(set, {items.back()});
}

TEST(ItemSetTest, ReservingForEachAdditionStillGrowsTheArrayByDoubling) {
  // A client adding one item a call reserves room for one each time: were each reservation exact,
  // every addition would move the whole array.
  const std::vector<IKeldaDAItem*> items = FakeItems(4096);
  CItemSet set;
  size_t moves = 0;
  const IKeldaDAItem* const* array = nullptr;
  for (IKeldaDAItem* item : items) {
    set.Reserve(1);
    ASSERT_EQ(set.Insert(item), S_OK);
    if (set.Items().data() != array) {
      ++moves;
      array = set.Items().data();
    }
  }
  ExpectSameItems(set, std::set<IKeldaDAItem*>(items.begin(), items.end()));
  EXPECT_LE(moves, 14u);  // 4096 = 2^12
}

}  // namespace
}  // namespace quarnel::test
