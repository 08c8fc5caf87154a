/*
 * Writes one table as text into a stream that the caller keeps open. OpenFile asks for the path
 * and opens the file; ExportTables works out the columns, attaches the stream, appends heading and
 * rows, and detaches again. BuildColumns has to run before ExportTable, because the names and
 * positions it collects drive the heading, the select list and the row cells alike. They are
 * indexed by column ordinal minus one, so entry k means the same database column in all three
 * places.
 */
#include "configurator/exchange/ExportCEDataSource.h"

#include <cerrno>
#include <cstring>
#include <map>

#include "configurator/database/DataAccessBase.h"
#include "configurator/database/DatabaseStrings.h"
#include "configurator/database/OLEDBException.h"
#include "configurator/database/ValueConversion.h"
#include "configurator/document/OPCDocument.h"
#include "configurator/exchange/ExchangeStrings.h"
#include "platform/kernel/text.h"
#include "platform/oledb/Command.h"
#include "platform/oledb/DynamicAccessor.h"

namespace {

// Doubling a closing bracket keeps it inside the quoted name: a]b becomes [a]]b].
std::string Bracketed(const std::string& name) {
  std::string quoted = "[";
  for (char c : name) quoted += c == ']' ? std::string("]]") : std::string(1, c);
  return quoted + "]";
}

// An empty value and one that cannot be turned into text both give an empty string.
std::string TextOf(const VARIANT& value) {
  CComVariant text;
  if (value.vt == VT_EMPTY || FAILED(VariantChangeType(&text, &value, 0, VT_BSTR))) return std::string();
  return platform::text::ToUtf8(std::wstring_view(text.bstrVal, SysStringLen(text.bstrVal)));
}

// Closes the table's rowset however the export of its rows ends.
class CRowsetCloser {
 public:
  explicit CRowsetCloser(CDataAccessBase& table) : m_table(table) {}
  ~CRowsetCloser() { m_table.CloseRowset(); }

 private:
  CDataAccessBase& m_table;
};

// The value of a binding the definition leaves unnamed, as the row buffer holds it (the row
// accessor reads such bindings as NULL).
CComVariant UnnamedValue(CDataAccessBase& table, const DAColumnDesc& column) {
  CComVariant value;
  auto* record = static_cast<BYTE*>(table.GetRecordBuffer());
  if (record == nullptr) return value;
  // A binding without a status part counts as having a value. A null status leaves the result
  // VT_EMPTY, which becomes an empty field.
  DBSTATUS status = DBSTATUS_S_OK;
  if (column.dwPart & DBPART_STATUS) std::memcpy(&status, record + column.obStatus, sizeof status);
  if (status != DBSTATUS_S_ISNULL) ColumnToVariant(record + column.obValue, column.wType, column.pObject, &value);
  return value;
}

}  // namespace

CExportCEDataSource::CExportCEDataSource(CDataAccessBase* table, COPCDocument* document)
    : m_table(table), m_document(document) {}

void CExportCEDataSource::CustomizeSaveDialog(SExchangeFileRequest& request) {
  request.filter = DatabaseString(IDS_TEXT_FILE_FILTER);
  request.defaultExtension = DatabaseString(IDS_TEXT_FILE_EXTENSION);
}

BOOL CExportCEDataSource::OpenFile(FILE*& stream, std::string& path) {
  stream = nullptr;
  if (!PromptForFile(path, false)) return FALSE;
  // This empties a file already there; binary mode keeps the line ends exactly as they are
  // written.
  stream = std::fopen(path.c_str(), "w+b");
  if (stream == nullptr) throw CFileException(errno, path);
  CStdioFileEx::SetWriteBuffer(stream);
  return TRUE;
}

void CExportCEDataSource::BuildColumns(const CSession& session) {
  m_names.clear();
  m_types.clear();
  m_positions.clear();
  ULONG count = 0;
  DAColumnDesc* columns = m_table->GetColumns(&count);
  if (columns == nullptr) return;
  for (ULONG i = 0; i < count; ++i) {
    // Ordinals count from 1, may leave gaps and need not come in order. The slot at ordinal - 1
    // holds the descriptor's index plus one, so that 0 can mean no descriptor: index 4 with
    // ordinal 3 stores 5 in m_positions[2]. Ordinal 0, the bookmark in OLE DB, is no data column.
    const DBORDINAL ordinal = columns[i].iOrdinal;
    if (ordinal == 0) continue;
    if (m_positions.size() < ordinal) m_positions.resize(ordinal, 0);
    m_positions[ordinal - 1] = i + 1;
  }
  // The database's own names, for the positions the definition leaves unnamed.
  std::map<DBORDINAL, std::string> stored;
  CCommand<CDynamicAccessor> command;
  // The condition is false for every row, so the query yields only the description of the columns.
  // If it fails, unnamed positions simply stay unnamed.
  const std::string probe = "SELECT * FROM " + Bracketed(m_table->GetBaseTableName()) + " WHERE 1 = 0";
  if (SUCCEEDED(command.Open(session, probe.c_str())))
    for (DBORDINAL k = 1; k <= command.GetColumnCount(); ++k)
      if (LPCOLESTR name = command.GetColumnName(k)) stored[k] = platform::text::ToUtf8(name);
  for (size_t k = 0; k < m_positions.size(); ++k) {
    const DAColumnDesc* column = m_positions[k] != 0 ? &columns[m_positions[k] - 1] : nullptr;
    std::string name = column != nullptr ? column->ColumnName : std::string();
    if (name.empty() && stored.count(k + 1) != 0) name = stored[k + 1];
    m_names.push_back(name);
    // A position without a descriptor still gets an entry, so that names, types and positions keep
    // the same length.
    m_types.push_back(column != nullptr ? DbTypeToVarType(column->wType) : VARTYPE{VT_BSTR});
  }
}

