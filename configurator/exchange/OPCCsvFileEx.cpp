/*
 * Exports several tables into one CSV file and imports such a file again, with a section line such
 * as "#Name;" and a heading above each table's rows. Export writes the sections one after another
 * through a single shared stream. Import first splits the combined file into one temporary file
 * per section, then imports these in an order that puts parents before children, inside one
 * transaction scope. m_sectionFiles links the two import phases and m_results collects the outcome
 * by record number for the closing summary. SplitFile must therefore run before ImportSections,
 * and the temporary files must last until that returns.
 */
#include "configurator/exchange/OPCCsvFileEx.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "configurator/database/DatabaseStrings.h"
#include "configurator/database/TransactionOb.h"
#include "configurator/document/DocumentUIServices.h"
#include "configurator/document/OPCDocument.h"
#include "configurator/document/ProgressDlg.h"
#include "configurator/exchange/CsvImportStrings.h"
#include "configurator/exchange/CsvImportSummary.h"
#include "configurator/exchange/ExchangeStrings.h"
#include "configurator/exchange/FileException.h"
#include "configurator/exchange/OPCCsvFile.h"
#include "platform/ui/core/UserException.h"
#include "platform/ui/core/framework.h"

namespace {

constexpr UINT kNoTemporaryName = 50070;

// Ignores the result of fclose, which suits reading and error paths. Code that has written calls
// release and fclose itself, so that a failed last write is noticed.
struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};

// No temporary name could be had for a section file.
struct CTemporaryNameException {};

// A section file this program made: opened by its name, never through a link put in its place.
FILE* OpenSectionStream(const std::string& path, bool write) {
  // Without O_CREAT the file must already exist under this name, even for writing; O_TRUNC then
  // empties it.
  const int descriptor = ::open(path.c_str(), (write ? O_RDWR | O_TRUNC : O_RDONLY) | O_NOFOLLOW | O_CLOEXEC);
  if (descriptor < 0) throw CFileException(errno, path);
  FILE* stream = ::fdopen(descriptor, write ? "w+b" : "rb");
  if (stream == nullptr) {
    // Saved first, because close may change errno.
    const int error = errno;
    ::close(descriptor);
    throw CFileException(error, path);
  }
  return stream;
}

// Whether every field of the record is empty, as a spreadsheet saves an empty line: cells padded.
bool AllFieldsEmpty(std::string rest, char delimiter, BOOL excelLineBreaks) {
  // Takes its argument by value because CsvExtractField eats the text from the front. An empty
  // record gives true, and one that cannot be split gives false, so a malformed row is not dropped
  // as blank.
  std::string field;
  while (!rest.empty())
    if (!CsvExtractField(field, rest, delimiter, '"', excelLineBreaks) || !field.empty()) return false;
  return true;
}

// Falls back to the path as given, since the result serves for messages and labels and is not
// worth failing for.
std::string FullPath(const std::string& path) {
  std::error_code error;
  const std::filesystem::path full = std::filesystem::absolute(path, error);
  return error ? path : full.string();
}

}  // namespace

COPCCsvFileEx::COPCCsvFileEx(int) {}

// Covers an object destroyed with section files still listed; after a finished Import this does
// nothing.
COPCCsvFileEx::~COPCCsvFileEx() { DeleteSectionFiles(); }

std::unique_ptr<COPCCsvFile> COPCCsvFileEx::CreateSectionFile(int objectKind, COPCDocument& document) {
  return std::make_unique<COPCCsvFile>(objectKind, &document, 1);
}

// Counting, export and import get their section files here, so they agree on delimiter and line
// breaks. Null means the kind has no usable columns, and the callers skip it.
std::unique_ptr<COPCCsvFile> COPCCsvFileEx::CreateConfiguredSectionFile(int objectKind, COPCDocument& document) {
  std::unique_ptr<COPCCsvFile> file = CreateSectionFile(objectKind, document);
  if (file == nullptr || !file->PrepareColumns()) return nullptr;
  file->SetDelimiter(GetDelimiter());
  file->SetExcelLineBreaks(GetExcelLineBreaks());
  return file;
}

