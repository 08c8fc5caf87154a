/*
 * Converts rows of VARIANTs to CSV text and back, and drives the file that holds them. Opening a
 * file settles its heading first, and ParseHeader turns that into m_map, which links each field
 * position to a column; WriteRow and ReadRow then depend on that map. Below them, BuildRow and
 * ParseRow split or join fields, while VariantToText and TextToVariant convert single cells.
 * Conversion failures travel as COleException or bad_alloc up to the row methods, which turn them
 * into CCsvFileException with the file name. m_flags, m_atEnd and m_unclosed carry the state of
 * the open file between calls.
 */
#include "configurator/exchange/CsvFile.h"

#include <charconv>
#include <cmath>
#include <filesystem>
#include <new>
#include <string_view>

#include "configurator/database/OleException.h"
#include "configurator/exchange/ExchangeStrings.h"
#include "platform/automation/Numeric.h"
#include "platform/automation/oleauto.h"
#include "platform/kernel/text.h"
#include "platform/ui/core/StringTable.h"

namespace {

constexpr LCID kEnglishUS = 1033;
constexpr char kQuote = '"';
constexpr char kArrayQuote = '\'';
constexpr char kArraySeparator = ';';

bool IsWhiteSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string_view TrimTrailingBlanks(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
  size_t at = 0;
  while ((at = text.find(from, at)) != std::string::npos) {
    text.replace(at, from.size(), to);
    // Stepping over the inserted text keeps it from being searched again; replacing LF by CRLF
    // would otherwise find its own LF for ever.
    at += to.size();
  }
  return text;
}

// CsvExtractField over a view, so that taking fields off a long record stays linear.
bool ExtractField(std::string& field, std::string_view& rest, char delimiter, char quote, BOOL excelLineBreaks) {
  field.clear();
  // An empty rest yields an empty field and success, which lets ParseRow read records with fewer
  // fields than headings. It also means that loops running until rest is empty do not see an empty
  // field after a final delimiter.
  if (rest.empty()) return true;
  if (rest.front() == quote) {
    size_t close = 1;
    for (;;) {
      close = rest.find(quote, close);
      if (close == std::string_view::npos) return false;
      // A doubled quote is content, so the search goes on behind it. With a comma as delimiter,
      // the input "a""b" ,c passes the pair, closes at the quote after b, skips the blank and
      // leaves c as the rest; the field is still a""b here and becomes a"b in CsvUnquote.
      if (close + 1 < rest.size() && rest[close + 1] == quote) {
        close += 2;
        continue;
      }
      break;
    }
    const size_t delimiterAt = rest.find(delimiter, close + 1);
    const size_t end = delimiterAt == std::string_view::npos ? rest.size() : delimiterAt;
    // Only white space may stand between the closing quote and the delimiter.
    for (size_t i = close + 1; i < end; ++i)
      if (!IsWhiteSpace(rest[i])) return false;
    field.assign(rest.substr(1, close - 1));
    rest = delimiterAt == std::string_view::npos ? std::string_view() : rest.substr(delimiterAt + 1);
  } else {
    // An unquoted field loses its trailing blanks and line-end characters but keeps leading ones.
    // A blank before an opening quote also leads here, and CsvUnquote then refuses the field
    // because its quotes are not doubled.
    const size_t delimiterAt = rest.find(delimiter);
    std::string_view text = rest.substr(0, delimiterAt);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.remove_suffix(1);
    field.assign(text);
    rest = delimiterAt == std::string_view::npos ? std::string_view() : rest.substr(delimiterAt + 1);
  }
  return CsvUnquote(field, quote, excelLineBreaks) != FALSE;
}

CComVariant TextVariant(const std::string& text) {
  const std::wstring wide = platform::text::ToWide(text);
  CComVariant value;
  value.vt = VT_BSTR;
  // The length is passed explicitly so that a null character inside the text does not cut it
  // short. A null result means memory ran out, which the row methods report as a conversion error.
  value.bstrVal = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
  if (value.bstrVal == nullptr) throw std::bad_alloc();
  return value;
}

}  // namespace

BOOL CsvIsBalanced(const std::string& record) {
  size_t quotes = 0;
  // A doubled quote adds two and leaves the parity alone, so an odd count means that a quoted
  // field is still open.
  for (char c : record) quotes += c == kQuote;
  return quotes % 2 == 0;
}

