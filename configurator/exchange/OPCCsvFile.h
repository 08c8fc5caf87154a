#pragma once
// The CSV file of one object kind (conversions, device parameters, simulation signals, ports,
// devices, folders, data items, limit or digital alarm definitions): a location column, then the
// main table's data columns in their list order, one row per object. Cells are taken by column name
// from the object's own table (empty where it has no such column, as template folders lack the
// template columns), in display form except booleans, which are 1 and 0; lookups are written as
// the referenced objects' full names.
//
// The export walks the whole loaded tree along each table of the kind, recursion levels included:
// folders in folders at every depth and what they hold, parents first. A walk along the table chain
// alone would leave them out, and a configuration exported and imported again would come back
// without them.
//
// The import reads such a file record by record into the open database: each record inserts or
// updates one object under the parent its location names (missing parents created when asked),
// inside one transaction scope, and leaves a result. Records that fail for an error or an invalid
// location can go into an error file. A record that ends the import (it cannot be read, split or
// converted) has its result like any other, and the report says that the import stopped there.
// Headings that name no column of the kind are ignored, and the report names them.
//
// Heading mode 0 heads the columns with their captions in the resource language; mode 1 with the
// column names ("LocationPath" for the location).

#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "configurator/exchange/CSVInfo.h"
#include "configurator/exchange/CsvFile.h"

class COPCDocument;
class CCsvErrorFile;
class CDataAccessBase;
class CProgressDlg;
class CTagItem;
class CTagLevel;
struct DAColumnDesc;

class COPCCsvFile : public CCsvFile {
 public:
  COPCCsvFile(int objectTypeId, COPCDocument* document, int headingMode);
  ~COPCCsvFile() override;

  void SetDelimiter(char delimiter);
  void SetExcelLineBreaks(BOOL lineBreaks);

  // ---- the column set ----
  int GetColumnCount() override { return static_cast<int>(m_headings.size()); }
  const std::vector<std::string>& GetColumnNames() override { return m_headings; }
  const std::vector<VARTYPE>& GetColumnTypes() override { return m_types; }
  const std::vector<BOOL>* GetRequiredColumns() override { return &m_required; }
  BOOL AllowUnknownColumns() override { return TRUE; }
  char GetDelimiter() override;
  BOOL GetExcelLineBreaks() override;
  BOOL HasHeaderRow() override { return TRUE; }

  // Builds the column arrays once; FALSE when they cannot be had.
  virtual BOOL PrepareColumns();
  virtual void FreeColumns();
  virtual BOOL AcceptColumn(const std::string&) { return TRUE; }
  // The options of the import running.
  virtual BOOL GetInsertMissingParents() { return m_options.InsertMissingParentItems; }
  virtual BOOL GetInsertNewItems() { return m_options.InsertNewItems; }
  virtual BOOL GetUpdateExistingItems() { return m_options.UpdateExistingItems; }
  // The heading of a data column, or of the location column for none.
  virtual std::string GetColumnHeading(const DAColumnDesc* column);
  virtual void ShowExportCount(int count, const std::string& path);
  // The CSV file dialog; TRUE with the chosen path.
  virtual BOOL FileDialog(bool open, std::string& path, const std::string* title);
  virtual long CountItems(COPCDocument& document);
  virtual BOOL ExportItem(COPCDocument& document, CTagItem* item);
  virtual BOOL AcceptLevel(COPCDocument&, CTagLevel*, const std::vector<CDataAccessBase*>&, size_t) { return TRUE; }

  // ---- export ----
  // The whole export: asks for the file (TRUE when cancelled), writes the heading and the rows,
  // tells the count. FALSE when the columns cannot be had or after a reported error.
  BOOL Export(const std::string* initialPath, COPCDocument* document, const std::string* title);
  // The rows of one table of the kind into the open file; FALSE when the walk was cancelled.
  BOOL ExportTableRows(COPCDocument& document, int& counter, CProgressDlg& progress, CDataAccessBase& table);

  // ---- import ----
  // The whole import: asks for the file (TRUE when cancelled), imports its records, shows the
  // summary. FALSE when the columns cannot be had, the database is read-only or the file is refused.
  BOOL Import(const std::string* initialPath, COPCDocument* document, const std::string* title);
  // Empties the results and the caches and takes the options for the records to come.
  void BeginImport(const SCsvOptions& options);
  // How many records the import reads: new rows' IDs are reserved ahead for them.
  void SetRecordsToImport(long count) { m_recordsLeft = count; }
  // The records of the open file in file order; counter is each record's line. TRUE at the end of the file.
  BOOL ImportRows(int total, int& counter, BOOL writeErrors, COPCDocument& document, CProgressDlg* progress);
  // One record; FALSE when it failed (a rejection for an existing or missing object is no failure).
  BOOL ImportRecord(int line, CCsvRow& values, COPCDocument& document, CProgressDlg* progress);
  // A record holding a byte no text may hold: its result and report; FALSE (it failed).
  BOOL RejectBadRecord(int line, const CCsvRow& values, const SCsvBadByte& bad, COPCDocument& document);
  BOOL ImportIntoParent(int line, CTagLevel* parent, CCsvRow& values, COPCDocument& document, CCSVInfo& result);
  CTagLevel* GetParentLevel(const std::string& location, COPCDocument& document);
  CTagLevel* CreateMissingParents(COPCDocument& document, const std::string& location);
  // 6 Yes, 4 Yes to all, anything else stops; 6 without asking when display is off.
  virtual int AskProceed(BOOL display);
  virtual void ReportRowError(int line, const std::string& text, BOOL display);
  virtual void ShowImportSummary(const CCSVInfoList& results, const std::string& path, const std::string* errorFile);
  CCSVInfo* AddResult(int line, const std::string& itemName, const std::string& location);
  // The result of a record, named by its location and name cells.
  CCSVInfo* AddRecordResult(int line, const CCsvRow& values, COPCDocument& document);
  const CCSVInfoList& GetResults() const { return m_results; }
  void MoveResultsTo(CCSVInfoList& target);
  // Whether the user answered Yes to all in the last ImportRows.
  BOOL AnsweredYesToAll() const { return m_yesToAll; }

