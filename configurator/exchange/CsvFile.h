#pragma once
// The one CSV text file of the configurator, which every CSV reader and writer derives from. A
// subclass describes its table columns (headings and the types they are read in); this class
// owns the text conventions: delimiter, quoting with '"', records over several lines, the heading
// row that maps file fields to table columns, cell texts of values and back, line ends (CR LF on
// disk).
//
// Values are exchanged as one VARIANT per table column. Numbers, currency and dates always take
// the en-US forms whatever the locale; a double is written with the fewest significant digits
// (15 to 17) that read back as the same value; booleans are 1 and 0. An array cell holds its
// elements joined by ';' (strings in apostrophes).
//
// Reading is bounded: a record (its lines joined) over 1 MiB or with more than 16,384 fields is an
// invalid structure, found having read no further. A record whose fields are all empty is an
// empty record. Headings compare with trailing blanks cut.
//
// Failures throw CCsvFileException (causes 1 to 3) or, from the system, CFileException; after
// one the caller closes the file. The user-interface thread only.

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "configurator/exchange/CsvFileException.h"
#include "configurator/exchange/ExchangeUI.h"
#include "configurator/exchange/StdioFileEx.h"
#include "platform/com/ComVariant.h"

using CCsvRow = std::vector<CComVariant>;

inline constexpr size_t kCsvMaxRecordBytes = 1 << 20;
inline constexpr size_t kCsvMaxFields = 16384;

class CCsvFile {
 public:
  using modes = CStdioFileEx;

  CCsvFile() = default;
  virtual ~CCsvFile();
  CCsvFile(const CCsvFile&) = delete;
  CCsvFile& operator=(const CCsvFile&) = delete;

  // ---- the column set and the file's conventions ----
  virtual int GetColumnCount() = 0;
  virtual const std::vector<std::string>& GetColumnNames() = 0;
  virtual const std::vector<VARTYPE>& GetColumnTypes() = 0;
  // Null, or one flag per column: a flagged column must be in the heading row.
  virtual const std::vector<BOOL>* GetRequiredColumns() { return nullptr; }
  virtual BOOL AllowUnknownColumns() { return FALSE; }
  virtual char GetDelimiter() { return ','; }
  // The in-cell line-break switch: cells written with LF for CR LF, read with CR LF for every break.
  virtual BOOL GetExcelLineBreaks() { return FALSE; }
  virtual void CustomizeOpenDialog(SExchangeFileRequest&) {}
  virtual void CustomizeSaveDialog(SExchangeFileRequest&) {}
  virtual void AdjustReadFlags(UINT&) {}
  virtual void AdjustWriteFlags(UINT&) {}
  virtual BOOL HasHeaderRow() { return TRUE; }
  // Throw COleException when the value has no cell text.
  virtual std::string VariantToText(const VARIANT& value);
  virtual CComVariant TextToVariant(const std::string& text, VARTYPE type);

  // ---- opening and closing ----
  // Opens the file, writes the heading row into an empty file opened for writing, reads the
  // heading row and maps the columns.
  void Open(const std::string& path, UINT flags);
  // A stream the caller opened; the heading given (null: written or read as Open does).
  void Attach(const std::string& path, FILE* stream, UINT flags, const std::string* heading);
  FILE* Detach();
  void Close();
  // The file dialog (through the exchange's user interface); FALSE when cancelled.
  BOOL PromptForFile(std::string& path, bool open);
  BOOL PromptAndOpen(std::string& path, bool open);
  // The CSV file dialog's filter, extension and checks for the direction.
  static SExchangeFileRequest MakeFileRequest(bool open);
  const std::string& GetFilePath() const { return m_file.GetFilePath(); }
  // For files this program wrote itself: UTF-8 whatever they hold (see CStdioFileEx).
  void SetUtf8Only(bool utf8Only) { m_file.SetUtf8Only(utf8Only); }

  // ---- rows ----
  // Appends the row at the end of the file; the number of fields written.
  int WriteRow(const CCsvRow& values);
  // The next record into values; the cells converted, 0 at the end and for an empty record.
  int ReadRow(CCsvRow& values);
  // Whether the last ReadRow found the end of the file, and whether an unclosed record was lost there.
  bool IsAtEnd() const { return m_atEnd; }
  bool LostUnclosedRecord() const { return m_unclosed; }
  // The records from here to the end; then Rewind.
  int CountRows();
  void Rewind();

  // ---- building blocks ----
  std::string BuildHeader();
  // ignored, when given: the headings (none empty) that name no column and are let through.
  void ParseHeader(std::vector<UINT>& map, const std::string& heading, const std::string& fileName,
                   std::vector<std::string>* ignored = nullptr);
  int BuildRow(std::string& text, const CCsvRow& values, const std::string& fileName, const std::vector<UINT>& map);
  int ParseRow(CCsvRow& values, const std::string& record, const std::string& fileName,
               const std::vector<UINT>& map);
  // The table column (0-based) of a heading; -1 for none.
  int FindColumn(const std::string& heading);
  BOOL IsColumnInFile(int column) const;
  std::string GetLineEnd() const;
  // FALSE at the end of the file; cause 2 for a record too long.
  BOOL ReadRecord(std::string& record);
  const std::vector<UINT>& GetColumnMap() const { return m_map; }
  // The headings of the file's heading row that name no column, in file order.
  const std::vector<std::string>& GetIgnoredHeadings() const { return m_ignored; }

 protected:
  std::string ScalarToText(const VARIANT& value);
  CComVariant TextToScalar(const std::string& text, VARTYPE type);

  CStdioFileEx m_file;
  std::vector<UINT> m_map;  // per file field: table column + 1, 0 ignored
  std::vector<std::string> m_ignored;
  UINT m_flags = 0;
  bool m_atEnd = false;
  bool m_unclosed = false;

 private:
  std::string m_rowText;  // the row being written
  std::vector<std::string> m_fields;  // the row being read, split: kept, so that its texts keep their room
  void ReadOrWriteHeading();
  // The first physical line: cause 1 when there is none.
  void ReadHeadingLine(std::string& heading);
};

// A record of physical lines joined by LF until its quotes balance. FALSE at the end of the file
// (an unbalanced record is then lost; unclosed tells so); cause 2 when it outgrows the bound.
BOOL CsvReadRecord(CStdioFileEx& file, std::string& record, bool* unclosed = nullptr);
// Takes the next field off rest; FALSE when it cannot be split.
BOOL CsvExtractField(std::string& field, std::string& rest, char delimiter, char quote, BOOL excelLineBreaks);
BOOL CsvUnquote(std::string& field, char quote, BOOL excelLineBreaks);
std::string CsvQuote(const std::string& text, char quote, BOOL excelLineBreaks);
// The same, appended to out.
void CsvAppendQuoted(std::string& out, std::string_view text, char quote, BOOL excelLineBreaks);
std::string CsvLineEnd(UINT flags);
BOOL CsvIsBalanced(const std::string& record);

// A byte of a record that no configuration text may hold: a C0 control other than Tab, CR and LF,
// or a byte of no valid UTF-8 sequence (a sequence cut by the end of the record included).
struct SCsvBadByte {
  unsigned char byte = 0;
  size_t column = 0;  // the field it stands in, from 1
};
// The first bad byte of the record; FALSE when there is none.
BOOL CsvFindBadByte(std::string_view record, char delimiter, SCsvBadByte& bad);