// Finds the first byte that is not acceptable text: a broken UTF-8 sequence or a control character
// other than tab, CR and LF. The column reported is the field's position in the record, counted
// from 1. Delimiters inside quotes do not count: in "a,b",X with a control byte at X, only the
// second comma advances the column, giving 2. A doubled quote switches the quoted state off and on
// again, so it needs no special case.
BOOL CsvFindBadByte(std::string_view record, char delimiter, SCsvBadByte& bad) {
  bad = SCsvBadByte();
  const auto* bytes = reinterpret_cast<const unsigned char*>(record.data());
  size_t column = 1;
  bool quoted = false;
  for (size_t i = 0; i < record.size();) {
    const unsigned char c = bytes[i];
    const int length = CStdioFileEx::Utf8SequenceLength(bytes + i, record.size() - i);
    if (length <= 0 || (c < 0x20 && c != '\t' && c != '\r' && c != '\n')) {
      bad.byte = c;
      bad.column = column;
      return TRUE;
    }
    if (c == kQuote) quoted = !quoted;
    else if (c == static_cast<unsigned char>(delimiter) && !quoted) ++column;
    i += static_cast<size_t>(length);
  }
  return FALSE;
}

BOOL CsvReadRecord(CStdioFileEx& file, std::string& record, bool* unclosed) {
  record.clear();
  if (unclosed != nullptr) *unclosed = false;
  std::string line;
  size_t quotes = 0;
  bool first = true;
  for (;;) {
    // From the second line on, one byte is set aside for the LF that joins the lines. The check
    // below must come before the subtraction in the ReadString call: with a record already at the
    // limit, the unsigned result would wrap to a huge allowance.
    const size_t joiner = first ? 0 : 1;
    if (record.size() + joiner > kCsvMaxRecordBytes) ThrowCsvFileException(CCsvFileException::invalidStructure, file.GetFilePath());
    switch (file.ReadString(line, kCsvMaxRecordBytes - record.size() - joiner)) {
      case CStdioFileEx::EReadResult::kTooLong:
        ThrowCsvFileException(CCsvFileException::invalidStructure, file.GetFilePath());
      case CStdioFileEx::EReadResult::kEnd:
        // Reaching the end after at least one line means a quote was never closed. The partial
        // record is dropped, and the flag is what tells this apart from an ordinary end of file.
        if (unclosed != nullptr) *unclosed = !first;
        record.clear();
        return FALSE;
      case CStdioFileEx::EReadResult::kLine:
        break;
    }
    if (!first) record += '\n';
    record += line;
    first = false;
    for (char c : line) quotes += c == kQuote;
    if (quotes % 2 == 0) return TRUE;
  }
}

// On failure rest is left as it was, although field may have changed. Each success moves the
// remaining text to the front of the string, so loops over a whole record use the view form
// instead.
BOOL CsvExtractField(std::string& field, std::string& rest, char delimiter, char quote, BOOL excelLineBreaks) {
  std::string_view view(rest);
  const bool split = ExtractField(field, view, delimiter, quote, excelLineBreaks);
  if (split) rest.erase(0, rest.size() - view.size());
  return split ? TRUE : FALSE;
}

BOOL CsvUnquote(std::string& field, char quote, BOOL excelLineBreaks) {
  if (field.find(quote) != std::string::npos) {
    std::string out;
    out.reserve(field.size());
    for (size_t i = 0; i < field.size(); ++i) {
      if (field[i] == quote) {
        // A quote must be followed by its twin; a lone one makes the text invalid. The result is
        // collected separately, so the field is untouched on this return.
        if (i + 1 >= field.size() || field[i + 1] != quote) return FALSE;
        ++i;
      }
      out += field[i];
    }
    field = std::move(out);
  }
  // Every kind of line break is first brought to LF and only then widened to CRLF. The order
  // matters: CRLF has to go before lone CR, or one break would become two. A text with CRLF, CR
  // and LF between its parts ends up with CRLF in all three places.
  if (excelLineBreaks && field.find('\r') != std::string::npos) {
    field = ReplaceAll(std::move(field), "\r\n", "\n");
    field = ReplaceAll(std::move(field), "\r", "\n");
  }
  if (excelLineBreaks && field.find('\n') != std::string::npos) field = ReplaceAll(std::move(field), "\n", "\r\n");
  return TRUE;
}

