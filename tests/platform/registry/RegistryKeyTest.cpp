// Keys: open and create one level or several at once, enumeration, deletion and handle rules.

#include <string>
#include <vector>

#include "tests/platform/registry/RegistryTestSupport.h"

namespace quarnel::test {
namespace {

// Runs the key calls against a temporary registry that the base fixture holds for the length of
// one test. A test creates the keys it needs, keeps their handles in ScopedKey objects and then
// checks status codes, dispositions and listings. Those locals are destroyed before the fixture's
// registry, so handles close while their folder still exists. Most paths start at a predefined
// root, which leads to the registry folder in force at that moment, while an opened handle keeps
// its own folder.
class RegistryKeyTest : public RegistryTest {
 protected:
  static std::vector<std::string> SubkeyNames(HKEY key) {
    std::vector<std::string> names;
    // The index has no upper bound here; the loop ends through one of the two breaks.
    for (DWORD index = 0;; ++index) {
      char name[256];
      // The call reads this as the buffer size and overwrites it with the name's length, so it is
      // set anew for every index.
      DWORD chars = sizeof name;
      const LONG status = RegEnumKeyExA(key, index, name, &chars, nullptr, nullptr, nullptr, nullptr);
      if (status == ERROR_NO_MORE_ITEMS) break;
      EXPECT_EQ(status, ERROR_SUCCESS);
      // EXPECT_EQ does not leave the function, so without this break a lasting error would loop
      // forever.
      if (status != ERROR_SUCCESS) break;
      names.emplace_back(name, chars);
    }
    return names;
  }
};

TEST_F(RegistryKeyTest, CreateSeveralLevelsThenOpenOneLevelAtATime) {
  ScopedKey created;
  DWORD disposition = 0;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Brevant\\Ardentis and Ardentis\\Configuration", 0, nullptr,
                            0, KEY_ALL_ACCESS, nullptr, &created, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
  ASSERT_EQ(SetString(created, "FileName", "/srv/db.mdb"), ERROR_SUCCESS);

  ScopedKey again;
  // Other case, the wide function and one trailing separator must all lead to the key made above.
  // The disposition proves it: a second key would report REG_CREATED_NEW_KEY.
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"software\\BREVANT\\Ardentis and Ardentis\\Configuration\\", 0,
                            nullptr, 0, KEY_READ, nullptr, &again, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));

  ScopedKey software, vendor, server, configuration;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE", 0, KEY_READ, &software), ERROR_SUCCESS);
  // Each handle serves as the root of the next open, so this walk must end at the key that the
  // one-call create made.
  ASSERT_EQ(RegOpenKeyExA(software, "Brevant", 0, KEY_READ, &vendor), ERROR_SUCCESS);
  ASSERT_EQ(RegOpenKeyExA(vendor, "Ardentis and Ardentis", 0, KEY_READ, &server), ERROR_SUCCESS);
  ASSERT_EQ(RegOpenKeyExA(server, "configuration", 0, KEY_READ, &configuration), ERROR_SUCCESS);
  EXPECT_EQ(ReadString(configuration, "FileName"), "/srv/db.mdb");

  ScopedKey missing;
  EXPECT_EQ(RegOpenKeyExA(server, "Nothing", 0, KEY_READ, &missing), ERROR_FILE_NOT_FOUND);
  // A failed open leaves null in the handle, so ScopedKey has nothing to close.
  EXPECT_EQ(static_cast<HKEY>(missing), nullptr);
}

