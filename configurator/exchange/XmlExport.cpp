/*
 * Walks the document's tree depth first and streams each object through one CXmlWriter as an
 * element. The rows are counted first for the length of the progress bar; then the writer is
 * opened, the info element and the levels are written, and the file is committed. Failures travel
 * upward as HRESULTs and end the walk at once, with error_ holding what Refuse said or else the
 * writer's own reason. The user's stop travels as an exception instead, caught where the walk was
 * started. The attribute layout of a table is worked out once and reused for its other objects.
 */
#include "configurator/exchange/XmlExport.h"

#include <cstdio>
#include <utility>

#include "configurator/database/UserException.h"
#include "configurator/document/DocumentUIServices.h"
#include "configurator/document/OPCDocument.h"
#include "configurator/document/TagLevel.h"
#include "configurator/exchange/XmlExportProgress.h"
#include "configurator/exchange/XmlValueText.h"
#include "platform/xml/XmlText.h"

// Evaluates the expression once and leaves the calling method on failure. The do/while wrapper
// makes it a single statement, which the unbraced if inside the loop of WriteXmlInfo relies on.
#define RETURN_IF_FAILED(expression)          \
  do {                                        \
    const HRESULT result_ = (expression);     \
    if (FAILED(result_)) return result_;      \
  } while (false)

HRESULT CXmlExport::ExportXml(const std::string& path, const SXmlVersionInfo* version, const SYSTEMTIME& now) {
  cancelled_ = false;
  error_.clear();
  DWORD total = 0;
  {
    const CDocumentWaitCursor wait;
    total = CountExportRows();
  }
  progress_.Start(total);
  HRESULT result = writer_.Open(path);
  if (SUCCEEDED(result)) result = writer_.StartElement("Configuration");
  try {
    if (SUCCEEDED(result)) result = WriteXmlInfo(version, now);
    if (SUCCEEDED(result)) result = WriteXmlLevel(document_.GetRoot());
  } catch (const CUserException&) {
    // Stopped by the user: what was written is kept, its open elements ended.
    cancelled_ = true;
  }
  // When the user stops, the throw skips the assignment, so result still holds the success of the
  // step before and the stopped export is committed as well. A failed step skips the commit.
  if (SUCCEEDED(result)) result = writer_.Commit();
  if (FAILED(result) && error_.empty()) error_ = writer_.Error();
  return result;
}

DWORD CXmlExport::CountExportRows() {
  DWORD total = 0;
  for (CDataAccessBase* table : document_.GetDBAccess().GetSchema().Tables) {
    if (table->IsClone()) continue;
    try {
      const long count = table->GetRecordCount(document_.GetDBAccess().GetSession());
      // A negative count is passed over, since cast to DWORD it would become a huge total: -1
      // would give 4294967295.
      if (count > 0) total += static_cast<DWORD>(count);
    } catch (const COLEDBException&) {
      // The bar's length only: a table that cannot be counted adds nothing.
    }
  }
  return total;
}

const std::vector<CXmlExport::SAttribute>& CXmlExport::AttributesOf(CDataAccessBase& table) {
  const auto known = attributes_.find(&table);
  if (known != attributes_.end()) return known->second;
  // unordered_map keeps references to its values valid while it grows, so the returned list stays
  // usable when other tables are added later.
  std::vector<SAttribute>& attributes = attributes_[&table];
  ULONG count = 0;
  const DAColumnDesc* columns = table.GetColumns(&count);
  const std::string prefix = table.TableName + "_";
  const bool target = document_.GetDBAccess().GetSchema().FindLookupDef(table.TableName) != nullptr;
  for (ULONG i = 0; columns != nullptr && i < count; ++i) {
    const DAColumnDesc& column = columns[i];
    if (column.ColumnName.empty()) continue;
    switch (column.Role) {
      case kRoleID:
        // The ID and the references to it must be spelled alike for an import to match them: row 7
        // of Conversions gets Conversions_ID="Conversions_7", and a lookup column pointing at it
        // gets the same value through the prefix built from LookupTable.
        if (target) attributes.push_back({i, column.Role, prefix + "ID", prefix});
        break;
      case kRoleLookup:
        attributes.push_back({i, column.Role, prefix + column.ColumnName, column.LookupTable + "_"});
        break;
      case kRoleNone:
      case kRoleLongValue:
        attributes.push_back({i, column.Role, prefix + column.ColumnName, std::string()});
        break;
      default:
        break;
    }
  }
  return attributes;
}

