/*
 * Reads an XDR schema file into a CXdrSchema, checks the declarations and writes them out again.
 * Load drives an XML reader whose callbacks go to CSchemaReader, which turns elements and
 * attributes into declarations and hands them to Append; Load then ends in Check. The callbacks
 * look at one element at a time, while Check settles what needs the whole schema, such as
 * references and duplicates, and builds the map that FindElementType searches. Save walks the
 * declarations in the order they were appended. The same keyword tables serve both directions, so
 * a value read is written back with the same text.
 */
#include "configurator/exchange/XdrSchema.h"

#include <set>

#include "platform/xml/XmlReader.h"
#include "platform/xml/XmlWriter.h"

namespace {

// Pairs the text of an attribute value with its number. Enum, yes/no and occurrence values all go
// through int, so one pair of lookups serves every table; callers cast back to the enum or compare
// with 0.
struct SKeyword {
  std::string_view text;
  int value;
};

constexpr SKeyword kContents[] = {{"empty", static_cast<int>(EXdrContent::kEmpty)},
                                  {"textOnly", static_cast<int>(EXdrContent::kTextOnly)},
                                  {"eltOnly", static_cast<int>(EXdrContent::kEltOnly)},
                                  {"mixed", static_cast<int>(EXdrContent::kMixed)}};
constexpr SKeyword kOrders[] = {{"one", static_cast<int>(EXdrOrder::kOne)},
                                {"seq", static_cast<int>(EXdrOrder::kSeq)},
                                {"many", static_cast<int>(EXdrOrder::kMany)}};
constexpr SKeyword kModels[] = {{"closed", 0}, {"open", 1}};
constexpr SKeyword kYesNo[] = {{"no", 0}, {"yes", 1}};
constexpr SKeyword kMinOccurs[] = {{"0", 0}, {"1", 1}};
// "*" is stored as the negative kUnbounded, so code comparing a count with a maximum must test for
// kUnbounded first; as a plain number it would be below every count.
constexpr SKeyword kMaxOccurs[] = {{"1", 1}, {"*", SXdrElement::kUnbounded}};

// Matches the exact text, case included: "yes" gives 1, while "Yes" or " yes" gives nothing. The
// array is taken by reference so that its length N is deduced from the table.
template <size_t N>
std::optional<int> Keyword(const SKeyword (&keywords)[N], std::string_view text) {
  for (const SKeyword& keyword : keywords) {
    if (keyword.text == text) return keyword.value;
  }
  return std::nullopt;
}

// The reverse of Keyword. A number that is not in the table gives an empty text instead of an
// error, so callers rely on values that came from the table or passed Check.
template <size_t N>
std::string_view KeywordText(const SKeyword (&keywords)[N], int value) {
  for (const SKeyword& keyword : keywords) {
    if (keyword.value == value) return keyword.text;
  }
  return {};
}

std::string Line(int line) { return "Line " + std::to_string(line) + ": "; }

// Cuts at the first colon, so "dt:type" becomes "type" and "name" stays as it is. The prefix alone
// says nothing about the namespace; callers compare the uri separately.
std::string LocalName(std::string_view name) {
  const size_t colon = name.find(':');
  return std::string(colon == std::string_view::npos ? name : name.substr(colon + 1));
}

// Reads the subset; anything else stops the read with its reason.
class CSchemaReader : public IXmlContentHandler {
 public:
  explicit CSchemaReader(CXdrSchema& schema) : schema_(schema) {}