void CsvAppendQuoted(std::string& out, std::string_view text, char quote, BOOL excelLineBreaks) {
  out.reserve(out.size() + text.size() + 2);
  out += quote;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // A spreadsheet's cell breaks its lines with LF alone.
    if (excelLineBreaks && c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    // Doubling the quote is what CsvUnquote undoes: a"b is written as "a""b".
    if (c == quote) out += quote;
    out += c;
  }
  out += quote;
}

std::string CsvQuote(const std::string& text, char quote, BOOL excelLineBreaks) {
  std::string quoted;
  CsvAppendQuoted(quoted, text, quote, excelLineBreaks);
  return quoted;
}

std::string CsvLineEnd(UINT flags) { return (flags & CStdioFileEx::typeBinary) ? "\r\n" : "\n"; }

CCsvFile::~CCsvFile() = default;

// ---- values ----

namespace {

template <typename Integer>
std::string IntegerText(Integer value) {
  // The longest 64-bit values take 20 characters including a minus sign. to_chars writes no
  // terminating null, hence the construction from the end pointer.
  char buffer[24];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  return std::string(buffer, end);
}

// Whether the text reads back as the same double. The text is the automation layer's own decimal
// form, which it reads correctly rounded, as from_chars does.
bool ReadsBackAs(const std::string& text, double value) {
  double back = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), back);
  return result.ec == std::errc() && result.ptr == text.data() + text.size() && back == value;
}

}  // namespace

std::string CCsvFile::ScalarToText(const VARIANT& value) {
  // The common types straight to their text, as the automation layer's conversion writes them.
  switch (value.vt) {
    case VT_EMPTY: return std::string();
    case VT_BOOL: return value.boolVal ? "1" : "0";
    case VT_BSTR:
      // The counted length keeps embedded nulls, and a null BSTR counts as length 0 and gives
      // empty text.
      return platform::text::ToUtf8(std::wstring_view(value.bstrVal, SysStringLen(value.bstrVal)));
    // The cast keeps -1 from being written as 255 where plain char is unsigned.
    case VT_I1: return IntegerText(static_cast<signed char>(value.cVal));
    case VT_UI1: return IntegerText(value.bVal);
    case VT_I2: return IntegerText(value.iVal);
    case VT_UI2: return IntegerText(value.uiVal);
    case VT_I4: return IntegerText(value.lVal);
    case VT_UI4: return IntegerText(value.ulVal);
    case VT_I8: return IntegerText(value.llVal);
    case VT_UI8: return IntegerText(value.ullVal);
    case VT_INT: return IntegerText(value.intVal);
    case VT_UINT: return IntegerText(value.uintVal);
    default:
      break;
  }
  if (value.vt == VT_R8 || value.vt == VT_R4) {
    // The fewest digits that read back as the same value: 15 (7) digits alone change values such as 1/3.
    const bool single = value.vt == VT_R4;
    const double real = single ? value.fltVal : value.dblVal;
    const int fewest = single ? automation::kR4Digits : automation::kR8Digits;
    const auto readsBack = [&](const std::string& text) {
      // A finite double reads back here as the automation layer reads it (correctly rounded); a
      // single goes through a double there, so it takes the layer's own way.
      if (!single && std::isfinite(real)) return ReadsBackAs(text, real);
      CComVariant back;
      const CComVariant source = TextVariant(text);
      if (FAILED(VariantChangeTypeEx(&back, &source, kEnglishUS, VARIANT_NOUSEROVERRIDE, value.vt))) return false;
      return single ? back.fltVal == value.fltVal : back.dblVal == value.dblVal;
    };
    // Tries up to three precisions and stops at the first that survives the round trip. For a
    // double, 0.1 passes with 15 digits, while 1/3 needs 16: 0.3333333333333333. A value that
    // never compares equal, such as NaN, runs through all three and keeps the last text.
    std::string text;
    for (int digits = fewest; digits <= fewest + 2; ++digits) {
      text = automation::FormatReal(real, digits);
      if (readsBack(text)) break;
    }
    return text;
  }
  // The remaining types are converted under a fixed locale without user overrides, so that a file
  // written on one machine reads the same on another with different regional settings.
  // TextToScalar uses the same locale and flag; the two must stay in step.
  CComVariant text;
  const HRESULT hr = VariantChangeTypeEx(&text, &value, kEnglishUS, VARIANT_NOUSEROVERRIDE, VT_BSTR);
  if (FAILED(hr)) throw COleException(hr);
  return platform::text::ToUtf8(std::wstring_view(text.bstrVal, SysStringLen(text.bstrVal)));
}

