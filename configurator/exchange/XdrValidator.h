#pragma once
// Checks an XML file against a checked XDR schema (CXdrSchema) in one streaming pass.
//
// The document element must have the given name and an ElementType. Content: eltOnly holds
// whitespace and its listed children, in order (seq) or one of them (one), each within its
// occurrences; mixed holds text and listed children in any order and number; textOnly holds
// text only; empty holds nothing. Under an open model an unlisted attribute or child is allowed:
// such a child stands outside the order and is checked by its own ElementType when the schema has
// one (its subtree is left unchecked otherwise). Listed attributes must hold values of their
// type; id values must be unique in the file; a required="yes" attribute must be there.
//
// The first broken rule ends the pass with a reason that names the rule, the element or attribute
// and the line.

#include <string>
#include <unordered_set>
#include <vector>

#include "configurator/exchange/XdrSchema.h"
#include "platform/xml/XmlReader.h"

// The outcomes, as the string ids of the messages that report them.
inline constexpr UINT kXmlFileValid = 0;
inline constexpr UINT kXmlFileNotLoaded = 40055;     // not well-formed, or not readable
inline constexpr UINT kXmlFileNotValid = 40057;      // a rule of the schema broken

class CXdrValidator : public IXmlContentHandler {
 public:
  CXdrValidator(const CXdrSchema& schema, std::string documentElement);

  // kXmlFileValid, kXmlFileNotLoaded (not well-formed, or not readable) or kXmlFileNotValid,
  // with Reason() saying why.
  UINT Validate(const std::string& path);
  const std::string& Reason() const { return reason_; }
  // The elements met by the last Validate, the document element included.
  DWORD ElementCount() const { return elements_; }

  bool StartElement(std::string_view name, std::string_view uri, const std::vector<SXmlAttribute>& attributes,
                    int line) override;
  bool EndElement(std::string_view name, int line) override;
  bool Text(std::string_view text, int line) override;

 private:
  struct SFrame {
    const CXdrSchema::SCompiledType* type = nullptr;  // null: left unchecked
    std::string name;
    size_t position = 0;  // seq: the listed element reached; one: the one chosen
    int count = 0;        // occurrences at position
  };

  bool Fail(int line, const std::string& text);
  bool CheckChild(SFrame& parent, const std::string& name, int line, const CXdrSchema::SCompiledType*& type);
  bool CheckAttributes(const SFrame& frame, const std::vector<SXmlAttribute>& attributes, int line);

  const CXdrSchema& schema_;
  std::string documentElement_;
  std::vector<SFrame> frames_;
  std::unordered_set<std::string> ids_;
  std::string reason_;
  DWORD elements_ = 0;
};