  // Decides by the pair of parent and element name which reader method applies, so an element is
  // accepted only in its proper place. Returning false stops the read, with the reason already set
  // by Fail.
  bool StartElement(std::string_view qualified, std::string_view uri, const std::vector<SXmlAttribute>& attributes,
                    int line) override {
    const std::string name = LocalName(qualified);
    if (uri != kXdrNamespace) return Fail(line, "the element \"" + std::string(qualified) + "\" is not an XDR element");
    // This is a copy, not a reference, because the push_back below may reallocate path_. An empty
    // parent marks the document element, which must be "Schema".
    const std::string parent = path_.empty() ? "" : path_.back();
    path_.push_back(name);
    if (parent.empty() && name == "Schema") return ReadSchema(attributes, line);
    if (parent == "Schema" && name == "AttributeType") return ReadAttributeType(attributes, line);
    if (parent == "Schema" && name == "ElementType") return ReadElementType(attributes, line);
    if (parent == "ElementType" && name == "attribute") return ReadAttribute(attributes, line);
    if (parent == "ElementType" && name == "element") return ReadElement(attributes, line);
    // Also reached by a known element in the wrong place, such as an ElementType inside an
    // ElementType. That rejection is why the single member elementType_ is enough and no stack of
    // them is needed.
    return Fail(line, "the element \"" + name + "\"" + (parent.empty() ? "" : " inside \"" + parent + "\"") +
                          " is outside the XDR subset");
  }

  // An ElementType is complete only here, after its attribute and element children have been added
  // to elementType_; an AttributeType has no children and is appended at its start tag. The path
  // cannot be empty, since StartElement pushed the name of the element now ending.
  bool EndElement(std::string_view, int) override {
    if (path_.back() == "ElementType") schema_.Append(std::move(elementType_));
    path_.pop_back();
    return true;
  }

  bool Text(std::string_view text, int line) override {
    // Indentation and line breaks between the elements arrive as text too and must pass.
    if (TrimXmlSpace(text).empty()) return true;
    return Fail(LineOfFirstNonSpace(text, line), "text is not allowed in \"" + (path_.empty() ? std::string("Schema") : path_.back()) + "\"");
  }

  std::string reason;

 private:
  bool Fail(int line, const std::string& text) {
    reason = Line(line) + text + ".";
    return false;
  }

  // Each attribute of the element must be one of names (matched by namespace and local name);
  // their values go to values, in names' order.
  bool TakeAttributes(const std::vector<SXmlAttribute>& attributes, std::string_view element,
                      std::initializer_list<std::pair<std::string_view, std::string_view>> names,
                      std::vector<std::optional<std::string>>& values, int line) {
    // Gives values one slot for each name, all unset, so callers may index it by position and tell
    // an attribute left out from an empty one.
    values.assign(names.size(), std::nullopt);
    for (const SXmlAttribute& attribute : attributes) {
      const std::string local = LocalName(attribute.name);
      // The index counts along with names. For an AttributeType, an attribute "type" in the
      // datatypes namespace stops at 1 and lands in values[1]. The list and the indexes used by
      // the caller must therefore change together.
      size_t index = 0;
      for (const auto& [uri, name] : names) {
        if (uri == attribute.uri && name == local) break;
        ++index;
      }
      if (index == names.size())
        return Fail(line, "the attribute \"" + attribute.name + "\" of \"" + std::string(element) +
                              "\" is outside the XDR subset");
      values[index] = attribute.value;
    }
    return true;
  }

  // An attribute left out is no error: value stays unset, so the declaration keeps the difference
  // between "not written" and "written with the default", which Save needs.
  template <size_t N>
  bool TakeKeyword(const std::optional<std::string>& text, const SKeyword (&keywords)[N], std::string_view element,
                   std::string_view attribute, std::optional<int>& value, int line) {
    if (!text) return true;
    value = Keyword(keywords, *text);
    if (!value)
      return Fail(line, "\"" + *text + "\" is not a value of the attribute \"" + std::string(attribute) + "\" of \"" +
                            std::string(element) + "\"");
    return true;
  }

  bool Require(const std::optional<std::string>& value, std::string_view element, std::string_view attribute, int line) {
    return value ? true
                 : Fail(line, "\"" + std::string(element) + "\" has no attribute \"" + std::string(attribute) + "\"");
  }

  bool ReadSchema(const std::vector<SXmlAttribute>& attributes, int line) {
    std::vector<std::optional<std::string>> values;
    if (!TakeAttributes(attributes, "Schema", {{"", "name"}}, values, line)) return false;
    schema_.name = values[0].value_or("");
    return true;
  }

