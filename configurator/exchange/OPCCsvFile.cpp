/*
 * Carries the objects of one type between the document's tree and a CSV file whose first column is
 * the parent's location path. PrepareColumns fixes the columns first. Export then walks the tree
 * and writes a row per object; Import reads the records in order, finds or creates the parent
 * level and inserts or updates the object below it. Both work inside RunOnFile, which opens and
 * closes the file and reports file errors. An import runs in one transaction, collects its
 * outcomes in m_results and can copy failed records to an error file.
 */
#include "configurator/exchange/OPCCsvFile.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <iterator>

#include "configurator/database/DatabaseStrings.h"
#include "configurator/database/ValueConversion.h"
#include "configurator/document/OPCDocument.h"
#include "configurator/document/ProgressDlg.h"
#include "configurator/document/TagItemGuard.h"
#include "configurator/document/TagLevel.h"
#include "configurator/database/TransactionOb.h"
#include "configurator/exchange/CsvErrorFile.h"
#include "configurator/exchange/CsvImportStrings.h"
#include "configurator/exchange/CsvImportSummary.h"
#include "configurator/exchange/ExchangeStrings.h"
#include "configurator/document/DocumentUIServices.h"
#include "platform/kernel/text.h"
#include "platform/ui/core/framework.h"
#include "platform/ui/core/UserException.h"

namespace {

// Base table names are compared, not pointers, so two definitions over one base table count as the
// same. An item without a table matches nothing.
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

// The flag, not the character, says that a delimiter was set: from then on the user's options no
// longer decide it.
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
  // The first registered table of the type serves as the main one; its columns become the columns
  // of the file.
  for (CDataAccessBase* table : document.GetDBAccess().GetSchema().RegisteredTables())
    if (table->ObjectTypeId == m_objectTypeId) return table;
  return nullptr;
}

// A null column stands for the location. Heading mode 1 uses the column names themselves, which do
// not depend on the string table; other modes use the heading text and fall back on the column
// name where the id is -1.
std::string COPCCsvFile::GetColumnHeading(const DAColumnDesc* column) {
  if (column == nullptr) return m_headingMode == 1 ? "LocationPath" : DatabaseString(IDS_CSV_LOCATION_HEADING);
  if (m_headingMode == 1 || column->HeaderStringId == -1) return column->ColumnName;
  return DatabaseString(static_cast<UINT>(column->HeaderStringId));
}

// Without a document or a table for the type it returns TRUE but leaves m_prepared unset, so that
// a later call with a document can still build the columns. Once built, they stay until
// FreeColumns.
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
  // The four lists run in parallel, and entry 0 is the location, which has no column name. Data
  // columns therefore start at 1, and FindDataColumn can use 0 for "not found".
  m_headings = {GetColumnHeading(nullptr)};
  m_types = {VT_BSTR};
  m_required = {TRUE};
  m_columnNames = {std::string()};
  for (const DAColumnDesc* column : data) {
    const VARTYPE type = DbTypeToVarType(column->Role == kRoleLongValue ? DBTYPE{DBTYPE_IUNKNOWN} : column->wType);
    const VARTYPE arrayType = column->Role == kRoleLongValue ? VT_ARRAY | VT_UI1 : type;
    m_headings.push_back(GetColumnHeading(column));
    // Apart from byte arrays, everything is declared as text, a number column too, so that the
    // document does the conversion and not the CSV reader.
    m_types.push_back((arrayType & VT_ARRAY) ? arrayType : VARTYPE{VT_BSTR});
    // The size is 1 only for the first data column in list order, so that column and the location
    // are required and the others may be missing from the file.
    m_required.push_back(m_required.size() == 1);
    m_columnNames.push_back(column->ColumnName);
  }
  m_prepared = TRUE;
  return TRUE;
}

