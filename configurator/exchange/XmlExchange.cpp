#include "configurator/exchange/XmlExchange.h"

#include <ctime>
#include <optional>

#include "configurator/database/DatabaseStrings.h"
#include "configurator/database/ModuleVersion.h"
#include "configurator/document/DocumentUIServices.h"
#include "configurator/document/OPCDocument.h"
#include "configurator/exchange/ExchangeUI.h"
#include "configurator/exchange/XdrValidator.h"
#include "configurator/exchange/XmlExport.h"
#include "configurator/exchange/XmlExportProgress.h"
#include "configurator/exchange/XmlFileName.h"
#include "configurator/exchange/XmlImport.h"
#include "configurator/exchange/XmlImportProgress.h"
#include "configurator/exchange/XmlSchemaBuilder.h"
#include "platform/kernel/text.h"
#include "platform/ui/core/ResourceCatalog.h"
#include "platform/ui/core/framework.h"

namespace {

SYSTEMTIME LocalNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  SYSTEMTIME time{};
  time.wYear = static_cast<WORD>(local.tm_year + 1900);
  time.wMonth = static_cast<WORD>(local.tm_mon + 1);
  time.wDayOfWeek = static_cast<WORD>(local.tm_wday);
  time.wDay = static_cast<WORD>(local.tm_mday);
  time.wHour = static_cast<WORD>(local.tm_hour);
  time.wMinute = static_cast<WORD>(local.tm_min);
  time.wSecond = static_cast<WORD>(local.tm_sec);
  return time;
}

// The version texts of the module that supplies the resources now; none when it has no block.
std::optional<SXmlVersionInfo> CurrentVersionInfo() {
  CModuleVersion module;
  if (!module.GetFileVersionInfo(AfxGetResourceCatalog().get())) return std::nullopt;
  return SXmlVersionInfo{platform::text::ToUtf8(module.GetValue(L"CompanyName")),
                         platform::text::ToUtf8(module.GetValue(L"ProductName")),
                         platform::text::ToUtf8(module.GetValue(L"FileVersion"))};
}

const SXmlVersionInfo* OrNull(const std::optional<SXmlVersionInfo>& version) { return version ? &*version : nullptr; }

std::string DatabasePath(COPCDocument& document) { return platform::text::ToUtf8(document.GetPathName()); }

// The message, and after a blank line why, when known. "Failed to export XML file." and "Failed
// to export XML schema" alone leave the user guessing: the reason names the object and column
// whose value the file cannot carry, or the system's word on the chosen path (a folder that is not
// there, no right to write, a full disk).
void ShowFailure(UINT messageId, const std::string& reason) {
  DocumentMessageBox(reason.empty() ? DatabaseString(messageId) : DatabaseString(messageId) + "\n\n" + reason, MB_OK);
}

// The message, a blank line and why: the failures of the validation and the import. After "Failed
// to load the specified XML file." the reader's reason follows too (the line and what is broken
// there, or why the file could not be read), as does the import's when it stopped: without it a
// missing file, a file cut short and one broken deep inside read alike.
void ShowXmlError(UINT messageId, const std::string& reason) {
  DocumentMessageBox(DatabaseString(messageId) + "\n\n" + reason, MB_OK);
}

// The schema of the document's table definitions, with the defaults of the open database.
HRESULT BuildSchema(COPCDocument& document, const SXmlVersionInfo* version, const SYSTEMTIME& now, CXdrSchema& schema,
                    std::string& reason) {
  CXmlSchemaBuilder builder(document.GetDBAccess().GetSchema(),
                            [&document](const std::string& text) { return document.EvaluateColumnDefault(text); });
  return builder.BuildXmlSchema(schema, version, now, reason);
}

}  // namespace

SYSTEMTIME CXmlExchange::Now() const { return clock_ ? clock_() : LocalNow(); }

BOOL CXmlExchange::ExportXml(COPCDocument& document) {
  if (!document.IsConnected()) return FALSE;
  std::string path;
  if (!PromptXmlFileName(path, 40060, TRUE, GetXmlDefaultFileName(DatabasePath(document), false))) return FALSE;
  CXmlExportProgress progress(document);
  CXmlExport exporter(document, progress);
  const std::optional<SXmlVersionInfo> version = CurrentVersionInfo();
  const HRESULT result = exporter.ExportXml(path, OrNull(version), Now());
  progress.Close();
  if (FAILED(result)) {
    ShowFailure(40062, exporter.Error());
    return FALSE;
  }
  if (!exporter.Cancelled()) DocumentMessageBox(DatabaseString(40065), MB_OK | MB_ICONINFORMATION);
  return TRUE;
}