  // The conditions run left to right and the first failure ends them: TakeAttributes must fill
  // values before the others read it, and Require must pass before values[0] is dereferenced
  // below. The data type and the default are stored as written; Check judges them.
  bool ReadAttributeType(const std::vector<SXmlAttribute>& attributes, int line) {
    std::vector<std::optional<std::string>> values;
    std::optional<int> required;
    if (!TakeAttributes(attributes, "AttributeType",
                        {{"", "name"}, {kXdrDataTypesNamespace, "type"}, {"", "default"}, {"", "required"}}, values,
                        line) ||
        !Require(values[0], "AttributeType", "name", line) ||
        !TakeKeyword(values[3], kYesNo, "AttributeType", "required", required, line))
      return false;
    SXdrAttributeType type{*values[0], values[1], values[2], std::nullopt, line};
    if (required) type.required = *required != 0;
    schema_.Append(std::move(type));
    return true;
  }

  bool ReadElementType(const std::vector<SXmlAttribute>& attributes, int line) {
    std::vector<std::optional<std::string>> values;
    std::optional<int> content, model, order;
    if (!TakeAttributes(attributes, "ElementType", {{"", "name"}, {"", "content"}, {"", "model"}, {"", "order"}}, values,
                        line) ||
        !Require(values[0], "ElementType", "name", line) ||
        !TakeKeyword(values[1], kContents, "ElementType", "content", content, line) ||
        !TakeKeyword(values[2], kModels, "ElementType", "model", model, line) ||
        !TakeKeyword(values[3], kOrders, "ElementType", "order", order, line))
      return false;
    // Starts from a fresh object, because EndElement moved the previous ElementType out of this
    // member and its optional fields and lists must not carry over.
    elementType_ = SXdrElementType{};
    elementType_.name = *values[0];
    elementType_.line = line;
    // Set only when written; otherwise the field stays unset and Content(), IsOpen() and Order()
    // supply the default.
    if (content) elementType_.content = static_cast<EXdrContent>(*content);
    if (model) elementType_.open = *model != 0;
    if (order) elementType_.order = static_cast<EXdrOrder>(*order);
    return true;
  }

  bool ReadAttribute(const std::vector<SXmlAttribute>& attributes, int line) {
    std::vector<std::optional<std::string>> values;
    if (!TakeAttributes(attributes, "attribute", {{"", "type"}}, values, line) ||
        !Require(values[0], "attribute", "type", line))
      return false;
    // Only the name is kept, not a pointer, so the AttributeType may be declared further down in
    // the file. Check resolves it once everything is read.
    elementType_.attributes.push_back(*values[0]);
    return true;
  }

  // The occurrences go straight into the optional fields of element. With minOccurs="0" and
  // maxOccurs="*" it holds 0 and kUnbounded; with neither, both stay unset and Min() and Max()
  // give 1.
  bool ReadElement(const std::vector<SXmlAttribute>& attributes, int line) {
    std::vector<std::optional<std::string>> values;
    SXdrElement element;
    if (!TakeAttributes(attributes, "element", {{"", "type"}, {"", "minOccurs"}, {"", "maxOccurs"}}, values, line) ||
        !Require(values[0], "element", "type", line) ||
        !TakeKeyword(values[1], kMinOccurs, "element", "minOccurs", element.minOccurs, line) ||
        !TakeKeyword(values[2], kMaxOccurs, "element", "maxOccurs", element.maxOccurs, line))
      return false;
    element.type = *values[0];
    elementType_.elements.push_back(std::move(element));
    return true;
  }

  CXdrSchema& schema_;
  std::vector<std::string> path_;
  SXdrElementType elementType_;
};

}  // namespace

// A name outside the subset also gives string here, so it cannot be told from a real string; Check
// looks at the name itself before it uses this type.
EXdrDataType SXdrAttributeType::Type() const {
  return dataType ? ParseXdrDataType(*dataType).value_or(EXdrDataType::kString) : EXdrDataType::kString;
}

// The default depends on the effective content. With neither attribute written, content is mixed
// and the order is many; with only content="eltOnly" the order is seq.
EXdrOrder SXdrElementType::Order() const {
  return order.value_or(Content() == EXdrContent::kEltOnly ? EXdrOrder::kSeq : EXdrOrder::kMany);
}