void CExportCEDataSource::ExportTables(FILE* stream, const std::string& path, const CSession& session,
                                       CProgressDlg* progress) {
  // Detach has to run on every way out, before an exception passes on: the stream is the caller's
  // and takes the next table.
  try {
    BuildColumns(session);
    const std::string identity;  // the cells follow the column list, whatever the heading says
    Attach(path, stream, modes::modeCreate | modes::modeReadWrite, &identity);
    ExportTable(session, progress);
    Detach();
  } catch (COLEDBException& exception) {
    Detach();
    exception.AddError(IDS_CANT_EXPORT_TABLE, {m_table->TableName});
    throw;
  } catch (...) {
    Detach();
    throw;
  }
}

void CExportCEDataSource::ExportTable(const CSession& session, CProgressDlg* progress) {
  std::string name = m_table->TableName;
  // The cast to unsigned char is needed because toupper is undefined for negative values, which a
  // plain char can hold.
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Earlier tables are already in the stream; this one goes behind them.
  m_file.SeekToEnd();
  m_file.WriteString("#" + name + GetLineEnd() + BuildHeader() + GetLineEnd());

  ULONG count = 0;
  DAColumnDesc* columns = m_table->GetColumns(&count);
  std::string list;
  for (size_t k = 0; k < m_positions.size(); ++k) {
    const DAColumnDesc* column = m_positions[k] != 0 ? &columns[m_positions[k] - 1] : nullptr;
    if (!list.empty()) list += ", ";
    // A column that cannot be selected is replaced by NULL instead of being left out, so that the
    // query's columns stay in step with the positions. With the second of three unnamed the list
    // reads [T1].[A], NULL, [T1].[C].
    list += column == nullptr || column->Computed || m_names[k].empty() ? "NULL" : "[T1]." + Bracketed(m_names[k]);
  }
  const char* id = m_table->GetIDColumn();
  std::string select = "SELECT " + list + " FROM " + Bracketed(m_table->GetBaseTableName()) + " AS [T1]";
  if (id != nullptr) select += " ORDER BY [T1]." + Bracketed(id);

  // Set up before the first fetch, so that the rowset is closed even when a cancel or a file error
  // leaves the loop.
  const CRowsetCloser closer(*m_table);
  const int nameColumn = m_document != nullptr ? m_document->GetNameColumn(*m_table) : -1;
  int idColumn = -1;
  m_table->GetIDColumn(&idColumn);
  // The progress text shows the object's name, or its ID where the table has no name column; with
  // neither it shows just the table.
  const int shown = nameColumn >= 0 ? nameColumn : idColumn;
  const std::string fileName = GetFilePath().substr(GetFilePath().find_last_of('/') + 1);
  CRowValues values;
  CCsvRow row(m_positions.size());
  for (bool more = m_table->ExecuteAndFetchFirst(session, select); more; more = m_table->MoveNext()) {
    m_table->ReadRowValues(values);
    if (progress != nullptr && m_document != nullptr) {
      const std::string first =
          (shown >= 0 && static_cast<size_t>(shown) < values.size() ? TextOf(values[shown]) : std::string()) + " (" +
          m_table->TableName + ")";
      m_document->SetProgressText(*progress, 1, &first, &fileName);
    }
    // Each descriptor's value goes to its one position; the next row reads them all afresh.
    for (size_t k = 0; k < m_positions.size(); ++k) {
      row[k].Clear();
      if (m_positions[k] == 0) continue;
      const DAColumnDesc& column = columns[m_positions[k] - 1];
      CComVariant& value = values[m_positions[k] - 1];
      if (column.ColumnName.empty() && !m_names[k].empty()) {
        CComVariant stored = UnnamedValue(*m_table, column);
        row[k].Attach(&stored);
      } else if (value.vt != VT_NULL) {
        // Attach moves the value out of the row instead of copying it.
        row[k].Attach(&value);
      }
    }
    WriteRow(row);
  }
}
