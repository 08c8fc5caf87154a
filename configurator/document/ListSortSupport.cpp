/*
 * Orders two rows given only by their handles. The callback passes them to the document's
 * CListSortSupport, where CompareItems finds the objects, compares their tables and then their
 * column values until one differs, and Compare applies the direction to the outcome. The values
 * come from the document on every comparison, so nothing is cached between calls.
 */
#include "configurator/document/ListSortSupport.h"

#include <cstring>
#include <string>

#include "configurator/database/DataAccessBase.h"
#include "configurator/document/OPCDocument.h"
#include "configurator/document/TagItem.h"
#include "platform/automation/oleauto.h"
#include "platform/kernel/text.h"

namespace {

template <typename T>
int Sign(T a, T b) {
  // Compares rather than subtracts, so numbers far apart cannot overflow.
  return a < b ? -1 : (b < a ? 1 : 0);
}

// Both values as the type; false when either cannot be changed.
bool ChangeBoth(const VARIANT& a, const VARIANT& b, VARTYPE type, CComVariant& outA, CComVariant& outB) {
  return SUCCEEDED(VariantChangeType(&outA, &a, 0, type)) && SUCCEEDED(VariantChangeType(&outB, &b, 0, type));
}

std::string AnsiText(BSTR text) {
  // A null BSTR counts as an empty string; SysStringLen gives 0 for it.
  return platform::text::ToUtf8(std::wstring_view(text != nullptr ? text : L"", SysStringLen(text)));
}

}  // namespace

int CListSortSupport::CompareVariants(const VARIANT& a, const VARIANT& b) {
  // An empty value comes before a filled one: with only a empty this is Sign(0, 1), which is -1.
  if (a.vt == VT_EMPTY || b.vt == VT_EMPTY) return Sign(a.vt != VT_EMPTY, b.vt != VT_EMPTY);
  // Values are compared only within one type: a VT_I2 of 100 comes before a VT_I4 of 5, because
  // type 2 is below type 3.
  if (a.vt != b.vt) return a.vt > b.vt ? 1 : -1;
  CComVariant left, right;
  switch (a.vt) {
    case VT_I2:
    case VT_I4:
    case VT_I1:
    case VT_INT:
      return ChangeBoth(a, b, VT_I4, left, right) ? Sign(left.lVal, right.lVal) : 0;
    case VT_R4:
    case VT_R8:
    case VT_DECIMAL:
      return ChangeBoth(a, b, VT_R8, left, right) ? Sign(left.dblVal, right.dblVal) : 0;
    case VT_DATE:
      return Sign(a.date, b.date);
    case VT_BSTR:
      return Sign(std::strcoll(AnsiText(a.bstrVal).c_str(), AnsiText(b.bstrVal).c_str()), 0);
    case VT_BOOL:
      // VARIANT_TRUE is -1, so true comes before false.
      return Sign(a.boolVal, b.boolVal);
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_UINT:
      return ChangeBoth(a, b, VT_UI4, left, right) ? Sign(left.ulVal, right.ulVal) : 0;
    default:
      return 0;
  }
}

int CListSortSupport::Compare(DWORD first, DWORD second) {
  const int result = CompareItems(first, second);
  return m_descending ? -result : result;
}

int CListSortSupport::CompareColumnValues(CTagItem* first, CTagItem* second, int field) {
  const CComVariant a = m_document->GetItemValue(first, field, FALSE);
  const CComVariant b = m_document->GetItemValue(second, field, FALSE);
  return CompareVariants(a, b);
}

int CListSortSupport::CompareItems(DWORD first, DWORD second) {
  CItemHandleMap& items = m_document->GetDBAccess();
  CTagItem* a = items.FindItem(first);
  if (a == nullptr) return -1;
  CTagItem* b = items.FindItem(second);
  if (b == nullptr) return 1;
  CDataAccessBase* table = a->GetTable();
  const int number = table->TableNumber;
  if (number != b->GetTable()->TableNumber) return number > b->GetTable()->TableNumber ? 1 : -1;
  int sortField = -1;
  // The columns belong to the parent table's set. Both rows have the same table number here, so
  // one field index serves for both; it stays -1 when there is no set or the table lacks the sort
  // column.
  if (const auto* set = m_document->GetColumnDefinitions().GetColumnSet(table->ParentTableName))
    sortField = set->GetFieldIndex(m_sortColumn, number);
  if (sortField >= 0) {
    if (const int result = CompareColumnValues(a, b, sortField); result != 0) return result;
  }
  for (unsigned position : table->GetListColumnIndex()) {
    const int field = static_cast<int>(position) - 1;
    // Entries are field positions plus one, so 3 means field 2 and 0 means none. The sort field
    // has already compared equal and is not read again.
    if (position == 0 || field == sortField) continue;
    if (const int result = CompareColumnValues(a, b, field); result != 0) return result;
  }
  return 0;
}

int CompareItemsCallback(DWORD first, DWORD second, COPCDocument* document) {
  return document->GetListSortSupport().Compare(first, second);
}