std::string COPCCsvFileEx::SectionName(const CDataAccessBase& table) { return table.TableName; }

std::string COPCCsvFileEx::SectionHeader(const CDataAccessBase& table) {
  return SectionPrefix() + SectionName(table) + SectionSuffix();
}

std::string COPCCsvFileEx::HeaderString() { return DatabaseString(IDS_CSV_HEADER_STRING); }

char COPCCsvFileEx::GetDelimiter() { return CsvOptionsDelimiter(CurrentCsvOptions()); }

BOOL COPCCsvFileEx::GetExcelLineBreaks() { return CurrentCsvOptions().ExcelCompatibleLineBreaks; }

void COPCCsvFileEx::ShowExportCount(int count, const std::string& path) {
  DocumentMessageBox(FormatDatabaseString(IDS_EXPORTED_COUNT, {std::to_string(count), path}),
                     MB_OK | MB_ICONINFORMATION);
}

void COPCCsvFileEx::ShowImportSummary(const CCSVInfoList& results, const std::string& path) {
  if (ICsvImportSummary* summary = GetCsvImportSummary()) summary->ShowImportSummary(results, path, nullptr);
}

// Gives the progress bar its total. For an export the section files count the document's items;
// for an import the count comes from the split files, so SplitFile must have run.
long COPCCsvFileEx::CountItems(COPCDocument& document, const std::vector<UINT>& objectKinds, BOOL forExport) {
  long total = 0;
  if (!forExport) {
    for (const CDataAccessBase* table : document.GetDBAccess().GetSchema().RegisteredTables()) {
      if (std::find(objectKinds.begin(), objectKinds.end(), static_cast<UINT>(table->ObjectTypeId)) == objectKinds.end())
        continue;
      // One record is the heading: a section with recordCount 5 adds 4. An empty section is left
      // out, or it would add -1.
      if (const CTempFileData* section = FindSectionFile(table); section != nullptr && section->recordCount > 0)
        total += section->recordCount - 1;
    }
    return total;
  }
  for (UINT kind : objectKinds)
    if (std::unique_ptr<COPCCsvFile> file = CreateConfiguredSectionFile(static_cast<int>(kind), document))
      total += file->CountItems(document);
  return total;
}

BOOL COPCCsvFileEx::FileDialog(bool open, std::string& path, const std::string& title) {
  SExchangeFileRequest request = CCsvFile::MakeFileRequest(open);
  request.title = title;
  request.csvOptions = true;
  // COPCCsvFileDialog hides its error file controls for a request like this one.
  request.errorFileControls = false;
  request.missingParentsControl = true;
  IExchangeUI* ui = GetExchangeUI();
  return ui != nullptr && ui->ChooseFile(request, path) ? TRUE : FALSE;
}

BOOL COPCCsvFileEx::ExportAll(COPCDocument& document, const std::vector<UINT>* objectKinds, const std::string& title) {
  std::string path;
  if (!FileDialog(false, path, title)) return FALSE;
  return Export(path, objectKinds, document);
}

// A null list means all kinds, less root tables and kind 0. Each kind is listed once even if
// tables share it, because Export visits all tables of a kind and a repeat would write them twice.
std::vector<UINT> COPCCsvFileEx::KindList(const std::vector<UINT>* objectKinds, COPCDocument& document) const {
  if (objectKinds != nullptr) return *objectKinds;
  std::vector<UINT> kinds;
  for (const CDataAccessBase* table : document.GetDBAccess().GetSchema().RegisteredTables()) {
    const UINT kind = static_cast<UINT>(table->ObjectTypeId);
    if (table->RootFlag == 0 && kind != 0 && std::find(kinds.begin(), kinds.end(), kind) == kinds.end())
      kinds.push_back(kind);
  }
  return kinds;
}

