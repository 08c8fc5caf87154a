// Search and replace over the in-memory tree: the walks, the kinds and columns admitted, and the
// replacements written item by item through the item edits.

#include <strings.h>

#include <algorithm>

#include "configurator/database/UserException.h"
#include "configurator/document/OPCDocument.h"
#include "configurator/document/ProgressDlg.h"
#include "configurator/document/TextSearch.h"
#include "platform/kernel/text.h"

namespace {

constexpr UINT kProgressStep = 1;

}  // namespace

// The result says whether the value is a string, not whether it has text: a null BSTR gives true
// with an empty text, while a number or VT_NULL gives false. Text is cleared first, so nothing of
// an earlier value is left in it.
bool COPCDocument::ValueText(const VARIANT& value, std::string& text) {
  text.clear();
  if (value.vt != VT_BSTR) return false;
  if (value.bstrVal != nullptr && SysStringLen(value.bstrVal) < 0x3FFFFFFF)
    text = platform::text::ToUtf8(value.bstrVal);
  return true;
}

// Positions come back in ascending order. A null kinds list admits each column of the table;
// otherwise the table's object type must be listed and ticked. The three results matter to
// ReplaceItems, which records a count for kRootTable but none for kNothing.
COPCDocument::EAdmitted COPCDocument::AdmittedColumns(CTagItem* item, const CSearchItemList* kinds,
                                                      std::vector<int>& columns) {
  columns.clear();
  CDataAccessBase* table = item != nullptr ? item->GetTable() : nullptr;
  if (table == nullptr) return EAdmitted::kNothing;
  const CSearchItem* kind = nullptr;
  if (kinds != nullptr) {
    const auto found = std::find_if(kinds->begin(), kinds->end(), [table](const CSearchItem& entry) {
      return entry.objectTypeId == static_cast<UINT>(table->ObjectTypeId);
    });
    if (found == kinds->end() || !found->ticked) return EAdmitted::kNothing;
    kind = &*found;
  }
  ULONG count = 0;
  // The kinds are checked before this, so a root table whose kind is not ticked has already given
  // kNothing. A table that hands out no column descriptors is treated like a root table.
  if (table->RootFlag != 0 || table->GetColumns(&count) == nullptr) return EAdmitted::kRootTable;
  for (ULONG position = 0; position < count; ++position) {
    // With a table of four columns and a kind that ticks positions 1 and 3, columns becomes {1,
    // 3}; without a kind it is {0, 1, 2, 3}. A kind with no ticked column still ends in kColumns,
    // with an empty list.
    if (kind != nullptr && std::none_of(kind->columns.begin(), kind->columns.end(), [position](const CItemColumn& c) {
          return c.ticked && c.position == static_cast<int>(position);
        }))
      continue;
    columns.push_back(static_cast<int>(position));
  }
  return EAdmitted::kColumns;
}

// ---- search ----

void COPCDocument::SearchLevels(CProgressDlg* progress, CTagLevel* level, const CStrings& patterns,
                                CSearchResultList& results, BOOL matchCase, BOOL wholeWords,
                                const CSearchItemList* kinds) {
  if (level == nullptr) return;
  // The children must be loaded before the lists below are read. This call stands outside the try,
  // so a CUserException from it reaches the caller, which in a nested call is the parent level's
  // handler.
  LoadSubItems(level);
  try {
    // Copies: a loading error below may not change these lists, but a walk must not depend on it.
    const std::vector<CTagLevel*> levels = level->GetChildLevels();
    // The starting level itself is not searched, only what lies under it. Each child level is
    // followed by its whole subtree, and the level's own items come last; the results keep that
    // order.
    for (CTagLevel* child : levels) {
      std::vector<int> hits;
      SearchItems(progress, child, patterns, hits, matchCase, wholeWords, kinds);
      AddSearchResult(results, child->GetHandle(), hits);
      SearchLevels(progress, child, patterns, results, matchCase, wholeWords, kinds);
    }
    const std::vector<CTagItem*> items = level->GetChildItems();
    for (CTagItem* child : items) {
      std::vector<int> hits;
      SearchItems(progress, child, patterns, hits, matchCase, wholeWords, kinds);
      AddSearchResult(results, child->GetHandle(), hits);
    }
  } catch (const CUserException&) {
  }
}