TEST_F(RegistryKeyTest, EmptySubkeyOpensANewHandleToTheSameKey) {
  ScopedKey key;
  ASSERT_EQ(CreateKey(HKEY_CURRENT_USER, "Software\\Brevant", key), ERROR_SUCCESS);
  HKEY first = nullptr;
  HKEY second = nullptr;
  // A null subkey and an empty one mean the same: the key behind the handle, under a fresh handle.
  ASSERT_EQ(RegOpenKeyExA(key, nullptr, 0, KEY_ALL_ACCESS, &first), ERROR_SUCCESS);
  ASSERT_EQ(RegOpenKeyExW(key, L"", 0, KEY_ALL_ACCESS, &second), ERROR_SUCCESS);
  EXPECT_NE(first, static_cast<HKEY>(key));
  EXPECT_NE(first, second);
  ASSERT_EQ(SetDword(first, "Shared", 5), ERROR_SUCCESS);
  // The second handle must still work after the first is closed, and must see the value written
  // through the first.
  EXPECT_EQ(RegCloseKey(first), ERROR_SUCCESS);
  DWORD value = 0;
  DWORD size = sizeof value;
  EXPECT_EQ(RegQueryValueExA(second, "Shared", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(value, 5u);
  EXPECT_EQ(RegCloseKey(second), ERROR_SUCCESS);
}

TEST_F(RegistryKeyTest, BadPathsAreRefused) {
  // After C++ escaping these are a leading separator, an empty part in the middle, and two
  // separators at the end. A single one at the end is allowed, as the first test shows.
  for (const char* path : {"\\SOFTWARE", "SOFTWARE\\\\Brevant", "a\\\\"}) {
    SCOPED_TRACE(path);
    ScopedKey key;
    EXPECT_EQ(CreateKey(HKEY_LOCAL_MACHINE, path, key), ERROR_BAD_PATHNAME);
  }
  ScopedKey key;
  EXPECT_EQ(CreateKey(HKEY_LOCAL_MACHINE, "line\nbreak", key), ERROR_INVALID_PARAMETER);
  // Create insists on a subkey, unlike open, which takes null for the key itself.
  EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, nullptr, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_INVALID_PARAMETER);
  // The key "x" does not exist either, so the missing result pointer is noticed before the lookup
  // fails.
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "x", 0, KEY_READ, nullptr), ERROR_INVALID_PARAMETER);
}