// The index is taken before the push, when the size equals the position the new entry will get.
// Growing the vector may move its entries, and compiled_ points into it, so Check must run again
// before the compiled view is used.
void CXdrSchema::Append(SXdrAttributeType attributeType) {
  declarations_.push_back({0, attributeTypes_.size()});
  attributeTypes_.push_back(std::move(attributeType));
}

// Attribute and element types are numbered separately: after two attribute types, the first
// element type is recorded as {1, 0}.
void CXdrSchema::Append(SXdrElementType elementType) {
  declarations_.push_back({1, elementTypes_.size()});
  elementTypes_.push_back(std::move(elementType));
}

// What is read is added to the declarations the schema already holds. On false, those appended
// before the failure remain, so the object should not be used as a schema then.
bool CXdrSchema::Load(const std::string& path, std::string& reason) {
  CSchemaReader reader(*this);
  CXmlReader xml;
  switch (xml.Read(path, reader)) {
    case CXmlReader::kNotWellFormed:
      // The reader gives a line above 0 only when it knows one; otherwise its message stands
      // alone.
      reason = (xml.ErrorLine() > 0 ? Line(xml.ErrorLine()) : std::string()) + xml.Error();
      return false;
    case CXmlReader::kStopped:
      reason = reader.reason;
      return false;
    case CXmlReader::kRead:
      break;
  }
  return Check(reason);
}

// Runs in two rounds, names first and references second, and stops at the first broken rule. On
// false, compiled_ may be partly filled, so FindElementType is meaningful only after true.
bool CXdrSchema::Check(std::string& reason) {
  compiled_.clear();
  const auto fail = [&reason](int line, const std::string& text) {
    reason = (line > 0 ? Line(line) : std::string()) + text + ".";
    return false;
  };
  std::unordered_map<std::string, const SXdrAttributeType*> attributeTypes;
  for (const SXdrAttributeType& type : attributeTypes_) {
    if (!attributeTypes.emplace(type.name, &type).second)
      return fail(type.line, "the AttributeType \"" + type.name + "\" is declared twice");
    // Must come before the default is checked: Type() treats an unknown name as string, which
    // accepts any text.
    if (type.dataType && !ParseXdrDataType(*type.dataType))
      return fail(type.line, "the dt:type \"" + *type.dataType + "\" of the AttributeType \"" + type.name +
                                 "\" is outside the XDR subset");
    if (type.defaultValue && !IsValidXdrValue(type.Type(), *type.defaultValue))
      return fail(type.line, "the default \"" + *type.defaultValue + "\" of the AttributeType \"" + type.name +
                                 "\" is not a valid " + std::string(XdrDataTypeName(type.Type())));
  }
  // Enters every ElementType before any child is looked up, so an element may refer to a type
  // declared later or to its own type.
  for (const SXdrElementType& type : elementTypes_) {
    if (!compiled_.emplace(type.name, SCompiledType{&type, {}, {}}).second)
      return fail(type.line, "the ElementType \"" + type.name + "\" is declared twice");
  }
  for (const SXdrElementType& type : elementTypes_) {
    SCompiledType& compiled = compiled_[type.name];
    for (const std::string& attribute : type.attributes) {
      // The map local to this call is only needed for the lookup; the pointers copied from it lead
      // into attributeTypes_ and outlive it.
      const auto found = attributeTypes.find(attribute);
      if (found == attributeTypes.end())
        return fail(type.line, "the attribute \"" + attribute + "\" of the ElementType \"" + type.name +
                                   "\" has no AttributeType");
      if (!compiled.attributes.emplace(attribute, found->second).second)
        return fail(type.line, "the ElementType \"" + type.name + "\" lists the attribute \"" + attribute + "\" twice");
      if (found->second->required.value_or(false)) compiled.required.push_back(found->second);
    }
    const bool childrenAllowed = type.Content() == EXdrContent::kEltOnly || type.Content() == EXdrContent::kMixed;
    if (!type.elements.empty() && !childrenAllowed)
      return fail(type.line, "the ElementType \"" + type.name + "\" lists elements but its content is " +
                                 std::string(KeywordText(kContents, static_cast<int>(type.Content()))));
    // Fails only on a written order of one or seq, since mixed content without an order already
    // defaults to many.
    if (type.Content() == EXdrContent::kMixed && type.Order() != EXdrOrder::kMany)
      return fail(type.line, "the ElementType \"" + type.name + "\" has mixed content, which needs order many");
    // A name may be listed once per ElementType. The validator depends on it, because it finds a
    // child's place by the first listed entry with that name.
    std::set<std::string> listed;
    for (const SXdrElement& element : type.elements) {
      if (compiled_.find(element.type) == compiled_.end())
        return fail(type.line, "the element \"" + element.type + "\" of the ElementType \"" + type.name +
                                   "\" has no ElementType");
      if (!listed.insert(element.type).second)
        return fail(type.line, "the ElementType \"" + type.name + "\" lists the element \"" + element.type + "\" twice");
      // Guards schemas built in code, where a maximum of 2 could be set; the keyword tables
      // already limit what a file can give.
      if (element.Min() < 0 || element.Min() > 1 || (element.Max() != 1 && element.Max() != SXdrElement::kUnbounded))
        return fail(type.line, "the occurrences of the element \"" + element.type + "\" in \"" + type.name +
                                   "\" are outside the XDR subset");
    }
  }
  return true;
}

