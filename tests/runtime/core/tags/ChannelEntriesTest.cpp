// A channel's entries and queued changes against a model of sets: the pending additions and
// removals cancel each other, a tag's removal takes its current and queued keys, and the current
// entries stay in (tag address, key) order, also when the log is folded between passes.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "runtime/core/tags/ChannelEntries.h"
#include "tests/runtime/core/tags/TagTestSupport.h"

namespace {

using namespace quarnel::test;

using Pair = std::pair<IKeldaTag*, DWORD>;
// Sorts by tag address and then by key, the order in which the channel keeps its entries, so that
// the two sequences can be compared element by element. std::less is used because the built-in
// comparison of pointers to unrelated objects gives no guaranteed order.
struct PairLess {
  bool operator()(const Pair& a, const Pair& b) const {
    if (a.first != b.first) return std::less<IKeldaTag*>()(a.first, b.first);
    return a.second < b.second;
  }
};
using PairSet = std::set<Pair, PairLess>;

// The channel's behaviour as separate sets of additions and removals.
struct SModel {
  // The latest request for a pair wins: each of Add and Remove takes the pair out of the opposite
  // set, so no pair is ever in both.
  void Add(IKeldaTag* tag, DWORD key) {
    removals.erase({tag, key});
    additions.insert({tag, key});
  }
  void Remove(IKeldaTag* tag, DWORD key) {
    additions.erase({tag, key});
    // Recorded even if the pair is not current. It then erases nothing in the pass, but it does
    // count as queued.
    removals.insert({tag, key});
  }
  // Covers what is known of the tag at this moment: queued additions are dropped and current keys
  // are marked for removal. An addition queued afterwards survives, so with keys 0 and 2 current,
  // a tag removal followed by adding key 2 leaves only key 2.
  void RemoveTag(IKeldaTag* tag) {
    std::erase_if(additions, [&](const Pair& pair) { return pair.first == tag; });
    for (const Pair& pair : current)
      if (pair.first == tag) removals.insert(pair);
    // Removing a tag that has no entries changes neither set, but the channel must still report a
    // queued change, and this flag keeps track of that.
    requested = true;
  }
  bool HasQueued() const { return !additions.empty() || !removals.empty() || requested; }
  // As no pair is in both sets, the order of erasing and inserting does not affect the result. The
  // flag is cleared with the sets, so nothing is queued after a pass.
  void Apply() {
    for (const Pair& pair : removals) current.erase(pair);
    current.insert(additions.begin(), additions.end());
    additions.clear();
    removals.clear();
    requested = false;
  }

  PairSet current, additions, removals;
  bool requested = false;
};

// Keeps the channel's order, since the order is part of what is compared. The pointers hold no
// reference and are good only while the tags live.
std::vector<Pair> CurrentOf(const CChannelEntries& entries) {
  std::vector<Pair> pairs;
  for (const CChannelEntries::SEntry& entry : entries.Current()) pairs.emplace_back(entry.tag.p, entry.key);
  return pairs;
}

class ChannelEntriesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The addresses of these objects decide the sort order and differ from run to run, so tests
    // take the expected order from the model and do not write it down.
    for (int index = 0; index < 6; ++index) m_tags.push_back(MakeObject<COPCTag>());
  }
  IKeldaTag* TagAt(size_t index) { return m_tags[index]; }

  std::vector<CComPtr<CComObject<COPCTag>>> m_tags;
};

