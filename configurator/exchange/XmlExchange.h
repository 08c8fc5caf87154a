#pragma once
// The XML commands of the document: the file of the whole configuration (40050), its schema
// (40051) and the check of a file against that schema (40049). Each asks for its file and reports
// its own result. The data file's "info" element and the schema's comments carry the version texts
// of the module that supplies the resources at the time (the language catalog when one is active,
// else the program) and the local date and time; without a version block they are left out.

#include <functional>

#include "platform/kernel/types.h"

class COPCDocument;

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

 private:
  SYSTEMTIME Now() const;

  Clock clock_;
};