// Pending edits are saved and the whole tree is loaded before anything is counted or written. A
// failure shows its message and returns FALSE; a cancel stops the loops, but the rows written so
// far stay in the file, their count is shown and the result is TRUE.
BOOL COPCCsvFileEx::Export(const std::string& path, const std::vector<UINT>* objectKinds, COPCDocument& document) {
  CProgressDlg progress;
  if (!document.SaveModified()) return FALSE;
  if (document.GetRoot() != nullptr) document.LoadSubtree(document.GetRoot());
  const std::vector<UINT> kinds = KindList(objectKinds, document);
  long total = 0;
  {
    const CDocumentWaitCursor wait;
    total = CountItems(document, kinds);
  }
  document.StartProgress(COPCDocument::kProgressExport, progress, total > 0 ? static_cast<DWORD>(total) : 0);

  const std::string fullPath = FullPath(path);
  int counter = 0;
  try {
    UINT flags = CCsvFile::modes::modeCreate | CCsvFile::modes::modeReadWrite;
    AdjustWriteFlags(flags);
    std::unique_ptr<FILE, FileCloser> stream(std::fopen(path.c_str(), "w+b"));
    if (stream == nullptr) throw CFileException(errno, path);
    CStdioFileEx::SetWriteBuffer(stream.get());
    CStdioFileEx lines;
    lines.Attach(stream.get(), fullPath, flags);
    bool cancelled = false;
    for (size_t k = 0; k < kinds.size() && !cancelled; ++k) {
      std::unique_ptr<COPCCsvFile> section = CreateConfiguredSectionFile(static_cast<int>(kinds[k]), document);
      if (section == nullptr) continue;
      for (CDataAccessBase* table : document.GetDBAccess().GetSchema().RegisteredTables()) {
        if (table->ObjectTypeId != static_cast<int>(kinds[k])) continue;
        // The section file writes through the same stream after the lines written here.
        if (k > 0) lines.WriteString("\n");
        // Built once and used twice: written to the file here and handed to Attach below, so the
        // columns of the rows match the heading above them.
        const std::string heading = section->BuildHeader();
        lines.WriteString(SectionHeader(*table) + "\n" + heading + "\n");
        // Two objects write to one stream, so the lines must be out before the section file
        // starts, or rows could land ahead of their heading.
        lines.Flush();
        section->Attach(fullPath, stream.get(), flags, &heading);
        cancelled = !section->ExportTableRows(document, counter, progress, *table);
        section->Detach();
        if (cancelled) break;
      }
    }
    lines.Detach();
    // Buffered data may fail to reach the disk as late as this call, so its result decides
    // success. release keeps the deleter from closing the stream a second time.
    if (std::fclose(stream.release()) != 0) throw CFileException(errno, path);
  } catch (const CFileException& failure) {
    progress.Close();
    DocumentMessageBox(DatabaseString(IDS_CANT_EXPORT) + failure.GetErrorMessage().substr(0, 1023),
                       MB_OK | MB_ICONERROR);
    return FALSE;
  }
  progress.Close();
  ShowExportCount(counter, fullPath);
  return TRUE;
}

// Recognises a section line and gives its table name. With ',' as delimiter "#Tag;" is one field
// and gives "Tag"; with ';' it splits into "#Tag" and nothing, and gives "Tag" as well. "#;" names
// no table and is refused.
BOOL COPCCsvFileEx::ParseSectionLine(const std::string& record, char delimiter, BOOL excelLineBreaks,
                                     std::string& table) {
  table.clear();
  std::string field;
  std::string rest = record;
  if (!CsvExtractField(field, rest, delimiter, '"', excelLineBreaks) || field.size() < 2 || field.front() != '#')
    return FALSE;
  if (field.back() == ';') {
    table = field.substr(1, field.size() - 2);
    return !table.empty();
  }
  // With ';' as the delimiter the suffix splits off as one, and a spreadsheet saves what is left
  // quoted or not, padded with empty fields or not: a section line when nothing else follows.
  if (delimiter != ';' || !AllFieldsEmpty(rest, delimiter, excelLineBreaks)) return FALSE;
  table = field.substr(1);
  return TRUE;
}

