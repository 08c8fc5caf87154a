/*
 * Merges an XML configuration file into the database by reading it in repeated passes under one
 * transaction scope. The reader calls StartElement, Text and EndElement, which keep a stack of
 * frames from the document element down to the current one. An element is imported only at its
 * first child or at its end, when the text that names its item has been read. Identifiers are
 * mapped to database IDs, and references are resolved through that map, so one that points further
 * down the file waits for a later pass. What is finished is remembered by element number and only
 * looked up again.
 */
#include "configurator/exchange/XmlImport.h"

#include <strings.h>

#include <stdexcept>

#include "configurator/database/DABLeaf.h"
#include "configurator/database/DatabaseStrings.h"
#include "configurator/database/TransactionOb.h"
#include "configurator/database/UserException.h"
#include "configurator/document/DocumentUIServices.h"
#include "configurator/document/OPCDocument.h"
#include "configurator/document/TagLevel.h"
#include "configurator/exchange/XmlImportProgress.h"
#include "configurator/exchange/XmlValueText.h"
#include "platform/kernel/text.h"
#include "platform/ui/core/framework.h"

namespace {

constexpr UINT kCaption = 40053;
constexpr UINT kProceedQuestion = 50311;
constexpr UINT kLeftOut = 40067;
constexpr UINT kUpdatedWithout = 40069;
constexpr int kYesToAll = 4;
// The elements a message names; its count tells how many there are.
constexpr size_t kNamedLeftOut = 5;

// The line break keeps the two parts apart, so that different pairs of table and identifier do not
// run together into the same key.
std::string IdentifierKey(const std::string& table, const std::string& identifier) { return table + "\n" + identifier; }

}  // namespace

CXmlImport::CXmlImport(COPCDocument& document, const CXdrSchema& schema, CXmlImportProgress& progress,
                       BOOL createNewItems, BOOL updateExistingItems)
    : document_(document),
      schema_(schema),
      progress_(progress),
      createNewItems_(createNewItems),
      updateExistingItems_(updateExistingItems) {}

HRESULT CXmlImport::ImportXml(const std::string& path, DWORD total) {
  cancelled_ = false;
  undone_ = false;
  showErrors_ = TRUE;
  passes_ = 0;
  error_.clear();
  identifiers_.clear();
  settled_.clear();
  total_ = total;
  HRESULT result = S_OK;
  try {
    progress_.Start(total);
    // All passes share this scope. EndScope is reached only when they end without an exception;
    // otherwise unwinding destroys the scope before a handler below runs.
    CTransactionOb scope(&document_, CTransactionOb::kXmlImport);
    for (int pass = 0; pass < kMaxPasses; ++pass) {
      unresolved_ = 0;
      firstPass_ = pass == 0;
      ++passes_;
      ImportXmlPass(path);
      // identifiers_ outlives the pass, which is what makes another one useful: if element 3
      // refers to Conversions_7 and element 9 defines it, the first pass leaves 3 waiting and
      // records 9, and the second resolves 3. kMaxPasses ends the attempts for a reference that
      // never resolves.
      if (unresolved_ == 0) break;
    }
    progress_.Close();
    undone_ = !document_.EndScope(scope);
  } catch (const CUserException&) {
    cancelled_ = true;
  } catch (const std::exception& exception) {
    if (error_.empty()) error_ = exception.what();
    result = E_FAIL;
  } catch (...) {
    result = E_FAIL;
  }
  identifiers_.clear();
  settled_.clear();
  frames_.clear();
  return result;
}

void CXmlImport::ImportXmlPass(const std::string& path) {
  progress_.NewPass();
  met_ = 0;
  frames_.clear();
  // Both lists start over with each pass, so after the last one they name only what that pass
  // could not resolve.
  leftOut_.clear();
  updatedWithout_.clear();
  stopped_ = nullptr;
  CXmlReader reader;
  const CXmlReader::EResult read = reader.Read(path, *this);
  frames_.clear();
  // Tested before the read's own result, so that an exception from a step is passed on rather than
  // whatever the interrupted read reports.
  if (stopped_) std::rethrow_exception(stopped_);
  // The file passed its check before the first pass; one that changed since is not read on.
  if (read == CXmlReader::kNotWellFormed) {
    error_ =
        reader.ErrorLine() > 0 ? "Line " + std::to_string(reader.ErrorLine()) + ": " + reader.Error() : reader.Error();
    throw std::runtime_error(error_);
  }
}

