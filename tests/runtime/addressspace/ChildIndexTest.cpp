// The child index against an ordered map under both case rules: names long enough and alike enough
// that their packed prefixes tie, in random order, so that blocks split and lookups fall between
// blocks.

#include "runtime/addressspace/ChildIndex.h"

#include "platform/kernel/winerror.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

struct CountedNode {
  int references = 0;
  int value = 0;
  static void AddRefNode(CountedNode* node) { ++node->references; }
  static void ReleaseNode(CountedNode* node) { --node->references; }
};

std::u16string Name(std::mt19937& random) {
  // A long shared beginning (past the packed prefix) in mixed case, then a few varying units,
  // sometimes none, "_" sorting before the letters.
  static const std::u16string kStems[] = {u"Plant", u"PLANT", u"Plant.Area1.Line2.Motor", u"plant.area1.line2.motor_"};
  static const char16_t kTails[] = u"aAbB_09";
  std::u16string name = kStems[random() % 4];
  const size_t tail = random() % 4;
  for (size_t i = 0; i < tail; ++i) name += kTails[random() % 7];
  return name;
}

TEST(ChildIndexTest, FindsAndOrdersAsAMapUnderBothCaseRules) {
  for (bool caseSensitive : {false, true}) {
    SCOPED_TRACE(caseSensitive ? "case sensitive" : "case insensitive");
    const CNameOrder order(caseSensitive);
    auto less = [&](const std::u16string& a, const std::u16string& b) { return order.Compare(a, b) < 0; };
    std::map<std::u16string, CountedNode*, decltype(less)> model(less);
    std::vector<CountedNode> nodes(3000);
    CChildIndex<CountedNode> index(order);
    std::mt19937 random(11);
    for (size_t i = 0; i < nodes.size(); ++i) {
      const std::u16string text = Name(random);
      CNodeName key;
      ASSERT_EQ(S_OK, CNodeName::Create(text, &key));
      nodes[i].value = static_cast<int>(i);
      CountedNode* replaced = nullptr;
      index.Set(key, &nodes[i], &replaced);
      auto [place, added] = model.try_emplace(text, &nodes[i]);
      EXPECT_EQ(added ? nullptr : place->second, replaced);
      if (replaced != nullptr) CountedNode::ReleaseNode(replaced);
      place->second = &nodes[i];
    }
    ASSERT_EQ(model.size(), index.Size());
    for (int probe = 0; probe < 2000; ++probe) {
      const std::u16string text = Name(random);
      const auto found = model.find(text);
      const auto* entry = index.Find(text);
      ASSERT_EQ(found == model.end(), entry == nullptr);
      if (entry != nullptr) {
        EXPECT_EQ(found->second, entry->node);
      }
    }
    // Walking by After visits every entry in the model's order.
    const CNodeName* key = nullptr;
    for (const auto& [text, node] : model) {
      const auto* entry = index.After(key);
      ASSERT_NE(nullptr, entry);
      EXPECT_EQ(node, entry->node);
      key = &entry->key;
    }
    EXPECT_EQ(nullptr, index.After(key));
  }
}

// Branches below and past the size where lookups move to the hash table, and one grown several
// times: every name is found under its case rule, absent ones are not, a replaced node is what a
// lookup answers, and the order stays the names' order.
TEST(ChildIndexTest, FindsInBranchesOfEverySize) {
  for (bool caseSensitive : {false, true}) {
    for (size_t count : {size_t{200}, size_t{257}, size_t{20000}}) {
      SCOPED_TRACE(testing::Message() << (caseSensitive ? "case sensitive, " : "case insensitive, ") << count);
      auto name = [](size_t i, bool upper) {
        std::u16string text = upper ? u"TAG" : u"Tag";
        for (char c : std::to_string(i)) text += static_cast<char16_t>(c);
        return text;
      };
      std::vector<CountedNode> nodes(count + 1);
      CChildIndex<CountedNode> index{CNameOrder(caseSensitive)};
      for (size_t i = 0; i < count; ++i) {
        CNodeName key;
        ASSERT_EQ(S_OK, CNodeName::Create(name(i * 7919 % count, false), &key));
        CountedNode* replaced = nullptr;
        index.Set(key, &nodes[i * 7919 % count], &replaced);
        ASSERT_EQ(nullptr, replaced);
      }
      CNodeName again;
      ASSERT_EQ(S_OK, CNodeName::Create(name(count / 2, true), &again));
      CountedNode* replaced = nullptr;
      index.Set(again, &nodes[count], &replaced);
      EXPECT_EQ(caseSensitive ? nullptr : &nodes[count / 2], replaced);
      ASSERT_EQ(caseSensitive ? count + 1 : count, index.Size());

      for (size_t i = 0; i < count; ++i) {
        const auto* entry = index.Find(name(i, false));
        ASSERT_NE(nullptr, entry);
        EXPECT_EQ(i == count / 2 && !caseSensitive ? &nodes[count] : &nodes[i], entry->node);
      }
      const auto* upper = index.Find(name(1, true));
      EXPECT_EQ(caseSensitive ? nullptr : &nodes[1], upper == nullptr ? nullptr : upper->node);
      EXPECT_EQ(nullptr, index.Find(name(count, false)));
      EXPECT_EQ(nullptr, index.Find(u""));
      EXPECT_EQ(nullptr, index.Find(u"Tag"));

      size_t visited = 0;
      std::u16string previous;
      for (const auto* entry = index.After(nullptr); entry != nullptr; entry = index.After(&entry->key)) {
        const std::u16string text(entry->key.View());
        if (visited++ > 0) {
          EXPECT_LT(CNameOrder(caseSensitive).Compare(previous, text), 0);
        }
        const auto* found = index.Find(text);
        ASSERT_NE(nullptr, found);
        EXPECT_EQ(entry->node, found->node);
        previous = text;
      }
      EXPECT_EQ(index.Size(), visited);
    }
  }
}

