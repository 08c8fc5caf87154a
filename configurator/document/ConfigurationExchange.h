#pragma once
// The CSV files of the configuration as the document's commands reach them: one object type's
// table or every table at once, exported or imported. The import and export layer implements it
// and installs one for the program; without one the commands do nothing.

#include <memory>
#include <string>

#include "platform/kernel/types.h"

class CDataAccessBase;
class COPCDocument;
class CProgressDlg;
class CSession;

// The one text file of the export for embedded targets, which the tables are appended to in turn.
class IEmbeddedExportFile {
 public:
  virtual ~IEmbeddedExportFile() = default;
  // Asks for the file, offering the default name, and opens it for writing. FALSE with an empty
  // error when the user cancelled, with the system's text when the file cannot be opened.
  virtual BOOL OpenFile(const std::string& defaultName, std::string& error) = 0;
  // Appends the table's rows, a progress line each; FALSE with the system's text when the file
  // cannot be written. Throws COLEDBException for the database and CUserException from the progress.
  virtual BOOL ExportTable(CDataAccessBase& table, const CSession& session, CProgressDlg& progress,
                           std::string& error) = 0;
  // Closes the file and deletes it.
  virtual void Discard() = 0;
};

class IConfigurationExchange {
 public:
  // Each asks for its file and reports its own failures; FALSE when nothing was done.
  virtual BOOL ExportTable(COPCDocument& document, int objectTypeId) = 0;
  virtual BOOL ImportTable(COPCDocument& document, int objectTypeId) = 0;
  virtual BOOL ExportAll(COPCDocument& document, const std::string& dialogTitle) = 0;
  virtual BOOL ImportAll(COPCDocument& document, const std::string& dialogTitle) = 0;
  // A new file of the export for embedded targets; none (the default) exports nothing.
  virtual std::unique_ptr<IEmbeddedExportFile> CreateEmbeddedExportFile() { return nullptr; }
  // The XML file of the whole configuration, its schema, the check of a file against the schema and
  // the file's import; each as ExportTable. None (the default) does nothing.
  virtual BOOL ExportXml(COPCDocument&) { return FALSE; }
  virtual BOOL ExportXmlSchema(COPCDocument&) { return FALSE; }
  virtual BOOL ValidateXml(COPCDocument&) { return FALSE; }
  virtual BOOL ImportXml(COPCDocument&) { return FALSE; }

 protected:
  ~IConfigurationExchange() = default;
};

void SetConfigurationExchange(IConfigurationExchange* exchange);
IConfigurationExchange* GetConfigurationExchange();
