#pragma once
// Builds the XDR schema of the XML data files from the configurator's table definitions: the
// "Configuration" root with one optional element per root-level table, the "info" element under
// an open model, and per table (recursive clones included) an ElementType ("mixed" for a level,
// "textOnly" for an item table) with an id attribute when other tables refer to it and one
// attribute per plain, lookup (idref) and blob column. "default" and "required" come from the
// column information the database layer read when a database was opened; without it only names
// and types are declared.
//
// The table declarations stand in the reverse of the order they are written in (each is put
// before the one written just before it), so every type stands before every declaration that
// refers to it; the "Configuration" and "info" declarations follow them. The result is checked,
// ready for validation, and saved as it stands.

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "configurator/exchange/XdrSchema.h"
#include "configurator/exchange/XmlVersionInfo.h"
#include "platform/com/ComVariant.h"

class CDABBranch;
class CDataAccessBase;
struct DAColumnDesc;
class CTablesDef;

class CXmlSchemaBuilder {
 public:
  // The value of a column's default text, as the document evaluates it for a new item.
  using DefaultEvaluator = std::function<CComVariant(const std::string& defaultText)>;

  CXmlSchemaBuilder(CTablesDef& tables, DefaultEvaluator evaluateDefault);

  // Fills an empty schema. version null: the version resource could not be read (no comments);
  // now: the local time of the export. S_OK, or E_FAIL with the reason when the result breaks the
  // subset (which the table definitions never make it do).
  HRESULT BuildXmlSchema(CXdrSchema& schema, const SXmlVersionInfo* version, const SYSTEMTIME& now,
                         std::string& reason);

  // "i2", "i4", "r4", "r8", "number", "dateTime.tz", "boolean", "i1", "ui1", "ui2", "ui4"; "string"
  // for any other type.
  static const char* GetXmlDataType(VARTYPE type);
  // Whether a lookup column anywhere in the schema refers to the table.
  bool IsLookupTarget(const std::string& tableName) const;

 private:
  using SDeclaration = std::variant<SXdrAttributeType, SXdrElementType>;

  // Each returns or takes the index of an ElementType in written_ (npos: "Configuration").
  void WriteXmlElementTypes(size_t parent, const CDABBranch& branch);
  void WriteXmlAttributeTypes(size_t elementType, CDataAccessBase& table);
  void WriteXmlAttributeType(size_t elementType, const std::string& name, const char* type,
                             std::optional<std::string> defaultValue, std::optional<bool> required);
  SXdrElementType& ElementType(size_t index);
  // The default's text when the default text converts to the column's type.
  std::optional<std::string> DefaultText(const DAColumnDesc& column, VARTYPE type) const;

  CTablesDef& tables_;
  DefaultEvaluator evaluateDefault_;
  SXdrElementType configuration_;
  std::vector<SDeclaration> written_;
};
