// The maintenance commands: connection properties, the export for embedded targets, and
// compact/repair of the connected database or another file. The connected database is detached
// while it is compacted, so that no connection of this program holds the file, and attached again
// under the same path whatever the result.

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "configurator/database/DBProperties.h"
#include "configurator/database/DatabaseStrings.h"
#include "configurator/database/UserException.h"
#include "configurator/document/ConfigurationExchange.h"
#include "configurator/document/DocumentUIServices.h"
#include "configurator/document/OPCDocument.h"
#include "configurator/document/ProgressDlg.h"
#include "platform/kernel/text.h"
#include "platform/oledb/ProviderLookup.h"
#include "platform/ui/core/CmdUI.h"
#include "platform/ui/core/framework.h"

// Runs the commands that work on the database as a whole. The export counts the records for the
// progress total and then writes the tables one after another to a text file beside the database.
// Compaction asks for a file through the dialog; for the connected database it saves, detaches and
// uninitialises the data source, compacts the file, and attaches the same data source again before
// reporting. The default dialog here answers cancel, so a user service without its own dialog
// leaves compaction without effect.
int IDocumentUIServices::RunCompactRepairDialog(SCompactRepairChoice&) { return IDCANCEL; }

void COPCDocument::MapMaintenanceCommands() {
  MapCommand(kCommandConnectionProperties, [this] { OnConnectionProperties(); });
  MapUpdate(kCommandConnectionProperties, [this](CCmdUI& ui) { ui.Enable(IsConnected()); });
  MapCommand(kCommandExportCE, [this] { OnExportCE(); });
  MapUpdate(kCommandExportCE, [this](CCmdUI& ui) { ui.Enable(IsConnected()); });
  MapCommand(kCommandCompactRepair, [this] { OnCompactRepair(); });
  // Enabled without a connection too, as the dialog can name another file.
  MapUpdate(kCommandCompactRepair, [](CCmdUI& ui) { ui.Enable(TRUE); });
}

void COPCDocument::OnConnectionProperties() {
  IDocumentUIServices* services = GetDocumentUIServices();
  if (services == nullptr || !IsConnected()) return;
  services->ShowConnectionProperties(m_dbAccess.GetDataSource().m_spInit, platform::text::ToUtf8(GetPathName()));
}

// A dot before the last slash belongs to a folder name and is not taken for an extension:
// "/data.v1/plant" stays unchanged, while "/data/plant.db" becomes "/data/plant.txt".
std::string COPCDocument::MakeExportFileName(const std::string& path) {
  const size_t dot = path.rfind('.');
  const size_t slash = path.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path;
  return path.substr(0, dot) + ".txt";
}

void COPCDocument::OnExportCE() {
  IConfigurationExchange* exchange = GetConfigurationExchange();
  if (!IsConnected() || exchange == nullptr) return;
  const std::unique_ptr<IEmbeddedExportFile> file = exchange->CreateEmbeddedExportFile();
  if (!file) return;
  // Each table once, in the order the schema registers them (not the tree's): recursive clones
  // read the rows of the table they copy and are not registered.
  std::vector<CDataAccessBase*> tables;
  for (CDataAccessBase* table : m_dbAccess.GetSchema().RegisteredTables())
    if (table->Kind != CDataAccessBase::kKindRoot) tables.push_back(table);
  // The error text is cut to 1024 bytes to keep the message box to a usable size.
  const auto failed = [](const std::string& error) {
    DocumentMessageBox(DatabaseString(50317) + error.substr(0, 1024), MB_OK | MB_ICONERROR);
  };
  try {
    DWORD total = 0;
    {
      // The wait cursor covers only the counting; its block ends before the progress dialog
      // starts.
      const CDocumentWaitCursor wait;
      for (CDataAccessBase* table : tables) {
        const long count = table->GetRecordCount(m_dbAccess.GetSession());
        // A count of zero or less adds nothing, as a negative one would wrap around in the
        // unsigned total.
        if (count > 0) total += static_cast<DWORD>(count);
      }
    }
    CProgressDlg progress;
    StartProgress(kProgressExport, progress, total);
    std::string error;
    // The database's own folder: the title alone would put the file wherever the program was started.
    if (!file->OpenFile(MakeExportFileName(platform::text::ToUtf8(GetPathName())), error)) {
      // An empty error text ends the export without a message.
      if (!error.empty()) failed(error);
      return;
    }
    for (CDataAccessBase* table : tables) {
      if (!file->ExportTable(*table, m_dbAccess.GetSession(), progress, error)) {
        failed(error);
        return;
      }
    }
    progress.Close();
  } catch (COLEDBException& exception) {
    ReportOleDbException(nullptr, exception);
  } catch (const CUserException&) {
    // The export was broken off, so the partly written file is dropped, without a message from
    // here.
    file->Discard();
  }
}

