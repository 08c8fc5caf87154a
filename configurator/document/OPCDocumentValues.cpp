// Values in stored and display form, names, full names and location paths, the name rules, and
// the lookups by name that resolve display texts.

#include <algorithm>
#include <optional>

#include "configurator/database/DABLeaf.h"
#include "configurator/database/DatabaseStrings.h"
#include "configurator/database/LookupDef.h"
#include "configurator/database/SqlLiteral.h"
#include "configurator/database/UserException.h"
#include "configurator/database/ValueConversion.h"
#include "configurator/document/OPCDocument.h"
#include "platform/automation/oleauto.h"
#include "platform/kernel/text.h"

namespace {

// The length comes from the BSTR itself, so characters after an embedded null are kept. A number,
// an empty value or a null string gives empty text, so callers convert to VT_BSTR first when the
// value may be of another type.
std::string TextOf(const VARIANT& value) {
  return value.vt == VT_BSTR && value.bstrVal != nullptr
             ? platform::text::ToUtf8(std::wstring_view(value.bstrVal, SysStringLen(value.bstrVal)))
             : std::string();
}

// Clearing first releases the string the variant held. A caller may still pass text read from the
// same variant, because TextOf has already made a copy of it.
void SetText(VARIANT& value, const std::string& text) {
  VariantClear(&value);
  value.vt = VT_BSTR;
  value.bstrVal = SysAllocString(platform::text::ToWide(text).c_str());
}

// The value as text, with the conversion message when it cannot be one; false then.
bool ToText(VARIANT& value) {
  try {
    ConvertVariant(&value, VT_BSTR, true);
    return true;
  } catch (const CUserException&) {
    return false;
  }
}

// The value as a 32-bit integer, with the conversion message when it cannot be one.
bool ToInteger(VARIANT& value) {
  try {
    ConvertVariant(&value, VT_I4, true);
    return true;
  } catch (const CUserException&) {
    return false;
  }
}

// Returns null for no item, an item without a table and a column outside the table. Callers can
// therefore pass on the -1 of a failed column search without testing it.
const DAColumnDesc* ColumnAt(CTagItem* item, int column) {
  if (item == nullptr || item->GetTable() == nullptr || column < 0) return nullptr;
  ULONG count = 0;
  const DAColumnDesc* columns = item->GetTable()->GetColumns(&count);
  return columns != nullptr && static_cast<ULONG>(column) < count ? &columns[column] : nullptr;
}

// Whether the child's name folds to folded when it is a text without resource marker or surrogate,
// the common case the name index missed; nothing when the full comparison must decide.
std::optional<bool> PlainNameMatches(const CTagItem& child, const std::wstring& folded) {
  const int column = child.GetNameColumn();
  // Pending edits win over the stored row, so a child renamed but not yet saved is found under its
  // new name.
  const CRowValues& values = child.GetEditBuffer() != nullptr ? *child.GetEditBuffer() : child.GetValues();
  if (column < 0 || static_cast<size_t>(column) >= values.size()) return std::nullopt;
  const VARIANT& value = values[column];
  if (value.vt != VT_BSTR || value.bstrVal == nullptr) return std::nullopt;
  const std::wstring_view text(value.bstrVal, SysStringLen(value.bstrVal));
  for (const wchar_t c : text)
    if (c == L'%' || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
  // Only a to z are raised below, one character for one, so different lengths can never match.
  // "Pump1" equals a folded "PUMP1"; "Pump10" is refused here without looking at a character.
  if (text.size() != folded.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const wchar_t c = text[i] >= L'a' && text[i] <= L'z' ? static_cast<wchar_t>(text[i] - L'a' + L'A') : text[i];
    if (c != folded[i]) return false;
  }
  return true;
}

}  // namespace

// ---- values ----

CComVariant COPCDocument::GetItemValue(CTagItem* item, int column, BOOL raw, BOOL stored) {
  // An unknown column gives an empty variant, not an error. The edit buffer is read when there is
  // one, unless stored asks for the row as last kept; raw leaves out the conversion to display
  // text.
  CComVariant value;
  const DAColumnDesc* descriptor = ColumnAt(item, column);
  if (descriptor == nullptr) return value;
  const CRowValues& values = !stored && item->GetEditBuffer() != nullptr ? *item->GetEditBuffer() : item->GetValues();
  // A row can hold fewer values than its table has columns, so the check in ColumnAt is not
  // enough.
  if (static_cast<size_t>(column) >= values.size()) return value;
  value = values[column];
  if (!raw && !descriptor->ColumnName.empty()) ValueToText(value, descriptor->ColumnName, item);
  return value;
}

// FALSE means that the item has no such column. A column that exists but holds nothing still gives
// TRUE, with an empty value.
BOOL COPCDocument::GetItemValueByName(CTagItem* item, const std::string& column, CComVariant& value, BOOL raw) {
  value.Clear();
  const int position = item != nullptr ? item->FindColumn(column) : -1;
  if (position < 0) return FALSE;
  value = GetItemValue(item, position, raw);
  return TRUE;
}

std::string COPCDocument::GetItemValueText(CTagItem* item, int column) {
  // Reads the stored row in display form, so a pending edit does not show in this text.
  CComVariant value = GetItemValue(item, column, FALSE, TRUE);
  if (value.vt == VT_NULL || value.vt == VT_EMPTY) return std::string();
  if (value.vt != VT_BSTR && FAILED(VariantChangeType(&value, &value, 0, VT_BSTR))) return std::string();
  return TextOf(value);
}

// Writes go to the edit buffer only, so an item in the stored state or without a buffer is
// refused. The conversions work on the caller's variant, which afterwards holds the value in its
// stored form.
BOOL COPCDocument::SetItemValue(CTagItem* item, int column, CComVariant& value, BOOL raw) {
  const DAColumnDesc* descriptor = ColumnAt(item, column);
  if (descriptor == nullptr || item->GetState() == CTagItem::kStored || item->GetEditBuffer() == nullptr) return FALSE;
  if (!raw && !descriptor->ColumnName.empty()) TextToValue(value, descriptor->ColumnName, item);
  // An empty value skips the type conversion, which is how a column is cleared. When the
  // conversion fails, the buffer keeps its former value.
  if (value.vt != VT_EMPTY && !TryConvertVariant(&value, DbTypeToVarType(descriptor->wType))) return FALSE;
  (*item->GetEditBuffer())[column] = value;
  return TRUE;
}

// The value is taken by copy because SetItemValue converts it in place.
BOOL COPCDocument::SetItemValueByName(CTagItem* item, const std::string& column, CComVariant value, BOOL raw) {
  const int position = item != nullptr ? item->FindColumn(column) : -1;
  return position >= 0 ? SetItemValue(item, position, value, raw) : FALSE;
}

BOOL COPCDocument::PutItemValue(const SItemValueRecord& record) {
  CComVariant value = record.value;
  return SetItemValue(record.item, record.column, value, record.raw);
}

BOOL COPCDocument::SetItemValueByRecord(const SNamedItemValueRecord& record) {
  return SetItemValueByName(record.item, record.column, record.value, record.raw);
}

// TRUE says that the item has a name column, not that it has a name: an empty value, or one that
// cannot become text, gives TRUE with an empty name.
BOOL COPCDocument::GetItemName(CTagItem* item, std::string& name, BOOL raw) {
  name.clear();
  if (item == nullptr || item->GetNameColumn() < 0) return FALSE;
  CComVariant value = GetItemValue(item, item->GetNameColumn(), raw);
  if (value.vt == VT_NULL || value.vt == VT_EMPTY) return TRUE;
  if (value.vt == VT_BSTR || SUCCEEDED(VariantChangeType(&value, &value, 0, VT_BSTR))) name = TextOf(value);
  return TRUE;
}

// An item without a parent cannot be renamed. The name is taken as display text, so it goes
// through the same conversion as any edited value.
BOOL COPCDocument::SetItemName(CTagItem* item, const std::string& name) {
  if (item == nullptr || item->GetParent() == nullptr || item->GetNameColumn() < 0) return FALSE;
  CComVariant value(platform::text::ToWide(name).c_str());
  return SetItemValue(item, item->GetNameColumn(), value, FALSE);
}

// 0 stands for no ID: it is the result for a null item, an empty ID column and a value that is no
// integer.
LONG COPCDocument::GetItemID(CTagItem* item) {
  CComVariant value = GetItemValue(item, item != nullptr ? item->GetIDColumn() : -1, TRUE);
  return SUCCEEDED(VariantChangeType(&value, &value, 0, VT_I4)) ? value.lVal : 0;
}

// A table without a parent table has its name in column 0; for the others the column definitions
// decide, starting from -1 for none.
int COPCDocument::GetNameColumn(CDataAccessBase& table) {
  if (table.ParentTableName.empty()) return 0;
  int index = -1;
  GetColumnDefinitions().GetColumnIndex(table, index);
  return index;
}

// Starts from the stored row, so pending edits are not copied. The item must not be null, while a
// missing table only leaves the values unconverted.
CRowValues COPCDocument::CopyItemValues(CTagItem* item, BOOL raw) {
  CRowValues values = item->GetValues();
  if (raw) return values;
  ULONG count = 0;
  const DAColumnDesc* columns = item->GetTable() != nullptr ? item->GetTable()->GetColumns(&count) : nullptr;
  for (ULONG i = 0; columns != nullptr && i < count && i < values.size(); ++i) {
    if (!columns[i].ColumnName.empty()) ValueToText(values[i], columns[i].ColumnName, item);
  }
  return values;
}

// ---- display conversion ----

void COPCDocument::ValueToText(VARIANT& value, const std::string& column, CTagItem* item) {
  // Type 0 stands for no item; the schema search and the conversions depend on the object type as
  // well as on the column name.
  EnumValueToText(value, column, item != nullptr ? item->GetObjectType() : 0);
}

void COPCDocument::TextToValue(VARIANT& value, const std::string& column, CTagItem* item) {
  EnumTextToValue(value, column, item != nullptr ? item->GetObjectType() : 0);
}

// A lookup column ends in its own branch and shows the full name of the item it refers to. For
// other columns the order is resource text, update rate, Convert, and the yes or no text only when
// Convert did not take the value.
void COPCDocument::EnumValueToText(VARIANT& value, const std::string& column, int objectType) {
  const DAColumnDesc* descriptor = m_dbAccess.GetSchema().FindColumnByObjectType(column, objectType);
  if (descriptor != nullptr && descriptor->Role == kRoleLookup) {
    // The search also turns the value into an integer in place, and the branches below rely on
    // that. An ID that no item carries shows message 50021, while 0 shows empty text. A value that
    // is neither an integer nor empty stays as it is.
    CTagItem* found = FindReferencedItem(descriptor->LookupTable, value, TRUE);
    if (found != nullptr) {
      SetText(value, GetItemFullName(found));
    } else if (value.vt == VT_I4 && value.lVal != 0) {
      SetText(value, DatabaseString(50021));
    } else if (value.vt == VT_I4 || value.vt == VT_EMPTY) {
      SetText(value, std::string());
    }
    return;
  }
  if (value.vt == VT_BSTR) SetText(value, CDataAccessBase::ExpandResourceText(TextOf(value)));
  if (value.vt == VT_EMPTY) return;
  // The result is not tested: the function returns FALSE even after scaling, so the scaled value
  // still goes through Convert.
  ConvertUpdateRate(TRUE, value, column, objectType);
  if (Convert(TRUE, value, column, objectType)) return;
  if (descriptor != nullptr && descriptor->wType == DBTYPE_BOOL && value.vt == VT_BOOL)
    SetText(value, DatabaseString(value.boolVal != 0 ? 50210 : 50211));
}

// The reverse of EnumValueToText. A lookup column receives the ID of the item whose full name was
// given; other columns go through the same steps with the direction flag turned.
void COPCDocument::EnumTextToValue(VARIANT& value, const std::string& column, int objectType) {
  const DAColumnDesc* descriptor = m_dbAccess.GetSchema().FindColumnByObjectType(column, objectType);
  if (descriptor != nullptr && descriptor->Role == kRoleLookup) {
    // No name is empty: nothing refers to none.
    if (value.vt == VT_EMPTY) return;
    // The search must come before the clearing, as it reads the name from the same variant. A name
    // that no item has leaves the value empty, and SetItemValue then stores it as no reference.
    CTagItem* found = FindReferencedItem(descriptor->LookupTable, value, FALSE);
    VariantClear(&value);
    if (found != nullptr) {
      const CComVariant id = GetItemValue(found, found->GetIDColumn(), TRUE);
      VariantCopy(&value, &id);
    }
    return;
  }
  if (value.vt == VT_EMPTY) return;
  ConvertUpdateRate(FALSE, value, column, objectType);
  if (Convert(FALSE, value, column, objectType)) return;
  if (descriptor == nullptr || descriptor->wType != DBTYPE_BOOL || value.vt != VT_BSTR) return;
  const std::string text = TextOf(value);
  // Only the two exact display texts become a boolean here. Any other text is left alone, and
  // SetItemValue then tries to convert it to the column's type.
  if (text != DatabaseString(50210) && text != DatabaseString(50211)) return;
  const bool yes = text == DatabaseString(50210);
  VariantClear(&value);
  value.vt = VT_BOOL;
  value.boolVal = yes ? VARIANT_TRUE : VARIANT_FALSE;
}

BOOL COPCDocument::ConvertUpdateRate(BOOL toDisplay, VARIANT& value, const std::string& column, int objectType) {
  if (column != "UpdateRate" || (objectType != 40500 && objectType != 40501)) return FALSE;
  try {
    ConvertVariant(&value, VT_R8, true);
    value.dblVal = toDisplay ? value.dblVal * 1000 : value.dblVal / 1000;
    if (toDisplay) ConvertVariant(&value, VT_I4, true);
  } catch (const CUserException&) {
  }
  return FALSE;
}

// Converts the caller's variant in place, to an integer for an ID or to text for a full name. A
// value that cannot be converted finds nothing.
CTagItem* COPCDocument::FindReferencedItem(const std::string& tableName, VARIANT& value, BOOL byID) {
  if (byID) return ToInteger(value) ? m_dbAccess.FindByID(tableName, value) : nullptr;
  return ToText(value) ? m_dbAccess.FindByFullName(tableName, TextOf(value), *this) : nullptr;
}

// ---- names and paths ----

std::string COPCDocument::GetItemFullName(CTagItem* item) {
  std::vector<std::string> names;
  for (CTagItem* at = item; at != nullptr; at = at->GetParent()) {
    if (at->GetTable() != nullptr && at->GetTable()->RootFlag != 0) break;
    std::string name;
    GetItemName(at, name, FALSE);
    names.push_back(name.empty() ? DatabaseString(50240) : name);
  }
  std::string fullName;
  for (auto name = names.rbegin(); name != names.rend(); ++name)
    fullName += (fullName.empty() ? "" : GetItemIDSeparator()) + *name;
  return fullName;
}

// Appends to names without clearing it. Empty parts are kept, so with "." as separator "A..B"
// gives "A", "" and "B", and an empty text gives one empty name. The separator must not be empty,
// or start would not advance.
BOOL COPCDocument::SplitFullName(const std::string& fullName, std::vector<std::string>& names) {
  const std::string separator = GetItemIDSeparator();
  size_t start = 0;
  for (size_t found; (found = fullName.find(separator, start)) != std::string::npos; start = found + separator.size())
    names.push_back(fullName.substr(start, found - start));
  names.push_back(fullName.substr(start));
  return TRUE;
}

std::string COPCDocument::GetItemLocationPath(CTagItem* item) { return BuildLocationPath(item, FALSE, FALSE); }

// Collects names upward and joins them in reverse. A hidden item at the very top is left out, and
// with stopAtAddressSpace the climb ends before the address space root. The prefix stands before
// the first name without a further separator: with "//" and "/", A above B gives "//A/B".
std::string COPCDocument::BuildLocationPath(CTagItem* item, BOOL stopAtAddressSpace, BOOL raw) {
  std::vector<std::string> names;
  for (CTagItem* at = item; at != nullptr; at = at->GetParent()) {
    if (stopAtAddressSpace && at->GetTable() != nullptr && at->GetTable()->TableName == "AddressSpaceRoot") break;
    if (at->GetParent() == nullptr && !at->IsShown()) break;
    std::string name;
    GetItemName(at, name, raw);
    names.push_back(name.empty() ? DatabaseString(50240) : name);
  }
  std::string path = GetEscapedPathSeparator();
  for (auto name = names.rbegin(); name != names.rend(); ++name)
    path += (name == names.rbegin() ? "" : GetPathSeparator()) + *name;
  return path;
}

// Extends a parent path the caller already has, which saves the climb to the top for each child.
// The result matches GetItemLocationPath only when parentPath is the display path of the item's
// own parent.
std::string COPCDocument::GetChildLocationPath(const std::string& parentPath, CTagItem* item) {
  CTagItem* parent = item != nullptr ? item->GetParent() : nullptr;
  if (parent == nullptr) return GetItemLocationPath(item);
  std::string name;
  GetItemName(item, name, FALSE);
  // A hidden top level gives no name to the path (BuildLocationPath).
  const bool parentNamed = parent->GetParent() != nullptr || parent->IsShown();
  return parentPath + (parentNamed ? GetPathSeparator() : std::string()) + (name.empty() ? DatabaseString(50240) : name);
}

// A path without the prefix is refused and leaves names untouched. Otherwise the parts go in front
// of whatever names already holds.
BOOL COPCDocument::SplitLocationPath(const std::string& path, std::vector<std::string>& names) {
  const std::string prefix = GetEscapedPathSeparator();
  const std::string separator = GetPathSeparator();
  if (path.size() < prefix.size() || path.compare(0, prefix.size(), prefix) != 0) return FALSE;
  // The added separator lets the search from the end find the first name too. With "//" and "/",
  // "//A/B" becomes "/A/B", which yields B, then A, and is put back in order at the end. Empty
  // parts are dropped, unlike in SplitFullName.
  std::string rest = separator + path.substr(prefix.size());
  std::vector<std::string> reversed;
  for (size_t last; (last = rest.rfind(separator)) != std::string::npos; rest.erase(last)) {
    const std::string name = rest.substr(last + separator.size());
    if (!name.empty()) reversed.push_back(name);
  }
  names.insert(names.begin(), reversed.rbegin(), reversed.rend());
  return TRUE;
}

// Checks the stored name, not the display text, and only for the path separator, which would make
// a location path split into too many names. An empty name passes.
BOOL COPCDocument::ValidateItemName(CTagItem* item) {
  std::string name;
  GetItemName(item, name, TRUE);
  return name.find(GetPathSeparator()) == std::string::npos ? TRUE : FALSE;
}

BOOL COPCDocument::IsItemNameUnique(CTagItem* item) { return IsColumnValueUnique(item, nullptr); }

// Without a column name the name column is compared. Values are taken in display form and from
// edit buffers, so siblings with unsaved changes count as well. An empty value, or an item without
// a parent, counts as unique.
BOOL COPCDocument::IsColumnValueUnique(CTagItem* item, const std::string* column) {
  if (item == nullptr || item->GetParent() == nullptr) return TRUE;
  const int position = column != nullptr ? item->FindColumn(*column) : item->GetNameColumn();
  const CComVariant value = GetItemValue(item, position, FALSE);
  if (value.vt == VT_EMPTY || (value.vt == VT_BSTR && SysStringLen(value.bstrVal) == 0)) return TRUE;
  const auto differs = [&](CTagItem* sibling) {
    // The item must not count as its own duplicate, and siblings of another object type may carry
    // the same value.
    if (sibling == item || sibling->GetObjectType() != item->GetObjectType()) return true;
    const int at = column != nullptr ? sibling->FindColumn(*column) : sibling->GetNameColumn();
    return !ItemValuesEqual(value, GetItemValue(sibling, at, FALSE));
  };
  CTagLevel* parent = item->GetParent();
  // Levels are compared with levels and plain items with plain items, as the parent keeps them in
  // separate lists.
  if (item->IsLevel()) {
    for (CTagLevel* sibling : parent->GetChildLevels()) {
      if (!differs(sibling)) return FALSE;
    }
  } else {
    for (CTagItem* sibling : parent->GetChildItems()) {
      if (!differs(sibling)) return FALSE;
    }
  }
  return TRUE;
}

// Texts are compared folded, so they are equal when FoldName gives the same result for both; other
// types go to VariantEquals.
BOOL COPCDocument::ItemValuesEqual(const VARIANT& left, const VARIANT& right) const {
  if (left.vt == VT_BSTR && right.vt == VT_BSTR)
    return CTagLevel::FoldName(TextOf(left)) == CTagLevel::FoldName(TextOf(right)) ? TRUE : FALSE;
  return VariantEquals(left, right) ? TRUE : FALSE;
}

// A root item is read-only even in a writable document, and so is a null item.
BOOL COPCDocument::IsItemReadOnly(CTagItem* item) {
  return IsReadOnly() || item == nullptr || (item->GetTable() != nullptr && item->GetTable()->RootFlag != 0);
}

BOOL COPCDocument::CanModifyItem(CTagItem* item) {
  return !IsReadOnly() && item != nullptr && !IsItemReadOnly(item) ? TRUE : FALSE;
}

// ---- lookups ----

CDataAccessBase* COPCDocument::FindChildTable(const CDataAccessBase& table, int objectTypeId) {
  // The first match in schema order wins; both the parent table and the object type must fit.
  for (CDataAccessBase* candidate : m_dbAccess.GetSchema().Tables) {
    if (candidate->ParentTableName == table.TableName && candidate->ObjectTypeId == objectTypeId) return candidate;
  }
  return nullptr;
}

// Brings a display name into the form the name index is searched by. A converted value that is not
// text, such as a number, is turned into text again; a null value ends as empty text.
std::string COPCDocument::NameToStoredText(const std::string& name, CDataAccessBase& table) {
  CComVariant value(platform::text::ToWide(name).c_str());
  const int column = GetNameColumn(table);
  ULONG count = 0;
  const DAColumnDesc* columns = table.GetColumns(&count);
  if (columns != nullptr && column >= 0 && static_cast<ULONG>(column) < count)
    EnumTextToValue(value, columns[column].ColumnName, table.ObjectTypeId);
  if (value.vt != VT_BSTR && value.vt != VT_NULL) VariantChangeType(&value, &value, 0, VT_BSTR);
  return TextOf(value);
}

// Asks the name index first and compares the children one by one only when that finds nothing. The
// table must be known, since children of different tables can share a name.
CTagItem* COPCDocument::FindChildByName(CTagLevel* level, const std::string& name, const std::string& tableName) {
  const CDABLeaf* leaf = FindTableLeaf(tableName);
  // The children must be loaded before the index or the lists are read. Loading comes before the
  // test for an empty name, so even such a call loads them.
  if (level == nullptr || !LoadSubItems(level) || name.empty() || leaf == nullptr || leaf->Definition() == nullptr)
    return nullptr;
  CDataAccessBase* table = leaf->Definition();
  if (CTagItem* found = level->FindInNameIndex(table, NameToStoredText(name, *table))) return found;
  const std::string folded = CTagLevel::FoldName(name);
  const std::wstring foldedWide = platform::text::ToWide(folded);
  // A name that is no valid UTF-8 is compared as the full comparison does.
  const bool plainComparable = platform::text::ToUtf8(foldedWide) == folded;
  // Location paths show a group root by its text, while its row stores the text's resource id.
  const auto matches = [&](CTagItem* child) {
    if (child->GetTable() != table) return false;
    // Most names are plain text: compared in place, without a copy per sibling.
    if (plainComparable)
      if (const std::optional<bool> plain = PlainNameMatches(*child, foldedWide)) return *plain;
    const std::string stored = child->GetNameText(true);
    // The stored text is tried as it stands and then with its resource text expanded, so a name
    // matches in either form.
    return CTagLevel::FoldName(stored) == folded ||
           CTagLevel::FoldName(CDataAccessBase::ExpandResourceText(stored)) == folded;
  };
  // The table's kind decides which list of the level can hold the child, so only that one is
  // searched.
  if (table->Kind != CDataAccessBase::kKindItem) {
    const auto& levels = level->GetChildLevels();
    const auto found = std::find_if(levels.begin(), levels.end(), matches);
    return found != levels.end() ? *found : nullptr;
  }
  const auto& items = level->GetChildItems();
  const auto found = std::find_if(items.begin(), items.end(), matches);
  return found != items.end() ? *found : nullptr;
}

// Gives how many tables follow the level's own in the chain: for A, B, C a level of B gives 1. The
// last table gives 0, and so does a table outside the chain.
size_t COPCDocument::CountChainTablesBelow(const CTagItem& level, const std::vector<CDataAccessBase*>& chain) const {
  const auto at = std::find(chain.begin(), chain.end(), level.GetTable());
  return at == chain.end() ? 0 : static_cast<size_t>(chain.end() - at - 1);
}

CTagItem* COPCDocument::FindItemByTableChain(CTagItem* start, const std::vector<std::string>& names,
                                             const std::vector<CDataAccessBase*>& chain) {
  // There must be exactly one name for each table below start. This also keeps the subtraction
  // below from going under zero.
  if (start == nullptr || CountChainTablesBelow(*start, chain) != names.size()) return nullptr;
  // The names belong to the last tables of the chain: with three tables and two names the first
  // name is looked up in chain[1].
  const size_t first = chain.size() - names.size();
  CTagItem* at = start;
  for (size_t i = 0; i < names.size(); ++i) {
    // An item that is not a level has no children to search, so the walk ends without a result.
    // With no names at all, start itself is returned.
    auto* level = dynamic_cast<CTagLevel*>(at);
    at = level != nullptr ? FindChildByName(level, names[i], chain[first + i]->TableName) : nullptr;
    if (at == nullptr) return nullptr;
  }
  return at;
}

BOOL COPCDocument::IsReferencedTable(const std::string& tableName) {
  return m_dbAccess.GetSchema().FindLookupDef(tableName) != nullptr ? TRUE : FALSE;
}

// Appends to list without clearing it. Referencing and ColumnPositions run in parallel, one entry
// per referring column, so an object can be appended once for each entry that leads to it.
void COPCDocument::CollectReferencingItems(std::vector<CTagItem*>& list, CTagItem* item) {
  if (item == nullptr || item->GetTable() == nullptr) return;
  const CLookupDef* lookup = m_dbAccess.GetSchema().FindLookupDef(item->GetTable()->TableName);
  if (lookup == nullptr) return;
  const LONG id = GetItemID(item);
  for (size_t i = 0; i < lookup->Referencing.size(); ++i) {
    const CItemHandleMap::CIDIndex* index = m_dbAccess.GetIDIndex(lookup->Referencing[i]->TableName);
    if (index == nullptr) continue;
    const int column = lookup->ColumnPositions[i];
    for (const auto& [objectID, object] : *index) {
      // A reference stored as an integer is compared in place: a saved referenced item walks every
      // referencing row, and an import saves many.
      const CRowValues* row = object != nullptr && object->GetTable() != nullptr
                                  ? (object->GetEditBuffer() != nullptr ? object->GetEditBuffer() : &object->GetValues())
                                  : nullptr;
      if (row != nullptr && column >= 0 && static_cast<size_t>(column) < row->size()) {
        const VARTYPE type = (*row)[column].vt;
        // Most rows refer to nothing.
        if (type == VT_EMPTY || type == VT_NULL) continue;
        // A column missing from the object's table falls through to GetItemValue, which returns an
        // empty value for it, so such a row is not listed.
        if (type == VT_I4 && ColumnAt(object, column) != nullptr) {
          if ((*row)[column].lVal == id) list.push_back(object);
          continue;
        }
      }
      // Other types are converted on a copy, so the row keeps its value; one that is no integer is
      // no reference to this item.
      CComVariant value = GetItemValue(object, column, TRUE);
      if (value.vt != VT_EMPTY && ToInteger(value) && value.lVal == id) list.push_back(object);
    }
  }
}

void COPCDocument::NotifyReferencingItems(CViewBase* view, CTagItem* item, LONG_PTR hint) {
  if (item == nullptr || item->GetTable() == nullptr || !IsReferencedTable(item->GetTable()->TableName)) return;
  // The list is complete before the first view is told, so no view runs while the ID index is
  // being walked.
  std::vector<CTagItem*> referencing;
  CollectReferencingItems(referencing, item);
  for (CTagItem* object : referencing) UpdateAllViews(view, hint, object);
}
