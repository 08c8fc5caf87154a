// Data-link files: what the parser accepts and refuses, and data sources opened from them.

#include <fstream>

#include "platform/oledb/DataLinkFile.h"
#include "tests/platform/oledb/OleDbTestSupport.h"

namespace quarnel::test {
namespace {

using platform::oledb::CDataLinkFile;

// Builds data-link texts in memory or as files and follows them through the two stages of
// CDataLinkFile: Parse takes the bytes apart into a provider and name-value pairs, and
// BuildInitProperties turns the pairs into typed properties. OpenDataLink is then tested on whole
// files, from the link to a session on the database. The encoding helper here feeds both groups of
// tests.
std::string Utf16File(const std::wstring& text) {
  // The byte order mark of little-endian UTF-16; each unit below is written low byte first to
  // match.
  std::string bytes = "\xFF\xFE";
  for (wchar_t c : text) {
    // Where wchar_t has 32 bits, a character beyond the 16-bit range is one element and must be
    // split into two surrogates. For U+1F3ED, v is 0xF3ED, which gives the units 0xD83C and 0xDFED
    // and the bytes 3C D8 ED DF.
    if (c > 0xFFFF) {
      const char32_t v = c - 0x10000;
      for (char32_t unit : {0xD800 + (v >> 10), 0xDC00 + (v & 0x3FF)}) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
      }
    } else {
      bytes += static_cast<char>(c & 0xFF);
      bytes += static_cast<char>(c >> 8);
    }
  }
  return bytes;
}

// The quoted value contains a semicolon, an equals sign and single quotes, so a parser that merely
// splits at semicolons would tear it apart. The factory sign in the path needs a surrogate pair in
// UTF-16 and four bytes in UTF-8.
const wchar_t kLink[] =
    L"[oledb]\r\n; Everything after this line is an OLE DB initstring\r\n"
    L"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=C:\\Plant\\Anlage \U0001F3ED.mdb;"
    L"Mode=ReadWrite|Share Deny None;User ID=Admin;Extended Properties=\"a=1;b='2'\";Persist Security Info=False\r\n";

TEST(DataLinkFileTest, ReadsBothEncodings) {
  const std::string utf8 = platform::text::ToUtf8(kLink);
  // UTF-16 with its mark, UTF-8 without one and UTF-8 with one must all give the same result.
  for (const std::string& bytes : {Utf16File(kLink), utf8, "\xEF\xBB\xBF" + utf8}) {
    CDataLinkFile file;
    ASSERT_EQ(file.Parse(bytes.data(), bytes.size()), S_OK);
    EXPECT_EQ(file.Provider(), L"Microsoft.Jet.OLEDB.4.0");
    const auto& properties = file.Properties();
    // Provider is kept apart from the list. The other five entries stay in file order, so index 3
    // is Extended Properties.
    ASSERT_EQ(properties.size(), 5u);
    EXPECT_EQ(properties[0].first, L"Data Source");
    EXPECT_EQ(properties[0].second, L"C:\\Plant\\Anlage \U0001F3ED.mdb");
    EXPECT_EQ(properties[3].second, L"a=1;b='2'");

    std::vector<DBPROP> init;
    ASSERT_EQ(file.BuildInitProperties(init), S_OK);
    ASSERT_EQ(init.size(), 4u);  // Persist Security Info is not ours
    EXPECT_EQ(init[1].dwPropertyID, DBPROP_INIT_MODE);
    // Names joined by a bar are combined into one bit mask.
    EXPECT_EQ(init[1].vValue.lVal, DB_MODE_READWRITE | DB_MODE_SHARE_DENY_NONE);
    // The caller owns the variants that BuildInitProperties filled in.
    for (auto& property : init) VariantClear(&property.vValue);
  }
}

TEST(DataLinkFileTest, RefusesWhatIsNoDataLink) {
  // One byte too many, so the last UTF-16 unit is incomplete.
  const std::string odd = Utf16File(kLink) + "x";
  // The bytes 00 D8 are the unit 0xD800, a high surrogate with no low one after it. The length is
  // given because the first byte is zero and would end a C string.
  const std::string loneSurrogate = Utf16File(L"[oledb]\nProvider=A") + std::string("\x00\xD8", 2);
  // C3 announces a two-byte character, but 28 is no continuation byte.
  const std::string badUtf8 = "[oledb]\nProvider=\xC3\x28";
  // The case with the embedded zero gives its length, 20, so that the zero and the B after it stay
  // in the string. In the last case the filler alone has the maximum size, so the text before it
  // takes the whole over the limit.
  const std::string cases[] = {
      odd, loneSurrogate, badUtf8,
      "Provider=Microsoft.Jet.OLEDB.4.0",  // no section
      "[other]\nProvider=Microsoft.Jet.OLEDB.4.0",
      "[oledb]\n; only a comment\n",
      "[oledb]\nProvider=A;Data Source=\"unterminated",
      "[oledb]\nProvider=A;just words",
      "[oledb]\nProvider=A;Data Source=\"x\" tail",
      std::string("[oledb]\nProvider=A\0B", 20),
      "[oledb]\nProvider=A;" + std::string(CDataLinkFile::kMaxFileSize, 'x'),
  };
  for (const std::string& bytes : cases) {
    CDataLinkFile file;
    EXPECT_EQ(file.Parse(bytes.data(), bytes.size()), E_FAIL) << bytes.substr(0, 60);
  }
  CDataLinkFile file;
  const std::string badMode = "[oledb]\nProvider=A;Mode=Sometimes";
  // Parse does not judge values: an unknown mode is refused only when the properties are built,
  // and then none are handed out.
  ASSERT_EQ(file.Parse(badMode.data(), badMode.size()), S_OK);
  std::vector<DBPROP> init;
  EXPECT_EQ(file.BuildInitProperties(init), DB_E_ERRORSOCCURRED);
  EXPECT_TRUE(init.empty());
}

class DataLinkTest : public DatabaseTest {
 protected:
  std::wstring WriteLink(const std::string& name, const std::wstring& text) {
    const std::string path = folder_.File(name);
    // Binary mode keeps the encoded bytes as they are, and the temporary stream closes the file
    // before the path is returned.
    std::ofstream(path, std::ios::binary) << Utf16File(text);
    return platform::text::ToWide(path);
  }
};

TEST_F(DataLinkTest, OpensTheDatabaseItDescribes) {
  const std::wstring link =
      WriteLink("good.udl", L"[oledb]\r\nProvider=Microsoft.Jet.OLEDB.4.0;Data Source=" +
                                platform::text::ToWide(path_) + L";Mode=Read;User ID=Admin\r\n");
  CComPtr<IDBInitialize> init;
  ASSERT_EQ(platform::oledb::OpenDataLink(link, &init), S_OK);
  CComPtr<IDBCreateCommand> session = OpenSession(init);
  HRESULT hr = S_OK;
  Query(session, L"SELECT * FROM Ports", &hr);
  EXPECT_EQ(hr, S_OK);
  EXPECT_EQ(Exec(session, L"DELETE FROM Ports"), DB_SEC_E_PERMISSIONDENIED);  // Mode=Read
}

TEST_F(DataLinkTest, RefusesOtherProvidersAndMissingFiles) {
  CComPtr<IDBInitialize> init;
  EXPECT_EQ(platform::oledb::OpenDataLink(
                WriteLink("other.udl", L"[oledb]\nProvider=Other.Provider.1;Data Source=" +
                                           platform::text::ToWide(path_)),
                &init),
            CO_E_CLASSSTRING);
  // A link that names no provider is answered like one that names an unknown provider.
  EXPECT_EQ(platform::oledb::OpenDataLink(WriteLink("none.udl", L"[oledb]\nData Source=x.mdb"), &init),
            CO_E_CLASSSTRING);
  EXPECT_EQ(platform::oledb::OpenDataLink(platform::text::ToWide(folder_.File("absent.udl")), &init),
            STG_E_FILENOTFOUND);
  // Here the link file exists and the database does not; the code is the same as for an absent
  // link.
  EXPECT_EQ(platform::oledb::OpenDataLink(
                WriteLink("missing.udl", L"[oledb]\nProvider=Microsoft.Jet.OLEDB.4.0;Data Source=" +
                                             platform::text::ToWide(folder_.File("gone.mdb"))),
                &init),
            STG_E_FILENOTFOUND);
  // None of the four failures handed out an object.
  EXPECT_FALSE(init);
}

}  // namespace
}  // namespace quarnel::test
