// Port names as the configuration stores them, mapped to device paths through the registry.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "platform/registry/registry.h"
#include "platform/serial/serial.h"
#include "tests/support/TempRegistry.h"

namespace {

using platform::serial::ResolvePortPath;

class PortName : public ::testing::Test {
 protected:
  // Creates the map's key or opens the existing one, so repeated calls add values to one map. Type
  // and bytes are the caller's choice, which lets a test store a value that is not text.
  void Map(const char* name, DWORD type, const void* data, DWORD size) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, platform::serial::kPortMapKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
    RegCloseKey(key);
  }
  void MapText(const char* name, const char* path) {
    // The size counts the terminating null, so an empty path is stored as one byte.
    Map(name, REG_SZ, path, static_cast<DWORD>(std::strlen(path) + 1));
  }

  // Built anew with the fixture for each test, so a mapping made in one test cannot change
  // another's defaults.
  quarnel::test::TempRegistry registry_;
};

TEST_F(PortName, DefaultsAndAbsolutePaths) {
  const std::pair<const char*, const char*> cases[] = {
      {"COM1", "/dev/ttyS0"},         {"\\\\.\\COM1", "/dev/ttyS0"},       {"com3", "/dev/ttyS2"},
      {"\\\\.\\COM12", "/dev/ttyS11"}, {"/dev/ttyUSB0", "/dev/ttyUSB0"}, {"/tmp/link", "/tmp/link"},
  };
  for (const auto& [name, expected] : cases) {
    std::string path;
    EXPECT_EQ(ResolvePortPath(name, path), static_cast<DWORD>(ERROR_SUCCESS)) << name;
    EXPECT_EQ(path, expected) << name;
  }
}

TEST_F(PortName, NamesThatAreNoPortAreRefused) {
  for (const char* name : {"", "COM", "COM0", "COM01", "COMx", "COM1x", "LPT1", "ttyS0", "dev/ttyS0",
                           "\\\\.\\", "\\\\.\\/dev/ttyS0", "COM12345678901"}) {
    // Starts non-empty to prove that a refusal clears the output.
    std::string path = "unchanged";
    EXPECT_EQ(ResolvePortPath(name, path), static_cast<DWORD>(ERROR_FILE_NOT_FOUND)) << name;
    EXPECT_TRUE(path.empty()) << name;
  }
}

TEST_F(PortName, RegistryValueMapsThePort) {
  MapText("COM5", "/dev/ttyUSB1");
  std::string path;
  EXPECT_EQ(ResolvePortPath("\\\\.\\COM5", path), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(path, "/dev/ttyUSB1");
  // The map exists but has no COM6 value, so the default applies: 6 - 1 gives ttyS5.
  EXPECT_EQ(ResolvePortPath("COM6", path), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(path, "/dev/ttyS5");
}

TEST_F(PortName, MappingThatIsNoAbsolutePathIsRefused) {
  // A relative path, an empty text and a number: each is an error, not a reason to use the default
  // device.
  const DWORD number = 7;
  MapText("COM2", "ttyUSB0");
  MapText("COM3", "");
  Map("COM4", REG_DWORD, &number, sizeof number);
  for (const char* name : {"COM2", "COM3", "COM4"}) {
    std::string path;
    EXPECT_EQ(ResolvePortPath(name, path), static_cast<DWORD>(ERROR_BAD_PATHNAME)) << name;
    EXPECT_TRUE(path.empty()) << name;
  }
}

// A map that cannot be read says nothing about the port: falling back to the default device could
// open another line than the one configured.
TEST_F(PortName, UnreadableMapIsAnErrorNotTheDefaultDevice) {
  MapText("COM5", "/dev/ttyUSB1");
  const std::string hive = registry_.Path() + "/HKLM.reg";
  const std::pair<const char*, DWORD> cases[] = {
      {"not a hive", ERROR_REGISTRY_CORRUPT},
      {nullptr, ERROR_ACCESS_DENIED},  // the same map, writable by others
  };
  for (const auto& [text, expected] : cases) {
    if (text != nullptr) {
      std::ofstream(hive, std::ios::trunc) << text;
      ASSERT_EQ(chmod(hive.c_str(), 0644), 0);  // whatever the umask: only the content is wrong
    } else {
      // The first case left a corrupt hive, so it is removed and the mapping written again. The
      // mode changes last, leaving the permissions as the only thing wrong.
      ASSERT_EQ(unlink(hive.c_str()), 0);
      MapText("COM5", "/dev/ttyUSB1");
      ASSERT_EQ(chmod(hive.c_str(), 0666), 0);
    }
    std::string path = "unchanged";
    EXPECT_EQ(ResolvePortPath("COM5", path), expected);
    EXPECT_TRUE(path.empty()) << path;
  }
}

}  // namespace
