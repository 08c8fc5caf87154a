// The position map against a standard map: the same answers through growth, replacements and
// erasures inside probe runs, and every node reference given back.

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

#include "runtime/addressspace/OPCMemoryLightLeaf.h"
#include "runtime/configload/RowNodeMap.h"
#include "runtime/core/util/CreateComObject.h"

namespace {

CComPtr<IKeldaMemoryNode> NewNode() {
  CComPtr<IKeldaMemoryNode> node;
  CreateComObject<COPCMemoryLightLeaf>(&node);
  return node;
}

// References held besides the caller's own.
ULONG ExtraReferences(IKeldaMemoryNode* node) {
  node->AddRef();
  return node->Release() - 1;
}

TEST(RowNodeMapTest, AnswersAsAStandardMapThroughRandomSetsAndErasures) {
  std::vector<CComPtr<IKeldaMemoryNode>> nodes;
  for (int i = 0; i < 8; ++i) nodes.push_back(NewNode());
  std::mt19937 random(18);
  // A narrow ID range keeps probe runs long and collisions frequent; the extremes are IDs too.
  std::uniform_int_distribution<LONG> ids(-300, 300);
  std::map<LONG, IKeldaMemoryNode*> expected;
  {
    CRowNodeMap map;
    for (int step = 0; step < 20000; ++step) {
      LONG id = ids(random);
      if (step % 97 == 0) id = step % 2 == 0 ? LONG_MIN : LONG_MAX;
      if (random() % 3 == 0) {
        EXPECT_EQ(map.Erase(id), expected.erase(id) == 1) << id;
      } else {
        IKeldaMemoryNode* node = nodes[random() % nodes.size()];
        map.Set(id, node);
        expected[id] = node;
      }
      ASSERT_EQ(map.Size(), expected.size());
      if (step % 500 == 0) {
        for (LONG probe = -310; probe <= 310; ++probe) {
          const auto found = expected.find(probe);
          ASSERT_EQ(map.Find(probe), found == expected.end() ? nullptr : found->second) << probe;
          ASSERT_EQ(map.contains(probe), found != expected.end());
        }
      }
    }
    ULONG held = 0;
    for (const auto& node : nodes) held += ExtraReferences(node);
    EXPECT_EQ(held, expected.size());
    map.Clear();
    EXPECT_EQ(map.Size(), 0u);
    EXPECT_EQ(map.Find(expected.begin()->first), nullptr);
    for (const auto& node : nodes) EXPECT_EQ(ExtraReferences(node), 0u);
    // Usable again after a clear; the destructor gives the references back.
    map.Set(7, nodes[0]);
    EXPECT_EQ(map.Find(7), nodes[0].p);
  }
  EXPECT_EQ(ExtraReferences(nodes[0]), 0u);
}

}  // namespace
