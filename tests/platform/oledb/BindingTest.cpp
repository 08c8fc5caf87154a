// Columns into a caller's record and parameters out of one, as DBBINDING describes them.

#include <cstddef>

#include "platform/oledb/BlobStream.h"
#include "tests/platform/oledb/OleDbTestSupport.h"

namespace quarnel::test {
namespace {

using platform::oledb::CBlobStream;

// Adds a one-value read to the database fixture, so that a test can state an SQL expression, a
// target type and a buffer size, and look at the value, status and length that come back.
class BindingTest : public DatabaseTest {
 protected:
  // Reads the one value of "SELECT expression" through a binding of type with a status part.
  HRESULT ReadOne(const std::wstring& expression, DBTYPE type, DBLENGTH maxLength, void* value, DBSTATUS* status,
                  DBLENGTH* length = nullptr) {
    // The expression is pasted into the statement as it stands, so the callers pass complete SQL
    // literals, quotes included.
    CComPtr<IRowset> rowset = Query(session_, L"SELECT " + expression);
    struct {
      BYTE value[64];
      DBSTATUS status;
      DBLENGTH length;
    } record;
    // The pattern makes a part that the provider leaves alone visible: an unwritten status would
    // not compare equal to an expected one.
    std::memset(&record, 0x55, sizeof record);
    // The offsets tell the provider where the three parts lie in this record. The maximum length
    // limits the text types; the callers pass 0 for the numbers.
    const HACCESSOR accessor =
        MakeAccessor(rowset, {Binding(1, type, offsetof(decltype(record), value), maxLength,
                                      offsetof(decltype(record), status), offsetof(decltype(record), length))});
    const HRESULT hr = MoveNext(rowset, accessor, &record);
    // All 64 bytes are copied whatever the type, so value must point to at least that many.
    std::memcpy(value, record.value, sizeof record.value);
    *status = record.status;
    if (length != nullptr) *length = record.length;
    return hr;
  }
};

TEST_F(BindingTest, NumbersDatesAndBooleansConvertWithStatuses) {
  // 70000 is above the 32767 of a two-byte integer and 5000000000 above the four-byte limit of
  // 2147483647, so both overflow. Text converts if it is a number. Any number but zero becomes
  // VARIANT_TRUE, which is -1 and not 1.
  struct Case {
    const wchar_t* expression;
    DBTYPE type;
    DBSTATUS status;
    double expected;  // the value read, as a double
  } cases[] = {
      {L"42", DBTYPE_I4, DBSTATUS_S_OK, 42},
      {L"'12'", DBTYPE_I4, DBSTATUS_S_OK, 12},
      {L"2.5", DBTYPE_I4, DBSTATUS_S_OK, 2},  // rounds half to even
      {L"-7", DBTYPE_I2, DBSTATUS_S_OK, -7},
      {L"70000", DBTYPE_I2, DBSTATUS_E_DATAOVERFLOW, 0},
      {L"5000000000", DBTYPE_I4, DBSTATUS_E_DATAOVERFLOW, 0},
      {L"'abc'", DBTYPE_I4, DBSTATUS_E_CANTCONVERTVALUE, 0},
      {L"1", DBTYPE_BOOL, DBSTATUS_S_OK, VARIANT_TRUE},
      {L"-1", DBTYPE_BOOL, DBSTATUS_S_OK, VARIANT_TRUE},
      {L"0", DBTYPE_BOOL, DBSTATUS_S_OK, 0},
      {L"2.5", DBTYPE_R8, DBSTATUS_S_OK, 2.5},
      {L"36526", DBTYPE_R8, DBSTATUS_S_OK, 36526},
      {L"36526.75", DBTYPE_DATE, DBSTATUS_S_OK, 36526.75},
      {L"200", DBTYPE_UI1, DBSTATUS_S_OK, 200},
      {L"NULL", DBTYPE_I4, DBSTATUS_S_ISNULL, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expression);
    BYTE value[64];
    DBSTATUS status = 0;
    const HRESULT hr = ReadOne(c.expression, c.type, 0, value, &status);
    EXPECT_EQ(status, c.status);
    // A NULL is a proper answer and leaves the result at S_OK; only a value that could not be
    // delivered turns it into an error.
    const bool failed = status != DBSTATUS_S_OK && status != DBSTATUS_S_ISNULL;
    EXPECT_EQ(hr, failed ? DB_E_ERRORSOCCURRED : S_OK);
    // Without an OK status there is no value to compare.
    if (status != DBSTATUS_S_OK) continue;
    double read = 0;
    // The bytes are read back at the width of the bound type. The default serves both DBTYPE_R8
    // and DBTYPE_DATE, since a date is stored as a double.
    switch (c.type) {
      case DBTYPE_I2: read = *reinterpret_cast<SHORT*>(value); break;
      case DBTYPE_BOOL: read = *reinterpret_cast<VARIANT_BOOL*>(value); break;
      case DBTYPE_I4: read = *reinterpret_cast<LONG*>(value); break;
      case DBTYPE_UI1: read = value[0]; break;
      default: read = *reinterpret_cast<double*>(value); break;
    }
    EXPECT_EQ(read, c.expected);
  }
}

TEST_F(BindingTest, TextIsCutToTheBufferAtACharacterBoundary) {
  // "Größe" is 5 characters and 7 bytes of UTF-8.
  struct Case {
    // The maximum length is in bytes and includes the terminator. With 7 bytes, 6 are left for
    // text, which G, r and the two-byte ö and ß fill; with 4, only 3 are left, and ö would need
    // the third and a fourth. The reported length is that of the whole text, so a caller can see
    // how much was cut.
    DBTYPE type;
    DBLENGTH maxLength;
    DBSTATUS status;
    std::wstring expected;
    DBLENGTH length;
  } cases[] = {
      {DBTYPE_STR, 8, DBSTATUS_S_OK, L"Größe", 7},
      {DBTYPE_STR, 7, DBSTATUS_S_TRUNCATED, L"Größ", 7},
      {DBTYPE_STR, 4, DBSTATUS_S_TRUNCATED, L"Gr", 7},  // ö would not fit whole
      {DBTYPE_STR, 1, DBSTATUS_S_TRUNCATED, L"", 7},
      {DBTYPE_WSTR, 6 * sizeof(wchar_t), DBSTATUS_S_OK, L"Größe", 5 * sizeof(wchar_t)},
      {DBTYPE_WSTR, 3 * sizeof(wchar_t), DBSTATUS_S_TRUNCATED, L"Gr", 5 * sizeof(wchar_t)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.maxLength);
    BYTE value[64];
    DBSTATUS status = 0;
    DBLENGTH length = 0;
    const HRESULT hr = ReadOne(L"'Größe'", c.type, c.maxLength, value, &status, &length);
    // Cut text is still a success, though one with a warning, unlike the failed conversions of
    // numbers.
    EXPECT_EQ(hr, c.status == DBSTATUS_S_OK ? S_OK : DB_S_ERRORSOCCURRED);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(length, c.length);
    // Both readings stop at the nul, so they also depend on the cut text being terminated.
    const std::wstring read = c.type == DBTYPE_STR ? platform::text::ToWide(reinterpret_cast<char*>(value))
                                                   : std::wstring(reinterpret_cast<wchar_t*>(value));
    EXPECT_EQ(read, c.expected);
  }
}

// With no status part the provider has nowhere to report a NULL, so the value itself must become
// zero or empty.
TEST_F(BindingTest, NullWithoutAStatusPartZeroesTheValue) {
  CComPtr<IRowset> rowset = Query(session_, L"SELECT NULL, NULL, 5");
  struct {
    char name[8];
    LONG number;
    LONG other;
  } record;
  // The filler is not zero, so the zeros checked below must have been written by the read.
  std::memset(&record, 'x', sizeof record);
  const HACCESSOR accessor = MakeAccessor(rowset, {Binding(1, DBTYPE_STR, offsetof(decltype(record), name), 8),
                                                  Binding(2, DBTYPE_I4, offsetof(decltype(record), number)),
                                                  Binding(3, DBTYPE_I4, offsetof(decltype(record), other))});
  EXPECT_EQ(MoveNext(rowset, accessor, &record), S_OK);
  // The whole text buffer is compared, not just its first byte.
  EXPECT_EQ(std::string(record.name, 8), std::string(8, '\0'));
  EXPECT_EQ(record.number, 0);
  EXPECT_EQ(record.other, 5);
  // The query has one row, so the second move finds the end.
  EXPECT_EQ(MoveNext(rowset, accessor, &record), DB_S_ENDOFROWSET);
}

TEST_F(BindingTest, VariantsFollowTheStorageClass) {
  // The variant's type comes from the value and not from a declared column type: 1 fits four bytes
  // and becomes VT_I4, while 5000000000 does not and becomes VT_I8.
  CComPtr<IRowset> rowset = Query(session_, L"SELECT 1, 2.5, 'x', x'0102', NULL, 5000000000");
  struct {
    VARIANT values[6];
    DBSTATUS statuses[6];
  } record{};
  std::vector<DBBINDING> bindings;
  for (int i = 0; i < 6; ++i) {
    // Values and statuses are two separate arrays, so the offsets advance by the size of their own
    // element. Column ordinals start at 1, the index at 0.
    bindings.push_back(Binding(i + 1, DBTYPE_VARIANT, offsetof(decltype(record), values) + i * sizeof(VARIANT), 0,
                               offsetof(decltype(record), statuses) + i * sizeof(DBSTATUS)));
  }
  ASSERT_EQ(MoveNext(rowset, MakeAccessor(rowset, bindings), &record), S_OK);
  const VARTYPE expected[] = {VT_I4, VT_R8, VT_BSTR, VT_ARRAY | VT_UI1, VT_NULL, VT_I8};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(record.values[i].vt, expected[i]) << i;
  EXPECT_EQ(record.values[0].lVal, 1);
  EXPECT_STREQ(record.values[2].bstrVal, L"x");
  EXPECT_EQ(record.statuses[4], DBSTATUS_S_ISNULL);
  EXPECT_EQ(record.values[5].llVal, 5000000000LL);
  // Frees the string and the byte array, which the variants own.
  for (auto& value : record.values) VariantClear(&value);
}

TEST_F(BindingTest, BlobsReadAsStreamsAndTextsByReference) {
  CComPtr<IRowset> rowset = Query(session_, L"SELECT x'000102FF', 'Größe'");
  struct {
    IUnknown* stream;
    DBLENGTH streamLength;
    char* text;
    DBLENGTH textLength;
  } record{};
  // Names the interface wanted for the column. The binding keeps only a pointer to it, so it has
  // to live at least as long as the binding is used.
  DBOBJECT object{STGM_READ, IID_ISequentialStream};
  DBBINDING streamBinding = Binding(1, DBTYPE_IUNKNOWN, offsetof(decltype(record), stream), 0, 0,
                                    offsetof(decltype(record), streamLength));
  streamBinding.pObject = &object;
  // With DBTYPE_BYREF the record receives a pointer to text instead of the text, so no buffer size
  // is given.
  const HACCESSOR accessor = MakeAccessor(
      rowset, {streamBinding, Binding(2, DBTYPE_STR | DBTYPE_BYREF, offsetof(decltype(record), text), 0, 0,
                                      offsetof(decltype(record), textLength))});
  ASSERT_EQ(MoveNext(rowset, accessor, &record), S_OK);
  rowset.Release();  // the values outlive their rowset
  CComPtr<ISequentialStream> stream;
  // QueryInterface adds a reference of its own, so the one that came with the record is given back
  // right after, and the smart pointer keeps the stream alive.
  ASSERT_EQ(record.stream->QueryInterface(&stream), S_OK);
  record.stream->Release();
  std::string bytes;
  EXPECT_EQ(platform::oledb::ReadWholeStream(stream, bytes), S_OK);
  // The length is given because the first byte is zero and would end a plain string.
  EXPECT_EQ(bytes, std::string("\x00\x01\x02\xFF", 4));
  EXPECT_EQ(record.streamLength, 4u);
  EXPECT_STREQ(record.text, "Größe");
  EXPECT_EQ(record.textLength, 7u);
  // The text was allocated for the caller, who must free it with the COM task allocator.
  CoTaskMemFree(record.text);
}

TEST_F(BindingTest, AccessorsRefuseBindingsThatCannotWork) {
  CComPtr<IRowset> rowset = Query(session_, L"SELECT 1, 2");
  CComPtr<IAccessor> accessor;
  ASSERT_EQ(rowset.QueryInterface(&accessor), S_OK);
  // In order: column 3 of a two-column rowset, a type that cannot be converted to, a value that
  // begins at byte 8 of an 8-byte row, and one good binding.
  const DBBINDING bindings[] = {Binding(3, DBTYPE_I4, 0), Binding(1, DBTYPE_GUID, 0), Binding(1, DBTYPE_I4, 8),
                                Binding(2, DBTYPE_I4, 0)};
  HACCESSOR handle = DB_NULL_HACCESSOR;
  DBBINDSTATUS statuses[4] = {};
  // One bad binding is enough to refuse the accessor, but each gets its own status, and the good
  // one is still marked OK.
  EXPECT_EQ(accessor->CreateAccessor(DBACCESSOR_ROWDATA, 4, bindings, 8, &handle, statuses), DB_E_ERRORSOCCURRED);
  EXPECT_EQ(handle, DB_NULL_HACCESSOR);
  EXPECT_EQ(statuses[0], DBBINDSTATUS_BADORDINAL);
  EXPECT_EQ(statuses[1], DBBINDSTATUS_UNSUPPORTEDCONVERSION);
  EXPECT_EQ(statuses[2], DBBINDSTATUS_BADBINDINFO);  // the value lies outside the row size
  EXPECT_EQ(statuses[3], DBBINDSTATUS_OK);
  // Only the good binding is passed, so the flags are what fails: a rowset takes no parameter
  // accessors.
  EXPECT_EQ(accessor->CreateAccessor(DBACCESSOR_PARAMETERDATA, 1, bindings + 3, 0, &handle, nullptr),
            DB_E_BADACCESSORFLAGS);
}

// The runtime binds "SELECT *" by position: a column added at the end changes nothing it reads,
// one inserted in the middle moves every later column.
TEST_F(BindingTest, SelectStarBindsByPosition) {
  RunDirect(path_, "CREATE TABLE T (A INTEGER, B INTEGER); INSERT INTO T VALUES (1, 2);");
  // Reads the first two columns by position, never by name. The values start at zero, so a move
  // that fails shows up as a wrong pair.
  auto readTwo = [&](const wchar_t* table) {
    CComPtr<IRowset> rowset = Query(session_, std::wstring(L"SELECT * FROM ") + table);
    LONG values[2] = {};
    MoveNext(rowset, MakeAccessor(rowset, {Binding(1, DBTYPE_I4, 0), Binding(2, DBTYPE_I4, sizeof(LONG))}), values);
    return std::pair(values[0], values[1]);
  };
  EXPECT_EQ(readTwo(L"T"), std::pair(1, 2));
  ASSERT_EQ(Exec(session_, L"ALTER TABLE T ADD COLUMN C INTEGER DEFAULT 9"), S_OK);
  EXPECT_EQ(readTwo(L"T"), std::pair(1, 2));
  // Here X stands second, so the read gives 7 where the 2 of column B might be expected.
  RunDirect(path_, "CREATE TABLE U (A INTEGER, X INTEGER, B INTEGER); INSERT INTO U VALUES (1, 7, 2);");
  EXPECT_EQ(readTwo(L"U"), std::pair(1, 7));
}

// Runs an INSERT whose eight values come from one record, through an accessor made for parameters.
class ParameterTest : public BindingTest {
 protected:
  // Shows several ways to pass a value: in place, text with its own length, an interface pointer,
  // a number that its status can turn into NULL, and text by pointer.
  struct Record {
    LONG id;
    char name[16];
    DBLENGTH nameLength;
    double rate;
    DATE stamp;
    VARIANT_BOOL simulate;
    IUnknown* data;
    LONG parent;
    DBSTATUS parentStatus;
    const wchar_t* sequenceText;
  };

