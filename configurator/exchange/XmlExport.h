#pragma once
// Writes the document's configuration as one XML file: under "Configuration" the "info" element,
// then one element per object of the tree below the root level, named after its table (a folder in
// a folder after the table's recursion clone, Folders_1 and deeper), its name as text, its child
// levels with their subtrees and then its child items inside it. Attributes are named
// "<table>_<column>": the stored values in raw form, an ID only for tables other tables refer to
// ("<table>_<id>"), a reference as the referenced table and ID ("Conversions_7"), none for a
// reference that is none; parents, change numbers and unnamed bindings are never written. An
// empty or null value gives no attribute, an empty text an empty one.
//
// The file appears only when the walk is done, or stopped by the user (the elements written so
// far are kept); a failure leaves an older file as it was. A text XML 1.0 cannot carry, or a
// number that is not finite, fails the export naming the object and column: its own import would
// refuse the file.

#include <string>
#include <unordered_map>
#include <vector>

#include "configurator/exchange/XmlVersionInfo.h"
#include "platform/kernel/types.h"
#include "platform/kernel/winerror.h"
#include "platform/xml/XmlWriter.h"

class CDataAccessBase;
class COPCDocument;
class CTagItem;
class CTagLevel;
class CXmlExportProgress;

class CXmlExport {
 public:
  CXmlExport(COPCDocument& document, CXmlExportProgress& progress) : document_(document), progress_(progress) {}

  // version null: "info" has no attributes; now: the local time of the export. S_OK also when the
  // user stopped the walk (Cancelled()); a failure with Error() saying why.
  HRESULT ExportXml(const std::string& path, const SXmlVersionInfo* version, const SYSTEMTIME& now);
  bool Cancelled() const { return cancelled_; }
  const std::string& Error() const { return error_; }

  // The progress total: the rows of every table of the database.
  DWORD CountExportRows();

 private:
  struct SAttribute {
    ULONG column;
    int role;
    std::string name;
    std::string valuePrefix;  // the ID's element prefix, or a reference's table and "_"
  };

  const std::vector<SAttribute>& AttributesOf(CDataAccessBase& table);
  HRESULT WriteXmlInfo(const SXmlVersionInfo* version, const SYSTEMTIME& now);
  HRESULT WriteXmlLevel(CTagLevel* level);
  // Opens the object's element with its attributes and name; the caller ends it.
  HRESULT WriteXmlItem(CTagItem* item);
  HRESULT WriteXmlAttributes(CTagItem* item);
  HRESULT Refuse(CTagItem* item, const std::string& what, const char* problem);

  COPCDocument& document_;
  CXmlExportProgress& progress_;
  CXmlWriter writer_;
  std::unordered_map<const CDataAccessBase*, std::vector<SAttribute>> attributes_;
  bool cancelled_ = false;
  std::string error_;
};