// ---- import ----

BOOL COPCCsvFileEx::ImportAll(COPCDocument& document, const std::string& title) {
  // Checked before the file dialog, so the user does not choose a file for nothing.
  if (document.IsReadOnly()) {
    DocumentMessageBox(DatabaseString(IDS_READ_ONLY_DATABASE), MB_OK | MB_ICONERROR);
    return FALSE;
  }
  std::string path;
  if (!FileDialog(true, path, title)) return FALSE;
  return Import(path, document);
}

// Works in two phases, splitting and then importing. Failures while splitting are reported here
// before any row is imported; those of the second phase are handled in ImportSections.
BOOL COPCCsvFileEx::Import(const std::string& path, COPCDocument& document) {
  if (!document.SaveModified() || document.GetRoot() == nullptr) return FALSE;
  // A copy for this run: ImportSectionFiles may switch DisplayErrors off in it without changing
  // the stored setting.
  m_options = CurrentCsvOptions();
  m_results.Clear();
  // The section files go however the import ends.
  struct SSectionFilesRemover {
    COPCCsvFileEx& owner;
    ~SSectionFilesRemover() { owner.DeleteSectionFiles(); }
  } remover{*this};

  const std::string fullPath = FullPath(path);
  const std::string prefix = FormatDatabaseString(IDS_CSV_CANT_PREPARE, {fullPath});
  std::vector<UINT> kinds;
  try {
    SplitFile(path, document, kinds);
  } catch (const CTemporaryNameException&) {
    DocumentMessageBox(prefix + DatabaseString(kNoTemporaryName), MB_OK | MB_ICONERROR);
    return FALSE;
  } catch (const CFileException& failure) {
    DocumentMessageBox(prefix + failure.GetErrorMessage().substr(0, 1023), MB_OK | MB_ICONERROR);
    return FALSE;
  } catch (const CUserException&) {
    return FALSE;
  }
  // Nothing to import is said as such, not as an empty summary.
  if (kinds.empty()) {
    DocumentMessageBox(prefix + DatabaseString(IDS_CSV_NO_SECTION), MB_OK | MB_ICONERROR);
    return FALSE;
  }
  return ImportSections(kinds, document, fullPath);
}

// Reads the file twice, first to count records for the progress bar and then, from the start
// again, to split it. Whatever stops the split, the temporary files are removed before the
// exception goes on to Import.
void COPCCsvFileEx::SplitFile(const std::string& path, COPCDocument& document, std::vector<UINT>& objectKinds) {
  CProgressDlg progress;
  UINT flags = CStdioFileEx::modeRead;
  AdjustReadFlags(flags);
  CStdioFileEx combined;
  combined.Open(path, flags);
  int records = 0;
  {
    const CDocumentWaitCursor wait;
    std::string record;
    while (CsvReadRecord(combined, record)) ++records;
    combined.SeekToBegin();
  }
  document.StartProgress(COPCDocument::kProgressPrepare, progress, static_cast<DWORD>(records));
  DeleteSectionFiles();
  // Set before the split, because DeleteSectionFiles returns at once while this is FALSE and files
  // made before a failure would stay behind.
  m_sectionFilesMade = TRUE;
  try {
    SplitIntoSectionFiles(combined, document, progress, objectKinds);
  } catch (...) {
    DeleteSectionFiles();
    progress.Close();
    throw;
  }
  progress.Close();
}