TEST_F(RegistryKeyTest, EnumerationIsSortedIgnoringCaseAndEnds) {
  ScopedKey parent;
  ASSERT_EQ(CreateKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Enum", parent), ERROR_SUCCESS);
  // "ALPHA" opens the key already made as "Alpha", so four creates leave three subkeys, and the
  // first spelling is the one listed.
  for (const char* name : {"beta", "Alpha", "gamma", "ALPHA"}) {
    ScopedKey child;
    ASSERT_EQ(CreateKey(parent, name, child), ERROR_SUCCESS);
  }
  EXPECT_EQ(SubkeyNames(parent), (std::vector<std::string>{"Alpha", "beta", "gamma"}));

  wchar_t wide[8];
  // The wide function counts characters, not bytes: 8 goes in, and 5 comes back for "gamma"
  // without its terminator.
  DWORD chars = 8;
  ASSERT_EQ(RegEnumKeyExW(parent, 2, wide, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(std::wstring(wide), L"gamma");
  EXPECT_EQ(chars, 5u);
  char small[5];
  chars = sizeof small;  // "gamma" needs six with its terminator
  EXPECT_EQ(RegEnumKeyExA(parent, 2, small, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);

  ASSERT_EQ(SetDword(parent, "LongerName", 1), ERROR_SUCCESS);
  ASSERT_EQ(SetString(parent, "S", "12345"), ERROR_SUCCESS);
  // The longest subkey name has 5 characters ("Alpha", "gamma") and the longest value name 10
  // ("LongerName"). The largest data is "12345" with its terminator, 6 bytes, against 4 for the
  // DWORD.
  DWORD subKeys = 0, maxSubKey = 0, values = 0, maxValueName = 0, maxValue = 0;
  ASSERT_EQ(RegQueryInfoKeyA(parent, nullptr, nullptr, nullptr, &subKeys, &maxSubKey, nullptr, &values, &maxValueName,
                             &maxValue, nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(subKeys, 3u);
  EXPECT_EQ(maxSubKey, 5u);
  EXPECT_EQ(values, 2u);
  EXPECT_EQ(maxValueName, 10u);
  EXPECT_EQ(maxValue, 6u);
  // The wide function reports data sizes as its own callers would receive them, so the same 6
  // characters now count as 6 wide ones.
  ASSERT_EQ(RegQueryInfoKeyW(parent, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &maxValue,
                             nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(maxValue, 6 * sizeof(wchar_t));
}

TEST_F(RegistryKeyTest, DeleteKeyRefusesSubkeysDeleteTreeRemovesAll) {
  ScopedKey leaf;
  ASSERT_EQ(CreateKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Tree\\Branch\\Leaf", leaf), ERROR_SUCCESS);
  ASSERT_EQ(SetDword(leaf, "v", 1), ERROR_SUCCESS);

  // Tree still holds Branch, and the plain delete takes only a key without subkeys.
  EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Tree"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Tree\\Nothing"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, ""), ERROR_ACCESS_DENIED);

  // A handle to a deleted key stays valid as a handle but finds no key.
  EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, L"software\\tree\\branch\\leaf"), ERROR_SUCCESS);
  EXPECT_EQ(SetDword(leaf, "v", 2), ERROR_KEY_DELETED);
  // 1018 is ERROR_KEY_DELETED, so reads through the old handle are refused in the same way as
  // writes.
  EXPECT_EQ(ReadString(leaf, "v"), "error 1018");

  ScopedKey deep;
  // The path just deleted can be created again, which gives the tree three levels below Tree to
  // remove.
  ASSERT_EQ(CreateKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Tree\\Branch\\Leaf\\Deeper", deep), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteTreeA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Tree"), ERROR_SUCCESS);
  ScopedKey tree;
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Tree", 0, KEY_READ, &tree), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteTreeA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Tree"), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryKeyTest, DeleteTreeWithoutSubkeyEmptiesTheKey) {
  ScopedKey key;
  ASSERT_EQ(CreateKey(HKEY_CURRENT_USER, "Software\\Options", key), ERROR_SUCCESS);
  ScopedKey child;
  ASSERT_EQ(CreateKey(key, "Child", child), ERROR_SUCCESS);
  ASSERT_EQ(SetDword(key, "v", 1), ERROR_SUCCESS);
  // With no subkey named, the contents go but the key stays, so the handle remains usable.
  EXPECT_EQ(RegDeleteTreeW(key, nullptr), ERROR_SUCCESS);
  EXPECT_TRUE(SubkeyNames(key).empty());
  // Error 2 is ERROR_FILE_NOT_FOUND: only the value is missing. A deleted key would give 1018.
  EXPECT_EQ(ReadString(key, "v"), "error 2");
  ScopedKey still;
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Options", 0, KEY_READ, &still), ERROR_SUCCESS);
}

TEST_F(RegistryKeyTest, CreatingBelowAReadOnlyHandleIsRefused) {
  ScopedKey writable;
  ASSERT_EQ(CreateKey(HKEY_LOCAL_MACHINE, "Software\\Existing", writable), ERROR_SUCCESS);
  ScopedKey readOnly;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software", 0, KEY_READ, &readOnly), ERROR_SUCCESS);
  ScopedKey opened;
  // Create on an existing key is just an open, so a read-only parent is enough. Only adding a key
  // needs more rights.
  EXPECT_EQ(RegCreateKeyExA(readOnly, "Existing", 0, nullptr, 0, KEY_READ, nullptr, &opened, nullptr), ERROR_SUCCESS);
  ScopedKey refused;
  EXPECT_EQ(RegCreateKeyExA(readOnly, "New", 0, nullptr, 0, KEY_READ, nullptr, &refused, nullptr), ERROR_ACCESS_DENIED);
}

TEST_F(RegistryKeyTest, HandleStaysInTheFolderItWasOpenedIn) {
  ScopedKey key;
  ASSERT_EQ(CreateKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\First", key), ERROR_SUCCESS);
  {
    // While this object lives, lookups from the predefined roots go to its folder. The end of the
    // block brings the fixture's folder back.
    TempRegistry other;
    // The write must land in the first folder, although the other one is now in force.
    ASSERT_EQ(SetDword(key, "v", 1), ERROR_SUCCESS);
    ScopedKey elsewhere;
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\First", 0, KEY_READ, &elsewhere), ERROR_FILE_NOT_FOUND);
  }
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExA(HKEY_LOCAL_MACHINE, nullptr, nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
  ScopedKey back;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\First", 0, KEY_READ, &back), ERROR_SUCCESS);
  // Finding "v" here shows that the write made inside the block went to the folder the handle was
  // opened in.
  EXPECT_EQ(RegQueryValueExA(back, "v", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
}

}  // namespace
}  // namespace quarnel::test
