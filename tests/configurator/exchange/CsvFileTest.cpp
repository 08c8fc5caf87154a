// The CSV layer: cell texts both ways, splitting records, headings, the file on disk, encodings
// and hostile input.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QLocale>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "configurator/database/OleException.h"
#include "tests/configurator/exchange/CsvTestSupport.h"

namespace quarnel::test {
namespace {

CComVariant Real(double value) { return CComVariant(value); }
CComVariant Long(LONG value) { return CComVariant(value); }
// An integer of another width.
template <typename Integer>
CComVariant Typed(VARTYPE type, Integer value) {
  // All value members of a variant begin at the same address, so copying the bytes to llVal sets
  // whichever member the type uses. The caller must give a type as wide as Integer.
  CComVariant typed;
  typed.vt = type;
  std::memcpy(&typed.llVal, &value, sizeof value);
  return typed;
}

CComVariant Date(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second) {
  // The fields that are not set, such as the milliseconds, stay zero from the initialiser.
  SYSTEMTIME time{};
  time.wYear = year;
  time.wMonth = month;
  time.wDay = day;
  time.wHour = hour;
  time.wMinute = minute;
  time.wSecond = second;
  CComVariant value;
  // The type is set by hand because a date is stored as a double, and the type alone tells the two
  // apart.
  value.vt = VT_DATE;
  SystemTimeToVariantTime(&time, &value.date);
  return value;
}

CComVariant Array(VARTYPE type, const std::vector<CComVariant>& elements, LONG lower = 0) {
  CComVariant value;
  // From here on the variant owns the array and destroys it with itself.
  value.vt = VT_ARRAY | type;
  value.parray = SafeArrayCreateVector(type, lower, static_cast<ULONG>(elements.size()));
  for (size_t i = 0; i < elements.size(); ++i) {
    LONG index = lower + static_cast<LONG>(i);
    CComVariant element = elements[i];
    // Works on a copy of the element, converted to the array's type, so that the bytes put into
    // the array have the width it expects.
    VariantChangeType(&element, &element, 0, type);
    // SafeArrayPutElement takes a string as the BSTR itself but any other type as a pointer to the
    // value. It copies the string, so element still frees its own.
    SafeArrayPutElement(value.parray, &index, type == VT_BSTR ? static_cast<void*>(element.bstrVal)
                                                              : static_cast<void*>(&element.llVal));
  }
  return value;
}

// The cell text of one value, or "cause n".
std::string Cell(const CComVariant& value, BOOL lineBreaks = FALSE) {
  // The file has a single column of the value's own type, so the text depends on the value and the
  // line break switch alone.
  CTestCsvFile file({"V"}, {static_cast<VARTYPE>(value.vt)}, ',', lineBreaks);
  std::string text;
  try {
    file.BuildRow(text, {value}, "f.csv", {1});
  } catch (const CCsvFileException& e) {
    // Turning the exception into text lets a test compare good and refused values in the same way.
    return "cause " + std::to_string(e.m_cause);
  }
  return text;
}

TEST(CsvCells, ValuesWriteInFixedFormsAndReadBackEqual) {
  const double third = 1.0 / 3;
  struct Case {
    CComVariant value;
    std::string cell;
  } cases[] = {
      {CComVariant(true), "1"},
      {CComVariant(false), "0"},
      {Real(1.5), "1.5"},
      {Real(0.1), "0.1"},
      {Real(third), "0.3333333333333333"},
      {Real(0.1 + 0.2), "0.30000000000000004"},
      {Real(M_PI / 2), "1.5707963267948966"},
      {Real(1E+20), "1E+20"},
      {CComVariant(static_cast<LONG>(-2147483647 - 1)), "-2147483648"},
      // 15 and 16 digits of the largest double read back beyond it.
      {Real(1.7976931348623157E+308), "1.7976931348623157E+308"},
      {Real(-0.0), "0"},
      {Typed(VT_UI1, BYTE{200}), "200"},
      {Typed(VT_I2, SHORT{-32768}), "-32768"},
      {Typed(VT_UI4, ULONG{4294967295u}), "4294967295"},
      {Typed(VT_I8, LONGLONG{-9223372036854775807LL - 1}), "-9223372036854775808"},
      {Date(2000, 1, 2, 15, 4, 5), "1/2/2000 3:04:05 PM"},
      {Text("a,b"), "\"a,b\""},
      {Text("say \"hi\""), "\"say \"\"hi\"\"\""},
      {Text("x\r\ny\tz\xC3\xA9"), "\"x\r\ny\tz\xC3\xA9\""},
      {Array(VT_BSTR, {Text("x"), Text("it's")}), "\"'x';'it''s'\""},
      {Array(VT_I4, {Long(1), Long(2), Long(3)}), "1;2;3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cell);
    EXPECT_EQ(Cell(c.value), c.cell);
    // Read back through a file of the value's type.
    CTestCsvFile file({"V"}, {c.value.vt == VT_BOOL ? VARTYPE{VT_I4} : c.value.vt});
    CCsvRow row;
    ASSERT_EQ(file.ParseRow(row, c.cell, "f.csv", {1}), 1);
    // A boolean is read back as an integer because its cell holds 1 or 0, whereas a true
    // VARIANT_BOOL is -1 and would not compare equal to 1.
    if (c.value.vt == VT_BOOL) {
      EXPECT_EQ(row[0].lVal, c.value.boolVal ? 1 : 0);
    } else if (c.value.vt & VT_ARRAY) {
      // VarCmp does not compare arrays, so the array is written once more and the two texts are
      // compared.
      EXPECT_EQ(Cell(row[0]), c.cell);
    } else {
      EXPECT_EQ(VarCmp(&row[0], &c.value, 1033, 0), VARCMP_EQ);
    }
  }
}

// With the switch on, a cell is written with LF alone, and LF, CR LF and a lone CR all come back
// as CR LF. With it off, the text is returned as it stands.
TEST(CsvCells, LineBreakSwitchWritesLfAndReadsCrLf) {
  EXPECT_EQ(Cell(Text("a\r\nb"), TRUE), "\"a\nb\"");
  for (const char* stored : {"a\nb", "a\r\nb", "a\rb"}) {
    CTestCsvFile on({"V"}, {VT_BSTR}, ',', TRUE);
    CCsvRow row;
    on.ParseRow(row, std::string("\"") + stored + "\"", "f.csv", {1});
    EXPECT_EQ(Utf8(row[0]), "a\r\nb") << stored;
  }
  CTestCsvFile off({"V"}, {VT_BSTR});
  CCsvRow row;
  off.ParseRow(row, "\"a\nb\"", "f.csv", {1});
  EXPECT_EQ(Utf8(row[0]), "a\nb");
}

TEST(CsvCells, ValuesWithoutCellTextAreCause3) {
  // Each bound gives a count and a lowest index, so this is a 2 by 2 array. A cell has room for a
  // single row of elements and cannot show the second dimension.
  SAFEARRAYBOUND bounds[2] = {{2, 0}, {2, 0}};
  CComVariant square;
  square.vt = VT_ARRAY | VT_I4;
  square.parray = SafeArrayCreate(VT_I4, 2, bounds);
  CComVariant null;
  null.vt = VT_NULL;
  // The middle value is an array whose index starts at 1. The cell text has no place for a lower
  // bound, so it is refused like the square array and the null.
  const std::vector<CComVariant> values = {square, Array(VT_I4, {Long(1)}, 1), null};
  for (const CComVariant& value : values)
    EXPECT_EQ(Cell(value), "cause 3");
}

TEST(CsvCells, ArrayCellsSplitAtSemicolons) {
  CTestCsvFile file({"V"}, {VT_ARRAY | VT_BSTR});
  struct Case {
    std::string cell;
    std::string back;  // as written again
  } cases[] = {
      {"'x';'it''s'", "\"'x';'it''s'\""},
      {"x';'it''s'", "\"'x';'it''s'\""},  // a spreadsheet dropped the first apostrophe
      {"'a';'b';", "\"'a';'b'\""},
  };
  // Comparing the text written from the result checks the split, the doubled apostrophes and the
  // repair of a missing first one together. A semicolon at the end adds no empty element.
  for (const Case& c : cases) EXPECT_EQ(Cell(file.TextToVariant(c.cell, VT_ARRAY | VT_BSTR)), c.back) << c.cell;
  // An empty cell means no value at all, not an array without elements.
  EXPECT_EQ(file.TextToVariant("", VT_ARRAY | VT_I4).vt, VT_EMPTY);
  // The two failures differ in kind: an apostrophe left open is an error of the file's structure,
  // while "x" among integers fails in the conversion of the value.
  EXPECT_THROW(file.TextToVariant("'a", VT_ARRAY | VT_BSTR), CCsvFileException);
  EXPECT_THROW(file.TextToVariant("1;x", VT_ARRAY | VT_I4), COleException);
}

TEST(CsvRecords, FieldsSplitAsSpreadsheetsWriteThem) {
  struct Case {
    const char* record;
    // An empty list marks a record that must be refused, so a record of empty fields is written
    // with three empty strings instead.
    std::vector<std::string> fields;  // empty: cause 2
    // ParseRow returns the number of columns, not of the fields found: "a,b" gives 3 with the last
    // one empty. Extra fields pass if they are empty, and a record with nothing in it gives 0.
    int count;
  } cases[] = {
      {"\"a\"\"b\",x,y", {"a\"b", "x", "y"}, 3},
      {"a\"\"b,x,y", {"a\"b", "x", "y"}, 3},
      {"a\"b,x,y", {}, 0},
      {"\"a\"  ,x,y", {"a", "x", "y"}, 3},
      {"\"a\" z,x,y", {}, 0},
      {"\"a", {}, 0},
      {" a,b  ,c\r", {" a", "b", "c"}, 3},
      {"a,b", {"a", "b", ""}, 3},
      {"a,b,c,d", {}, 0},
      {"a,b,c,,,", {"a", "b", "c"}, 3},  // padded by a spreadsheet
      {"a,b,c,\"\",", {"a", "b", "c"}, 3},
      {",,", {"", "", ""}, 0},  // all fields empty: an empty record
      {"\"\",\"\",\"\"", {"", "", ""}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    CTestCsvFile file({"A", "B", "C"}, {VT_BSTR, VT_BSTR, VT_BSTR});
    CCsvRow row;
    if (c.fields.empty()) {
      try {
        file.ParseRow(row, c.record, "f.csv", {1, 2, 3});
        // Reached only if ParseRow did not throw, which for these records is the failure.
        ADD_FAILURE() << "split";
      } catch (const CCsvFileException& e) {
        EXPECT_EQ(e.m_cause, 2);
      }
      continue;
    }
    EXPECT_EQ(file.ParseRow(row, c.record, "f.csv", {1, 2, 3}), c.count);
    // For an empty record the count is 0 and the row is not looked at.
    for (size_t i = 0; i < c.fields.size() && c.count > 0; ++i) EXPECT_EQ(Utf8(row[i]), c.fields[i]);
  }
}

TEST(CsvHeadings, MapFieldsToColumnsWithTrailingBlanksCut) {
  struct Case {
    const char* heading;
    BOOL allowUnknown;
    // The map holds one entry per heading, the number of its column counted from 1, with 0 for a
    // heading that names no column. "Outx" finds column 2 although the name given for it ends in a
    // blank, while a leading blank makes a name unknown.
    std::vector<UINT> map;  // empty: cause 2
  } cases[] = {
      {"\"Name\",\"Outx \"", FALSE, {1, 2}},
      {"Name,Outx ", FALSE, {1, 2}},  // unquoted, as a spreadsheet writes it
      {"\"Outx\",Name", FALSE, {2, 1}},
      {"\" Name\",Outx", FALSE, {}},
      {"\" Name\",Name", TRUE, {0, 1}},
      {"Name,Name,Outx", FALSE, {1, 1, 2}},
      {"Outx", TRUE, {}},  // the required Name is missing
      {"\"Name,Outx", FALSE, {}},
      {"", FALSE, {1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.heading);
    CTestCsvFile file({"Name", "Outx "}, {VT_BSTR, VT_BSTR});
    file.allowUnknown_ = c.allowUnknown;
    // Only Name must be present. Without this, the heading "Outx" alone would have no reason to be
    // refused.
    file.required_ = {TRUE, FALSE};
    std::vector<UINT> map;
    try {
      file.ParseHeader(map, c.heading, "f.csv");
      // In the cases that should throw, the expected map is empty, so a map that was built after
      // all is reported here. An empty heading is no such case: it gives the columns in their own
      // order.
      EXPECT_EQ(map, c.map);
    } catch (const CCsvFileException& e) {
      EXPECT_TRUE(c.map.empty());
      EXPECT_EQ(e.m_cause, 2);
    }
  }
}

TEST(CsvFile, WritesCrLfRowsWithoutByteOrderMarkAndReadsThemBack) {
  CsvFolder folder;
  const std::string path = folder.File("t.csv");
  {
    CTestCsvFile file({"Name", "Value"}, {VT_BSTR, VT_R8});
    file.Open(path, CStdioFileEx::modeCreate | CStdioFileEx::modeReadWrite);
    // The file is still open here, so the heading must have reached the disk by the end of Open.
    EXPECT_EQ(ReadBytes(path), "\"Name\",\"Value\"\r\n");
    EXPECT_EQ(file.WriteRow({Text("two\nlines\r\nhere"), Real(0.5)}), 2);
    EXPECT_EQ(file.WriteRow({Text("\xC2\xB0" "C"), CComVariant()}), 2);
    file.Close();
  }
  // Each LF is written as CR LF, inside quoted texts too, so the CR LF in the first text becomes
  // CR CR LF. Reading takes one CR away again, which restores both kinds of line break.
  EXPECT_EQ(ReadBytes(path), "\"Name\",\"Value\"\r\n\"two\r\nlines\r\r\nhere\",0.5\r\n\"\xC2\xB0" "C\",\r\n");
  // Existing rows, an empty line between them: read back, the empty line an empty record.
  WriteBytes(path, ReadBytes(path) + "\r\n\"last\",2\r\n");
  // The second column is read as text this time, so the check sees the characters 0.5 and not a
  // number.
  CTestCsvFile file({"Name", "Value"}, {VT_BSTR, VT_BSTR});
  file.Open(path, CStdioFileEx::modeRead);
  // The two rows, the empty line and the last row make 4. The heading is not counted, a text over
  // several lines counts once, and the next ReadRow still begins at the first row.
  EXPECT_EQ(file.CountRows(), 4);
  CCsvRow row;
  ASSERT_EQ(file.ReadRow(row), 2);
  EXPECT_EQ(Utf8(row[0]), "two\nlines\r\nhere");
  EXPECT_EQ(Utf8(row[1]), "0.5");
  ASSERT_EQ(file.ReadRow(row), 2);
  EXPECT_EQ(Utf8(row[0]), "\xC2\xB0" "C");
  // ReadRow returns 0 for an empty record as well as at the end, so a reader has to ask IsAtEnd
  // before it stops.
  EXPECT_EQ(file.ReadRow(row), 0);
  EXPECT_FALSE(file.IsAtEnd());
  ASSERT_EQ(file.ReadRow(row), 2);
  EXPECT_EQ(Utf8(row[0]), "last");
  EXPECT_EQ(file.ReadRow(row), 0);
  EXPECT_TRUE(file.IsAtEnd());
  EXPECT_FALSE(file.LostUnclosedRecord());
}

TEST(CsvFile, RowWrittenAfterReadingGoesAtTheEnd) {
  CsvFolder folder;
  const std::string path = folder.File("a.csv");
  CTestCsvFile file({"Name"}, {VT_BSTR});
  file.Open(path, CStdioFileEx::modeCreate | CStdioFileEx::modeReadWrite);
  // More than the reader takes at once, so that reading the first row leaves the position inside.
  const std::string filler(100, 'x');
  for (int i = 0; i < 2000; ++i) file.WriteRow({Text(filler)});
  // Reading starts again at the first row, while the write that follows must not overwrite the
  // rows there.
  file.Rewind();
  CCsvRow row;
  ASSERT_EQ(file.ReadRow(row), 1);
  file.WriteRow({Text("last")});
  file.Close();
  const std::string bytes = ReadBytes(path);
  // The heading takes 8 bytes, four letters with two quotes and CR LF. Each row takes 104, and
  // "last" takes 8 again, which makes 208016. A row written in the middle would leave the size
  // smaller.
  EXPECT_EQ(bytes.size(), 8 + 2000 * 104 + 8u);
  EXPECT_EQ(bytes.substr(bytes.size() - 8), "\"last\"\r\n");
}

// The encoding is chosen for the file as a whole. With no valid multi-byte sequence it is
// Windows-1252, so 0x80 becomes the euro sign. One valid sequence makes it UTF-8, and a lone 0xE9
// becomes the replacement character. A byte order mark must not become part of the first heading,
// or Name would not be found.
TEST(CsvFile, ReadsByteOrderMarkAndWindows1252Files) {
  struct Case {
    std::string bytes;
    std::vector<std::string> names;
  } cases[] = {
      {"\xEF\xBB\xBF\"Name\"\r\n\"\xC2\xB0" "C\"\r\n", {"\xC2\xB0" "C"}},
      {"Name\r\n\"\xB0" "C\"\r\n\x80\r\n", {"\xC2\xB0" "C", "\xE2\x82\xAC"}},
      // Valid UTF-8 and an invalid byte: UTF-8, the valid text unchanged (the import reports the other).
      {"Name\r\n\xC3\xA9\r\n\xE9\r\n", {"\xC3\xA9", "\xEF\xBF\xBD"}},
      // The only multi-byte sequence cut by the end of the file: Windows-1252.
      {"Name\r\n\xE9\r\n\xC3", {"\xC3\xA9", "\xC3\x83"}},
  };
  CsvFolder folder;
  for (const Case& c : cases) {
    const std::string path = folder.File("e.csv");
    WriteBytes(path, c.bytes);
    CTestCsvFile file({"Name"}, {VT_BSTR});
    file.Open(path, CStdioFileEx::modeRead);
    CCsvRow row;
    for (const std::string& name : c.names) {
      ASSERT_EQ(file.ReadRow(row), 1);
      EXPECT_EQ(Utf8(row[0]), name);
    }
    EXPECT_EQ(file.ReadRow(row), 0);
    EXPECT_TRUE(file.IsAtEnd());
  }
}

TEST(CsvFile, HostileInputIsRefusedOrEndsReading) {
  CsvFolder folder;
  const std::string path = folder.File("h.csv");
  // Gives the cause of the first refusal while the file is opened and read to its end, or 0 if
  // there was none.
  const auto cause = [&](const std::string& bytes, BOOL allowUnknown = FALSE) {
    WriteBytes(path, bytes);
    CTestCsvFile file({"Name"}, {VT_BSTR});
    file.allowUnknown_ = allowUnknown;
    try {
      file.Open(path, CStdioFileEx::modeRead);
      CCsvRow row;
      while (!file.IsAtEnd()) file.ReadRow(row);
    } catch (const CCsvFileException& e) {
      return e.m_cause;
    }
    return 0;
  };
  EXPECT_EQ(cause(""), 1);
  std::string fields;
  for (int i = 0; i < 1000000; ++i) fields += "x,";
  EXPECT_EQ(cause(fields + "\r\n"), 2);
  // The cut ends on an "x" without a comma, so the heading has exactly 16384 fields, the most that
  // are accepted. The next line has one more. Unknown headings are allowed in both, so that "x"
  // itself is not what fails.
  EXPECT_EQ(cause(fields.substr(0, 2 * 16384 - 1) + "\r\n", TRUE), 0);
  EXPECT_EQ(cause(fields.substr(0, 2 * 16385 - 1) + "\r\n", TRUE), 2);
  // A quoted record of many lines that together pass 1 MiB.
  std::string lines = "Name\r\n\"";
  // 20000 lines of 62 bytes make 1240000, above the 1048576 of 1 MiB. Since each line is short,
  // the limit has to apply to the joined record.
  for (int i = 0; i < 20000; ++i) lines += std::string(60, 'q') + "\r\n";
  EXPECT_EQ(cause(lines + "\"\r\n"), 2);
  // The limit itself is still accepted, without counting the line end. One byte more is refused.
  EXPECT_EQ(cause("Name\r\n" + std::string(kCsvMaxRecordBytes, 'a') + "\r\n"), 0);
  EXPECT_EQ(cause("Name\r\n" + std::string(kCsvMaxRecordBytes + 1, 'a') + "\r\n"), 2);
}

// The open quote takes in everything up to the end of the file, so the rows after it are lost.
// ReadRow reports this with 0 and no exception, as at a normal end, and LostUnclosedRecord is what
// tells the two apart.
TEST(CsvFile, UnclosedQuoteLosesTheRestAndSaysSo) {
  CsvFolder folder;
  const std::string path = folder.File("u.csv");
  std::string bytes = "Name\r\na\r\nb\r\n\"c\r\n";
  for (int i = 4; i <= 10000; ++i) bytes += "r" + std::to_string(i) + "\r\n";
  // The second content ends right inside the open quote, so the loss must be noticed without any
  // later line.
  for (const std::string& content : {bytes, std::string("Name\r\na\r\nb\r\n\"c")}) {
    WriteBytes(path, content);
    CTestCsvFile file({"Name"}, {VT_BSTR});
    file.Open(path, CStdioFileEx::modeRead);
    CCsvRow row;
    EXPECT_EQ(file.ReadRow(row), 1);
    EXPECT_EQ(file.ReadRow(row), 1);
    EXPECT_EQ(file.ReadRow(row), 0);
    EXPECT_TRUE(file.IsAtEnd());
    EXPECT_TRUE(file.LostUnclosedRecord());
  }
}

TEST(CsvFile, GigabyteLineIsRefusedHavingReadNoFurther) {
  CsvFolder folder;
  const std::string path = folder.File("big.csv");
  WriteBytes(path, "Name\r\n");
  // Extending the file this way fills it with zeros and no line end, at almost no cost in disk
  // space.
  ASSERT_EQ(truncate(path.c_str(), 1LL << 30), 0);  // a sparse line of zero bytes
  // The test opens the stream itself so that it can ask for the position afterwards.
  FILE* stream = std::fopen(path.c_str(), "rb");
  ASSERT_NE(stream, nullptr);
  CTestCsvFile file({"Name"}, {VT_BSTR});
  file.Attach(path, stream, CStdioFileEx::modeRead, nullptr);
  CCsvRow row;
  try {
    file.ReadRow(row);
    ADD_FAILURE() << "read";
  } catch (const CCsvFileException& e) {
    EXPECT_EQ(e.m_cause, 2);
    EXPECT_NE(e.GetErrorMessage().find("has invalid structure"), std::string::npos);
  }
  // The position stays below 2 MiB of the 1 GiB, so the reader gives up at its limit instead of
  // first taking in the whole line.
  EXPECT_LT(std::ftell(stream), 2L << 20);
  // Detach hands the stream back, so it is closed here and not by the file object as well.
  std::fclose(file.Detach());
}

TEST(CsvFile, NumbersKeepEnglishFormsUnderADecimalCommaLocale) {
  GermanNumbers german;
  // Without a German locale the checks would pass whether or not the code depends on it, so the
  // test is skipped instead.
  if (!german.Active()) GTEST_SKIP() << "no German locale can be had here";
  const QLocale saved;
  // The locale of the C library and the default of Qt are separate settings, and both have to be
  // German for the test to cover either way of formatting.
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  EXPECT_EQ(Cell(Real(1.5)), "1.5");
  EXPECT_EQ(Cell(Real(-1234.25)), "-1234.25");
  EXPECT_EQ(Cell(Date(2000, 1, 2, 15, 4, 5)), "1/2/2000 3:04:05 PM");
  CTestCsvFile file({"V", "D"}, {VT_R8, VT_DATE});
  CCsvRow row;
  // A value written as 1,5 would split into two cells here, which is why the file keeps the point
  // whatever the locale.
  ASSERT_EQ(file.ParseRow(row, "1.5,1/2/2000 3:04:05 PM", "f.csv", {1, 2}), 2);
  EXPECT_EQ(row[0].dblVal, 1.5);
  const CComVariant date = Date(2000, 1, 2, 15, 4, 5);
  EXPECT_EQ(row[1].date, date.date);
  // The default is shared by the whole process and must not reach the tests that follow.
  QLocale::setDefault(saved);
}

TEST(CsvFile, ErrorTexts) {
  AddExchangeStrings();
  EXPECT_EQ(CCsvFileException(1, "a.csv").GetErrorMessage(), "Can't read header data from file 'a.csv'.");
  // An empty path is replaced by a wording of its own, so the message never shows a pair of empty
  // quotes.
  EXPECT_EQ(CCsvFileException(3, "").GetErrorMessage(), "Can't convert value(s) from file 'an unnamed file'. ");
  EXPECT_EQ(CCsvFileException(0, "a").GetErrorMessage(), "No Error.");
}

}  // namespace
}  // namespace quarnel::test