bool CXmlImport::StartElement(std::string_view name, std::string_view, const std::vector<SXmlAttribute>& attributes,
                              int) {
  // Nothing may unwind through the parser: what a step throws ends the read and is rethrown after it.
  try {
    SFrame frame;
    frame.tag = name;
    // Each start tag is counted, even of an element that is not imported, so an element has the
    // same number in each pass and settled_ can be indexed by it.
    frame.ordinal = ++met_;
    // The document element is no table row: Configuration stands for the root item and the top of
    // the access tree, and is open from the start.
    if (frames_.empty()) {
      if (name == "Configuration") {
        frame.state = SFrame::kOpen;
        frame.node = document_.GetDBAccess().GetSchema().GetAccessTree();
        frame.item = document_.GetRoot();
      }
      frames_.push_back(std::move(frame));
      return true;
    }
    // Refers into frames_, so it must not be used after the push_back at the end, which may move
    // the frames.
    SFrame& parent = frames_.back();
    // The first child has arrived, so the parent's name is complete and its item must exist before
    // anything can go below it. The parent's own parent is at size - 2, which exists because the
    // document element is never pending.
    if (parent.state == SFrame::kPending)
      ImportXmlElement(parent, dynamic_cast<CTagLevel*>(frames_[frames_.size() - 2].item));
    auto* level = dynamic_cast<CTagLevel*>(parent.item);
    if (parent.state == SFrame::kOpen && level != nullptr && level->IsLevel() && parent.node != nullptr &&
        parent.node->IsBranch()) {
      progress_.Step(frame.tag);
      frame.node = FindXmlTableNode(*parent.node, name);
      if (frame.node != nullptr) {
        frame.state = SFrame::kPending;
        frame.attributes = attributes;
      }
    }
    // Pushed even when the element will not be imported, so that each end tag pops its own frame.
    frames_.push_back(std::move(frame));
    return true;
  } catch (...) {
    stopped_ = std::current_exception();
    return false;
  }
}

bool CXmlImport::EndElement(std::string_view, int) {
  try {
    // An element without children is still pending here and is imported now. The size test leaves
    // out the document element, which has no frame above it.
    if (frames_.size() > 1 && frames_.back().state == SFrame::kPending)
      ImportXmlElement(frames_.back(), dynamic_cast<CTagLevel*>(frames_[frames_.size() - 2].item));
    frames_.pop_back();
    return true;
  } catch (...) {
    stopped_ = std::current_exception();
    return false;
  }
}

bool CXmlImport::Text(std::string_view text, int) {
  // Text may come in several pieces, so it is appended. Once the first child has had the element
  // imported, the frame is no longer pending and later text, such as line breaks between children,
  // is dropped.
  if (!frames_.empty() && frames_.back().state == SFrame::kPending) frames_.back().text += text;
  return true;
}

// Searches only the direct children of the parent's node, so a tag counts only where the access
// tree has that table; the comparison is exact, including case.
const CDABLeaf* CXmlImport::FindXmlTableNode(const CDABLeaf& parent, std::string_view tag) const {
  if (!parent.IsBranch()) return nullptr;
  for (const std::unique_ptr<CDABLeaf>& child : static_cast<const CDABBranch&>(parent).Children()) {
    const CDataAccessBase* table = child->Definition();
    if (table != nullptr && table->TableName == tag) return child.get();
  }
  return nullptr;
}