// The pointer leads into compiled_, which the next Check clears, so callers must not keep it
// beyond that.
const CXdrSchema::SCompiledType* CXdrSchema::FindElementType(const std::string& elementName) const {
  const auto found = compiled_.find(elementName);
  return found == compiled_.end() ? nullptr : &found->second;
}

// Each step runs only while hr is a success, so after the first failure the rest does nothing and
// that first code is returned.
HRESULT CXdrSchema::Save(const std::string& path, std::string& error) const {
  CXmlWriter writer;
  HRESULT hr = writer.Open(path);
  for (const std::string& comment : comments) {
    if (SUCCEEDED(hr)) hr = writer.Comment(comment);
  }
  const auto attribute = [&hr, &writer](std::string_view name, std::string_view value) {
    if (SUCCEEDED(hr)) hr = writer.Attribute(name, value);
  };
  const auto start = [&hr, &writer](std::string_view name) {
    if (SUCCEEDED(hr)) hr = writer.StartElement(name);
  };
  const auto end = [&hr, &writer]() {
    if (SUCCEEDED(hr)) hr = writer.EndElement();
  };
  start("Schema");
  if (!name.empty()) attribute("name", name);
  attribute("xmlns", kXdrNamespace);
  attribute("xmlns:dt", kXdrDataTypesNamespace);
  for (const SDeclaration& declaration : declarations_) {
    if (declaration.kind == 0) {
      const SXdrAttributeType& type = attributeTypes_[declaration.index];
      start("AttributeType");
      attribute("name", type.name);
      if (type.dataType) attribute("dt:type", *type.dataType);
      if (type.defaultValue) attribute("default", *type.defaultValue);
      if (type.required) attribute("required", *type.required ? "yes" : "no");
      end();
      continue;
    }
    const SXdrElementType& type = elementTypes_[declaration.index];
    start("ElementType");
    attribute("name", type.name);
    if (type.content) attribute("content", KeywordText(kContents, static_cast<int>(*type.content)));
    if (type.open) attribute("model", *type.open ? "open" : "closed");
    if (type.order) attribute("order", KeywordText(kOrders, static_cast<int>(*type.order)));
    // Attributes and elements are kept in separate lists, so all attribute children come first,
    // even if the loaded file mixed the two.
    for (const std::string& attributeType : type.attributes) {
      start("attribute");
      attribute("type", attributeType);
      end();
    }
    for (const SXdrElement& element : type.elements) {
      start("element");
      attribute("type", element.type);
      if (element.minOccurs) attribute("minOccurs", KeywordText(kMinOccurs, *element.minOccurs));
      if (element.maxOccurs) attribute("maxOccurs", KeywordText(kMaxOccurs, *element.maxOccurs));
      end();
    }
    end();
  }
  // Commit is reached only when every write succeeded.
  if (SUCCEEDED(hr)) hr = writer.Commit();
  if (FAILED(hr)) error = writer.Error();
  return hr;
}