// Hits are appended pattern by pattern, so a column matched by two patterns is listed twice:
// column 2 holding "ab" gives {2, 2} for the patterns "a" and "b" when whole words are not asked
// for.
void COPCDocument::SearchItems(CProgressDlg* progress, CTagItem* item, const CStrings& patterns, std::vector<int>& hits,
                               BOOL matchCase, BOOL wholeWords, const CSearchItemList* kinds) {
  std::vector<int> columns;
  for (const std::string& pattern : patterns) {
    if (AdmittedColumns(item, kinds, columns) != EAdmitted::kColumns) continue;
    for (int column : columns) {
      const CComVariant value = GetItemValue(item, column, TRUE);
      // Without kinds, values that are not strings are passed over before the progress text is
      // touched. With kinds they go on, and FindTextInValue turns them down.
      if (kinds == nullptr && value.vt != VT_BSTR) continue;
      if (progress != nullptr) {
        const std::string path = GetItemLocationPath(item);
        SetProgressText(*progress, kProgressStep, &path, nullptr);
      }
      if (FindTextInValue(item, column, value, pattern, matchCase, wholeWords)) hits.push_back(column);
    }
  }
}

BOOL COPCDocument::FindTextInValue(CTagItem*, int, const VARIANT& value, const std::string& pattern, BOOL matchCase,
                                   BOOL wholeWords) {
  std::string text;
  return ValueText(value, text) ? FindTextInString(text, pattern, matchCase, wholeWords) : FALSE;
}

BOOL COPCDocument::AddSearchResult(CSearchResultList& results, DWORD handle, const std::vector<int>& hits) {
  // An item without hits leaves no entry. The return value is TRUE either way and does not tell
  // whether one was added.
  if (!hits.empty()) results.push_back({handle, hits});
  return TRUE;
}

void COPCDocument::FindTextInItem(CTagItem* item, const CStrings& patterns, std::vector<LONG>& flags, BOOL matchCase,
                                  BOOL wholeWords) {
  std::vector<int> columns;
  for (const std::string& pattern : patterns) {
    // One flag is appended for each pattern, -1 for found and 0 for not, even when the item has no
    // searchable columns, so the flags stay in step with the patterns.
    LONG flag = 0;
    if (AdmittedColumns(item, nullptr, columns) == EAdmitted::kColumns) {
      for (int column : columns) {
        std::string text;
        if (ValueText(GetItemValue(item, column, TRUE), text) &&
            FindTextInString(text, pattern, matchCase, wholeWords)) {
          flag = -1;
          break;
        }
      }
    }
    flags.push_back(flag);
  }
}

// ---- replace ----

int COPCDocument::ReplaceTextInValue(CTagItem*, int, VARIANT& value, const std::string& pattern,
                                     const std::string& replacement, BOOL matchCase, BOOL wholeWords) {
  std::string text;
  if (!ValueText(value, text)) return 0;
  const int count = ReplaceTextInString(text, pattern, replacement, matchCase, wholeWords);
  // The value is rewritten even when nothing was replaced. The callers look at the count and store
  // the value only when it is above zero.
  CComVariant result(platform::text::ToWide(text).c_str());
  VariantClear(&value);
  VariantCopy(&value, &result);
  return count;
}

// The lists are joined, not summed: {2, 0} and {1, 4} give {2, 0, 1, 4}. The caller gets one run
// of counts per item, in the order of the walk.
void COPCDocument::AppendReplaceCounts(std::vector<DWORD>& counts, const std::vector<DWORD>& more) {
  counts.insert(counts.end(), more.begin(), more.end());
}

