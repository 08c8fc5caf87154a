/*
 * Turns the tree of table definitions into the declarations of an XDR schema. The walk goes depth
 * first from the root, collecting element and attribute types in written_ while each child also
 * adds its name to its parent's declaration. BuildXmlSchema then moves the collected declarations
 * into the schema back to front, adds the two fixed ones and has the result checked. written_ and
 * configuration_ hold the state of one build, so a builder can run one build at a time.
 */
#include "configurator/exchange/XmlSchemaBuilder.h"

#include <cstdio>
#include <utility>

#include "configurator/database/ColumnDefaults.h"
#include "configurator/database/DABLeaf.h"
#include "configurator/database/TablesDef.h"
#include "configurator/database/ValueConversion.h"
#include "configurator/exchange/XmlValueText.h"
#include "platform/kernel/text.h"
#include "platform/xml/XmlText.h"

namespace {

// Stands for configuration_, which is kept outside written_; no real index reaches this value.
constexpr size_t kConfiguration = static_cast<size_t>(-1);
constexpr const char* kInfoAttributes[] = {"company", "product", "version", "date"};

}  // namespace

CXmlSchemaBuilder::CXmlSchemaBuilder(CTablesDef& tables, DefaultEvaluator evaluateDefault)
    : tables_(tables), evaluateDefault_(std::move(evaluateDefault)) {}

// Currency is declared as "number", which ParseXmlValue reads back as a double, not as VT_CY.
const char* CXmlSchemaBuilder::GetXmlDataType(VARTYPE type) {
  switch (type) {
    case VT_I2: return "i2";
    case VT_I4: return "i4";
    case VT_R4: return "r4";
    case VT_R8: return "r8";
    case VT_CY: return "number";
    case VT_DATE: return "dateTime.tz";
    case VT_BOOL: return "boolean";
    case VT_I1: return "i1";
    case VT_UI1: return "ui1";
    case VT_UI2: return "ui2";
    case VT_UI4: return "ui4";
    default: return "string";
  }
}

bool CXmlSchemaBuilder::IsLookupTarget(const std::string& tableName) const {
  return tables_.FindLookupDef(tableName) != nullptr;
}

// Without a table tree this returns E_POINTER before touching the schema, and reason is not set.
// Otherwise only the comments are cleared here; declarations are appended to what the schema
// already holds.
HRESULT CXmlSchemaBuilder::BuildXmlSchema(CXdrSchema& schema, const SXmlVersionInfo* version, const SYSTEMTIME& now,
                                          std::string& reason) {
  const CDABBranch* root = tables_.GetAccessTree();
  if (root == nullptr) return E_POINTER;
  written_.clear();
  schema.comments.clear();
  if (version != nullptr) {
    char date[64];
    snprintf(date, sizeof date, "date=\"%04d-%02d-%02dT%02d:%02d:%02d\"", now.wYear, now.wMonth, now.wDay, now.wHour,
             now.wMinute, now.wSecond);
    // A text a comment cannot hold ("--", or a character XML cannot carry) leaves its comment out.
    for (const auto& [name, text] : {std::pair{"company", &version->company}, std::pair{"product", &version->product}})
      if (IsXmlText(*text) && text->find("--") == std::string::npos)
        schema.comments.push_back(std::string(name) + "=\"" + *text + "\"");
    schema.comments.push_back(date);
  }
  schema.name = "ConfigurationSchema";
  // The previous build moved this member out, so it starts afresh.
  configuration_ = SXdrElementType{};
  configuration_.name = "Configuration";
  configuration_.content = EXdrContent::kEltOnly;
  // The walk must be finished before anything is moved out, because children add themselves to
  // declarations written earlier.
  WriteXmlElementTypes(kConfiguration, *root);

  // For a table P with attribute a and a child C with attribute c, written_ holds P, a, C, c; the
  // schema receives c, C, a, P.
  for (auto declaration = written_.rbegin(); declaration != written_.rend(); ++declaration)
    std::visit([&schema](auto& value) { schema.Append(std::move(value)); }, *declaration);
  written_.clear();
  schema.Append(std::move(configuration_));
  // "info" carries the version texts under an open model, without data types.
  SXdrElementType info;
  info.name = "info";
  info.open = true;
  for (const char* attribute : kInfoAttributes) {
    schema.Append(SXdrAttributeType{attribute, std::nullopt, std::nullopt, std::nullopt});
    info.attributes.push_back(attribute);
  }
  schema.Append(std::move(info));
  return schema.Check(reason) ? S_OK : E_FAIL;
}