 private:
  // The number of rows written; none when the document has no root level.
  std::optional<int> ExportRows(COPCDocument& document);
  void WalkLevel(COPCDocument& document, CTagLevel* level, const std::vector<CDataAccessBase*>& chain,
                 size_t position, int& counter, CProgressDlg& progress);
  void ExportChildren(COPCDocument& document, CTagLevel* level, CDataAccessBase& table, int& counter,
                      CProgressDlg& progress);
  CDataAccessBase* GetMainTable(COPCDocument& document) const;
  // Opens the file, runs body and closes it; a file error closes it and is shown after failureText.
  BOOL RunOnFile(const std::string& path, UINT flags, UINT failureText, const std::function<void()>& body);

  BOOL ImportBody(COPCDocument& document);
  // The records to the end, the one that cannot be read included; then back behind the heading.
  int CountRecords();
  // The file column of a table column name; 0 (the location) for none.
  size_t FindDataColumn(const std::string& columnName) const;
  // Where the file's columns are in a table, found once per table: the table's position of each file
  // column (-1 for none) and the file column of the table's name. Per file column also the last text
  // converted into the table's column and the value it became: files repeat most of their values
  // from record to record, and a text is dear to convert.
  struct SConverted {
    bool known = false;
    CComVariant text;
    CComVariant value;
  };
  struct SColumnPlan {
    std::vector<int> positions;
    size_t nameAt = 0;
    std::vector<SConverted> converted;
  };
  SColumnPlan& GetColumnPlan(COPCDocument& document, CDataAccessBase& table);
  // The text as the value of the item's column position (SetItemValue), its conversion taken from
  // last when last converted the same text.
  static BOOL SetColumnText(COPCDocument& document, CTagItem* item, SConverted& last, int position,
                            CComVariant& value);
  // How a row is read from the objects of one table, found once per table: the table's position of
  // each table column (-1 for none) and whether its value is written as stored (booleans without
  // texts of their own) rather than in display form.
  struct SExportPlan {
    std::vector<int> positions;
    std::vector<BOOL> stored;
  };
  const SExportPlan& GetExportPlan(COPCDocument& document, CDataAccessBase& table);
  BOOL OpenErrorFile(const std::string& path);
  // Appends a record to the open error file: its values, or as it stands when it could not be
  // split into them (not clean).
  void WriteErrorRecord(const std::string& record, const CCsvRow& values, bool clean);
  // After a failed commit: the error file again, with the undone records' lines among those it
  // held, in file order; said when it cannot be written.
  void RewriteErrorFile(const std::vector<int>& undone);
  // The record that ends the import, at line: its result (made from values when it has none and
  // they were read), its report, and the note that the import stopped there.
  void StopAtRecord(int line, const std::string& text, const CCsvRow* values, COPCDocument& document);
  // Notes the file's headings that name no column of the kind.
  void NoteIgnoredHeadings();
  static bool Referenced(COPCDocument& document, CTagItem* item, int position);
  // Refuses the file being imported as error file (it would be emptied while read).
  BOOL CheckErrorFile(const std::string& importPath);

  int m_objectTypeId;
  COPCDocument* m_document;
  int m_headingMode;
  BOOL m_ownDelimiter = FALSE;
  char m_delimiter = ',';
  BOOL m_ownLineBreaks = FALSE;
  BOOL m_lineBreaks = TRUE;
  BOOL m_prepared = FALSE;
  std::vector<std::string> m_headings;
  std::vector<VARTYPE> m_types;
  std::vector<BOOL> m_required;
  std::vector<std::string> m_columnNames;  // per table column from 1; [0] unused
  SCsvOptions m_options;                    // of the import running; DisplayErrors off after Yes to all
  CCSVInfoList m_results;
  std::unordered_map<std::string, CTagLevel*> m_parents;  // location + "_" + object type
  std::unordered_map<const CDataAccessBase*, SColumnPlan> m_plans;
  std::unordered_map<const CDataAccessBase*, SExportPlan> m_exportPlans;
  // During a walk the objects of one level follow one another: their location cell is made once.
  bool m_walking = false;
  const CTagItem* m_locationOf = nullptr;
  CComVariant m_location;
  CCsvRow m_exportRow;
  std::unique_ptr<CCsvErrorFile> m_errorFile;
  std::vector<int> m_errorLines;  // of the records written to the error file, in order
  long m_recordsLeft = 0;  // after the record being imported
  BOOL m_yesToAll = FALSE;
};
