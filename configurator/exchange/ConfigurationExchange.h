#pragma once
// The exchange the configurator program installs for the document's commands (SetConfigurationExchange).

#include "configurator/document/ConfigurationExchange.h"
#include "configurator/exchange/XmlExchange.h"

class CConfigurationExchange : public IConfigurationExchange {
 public:
  // The per-kind file in the captions of the resource language.
  BOOL ExportTable(COPCDocument& document, int objectTypeId) override;
  BOOL ImportTable(COPCDocument& document, int objectTypeId) override;
  // Every object kind into one file.
  BOOL ExportAll(COPCDocument& document, const std::string& dialogTitle) override;
  // Every section of one all-objects file.
  BOOL ImportAll(COPCDocument& document, const std::string& dialogTitle) override;
  // The file of the export for embedded targets, for the current document.
  std::unique_ptr<IEmbeddedExportFile> CreateEmbeddedExportFile() override;
  // The XML file of the configuration, its schema and the check of a file against it.
  BOOL ExportXml(COPCDocument& document) override { return xml_.ExportXml(document); }
  BOOL ExportXmlSchema(COPCDocument& document) override { return xml_.ExportXmlSchema(document); }
  BOOL ValidateXml(COPCDocument& document) override { return xml_.ValidateXml(document); }
  BOOL ImportXml(COPCDocument& document) override { return xml_.ImportXml(document); }
  CXmlExchange& Xml() { return xml_; }

 private:
  CXmlExchange xml_;
};