// Finds or creates the item of a pending element, gives it its values and opens the frame for the
// children. The frame is marked skipped first, so an early return leaves the whole subtree out.
void CXmlImport::ImportXmlElement(SFrame& frame, CTagLevel* parent) {
  frame.state = SFrame::kSkipped;
  CDataAccessBase* table = frame.node->Definition();
  if (parent == nullptr || table == nullptr) return;
  // Finished in an earlier pass: the item is neither read nor saved again, only opened so that
  // children still waiting can be reached.
  if (CTagItem* settled = FindSettledItem(frame, parent)) {
    frame.item = settled;
    frame.state = SFrame::kOpen;
    return;
  }
  CTagItem* item = document_.FindChildByName(parent, frame.text, table->TableName);
  const bool isNew = item == nullptr;
  if (isNew && !createNewItems_) return;
  CXmlAttrMap values;
  CXmlAttrMap references;
  CXmlAttrMap resolved;
  std::string identifier;
  const CXdrSchema::SCompiledType* type = schema_.FindElementType(frame.tag);
  // A new item waiting for a reference is not read further this pass.
  ReadXmlAttributes(*table, type, frame, isNew ? nullptr : &values, identifier, references);
  std::string missing;
  const bool allResolved = ResolveXmlReferences(*table, references, resolved, missing);
  if (isNew) {
    // Made only once its references resolve (a later pass tries again), so that the tree and the
    // views never see an item come and go.
    if (!allResolved) {
      ++unresolved_;
      LeaveOut(frame, missing, false);
      return;
    }
    // The first read was given no value map and collected only references; this one fills in the
    // values and the identifier.
    ReadXmlAttributes(*table, type, frame, &values, identifier, references);
    // Asks for the elements not yet met plus one: with 10 in total and 4 met, 7. Once met_ reaches
    // total_ the answer is 1, so the difference cannot go below zero.
    document_.ReserveIDsAhead(*table, met_ < total_ ? static_cast<long>(total_ - met_) + 1 : 1);
    item = document_.InsertNewItem(parent, table->ObjectTypeId);
    if (item == nullptr) return;
    // A reference the element leaves out is none, whatever the column's default: the export
    // leaves out exactly the references that are none, and a default would make one up.
    ULONG count = 0;
    const DAColumnDesc* columns = table->GetColumns(&count);
    for (ULONG i = 0; columns != nullptr && i < count; ++i) {
      if (columns[i].Role != kRoleLookup || columns[i].ColumnName.empty()) continue;
      bool given = false;
      for (const auto& [column, value] : references)
        given = given || strcasecmp(column.c_str(), columns[i].ColumnName.c_str()) == 0;
      if (!given) resolved.emplace_back(columns[i].ColumnName, CComVariant());
    }
    // If the new item cannot be saved, its children have no parent to go under and its identifier
    // is not recorded, so references to it stay unresolved.
    if (!ApplyXmlValues(item, values, resolved)) return;
  }
  // Whether a later pass has nothing left to do with the element.
  bool settled = true;
  // An existing item that is not to be updated, or whose table has a RootFlag, keeps its values
  // and is just opened for its children.
  if (!isNew && updateExistingItems_ && table->RootFlag == 0) {
    if (allResolved) {
      settled = document_.BeginItemEdit(item, nullptr) && ApplyXmlValues(item, values, resolved);
    } else if (createNewItems_ || firstPass_) {
      // The existing item is left unchanged for now, but its children are still imported and its
      // identifier is still recorded below.
      ++unresolved_;
      LeaveOut(frame, missing, false);
      settled = false;
    } else {
      // Reached from the second pass on when no items are created. Identifiers then come from
      // existing items alone, which the first pass has already recorded, so waiting longer would
      // resolve nothing more.
      settled = document_.BeginItemEdit(item, nullptr);
      if (settled && !ApplyXmlValues(item, values, resolved)) return;
      if (settled) LeaveOut(frame, missing, true);
    }
  }
  // Maps the file's identifier to the ID in this database, which may differ: Conversions_7 may
  // belong to a row with ID 12 here. Items still waiting are recorded too, so that two existing
  // items can refer to each other.
  if (!identifier.empty()) AddXmlIdentifier(*table, identifier, document_.GetItemID(item));
  if (settled) {
    // Zero marks an element that is not settled. With 3 entries and ordinal 5 the list grows to 6,
    // and the elements in between stay at zero.
    if (settled_.size() <= frame.ordinal) settled_.resize(frame.ordinal + 1, 0);
    settled_[frame.ordinal] = item->GetHandle();
  }
  frame.item = item;
  frame.state = SFrame::kOpen;
}

CTagItem* CXmlImport::FindSettledItem(const SFrame& frame, CTagLevel* parent) const {
  if (frame.ordinal >= settled_.size() || settled_[frame.ordinal] == 0) return nullptr;
  CTagItem* item = document_.GetDBAccess().FindItem(settled_[frame.ordinal]);
  // The item counts only if its handle is still found and it still sits under the same parent;
  // otherwise the element goes through the full import again.
  return item != nullptr && item->GetParent() == parent ? item : nullptr;
}