std::u16string Numbered(const char* stem, size_t i) {
  std::u16string text;
  for (const char* c = stem; *c != 0; ++c) text += static_cast<char16_t>(*c);
  for (char c : std::to_string(i)) text += static_cast<char16_t>(c);
  return text;
}

// The table keeps only the upper half of a name's hash, and that half picks the bucket a probe
// starts from. Names found by search: two whose halves are equal, and names whose halves are so
// high that they start from the last bucket of every table up to 1024 buckets, so that they fill
// it and wrap around to the first. Lower case and digits only: both case rules hash them alike.
TEST(ChildIndexTest, TellsApartNamesOfOneHashHalfAndWrapsAroundTheTable) {
  const CNameOrder search(false);
  std::unordered_map<uint32_t, size_t> seen;
  std::u16string twinA, twinB;
  std::vector<std::u16string> last;
  for (size_t i = 0; i < 400000 && (twinA.empty() || last.size() < 10); ++i) {
    const std::u16string text = Numbered("tag", i);
    const auto half = static_cast<uint32_t>(search.Hash(text) >> 32);
    if (half >= UINT32_MAX - UINT32_MAX / 1024 && last.size() < 10) last.push_back(text);
    const auto [place, added] = seen.try_emplace(half, i);
    if (!added && twinA.empty()) {
      twinA = Numbered("tag", place->second);
      twinB = text;
    }
  }
  ASSERT_FALSE(twinA.empty());
  ASSERT_EQ(10u, last.size());
  const std::vector<std::u16string> wrapping(last.begin(), last.begin() + 8);

  struct Case {
    const char* what;
    std::vector<std::u16string> stored;  // besides 300 fillers, so that the table is in use
    std::vector<std::u16string> absent;
  };
  const Case cases[] = {
      {"one twin stored", {twinA}, {twinB}},
      {"both twins stored", {twinB, twinA}, {}},
      {"probes wrap around", wrapping, {last[8], last[9]}},
  };
  for (bool caseSensitive : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.what << (caseSensitive ? ", case sensitive" : ", case insensitive"));
      std::vector<std::u16string> names;
      for (size_t i = 0; i < 300; ++i) names.push_back(Numbered("filler", i));
      names.insert(names.end(), c.stored.begin(), c.stored.end());
      std::vector<CountedNode> nodes(names.size() + 1);
      CChildIndex<CountedNode> index{CNameOrder(caseSensitive)};
      for (size_t i = 0; i < names.size(); ++i) {
        CNodeName key;
        ASSERT_EQ(S_OK, CNodeName::Create(names[i], &key));
        CountedNode* replaced = nullptr;
        index.Set(key, &nodes[i], &replaced);
        ASSERT_EQ(nullptr, replaced);
      }
      for (size_t i = 0; i < names.size(); ++i) {
        const auto* entry = index.Find(names[i]);
        ASSERT_NE(nullptr, entry) << std::string(names[i].begin(), names[i].end());
        EXPECT_EQ(&nodes[i], entry->node);
      }
      for (const std::u16string& text : c.absent) EXPECT_EQ(nullptr, index.Find(text));

      // Replacing the last stored name's node leaves every other entry as it was.
      CNodeName again;
      ASSERT_EQ(S_OK, CNodeName::Create(names.back(), &again));
      CountedNode* replaced = nullptr;
      index.Set(again, &nodes.back(), &replaced);
      EXPECT_EQ(&nodes[names.size() - 1], replaced);
      EXPECT_EQ(&nodes.back(), index.Find(names.back())->node);
      for (size_t i = 0; i + 1 < names.size(); ++i) EXPECT_EQ(&nodes[i], index.Find(names[i])->node);
      EXPECT_EQ(names.size(), index.Size());
    }
  }
}

}  // namespace