// The walk goes in the same order as SearchLevels but stops at the first failure, which passes up
// through all the recursive calls as FALSE. Each item is saved on its own, so items saved before
// the failure stay changed.
BOOL COPCDocument::ReplaceLevels(CProgressDlg* progress, CTagLevel* level, const CStrings& patterns,
                                 const CStrings& replacements, std::vector<DWORD>& counts, BOOL matchCase,
                                 BOOL wholeWords, const CSearchItemList* kinds, BOOL interactive) {
  if (level == nullptr) return FALSE;
  LoadSubItems(level);
  try {
    const std::vector<CTagLevel*> levels = level->GetChildLevels();
    for (CTagLevel* child : levels) {
      // A list of its own is needed because ReplaceItems clears the one it is given; passing
      // counts would lose the items before.
      std::vector<DWORD> own;
      if (!ReplaceItems(progress, child, patterns, replacements, own, matchCase, wholeWords, kinds, interactive))
        return FALSE;
      AppendReplaceCounts(counts, own);
      if (!ReplaceLevels(progress, child, patterns, replacements, counts, matchCase, wholeWords, kinds, interactive))
        return FALSE;
    }
    const std::vector<CTagItem*> items = level->GetChildItems();
    for (CTagItem* child : items) {
      std::vector<DWORD> own;
      if (!ReplaceItems(progress, child, patterns, replacements, own, matchCase, wholeWords, kinds, interactive))
        return FALSE;
      AppendReplaceCounts(counts, own);
    }
  } catch (const CUserException&) {
    return FALSE;
  }
  return TRUE;
}

namespace {

// Puts the item into edit state when it is not; remembers what a failed save must leave.
class CReplaceEdit {
 public:
  CReplaceEdit(COPCDocument& document, CTagItem* item) : m_document(document), m_item(item) {}

  // Into the edit buffer (raw), the item put into edit state first; false when it cannot be.
  bool Write(int column, CComVariant& value) {
    // The edit begins with the first write, so an item in which nothing matches never enters edit
    // state.
    if (!Begin()) return false;
    m_document.SetItemValue(m_item, column, value, TRUE);
    return true;
  }
  // Saves what was written; after a failure an edit begun here is cancelled, while a pending one (the
  // user's, in its form) only gets its values back: cancelling it would drop the user's edits too.
  BOOL Save(BOOL interactive) {
    // Nothing was written, so there is nothing to save, and an item without matches counts as a
    // success.
    if (!m_begun && !m_pending) return TRUE;
    if (m_document.SaveItemEdit(m_item, nullptr, interactive)) return TRUE;
    Undo();
    return FALSE;
  }
  // A cancel in the middle of the item leaves it as it was found.
  void Undo() {
    if (m_begun) {
      m_document.CancelItemEdit(m_item, nullptr);
      // Reset so that a second Undo does not cancel again.
      m_begun = false;
      return;
    }
    for (size_t column = 0; column < m_pendingValues.size(); ++column) {
      CComVariant value = m_pendingValues[column];
      if (value.vt != VT_NULL) m_document.SetItemValue(m_item, static_cast<int>(column), value, TRUE);
    }
  }

 private:
  bool Begin() {
    // The values are kept once, before the first write. Taking them again at a later write would
    // keep text already replaced, and Undo could not bring back the user's.
    if (m_begun || m_pending) return true;
    if (m_item->GetState() != CTagItem::kStored) {
      m_pending = true;
      if (const CRowValues* buffer = m_item->GetEditBuffer()) m_pendingValues = *buffer;
      return true;
    }
    // If this fails, both flags stay false and nothing has been written, which is why callers may
    // return at once without Undo.
    m_begun = m_document.BeginItemEdit(m_item, nullptr) != FALSE;
    return m_begun;
  }
  COPCDocument& m_document;
  CTagItem* m_item;
  // At most one of m_begun and m_pending is true; they decide whether Undo cancels the edit or
  // writes values back.
  bool m_begun = false;
  bool m_pending = false;
  CRowValues m_pendingValues;
};

}  // namespace