std::string CCsvFile::VariantToText(const VARIANT& value) {
  if (!(value.vt & VT_ARRAY)) return ScalarToText(value);
  SAFEARRAY* array = (value.vt & VT_BYREF) ? (value.pparray != nullptr ? *value.pparray : nullptr) : value.parray;
  LONG lower = 0;
  // Only one-dimensional arrays starting at index 0 are accepted, since TextToVariant rebuilds
  // just that shape and a cell has no room for other bounds.
  if (array == nullptr || SafeArrayGetDim(array) != 1 || FAILED(SafeArrayGetLBound(array, 1, &lower)) || lower != 0)
    throw COleException(DISP_E_TYPEMISMATCH);
  const VARTYPE elementType = value.vt & VT_TYPEMASK;
  const BOOL lineBreaks = GetExcelLineBreaks();
  std::string cell;
  const ULONG count = array->rgsabound[0].cElements;
  for (LONG i = 0; i < static_cast<LONG>(count); ++i) {
    void* element = nullptr;
    HRESULT hr = SafeArrayPtrOfIndex(array, &i, &element);
    if (FAILED(hr)) throw COleException(hr);
    // The element is viewed in place through a by-reference VARIANT and then copied by value into
    // item, which owns and frees the copy. For an array of VARIANTs this brings out the inner
    // type, which is why the quoting below looks at item.vt and not at elementType.
    VARIANT reference;
    VariantInit(&reference);
    reference.vt = elementType | VT_BYREF;
    reference.byref = element;
    CComVariant item;
    hr = VariantCopyInd(&item, &reference);
    if (FAILED(hr)) throw COleException(hr);
    std::string text = ScalarToText(item);
    if (item.vt == VT_BSTR) text = CsvQuote(text, kArrayQuote, lineBreaks);
    if (i > 0) cell += kArraySeparator;
    cell += text;
  }
  // The elements a and b'c first become 'a';'b''c' and then get the outer double quotes, which
  // protect delimiters and line breaks inside them. BuildRow adds no quotes of its own to an array
  // cell.
  return elementType == VT_BSTR ? CsvQuote(cell, kQuote, lineBreaks) : cell;
}

CComVariant CCsvFile::TextToScalar(const std::string& text, VARTYPE type) {
  CComVariant source = TextVariant(text);
  if (type == VT_BSTR) return source;
  CComVariant value;
  const HRESULT hr = VariantChangeTypeEx(&value, &source, kEnglishUS, VARIANT_NOUSEROVERRIDE, type);
  if (FAILED(hr)) throw COleException(hr);
  return value;
}

CComVariant CCsvFile::TextToVariant(const std::string& text, VARTYPE type) {
  if (!(type & VT_ARRAY)) return TextToScalar(text, type);
  // Empty text becomes an empty VARIANT, not an array without elements.
  if (text.empty()) return CComVariant();
  const VARTYPE elementType = type & VT_TYPEMASK;
  std::string cell = text;
  // A spreadsheet drops the apostrophe that opens a cell.
  if (elementType == VT_BSTR && cell.back() == kArrayQuote && cell.front() != kArrayQuote) cell.insert(0, 1, kArrayQuote);
  std::vector<std::string> pieces;
  std::string_view rest(cell);
  const BOOL lineBreaks = GetExcelLineBreaks();
  while (!rest.empty()) {
    std::string piece;
    if (!ExtractField(piece, rest, kArraySeparator, kArrayQuote, lineBreaks))
      ThrowCsvFileException(CCsvFileException::invalidStructure, GetFilePath());
    pieces.push_back(std::move(piece));
  }
  SAFEARRAY* array = SafeArrayCreateVector(elementType, 0, static_cast<ULONG>(pieces.size()));
  if (array == nullptr) throw COleException(DISP_E_TYPEMISMATCH);
  CComVariant result;
  // From here result owns the array, so an exception while filling it frees the array along with
  // the elements already stored.
  result.vt = type;
  result.parray = array;
  try {
    for (LONG i = 0; i < static_cast<LONG>(pieces.size()); ++i) {
      CComVariant element = TextToScalar(pieces[i], elementType == VT_VARIANT ? VARTYPE{VT_BSTR} : elementType);
      // SafeArrayPutElement takes a BSTR itself but a pointer to anything else. The other scalar
      // members of the union share one address, so that of llVal serves them all; a DECIMAL
      // overlays the whole VARIANT and needs its own. The call stores a copy, so element still
      // frees its value.
      void* data = elementType == VT_VARIANT ? static_cast<void*>(&element)
                   : elementType == VT_BSTR  ? static_cast<void*>(element.bstrVal)
                   : elementType == VT_DECIMAL ? static_cast<void*>(&element.decVal)
                                              : static_cast<void*>(&element.llVal);
      if (FAILED(SafeArrayPutElement(array, &i, data))) throw COleException(DISP_E_TYPEMISMATCH);
    }
  } catch (const COleException&) {
    throw COleException(DISP_E_TYPEMISMATCH);
  } catch (const std::bad_alloc&) {
    throw COleException(DISP_E_TYPEMISMATCH);
  }
  return result;
}