BOOL CXmlExchange::ExportXmlSchema(COPCDocument& document) {
  std::string path;
  if (!PromptXmlFileName(path, 40061, TRUE, GetXmlDefaultFileName(DatabasePath(document), true))) return FALSE;
  HRESULT result = S_OK;
  std::string reason;
  {
    const CDocumentWaitCursor wait;
    CXdrSchema schema;
    const std::optional<SXmlVersionInfo> version = CurrentVersionInfo();
    result = BuildSchema(document, OrNull(version), Now(), schema, reason);
    if (SUCCEEDED(result)) result = schema.Save(path, reason);
  }
  if (FAILED(result)) {
    ShowFailure(40063, reason);
    return FALSE;
  }
  DocumentMessageBox(DatabaseString(40066), MB_OK | MB_ICONINFORMATION);
  return TRUE;
}

UINT CXmlExchange::LoadXmlFile(COPCDocument& document, const std::string& path, CXdrSchema& schema,
                               std::string& reason, DWORD& elements) {
  elements = 0;
  if (FAILED(BuildSchema(document, nullptr, Now(), schema, reason))) return 40056;
  // The document element is Configuration: a file of another root imports nothing, yet its
  // import would say the file had been imported.
  CXdrValidator validator(schema, "Configuration");
  const UINT outcome = validator.Validate(path);
  reason = validator.Reason();
  elements = validator.ElementCount();
  return outcome;
}

BOOL CXmlExchange::ValidateXml(COPCDocument& document) {
  std::string path;
  if (!PromptXmlFileName(path, 40058, FALSE, std::string())) return FALSE;
  UINT outcome = kXmlFileValid;
  std::string reason;
  {
    const CDocumentWaitCursor wait;
    CXdrSchema schema;
    DWORD elements = 0;
    outcome = LoadXmlFile(document, path, schema, reason, elements);
  }
  if (outcome != kXmlFileValid) {
    ShowXmlError(outcome, reason);
    return FALSE;
  }
  DocumentMessageBox(DatabaseString(40059), MB_OK | MB_ICONINFORMATION);
  return TRUE;
}

BOOL CXmlExchange::ImportXml(COPCDocument& document) {
  if (!document.IsConnected()) return FALSE;
  if (document.IsReadOnly()) {
    DocumentMessageBox(DatabaseString(50245), MB_OK | MB_ICONSTOP);
    return FALSE;
  }
  IExchangeUI* ui = GetExchangeUI();
  if (ui == nullptr) return FALSE;
  SExchangeFileRequest request;
  request.open = true;
  request.title = DatabaseString(40053);
  request.filter = DatabaseString(40054);
  SXmlImportOptions options{document.GetXmlCreateNewItems(), document.GetXmlUpdateExistingItems()};
  std::string path;
  if (!ui->ChooseXmlImportFile(request, path, options)) return FALSE;
  document.SetXmlImportOptions(options.createNewItems, options.updateExistingItems);

  CXmlImportProgress progress(document);
  CXdrSchema schema;
  std::string reason;
  DWORD elements = 0;
  UINT outcome = kXmlFileValid;
  {
    const CDocumentWaitCursor wait;
    outcome = LoadXmlFile(document, path, schema, reason, elements);
  }
  if (outcome != kXmlFileValid) {
    ShowXmlError(outcome, reason);
    return FALSE;
  }
  CXmlImport import(document, schema, progress, options.createNewItems, options.updateExistingItems);
  const HRESULT result = import.ImportXml(path, elements);
  progress.Close();
  if (FAILED(result)) {
    ShowXmlError(kXmlFileNotLoaded, import.Error());
    return FALSE;
  }
  if (import.Undone()) return FALSE;
  if (!import.Cancelled()) {
    // What a reference that never resolved kept out is named, not passed over as imported.
    const std::string leftOut = import.LeftOutText();
    DocumentMessageBox(DatabaseString(40064) + leftOut,
                       MB_OK | (leftOut.empty() ? MB_ICONINFORMATION : MB_ICONWARNING));
  }
  return TRUE;
}
