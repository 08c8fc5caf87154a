#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

#include "runtime/core/util/PointerList.h"

namespace {

// Random inserts and erases of a few pointers, so that the list goes between none, one inline and
// several many times; it must always agree with a multiset.
TEST(PointerListTest, AgreesWithAMultisetThroughInlineAndHeapStates) {
  int targets[4] = {};
  CPointerList<int> list;
  std::multiset<int*> model;
  std::mt19937 random(39);
  for (int step = 0; step < 2000; ++step) {
    int* pointer = &targets[random() % 4];
    if (random() % 2 == 0) {
      list.Insert(pointer);
      model.insert(pointer);
    } else {
      const auto found = model.find(pointer);
      ASSERT_EQ(list.Erase(pointer), found != model.end()) << step;
      if (found != model.end()) model.erase(found);
    }
    const auto view = list.View();
    ASSERT_EQ(std::vector<int*>(view.begin(), view.end()), std::vector<int*>(model.begin(), model.end())) << step;
    ASSERT_EQ(list.Count(pointer), model.count(pointer)) << step;
    ASSERT_EQ(list.Empty(), model.empty()) << step;
  }
  CPointerList<int> moved(std::move(list));
  EXPECT_TRUE(list.Empty());
  EXPECT_EQ(moved.View().size(), model.size());
  EXPECT_FALSE(moved.Erase(nullptr));
}

}  // namespace