// Goes through the records once with current as its state: the section being filled, or null.
// Records before the first section line, or under one whose table is not in the schema, find
// current null and are passed over.
void COPCCsvFileEx::SplitIntoSectionFiles(CStdioFileEx& combined, COPCDocument& document, CProgressDlg& progress,
                                          std::vector<UINT>& objectKinds) {
  const CTablesDef& schema = document.GetDBAccess().GetSchema();
  const std::vector<CDataAccessBase*>& registered = schema.RegisteredTables();
  const char delimiter = GetDelimiter();
  const BOOL lineBreaks = GetExcelLineBreaks();
  UINT flags = CStdioFileEx::modeCreate | CStdioFileEx::modeReadWrite;
  AdjustWriteFlags(flags);
  const std::string fileName = std::filesystem::path(combined.GetFilePath()).filename().string();

  // The stream outlives the text file attached to it.
  std::unique_ptr<FILE, FileCloser> stream;
  CStdioFileEx out;
  CTempFileData* current = nullptr;
  // The text file lets go of the stream before it is closed. The path is copied because current is
  // cleared before the error may be thrown.
  const auto closeCurrent = [&] {
    if (current == nullptr) return;
    const std::string written = current->path;
    current = nullptr;
    out.Detach();
    if (std::fclose(stream.release()) != 0) throw CFileException(errno, written);
  };

  int number = 1;
  std::string record;
  std::string table;
  bool unclosed = false;
  while (CsvReadRecord(combined, record, &unclosed)) {
    if (ParseSectionLine(record, delimiter, lineBreaks, table)) {
      closeCurrent();
      if (CDataAccessBase* definition = schema.FindTable(table)) {
        std::string name;
        if (!document.MakeTempFileName(name, "csv", nullptr)) throw CTemporaryNameException();
        auto section = std::make_unique<CTempFileData>();
        section->path = name;
        // The record below the section line: for a section line that is record 4 this is 5, where
        // the heading is expected.
        section->firstLine = number + 1;
        section->table = definition;
        m_sectionFiles.push_back(std::move(section));  // on the list before anything can fail: it is removed
        stream.reset(OpenSectionStream(name, true));
        out.Attach(stream.get(), name, flags);
        current = m_sectionFiles.back().get();
        m_results.Add(number, std::string(), SectionHeader(*definition))->action = 0;
        // Root tables and the clones of folders in folders are split but never imported.
        const UINT kind = static_cast<UINT>(definition->ObjectTypeId);
        const bool importable = kind != 0 && definition->RootFlag == 0 &&
                                std::find(registered.begin(), registered.end(), definition) != registered.end();
        if (importable && std::find(objectKinds.begin(), objectKinds.end(), kind) == objectKinds.end())
          objectKinds.push_back(kind);
      }
    } else if (current != nullptr) {
      // A record of nothing but line breaks is emptied whole, since npos erases to the end, and
      // then counts as blank below.
      record.erase(0, record.find_first_not_of("\r\n"));
      if (AllFieldsEmpty(record, delimiter, lineBreaks)) {
        m_results.Add(number, std::string(), std::string())->action = 0;
      } else {
        // The first record with content is the heading, so blank ones between it and the section
        // line do not matter.
        const bool heading = current->recordCount == 0;
        if (heading) m_results.Add(number, std::string(), HeaderString())->action = 0;
        out.WriteString(NormalizeRecord(record, heading, *current, flags));
        ++current->recordCount;
      }
    }
    // Counts records, not lines of text, and does so for skipped ones too, so the numbers in
    // m_results stay in step with the combined file.
    ++number;
    document.SetProgressText(progress, 1, &fileName, nullptr);
  }
  // A quote left open took the rest of the file: nothing of it may be lost without a word.
  if (unclosed) ThrowCsvFileException(CCsvFileException::invalidStructure, combined.GetFilePath());
  closeCurrent();
}