// The export plans are indexed by these columns and have to go with them.
void COPCCsvFile::FreeColumns() {
  m_headings.clear();
  m_types.clear();
  m_required.clear();
  m_columnNames.clear();
  m_exportPlans.clear();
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

// Cancelling the file dialog counts as success: the result is TRUE and nothing is written.
BOOL COPCCsvFile::Export(const std::string* initialPath, COPCDocument* document, const std::string* title) {
  if (document != nullptr) m_document = document;
  if (!PrepareColumns()) return FALSE;
  COPCDocument* target = m_document;
  if (target == nullptr) return FALSE;
  std::string path = initialPath != nullptr ? *initialPath : std::string();
  if (!FileDialog(false, path, title)) return TRUE;
  if (target->GetRoot() != nullptr) target->LoadSubtree(target->GetRoot());
  UINT flags = modes::modeCreate | modes::modeReadWrite;
  AdjustWriteFlags(flags);
  // Stays empty when the document has no root, so that no count is shown then; an export of 0
  // objects does show its count.
  std::optional<int> exported;
  std::string written;
  const BOOL done = RunOnFile(path, flags, IDS_CANT_EXPORT, [&] {
    exported = ExportRows(*target);
    written = GetFilePath();
  });
  // Said only of a file that is whole and closed: the rows wait in the stream's buffer until then.
  if (done && exported) ShowExportCount(*exported, written);
  return done;
}

// Closing is part of the guarded work, because buffered rows may fail only then. After an error
// the file is closed once more and a second failure is swallowed, so that the user sees the first
// one. Exceptions that are not file errors pass on.
BOOL COPCCsvFile::RunOnFile(const std::string& path, UINT flags, UINT failureText, const std::function<void()>& body) {
  try {
    Open(path, flags);
    body();
    Close();
  } catch (const CFileException& error) {
    try {
      Close();
    } catch (const CFileException&) {
    }
    DocumentMessageBox(DatabaseString(failureText) + error.GetErrorMessage().substr(0, 1023), MB_OK | MB_ICONERROR);
    return FALSE;
  }
  return TRUE;
}

std::optional<int> COPCCsvFile::ExportRows(COPCDocument& document) {
  if (document.GetRoot() == nullptr) return std::nullopt;
  long total = 0;
  {
    const CDocumentWaitCursor wait;
    total = CountItems(document);
  }
  CProgressDlg progress;
  // A count that is not positive is passed as 0, since the cast would turn a negative one into a
  // huge total.
  document.StartProgress(COPCDocument::kProgressExport, progress, total > 0 ? static_cast<DWORD>(total) : 0);
  int counter = 0;
  for (CDataAccessBase* table : document.GetDBAccess().GetSchema().RegisteredTables()) {
    if (table->ObjectTypeId != m_objectTypeId) continue;
    // FALSE means that the user cancelled. The tables after this one are left out, but the rows
    // already written are still counted and reported.
    if (!ExportTableRows(document, counter, progress, *table)) break;
  }
  progress.Close();
  return counter;
}

BOOL COPCCsvFile::ExportTableRows(COPCDocument& document, int& counter, CProgressDlg& progress,
                                  CDataAccessBase& table) {
  CTagLevel* root = document.GetRoot();
  if (root == nullptr || root->GetTable() == nullptr) return TRUE;
  std::vector<CDataAccessBase*> chain;
  // The chain lists the tables from the parents down to this one. If the root's table is not in
  // it, or is its last entry, there is nothing below the root to walk, which is no error.
  document.GetDBAccess().GetSchema().GetParentChain(chain, table.TableName);
  const auto rootAt = std::find(chain.begin(), chain.end(), root->GetTable());
  if (rootAt == chain.end() || rootAt + 1 == chain.end()) return TRUE;
  // Nothing of the tree changes during the walk; outside it every location is made afresh.
  struct SWalk {
    explicit SWalk(COPCCsvFile& file) : file(file) { Reset(true); }
    // Being a destructor, this also ends the reuse of locations when an exception leaves the walk.
    ~SWalk() { Reset(false); }
    void Reset(bool walking) {
      file.m_walking = walking;
      file.m_locationOf = nullptr;
      file.m_location.Clear();
    }
    COPCCsvFile& file;
  } walk(*this);
  try {
    WalkLevel(document, root, chain, static_cast<size_t>(rootAt - chain.begin()) + 1, counter, progress);
  } catch (const CUserException&) {
    return FALSE;
  }
  return TRUE;
}

// Here position is the place in the chain of the table looked for below level, and position - 1 is
// the place of level's own table. With a chain of root, folder and item tables the walk starts at
// 1, goes into the folders with 2 and, as 2 is the last place, writes their items there.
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
  // A recursion level of the level's own table (a folder in a folder) holds what the level holds:
  // left out, it would not come back from the file.
  CDataAccessBase& own = *chain[position - 1];
  // The position stays the same for these children: a level nested in its own kind has the same
  // tables below it.
  if (!own.IsRecursive()) return;
  for (CTagLevel* child : level->GetChildLevels())
    if (SameTable(child, own) && AcceptLevel(document, child, chain, position - 1))
      WalkLevel(document, child, chain, position, counter, progress);
}

// Writes the objects of one table directly below level. A recursive level table is followed
// downwards here, parent before children, so that an import reading from the top finds each parent
// already made.
void COPCCsvFile::ExportChildren(COPCDocument& document, CTagLevel* level, CDataAccessBase& table, int& counter,
                                 CProgressDlg& progress) {
  std::vector<CTagItem*> children;
  if (table.Kind == CDataAccessBase::kKindLevel)
    children.assign(level->GetChildLevels().begin(), level->GetChildLevels().end());
  else if (table.Kind == CDataAccessBase::kKindItem)
    children = level->GetChildItems();
  const std::string fileName = FileNameOf(GetFilePath());
  // Made once for the level; the paths of the children are built from it.
  const std::string levelPath = document.GetItemLocationPath(level);
  for (CTagItem* child : children) {
    if (!SameTable(child, table)) continue;
    // Counted only when the whole row was written. The progress text comes afterwards, so a row
    // written just before a cancel is still in the count.
    if (ExportItem(document, child)) ++counter;
    const std::string location = document.GetChildLocationPath(levelPath, child);
    document.SetProgressText(progress, 1, &location, &fileName);
    // Folders in folders follow their parent, at every depth.
    if (table.Kind == CDataAccessBase::kKindLevel && table.IsRecursive()) {
      CTagLevel* childLevel = static_cast<CTagLevel*>(child);
      document.LoadSubItems(childLevel);
      ExportChildren(document, childLevel, table, counter, progress);
    }
  }
}

