#pragma once
// The all-objects CSV file: the whole configuration (or the object kinds asked for) in one text
// file, one section per table of each kind. A section is its section line ("#", the table's name,
// ";"), then the table's heading and rows exactly as the per-kind file of its kind writes them with
// column names as headings; an empty line stands before every section of a kind but the first.
// The sections follow the kinds, and within a kind the schema's table order.
//
// One object per command: construct, ExportAll, destroy. The user-interface thread only.

#include <memory>
#include <string>
#include <vector>

#include "platform/kernel/types.h"

class CDataAccessBase;
class COPCCsvFile;
class COPCDocument;

class COPCCsvFileEx {
 public:
  explicit COPCCsvFileEx(int flag = 0);
  virtual ~COPCCsvFileEx();
  COPCCsvFileEx(const COPCCsvFileEx&) = delete;
  COPCCsvFileEx& operator=(const COPCCsvFileEx&) = delete;

  // Writes the kinds (none: every kind of the schema) into the file; FALSE after a reported error
  // or when the user keeps an item being edited. A cancel in the progress ends the file early.
  virtual BOOL Export(const std::string& path, const std::vector<UINT>* objectKinds, COPCDocument& document);
  virtual void AdjustWriteFlags(UINT&) {}
  virtual std::unique_ptr<COPCCsvFile> CreateSectionFile(int objectKind, COPCDocument& document);
  virtual std::string SectionName(const CDataAccessBase& table);
  virtual std::string SectionHeader(const CDataAccessBase& table);
  virtual std::string SectionPrefix() { return "#"; }
  virtual std::string SectionSuffix() { return ";"; }
  virtual char GetDelimiter();
  virtual BOOL GetExcelLineBreaks();
  virtual void ShowExportCount(int count, const std::string& path);
  virtual long CountItems(COPCDocument& document, const std::vector<UINT>& objectKinds);
  // The CSV file dialog with the missing-parents control and without the error file; TRUE with the path.
  virtual BOOL FileDialog(bool open, std::string& path, const std::string& title);

  // Asks for the file, then Export; FALSE when the dialog was cancelled.
  BOOL ExportAll(COPCDocument& document, const std::vector<UINT>* objectKinds, const std::string& title);

  // Whether record (as read, its lines joined) is a section line, and the table it names. The first
  // field names it: "#Ports;", quoted or not, followed by empty fields or not; with ';' as the
  // delimiter an unquoted "#Ports;" splits there, and is a section line as well.
  static BOOL ParseSectionLine(const std::string& record, char delimiter, BOOL excelLineBreaks, std::string& table);

 private:
  // The per-kind file of the kind with this file's delimiter and line breaks; none when its
  // columns cannot be had.
  std::unique_ptr<COPCCsvFile> CreateConfiguredSectionFile(int objectKind, COPCDocument& document);
  std::vector<UINT> KindList(const std::vector<UINT>* objectKinds, COPCDocument& document) const;
};