// ---- headings and records ----

std::string CCsvFile::BuildHeader() {
  std::string heading;
  const std::vector<std::string>& names = GetColumnNames();
  const char delimiter = GetDelimiter();
  for (int i = 0; i < GetColumnCount(); ++i) {
    if (i > 0) heading += delimiter;
    heading += CsvQuote(names[i], kQuote, GetExcelLineBreaks());
  }
  return heading;
}

int CCsvFile::FindColumn(const std::string& heading) {
  // Both sides cut: a heading ending in a blank ("Outx ") read back unquoted lost its blank, and
  // its column was ignored.
  const std::string_view wanted = TrimTrailingBlanks(heading);
  const std::vector<std::string>& names = GetColumnNames();
  // The first matching column wins, and the comparison is case-sensitive.
  for (int i = 0; i < GetColumnCount(); ++i)
    if (TrimTrailingBlanks(names[i]) == wanted) return i;
  return -1;
}

BOOL CCsvFile::IsColumnInFile(int column) const {
  for (UINT entry : m_map)
    if (entry == static_cast<UINT>(column) + 1) return TRUE;
  return FALSE;
}

// Fills the map with one entry per heading field: the column index plus 1, or 0 for a heading that
// matches no column. With columns A, B, C and the heading C,x,A the map is 3, 0, 1, and x goes to
// the ignored list, provided unknown columns are allowed. A column named twice gets two entries,
// and ParseRow then keeps the later field's value.
void CCsvFile::ParseHeader(std::vector<UINT>& map, const std::string& heading, const std::string& fileName,
                           std::vector<std::string>* ignored) {
  map.clear();
  if (ignored != nullptr) ignored->clear();
  // Without a heading the fields are taken in the class's own column order. An empty heading line
  // in the file has the same effect.
  if (heading.empty()) {
    for (int i = 0; i < GetColumnCount(); ++i) map.push_back(static_cast<UINT>(i) + 1);
    return;
  }
  const char delimiter = GetDelimiter();
  const BOOL lineBreaks = GetExcelLineBreaks();
  std::string_view rest(heading);
  std::string field;
  while (!rest.empty()) {
    if (map.size() >= kCsvMaxFields || !ExtractField(field, rest, delimiter, kQuote, lineBreaks))
      ThrowCsvFileException(CCsvFileException::invalidStructure, fileName);
    const int column = FindColumn(field);
    if (column < 0 && !AllowUnknownColumns()) ThrowCsvFileException(CCsvFileException::invalidStructure, fileName);
    map.push_back(column < 0 ? 0 : static_cast<UINT>(column) + 1);
    // An empty heading names nothing: spreadsheets pad the heading row with them.
    if (column < 0 && ignored != nullptr && !field.empty()) ignored->push_back(field);
  }
  // The required flags are indexed by column, so flag i is met by a map entry of i + 1.
  if (const std::vector<BOOL>* required = GetRequiredColumns()) {
    for (size_t i = 0; i < required->size(); ++i) {
      if (!(*required)[i]) continue;
      bool found = false;
      for (UINT entry : map) found = found || entry == i + 1;
      if (!found) ThrowCsvFileException(CCsvFileException::invalidStructure, fileName);
    }
  }
}

