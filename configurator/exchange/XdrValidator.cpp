/*
 * Validates an XML file while it is being read, without building a tree. Validate resets the state
 * and starts the reader, which calls StartElement, Text and EndElement in document order; a false
 * return from one of them stops the pass. The open elements form a stack of frames, each with its
 * compiled type and its progress through the children its type lists. StartElement checks a child
 * against its parent's frame and then its attributes, while EndElement finds what is still
 * missing. The schema is held by reference, so it must have passed Check and must outlive the
 * validator.
 */
#include "configurator/exchange/XdrValidator.h"

namespace {

const char* ContentName(EXdrContent content) {
  switch (content) {
    case EXdrContent::kEmpty: return "empty";
    case EXdrContent::kTextOnly: return "textOnly";
    case EXdrContent::kEltOnly: return "eltOnly";
    case EXdrContent::kMixed: return "mixed";
  }
  return "";
}

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

}  // namespace

CXdrValidator::CXdrValidator(const CXdrSchema& schema, std::string documentElement)
    : schema_(schema), documentElement_(std::move(documentElement)) {}

// Clearing everything first lets one validator serve several files: ids from an earlier file would
// otherwise count as duplicates, and frames left by a stopped pass would act as parents.
UINT CXdrValidator::Validate(const std::string& path) {
  frames_.clear();
  ids_.clear();
  reason_.clear();
  elements_ = 0;
  CXmlReader reader;
  switch (reader.Read(path, *this)) {
    case CXmlReader::kNotWellFormed:
      reason_ = (reader.ErrorLine() > 0 ? "Line " + std::to_string(reader.ErrorLine()) + ": " : std::string()) +
                reader.Error();
      return kXmlFileNotLoaded;
    case CXmlReader::kStopped:
      return kXmlFileNotValid;
    case CXmlReader::kRead:
      break;
  }
  return kXmlFileValid;
}

bool CXdrValidator::Fail(int line, const std::string& text) {
  reason_ = "Line " + std::to_string(line) + ": " + text + ".";
  return false;
}

bool CXdrValidator::StartElement(std::string_view name, std::string_view, const std::vector<SXmlAttribute>& attributes,
                                 int line) {
  // Counted before any check, so the total includes the element that fails and those in unchecked
  // subtrees.
  ++elements_;
  SFrame frame;
  frame.name = name;
  if (frames_.empty()) {
    // An empty documentElement_ accepts any name, but the element still needs an ElementType.
    if (!documentElement_.empty() && frame.name != documentElement_)
      return Fail(line, "the document element is " + Quoted(name) + ", not " + Quoted(documentElement_));
    frame.type = schema_.FindElementType(frame.name);
    if (frame.type == nullptr) return Fail(line, "the element " + Quoted(name) + " has no ElementType");
  } else if (frames_.back().type != nullptr && !CheckChild(frames_.back(), frame.name, line, frame.type)) {
    return false;
  }
  // A null type means an unlisted child without an ElementType, or something below one. Its frame
  // is pushed all the same, so that EndElement stays paired and its own children find a null
  // parent type and are skipped.
  if (frame.type != nullptr && !CheckAttributes(frame, attributes, line)) return false;
  frames_.push_back(std::move(frame));
  return true;
}

// Finds the child among the elements its parent lists, updates the parent's progress and sets type
// for the child's own frame.
bool CXdrValidator::CheckChild(SFrame& parent, const std::string& name, int line,
                               const CXdrSchema::SCompiledType*& type) {
  const SXdrElementType& declaration = *parent.type->declaration;
  const EXdrContent content = declaration.Content();
  if (content == EXdrContent::kEmpty || content == EXdrContent::kTextOnly)
    return Fail(line, "the element " + Quoted(name) + " is not allowed in " + Quoted(parent.name) + " (content " +
                          ContentName(content) + ")");
  const std::vector<SXdrElement>& listed = declaration.elements;
  size_t index = 0;
  while (index < listed.size() && listed[index].type != name) ++index;
  if (index == listed.size()) {
    if (!declaration.IsOpen())
      return Fail(line, "the element " + Quoted(name) + " is not allowed in " + Quoted(parent.name) + " (model closed)");
    // Returns without touching position or count, so an unlisted child does not disturb the
    // sequence. The type may be null here; for a listed child below it cannot be, since Check
    // demands an ElementType.
    type = schema_.FindElementType(name);
    return true;
  }
  type = schema_.FindElementType(name);
  const auto tooMany = [&]() {
    return Fail(line, "the element " + Quoted(name) + " occurs in " + Quoted(parent.name) + " more often than its maxOccurs " +
                          std::to_string(listed[index].Max()) + " allows");
  };
  switch (declaration.Order()) {
    case EXdrOrder::kMany:
      // Order many keeps no progress, so neither position nor occurrences are compared.
      return true;
    case EXdrOrder::kOne:
      // A count above 0 means the choice is made. After "a", another "a" goes on to the maxOccurs
      // test, while "b" fails here.
      if (parent.count > 0 && parent.position != index)
        return Fail(line, "the element " + Quoted(name) + " follows " + Quoted(listed[parent.position].type) + " in " +
                              Quoted(parent.name) + ", which holds only one of its elements (order one)");
      if (parent.count > 0 && listed[index].Max() != SXdrElement::kUnbounded && parent.count >= listed[index].Max())
        return tooMany();
      parent.position = index;
      ++parent.count;
      return true;
    case EXdrOrder::kSeq:
      if (index < parent.position)
        return Fail(line, "the element " + Quoted(name) + " is out of order in " + Quoted(parent.name) + " (order seq)");
      if (index == parent.position) {
        if (listed[index].Max() != SXdrElement::kUnbounded && parent.count >= listed[index].Max()) return tooMany();
        ++parent.count;
        return true;
      }
      // Moving on closes the current entry and all those jumped over; the current one has count
      // occurrences, the others none. With a, b, c listed, b having minOccurs 0, and one "a" read,
      // "c" tests 1 against 1 for a and 0 against 0 for b, then passes. With minOccurs 1 for b it
      // fails.
      for (size_t skipped = parent.position; skipped < index; ++skipped) {
        if ((skipped == parent.position ? parent.count : 0) < listed[skipped].Min())
          return Fail(line, "the element " + Quoted(listed[skipped].type) + " is missing in " + Quoted(parent.name) +
                                " before " + Quoted(name) + " (minOccurs " + std::to_string(listed[skipped].Min()) + ")");
      }
      // The child just met is the first at its new position, hence 1 and not 0.
      parent.position = index;
      parent.count = 1;
      return true;
  }
  return true;
}

