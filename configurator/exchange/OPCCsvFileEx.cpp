#include "configurator/exchange/OPCCsvFileEx.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "configurator/database/DatabaseStrings.h"
#include "configurator/document/DocumentUIServices.h"
#include "configurator/document/OPCDocument.h"
#include "configurator/document/ProgressDlg.h"
#include "configurator/exchange/ExchangeStrings.h"
#include "configurator/exchange/FileException.h"
#include "configurator/exchange/OPCCsvFile.h"
#include "platform/ui/core/framework.h"

namespace {

struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};

}  // namespace

COPCCsvFileEx::COPCCsvFileEx(int) {}

COPCCsvFileEx::~COPCCsvFileEx() = default;

std::unique_ptr<COPCCsvFile> COPCCsvFileEx::CreateSectionFile(int objectKind, COPCDocument& document) {
  return std::make_unique<COPCCsvFile>(objectKind, &document, 1);
}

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

char COPCCsvFileEx::GetDelimiter() { return CsvOptionsDelimiter(CurrentCsvOptions()); }

BOOL COPCCsvFileEx::GetExcelLineBreaks() { return CurrentCsvOptions().ExcelCompatibleLineBreaks; }

void COPCCsvFileEx::ShowExportCount(int count, const std::string& path) {
  DocumentMessageBox(FormatDatabaseString(IDS_EXPORTED_COUNT, {std::to_string(count), path}),
                     MB_OK | MB_ICONINFORMATION);
}

long COPCCsvFileEx::CountItems(COPCDocument& document, const std::vector<UINT>& objectKinds) {
  long total = 0;
  for (UINT kind : objectKinds)
    if (std::unique_ptr<COPCCsvFile> file = CreateConfiguredSectionFile(static_cast<int>(kind), document))
      total += file->CountItems(document);
  return total;
}

BOOL COPCCsvFileEx::FileDialog(bool open, std::string& path, const std::string& title) {
  SExchangeFileRequest request = CCsvFile::MakeFileRequest(open);
  request.title = title;
  request.csvOptions = true;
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

  std::error_code error;
  const std::filesystem::path full = std::filesystem::absolute(path, error);
  const std::string fullPath = error ? path : full.string();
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
        const std::string heading = section->BuildHeader();
        lines.WriteString(SectionHeader(*table) + "\n" + heading + "\n");
        lines.Flush();
        section->Attach(fullPath, stream.get(), flags, &heading);
        cancelled = !section->ExportTableRows(document, counter, progress, *table);
        section->Detach();
        if (cancelled) break;
      }
    }
    lines.Detach();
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

BOOL COPCCsvFileEx::ParseSectionLine(const std::string& record, char delimiter, BOOL excelLineBreaks,
                                     std::string& table) {
  table.clear();
  std::string field;
  std::string rest = record;
  if (!CsvExtractField(field, rest, delimiter, '"', excelLineBreaks) || field.size() < 2 || field.front() != '#')
    return FALSE;
  if (field.back() == ';') {
    table = field.substr(1, field.size() - 2);
    return TRUE;
  }
  // Unquoted, it was split at its own suffix: the ';' that ends it follows the field.
  if (delimiter != ';' || record.size() <= field.size() || record.compare(0, field.size(), field) != 0)
    return FALSE;
  table = field.substr(1);
  return TRUE;
}
