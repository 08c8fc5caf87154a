#include "configurator/exchange/OPCCsvFile.h"

#include <algorithm>

#include "configurator/database/DatabaseStrings.h"
#include "configurator/database/ValueConversion.h"
#include "configurator/document/OPCDocument.h"
#include "configurator/document/ProgressDlg.h"
#include "configurator/document/TagLevel.h"
#include "configurator/exchange/ExchangeStrings.h"
#include "configurator/document/DocumentUIServices.h"
#include "platform/kernel/text.h"
#include "platform/ui/core/framework.h"
#include "platform/ui/core/UserException.h"

namespace {

bool SameTable(const CTagItem* item, const CDataAccessBase& table) {
  return item->GetTable() != nullptr && item->GetTable()->GetBaseTableName() == table.GetBaseTableName();
}

std::string FileNameOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

COPCCsvFile::COPCCsvFile(int objectTypeId, COPCDocument* document, int headingMode)
    : m_objectTypeId(objectTypeId), m_document(document), m_headingMode(headingMode) {}

COPCCsvFile::~COPCCsvFile() = default;

void COPCCsvFile::SetDelimiter(char delimiter) {
  m_ownDelimiter = TRUE;
  m_delimiter = delimiter;
}

void COPCCsvFile::SetExcelLineBreaks(BOOL lineBreaks) {
  m_ownLineBreaks = TRUE;
  m_lineBreaks = lineBreaks;
}

char COPCCsvFile::GetDelimiter() {
  return m_ownDelimiter ? m_delimiter : CsvOptionsDelimiter(CurrentCsvOptions());
}

BOOL COPCCsvFile::GetExcelLineBreaks() { return m_ownLineBreaks ? m_lineBreaks : CurrentCsvOptions().ExcelCompatibleLineBreaks; }

// ---- the column set ----

CDataAccessBase* COPCCsvFile::GetMainTable(COPCDocument& document) const {
  for (CDataAccessBase* table : document.GetDBAccess().GetSchema().RegisteredTables())
    if (table->ObjectTypeId == m_objectTypeId) return table;
  return nullptr;
}

std::string COPCCsvFile::GetColumnHeading(const DAColumnDesc* column) {
  if (column == nullptr) return m_headingMode == 1 ? "LocationPath" : DatabaseString(IDS_CSV_LOCATION_HEADING);
  if (m_headingMode == 1 || column->HeaderStringId == -1) return column->ColumnName;
  return DatabaseString(static_cast<UINT>(column->HeaderStringId));
}

BOOL COPCCsvFile::PrepareColumns() {
  if (m_prepared) return TRUE;
  CDataAccessBase* table = m_document != nullptr ? GetMainTable(*m_document) : nullptr;
  if (table == nullptr) return TRUE;
  ULONG count = 0;
  DAColumnDesc* columns = table->GetColumns(&count);
  if (columns == nullptr) return FALSE;
  std::vector<const DAColumnDesc*> data;
  for (ULONG i = 0; i < count; ++i) {
    const DAColumnDesc& column = columns[i];
    const bool role = column.Role == kRoleNone || column.Role == kRoleLookup || column.Role == kRoleLongValue;
    if (column.ColumnName.empty() || !role || column.Computed) continue;
    const std::string heading = GetColumnHeading(&column);
    if (!heading.empty() && AcceptColumn(heading)) data.push_back(&column);
  }
  // The order of the table's list, as users see the columns.
  std::stable_sort(data.begin(), data.end(),
                   [](const DAColumnDesc* a, const DAColumnDesc* b) { return a->ListOrder < b->ListOrder; });
  m_headings = {GetColumnHeading(nullptr)};
  m_types = {VT_BSTR};
  m_required = {TRUE};
  m_columnNames = {std::string()};
  for (const DAColumnDesc* column : data) {
    const VARTYPE type = DbTypeToVarType(column->Role == kRoleLongValue ? DBTYPE_IUNKNOWN : column->wType);
    const VARTYPE arrayType = column->Role == kRoleLongValue ? VT_ARRAY | VT_UI1 : type;
    m_headings.push_back(GetColumnHeading(column));
    m_types.push_back((arrayType & VT_ARRAY) ? arrayType : VT_BSTR);
    m_required.push_back(m_required.size() == 1);
    m_columnNames.push_back(column->ColumnName);
  }
  m_prepared = TRUE;
  return TRUE;
}

void COPCCsvFile::FreeColumns() {
  m_headings.clear();
  m_types.clear();
  m_required.clear();
  m_columnNames.clear();
  m_prepared = FALSE;
}

// ---- export ----

BOOL COPCCsvFile::FileDialog(bool open, std::string& path, const std::string* title) {
  SExchangeFileRequest request = MakeFileRequest(open);
  request.title = title != nullptr ? *title : std::string();
  request.csvOptions = true;
  request.errorFileControls = true;
  request.missingParentsControl = false;
  IExchangeUI* ui = GetExchangeUI();
  return ui != nullptr && ui->ChooseFile(request, path) ? TRUE : FALSE;
}

long COPCCsvFile::CountItems(COPCDocument& document) { return document.CountObjects(m_objectTypeId); }

void COPCCsvFile::ShowExportCount(int count, const std::string& path) {
  DocumentMessageBox(FormatDatabaseString(IDS_EXPORTED_COUNT, {std::to_string(count), path}),
                     MB_OK | MB_ICONINFORMATION);
}

BOOL COPCCsvFile::Export(const std::string* initialPath, COPCDocument* document, const std::string* title) {
  if (document != nullptr) m_document = document;
  if (!PrepareColumns()) return FALSE;
  COPCDocument* target = m_document;
  if (target == nullptr) return FALSE;
  std::string path = initialPath != nullptr ? *initialPath : std::string();
  if (!FileDialog(false, path, title)) return TRUE;
  if (target->GetRoot() != nullptr) target->LoadSubtree(target->GetRoot());
  try {
    UINT flags = modes::modeCreate | modes::modeReadWrite;
    AdjustWriteFlags(flags);
    Open(path, flags);
    ExportRows(*target);
    Close();
  } catch (const CFileException& error) {
    try {
      Close();
    } catch (const CFileException&) {
    }
    DocumentMessageBox(DatabaseString(IDS_CANT_EXPORT) + error.GetErrorMessage().substr(0, 1023), MB_OK | MB_ICONERROR);
    return FALSE;
  }
  return TRUE;
}

void COPCCsvFile::ExportRows(COPCDocument& document) {
  if (document.GetRoot() == nullptr) return;
  long total = 0;
  {
    const CDocumentWaitCursor wait;
    total = CountItems(document);
  }
  CProgressDlg progress;
  document.StartProgress(COPCDocument::kProgressExport, progress, total > 0 ? static_cast<DWORD>(total) : 0);
  int counter = 0;
  for (CDataAccessBase* table : document.GetDBAccess().GetSchema().RegisteredTables()) {
    if (table->ObjectTypeId != m_objectTypeId) continue;
    if (!ExportTableRows(document, counter, progress, *table)) break;
  }
  progress.Close();
  ShowExportCount(counter, GetFilePath());
}

BOOL COPCCsvFile::ExportTableRows(COPCDocument& document, int& counter, CProgressDlg& progress,
                                  CDataAccessBase& table) {
  CTagLevel* root = document.GetRoot();
  if (root == nullptr || root->GetTable() == nullptr) return TRUE;
  std::vector<CDataAccessBase*> chain;
  document.GetDBAccess().GetSchema().GetParentChain(chain, table.TableName);
  const auto rootAt = std::find(chain.begin(), chain.end(), root->GetTable());
  if (rootAt == chain.end() || rootAt + 1 == chain.end()) return TRUE;
  try {
    WalkLevel(document, root, chain, static_cast<size_t>(rootAt - chain.begin()) + 1, counter, progress);
  } catch (const CUserException&) {
    return FALSE;
  }
  return TRUE;
}

void COPCCsvFile::WalkLevel(COPCDocument& document, CTagLevel* level, const std::vector<CDataAccessBase*>& chain,
                            size_t position, int& counter, CProgressDlg& progress) {
  document.LoadSubItems(level);
  CDataAccessBase& table = *chain[position];
  if (position + 1 < chain.size()) {
    for (CTagLevel* child : level->GetChildLevels())
      if (SameTable(child, table) && AcceptLevel(document, child, chain, position))
        WalkLevel(document, child, chain, position + 1, counter, progress);
  } else {
    ExportChildren(document, level, table, counter, progress);
  }
  // A recursion level of the level's own table (a folder in a folder) holds what the level holds.
  CDataAccessBase& own = *chain[position - 1];
  if (!own.IsRecursive()) return;
  for (CTagLevel* child : level->GetChildLevels())
    if (SameTable(child, own) && AcceptLevel(document, child, chain, position - 1))
      WalkLevel(document, child, chain, position, counter, progress);
}

void COPCCsvFile::ExportChildren(COPCDocument& document, CTagLevel* level, CDataAccessBase& table, int& counter,
                                 CProgressDlg& progress) {
  std::vector<CTagItem*> children;
  if (table.Kind == CDataAccessBase::kKindLevel)
    children.assign(level->GetChildLevels().begin(), level->GetChildLevels().end());
  else if (table.Kind == CDataAccessBase::kKindItem)
    children = level->GetChildItems();
  const std::string fileName = FileNameOf(GetFilePath());
  for (CTagItem* child : children) {
    if (!SameTable(child, table)) continue;
    if (ExportItem(document, child)) ++counter;
    const std::string location = document.GetItemLocationPath(child);
    document.SetProgressText(progress, 1, &location, &fileName);
    // Folders in folders follow their parent, at every depth.
    if (table.Kind == CDataAccessBase::kKindLevel && table.IsRecursive()) {
      CTagLevel* childLevel = static_cast<CTagLevel*>(child);
      document.LoadSubItems(childLevel);
      ExportChildren(document, childLevel, table, counter, progress);
    }
  }
}

BOOL COPCCsvFile::ExportItem(COPCDocument& document, CTagItem* item) {
  CCsvRow row(GetColumnCount());
  row[0] = CComVariant(platform::text::ToWide(document.GetItemLocationPath(item->GetParent())).c_str());
  for (size_t i = 1; i < row.size(); ++i) {
    const std::string& name = m_columnNames[i];
    const int position = item->FindColumn(name);
    if (position < 0) continue;  // a column the object's table does not have
    const DAColumnDesc& column = item->GetTable()->GetColumns()[position];
    // Booleans as 1 and 0, unless coded with texts of their own; everything else as users see it.
    BOOL raw = FALSE;
    if (column.wType == DBTYPE_BOOL) {
      CComVariant probe = document.GetItemValue(item, position, TRUE);
      raw = document.Convert(TRUE, probe, name, item->GetObjectType()) ? FALSE : TRUE;
    }
    row[i] = document.GetItemValue(item, position, raw);
  }
  return WriteRow(row) == GetColumnCount() ? TRUE : FALSE;
}