// Works out once per table where each file column sits in it and whether its stored form is
// written. Without this, the column names would be searched again for every object.
const COPCCsvFile::SExportPlan& COPCCsvFile::GetExportPlan(COPCDocument& document, CDataAccessBase& table) {
  const auto known = m_exportPlans.find(&table);
  if (known != m_exportPlans.end()) return known->second;
  SExportPlan plan;
  // A position of -1 marks a column this table lacks; its cell stays empty.
  plan.positions.assign(m_columnNames.size(), -1);
  plan.stored.assign(m_columnNames.size(), FALSE);
  for (size_t i = 1; i < m_columnNames.size(); ++i) {
    int position = -1;
    const DAColumnDesc* column = table.FindColumn(m_columnNames[i], &position);
    if (column == nullptr) continue;
    plan.positions[i] = position;
    // Booleans as 1 and 0, unless coded with texts of their own. Whether they are depends on the
    // column and the object type alone; an empty value reads the same either way.
    CComVariant probe(false);
    // The probe asks whether the document has a text for false in this column. If it has, the text
    // is exported; if not, the stored value is.
    if (column->wType == DBTYPE_BOOL)
      plan.stored[i] = document.Convert(TRUE, probe, m_columnNames[i], table.ObjectTypeId) ? FALSE : TRUE;
  }
  return m_exportPlans.emplace(&table, std::move(plan)).first->second;
}

BOOL COPCCsvFile::ExportItem(COPCDocument& document, CTagItem* item) {
  // One row for every object: its cells are cleared, its room kept.
  CCsvRow& row = m_exportRow;
  row.resize(GetColumnCount());
  for (CComVariant& cell : row) cell.Clear();
  CTagItem* parent = item->GetParent();
  // Objects of one parent follow each other during a walk, so its path is built once and reused
  // until the parent changes. Outside a walk m_locationOf stays null and the path is built for
  // each call.
  if (!m_walking || parent != m_locationOf || m_location.vt != VT_BSTR) {
    m_location = CComVariant(platform::text::ToWide(document.GetItemLocationPath(parent)).c_str());
    m_locationOf = m_walking ? parent : nullptr;
  }
  row[0] = m_location;
  CDataAccessBase* table = item->GetTable();
  if (table != nullptr) {
    const SExportPlan& plan = GetExportPlan(document, *table);
    // Everything else as users see it; a column the object's table does not have stays empty.
    for (size_t i = 1; i < row.size() && i < plan.positions.size(); ++i) {
      if (plan.positions[i] < 0) continue;
      CComVariant value = document.GetItemValue(item, plan.positions[i], plan.stored[i]);
      row[i].Attach(&value);
    }
  }
  // Fewer fields written than there are columns counts as a failure.
  return WriteRow(row) == GetColumnCount() ? TRUE : FALSE;
}

// ---- import ----

