// The hive text form: every name and every byte survives formatting and parsing, and no input
// crashes the parser.

#include <gtest/gtest.h>

#include <random>
#include <string>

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

TEST(HiveFormatTest, GarbageNeverCrashesTheParser) {
  std::mt19937 random(7);
  const std::string header = "Quarnel registry hive 1\n";
  for (int round = 0; round < 2000; ++round) {
    KeyNode root;
    std::string text = RandomBytes(random, 80, 0);
    if (round % 2 == 0) text = header + "[a]\n\"v\"=" + text;
    ParseHive(text, root);
  }
}

}  // namespace
}  // namespace platform::registry
