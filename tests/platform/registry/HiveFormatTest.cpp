// The hive text form: every name and every byte survives formatting and parsing, and hostile texts
// (beyond the limits, very deep, very many values) are refused or loaded without harm. Random bytes
// are left to the fuzzer.

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <string_view>

#include "platform/registry/HiveFormat.h"
#include "platform/registry/registry.h"

namespace platform::registry {
namespace {

std::string RandomBytes(std::mt19937& random, std::size_t maxLength, unsigned char lowest) {
  std::uniform_int_distribution<std::size_t> length(0, maxLength);
  std::uniform_int_distribution<int> byte(lowest, 255);
  std::string text(length(random), '\0');
  for (char& c : text) c = static_cast<char>(byte(random));
  return text;
}

// Key names: anything but control characters and the separator, never empty.
std::string RandomKeyName(std::mt19937& random) {
  std::string name = RandomBytes(random, 12, 0x20);
  std::replace(name.begin(), name.end(), '\\', '/');
  return "k" + name;
}

void Fill(std::mt19937& random, KeyNode& key, int depth) {
  const DWORD types[] = {REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ, REG_DWORD, REG_BINARY, REG_NONE, REG_QWORD, 12345};
  std::uniform_int_distribution<int> count(0, 4);
  for (int i = count(random); i > 0; --i)
    key.SetValue(RandomBytes(random, 10, 1), types[random() % std::size(types)], RandomBytes(random, 40, 0));
  if (depth == 0) return;
  for (int i = count(random); i > 0; --i) {
    bool created = false;
    Fill(random, key.Create(RandomKeyName(random), created), depth - 1);
  }
}

void ExpectSame(const KeyNode& expected, const KeyNode& actual) {
  EXPECT_EQ(expected.Name(), actual.Name());
  ASSERT_EQ(expected.Values().size(), actual.Values().size());
  for (std::size_t i = 0; i < expected.Values().size(); ++i) {
    EXPECT_EQ(expected.Values()[i].name, actual.Values()[i].name);
    EXPECT_EQ(expected.Values()[i].type, actual.Values()[i].type);
    EXPECT_EQ(expected.Values()[i].data, actual.Values()[i].data);
  }
  ASSERT_EQ(expected.Subkeys().size(), actual.Subkeys().size());
  for (const auto& [folded, child] : expected.Subkeys()) {
    const KeyNode* other = actual.Find(child->Name());
    ASSERT_NE(other, nullptr) << child->Name();
    ExpectSame(*child, *other);
  }
}

TEST(HiveFormatTest, RandomHivesSurviveTheTextForm) {
  std::mt19937 random(20261214);
  for (int round = 0; round < 50; ++round) {
    KeyNode root;
    Fill(random, root, 3);
    const std::string text = FormatHive(root);
    KeyNode parsed;
    ASSERT_TRUE(ParseHive(text, parsed)) << text;
    ExpectSame(root, parsed);
    EXPECT_EQ(FormatHive(parsed), text);
  }
}

std::string Repeat(std::string_view part, std::size_t times, std::string_view separator = "\\") {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text.append(i == 0 ? "" : separator).append(part);
  return text;
}

const std::string kHeader = "Quarnel registry hive 1\n";

// What a hand-edited or hostile file may hold beyond the limits is refused as a whole, and whatever
// was parsed before the fault is dropped.
TEST(HiveFormatTest, TextBeyondTheLimitsIsRefused) {
  const std::string longestKey = Repeat("k", kMaxKeyNameChars, "");
  const std::string longestValue = Repeat("v", kMaxValueNameChars, "");
  const std::string wide = Repeat("\xc3\xa9", kMaxKeyNameChars, "");         // two bytes, one character each
  const std::string astral = Repeat("\xf0\x9f\x98\x80", 128, "");           // two characters each
  struct Case {
    const char* what;
    std::string text;
    bool parses;
  };
  const Case cases[] = {
      {"deepest key", kHeader + "[" + Repeat("a", kMaxKeyDepth) + "]\n", true},
      {"one level deeper", kHeader + "[" + Repeat("a", kMaxKeyDepth + 1) + "]\n", false},
      {"200000 levels", kHeader + "[" + Repeat("a", 200000) + "]\n", false},
      {"longest key name", kHeader + "[" + longestKey + "]\n", true},
      {"key name too long", kHeader + "[" + longestKey + "k]\n", false},
      {"key name too long deep inside", kHeader + "[a\\" + longestKey + "k\\b]\n", false},
      {"multi-byte key name at the limit", kHeader + "[" + wide + "]\n", true},
      {"key name of surrogate pairs", kHeader + "[" + astral + "]\n", false},
      {"longest value name", kHeader + "[a]\n\"" + longestValue + "\"=dword:00000001\n", true},
      {"value name too long", kHeader + "[a]\n\"" + longestValue + "v\"=dword:00000001\n", false},
      {"garbage after good keys", kHeader + "[a]\n\"x\"=dword:00000001\n[b]\n\"y\"=zz\n", false},
  };
  for (const Case& c : cases) {
    KeyNode root;
    root.SetValue("stale", REG_DWORD, "abcd");
    EXPECT_EQ(ParseHive(c.text, root), c.parses) << c.what;
    if (!c.parses) {
      EXPECT_TRUE(root.Values().empty() && root.Subkeys().empty()) << c.what;
    }
  }
}

// A deep tree is freed and formatted without a stack frame per level, and a chain of keys without
// values is written as one line, not as one growing line per level.
TEST(HiveFormatTest, DeepTreesAreFreedAndFormattedFlat) {
  constexpr std::size_t kLevels = 200000;
  auto root = std::make_unique<KeyNode>();
  KeyNode* key = root.get();
  for (std::size_t i = 0; i < kLevels; ++i) {
    bool created = false;
    key = &key->Create("a", created);
  }
  key->SetValue("leaf", REG_DWORD, std::string(4, '\1'));
  const std::string text = FormatHive(*root);
  EXPECT_EQ(text, kHeader + "\n[" + Repeat("a", kLevels) + "]\n\"leaf\"=dword:01010101\n");
  root.reset();

  const std::string chain = kHeader + "[" + Repeat("long" + std::string(200, 'n'), kMaxKeyDepth) + "]\n";
  KeyNode parsed;
  ASSERT_TRUE(ParseHive(chain, parsed));
  EXPECT_EQ(FormatHive(parsed).size(), chain.size() + 1);  // the blank line before each header
}

// Values are found by name, not by a walk of the key's list: many values in one key load quickly,
// keep their order, and a changed or deleted value leaves the others where they were.
TEST(HiveFormatTest, ManyValuesInOneKey) {
  constexpr int kValues = 100000;
  std::string text = kHeader + "[a]\n";
  for (int i = 0; i < kValues; ++i) text += "\"V" + std::to_string(i) + "\"=dword:00000000\n";
  KeyNode root;
  ASSERT_TRUE(ParseHive(text, root));
  KeyNode* key = root.Find("a");
  ASSERT_NE(key, nullptr);
  ASSERT_EQ(key->Values().size(), static_cast<std::size_t>(kValues));
  EXPECT_EQ(FormatHive(root), kHeader + "\n" + text.substr(kHeader.size()));

  key->SetValue("v5", REG_SZ, "x");  // names compare without case
  EXPECT_TRUE(key->DeleteValue("V3"));
  EXPECT_FALSE(key->DeleteValue("V3"));
  ASSERT_EQ(key->Values().size(), static_cast<std::size_t>(kValues - 1));
  EXPECT_EQ(key->Values()[3].name, "V4");
  EXPECT_EQ(key->FindValue("V5"), &key->Values()[4]);
  EXPECT_EQ(key->FindValue("V5")->type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(key->FindValue("v99999"), &key->Values().back());
  key->SetValue("new", REG_NONE, "");
  EXPECT_EQ(key->FindValue("NEW"), &key->Values().back());
}

}  // namespace
}  // namespace platform::registry