namespace {

std::string TextOf(const VARIANT& value) {
  if (value.vt != VT_BSTR || value.bstrVal == nullptr) return std::string();
  return platform::text::ToUtf8(std::wstring_view(value.bstrVal, SysStringLen(value.bstrVal)));
}

// Compares device and inode, so that two spellings of a path, or a link, are recognised as one
// file. A file that does not exist yet is not the same as any other.
bool SameFile(const std::string& left, const std::string& right) {
  struct stat a {};
  struct stat b {};
  return ::stat(left.c_str(), &a) == 0 && ::stat(right.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

constexpr int kYesToAll = 4;

// The first node at depth (the root at 0) whose table has the object type, descending only
// through levels.
const CDABLeaf* FindNodeAtDepth(const CDABLeaf& node, size_t depth, int objectTypeId) {
  // At depth 0 only the node itself is tested; a wrong type there sends the search on to the next
  // branch.
  if (depth == 0) return node.Definition()->ObjectTypeId == objectTypeId ? &node : nullptr;
  if (!node.IsBranch()) return nullptr;
  for (const auto& child : static_cast<const CDABBranch&>(node).Children())
    if (const CDABLeaf* found = FindNodeAtDepth(*child, depth - 1, objectTypeId)) return found;
  return nullptr;
}

}  // namespace

CCSVInfo* COPCCsvFile::AddResult(int line, const std::string& itemName, const std::string& location) {
  return m_results.Add(line, itemName, location);
}

// With messages turned off, or with nobody to ask, the import goes on.
int COPCCsvFile::AskProceed(BOOL display) {
  if (!display) return IDYES;
  IDocumentUIServices* services = GetDocumentUIServices();
  return services != nullptr ? services->AskYesToAll(IDS_CSV_CONFIRM_PROCEEDING, IDS_CSV_PROCEED_QUESTION) : IDYES;
}

void COPCCsvFile::ReportRowError(int line, const std::string& text, BOOL display) {
  if (display) DocumentMessageBox(FormatDatabaseString(IDS_CSV_CANT_IMPORT_LINE, {std::to_string(line)}) + text,
                                  MB_OK | MB_ICONERROR);
}

void COPCCsvFile::ShowImportSummary(const CCSVInfoList& results, const std::string& path,
                                    const std::string* errorFile) {
  if (ICsvImportSummary* summary = GetCsvImportSummary()) summary->ShowImportSummary(results, path, errorFile);
}

BOOL COPCCsvFile::CheckErrorFile(const std::string& importPath) {
  // The error file is created anew when the first record fails. Were it the imported file, that
  // would destroy the records still to be read, so the check comes before anything is opened.
  if (!m_options.InsertInvalidRecords || !SameFile(importPath, m_options.ErrorFileName)) return TRUE;
  DocumentMessageBox(DatabaseString(IDS_CSV_CANT_CREATE_ERROR_FILE) +
                         FormatDatabaseString(IDS_CSV_ERROR_FILE_IS_INPUT, {m_options.ErrorFileName}),
                     MB_OK | MB_ICONERROR);
  return FALSE;
}

// The parent cache holds pointers to levels and the plans hold the last converted values. Both are
// good for one import only, since the tree may change before the next.
void COPCCsvFile::BeginImport(const SCsvOptions& options) {
  m_parents.clear();
  m_plans.clear();
  m_results.Clear();
  m_options = options;
  m_yesToAll = FALSE;
}

void COPCCsvFile::MoveResultsTo(CCSVInfoList& target) { target.Append(m_results); }

BOOL COPCCsvFile::Import(const std::string* initialPath, COPCDocument* document, const std::string* title) {
  if (document != nullptr) m_document = document;
  if (!PrepareColumns()) return FALSE;
  COPCDocument* target = m_document;
  if (target == nullptr) return FALSE;
  if (target->IsReadOnly()) {
    DocumentMessageBox(DatabaseString(IDS_READ_ONLY_DATABASE), MB_OK | MB_ICONERROR);
    return FALSE;
  }
  std::string path = initialPath != nullptr ? *initialPath : std::string();
  if (!FileDialog(true, path, title)) return TRUE;
  BeginImport(CurrentCsvOptions());
  if (!CheckErrorFile(path)) return FALSE;
  UINT flags = modes::modeRead;
  AdjustReadFlags(flags);
  // Only a file error makes the result FALSE here. What became of the single records is told by
  // the summary, not by the return value.
  return RunOnFile(path, flags, IDS_CANT_IMPORT, [&] { ImportBody(*target); });
}

// Counts by reading the file through once, for the progress bar and for knowing which record is
// the last.
int COPCCsvFile::CountRecords() {
  int count = 0;
  std::string record;
  try {
    while (ReadRecord(record)) ++count;
  } catch (const CCsvFileException&) {
    // A record that cannot be read ends the count but is part of it, because the import will reach
    // it too.
    ++count;
  }
  // The import has to start at the first record again.
  Rewind();
  return count;
}

BOOL COPCCsvFile::ImportBody(COPCDocument& document) {
  if (document.GetRoot() == nullptr) return FALSE;
  int total = 0;
  {
    const CDocumentWaitCursor wait;
    total = CountRecords();
  }
  SetRecordsToImport(total);
  CProgressDlg progress;
  document.StartProgress(COPCDocument::kProgressImport, progress, static_cast<DWORD>(total));
  BOOL result = FALSE;
  {
    // One transaction spans all records, so a failed commit can undo rows that were already
    // reported as inserted or updated.
    CTransactionOb scope(&document, CTransactionOb::kCsvImport);
    int counter = 0;
    result = ImportRows(total, counter, m_options.InsertInvalidRecords, document, &progress);
    progress.Close();
    // What a failed commit rolled back is no longer inserted or updated: its records belong in the
    // error file, which is what the user imports again.
    if (!document.EndScope(scope)) {
      const std::vector<int> undone = m_results.MarkUndone(document.GetLastErrorText());
      if (m_options.InsertInvalidRecords && !undone.empty()) RewriteErrorFile(undone);
      result = FALSE;
    }
  }
  // Shown after the transaction has ended, so that the results already tell what a failed commit
  // took back.
  ShowImportSummary(m_results, GetFilePath(), m_options.InsertInvalidRecords ? &m_options.ErrorFileName : nullptr);
  return result;
}

BOOL COPCCsvFile::OpenErrorFile(const std::string& path) {
  auto file = std::make_unique<CCsvErrorFile>(*this);
  try {
    UINT flags = modes::modeCreate | modes::modeReadWrite;
    file->AdjustWriteFlags(flags);
    file->Open(path, flags);
  } catch (const CFileException& error) {
    DocumentMessageBox(DatabaseString(IDS_CSV_CANT_OPEN_ERROR_FILE) + error.GetErrorMessage(), MB_OK | MB_ICONERROR);
    return FALSE;
  }
  // Handed over only after the open succeeded: a non-null m_errorFile means a file that is ready
  // for writing.
  m_errorFile = std::move(file);
  return TRUE;
}

void COPCCsvFile::WriteErrorRecord(const std::string& record, const CCsvRow& values, bool clean) {
  if (clean)
    m_errorFile->WriteRow(values);
  else
    m_errorFile->WriteRecordText(record);  // as it stands: its values would not be its bytes
}

void COPCCsvFile::RewriteErrorFile(const std::vector<int>& undone) {
  std::vector<int> lines;
  // Both lists must be ascending and share no line. A line listed twice would never match again as
  // line only grows, and the records after it would be left out.
  std::merge(m_errorLines.begin(), m_errorLines.end(), undone.begin(), undone.end(), std::back_inserter(lines));
  if (!OpenErrorFile(m_options.ErrorFileName)) return;
  try {
    Rewind();
    CCsvRow values(GetColumnCount());
    std::string record;
    auto next = lines.begin();
    for (int line = 1; next != lines.end() && ReadRecord(record); ++line) {
      if (line != *next) continue;
      ++next;
      SCsvBadByte bad;
      const bool clean = !CsvFindBadByte(record, GetDelimiter(), bad);
      if (clean) ParseRow(values, record, GetFilePath(), m_map);
      WriteErrorRecord(record, values, clean);
    }
    m_errorFile->Close();
  } catch (const CFileException& error) {
    DocumentMessageBox(DatabaseString(IDS_CSV_CANT_WRITE_ERROR_FILE) + error.GetErrorMessage(), MB_OK | MB_ICONERROR);
  }
  m_errorFile.reset();
}

// Handles the records one by one, with counter as the number of the last one parsed. Rejected
// records alone leave the result TRUE; it turns FALSE when the import stops early, by a file
// error, a lost record or the user, or when the error file cannot be closed.
BOOL COPCCsvFile::ImportRows(int total, int& counter, BOOL writeErrors, COPCDocument& document,
                             CProgressDlg* progress) {
  const BOOL display = m_options.DisplayErrors;
  bool stopAsking = false;
  m_yesToAll = FALSE;
  NoteIgnoredHeadings();
  m_errorLines.clear();
  CCsvRow values(GetColumnCount());
  BOOL result = TRUE;
  std::string record;
  // Where a record is when a file error ends the import: until it is parsed it has no line and,
  // until it is read, no values.
  enum { kReading, kParsing, kHandled } stage = kReading;
  try {
    for (;;) {
      stage = kReading;
      if (!ReadRecord(record)) {
        // A record whose quote never closes takes the rest of the file with it: said as a record
        // that cannot be read, not dropped without a word.
        if (LostUnclosedRecord()) {
          const CCsvFileException lost(CCsvFileException::invalidStructure, GetFilePath());
          StopAtRecord(counter + 1, lost.GetErrorMessage(), nullptr, document);
          result = FALSE;
        }
        break;
      }
      stage = kParsing;
      SCsvBadByte bad;
      // Bytes are checked before the record is split, because a bad record must not be imported
      // even if it can be split.
      const bool clean = !CsvFindBadByte(record, GetDelimiter(), bad);
      int fields = 0;
      if (clean) {
        fields = ParseRow(values, record, GetFilePath(), m_map);
      } else {
        // Read only to name the record in its result.
        try {
          ParseRow(values, record, GetFilePath(), m_map);
        } catch (const CCsvFileException&) {
          // A failed split may leave some cells filled, so all of them are emptied before the
          // record is named.
          values.assign(values.size(), CComVariant());
        }
      }
      ++counter;
      stage = kHandled;
      if (m_recordsLeft > 0) --m_recordsLeft;
      // Skipped after the counting, so that the records behind an empty line keep their numbers.
      // It gets no result.
      if (clean && fields == 0) continue;  // an empty record, as spreadsheets save empty lines
      if (clean ? ImportRecord(counter, values, document, progress) : RejectBadRecord(counter, values, bad, document))
        continue;
      // After the last record there is nothing left to go on with, so no question is asked.
      if (counter != total && !stopAsking) {
        const int answer = AskProceed(m_options.DisplayErrors);
        if (answer == kYesToAll) {
          stopAsking = true;
          m_yesToAll = TRUE;
          // "Yes to all" also silences the messages for the rest of this import; the saved value
          // is put back after the loop.
          m_options.DisplayErrors = FALSE;
        } else if (answer != IDYES) {
          throw CUserException();
        }
      }
      if (!writeErrors) continue;
      // Opened at the first failed record, so that an import without failures creates no error
      // file. If it cannot be opened, the import ends as if the user had stopped it.
      if (m_errorFile == nullptr && !OpenErrorFile(m_options.ErrorFileName)) throw CUserException();
      WriteErrorRecord(record, values, clean);
      // Pushed as counter grows, which keeps the list ascending as RewriteErrorFile needs it.
      m_errorLines.push_back(counter);
    }
  } catch (const CFileException& error) {
    // The record that cannot be read, split or converted, or whose copy into the error file failed.
    const int line = stage == kHandled ? counter : counter + 1;
    // The cells are passed on only for a failure while parsing. While reading there are none of
    // this record yet, and a handled record already has its result.
    StopAtRecord(line, error.GetErrorMessage(), stage == kParsing ? &values : nullptr, document);
    result = FALSE;
  } catch (const CUserException&) {
    result = FALSE;
  }
  m_options.DisplayErrors = display;
  if (m_errorFile != nullptr) {
    // Rows wait in the stream's buffer: on a full disk it is the close that fails.
    try {
      m_errorFile->Close();
    } catch (const CFileException& error) {
      DocumentMessageBox(DatabaseString(IDS_CSV_CANT_WRITE_ERROR_FILE) + error.GetErrorMessage(), MB_OK | MB_ICONERROR);
      result = FALSE;
    }
    m_errorFile.reset();
  }
  return result;
}

void COPCCsvFile::StopAtRecord(int line, const std::string& text, const CCsvRow* values, COPCDocument& document) {
  // The record keeps (or has) its one result whether or not errors are shown, so that the report
  // tells where the import ended and why: the records after it were never read.
  CCSVInfo* result = m_results.FindByLine(line);
  if (result == nullptr) {
    result = values != nullptr ? AddRecordResult(line, *values, document)
                               : AddResult(line, std::string(), std::string());
    result->reason = CCSVInfo::kErrorOccurred;
  }
  // A result that already has a text keeps it and gets the new one behind a space.
  result->errorText += result->errorText.empty() ? text : " " + text;
  ReportRowError(line, text, m_options.DisplayErrors);
  m_results.AddNote(FormatDatabaseString(IDS_CSV_IMPORT_STOPPED, {std::to_string(line)}));
}

void COPCCsvFile::NoteIgnoredHeadings() {
  const std::vector<std::string>& ignored = GetIgnoredHeadings();
  if (ignored.empty()) return;
  std::string list;
  // Two headings A and B are listed as "A", "B".
  for (const std::string& heading : ignored) list += (list.empty() ? "\"" : ", \"") + heading + "\"";
  m_results.AddNote(FormatDatabaseString(IDS_CSV_IGNORED_HEADINGS, {LoadObjectTypeName(m_objectTypeId), list}));
}

// Returns 0 for a name that is not found, which no data column can have.
size_t COPCCsvFile::FindDataColumn(const std::string& columnName) const {
  for (size_t i = 1; i < m_columnNames.size(); ++i)
    if (m_columnNames[i] == columnName) return i;
  return 0;
}

// Works out once per table and import where the file's columns sit in it and which of them holds
// the object's name. It also keeps the last conversion of each column for SetColumnText.
COPCCsvFile::SColumnPlan& COPCCsvFile::GetColumnPlan(COPCDocument& document, CDataAccessBase& table) {
  const auto known = m_plans.find(&table);
  if (known != m_plans.end()) return known->second;
  SColumnPlan plan;
  for (const std::string& name : m_columnNames) {
    int position = -1;
    // The location has no column name and gets -1 here, like a column this table lacks.
    if (name.empty() || table.FindColumn(name, &position) == nullptr) position = -1;
    plan.positions.push_back(position);
  }
  const int nameColumn = document.GetNameColumn(table);
  if (nameColumn >= 0) plan.nameAt = FindDataColumn(table.GetColumns()[nameColumn].ColumnName);
  plan.converted.resize(plan.positions.size());
  return m_plans.emplace(&table, std::move(plan)).first->second;
}

// Sets a field and remembers its last conversion. Neighbouring records often repeat a value: the
// text 10 in a thousand records in a row is converted once and then set in its stored form. On
// success value holds the converted form.
BOOL COPCCsvFile::SetColumnText(COPCDocument& document, CTagItem* item, SConverted& last, int position,
                                CComVariant& value) {
  // A lookup names an object the import may make or rename later: always resolved anew. Every
  // other column's value follows from its text, its column and its object type alone.
  const bool text = value.vt == VT_EMPTY || value.vt == VT_BSTR;
  if (!text || item->GetTable()->GetColumns()[position].Role == kRoleLookup)
    return document.SetItemValue(item, position, value, FALSE);
  // Empty and text are told apart by type first; texts are then compared by length and content, so
  // a null character inside does not cut the comparison short.
  const auto same = [&] {
    if (last.text.vt != value.vt) return false;
    if (value.vt == VT_EMPTY) return true;
    const UINT length = SysStringLen(value.bstrVal);
    return SysStringLen(last.text.bstrVal) == length &&
           std::char_traits<wchar_t>::compare(last.text.bstrVal, value.bstrVal, length) == 0;
  };
  if (last.known && same()) {
    value = last.value;
    return document.SetItemValue(item, position, value, TRUE);
  }
  // Forgotten before the attempt, so that a text that fails to convert is tried again and reported
  // for the next record too. The text is copied now because SetItemValue may replace value.
  last.known = false;
  last.text = value;
  if (!document.SetItemValue(item, position, value, FALSE)) return FALSE;
  last.value = value;
  last.known = true;
  return TRUE;
}

// The name is read through the main table's plan, since the parent, and with it the object's
// actual table, is not known yet.
CCSVInfo* COPCCsvFile::AddRecordResult(int line, const CCsvRow& values, COPCDocument& document) {
  std::string itemName;
  if (CDataAccessBase* main = GetMainTable(document)) {
    const size_t at = GetColumnPlan(document, *main).nameAt;
    if (at != 0) itemName = TextOf(values[at]);
  }
  return AddResult(line, itemName, TextOf(values[0]));
}

BOOL COPCCsvFile::RejectBadRecord(int line, const CCsvRow& values, const SCsvBadByte& bad, COPCDocument& document) {
  CCSVInfo* result = AddRecordResult(line, values, document);
  // Room for two hexadecimal digits and the closing null: the byte 0x81 is shown as 81.
  char byte[3];
  std::snprintf(byte, sizeof byte, "%02X", bad.byte);
  result->reason = CCSVInfo::kErrorOccurred;
  result->errorText = FormatDatabaseString(IDS_CSV_BAD_BYTE, {byte, std::to_string(bad.column)});
  ReportRowError(line, result->errorText, m_options.DisplayErrors);
  // FALSE sends the record the way of any failed one: the question whether to go on, then the
  // error file.
  return FALSE;
}

// The result is added before anything is tried, so that a failure at any later step has a place
// for its reason.
BOOL COPCCsvFile::ImportRecord(int line, CCsvRow& values, COPCDocument& document, CProgressDlg* progress) {
  CCSVInfo* result = AddRecordResult(line, values, document);
  const std::string& location = result->location;
  const std::string& itemName = result->itemName;
  if (progress != nullptr) {
    const std::string fileName = FileNameOf(GetFilePath());
    const std::string target = location + document.GetPathSeparator() + itemName;
    document.SetProgressText(*progress, 1, &fileName, &target);
  }
  if (CTagLevel* parent = GetParentLevel(location, document))
    return ImportIntoParent(line, parent, values, document, *result);
  // The result says "Rejected - Invalid location path" itself: no error text of its own.
  result->reason = CCSVInfo::kInvalidLocation;
  ReportRowError(line, DatabaseString(IDS_CSV_INVALID_LOCATION), m_options.DisplayErrors);
  return FALSE;
}

// Finds the level a location names, or creates it when both options allow that. Records of one
// parent usually stand together, so a level once found is kept for the rest of the import.
CTagLevel* COPCCsvFile::GetParentLevel(const std::string& location, COPCDocument& document) {
  // The leading separators of the document's paths may be left out.
  const std::string prefix = document.GetEscapedPathSeparator();
  const std::string path = location.compare(0, prefix.size(), prefix) == 0 ? location : prefix + location;
  // The type is part of the key because the same path can lead to different parent tables for
  // different types.
  const std::string key = path + "_" + std::to_string(m_objectTypeId);
  if (const auto cached = m_parents.find(key); cached != m_parents.end()) return cached->second;
  CTagLevel* level = nullptr;
  // Clones included, so that a folder in a folder at any depth is found.
  for (CDataAccessBase* table : document.GetDBAccess().GetSchema().Tables) {
    if (table->ObjectTypeId != m_objectTypeId || table->ParentTableName.empty()) continue;
    // The same type may sit below several tables, so each table's parent is tried until one
    // resolves the path to a level.
    CTagItem* found = document.FindItemByLocationPath(path, table->ParentTableName);
    if (found != nullptr && found->IsLevel()) {
      level = static_cast<CTagLevel*>(found);
      break;
    }
  }
  if (level == nullptr && GetInsertNewItems() && GetInsertMissingParents())
    level = CreateMissingParents(document, path);
  // Only hits are kept. A path that led nowhere is looked up again for the next record, which
  // matters when an earlier record of the file creates the level in between.
  if (level != nullptr) m_parents.emplace(key, level);
  return level;
}

CTagLevel* COPCCsvFile::CreateMissingParents(COPCDocument& document, const std::string& location) {
  std::vector<std::string> names;
  if (!document.SplitLocationPath(location, names) || names.empty()) return nullptr;
  const CDABBranch* tree = document.GetDBAccess().GetSchema().GetAccessTree();
  // The root is at depth 0 and the names fill the depths from 1, so the object itself sits one
  // deeper than the last name: two names put it at depth 3.
  const CDABLeaf* node = tree != nullptr ? FindNodeAtDepth(*tree, names.size() + 1, m_objectTypeId) : nullptr;
  if (node == nullptr) return nullptr;
  std::vector<CDataAccessBase*> tables;
  for (const CDABLeaf* above = node->Parent(); above != nullptr; above = above->Parent()) {
    if (above->Definition()->Kind == CDataAccessBase::kKindRoot) break;
    // The way leads from the object up to the root, so inserting at the front puts the highest
    // table first, and tables[i] belongs to names[i].
    tables.insert(tables.begin(), above->Definition());
  }
  // Names and tables are paired by index below, so the counts must agree.
  if (tables.size() != names.size()) return nullptr;
  CTagLevel* current = document.GetRoot();
  for (size_t i = 0; i < names.size() && current != nullptr; ++i) {
    CDataAccessBase& table = *tables[i];
    // An item cannot hold children, so no path can lead through it.
    if (table.Kind == CDataAccessBase::kKindItem) return nullptr;
    CTagLevel* next = document.FindChildLevel(current, names[i], table.TableName);
    if (next == nullptr && table.Kind != CDataAccessBase::kKindRoot) {
      CTagItem* created = document.InsertNewItem(current, table.ObjectTypeId);
      if (created == nullptr) return nullptr;
      document.SetItemName(created, names[i]);
      // A new level is saved before the next one is made below it. If saving fails, only its own
      // edit is cancelled here; levels saved above it stay.
      if (!document.SaveItemEdit(created, nullptr, m_options.DisplayErrors)) {
        document.CancelItemEdit(created, nullptr);
        return nullptr;
      }
      next = document.GetDBAccess().FindLevel(created->GetHandle());
    }
    current = next;
  }
  return current;
}

// A lookup named in the file must name an object: the document stores a name it cannot find as none.
bool COPCCsvFile::Referenced(COPCDocument& document, CTagItem* item, int position) {
  if (item->GetTable()->GetColumns()[position].Role != kRoleLookup) return true;
  const CComVariant stored = document.GetItemValue(item, position, TRUE);
  return stored.vt != VT_EMPTY && stored.vt != VT_NULL;
}

// Looks for an object of the record's name below parent and updates it, or inserts a new one. TRUE
// does not mean that something was stored: a record the options leave out also gives TRUE, with
// the reason in the result.
BOOL COPCCsvFile::ImportIntoParent(int line, CTagLevel* parent, CCsvRow& values, COPCDocument& document,
                                   CCSVInfo& result) {
  CDataAccessBase* table = parent->GetTable() != nullptr ? document.FindChildTable(*parent->GetTable(), m_objectTypeId)
                                                         : nullptr;
  CTagItem* existing = nullptr;
  if (table != nullptr) {
    // Uses the table that fits this parent, which may differ from the main table. Without a name
    // in the record nothing is searched and the object counts as new.
    const size_t at = GetColumnPlan(document, *table).nameAt;
    const std::string name = at != 0 ? TextOf(values[at]) : std::string();
    if (!name.empty())
      existing = table->Kind == CDataAccessBase::kKindItem ? document.FindChildByName(parent, name, table->TableName)
                                                          : document.FindChildLevel(parent, name, table->TableName);
  }
  CTagItem* item = nullptr;
  if (existing == nullptr) {
    if (!GetInsertNewItems()) {
      // Left out by the user's choice, not by an error: no question follows and no copy goes to
      // the error file.
      result.reason = CCSVInfo::kDoesNotExist;
      return TRUE;
    }
    // Asks for IDs for this record and those still to come: with 3 records left, for 4.
    if (table != nullptr) document.ReserveIDsAhead(*table, m_recordsLeft + 1);
    item = document.InsertNewItem(parent, m_objectTypeId);
    if (item == nullptr) return FALSE;
  } else {
    if (!GetUpdateExistingItems()) {
      result.reason = CCSVInfo::kAlreadyExists;
      return TRUE;
    }
    if (!document.BeginItemEdit(existing, nullptr)) return FALSE;
    item = existing;
  }
  // Read before saving, because it decides afterwards between inserted and updated.
  const bool isNew = item->GetState() == CTagItem::kNew;
  // From here until Release, a return on failure leaves the unfinished edit to the guard.
  CTagItemGuard guard(item, &document);
  SColumnPlan& plan = GetColumnPlan(document, *item->GetTable());
  for (size_t i = 1; i < values.size(); ++i) {
    // A column missing from the file is not touched, so an update keeps its stored value. An empty
    // field of a column that is there does overwrite it.
    if (!IsColumnInFile(static_cast<int>(i))) continue;
    // A template folder lacks the template columns of the folders' table: never set into them.
    const int position = plan.positions[i];
    if (position < 0) continue;
    CComVariant value = values[i];
    if (value.vt == VT_BSTR && SysStringLen(value.bstrVal) == 0) value.Clear();
    // Noted before the conversion changes value. Only a field with text has to name an existing
    // object; an empty lookup field means none.
    const bool named = value.vt == VT_BSTR;
    if (!SetColumnText(document, item, plan.converted[i], position, value) ||
        (named && !Referenced(document, item, position))) {
      result.reason = CCSVInfo::kErrorOccurred;
      result.errorText = FormatDatabaseString(IDS_CSV_CANT_CONVERT_FIELD, {m_headings[i]});
      ReportRowError(line, result.errorText, m_options.DisplayErrors);
      return FALSE;
    }
  }
  // The save gets the display option itself, so only the result is filled in here.
  if (!document.SaveItemEdit(item, nullptr, m_options.DisplayErrors)) {
    result.reason = CCSVInfo::kErrorOccurred;
    result.errorText = document.GetLastErrorText();
    return FALSE;
  }
  // Only after a successful save may the guard let go of the item.
  guard.Release();
  result.action = isNew ? CCSVInfo::kInserted : CCSVInfo::kUpdated;
  result.reason = CCSVInfo::kNoReason;
  return TRUE;
}