// The reference points into written_ and the next push_back may invalidate it, so use it at once
// and keep the index instead.
SXdrElementType& CXmlSchemaBuilder::ElementType(size_t index) {
  return index == kConfiguration ? configuration_ : std::get<SXdrElementType>(written_[index]);
}

void CXmlSchemaBuilder::WriteXmlElementTypes(size_t parent, const CDABBranch& branch) {
  for (const std::unique_ptr<CDABLeaf>& node : branch.Children()) {
    CDataAccessBase* table = node->Definition();
    // A node without a named table is left out together with everything below it.
    if (table == nullptr || table->GetTableNameOrNull() == nullptr) continue;
    SXdrElementType elementType;
    elementType.name = table->TableName;
    elementType.content = node->IsBranch() ? EXdrContent::kMixed : EXdrContent::kTextOnly;
    // Taken before the push, this is the new element's own place, and it stays valid while the
    // vector grows.
    const size_t index = written_.size();
    written_.push_back(std::move(elementType));
    WriteXmlAttributeTypes(index, *table);
    ElementType(parent).elements.push_back(SXdrElement{table->TableName, 0, std::nullopt});
    if (node->IsBranch()) WriteXmlElementTypes(index, static_cast<const CDABBranch&>(*node));
  }
}

void CXmlSchemaBuilder::WriteXmlAttributeTypes(size_t elementType, CDataAccessBase& table) {
  ULONG count = 0;
  const DAColumnDesc* columns = table.GetColumns(&count);
  // A table without column information gets no id attribute either, as this returns before it is
  // written.
  if (columns == nullptr) return;
  const std::string prefix = table.TableName + "_";
  if (IsLookupTarget(table.TableName)) WriteXmlAttributeType(elementType, prefix + "ID", "id", std::nullopt, std::nullopt);
  for (ULONG i = 0; i < count; ++i) {
    const DAColumnDesc& column = columns[i];
    const bool plain = column.Role == kRoleNone || column.Role == kRoleLongValue;
    if ((!plain && column.Role != kRoleLookup) || column.ColumnName.empty()) continue;
    const VARTYPE type = DbTypeToVarType(column.wType);
    // Only "not required" is ever declared; a column that is not nullable leaves the setting open.
    std::optional<bool> required;
    if (column.Nullable) required = false;
    WriteXmlAttributeType(elementType, prefix + column.ColumnName, plain ? GetXmlDataType(type) : "idref",
                          plain ? DefaultText(column, type) : std::nullopt, required);
  }
}

void CXmlSchemaBuilder::WriteXmlAttributeType(size_t elementType, const std::string& name, const char* type,
                                              std::optional<std::string> defaultValue, std::optional<bool> required) {
  ElementType(elementType).attributes.push_back(name);
  written_.push_back(SXdrAttributeType{name, type, std::move(defaultValue), required});
}

// On a VT_I4 column "12" passes the first test while "abc" yields no default. The text returned is
// formatted from the evaluated value, not from the declared one, and an empty or inconvertible
// result also means no default.
std::optional<std::string> CXmlSchemaBuilder::DefaultText(const DAColumnDesc& column, VARTYPE type) const {
  if (!column.HasDefault) return std::nullopt;
  // The declared text must itself be of the column's type: a function such as a date default
  // evaluated now is no value a file could take. Yes/No keywords stand for booleans.
  CComVariant declared(platform::text::ToWide(column.DefaultText).c_str());
  CComVariant keyword;
  if (!TryConvertVariant(&declared, type) && !(type == VT_BOOL && ParseBooleanDefault(column.DefaultText, &keyword)))
    return std::nullopt;
  CComVariant value = evaluateDefault_(column.DefaultText);
  std::string text;
  if (value.vt == VT_EMPTY || !TryConvertVariant(&value, type) || !FormatXmlValue(value, text)) return std::nullopt;
  return text;
}