BOOL COPCDocument::ReplaceItems(CProgressDlg* progress, CTagItem* item, const CStrings& patterns,
                                const CStrings& replacements, std::vector<DWORD>& counts, BOOL matchCase,
                                BOOL wholeWords, const CSearchItemList* kinds, BOOL interactive) {
  counts.clear();
  if (item == nullptr) return FALSE;
  CReplaceEdit edit(*this, item);
  std::vector<int> columns;
  try {
    // Patterns and replacements are matched by index, and a surplus on either side is ignored:
    // three patterns with two replacements run pairs 0 and 1.
    for (size_t pair = 0; pair < patterns.size() && pair < replacements.size(); ++pair) {
      const EAdmitted admitted = AdmittedColumns(item, kinds, columns);
      // With two pairs, an item of an unticked kind leaves counts empty, while a root table gives
      // {0, 0}: its column list is empty but its counts are still pushed.
      if (admitted == EAdmitted::kNothing) continue;
      DWORD count = 0;
      for (int column : columns) {
        if (kinds == nullptr && GetItemValue(item, column, TRUE).vt != VT_BSTR) continue;
        if (progress != nullptr) {
          const std::string path = GetItemLocationPath(item);
          SetProgressText(*progress, kProgressStep, &path, nullptr);
        }
        CComVariant value = GetItemValue(item, column, TRUE);
        const int replaced =
            ReplaceTextInValue(item, column, value, patterns[pair], replacements[pair], matchCase, wholeWords);
        if (replaced <= 0) continue;
        if (!edit.Write(column, value)) return FALSE;
        count += static_cast<DWORD>(replaced);
      }
      counts.push_back(count);
    }
  } catch (const CUserException&) {
    // CReplaceEdit has no destructor that would end the edit, and ReplaceLevels only turns the
    // exception into FALSE, so the item must be put back here.
    edit.Undo();
    throw;
  }
  // The writes of all pairs are saved together, once per item.
  return edit.Save(interactive);
}

BOOL COPCDocument::ReplaceTextInItem(CTagItem* item, const CStrings& patterns, const CStrings& replacements,
                                     std::vector<DWORD>& counts, BOOL matchCase, BOOL wholeWords, BOOL interactive) {
  counts.clear();
  if (item == nullptr || item->GetTable() == nullptr) return FALSE;
  CReplaceEdit edit(*this, item);
  // All columns of the table are tried, without AdmittedColumns: root tables and values that are
  // not strings are included, and counts gets one entry for each pair run.
  const ULONG columnCount = item->GetTable()->GetColumnCount();
  for (size_t pair = 0; pair < patterns.size() && pair < replacements.size(); ++pair) {
    DWORD count = 0;
    for (ULONG position = 0; position < columnCount; ++position) {
      const int column = static_cast<int>(position);
      CComVariant value = GetItemValue(item, column, TRUE);
      const int replaced =
          value.vt == VT_BSTR
              ? ReplaceTextInValue(item, column, value, patterns[pair], replacements[pair], matchCase, wholeWords)
              : ReplaceTextInOtherValue(item, column, value, patterns[pair], replacements[pair], matchCase, wholeWords);
      if (replaced <= 0) continue;
      if (!edit.Write(column, value)) return FALSE;
      count += static_cast<DWORD>(replaced);
    }
    counts.push_back(count);
  }
  return edit.Save(interactive);
}

// ---- the kinds ----

BOOL COPCDocument::GetSearchObjectTypes(std::vector<UINT>& types) {
  types.clear();
  for (UINT i = 0; i < m_searchKindCount; ++i) types.push_back(m_searchKinds[i].objectTypeId);
  return TRUE;
}

// A kind entry with a column list decides both which columns are offered and their captions.
// Without one, the table's own header strings do.
void COPCDocument::GetSearchableColumns(CDataAccessBase* table, CSearchItem& kind) {
  if (table == nullptr) return;
  const SearchKindEntry* entry = nullptr;
  for (UINT i = 0; i < m_searchKindCount && entry == nullptr; ++i) {
    if (m_searchKinds[i].objectTypeId == static_cast<UINT>(table->ObjectTypeId)) entry = &m_searchKinds[i];
  }
  ULONG count = 0;
  const DAColumnDesc* descriptors = table->GetColumns(&count);
  for (ULONG position = 0; descriptors != nullptr && position < count; ++position) {
    const DAColumnDesc& descriptor = descriptors[position];
    UINT caption = 0;
    if (entry != nullptr && entry->columns != nullptr) {
      for (UINT c = 0; c < entry->columnCount; ++c) {
        if (strcasecmp(entry->columns[c].name, descriptor.ColumnName.c_str()) == 0)
          caption = entry->columns[c].captionId;
      }
      // A caption of 0 stands for a column the entry does not list, so a listed column whose
      // captionId is 0 is left out too.
      if (caption == 0) continue;
    } else {
      if (descriptor.HeaderStringId == -1) continue;
      caption = static_cast<UINT>(descriptor.HeaderStringId);
    }
    // The position is the column's place in the table, not in this list, because AdmittedColumns
    // compares it with table positions. If only the third column is offered, the single entry
    // holds 2.
    kind.columns.push_back({static_cast<int>(position), caption, nullptr, TRUE});
  }
}
