/*
 * Carries out the table exchange commands by building a file object for the one call and passing
 * its result on unchanged. One object kind goes through COPCCsvFile, all kinds through
 * COPCCsvFileEx.
 */
#include "configurator/exchange/ConfigurationExchange.h"

#include "configurator/document/OPCDocument.h"
#include "configurator/exchange/ExportCEFile.h"
#include "configurator/exchange/OPCCsvFile.h"
#include "configurator/exchange/OPCCsvFileEx.h"

BOOL CConfigurationExchange::ExportTable(COPCDocument& document, int objectTypeId) {
  COPCCsvFile file(objectTypeId, &document, 0);
  return file.Export(nullptr, nullptr, nullptr);
}

BOOL CConfigurationExchange::ImportTable(COPCDocument& document, int objectTypeId) {
  COPCCsvFile file(objectTypeId, &document, 0);
  return file.Import(nullptr, nullptr, nullptr);
}

BOOL CConfigurationExchange::ExportAll(COPCDocument& document, const std::string& dialogTitle) {
  COPCCsvFileEx file(0);
  return file.ExportAll(document, nullptr, dialogTitle);
}

BOOL CConfigurationExchange::ImportAll(COPCDocument& document, const std::string& dialogTitle) {
  COPCCsvFileEx file(0);
  return file.ImportAll(document, dialogTitle);
}

std::unique_ptr<IEmbeddedExportFile> CConfigurationExchange::CreateEmbeddedExportFile() {
  // Unlike the methods above, this takes no document: the export is tied to whichever one is
  // current when it is created.
  return std::make_unique<CExportCEFile>(GetCurrentDocument());
}
