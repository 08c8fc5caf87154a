#pragma once
// The one text file of the export for embedded targets as the document's command fills it: asked
// for once, then each table appended by a CExportCEDataSource of its own.

#include <cstdio>
#include <string>

#include "configurator/document/ConfigurationExchange.h"

class CExportCEFile : public IEmbeddedExportFile {
 public:
  explicit CExportCEFile(COPCDocument* document) : m_document(document) {}
  ~CExportCEFile() override;

  BOOL OpenFile(const std::string& defaultName, std::string& error) override;
  BOOL ExportTable(CDataAccessBase& table, const CSession& session, CProgressDlg& progress,
                   std::string& error) override;
  void Discard() override;

 private:
  COPCDocument* m_document;
  FILE* m_stream = nullptr;
  std::string m_path;
};