TEST_F(ChannelEntriesTest, SequencesOfChangesEndAsTheModelEnds) {
  // {operation, tag, key}: 'a' add, 'r' remove, 't' tag removal, 'p' pass.
  struct SStep {
    char operation;
    size_t tag;
    DWORD key;
  };
  // The cases repeat an addition before and after a pass, cancel an addition, cancel a removal,
  // and mix tag removals with changes queued before and after them. The key given with 't' and
  // both numbers given with 'p' are unused.
  const std::vector<std::vector<SStep>> cases = {
      {{'a', 0, 0}, {'a', 0, 0}, {'p', 0, 0}, {'a', 0, 0}, {'p', 0, 0}, {'r', 0, 0}, {'p', 0, 0}},
      {{'a', 1, 0}, {'r', 1, 0}, {'p', 0, 0}},
      {{'a', 1, 0}, {'p', 0, 0}, {'r', 1, 0}, {'a', 1, 0}, {'p', 0, 0}},
      {{'a', 2, 0}, {'a', 2, 2}, {'p', 0, 0}, {'a', 2, 3}, {'t', 2, 0}, {'p', 0, 0}},
      {{'a', 2, 0}, {'a', 2, 2}, {'p', 0, 0}, {'t', 2, 0}, {'a', 2, 2}, {'r', 2, 5}, {'p', 0, 0}},
      {{'t', 3, 0}, {'p', 0, 0}},
      {{'a', 3, 1}, {'a', 4, 1}, {'a', 3, 0}, {'p', 0, 0}, {'r', 4, 1}, {'t', 3, 0}, {'a', 3, 7}, {'p', 0, 0}},
      // Keys too large to keep beside the tag's address, around the bound and at the top.
      {{'a', 5, 0xFFFFFFFF}, {'a', 5, 131071}, {'a', 5, 131070}, {'a', 4, 131072}, {'p', 0, 0},
       {'r', 5, 131071}, {'a', 5, 0}, {'r', 4, 131072}, {'a', 4, 131072}, {'p', 0, 0},
       {'a', 5, 131071}, {'t', 5, 0}, {'a', 5, 0xFFFFFFFE}, {'r', 4, 131072}, {'p', 0, 0}},
  };
  for (size_t index = 0; index < cases.size(); ++index) {
    SCOPED_TRACE(index);
    CChannelEntries entries;
    SModel model;
    for (const SStep& step : cases[index]) {
      IKeldaTag* tag = TagAt(step.tag);
      switch (step.operation) {
        case 'a':
          ASSERT_EQ(entries.QueueAddition(tag, step.key), S_OK);
          model.Add(tag, step.key);
          break;
        case 'r':
          ASSERT_EQ(entries.QueueRemoval(tag, step.key), S_OK);
          model.Remove(tag, step.key);
          break;
        case 't':
          ASSERT_EQ(entries.QueueTagRemoval(tag), S_OK);
          model.RemoveTag(tag);
          break;
        default:
          // Compared before the pass, while there may still be something queued; afterwards the
          // answer must be false.
          ASSERT_EQ(entries.HasQueued(), model.HasQueued());
          ASSERT_EQ(entries.Apply(), S_OK);
          model.Apply();
          EXPECT_FALSE(entries.HasQueued());
          EXPECT_EQ(CurrentOf(entries), std::vector<Pair>(model.current.begin(), model.current.end()));
      }
    }
  }
}

TEST_F(ChannelEntriesTest, RandomChangesWithFoldsBetweenPassesEndAsTheModelEnds) {
  // Folding from eight changes on, so most passes find a log folded more than once.
  for (unsigned seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE(seed);
    // Fixed seeds make a failure repeatable, and the trace names the seed. The generator's output
    // is laid down by the standard, so the sequences are the same on every platform.
    std::mt19937 random(seed);
    CChannelEntries entries(8);
    SModel model;
    for (int step = 0; step < 600; ++step) {
      IKeldaTag* tag = TagAt(random() % m_tags.size());
      // Four keys on six tags make just 24 pairs, so additions and removals often meet the same
      // pair and cancel.
      const DWORD key = random() % 4;
      const unsigned roll = random() % 100;
      // Of 100 rolls, 45 add, 40 remove, 7 remove a whole tag and 8 run a pass. That puts about a
      // dozen steps between passes, more than the eight changes that trigger a fold.
      if (roll < 45) {
        ASSERT_EQ(entries.QueueAddition(tag, key), S_OK);
        model.Add(tag, key);
      } else if (roll < 85) {
        ASSERT_EQ(entries.QueueRemoval(tag, key), S_OK);
        model.Remove(tag, key);
      } else if (roll < 92) {
        ASSERT_EQ(entries.QueueTagRemoval(tag), S_OK);
        model.RemoveTag(tag);
      } else {
        ASSERT_EQ(entries.HasQueued(), model.HasQueued());
        ASSERT_EQ(entries.Apply(), S_OK);
        model.Apply();
        ASSERT_EQ(CurrentOf(entries), std::vector<Pair>(model.current.begin(), model.current.end()));
      }
    }
  }
}

TEST_F(ChannelEntriesTest, EntriesHoldTheirTagsUntilTheyAreRemoved) {
  CComPtr<CComObject<COPCTag>> tag = MakeObject<COPCTag>();
  CComObject<COPCTag>* raw = tag;
  CChannelEntries entries;
  entries.QueueAddition(raw, 0);
  entries.QueueAddition(raw, 1);
  ASSERT_EQ(entries.Apply(), S_OK);
  raw->AddRef();
  // Release returns the count that is left, so the pair of calls reads the count without changing
  // it. Each entry holds its own reference, even when two entries share a tag.
  EXPECT_EQ(raw->Release(), 3u);  // this test's and one per entry

  // Queuing alone releases nothing that is current; the references go when the pass applies the
  // removal, and one call covers both keys.
  entries.QueueTagRemoval(raw);
  ASSERT_EQ(entries.Apply(), S_OK);
  raw->AddRef();
  EXPECT_EQ(raw->Release(), 1u);
  EXPECT_TRUE(entries.Current().empty());
}

}  // namespace
