// The values of column default texts, and the database rule, which may only read.

#include <gtest/gtest.h>

#include "configurator/database/ColumnDefaults.h"
#include "tests/configurator/database/DatabaseTestSupport.h"

namespace quarnel::test {
namespace {

// Hands column default texts to EvaluateDefaultValue and checks the type of the returned variant
// as well as its value. The first test passes no session, so it covers the texts that get a value
// without a database. The second opens sessions on a copy of the template file to see which
// expressions the database computes, and then counts rows to show that the data stayed as it was.
TEST(ColumnDefaultsTest, TextsBecomeValues) {
  struct SCase {
    const char* text;
    VARTYPE type;
    std::wstring string;  // for VT_BSTR
    VARIANT_BOOL truth;   // for VT_BOOL
  };
  // Quotes must match at both ends: "abc' gives VT_EMPTY, while a lone ' gives an empty string.
  // Numbers stay strings, so -12 comes back as L"-12". Yes and No ignore case here, and Now()
  // gives nothing without a session.
  const std::vector<SCase> cases = {
      {"\"New Signal\"", VT_BSTR, L"New Signal", 0},
      {"'abc'", VT_BSTR, L"abc", 0},
      {"'", VT_BSTR, L"", 0},
      {"\"O\"\"Neil\"", VT_BSTR, L"O\"\"Neil", 0},  // nothing inside is unescaped
      {"\"abc'", VT_EMPTY, L"", 0},
      {"No", VT_BOOL, L"", VARIANT_FALSE},
      {"no", VT_BOOL, L"", VARIANT_FALSE},
      {"NO", VT_BOOL, L"", VARIANT_FALSE},
      {"Yes", VT_BOOL, L"", VARIANT_TRUE},
      {"true", VT_BOOL, L"", VARIANT_TRUE},
      {"0.333333333333333", VT_BSTR, L"0.333333333333333", 0},
      {"-12", VT_BSTR, L"-12", 0},
      {"Now()", VT_EMPTY, L"", 0},
      {"", VT_EMPTY, L"", 0},
  };
  for (const SCase& test : cases) {
    const CComVariant value = EvaluateDefaultValue(test.text, nullptr);
    EXPECT_EQ(value.vt, test.type) << test.text;
    if (test.type == VT_BSTR) {
      EXPECT_EQ(std::wstring(value.bstrVal), test.string) << test.text;
    } else if (test.type == VT_BOOL) {
      EXPECT_EQ(value.boolVal, test.truth) << test.text;
    }
  }
  // Unlike Now(), these two give the current time without a session. The clock moves on between
  // the two readings, so they are not compared in full.
  for (const char* now : {"getdate()", "Date()+Time()"}) {
    SYSTEMTIME before{};
    GetLocalTime(&before);
    const CComVariant value = EvaluateDefaultValue(now, nullptr);
    ASSERT_EQ(value.vt, VT_DATE) << now;
    SYSTEMTIME read{};
    VariantTimeToSystemTime(value.date, &read);
    EXPECT_EQ(read.wYear, before.wYear);
    EXPECT_EQ(read.wMilliseconds, 0);
  }
}

TEST(ColumnDefaultsTest, TheDatabaseRuleOnlyReads) {
  TempRegistry registry;
  TempFolder folder;
  const std::string path = folder.File("Defaults.mdb");
  CopyTemplateFile(path);
  CDataSource dataSource;
  CSession session;
  ASSERT_EQ(OpenTestSession(path, dataSource, session), S_OK);
  // The template has no table DUAL: the rule gives nothing.
  EXPECT_EQ(EvaluateDefaultValue("Now()", &session).vt, VT_EMPTY);

  // One row in DUAL, so that a select from it gives exactly one value.
  RunDirect(path, "CREATE TABLE DUAL (X INTEGER); INSERT INTO DUAL VALUES (1);");
  CDataSource again;
  CSession fresh;
  ASSERT_EQ(OpenTestSession(path, again, fresh), S_OK);
  // Neither quoted nor a plain number, so the database computes it and the result is an integer,
  // not a string.
  const CComVariant computed = EvaluateDefaultValue("6*7", &fresh);
  ASSERT_EQ(computed.vt, VT_I4);
  EXPECT_EQ(computed.lVal, 42);
  // A subquery that only reads is allowed.
  const CComVariant counted = EvaluateDefaultValue("(SELECT count(*) FROM Conversions)", &fresh);
  ASSERT_EQ(counted.vt, VT_I4);
  EXPECT_EQ(counted.lVal, 3);
  // A text that would change the database, or run a second statement, gives nothing and changes nothing.
  for (const char* hostile : {"1 FROM DUAL; DELETE FROM Conversions; SELECT 1",
                              "(SELECT 1) FROM DUAL; DROP TABLE Conversions --"}) {
    EXPECT_EQ(EvaluateDefaultValue(hostile, &fresh).vt, VT_EMPTY) << hostile;
  }
  // Counted through the path, apart from the session under test; 3 is the number found before the
  // two texts ran.
  EXPECT_EQ(Rows(path, "SELECT count(*) FROM Conversions"), "3;");
}

}  // namespace
}  // namespace quarnel::test