// Goes through the attributes present first, then through the required ones. Under an open model
// an unlisted attribute is skipped without looking at its value.
bool CXdrValidator::CheckAttributes(const SFrame& frame, const std::vector<SXmlAttribute>& attributes, int line) {
  const bool open = frame.type->declaration->IsOpen();
  for (const SXmlAttribute& attribute : attributes) {
    const auto found = frame.type->attributes.find(attribute.name);
    if (found == frame.type->attributes.end()) {
      if (open) continue;
      return Fail(line, "the attribute " + Quoted(attribute.name) + " is not allowed in " + Quoted(frame.name) +
                            " (model closed)");
    }
    const EXdrDataType type = found->second->Type();
    if (!IsValidXdrValue(type, attribute.value))
      return Fail(line, "the attribute " + Quoted(attribute.name) + " of " + Quoted(frame.name) + " holds " +
                            Quoted(attribute.value) + ", which is not a valid " + std::string(XdrDataTypeName(type)));
    // The set covers the whole file, whichever element or attribute holds the id. Values are
    // trimmed first, so " a1 " and "a1" count as the same id.
    if (type == EXdrDataType::kId && !ids_.emplace(TrimXmlSpace(attribute.value)).second)
      return Fail(line, "the id " + Quoted(TrimXmlSpace(attribute.value)) + " of the attribute " +
                            Quoted(attribute.name) + " of " + Quoted(frame.name) + " is not unique");
  }
  // Only attributes found in the file count; a default in the AttributeType does not stand in for
  // a missing one.
  for (const SXdrAttributeType* required : frame.type->required) {
    bool present = false;
    for (const SXmlAttribute& attribute : attributes) present = present || attribute.name == required->name;
    if (!present)
      return Fail(line, "the required attribute " + Quoted(required->name) + " of " + Quoted(frame.name) + " is missing");
  }
  return true;
}

bool CXdrValidator::EndElement(std::string_view, int line) {
  const SFrame& frame = frames_.back();
  if (frame.type != nullptr) {
    const SXdrElementType& declaration = *frame.type->declaration;
    const std::vector<SXdrElement>& listed = declaration.elements;
    const EXdrContent content = declaration.Content();
    if (content == EXdrContent::kEltOnly && declaration.Order() == EXdrOrder::kSeq) {
      // Starts at the entry reached, as StartElement has already checked those before it. With a
      // and b both required and only "a" read, a passes with 1 and b fails with 0. An element
      // without children starts at entry 0 with count 0, so the first required entry is reported.
      for (size_t index = frame.position; index < listed.size(); ++index) {
        if ((index == frame.position ? frame.count : 0) < listed[index].Min())
          return Fail(line, "the element " + Quoted(listed[index].type) + " is missing at the end of " +
                                Quoted(frame.name) + " (minOccurs " + std::to_string(listed[index].Min()) + ")");
      }
    }
    // With no listed child chosen, the element passes only if each listed entry has minOccurs 0.
    if (content == EXdrContent::kEltOnly && declaration.Order() == EXdrOrder::kOne && frame.count == 0) {
      for (const SXdrElement& element : listed) {
        if (element.Min() > 0)
          return Fail(line, "one of the elements of " + Quoted(frame.name) + " is missing (order one)");
      }
    }
  }
  // The reference frame ends its life here, so nothing may use it afterwards.
  frames_.pop_back();
  return true;
}

// Empty content refuses even whitespace, while eltOnly lets it pass so that children can be
// indented. An open model does not loosen this.
bool CXdrValidator::Text(std::string_view text, int line) {
  if (frames_.empty()) return true;
  const SFrame& frame = frames_.back();
  if (frame.type == nullptr) return true;
  const EXdrContent content = frame.type->declaration->Content();
  if (content == EXdrContent::kEmpty || (content == EXdrContent::kEltOnly && !TrimXmlSpace(text).empty()))
    return Fail(LineOfFirstNonSpace(text, line), "text is not allowed in " + Quoted(frame.name) + " (content " + ContentName(content) + ")");
  return true;
}