// Rewrites a record without the empty cells a spreadsheet adds at the end. The heading must come
// first, because its width, kept in section.fieldCount, limits the rows: after "Name,Type,," the
// width is 2, and "a,b,," is written with a and b alone.
std::string COPCCsvFileEx::NormalizeRecord(const std::string& record, bool heading, CTempFileData& section,
                                           UINT flags) {
  const char delimiter = GetDelimiter();
  const BOOL lineBreaks = GetExcelLineBreaks();
  std::string rest = record;
  std::string field;
  std::string text;
  text.reserve(record.size() + 16);
  int fields = 0;
  for (;;) {
    if (!heading && fields == section.fieldCount) break;
    if (!CsvExtractField(field, rest, delimiter, '"', lineBreaks)) {
      if (heading) break;
      // A row that cannot be split goes as it stands, so that its import fails with its line.
      return record + CsvLineEnd(flags);
    }
    // The first empty field ends the heading, even with more text behind it: of "A,,C" only A is
    // kept, and the rows below are cut to one field.
    if (heading && field.empty()) break;
    if (fields > 0) text += delimiter;
    text += CsvQuote(field, '"', lineBreaks);
    ++fields;
  }
  if (heading) section.fieldCount = fields;
  return text + CsvLineEnd(flags);
}

// Runs all sections in one transaction scope. Exceptions are caught inside it, so EndScope and the
// summary are reached after a cancel or a file error as well.
BOOL COPCCsvFileEx::ImportSections(const std::vector<UINT>& objectKinds, COPCDocument& document,
                                   const std::string& path) {
  CProgressDlg progress;
  long total = 0;
  {
    const CDocumentWaitCursor wait;
    total = CountItems(document, objectKinds, FALSE);
  }
  document.StartProgress(COPCDocument::kProgressImport, progress, static_cast<DWORD>(total));
  BOOL result = FALSE;
  std::string failed;
  {
    CTransactionOb scope(&document, CTransactionOb::kCsvImport);
    try {
      result = ImportSectionFiles(OrderTables(objectKinds, document), progress, document, path);
    } catch (const CFileException& failure) {
      failed = DatabaseString(IDS_CANT_IMPORT) + failure.GetErrorMessage().substr(0, 1023);
    } catch (...) {
      // A cancel, or whatever else stopped it: the summary tells what was done.
    }
    // Closed before EndScope and the messages, so the progress window does not stand in their way.
    progress.Close();
    // What a failed commit rolled back is no longer inserted or updated.
    if (!document.EndScope(scope)) {
      // The results were recorded as the rows went in, so after a failed commit they have to be
      // corrected before the summary is shown.
      m_results.MarkUndone(document.GetLastErrorText());
      result = FALSE;
    }
  }
  if (!failed.empty()) DocumentMessageBox(failed, MB_OK | MB_ICONERROR);
  ShowImportSummary(m_results, path);
  return result;
}

// Sorts the tables so that parents precede children, and tables found by FindLookupDef, with their
// ancestors, precede the rest. Otherwise a row could be imported before the one it refers to.
std::vector<CDataAccessBase*> COPCCsvFileEx::OrderTables(const std::vector<UINT>& objectKinds,
                                                         COPCDocument& document) const {
  const CTablesDef& schema = document.GetDBAccess().GetSchema();
  const auto contains = [](const std::vector<CDataAccessBase*>& list, const CDataAccessBase* table) {
    return std::find(list.begin(), list.end(), table) != list.end();
  };
  // Each table right behind its parent, the parent's own ancestors first.
  const auto addWithAncestors = [&](auto& self, std::vector<CDataAccessBase*>& list, CDataAccessBase* table) -> void {
    if (contains(list, table)) return;
    CDataAccessBase* parent = table->ParentTableName.empty() ? nullptr : schema.FindTable(table->ParentTableName);
    if (parent != nullptr) self(self, list, parent);
    // With A in the list and B and C both its children, B is appended to give A, B. C then goes
    // straight behind A, giving A, C, B, so later siblings come first.
    if (parent == nullptr || !contains(list, parent) || list.back() == parent)
      list.push_back(table);
    else
      list.insert(std::find(list.begin(), list.end(), parent) + 1, table);
  };
  std::vector<CDataAccessBase*> referenced;
  std::vector<CDataAccessBase*> others;
  for (CDataAccessBase* table : schema.RegisteredTables())
    addWithAncestors(addWithAncestors, schema.FindLookupDef(table->TableName) != nullptr ? referenced : others, table);

  // An ancestor may stand in both lists. Taking referenced first and skipping repeats keeps its
  // earlier place, still ahead of its children. Kinds not asked for drop out here, after they have
  // helped to set the order.
  std::vector<CDataAccessBase*> order;
  for (const std::vector<CDataAccessBase*>* list : {&referenced, &others})
    for (CDataAccessBase* table : *list)
      if (std::find(objectKinds.begin(), objectKinds.end(), static_cast<UINT>(table->ObjectTypeId)) !=
              objectKinds.end() &&
          !contains(order, table))
        order.push_back(table);
  return order;
}

