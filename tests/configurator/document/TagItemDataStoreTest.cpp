// The row store of a table refresh: groups in the order added, groups taken out owned by the
// taker, and iteration that may drop the entry it just answered.

#include <gtest/gtest.h>

#include <set>

#include "configurator/document/TagItemDataStore.h"

namespace quarnel::test {
namespace {

std::unique_ptr<CRowValues> Row(LONG id) { return std::make_unique<CRowValues>(CRowValues{CComVariant(id)}); }

TEST(TagItemDataStoreTest, GroupsKeepTheirOrderAndATakenGroupIsTheTakersAlone) {
  auto store = std::make_unique<CTagItemDataStore>();
  for (LONG id : {1, 2, 3}) store->AddValue(7, Row(id));
  store->AddValue(9, Row(4));
  ASSERT_EQ(store->GetCount(), 2u);
  CItemData* seven = store->Lookup(7);
  ASSERT_NE(seven, nullptr);
  ASSERT_EQ(seven->GetSize(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(seven->GetAt(i)[0].lVal, static_cast<LONG>(i + 1));
  EXPECT_EQ(store->Lookup(9)->GetSize(), 1u);

  std::unique_ptr<CItemData> taken = store->RemoveKey(7);
  EXPECT_EQ(taken.get(), seven);
  EXPECT_EQ(store->Lookup(7), nullptr);
  EXPECT_EQ(store->RemoveKey(7), nullptr);
  EXPECT_EQ(store->RemoveKey(8), nullptr);
  taken.reset();
  // The group of key 9 goes with the store, once (the sanitizer sees a second free).
  store.reset();
}

TEST(TagItemDataStoreTest, IterationVisitsEveryKeyOnceWhileTheAnsweredOnesAreRemoved) {
  CTagItemDataStore store;
  for (LONG key = 1; key <= 50; ++key) store.AddValue(key, Row(key));
  std::set<LONG> seen;
  for (auto position = store.GetStartPosition(); !store.IsEndPosition(position);) {
    LONG key = 0;
    CItemData* group = nullptr;
    store.GetNextAssoc(position, key, group);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->GetAt(0)[0].lVal, key);
    EXPECT_TRUE(seen.insert(key).second);
    if (key % 2 == 0) store.RemoveKey(key);
  }
  EXPECT_EQ(seen.size(), 50u);
  EXPECT_EQ(store.GetCount(), 25u);
}

}  // namespace
}  // namespace quarnel::test
