// HKEY_CLASSES_ROOT: the user's Software\Classes over the machine's.

#include <string>
#include <vector>

#include "tests/platform/registry/RegistryTestSupport.h"

namespace quarnel::test {
namespace {

// Checks the view that HKEY_CLASSES_ROOT gives of two Software\Classes keys merged into one. SetUp
// lays out a class that both hives have, one of the machine alone and one of the user alone. The
// first test reads and enumerates them through the merged root; the second writes and deletes
// through it, then opens the separate hives to see where a change landed.
class ClassesRootTest : public RegistryTest {
 protected:
  void SetUp() override {
    ScopedKey machine;
    ASSERT_EQ(CreateKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes\\Brevant.QuarnelDA.1", machine), ERROR_SUCCESS);
    ASSERT_EQ(SetString(machine, nullptr, "Ardentis"), ERROR_SUCCESS);
    ASSERT_EQ(SetString(machine, "MachineOnly", "m"), ERROR_SUCCESS);
    ScopedKey machineOther;
    ASSERT_EQ(CreateKey(HKEY_LOCAL_MACHINE, "Software\\Classes\\Machine.Class", machineOther), ERROR_SUCCESS);
    ScopedKey user;
    ASSERT_EQ(CreateKey(HKEY_CURRENT_USER, "Software\\Classes\\Brevant.QuarnelDA.1", user), ERROR_SUCCESS);
    ASSERT_EQ(SetString(user, nullptr, "Per user"), ERROR_SUCCESS);
    ScopedKey userOther;
    ASSERT_EQ(CreateKey(HKEY_CURRENT_USER, "Software\\Classes\\User.Class", userOther), ERROR_SUCCESS);
  }
};

TEST_F(ClassesRootTest, UserClassesOverrideMachineClasses) {
  ScopedKey merged;
  // Spelled in lower case on purpose: key names compare without case.
  ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "brevant.quarnelda.1", 0, KEY_READ, &merged), ERROR_SUCCESS);
  EXPECT_EQ(ReadString(merged, ""), "Per user");
  EXPECT_EQ(ReadString(merged, "MachineOnly"), "m");

  DWORD values = 0;
  ASSERT_EQ(RegQueryInfoKeyA(merged, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr,
                             nullptr, nullptr),
            ERROR_SUCCESS);
  // The unnamed value exists in both keys but counts once; MachineOnly is the second.
  EXPECT_EQ(values, 2u);

  std::vector<std::string> names;
  char name[64];
  DWORD chars = sizeof name;
  for (DWORD i = 0; RegEnumKeyExA(HKEY_CLASSES_ROOT, i, name, &chars, nullptr, nullptr, nullptr, nullptr) == 0; ++i) {
    names.emplace_back(name);
    // RegEnumKeyExA replaced the buffer size with the length of the name, so it is set again;
    // otherwise a longer name after a short one would not fit.
    chars = sizeof name;
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Brevant.QuarnelDA.1", "Machine.Class", "User.Class"}));
}

TEST_F(ClassesRootTest, WritesGoToTheMachineUnlessTheUserHasTheKey) {
  ScopedKey created;
  // Neither hive has this key, so it is created on the machine's side.
  ASSERT_EQ(CreateKey(HKEY_CLASSES_ROOT, "CLSID\\{1234}\\LocalServer32", created), ERROR_SUCCESS);
  ASSERT_EQ(SetString(created, nullptr, "/usr/bin/Quarnel"), ERROR_SUCCESS);
  ScopedKey machine;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Classes\\CLSID\\{1234}\\LocalServer32", 0, KEY_READ, &machine),
            ERROR_SUCCESS);
  EXPECT_EQ(ReadString(machine, ""), "/usr/bin/Quarnel");

  ScopedKey userKey;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "Brevant.QuarnelDA.1", 0, KEY_ALL_ACCESS, &userKey), ERROR_SUCCESS);
  // Here the user has the key, so the value goes to the user's copy although the machine has the
  // class as well.
  ASSERT_EQ(SetString(userKey, "Written", "u"), ERROR_SUCCESS);
  ScopedKey user;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Classes\\Brevant.QuarnelDA.1", 0, KEY_READ, &user),
            ERROR_SUCCESS);
  EXPECT_EQ(ReadString(user, "Written"), "u");

  // Deleting the user's key uncovers the machine's.
  ASSERT_EQ(RegDeleteTreeA(HKEY_CLASSES_ROOT, "Brevant.QuarnelDA.1"), ERROR_SUCCESS);
  ScopedKey uncovered;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "Brevant.QuarnelDA.1", 0, KEY_READ, &uncovered), ERROR_SUCCESS);
  EXPECT_EQ(ReadString(uncovered, ""), "Ardentis");
}

}  // namespace
}  // namespace quarnel::test