// Imports the sections in the given order and stops at the first whose ImportRows fails, so later
// sections are not started. A section that cannot be attached is marked in the results and the
// next one is tried.
BOOL COPCCsvFileEx::ImportSectionFiles(const std::vector<CDataAccessBase*>& order, CProgressDlg& progress,
                                       COPCDocument& document, const std::string& path) {
  // Only a table's first section is imported.
  std::vector<CTempFileData*> sections;
  for (const CDataAccessBase* table : order)
    if (CTempFileData* section = FindSectionFile(table)) sections.push_back(section);
  for (size_t i = 0; i < sections.size(); ++i) {
    CTempFileData& section = *sections[i];
    std::unique_ptr<COPCCsvFile> file = CreateConfiguredSectionFile(section.table->ObjectTypeId, document);
    // The section is passed over when its kind has no usable columns.
    if (file == nullptr) continue;
    UINT flags = CStdioFileEx::modeRead;
    AdjustReadFlags(flags);
    std::unique_ptr<FILE, FileCloser> stream(OpenSectionStream(section.path, false));
    file->BeginImport(m_options);
    file->SetRecordsToImport(section.recordCount - 1);
    // Written here in UTF-8: a bad byte the combined file held stays for the import to report.
    file->SetUtf8Only(true);
    try {
      file->Attach(path, stream.get(), flags, nullptr);
    } catch (const CFileException&) {
      // A section line with no heading under it has its own line marked.
      m_results.SetTextByLine(section.recordCount > 0 ? section.firstLine : section.firstLine - 1,
                              DatabaseString(IDS_CSV_INVALID_HEADER));
      file->Detach();
      continue;
    }
    // The rows are numbered as records of the combined file; no question after the last row of all.
    int counter = section.firstLine;
    // With firstLine 5 and a heading with three rows straight under it, recordCount is 4 and the
    // last row is 5 + 4 - 1 = 8. Sections before the final one pass -1, which matches no record
    // number.
    const int last = i + 1 == sections.size() ? section.firstLine + section.recordCount - 1 : -1;
    const BOOL imported = file->ImportRows(last, counter, FALSE, document, &progress);
    // Done before the result is looked at, so the rows handled before a cancel still reach the
    // summary.
    file->MoveResultsTo(m_results);
    file->Detach();
    // Yes to all holds for the sections still to come.
    if (file->AnsweredYesToAll()) m_options.DisplayErrors = FALSE;
    if (!imported) return FALSE;
  }
  return TRUE;
}

// Returns the earliest section of the table in file order. CountItems uses it too, so the progress
// total leaves out repeated sections just as the import does.
CTempFileData* COPCCsvFileEx::FindSectionFile(const CDataAccessBase* table) const {
  for (const auto& section : m_sectionFiles)
    if (section->table == table) return section.get();
  return nullptr;
}

// Can be called repeatedly: the flag and the list are cleared together, so a second call finds
// nothing to do. SplitFile, the remover in Import and the destructor rely on that.
void COPCCsvFileEx::DeleteSectionFiles() {
  if (!m_sectionFilesMade) return;
  for (const auto& section : m_sectionFiles) ::unlink(section->path.c_str());
  m_sectionFiles.clear();
  m_sectionFilesMade = FALSE;
}
