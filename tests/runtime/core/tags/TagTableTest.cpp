#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "runtime/core/util/CreateComObject.h"
#include "runtime/core/tags/OPCTag.h"
#include "runtime/core/tags/TagTable.h"

namespace {

CSharedText Text(const std::wstring& text) {
  CSharedText made;
  EXPECT_EQ(CSharedText::Make(text, &made), S_OK);
  return made;
}

CComPtr<IKeldaTag> NewTag() {
  CComPtr<IKeldaTag> tag;
  EXPECT_EQ(CreateComObject<COPCTag>(&tag), S_OK);
  return tag;
}

std::vector<IKeldaTag*> TagsOf(const CTagTable& table, const std::wstring& itemID) {
  std::vector<IKeldaTag*> found;
  table.FindIf(itemID, [&found](IKeldaTag* tag) {
    found.push_back(tag);
    return false;
  });
  return found;
}

using Model = std::multimap<std::wstring, CComPtr<IKeldaTag>>;

void ExpectModelOrder(const std::vector<CTagTable::SEntry>& entries, const Model& model) {
  ASSERT_EQ(entries.size(), model.size());
  auto expected = model.begin();
  for (const CTagTable::SEntry& entry : entries) {
    ASSERT_EQ(std::wstring(entry.itemID.View()), expected->first);
    ASSERT_EQ(entry.tag.p, expected->second.p);
    ++expected;
  }
}

// FindIf of each ID "Port.Device<n>" below count meets the model's tags of it in the model's order.
void ExpectModelTags(const CTagTable& table, const Model& model, int count) {
  for (int id = 0; id < count; ++id) {
    const std::wstring itemID = L"Port.Device" + std::to_wstring(id);
    std::vector<IKeldaTag*> inModel;
    const auto [first, last] = model.equal_range(itemID);
    for (auto it = first; it != last; ++it) inModel.push_back(it->second.p);
    ASSERT_EQ(TagsOf(table, itemID), inModel) << "ID " << id;
  }
}

// A few IDs, many tags each, random insertions and erasures through growth and shrinking, against
// a multimap (whose equal keys keep insertion order, as the cache always did).
TEST(TagTableTest, MatchesAnOrderedMultimapThroughGrowthShrinkAndErasure) {
  CTagTable table;
  Model model;
  std::mt19937 random(7);
  const auto check = [&] {
    ASSERT_EQ(table.Size(), model.size());
    ExpectModelOrder(table.Ordered(), model);
    ExpectModelTags(table, model, 40);
  };
  for (int round = 0; round < 3; ++round) {
    for (int step = 0; step < 600; ++step) {
      const std::wstring itemID = L"Port.Device" + std::to_wstring(random() % 40);
      const CComPtr<IKeldaTag> tag = NewTag();
      ASSERT_EQ(table.Insert(Text(itemID), tag), S_OK);
      model.emplace(itemID, tag);
      // Every third step erases a random entry, often from the middle of an ID's tags.
      if (step % 3 == 2) {
        auto victim = model.begin();
        std::advance(victim, random() % model.size());
        CTagTable::SEntry erased;
        ASSERT_TRUE(table.Erase(victim->first, victim->second, &erased));
        EXPECT_EQ(erased.tag.p, victim->second.p);
        EXPECT_EQ(std::wstring(erased.itemID.View()), victim->first);
        model.erase(victim);
      }
    }
    check();
    // Down to a few entries: the table shrinks and must keep every run intact.
    while (model.size() > 5) {
      auto victim = model.begin();
      std::advance(victim, random() % model.size());
      CTagTable::SEntry erased;
      ASSERT_TRUE(table.Erase(victim->first, victim->second, &erased));
      model.erase(victim);
    }
    check();
  }
  // Taking every entry at once gives the same order and leaves an empty table that works on.
  for (int step = 0; step < 400; ++step) {
    const std::wstring itemID = L"Port.Device" + std::to_wstring(random() % 40);
    const CComPtr<IKeldaTag> tag = NewTag();
    ASSERT_EQ(table.Insert(Text(itemID), tag), S_OK);
    model.emplace(itemID, tag);
  }
  const std::vector<CTagTable::SEntry> taken = table.TakeOrdered();
  ExpectModelOrder(taken, model);
  ASSERT_FALSE(taken.empty());
  EXPECT_EQ(table.Size(), 0u);
  EXPECT_TRUE(TagsOf(table, L"Port.Device1").empty());
  ASSERT_EQ(table.Insert(Text(L"Port.Device1"), taken.front().tag), S_OK);
  EXPECT_EQ(TagsOf(table, L"Port.Device1"), std::vector<IKeldaTag*>{taken.front().tag.p});
}

// IDs that are prefixes of one another, that end at every length, and characters far from the
// usual ones (those below zero and past the packed range make the order compare whole texts).
TEST(TagTableTest, OrderOfAwkwardIDsIsTheMultimapOrder) {
  const std::vector<std::wstring> plain = {L"",        L"A",      L"AB", L"ABC",  L"ABCD",
                                           L"ABC",     L"ABD",    L"a",  L"ABCD", std::wstring(L"AB\0C", 4),
                                           L"ABCDEFG", L"ABCDEF", L"A",  L"\u00e9t\u00e9"};
  const std::wstring far = std::wstring(L"AB") + static_cast<wchar_t>(0x10FFFF);
  const std::wstring beyond = std::wstring(L"AB") + static_cast<wchar_t>(0x200000);
  const std::wstring negative = std::wstring(L"AB") + static_cast<wchar_t>(-5);
  for (const std::vector<std::wstring>& extra :
       std::vector<std::vector<std::wstring>>{{}, {far}, {beyond, far}, {negative, far, L"AB"}}) {
    CTagTable table;
    Model model;
    std::vector<std::wstring> itemIDs = plain;
    itemIDs.insert(itemIDs.end(), extra.begin(), extra.end());
    for (const std::wstring& itemID : itemIDs) {
      const CComPtr<IKeldaTag> tag = NewTag();
      ASSERT_EQ(table.Insert(Text(itemID), tag), S_OK);
      model.emplace(itemID, tag);
    }
    ExpectModelOrder(table.Ordered(), model);
    ExpectModelOrder(table.TakeOrdered(), model);
  }
}

// Tags kept under their own IDs (whose keys the table reads through the tag) between tags kept
// under other IDs, through growth, erasure and shrinking.
TEST(TagTableTest, TagsUnderTheirOwnIDsAndUnderOthersKeepTheirOrder) {
  CTagTable table;
  Model model;
  for (int id = 0; id < 300; ++id) {
    const std::wstring itemID = L"Port.Device" + std::to_wstring(id % 150);
    const CComPtr<IKeldaTag> own = NewTag(), other = NewTag();
    ASSERT_EQ(own->SetItemID(itemID.c_str()), S_OK);
    ASSERT_EQ(other->SetItemID(L"Port.Other"), S_OK);
    CSharedText ownID;
    ASSERT_EQ(own->GetSharedItemID(&ownID), S_OK);
    const bool ownFirst = id % 2 == 0;
    ASSERT_EQ(table.Insert(ownFirst ? ownID : Text(itemID), ownFirst ? own : other), S_OK);
    ASSERT_EQ(table.Insert(ownFirst ? Text(itemID) : ownID, ownFirst ? other : own), S_OK);
    model.emplace(itemID, ownFirst ? own : other);
    model.emplace(itemID, ownFirst ? other : own);
  }
  ExpectModelOrder(table.Ordered(), model);
  for (auto victim = model.begin(); victim != model.end();) {
    CTagTable::SEntry erased;
    ASSERT_TRUE(table.Erase(victim->first, victim->second, &erased));
    EXPECT_EQ(std::wstring(erased.itemID.View()), victim->first);
    victim = model.erase(victim);
    if (victim != model.end()) ++victim;
  }
  ExpectModelOrder(table.Ordered(), model);
  ExpectModelTags(table, model, 150);
  EXPECT_TRUE(TagsOf(table, L"Port.Other").empty());
}

// Room made ahead for a batch moves the runs of equal IDs whole, before and after the batch fills it.
TEST(TagTableTest, ReservingRoomKeepsEveryRunAndItsOrder) {
  CTagTable table;
  Model model;
  const auto insert = [&](int id) {
    const std::wstring itemID = L"Port.Device" + std::to_wstring(id);
    const CComPtr<IKeldaTag> tag = NewTag();
    ASSERT_EQ(table.Insert(Text(itemID), tag), S_OK);
    model.emplace(itemID, tag);
  };
  EXPECT_EQ(table.Reserve(0), S_OK);
  for (int step = 0; step < 60; ++step) insert(step % 7);
  for (const size_t count : {size_t{0}, size_t{5}, size_t{3000}, size_t{10}}) {
    ASSERT_EQ(table.Reserve(count), S_OK);
    ASSERT_EQ(table.Size(), model.size());
    ExpectModelOrder(table.Ordered(), model);
    ExpectModelTags(table, model, 7);
  }
  for (int step = 0; step < 3000; ++step) insert(step % 500);
  ExpectModelOrder(table.Ordered(), model);
  ExpectModelTags(table, model, 500);
  EXPECT_EQ(table.Reserve(~size_t{0} / 4), E_OUTOFMEMORY);
  ExpectModelTags(table, model, 500);
}

// count IDs from prefix whose hashes agree with the first one's in their lowest bits: they share a
// home, and with enough bits (17) every hash bit that a slot of a 16-slot table keeps beside them.
std::vector<std::wstring> IDsSharingLowHashBits(const std::wstring& prefix, int bits, size_t count) {
  const size_t mask = (size_t{1} << bits) - 1;
  std::vector<std::wstring> itemIDs;
  size_t wanted = 0;
  for (int n = 0; itemIDs.size() < count; ++n) {
    const std::wstring itemID = prefix + std::to_wstring(n);
    const size_t low = CItemIDView(itemID).Hash() & mask;
    if (itemIDs.empty()) wanted = low;
    if (low == wanted) itemIDs.push_back(itemID);
  }
  return itemIDs;
}

// Growth (in steps and in one reserved jump, across 65,536 slots and beyond), erasure with its
// backward shift and shrinking keep every key where a search from its home finds it, its tags in
// insertion order; keys that share a home, or that hash alike in every bit a slot keeps, stay
// apart; entries far from their home move as well as near ones.
TEST(TagTableTest, EveryKeyIsFoundFromItsHomeThroughGrowthErasureAndShrinking) {
  struct SCase {
    const char* name;
    std::vector<std::wstring> itemIDs;
    size_t reserveAfter;  // room for the rest is made after this many IDs
  };
  std::vector<std::wstring> plant;
  for (int n = 0; n < 45000; ++n)
    plant.push_back(L"Plant.Unit" + std::to_wstring(n % 97) + L".Tag" + std::to_wstring(n));
  std::vector<std::wstring> mixed = IDsSharingLowHashBits(L"Alike.", 17, 3);
  const std::vector<std::wstring> crowd = IDsSharingLowHashBits(L"Crowd.", 6, 150);
  mixed.insert(mixed.end(), crowd.begin(), crowd.end());
  for (int n = 0; n < 20000; ++n) mixed.push_back(L"Filler." + std::to_wstring(n));
  const std::vector<SCase> cases = {
      {"many IDs grown in steps", plant, SIZE_MAX},
      {"many IDs in one reserved jump", plant, 1000},
      {"IDs of one home and of alike hashes", mixed, SIZE_MAX},
  };
  const CComPtr<IKeldaTag> first = NewTag(), second = NewTag();
  for (const SCase& test : cases) {
    SCOPED_TRACE(test.name);
    CTagTable table;
    // Every fifth ID has two tags, which must keep their order.
    const auto expected = [&](size_t index) {
      return index % 5 == 0 ? std::vector<IKeldaTag*>{first.p, second.p} : std::vector<IKeldaTag*>{first.p};
    };
    const auto insert = [&](size_t index) {
      for (IKeldaTag* tag : expected(index)) ASSERT_EQ(table.Insert(Text(test.itemIDs[index]), tag), S_OK);
    };
    const auto check = [&](const std::vector<bool>& present) {
      for (size_t index = 0; index < test.itemIDs.size(); ++index)
        ASSERT_EQ(TagsOf(table, test.itemIDs[index]), present[index] ? expected(index) : std::vector<IKeldaTag*>{})
            << "ID " << index;
    };
    const auto erase = [&](size_t index) {
      for (IKeldaTag* tag : expected(index)) {
        CTagTable::SEntry erased;
        ASSERT_TRUE(table.Erase(test.itemIDs[index], tag, &erased)) << "ID " << index;
      }
    };
    std::vector<bool> present(test.itemIDs.size(), true);
    for (size_t index = 0; index < test.itemIDs.size(); ++index) {
      if (index == test.reserveAfter) {
        ASSERT_EQ(table.Reserve(2 * (test.itemIDs.size() - index)), S_OK);
      }
      insert(index);
    }
    check(present);
    for (size_t index = 0; index < test.itemIDs.size(); index += 3) {
      erase(index);
      present[index] = false;
    }
    check(present);
    // Down to a sixteenth: the table shrinks in steps.
    for (size_t index = 0; index < test.itemIDs.size(); ++index) {
      if (!present[index] || index % 16 == 1) continue;
      erase(index);
      present[index] = false;
    }
    check(present);
    for (size_t index = 0; index < test.itemIDs.size(); index += 2) {
      if (present[index]) continue;
      insert(index);
      present[index] = true;
    }
    check(present);
  }
}

TEST(TagTableTest, KeysCompareExactlyAndMissesAnswerNothing) {
  CTagTable table;
  const CComPtr<IKeldaTag> upper = NewTag(), lower = NewTag(), stranger = NewTag();
  ASSERT_EQ(table.Insert(Text(L"A.Item"), upper), S_OK);
  ASSERT_EQ(table.Insert(Text(L"a.item"), lower), S_OK);
  ASSERT_EQ(table.Insert(CSharedText(), stranger), S_OK);  // an empty ID is a key like any other
  EXPECT_EQ(TagsOf(table, L"A.Item"), std::vector<IKeldaTag*>{upper.p});
  EXPECT_EQ(TagsOf(table, L"a.item"), std::vector<IKeldaTag*>{lower.p});
  EXPECT_EQ(TagsOf(table, L""), std::vector<IKeldaTag*>{stranger.p});
  EXPECT_TRUE(TagsOf(table, L"A.ITEM").empty());
  CTagTable::SEntry erased;
  EXPECT_FALSE(table.Erase(L"A.Item", lower, &erased));  // the tag is there under another key
  EXPECT_FALSE(table.Erase(L"B", upper, &erased));
  EXPECT_EQ(table.Insert(Text(L"B"), nullptr), E_INVALIDARG);
  EXPECT_EQ(table.Size(), 3u);
}

}  // namespace
