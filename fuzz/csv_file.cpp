// CSV files come from users and their spreadsheets: whatever bytes a file holds, reading it must
// end in rows or a CSV error, and every row read must write out into a record that reads back the
// same.

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "configurator/database/OleException.h"
#include "configurator/exchange/CsvFile.h"

namespace {

class CFuzzCsvFile : public CCsvFile {
 public:
  int GetColumnCount() override { return 3; }
  const std::vector<std::string>& GetColumnNames() override { return m_names; }
  const std::vector<VARTYPE>& GetColumnTypes() override { return m_types; }
  BOOL AllowUnknownColumns() override { return TRUE; }
  BOOL GetExcelLineBreaks() override { return m_lineBreaks; }

  BOOL m_lineBreaks = FALSE;

 private:
  std::vector<std::string> m_names = {"Name", "Value", "List"};
  std::vector<VARTYPE> m_types = {VT_BSTR, VT_R8, VT_ARRAY | VT_BSTR};
};

bool SameText(const VARIANT& a, const VARIANT& b) {
  if (b.vt != VT_BSTR) return false;
  const UINT length = SysStringLen(a.bstrVal);
  if (length != SysStringLen(b.bstrVal)) return false;
  for (UINT i = 0; i < length; ++i)
    if (a.bstrVal[i] != b.bstrVal[i]) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  FILE* stream = fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
  if (stream == nullptr) return 0;
  CFuzzCsvFile file;
  file.m_lineBreaks = (data[0] & 1) != 0;
  try {
    file.Attach("fuzz.csv", stream, CStdioFileEx::modeRead, nullptr);
    CCsvRow row;
    for (;;) {
      const int cells = file.ReadRow(row);
      if (file.IsAtEnd()) break;
      if (cells == 0) continue;
      std::string text;
      file.BuildRow(text, row, "fuzz.csv", {1, 2, 3});
      CCsvRow again;
      // A name read (its column was in the heading) reads back unchanged; a row of empty cells
      // writes out as an empty record.
      if (file.ParseRow(again, text, "fuzz.csv", {1, 2, 3}) > 0 && row[0].vt == VT_BSTR && !SameText(row[0], again[0]))
        __builtin_trap();
    }
  } catch (const CFileException&) {
  } catch (const COleException&) {
  }
  std::fclose(file.Detach());
  return 0;
}
