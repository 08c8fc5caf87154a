#pragma once
// The all-objects CSV file: the whole configuration (or the object kinds asked for) in one text
// file, one section per table of each kind. A section is its section line ("#", the table's name,
// ";"), then the table's heading and rows exactly as the per-kind file of its kind writes them with
// column names as headings; an empty line stands before every section of a kind but the first.
// The sections follow the kinds, and within a kind the schema's table order.
//
// The import splits such a file into one temporary section file per section of a known table
// (made exclusively, readable by the user alone, removed whatever the end), then imports the
// sections through the per-kind import inside one transaction scope: referenced tables first, parents
// before children. One summary tells every record.
//
// One object per command: construct, ExportAll or ImportAll, destroy. The user-interface thread only.

#include <memory>
#include <string>
#include <vector>

#include "configurator/exchange/CSVInfo.h"
#include "configurator/exchange/ExchangeUI.h"
#include "platform/kernel/types.h"

class CDataAccessBase;
class COPCCsvFile;
class COPCDocument;
class CProgressDlg;
class CStdioFileEx;

// One section split off the combined file.
struct CTempFileData {
  std::string path;
  int firstLine = 0;    // the record after the section line, the section's heading
  int recordCount = 0;  // records written, the heading included
  int fieldCount = 0;   // fields of the heading, which every row is cut or padded to
  CDataAccessBase* table = nullptr;
};

class COPCCsvFileEx {
 public:
  explicit COPCCsvFileEx(int flag = 0);
  virtual ~COPCCsvFileEx();
  COPCCsvFileEx(const COPCCsvFileEx&) = delete;
  COPCCsvFileEx& operator=(const COPCCsvFileEx&) = delete;

  // Writes the kinds (none: every kind of the schema) into the file; FALSE after a reported error
  // or when the user keeps an item being edited. A cancel in the progress ends the file early.
  virtual BOOL Export(const std::string& path, const std::vector<UINT>* objectKinds, COPCDocument& document);
  // Splits the file and imports its sections; FALSE after a reported error, a cancel or a stop.
  virtual BOOL Import(const std::string& path, COPCDocument& document);
  virtual void AdjustReadFlags(UINT&) {}
  virtual void AdjustWriteFlags(UINT&) {}
  virtual std::unique_ptr<COPCCsvFile> CreateSectionFile(int objectKind, COPCDocument& document);
  virtual std::string SectionName(const CDataAccessBase& table);
  virtual std::string SectionHeader(const CDataAccessBase& table);
  virtual std::string SectionPrefix() { return "#"; }
  virtual std::string SectionSuffix() { return ";"; }
  virtual std::string HeaderString();
  virtual char GetDelimiter();
  virtual BOOL GetExcelLineBreaks();
  virtual void ShowImportSummary(const CCSVInfoList& results, const std::string& path);
  virtual void ShowExportCount(int count, const std::string& path);
  // For export the objects of the kinds; for import the data rows of their split sections.
  virtual long CountItems(COPCDocument& document, const std::vector<UINT>& objectKinds, BOOL forExport = TRUE);
  // The CSV file dialog with the missing-parents control and without the error file; TRUE with the path.
  virtual BOOL FileDialog(bool open, std::string& path, const std::string& title);

  // Asks for the file, then Export; FALSE when the dialog was cancelled.
  BOOL ExportAll(COPCDocument& document, const std::vector<UINT>* objectKinds, const std::string& title);
  // Refuses a read-only database, asks for the file, then Import; FALSE when the dialog was cancelled.
  BOOL ImportAll(COPCDocument& document, const std::string& title);

  const CCSVInfoList& GetResults() const { return m_results; }
  // The import order of the tables of the kinds: tables other tables look up first, each after
  // its parent.
  std::vector<CDataAccessBase*> OrderTables(const std::vector<UINT>& objectKinds, COPCDocument& document) const;

  // Whether record (as read, its lines joined) is a section line, and the table it names. The first
  // field names it: "#Ports;", quoted or not, followed by empty fields or not. With ';' as the
  // delimiter "#Ports;" splits at its suffix: "#Ports", quoted or not, with nothing but empty
  // fields behind it, is a section line as well.
  static BOOL ParseSectionLine(const std::string& record, char delimiter, BOOL excelLineBreaks, std::string& table);

 private:
  // The per-kind file of the kind with this file's delimiter and line breaks; none when its
  // columns cannot be had.
  std::unique_ptr<COPCCsvFile> CreateConfiguredSectionFile(int objectKind, COPCDocument& document);
  std::vector<UINT> KindList(const std::vector<UINT>* objectKinds, COPCDocument& document) const;

  // The split: the kinds of the sections found, in file order. Throws on failure, the section
  // files made so far removed.
  void SplitFile(const std::string& path, COPCDocument& document, std::vector<UINT>& objectKinds);
  void SplitIntoSectionFiles(CStdioFileEx& combined, COPCDocument& document, CProgressDlg& progress,
                             std::vector<UINT>& objectKinds);
  // The section file's text of a record: its fields quoted, a row cut or padded to the heading's.
  std::string NormalizeRecord(const std::string& record, bool heading, CTempFileData& section, UINT flags);
  BOOL ImportSections(const std::vector<UINT>& objectKinds, COPCDocument& document, const std::string& path);
  // FALSE when a section's import stopped.
  BOOL ImportSectionFiles(const std::vector<CDataAccessBase*>& order, CProgressDlg& progress, COPCDocument& document,
                          const std::string& path);
  CTempFileData* FindSectionFile(const CDataAccessBase* table) const;
  void DeleteSectionFiles();

  std::vector<std::unique_ptr<CTempFileData>> m_sectionFiles;
  BOOL m_sectionFilesMade = FALSE;
  CCSVInfoList m_results;
  SCsvOptions m_options;  // of the import running; DisplayErrors off after Yes to all
};