BOOL COPCDocument::SupportsCompaction(IDBInitialize* dataSource) {
  return GetProviderFileName(dataSource) == platform::text::ToUtf8(platform::oledb::kSQLiteProviderName) ? TRUE
                                                                                                         : FALSE;
}

// On success an empty file of that name exists: mkostemp creates it, which reserves the name
// against other programs. The caller has to overwrite it, not insist on a new file, and remove it
// when done. On failure the name is empty and no file is left.
BOOL COPCDocument::MakeTempFileName(std::string& name, const std::string& prefix, uint64_t* freeBytes) {
  name.clear();
  std::error_code error;
  const std::string folder = std::filesystem::temp_directory_path(error).string();
  if (error) return FALSE;
  std::string pattern = folder + "/" + prefix + "XXXXXX";
  const int file = mkostemp(pattern.data(), O_CLOEXEC);
  if (file < 0) return FALSE;
  close(file);
  // The space is that of the temporary folder, which may be on another volume than the database.
  if (freeBytes != nullptr && !GetDiskFreeSpaceOfPath(folder, *freeBytes)) {
    unlink(pattern.c_str());
    return FALSE;
  }
  name = pattern;
  return TRUE;
}

BOOL COPCDocument::CopyFileReportingError(const std::string& source, const std::string& destination,
                                          BOOL failIfExists, std::string& error) {
  error.clear();
  std::error_code failure;
  const auto options = failIfExists ? std::filesystem::copy_options::none
                                    : std::filesystem::copy_options::overwrite_existing;
  if (std::filesystem::copy_file(source, destination, options, failure)) return TRUE;
  // copy_file can return false without setting an error code; the general text then stands in.
  error = failure ? failure.message() : DatabaseString(50010);
  return FALSE;
}

BOOL COPCDocument::RunCompactRepair() {
  // A progress dialog that is pumping messages can deliver this command in the middle of another
  // operation, whose database must not be detached under it.
  if (CProgressDlg::IsPumping()) return FALSE;
  IDocumentUIServices* services = GetDocumentUIServices();
  // Taken before DeleteContents, as the database is attached again under this path.
  const std::string keptPath = platform::text::ToUtf8(GetPathName());
  SCompactRepairChoice choice;
  choice.connectedOffered = IsConnected() && !IsReadOnly();
  if (services == nullptr || services->RunCompactRepairDialog(choice) != IDOK) return FALSE;

  CComPtr<IDBInitialize> detached;
  std::string path = choice.path;
  // Mode 0 means the connected database, but counts only if that choice was offered; otherwise the
  // path from the dialog is used.
  if (choice.mode == 0 && choice.connectedOffered) {
    IDBInitialize* source = m_dbAccess.GetDataSource().m_spInit;
    if (!SupportsCompaction(source)) {
      DocumentMessageBox(FormatDatabaseString(50082, {GetProviderName(source)}), MB_OK | MB_ICONERROR);
      return FALSE;
    }
    // The last point at which the command can be given up with the document untouched, so it comes
    // before the detaching.
    if (!SaveModified()) return FALSE;
    if (!m_dbAccess.GetDataSourcePath(path)) path = keptPath;
    // This reference keeps the data source object alive while the document is emptied and the file
    // compacted, so that the same object can be attached again.
    detached = m_dbAccess.DetachDataSource();
    DeleteContents();
    // Attaching initialises it again; until then the file is not held open.
    detached->Uninitialize();
  }

  SCompactSizes sizes;
  BOOL compacted = FALSE;
  {
    const CDocumentWaitCursor wait;
    compacted = CompactDatabaseFile(path, &sizes, choice.backup ? TRUE : FALSE);
  }
  if (detached) {
    AttachDataSource(detached, keptPath);
    ResetDocument(TRUE);
    RefreshFrame(TRUE);
  }
  // Reported last, when the document is connected again and its views are refreshed.
  if (compacted) ReportCompactResult(sizes, path);
  return compacted;
}
