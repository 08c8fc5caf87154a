// Values: every type through both text forms, the size contract of reads, names and errors.

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/platform/registry/RegistryTestSupport.h"

namespace quarnel::test {
namespace {

// Checks how values are stored, converted and answered. SetUp creates one key in the fixture's
// temporary registry, and the tests share it as key_, usually writing through one call form and
// reading through another. Query and QueryW follow the usual two-step read, first asking for the
// size and then for the data. Sizes are in bytes for both the A and the W functions, and a read
// overwrites the size it was given, so it must be set again before the next call.
class RegistryValueTest : public RegistryTest {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so tests can rely on key_ being
  // open.
  void SetUp() override { ASSERT_EQ(CreateKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Test", key_), ERROR_SUCCESS); }

  // The status goes back to the caller instead of being checked here, and the second read is
  // skipped once the first has failed. For an empty value data() may be null, which simply makes
  // the second call another size query.
  static std::vector<BYTE> Query(HKEY key, const char* name, DWORD& type, LONG& status) {
    DWORD size = 0;
    status = RegQueryValueExA(key, name, nullptr, &type, nullptr, &size);
    std::vector<BYTE> data(size);
    if (status == ERROR_SUCCESS) status = RegQueryValueExA(key, name, nullptr, &type, data.data(), &size);
    data.resize(size);
    return data;
  }

  // Expects both calls to succeed, so it suits only values that are known to exist.
  std::vector<BYTE> QueryW(const wchar_t* name, DWORD& type) {
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExW(key_, name, nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    std::vector<BYTE> data(size);
    EXPECT_EQ(RegQueryValueExW(key_, name, nullptr, &type, data.data(), &size), ERROR_SUCCESS);
    return data;
  }

  ScopedKey key_;
};

struct RoundTrip {
  const char* name;
  DWORD type;
  // Holds raw bytes rather than text: zeros may stand anywhere and a terminator is not implied.
  std::string bytes;
};

TEST_F(RegistryValueTest, EveryTypeComesBackAsStored) {
  // Explicit lengths keep the zeros, since a string built from a plain literal would stop at the
  // first one: "one\0two\0\0" is 3+1+3+1+1 = 9 bytes. "Unterminated" must come back as 7 bytes,
  // with no terminator added.
  const RoundTrip cases[] = {
      {"Number", REG_DWORD, std::string("\x2a\x00\x00\x80", 4)},
      {"Text", REG_SZ, std::string("Ardentis \xc3\xa9t\xc3\xa9\0", 15)},
      {"Unterminated", REG_SZ, "no zero"},
      {"Expand", REG_EXPAND_SZ, std::string("%HOME%\\x\0", 10)},
      {"Multi", REG_MULTI_SZ, std::string("one\0two\0\0", 9)},
      {"Binary", REG_BINARY, std::string("\0\x01\xff\n\"\\[]", 8)},
      {"Quad", REG_QWORD, std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8)},
      {"Empty", REG_SZ, ""},
      {"Odd\"name\\with=\nstuff", REG_SZ, std::string("\t\r\n\x01\x7f\xfe\0", 8)},
  };
  for (const RoundTrip& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(RegSetValueExA(key_, c.name, 0, c.type, reinterpret_cast<const BYTE*>(c.bytes.data()),
                             static_cast<DWORD>(c.bytes.size())),
              ERROR_SUCCESS);
  }
  // Read back from a copy of the file in another folder, which this process has never read.
  TempRegistry copy;
  // The fixture's key is still open here, so a value must be in the file once its set call has
  // returned.
  std::filesystem::copy_file(registry_.Path() + "/HKLM.reg", copy.Path() + "/HKLM.reg");
  ScopedKey reopened;
  // This open goes to the copy's folder because that registry is now in force; key_ would still
  // answer from the first one.
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "software\\test", 0, KEY_READ, &reopened), ERROR_SUCCESS);
  for (const RoundTrip& c : cases) {
    SCOPED_TRACE(c.name);
    DWORD type = 0;
    LONG status = 0;
    const std::vector<BYTE> data = Query(reopened, c.name, type, status);
    EXPECT_EQ(status, ERROR_SUCCESS);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(std::string(data.begin(), data.end()), c.bytes);
  }
}

TEST_F(RegistryValueTest, TextIsAnsweredInTheCallersForm) {
  const std::wstring wide = L"C:\\Data\\\u00e9t\u00e9.mdb";
  // The length is in bytes and includes the terminator, hence the multiplication by the character
  // size.
  ASSERT_EQ(RegSetValueExW(key_, L"FileName", 0, REG_SZ, reinterpret_cast<const BYTE*>(wide.c_str()),
                           static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);
  EXPECT_EQ(ReadString(key_, "FileName"), "C:\\Data\\\xc3\xa9t\xc3\xa9.mdb");

  ASSERT_EQ(SetString(key_, "Narrow", "\xc3\xa9"), ERROR_SUCCESS);
  DWORD type = 0;
  const std::vector<BYTE> data = QueryW(L"Narrow", type);
  // The letter takes two bytes in UTF-8 but one wide character, so with the terminator the answer
  // is two wide characters.
  ASSERT_EQ(data.size(), 2 * sizeof(wchar_t));
  wchar_t text[2];
  std::memcpy(text, data.data(), sizeof text);
  EXPECT_EQ(text[0], L'\u00e9');
  EXPECT_EQ(text[1], L'\0');

  // The inner and final zeros count: a, 0, b, c, 0, 0 are six characters, and all six must survive
  // the widening.
  const std::string multi("a\0bc\0\0", 6);
  ASSERT_EQ(RegSetValueExA(key_, "Multi", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(multi.data()), 6),
            ERROR_SUCCESS);
  EXPECT_EQ(QueryW(L"Multi", type).size(), 6 * sizeof(wchar_t));
}

TEST_F(RegistryValueTest, SizeContractOfReads) {
  ASSERT_EQ(SetString(key_, "Text", "0123456789"), ERROR_SUCCESS);
  DWORD size = 0;
  DWORD type = 0;
  ASSERT_EQ(RegQueryValueExA(key_, "Text", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 11u);
  EXPECT_EQ(type, REG_SZ);

  char small[4];
  size = sizeof small;
  // A buffer that is too small is answered with the size needed, 11 for ten digits and the
  // terminator, so the caller can allocate and retry.
  EXPECT_EQ(RegQueryValueExA(key_, "Text", nullptr, nullptr, reinterpret_cast<BYTE*>(small), &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 11u);

  // A REG_DWORD longer than four bytes does not fit a DWORD.
  const BYTE eight[8] = {1, 0, 0, 0, 2, 0, 0, 0};
  ASSERT_EQ(RegSetValueExA(key_, "Long", 0, REG_DWORD, eight, sizeof eight), ERROR_SUCCESS);
  DWORD value = 7;
  size = sizeof value;
  EXPECT_EQ(RegQueryValueExA(key_, "Long", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 8u);

  ASSERT_EQ(SetDword(key_, "ScanRate", 50), ERROR_SUCCESS);
  size = sizeof value;
  // A number is not text, so the wide function hands back the same four bytes.
  EXPECT_EQ(RegQueryValueExW(key_, L"SCANRATE", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size), ERROR_SUCCESS);
  EXPECT_EQ(value, 50u);
  EXPECT_EQ(type, REG_DWORD);
}

TEST_F(RegistryValueTest, NamesIgnoreCaseAndKeepTheirFirstSpelling) {
  ASSERT_EQ(SetDword(key_, "ScanRate", 1), ERROR_SUCCESS);
  ASSERT_EQ(SetDword(key_, "SCANRATE", 2), ERROR_SUCCESS);
  char name[32];
  DWORD chars = sizeof name;
  DWORD value = 0;
  DWORD size = sizeof value;
  // The second write replaced the data but not the name: "ScanRate" comes with the value 2.
  ASSERT_EQ(RegEnumValueA(key_, 0, name, &chars, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size),
            ERROR_SUCCESS);
  EXPECT_STREQ(name, "ScanRate");
  EXPECT_EQ(chars, 8u);
  EXPECT_EQ(value, 2u);
  chars = sizeof name;
  // Index 1 is already past the end, which shows that the two writes made a single value.
  EXPECT_EQ(RegEnumValueA(key_, 1, name, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
}

TEST_F(RegistryValueTest, DefaultValueHasTheEmptyName) {
  // Null and the empty string name the same value, so each step here may use either form.
  ASSERT_EQ(SetString(key_, nullptr, "Ardentis"), ERROR_SUCCESS);
  EXPECT_EQ(ReadString(key_, ""), "Ardentis");
  EXPECT_EQ(RegDeleteValueA(key_, ""), ERROR_SUCCESS);
  EXPECT_EQ(ReadString(key_, nullptr), "error 2");
}

TEST_F(RegistryValueTest, DeleteValue) {
  ASSERT_EQ(SetDword(key_, "Gone", 1), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValueW(key_, L"gone"), ERROR_SUCCESS);
  // The value was removed under another spelling, so this delete finds nothing.
  EXPECT_EQ(RegDeleteValueA(key_, "Gone"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(ReadString(key_, "Gone"), "error 2");
}

TEST_F(RegistryValueTest, BadArgumentsAreRefused) {
  DWORD value = 0;
  // A buffer without a size is refused. Since "x" was never stored, the argument check must come
  // before the lookup.
  EXPECT_EQ(RegQueryValueExA(key_, "x", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), nullptr),
            ERROR_INVALID_PARAMETER);
  DWORD reserved = 0;
  DWORD size = 4;
  EXPECT_EQ(RegQueryValueExA(key_, "x", &reserved, nullptr, nullptr, &size), ERROR_INVALID_PARAMETER);
  // Null data is refused when the length says there are bytes to read.
  EXPECT_EQ(RegSetValueExA(key_, "x", 0, REG_BINARY, nullptr, 4), ERROR_INVALID_PARAMETER);
  // Wide text must be whole characters.
  EXPECT_EQ(RegSetValueExW(key_, L"x", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"ab"), 5), ERROR_INVALID_PARAMETER);
  // Error 2 shows that neither refused write left a value behind.
  EXPECT_EQ(ReadString(key_, "x"), "error 2");
}

TEST_F(RegistryValueTest, ReadOnlyHandleCannotWrite) {
  ScopedKey readOnly;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Test", 0, KEY_READ, &readOnly), ERROR_SUCCESS);
  EXPECT_EQ(SetDword(readOnly, "x", 1), ERROR_ACCESS_DENIED);
  // The right is checked before the name: "x" does not exist yet, but the answer is access denied
  // and not "not found".
  EXPECT_EQ(RegDeleteValueA(readOnly, "x"), ERROR_ACCESS_DENIED);
  ScopedKey writeOnly;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Test", 0, KEY_SET_VALUE, &writeOnly), ERROR_SUCCESS);
  EXPECT_EQ(SetDword(writeOnly, "x", 1), ERROR_SUCCESS);
  // The value exists by now, so error 5, ERROR_ACCESS_DENIED, comes from the handle's missing read
  // right.
  EXPECT_EQ(ReadString(writeOnly, "x"), "error 5");
}

TEST_F(RegistryValueTest, BadHandlesAnswerInvalidHandle) {
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE", 0, KEY_READ, &key), ERROR_SUCCESS);
  ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  // A handle that was valid until it was closed, null, and two numbers that no open call in this
  // test returned.
  const HKEY bad[] = {key, nullptr, reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x12345)),
                      reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000003u))};
  for (HKEY handle : bad) {
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExA(handle, "x", nullptr, nullptr, nullptr, &size), ERROR_INVALID_HANDLE);
    EXPECT_EQ(SetDword(handle, "x", 1), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCloseKey(handle), ERROR_INVALID_HANDLE);
    // Starts as something other than null, so the check below proves that a failed open clears the
    // result.
    HKEY result = reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(1));
    EXPECT_EQ(RegOpenKeyExA(handle, "x", 0, KEY_READ, &result), ERROR_INVALID_HANDLE);
    EXPECT_EQ(result, nullptr);
  }
  // Closing a predefined root succeeds, although no call opened it.
  EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
}

}  // namespace
}  // namespace quarnel::test
