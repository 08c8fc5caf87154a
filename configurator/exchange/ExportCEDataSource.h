#pragma once
// The writer of one table into the text file for embedded targets: a line "#" and the table's
// name in upper case, the heading row of its columns, then its rows in ID order as the database
// holds them (codes and IDs, no texts; NULL and a reference to nothing as empty fields).
//
// Every position of the table is written and named: a binding that the table definition leaves
// unnamed takes the name and the stored value of the database column at its ordinal. Written as
// the definition reads them, such columns (27 of DeviceParameters: the support flags, buffer and
// memory sizes and diagnostic codes the runtime carries with a custom device) would reach the
// target with an empty heading and an empty field in every row, whatever the database holds: the
// stored values would be lost to the target. The cells follow the column list itself, never a map
// parsed back from the heading.

#include <cstdio>
#include <string>
#include <vector>

#include "configurator/exchange/CsvFile.h"

class CDataAccessBase;
class COPCDocument;
class CProgressDlg;
class CSession;

class CExportCEDataSource : public CCsvFile {
 public:
  // The table may be null for a source that only asks for the file.
  CExportCEDataSource(CDataAccessBase* table, COPCDocument* document);

  int GetColumnCount() override { return static_cast<int>(m_names.size()); }
  const std::vector<std::string>& GetColumnNames() override { return m_names; }
  const std::vector<VARTYPE>& GetColumnTypes() override { return m_types; }
  void CustomizeSaveDialog(SExchangeFileRequest& request) override;

  // The save dialog with the proposed path, then the file opened for writing (a failure throws
  // CFileException); FALSE when the user cancelled.
  BOOL OpenFile(FILE*& stream, std::string& path);
  // Appends the table to the open stream. A database error gets the table's entry and passes on;
  // CFileException and the progress's CUserException pass on.
  void ExportTables(FILE* stream, const std::string& path, const CSession& session, CProgressDlg* progress);

 private:
  void BuildColumns(const CSession& session);
  void ExportTable(const CSession& session, CProgressDlg* progress);

  CDataAccessBase* m_table;
  COPCDocument* m_document;
  std::vector<std::string> m_names;
  std::vector<VARTYPE> m_types;
  std::vector<UINT> m_positions;  // per position: descriptor index + 1, 0 for none
};
