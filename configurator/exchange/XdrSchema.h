#pragma once
// An XDR schema ("urn:schemas-microsoft-com:xml-data") of exactly the subset the configurator
// writes: Schema holding AttributeType (name, dt:type, default, required) and ElementType (name;
// content textOnly, eltOnly, mixed or empty; model open or closed; order one, seq or many), an
// ElementType holding attribute (type) and element (type; minOccurs 0 or 1, maxOccurs 1 or *).
// Attributes left out take XDR's defaults: content mixed, model open, order seq for eltOnly and
// many otherwise, minOccurs and maxOccurs 1, required no.
//
// A schema is built in code (declarations appended in document order) or loaded from a file;
// Check makes it usable for validation and says what breaks the subset. Save writes it as it
// stands: what was left out stays out.

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "configurator/exchange/XdrDataType.h"
#include "platform/kernel/types.h"
#include "platform/kernel/winerror.h"

inline constexpr char kXdrNamespace[] = "urn:schemas-microsoft-com:xml-data";
inline constexpr char kXdrDataTypesNamespace[] = "urn:schemas-microsoft-com:datatypes";

enum class EXdrContent { kEmpty, kTextOnly, kEltOnly, kMixed };
enum class EXdrOrder { kOne, kSeq, kMany };

struct SXdrAttributeType {
  std::string name;
  std::optional<std::string> dataType;  // as written; none: a string
  std::optional<std::string> defaultValue;
  std::optional<bool> required;
  int line = 0;  // in the file it was loaded from

  EXdrDataType Type() const;
};

struct SXdrElement {
  std::string type;
  std::optional<int> minOccurs;
  std::optional<int> maxOccurs;  // kUnbounded for "*"
  static constexpr int kUnbounded = -1;

  int Min() const { return minOccurs.value_or(1); }
  int Max() const { return maxOccurs.value_or(1); }
};

struct SXdrElementType {
  std::string name;
  std::optional<EXdrContent> content;
  std::optional<bool> open;  // "model"
  std::optional<EXdrOrder> order;
  std::vector<std::string> attributes;  // AttributeType names
  std::vector<SXdrElement> elements;
  int line = 0;

  EXdrContent Content() const { return content.value_or(EXdrContent::kMixed); }
  bool IsOpen() const { return open.value_or(true); }
  EXdrOrder Order() const;
};

class CXdrSchema {
 public:
  // The compiled view of one ElementType for validation, valid after Check.
  struct SCompiledType {
    const SXdrElementType* declaration = nullptr;
    std::unordered_map<std::string, const SXdrAttributeType*> attributes;
    std::vector<const SXdrAttributeType*> required;
  };

  CXdrSchema() = default;
  CXdrSchema(const CXdrSchema&) = delete;
  CXdrSchema& operator=(const CXdrSchema&) = delete;

  // Comments written before the document element, in order.
  std::vector<std::string> comments;
  std::string name;  // of Schema; empty: none

  void Append(SXdrAttributeType attributeType);
  void Append(SXdrElementType elementType);

  // Reads the file; false with the reason (the rule, the name and the line) when the file is not
  // well-formed or leaves the subset, which message 40056 reports. Checks what it read.
  bool Load(const std::string& path, std::string& reason);
  // Whether the declarations are complete and consistent (every type referred to is declared,
  // once; defaults fit their types; element children only where the content allows them).
  bool Check(std::string& reason);
  // Writes the schema file: declaration, comments, Schema and its declarations in order.
  HRESULT Save(const std::string& path, std::string& error) const;

  // After Check (an Append undoes it): the ElementType of the name; null for none.
  const SCompiledType* FindElementType(const std::string& elementName) const;

  // Declarations in document order: index into attributeTypes (kind 0) or elementTypes (kind 1).
  struct SDeclaration {
    int kind;
    size_t index;
  };
  const std::vector<SDeclaration>& Declarations() const { return declarations_; }
  const std::vector<SXdrAttributeType>& AttributeTypes() const { return attributeTypes_; }
  const std::vector<SXdrElementType>& ElementTypes() const { return elementTypes_; }

 private:
  std::vector<SXdrAttributeType> attributeTypes_;
  std::vector<SXdrElementType> elementTypes_;
  std::vector<SDeclaration> declarations_;
  std::unordered_map<std::string, SCompiledType> compiled_;
};