  // The ordinals in the bindings are the positions of the question marks, so the column list, the
  // markers and the bindings must keep the same order. The caller's params is filled here and
  // points at the record, which has to stay alive through the call.
  HRESULT Insert(Record& record, DBPARAMS* params) {
    CComPtr<ICommandText> command = MakeCommand(
        session_,
        L"INSERT INTO Ports (ID, Name, Rate, Stamp, Simulate, Data, ParentID, Sequence) VALUES (?,?,?,?,?,?,?,?)");
    const std::vector<DBBINDING> bindings = {
        Binding(1, DBTYPE_I4, offsetof(Record, id), 0, 0, 0, DBPARAMIO_INPUT),
        Binding(2, DBTYPE_STR, offsetof(Record, name), sizeof record.name, 0, offsetof(Record, nameLength),
                DBPARAMIO_INPUT),
        Binding(3, DBTYPE_R8, offsetof(Record, rate), 0, 0, 0, DBPARAMIO_INPUT),
        Binding(4, DBTYPE_DATE, offsetof(Record, stamp), 0, 0, 0, DBPARAMIO_INPUT),
        Binding(5, DBTYPE_BOOL, offsetof(Record, simulate), 0, 0, 0, DBPARAMIO_INPUT),
        Binding(6, DBTYPE_IUNKNOWN, offsetof(Record, data), 0, 0, 0, DBPARAMIO_INPUT),
        Binding(7, DBTYPE_I4, offsetof(Record, parent), 0, offsetof(Record, parentStatus), 0, DBPARAMIO_INPUT),
        Binding(8, DBTYPE_WSTR | DBTYPE_BYREF, offsetof(Record, sequenceText), 0, 0, 0, DBPARAMIO_INPUT)};
    params->pData = &record;
    params->cParamSets = 1;
    params->hAccessor = MakeAccessor(command, bindings, DBACCESSOR_PARAMETERDATA);
    DBROWCOUNT affected = 0;
    // No rowset is asked for, hence the null interface id and the null last argument; the
    // statement only answers how many rows it changed.
    const HRESULT hr = command->Execute(nullptr, IID_NULL, params, &affected, nullptr);
    if (hr == S_OK) {
      // A failed statement leaves the count without meaning, so it is checked on success only.
      EXPECT_EQ(affected, 1);
    }
    return hr;
  }
};

TEST_F(ParameterTest, EveryTypeIsBoundNeverSpliced) {
  CComPtr<ISequentialStream> stream;
  ASSERT_EQ(CBlobStream::Create("\x01\x02\x03", 3, &stream), S_OK);
  Record record{};
  record.id = 7;
  const char name[] = "O'Neil\"; DROP";  // stays a value
  // Copied without its terminator: the bound length alone ends the text. Its 13 bytes fit the 16
  // of the buffer.
  std::memcpy(record.name, name, sizeof name - 1);
  record.nameLength = sizeof name - 1;
  record.rate = 0.5;
  record.stamp = 36526.25;
  record.simulate = VARIANT_TRUE;
  // A plain pointer that adds no reference; the smart pointer above must keep the stream alive
  // until the insert is done.
  record.data = stream;
  // The status decides: the parent value of 0 in the record is ignored and NULL is stored.
  record.parentStatus = DBSTATUS_S_ISNULL;
  record.sequenceText = L"12";
  DBPARAMS params{};
  ASSERT_EQ(Insert(record, &params), S_OK);
  // Joining a NULL with || would make the whole text NULL, so the parent goes through quote, and
  // the blob is shown as hex digits.
  EXPECT_EQ(QueryDirect(path_, "SELECT Name || '|' || Rate || '|' || Stamp || '|' || Simulate || '|' || hex(Data) "
                               "|| '|' || quote(ParentID) || '|' || Sequence FROM Ports WHERE ID = 7"),
            "O'Neil\"; DROP|0.5|36526.25|-1|010203|NULL|12");
}

TEST_F(ParameterTest, ALengthBeyondTheBufferRunsNothing) {
  Record record{};
  record.id = 8;
  record.nameLength = 1000;  // more than the 16 bytes bound
  record.sequenceText = L"1";
  DBPARAMS params{};
  // The length is checked against the bound size before the statement runs, so the table is still
  // empty afterwards.
  EXPECT_EQ(Insert(record, &params), DB_E_ERRORSOCCURRED);
  EXPECT_EQ(QueryDirect(path_, "SELECT count(*) FROM Ports"), "0");
  // A statement with a marker but no parameters at all is refused rather than run with NULL.
  EXPECT_EQ(Exec(session_, L"DELETE FROM Ports WHERE ID = ?"), DB_E_PARAMNOTOPTIONAL);
}

}  // namespace
}  // namespace quarnel::test