HRESULT CXmlExport::WriteXmlInfo(const SXmlVersionInfo* version, const SYSTEMTIME& now) {
  RETURN_IF_FAILED(writer_.StartElement("info"));
  if (version != nullptr) {
    char date[48];
    snprintf(date, sizeof date, "%04d-%02d-%02dT%02d:%02d:%02d", now.wYear, now.wMonth, now.wDay, now.wHour,
             now.wMinute, now.wSecond);
    // The texts come from the language catalog when one is active: one XML cannot carry is left out
    // (the schema declares none of them required) rather than spoil the file.
    for (const auto& [name, text] : {std::pair{"company", &version->company}, std::pair{"product", &version->product},
                                     std::pair{"version", &version->version}})
      if (IsXmlText(*text)) RETURN_IF_FAILED(writer_.Attribute(name, *text));
    RETURN_IF_FAILED(writer_.Attribute("date", date));
  }
  return writer_.EndElement();
}

HRESULT CXmlExport::WriteXmlLevel(CTagLevel* level) {
  if (level == nullptr) return S_OK;
  // A level that cannot be read was reported by the document; its element holds what it has.
  document_.LoadSubItems(level);
  for (CTagLevel* child : level->GetChildLevels()) {
    RETURN_IF_FAILED(WriteXmlItem(child));
    // WriteXmlItem left the child's element open, so its subtree is nested inside it, and the
    // EndElement after this closes exactly that element.
    RETURN_IF_FAILED(WriteXmlLevel(child));
    RETURN_IF_FAILED(writer_.EndElement());
  }
  for (CTagItem* child : level->GetChildItems()) {
    RETURN_IF_FAILED(WriteXmlItem(child));
    RETURN_IF_FAILED(writer_.EndElement());
  }
  return S_OK;
}

HRESULT CXmlExport::WriteXmlItem(CTagItem* item) {
  // Step throws once the user has stopped, so it comes before StartElement: at that point only the
  // elements of this object's ancestors are open.
  progress_.Step(item);
  CDataAccessBase* table = item->GetTable();
  if (table == nullptr) return E_POINTER;
  std::string name;
  document_.GetItemName(item, name, FALSE);
  if (!IsXmlText(name)) return Refuse(item, "name", "a character XML 1.0 cannot carry");
  RETURN_IF_FAILED(writer_.StartElement(table->TableName));
  // Attributes belong to the start tag and so have to be written before the name's text.
  RETURN_IF_FAILED(WriteXmlAttributes(item));
  return writer_.Text(name);
}

HRESULT CXmlExport::WriteXmlAttributes(CTagItem* item) {
  std::string text;
  for (const SAttribute& attribute : AttributesOf(*item->GetTable())) {
    const CComVariant value = document_.GetItemValue(item, static_cast<int>(attribute.column), TRUE);
    if (value.vt == VT_EMPTY || value.vt == VT_NULL) continue;
    if (attribute.role == kRoleLookup) {
      CComVariant id;
      // A reference that is none is left out, so that an import keeps it none.
      if (FAILED(VariantChangeType(&id, &value, 0, VT_I4)) || id.lVal == 0) continue;
      RETURN_IF_FAILED(writer_.Attribute(attribute.name, attribute.valuePrefix + std::to_string(id.lVal)));
      continue;
    }
    // Cuts the table name and its underscore off for the message: with table Tags, Tags_Address is
    // cut after 5 characters and leaves Address.
    const std::string column = attribute.name.substr(item->GetTable()->TableName.size() + 1);
    if (!FormatXmlValue(value, text)) return Refuse(item, "column \"" + column + "\"", "a value no data type takes");
    if (value.vt == VT_BSTR && !IsXmlText(text))
      return Refuse(item, "column \"" + column + "\"", "a character XML 1.0 cannot carry");
    RETURN_IF_FAILED(writer_.Attribute(attribute.name, attribute.valuePrefix + text));
  }
  return S_OK;
}

// Setting error_ here keeps ExportXml from replacing the message with the writer's, and E_FAIL
// ends the walk through each calling level.
HRESULT CXmlExport::Refuse(CTagItem* item, const std::string& what, const char* problem) {
  error_ = "The " + what + " of '" + document_.GetItemLocationPath(item) + "' holds " + problem + ".";
  return E_FAIL;
}