int CCsvFile::BuildRow(std::string& text, const CCsvRow& values, const std::string& fileName,
                       const std::vector<UINT>& map) {
  text.clear();
  const char delimiter = GetDelimiter();
  const BOOL lineBreaks = GetExcelLineBreaks();
  const CComVariant empty;
  std::string cell;
  int count = 0;
  for (UINT entry : map) {
    if (entry == 0) continue;
    // A row shorter than the column list is allowed; its missing values are written as empty
    // fields.
    const VARIANT& value = entry <= values.size() ? values[entry - 1] : empty;
    try {
      cell = VariantToText(value);
    } catch (const COleException&) {
      ThrowCsvFileException(CCsvFileException::conversionError, fileName);
    } catch (const std::bad_alloc&) {
      ThrowCsvFileException(CCsvFileException::conversionError, fileName);
    }
    if (count > 0) text += delimiter;
    // Only plain strings are quoted here. Numbers need no quotes, and VariantToText has already
    // quoted string arrays.
    if (value.vt == VT_BSTR)
      CsvAppendQuoted(text, cell, kQuote, lineBreaks);
    else
      text += cell;
    ++count;
  }
  return count;
}

int CCsvFile::ParseRow(CCsvRow& values, const std::string& record, const std::string& fileName,
                       const std::vector<UINT>& map) {
  values.resize(static_cast<size_t>(GetColumnCount()));
  // Columns that the file does not contain stay empty after the call, and nothing is carried over
  // from a reused row.
  for (CComVariant& value : values) value.Clear();
  if (record.empty()) return 0;
  const char delimiter = GetDelimiter();
  const BOOL lineBreaks = GetExcelLineBreaks();
  std::string_view rest(record);
  // The fields live in a member so that their buffers are reused from record to record.
  std::vector<std::string>& fields = m_fields;
  fields.resize(map.size());
  bool allEmpty = true;
  for (std::string& field : fields) {
    if (!ExtractField(field, rest, delimiter, kQuote, lineBreaks))
      ThrowCsvFileException(CCsvFileException::invalidStructure, fileName);
    allEmpty = allEmpty && field.empty();
  }
  // Fields beyond the headings are an invalid structure, unless a spreadsheet only padded the row.
  size_t total = fields.size();
  std::string extra;
  while (!rest.empty()) {
    // With two headings, 1,2,, passes because the surplus field is empty, while 1,2,,x is refused.
    // The running total also limits how much padding is accepted.
    if (++total > kCsvMaxFields || !ExtractField(extra, rest, delimiter, kQuote, lineBreaks) || !extra.empty())
      ThrowCsvFileException(CCsvFileException::invalidStructure, fileName);
  }
  // A record of nothing but delimiters counts as blank and returns 0 before any conversion is
  // tried.
  if (allEmpty) return 0;
  const std::vector<VARTYPE>& types = GetColumnTypes();
  int count = 0;
  for (size_t i = 0; i < map.size(); ++i) {
    if (map[i] == 0) continue;
    const UINT column = map[i] - 1;
    try {
      CComVariant value = TextToVariant(fields[i], types[column]);
      // Attach takes over the converted value without copying its string or array.
      values[column].Attach(&value);
    } catch (const COleException&) {
      ThrowCsvFileException(CCsvFileException::conversionError, fileName);
    } catch (const std::bad_alloc&) {
      ThrowCsvFileException(CCsvFileException::conversionError, fileName);
    }
    ++count;
  }
  return count;
}

std::string CCsvFile::GetLineEnd() const { return CsvLineEnd(m_flags); }

BOOL CCsvFile::ReadRecord(std::string& record) { return CsvReadRecord(m_file, record, &m_unclosed); }

// ---- the file ----

void CCsvFile::ReadHeadingLine(std::string& heading) {
  // The heading has to fit on one line; quotes are not followed across line breaks as they are for
  // records. A file with no line at all is a header error.
  switch (m_file.ReadString(heading, kCsvMaxRecordBytes)) {
    case CStdioFileEx::EReadResult::kEnd:
      ThrowCsvFileException(CCsvFileException::headerError, m_file.GetFilePath());
    case CStdioFileEx::EReadResult::kTooLong:
      ThrowCsvFileException(CCsvFileException::invalidStructure, m_file.GetFilePath());
    case CStdioFileEx::EReadResult::kLine:
      break;
  }
}

void CCsvFile::ReadOrWriteHeading() {
  const bool writing = (m_flags & (modes::modeWrite | modes::modeReadWrite)) != 0;
  // A new file gets its heading before anything is read, so the read-back below finds it. An
  // existing file keeps the heading it has, and the map follows that file's column order.
  if (writing && m_file.IsEmpty()) m_file.WriteString(BuildHeader() + GetLineEnd());
  std::string heading;
  if (HasHeaderRow()) {
    if (!(m_flags & modes::modeReadWrite) && (m_flags & modes::modeWrite)) {
      heading = BuildHeader();  // a file opened only for writing cannot be read back
    } else {
      m_file.SeekToBegin();
      ReadHeadingLine(heading);
    }
  }
  ParseHeader(m_map, heading, m_file.GetFilePath(), &m_ignored);
}