void CXmlImport::ReadXmlAttributes(CDataAccessBase& table, const CXdrSchema::SCompiledType* type, const SFrame& frame,
                                   CXmlAttrMap* values, std::string& identifier, CXmlAttrMap& references) const {
  references.clear();
  if (type == nullptr) return;
  const std::string prefix = frame.tag + "_";
  for (const SXmlAttribute& attribute : frame.attributes) {
    // Only what the element's type declares: a parent, key or change number never reaches a row.
    const auto declared = type->attributes.find(attribute.name);
    if (declared == type->attributes.end() || attribute.name.compare(0, prefix.size(), prefix) != 0) continue;
    const EXdrDataType dataType = declared->second->Type();
    // Without a value map only references pass, which also keeps the code below from using the
    // null pointer.
    if (values == nullptr && dataType != EXdrDataType::kIdref) continue;
    // With the prefix Tags_, the attribute Tags_Address gives the column Address.
    const std::string column = attribute.name.substr(prefix.size());
    CComVariant value;
    if (!ParseXmlValue(dataType, attribute.value, value)) continue;
    if (dataType == EXdrDataType::kId) {
      identifier = std::string(TrimXmlSpace(attribute.value));
    } else if (dataType == EXdrDataType::kIdref) {
      references.emplace_back(column, value);
    } else {
      // A blob column is declared a string.
      const DAColumnDesc* descriptor = dataType == EXdrDataType::kString ? table.FindColumn(column) : nullptr;
      // The schema type cannot tell hex text from ordinary text, so the column's role decides
      // whether the string is turned into bytes.
      if (descriptor != nullptr && descriptor->Role == kRoleLongValue) HexTextToBytes(value);
      values->emplace_back(column, value);
    }
  }
}

bool CXmlImport::ResolveXmlReferences(CDataAccessBase& table, const CXmlAttrMap& references,
                                      CXmlAttrMap& resolved, std::string& missing) const {
  for (const auto& [column, value] : references) {
    const DAColumnDesc* descriptor = table.FindColumn(column);
    if (descriptor == nullptr || descriptor->Role != kRoleLookup) continue;
    const std::string identifier = value.vt == VT_BSTR ? platform::text::ToUtf8(value.bstrVal) : std::string();
    const auto found = identifiers_.find(IdentifierKey(descriptor->LookupTable, identifier));
    if (found == identifiers_.end()) {
      missing = table.TableName + "_" + column + "=\"" + identifier + "\"";
      // Stops at the first reference not found: missing names that one, and resolved holds only
      // those before it.
      return false;
    }
    resolved.emplace_back(column, CComVariant(found->second));
  }
  return true;
}

// Needs an edit already begun on the item, by InsertNewItem or BeginItemEdit. Returns TRUE when it
// was saved, FALSE when it was refused and the import goes on, and throws when the user chooses to
// stop.
BOOL CXmlImport::ApplyXmlValues(CTagItem* item, const CXmlAttrMap& values, const CXmlAttrMap& resolved) {
  // An unknown column or a value the column cannot take is left out.
  for (const CXmlAttrMap* map : {&values, &resolved})
    for (const auto& [column, value] : *map) document_.SetItemValueByName(item, column, value, TRUE);
  if (document_.SaveItemEdit(item, nullptr, showErrors_)) return TRUE;
  // The edit is cancelled before the question, so none is left open if the answer leads to the
  // throw.
  document_.CancelItemEdit(item, nullptr);
  if (showErrors_) {
    IDocumentUIServices* services = GetDocumentUIServices();
    // Without a user interface the answer is taken as yes, so the import goes on past the refused
    // item.
    const int answer = services != nullptr ? services->AskYesToAll(kCaption, kProceedQuestion) : IDYES;
    if (answer == kYesToAll) {
      showErrors_ = FALSE;
    } else if (answer != IDYES) {
      throw CUserException();
    }
  }
  return FALSE;
}

void CXmlImport::AddXmlIdentifier(CDataAccessBase& table, const std::string& identifier, LONG id) {
  // Items of a recursion clone are filed under the base table's name, because ResolveXmlReferences
  // searches by the lookup table's name.
  identifiers_[IdentifierKey(table.GetBaseTableName(), identifier)] = id;
}

void CXmlImport::LeaveOut(const SFrame& frame, const std::string& missing, bool updated) {
  (updated ? updatedWithout_ : leftOut_).push_back(frame.tag + " '" + frame.text + "': " + missing);
}

std::string CXmlImport::LeftOutText() const {
  std::string text;
  for (const auto& [elements, message] :
       {std::pair{&leftOut_, kLeftOut}, std::pair{&updatedWithout_, kUpdatedWithout}}) {
    if (elements->empty()) continue;
    text += "\n\n" + FormatDatabaseString(message, {std::to_string(elements->size())});
    // The heading gives the full count, the list at most five: 7 elements give five lines and then
    // "...", while exactly 5 give no dots.
    for (size_t i = 0; i < elements->size() && i < kNamedLeftOut; ++i) text += "\n" + (*elements)[i];
    if (elements->size() > kNamedLeftOut) text += "\n...";
  }
  return text;
}
