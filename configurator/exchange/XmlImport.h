#pragma once
// Merges an XML file of the configuration (the export's format, checked against the schema before)
// into the open database through the document's item operations. The file is read front to back
// once a pass, never held whole: memory grows with the items made, not with the file.
//
// Below "Configuration" an element names a table by its exact name among the child tables of its
// parent's table (recursive clones included; anything else, such as "info", is skipped with its
// subtree); the text before its first child element names the item among the parent's children
// (any case). An unmatched element becomes a new item when createNewItems is set; a matched one
// below the root-level tables is updated when updateExistingItems is set. Only the attributes the
// element's ElementType declares are read, by their data type: values as typed, "id" attributes
// as the identifiers of the items they stand for, "idref" attributes as references, resolved only
// to an identifier met in this import on an element of the column's referenced table. No schema
// default is added: a column the element leaves out keeps its stored value, a new item its
// column default, except a reference, which a new item takes from the file or not at all.
//
// A new item whose references do not resolve yet waits for a later pass; the passes end after one
// without such elements or after ten. What the last pass still could not resolve is left out: a
// new item is not made, an existing one not updated (without new items: updated but for the
// references that do not resolve), and LeftOutText names them. All writes are in one transaction
// scope of kind 50; each item is written when it is saved, so a stopped import keeps what it saved. A failed save asks
// (40053/50311) whether to go on: Yes to All stops the asking (and the errors shown) for this
// import, No stops it as Cancel in the progress display does.

#include <cstdint>
#include <exception>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "configurator/exchange/XdrSchema.h"
#include "platform/com/ComVariant.h"
#include "platform/kernel/types.h"
#include "platform/xml/XmlReader.h"

class CDABLeaf;
class CDataAccessBase;
class COPCDocument;
class CTagItem;
class CTagLevel;
class CXmlImportProgress;

class CXmlImport : private IXmlContentHandler {
 public:
  CXmlImport(COPCDocument& document, const CXdrSchema& schema, CXmlImportProgress& progress, BOOL createNewItems,
             BOOL updateExistingItems);

  // total: the elements of the file, for the progress. S_OK also when the user stopped it
  // (Cancelled()); E_FAIL when a pass could not read the file or an error other than the user's
  // stop ended it, with Error() saying why when known. What was saved stays, unless the import's
  // commit failed (Undone(); the document has said so).
  HRESULT ImportXml(const std::string& path, DWORD total);
  bool Cancelled() const { return cancelled_; }
  bool Undone() const { return undone_; }
  const std::string& Error() const { return error_; }
  int Passes() const { return passes_; }
  // Empty when every reference resolved; otherwise, after a blank line, how many elements were
  // left out for a reference that does not resolve, the first few of them with that reference.
  std::string LeftOutText() const;

  static constexpr int kMaxPasses = 10;

 private:
  using CXmlAttrMap = std::vector<std::pair<std::string, CComVariant>>;

  struct SFrame {
    enum EState { kSkipped, kPending, kOpen };
    EState state = kSkipped;
    const CDABLeaf* node = nullptr;  // the element's table (for the document element the root)
    CTagItem* item = nullptr;        // kOpen: the matched or new item
    std::string tag;
    std::vector<SXmlAttribute> attributes;  // kPending
    std::string text;                       // kPending: the name read so far
    DWORD ordinal = 0;                      // the element's place in the file, the same each pass
  };

  bool StartElement(std::string_view name, std::string_view uri, const std::vector<SXmlAttribute>& attributes,
                    int line) override;
  bool EndElement(std::string_view name, int line) override;
  bool Text(std::string_view text, int line) override;

  void ImportXmlPass(const std::string& path);
  // The element's item once its name is known: matched or made, updated, its identifier recorded.
  void ImportXmlElement(SFrame& frame, CTagLevel* parent);
  // The item of an element an earlier pass settled (nothing left to write), still below parent.
  CTagItem* FindSettledItem(const SFrame& frame, CTagLevel* parent) const;
  const CDABLeaf* FindXmlTableNode(const CDABLeaf& parent, std::string_view tag) const;
  // Without values, only the references are read.
  void ReadXmlAttributes(CDataAccessBase& table, const CXdrSchema::SCompiledType* type, const SFrame& frame,
                         CXmlAttrMap* values, std::string& identifier, CXmlAttrMap& references) const;
  // Each reference as the database ID its identifier stands for, in order; false at the first
  // that does not resolve, resolved holding those before it and missing that one's attribute.
  bool ResolveXmlReferences(CDataAccessBase& table, const CXmlAttrMap& references, CXmlAttrMap& resolved,
                            std::string& missing) const;
  // An element of the pass whose reference (its attribute, missing) did not resolve.
  void LeaveOut(const SFrame& frame, const std::string& missing, bool updated);
  BOOL ApplyXmlValues(CTagItem* item, const CXmlAttrMap& values, const CXmlAttrMap& resolved);
  void AddXmlIdentifier(CDataAccessBase& table, const std::string& identifier, LONG id);

  COPCDocument& document_;
  const CXdrSchema& schema_;
  CXmlImportProgress& progress_;
  const BOOL createNewItems_;
  const BOOL updateExistingItems_;
  BOOL showErrors_ = TRUE;
  bool cancelled_ = false;
  bool undone_ = false;
  bool firstPass_ = true;
  int passes_ = 0;
  DWORD unresolved_ = 0;
  // The file's elements, and those the pass has met: new rows' IDs are reserved ahead for the rest.
  DWORD total_ = 0;
  DWORD met_ = 0;
  // By element ordinal, the handle of the item of each element settled (0 for none): a later pass
  // opens it again without writing it twice.
  std::vector<DWORD> settled_;
  // "<referenced table>\n<identifier>" to the database ID, for this import. Keyed by table: an
  // identifier of another table (valid as an idref) stored that table's ID in the column.
  std::map<std::string, LONG> identifiers_;
  std::vector<SFrame> frames_;
  // The elements of the pass that a reference kept out ("<tag> '<name>': <attribute>"): those kept
  // out whole, and those updated without it.
  std::vector<std::string> leftOut_;
  std::vector<std::string> updatedWithout_;
  // What a callback of the reader met, rethrown once the reader has returned.
  std::exception_ptr stopped_;
  std::string error_;
};
