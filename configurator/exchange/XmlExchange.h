#pragma once
// The XML commands of the document: the file of the whole configuration (40050), its schema
// (40051) and the check of a file against that schema (40049). Each asks for its file and reports
// its own result.

#include <optional>

#include "configurator/exchange/XmlVersionInfo.h"
#include "platform/kernel/types.h"

class COPCDocument;

class CXmlExchange {
 public:
  // The version texts of the files' "info" element and the schema's comments; none leaves them out.
  void SetVersionInfo(std::optional<SXmlVersionInfo> version) { version_ = std::move(version); }

  BOOL ExportXml(COPCDocument& document);
  BOOL ExportXmlSchema(COPCDocument& document);
  // TRUE when the file passed; a file that does not load (40055) or breaks a rule of the schema
  // (40057) is reported with the reason.
  BOOL ValidateXml(COPCDocument& document);

 private:
  const SXmlVersionInfo* Version() const { return version_ ? &*version_ : nullptr; }

  std::optional<SXmlVersionInfo> version_;
};
