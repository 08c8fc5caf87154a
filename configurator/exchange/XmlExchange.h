#pragma once
// The XML commands of the document: the file of the whole configuration (40050), its schema
// (40051), the check of a file against that schema (40049) and the file's import (40048). Each
// asks for its file and reports its own result. The data file's "info" element and the schema's
// comments carry the version texts of the module that supplies the resources at the time (the
// language catalog when one is active, else the program) and the local date and time; without a
// version block they are left out.

#include <functional>
#include <string>

#include "platform/kernel/types.h"

class COPCDocument;
class CXdrSchema;

class CXmlExchange {
 public:
  // The local date and time the files are stamped with; the system's clock unless replaced.
  using Clock = std::function<SYSTEMTIME()>;
  void SetClock(Clock clock) { clock_ = std::move(clock); }

  BOOL ExportXml(COPCDocument& document);
  BOOL ExportXmlSchema(COPCDocument& document);
  // TRUE when the file passed; a file that does not load (40055) or breaks a rule of the schema
  // (40057) is reported with the reason.
  BOOL ValidateXml(COPCDocument& document);
  // Refused with 50245 on a read-only database. The file is checked as ValidateXml checks it, then
  // merged into the database (CXmlImport) with the choices of the dialog, which the document keeps.
  // TRUE when the import ran to its end ("XML file has been imported.") or was stopped by the user.
  BOOL ImportXml(COPCDocument& document);

 private:
  SYSTEMTIME Now() const;
  // The file against the schema of the table definitions: kXmlFileValid, or the message id with
  // the reason. schema is left built; elements counts the file's elements.
  UINT LoadXmlFile(COPCDocument& document, const std::string& path, CXdrSchema& schema, std::string& reason,
                   DWORD& elements);

  Clock clock_;
};