void CCsvFile::Open(const std::string& path, UINT flags) {
  m_file.Open(path, flags);
  // The flags must be in place before the heading is handled, since both the choice between
  // reading and writing it and the line end depend on them.
  m_flags = flags;
  m_atEnd = m_unclosed = false;
  ReadOrWriteHeading();
}

void CCsvFile::Attach(const std::string& path, FILE* stream, UINT flags, const std::string* heading) {
  std::error_code error;
  const std::filesystem::path full = std::filesystem::absolute(path, error);
  m_file.Attach(stream, error ? path : full.string(), flags);
  m_flags = flags;
  m_atEnd = m_unclosed = false;
  // A heading passed in is parsed without touching the stream, whose position stays where the
  // caller left it.
  if (heading != nullptr)
    ParseHeader(m_map, *heading, m_file.GetFilePath(), &m_ignored);
  else
    ReadOrWriteHeading();
}

FILE* CCsvFile::Detach() { return m_file.Detach(); }

void CCsvFile::Close() { m_file.Close(); }

SExchangeFileRequest CCsvFile::MakeFileRequest(bool open) {
  SExchangeFileRequest request;
  request.open = open;
  request.filter = platform::text::ToUtf8(LoadResString(open ? IDS_CSV_OPEN_FILTER : IDS_CSV_SAVE_FILTER));
  request.defaultExtension = platform::text::ToUtf8(LoadResString(IDS_CSV_DEFAULT_EXTENSION));
  request.mustExist = open;
  request.overwritePrompt = !open;
  return request;
}

BOOL CCsvFile::PromptForFile(std::string& path, bool open) {
  SExchangeFileRequest request = MakeFileRequest(open);
  if (open)
    CustomizeOpenDialog(request);
  else
    CustomizeSaveDialog(request);
  IExchangeUI* ui = GetExchangeUI();
  // Having no user interface installed gives the same answer as a cancelled dialog.
  return ui != nullptr && ui->ChooseFile(request, path) ? TRUE : FALSE;
}

BOOL CCsvFile::PromptAndOpen(std::string& path, bool open) {
  if (!PromptForFile(path, open)) return FALSE;
  // Saving asks for read access as well, because ReadOrWriteHeading reads the new heading back.
  // The adjust hooks run last and can change either set of flags.
  UINT flags = open ? modes::modeRead : modes::modeCreate | modes::modeReadWrite;
  if (open)
    AdjustReadFlags(flags);
  else
    AdjustWriteFlags(flags);
  Open(path, flags);
  return TRUE;
}

// ---- rows ----

int CCsvFile::WriteRow(const CCsvRow& values) {
  // One buffer for every row: its room stays from row to row.
  const int count = BuildRow(m_rowText, values, m_file.GetFilePath(), m_map);
  m_rowText += GetLineEnd();
  // Reading may have moved the position, so each row is sent to the end explicitly.
  m_file.SeekToEnd();
  m_file.WriteString(m_rowText);
  return count;
}

// A return of 0 can mean a blank record or the end of the file; only the end sets m_atEnd. At the
// end the row still has its full number of columns, all empty.
int CCsvFile::ReadRow(CCsvRow& values) {
  std::string record;
  if (!ReadRecord(record)) {
    values.assign(GetColumnCount(), CComVariant());
    m_atEnd = true;
    return 0;
  }
  return ParseRow(values, record, m_file.GetFilePath(), m_map);
}

// Counts from the current position, so it gives the whole file only right after opening or
// rewinding. Blank records count, and one with line breaks inside quotes counts once. The former
// position is lost, as the file is rewound afterwards.
int CCsvFile::CountRows() {
  int count = 0;
  std::string record;
  while (ReadRecord(record)) ++count;
  Rewind();
  return count;
}

// Goes back to the first record, reading past the heading row if there is one so that it is not
// taken for data. The map is kept as it was.
void CCsvFile::Rewind() {
  m_file.SeekToBegin();
  m_atEnd = m_unclosed = false;
  if (!HasHeaderRow()) return;
  std::string heading;
  ReadHeadingLine(heading);
}
