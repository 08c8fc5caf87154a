// The hive files: readable text, changes made by others picked up, unsafe and corrupt files refused
// and left alone.

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/registry/KeyNode.h"
#include "tests/platform/registry/RegistryTestSupport.h"
#include "tests/support/StandardErrorCapture.h"

namespace quarnel::test {
namespace {

using platform::registry::kMaxKeyDepth;
using platform::registry::kMaxKeyNameChars;
using platform::registry::kMaxValueNameChars;

// Tests the registry's text files from both sides: what the functions write is compared as text,
// and text put in place by ReplaceFile is read through the functions. Keys opened earlier stay in
// use while the file beneath them changes, so a read has to notice new contents. Refusals come in
// two kinds, ERROR_REGISTRY_CORRUPT for text that does not parse and ERROR_ACCESS_DENIED for a
// machine hive that others may write. Either way the file must keep its contents, and standard
// error names it once.
class HiveFileTest : public RegistryTest {
 protected:
  std::string HivePath(const char* stem) const { return registry_.Path() + "/" + stem + ".reg"; }

  // Binary mode keeps line ends as they are, so comparisons are exact. A missing file reads as an
  // empty text.
  std::string ReadFile(const std::string& path) const {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // Replaces a hive the way another process does: a new file renamed over the old one.
  void ReplaceFile(const std::string& path, const std::string& text) const {
    const std::string temp = path + ".other";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is renamed.
    std::ofstream(temp, std::ios::binary) << text;
    // Set outright because the umask could leave the file writable by the group, and a machine
    // hive like that is refused.
    chmod(temp.c_str(), 0644);
    // Both names are in one folder, so the rename swaps the file in one step and a reader finds
    // either the old or the new text whole.
    std::filesystem::rename(temp, path);
  }
};

TEST_F(HiveFileTest, HiveIsReadableTextWithSafeModes) {
  ScopedKey key;
  ASSERT_EQ(CreateKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Brevant\\Ardentis and Ardentis\\Configuration", key),
            ERROR_SUCCESS);
  ASSERT_EQ(SetString(key, "FileName", "/srv/quarnel/plant \"A\".mdb"), ERROR_SUCCESS);
  ASSERT_EQ(SetDword(key, "ScanRate", 50), ERROR_SUCCESS);
  const std::string text = ReadFile(HivePath("HKLM"));
  EXPECT_NE(text.find("[SOFTWARE\\Brevant\\Ardentis and Ardentis\\Configuration]\n"), std::string::npos) << text;
  // In the file a quote inside the text becomes \" and the string's terminating null is spelled
  // out as \0.
  EXPECT_NE(text.find("\"FileName\"=sz:\"/srv/quarnel/plant \\\"A\\\".mdb\\0\"\n"), std::string::npos) << text;
  // 50 is 3 * 16 + 2, hence 32 in hex, padded to eight digits.
  EXPECT_NE(text.find("\"ScanRate\"=dword:00000032\n"), std::string::npos) << text;

  struct stat st {};
  ASSERT_EQ(stat(HivePath("HKLM").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_FALSE(std::filesystem::exists(HivePath("HKCU")));  // nothing written there
}

TEST_F(HiveFileTest, ChangesMadeByOthersAreSeen) {
  ScopedKey key;
  ASSERT_EQ(CreateKey(HKEY_CURRENT_USER, "Software\\Brevant", key), ERROR_SUCCESS);
  ASSERT_EQ(SetString(key, "Text", "old"), ERROR_SUCCESS);
  // The key stays open over three swaps without a pause, so a check by a coarse modification time
  // alone could miss one.
  for (const char* next : {"new", "newer", "newest"}) {
    ReplaceFile(HivePath("HKCU"),
                std::string("Quarnel registry hive 1\n[Software\\Brevant]\n\"Text\"=sz:\"") + next + "\\0\"\n");
    EXPECT_EQ(ReadString(key, "Text"), next);
  }
}

TEST_F(HiveFileTest, HandEditedFileIsAccepted) {
  ReplaceFile(HivePath("HKLM"),
              "; written by hand\r\n"
              "Quarnel registry hive 1\r\n"
              "\r\n"
              "[SOFTWARE\\A\\B]\r\n"
              "@=expand_sz:\"%TEMP%\\\\x\\0\"\r\n"
              "\"Bytes\"=hex(3):0A,ff\r\n"
              "\"Empty\"=hex(3):\r\n");
  ScopedKey key;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\A\\B", 0, KEY_READ, &key), ERROR_SUCCESS);
  // A null name asks for the default value, written as @ in the file. The file's double backslash
  // is one in the value, and %TEMP% comes back unexpanded although the type is expand_sz.
  EXPECT_EQ(ReadString(key, nullptr), "%TEMP%\\x");
  BYTE bytes[4];
  DWORD size = sizeof bytes;
  ASSERT_EQ(RegQueryValueExA(key, "Bytes", nullptr, nullptr, bytes, &size), ERROR_SUCCESS);
  // 0A,ff is two bytes; upper and lower case hex digits are both accepted.
  EXPECT_EQ(size, 2u);
  EXPECT_EQ(bytes[1], 0xFF);
  ScopedKey a;
  // SOFTWARE\A has no section of its own; it exists because SOFTWARE\A\B does.
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\A", 0, KEY_READ, &a), ERROR_SUCCESS);
}

TEST_F(HiveFileTest, CorruptFileIsReportedAndNeverOverwritten) {
  std::string deep = "Quarnel registry hive 1\n[a";  // 200000 levels, whose freeing once overflowed the stack
  for (int level = 1; level < 200000; ++level) deep += "\\a";
  deep += "]\n";
  // Each text breaks the format in its own way: dword:12 has two digits where eight are needed, 1g
  // is no hex byte, \q is no known escape, and [A\\B] has two backslashes in a row.
  const std::string corrupt[] = {
      "",
      "not a hive\n",
      "Quarnel registry hive 1\n[SOFTWARE\n",
      "Quarnel registry hive 1\n[SOFTWARE]\n\"unterminated=sz:\"x\"\n",
      "Quarnel registry hive 1\n[SOFTWARE]\n\"x\"=dword:12\n",
      "Quarnel registry hive 1\n[SOFTWARE]\n\"x\"=hex(3):1g\n",
      "Quarnel registry hive 1\n[SOFTWARE]\n\"x\"=sz:\"bad escape \\q\"\n",
      "Quarnel registry hive 1\n[A\\\\B]\n",
      "Quarnel registry hive 1\n[SOFTWARE]\n\"x\"=unknown:1\n",
      "Quarnel registry hive 1\n[SOFTWARE\\" + std::string(256, 'k') + "]\n",
      deep,
  };
  for (const std::string& text : corrupt) {
    // Cut to 80 characters because the deep text is about 400000 long.
    SCOPED_TRACE(text.substr(0, 80));
    ReplaceFile(HivePath("HKLM"), text);
    ScopedKey key;
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE", 0, KEY_READ, &key), ERROR_REGISTRY_CORRUPT);
    EXPECT_EQ(CreateKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\New", key), ERROR_REGISTRY_CORRUPT);
    EXPECT_EQ(SetDword(HKEY_LOCAL_MACHINE, "x", 1), ERROR_REGISTRY_CORRUPT);
    // Neither creating a key nor setting a value may touch the file: a writer that took unreadable
    // text for an empty hive would wipe out what could still be mended by hand.
    EXPECT_EQ(ReadFile(HivePath("HKLM")), text);
  }
  // The other hive is unaffected, and a repaired file is read again.
  ScopedKey user;
  EXPECT_EQ(CreateKey(HKEY_CURRENT_USER, "Software", user), ERROR_SUCCESS);
  ReplaceFile(HivePath("HKLM"), "Quarnel registry hive 1\n[SOFTWARE]\n");
  ScopedKey repaired;
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE", 0, KEY_READ, &repaired), ERROR_SUCCESS);
}

// A refused file is named on standard error with its wrong line, once for each version of it.
TEST_F(HiveFileTest, ARefusedFileIsNamedOnceWithItsLine) {
  struct Case {
    std::string text;
    std::string problem;
  };
  const Case cases[] = {
      {"[SOFTWARE\\Brevant]\n\"FileName\"=sz:\"/a.mdb\"\n",
       "line 1: the first line that is no comment must be \"Quarnel registry hive 1\""},
      {"; mine\nQuarnel registry hive 1\n[SOFTWARE]\nFileName=/a.mdb\n",
       "line 4: a value line is \"name\"=sz:\"text\", dword:8 hex digits or hex(type):bytes"},
      {"", "it holds no \"Quarnel registry hive 1\" line"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.problem);
    ReplaceFile(HivePath("HKLM"), c.text);
    StandardErrorCapture standardError(HivePath("stderr"));
    // The text is compared whole, so a second or third message for the same file would fail the
    // test.
    for (int read = 0; read < 3; ++read) {
      ScopedKey key;
      EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE", 0, KEY_READ, &key), ERROR_REGISTRY_CORRUPT);
    }
    EXPECT_EQ(standardError.Text(), "The registry file " + HivePath("HKLM") + " is refused (" + c.problem +
                                        "); its keys read as missing until it is mended.\n");
  }
}

// Names and depths beyond the limits are refused at the functions too, so no hive is written that
// could not be read back.
TEST_F(HiveFileTest, NamesAndDepthsBeyondTheLimitsAreRefused) {
  std::string path = "SOFTWARE";
  // Starting at 1 for SOFTWARE itself, the loop makes a path of exactly kMaxKeyDepth keys, the
  // deepest that is allowed.
  for (std::size_t depth = 1; depth < kMaxKeyDepth; ++depth) path += "\\a";
  ScopedKey deepest;
  ASSERT_EQ(CreateKey(HKEY_LOCAL_MACHINE, path.c_str(), deepest), ERROR_SUCCESS);
  ScopedKey tooDeep;
  // Depth counts from the root of the hive and not from the handle, so a single further level is
  // already too much.
  EXPECT_EQ(CreateKey(deepest, "b", tooDeep), ERROR_INVALID_PARAMETER);
  // sizeof "SOFTWARE" is 9 with its terminator, which skips the name and the backslash and leaves
  // kMaxKeyDepth - 1 keys. Below Software\Classes these would end at kMaxKeyDepth + 1.
  EXPECT_EQ(CreateKey(HKEY_CLASSES_ROOT, path.c_str() + sizeof "SOFTWARE", tooDeep), ERROR_INVALID_PARAMETER);

  const std::string longest(kMaxKeyNameChars, 'k');
  ScopedKey key;
  EXPECT_EQ(CreateKey(HKEY_LOCAL_MACHINE, ("SOFTWARE\\" + longest + "k").c_str(), key), ERROR_INVALID_PARAMETER);
  // Opening checks the length as well: the answer is an invalid parameter and not a key that was
  // not found.
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, (longest + "k").c_str(), 0, KEY_READ, &key), ERROR_INVALID_PARAMETER);
  ASSERT_EQ(CreateKey(HKEY_LOCAL_MACHINE, ("SOFTWARE\\" + longest).c_str(), key), ERROR_SUCCESS);
  // The limits include their own value: a name of exactly that length works and one more character
  // is refused.
  const std::string value(kMaxValueNameChars, 'v');
  EXPECT_EQ(SetDword(key, value.c_str(), 1), ERROR_SUCCESS);
  EXPECT_EQ(SetDword(key, (value + "v").c_str(), 1), ERROR_INVALID_PARAMETER);

  ScopedKey reread;  // and what was written reads back
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &reread), ERROR_SUCCESS);
  EXPECT_EQ(ReadFile(HivePath("HKLM")).find(longest + "k"), std::string::npos);
}

TEST_F(HiveFileTest, MachineHiveWritableByOthersIsRefused) {
  ScopedKey key;
  ASSERT_EQ(CreateKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Brevant", key), ERROR_SUCCESS);
  ASSERT_EQ(SetString(key, "FileName", "/srv/db.mdb"), ERROR_SUCCESS);
  const std::string before = ReadFile(HivePath("HKLM"));
  // 0664 lets the group write and 0646 all others; either one is enough for a refusal.
  for (const mode_t mode : {0664, 0646}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(chmod(HivePath("HKLM").c_str(), mode), 0);
    // ReadString gives a failure as text with its code; 5 is ERROR_ACCESS_DENIED.
    EXPECT_EQ(ReadString(key, "FileName"), "error 5");
    EXPECT_EQ(SetString(key, "FileName", "/tmp/evil.mdb"), ERROR_ACCESS_DENIED);
    ScopedKey opened;
    // The merged classes root draws on the machine hive too, so it cannot be opened either.
    EXPECT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "", 0, KEY_READ, &opened), ERROR_ACCESS_DENIED);
    EXPECT_EQ(ReadFile(HivePath("HKLM")), before);
  }
  // The user's hive may be shared with the group; the folder of the machine hive may not.
  ScopedKey user;
  ASSERT_EQ(CreateKey(HKEY_CURRENT_USER, "Software", user), ERROR_SUCCESS);
  ASSERT_EQ(chmod(HivePath("HKCU").c_str(), 0664), 0);
  EXPECT_EQ(SetDword(user, "x", 1), ERROR_SUCCESS);
  ASSERT_EQ(chmod(HivePath("HKLM").c_str(), 0644), 0);
  // The key opened before the refusal works again as soon as the mode is right.
  EXPECT_EQ(ReadString(key, "FileName"), "/srv/db.mdb");
  // Whoever may write the folder can rename another file over the hive, so the file's own mode of
  // 0644 does not suffice.
  ASSERT_EQ(chmod(registry_.Path().c_str(), 0777), 0);
  EXPECT_EQ(ReadString(key, "FileName"), "error 5");
  ASSERT_EQ(chmod(registry_.Path().c_str(), 0700), 0);
}

// A machine hive refused for who may write it is named once with the reason: otherwise only a
// setting that reads as missing would show it.
TEST_F(HiveFileTest, AnUnsafeMachineHiveIsNamedOnceWithTheReason) {
  ScopedKey key;
  ASSERT_EQ(CreateKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Brevant", key), ERROR_SUCCESS);
  ASSERT_EQ(SetString(key, "FileName", "/srv/db.mdb"), ERROR_SUCCESS);
  // Each call has a capture of its own and reads three times, so the returned text must hold one
  // message for the problem of the moment.
  const auto readThrice = [&] {
    StandardErrorCapture standardError(HivePath("stderr"));
    for (int read = 0; read < 3; ++read) EXPECT_EQ(ReadString(key, "FileName"), "error 5");
    return standardError.Text();
  };
  // The part that both messages share; they differ in naming a file or a folder, and in "keys" or
  // "machine keys".
  const std::string reason = " is refused (users other than its owner may write it); its ";
  ASSERT_EQ(chmod(HivePath("HKLM").c_str(), 0664), 0);
  EXPECT_EQ(readThrice(), "The registry file " + HivePath("HKLM") + reason + "keys read as missing until it is mended.\n");
  // The file is mended before the folder is opened up, so the second message can only be about the
  // folder.
  ASSERT_EQ(chmod(HivePath("HKLM").c_str(), 0644), 0);
  ASSERT_EQ(chmod(registry_.Path().c_str(), 0777), 0);
  EXPECT_EQ(readThrice(),
            "The registry folder " + registry_.Path() + reason + "machine keys read as missing until it is mended.\n");
  ASSERT_EQ(chmod(registry_.Path().c_str(), 0700), 0);
  EXPECT_EQ(ReadString(key, "FileName"), "/srv/db.mdb");
}

}  // namespace
}  // namespace quarnel::test
