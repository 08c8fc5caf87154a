// Keys under HKLM\SECURITY live in a hive file that only its owner can read.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/registry/registry.h"
#include "tests/support/TempRegistry.h"

namespace {

// Creates one key under SECURITY and one under SOFTWARE, then looks at the hive files on disk to
// see which key went where, and reads the secret back through the API. FileText returns an empty
// string when a file cannot be opened, so a search that finds nothing proves something only
// together with one that finds text.
std::string FileText(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST(RegistrySecureHiveTest, SecurityKeysGoToTheirOwnerOnlyFile) {
  quarnel::test::TempRegistry registry;
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "security\\Product\\RemoteUsers", 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const BYTE secret[4] = {1, 2, 3, 4};
  ASSERT_EQ(RegSetValueExA(key, "operator", 0, REG_BINARY, secret, sizeof(secret)), ERROR_SUCCESS);
  RegCloseKey(key);
  HKEY other = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Product", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &other,
                            nullptr),
            ERROR_SUCCESS);
  RegCloseKey(other);

  struct stat info {};
  ASSERT_EQ(stat((registry.Path() + "/HKLM-SECURITY.reg").c_str(), &info), 0);
  // The mask drops the file type bits; 0600 is read and write for the owner alone.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // "Product" occurs under both roots, so only "RemoteUsers" can tell the hives apart.
  EXPECT_EQ(FileText(registry.Path() + "/HKLM.reg").find("RemoteUsers"), std::string::npos);
  EXPECT_NE(FileText(registry.Path() + "/HKLM.reg").find("Product"), std::string::npos);

  BYTE read[4] = {};
  DWORD size = sizeof(read);
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SECURITY\\Product\\RemoteUsers", 0, KEY_READ, &key), ERROR_SUCCESS);
  EXPECT_EQ(RegQueryValueExA(key, "OPERATOR", nullptr, nullptr, read, &size), ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(read[3], 4);
}

}  // namespace
