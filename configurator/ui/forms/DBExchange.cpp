/*
 * Moves single column values between a form's members and an item, in the direction that the
 * CDBExchange object gives. Numbers and texts pass through Load and Store, which report a missing
 * column and end the exchange; lookup combo boxes work on the control itself and skip columns they
 * cannot serve. In the fill pass the number and text functions return at once, and the combo boxes
 * are filled and then selected. The two radio helpers translate between stored codes and button
 * positions, in place.
 */
#include "configurator/ui/forms/DBExchange.h"

#include <QAbstractItemView>
#include <QCollator>
#include <QComboBox>
#include <algorithm>
#include <stdexcept>
#include <utility>
#include <vector>

#include "configurator/database/LookupDef.h"
#include "configurator/database/UserException.h"
#include "configurator/database/ValueConversion.h"
#include "configurator/document/OPCDocument.h"
#include "configurator/ui/app/LocaleTable.h"
#include "configurator/ui/app/OptionSections.h"
#include "configurator/ui/app/SettingsOpt.h"
#include "platform/kernel/text.h"
#include "platform/ui/core/MessageBox.h"
#include "platform/ui/core/StringTable.h"
#include "platform/ui/core/framework.h"

namespace {

constexpr UINT kFieldNotFound = 50020;
constexpr UINT kNotAssigned = 50380;

// Tells the user before it throws, so a handler of the exception need not report it again. Without
// an item or table the message carries an empty table name.
[[noreturn]] void ColumnMissing(CDBExchange* pDBX, const char* column) {
  const std::string table = pDBX->m_pItem != nullptr && pDBX->m_pItem->GetTable() != nullptr
                                ? pDBX->m_pItem->GetTable()->TableName
                                : std::string();
  AfxMessageBox(FormatResString(kFieldNotFound, {platform::text::ToWide(column), platform::text::ToWide(table)}),
                MB_ICONERROR);
  throw CUserException();
}

// The order a sorted list sorts its entries in: by the words of the user-interface language,
// without regard to case, signs before digits and digits before letters; so "<Not Assigned>" comes
// before every name that begins with a letter or a digit, whatever the system's own collation.
QCollator EntryCollator() {
  const CLocaleEntry* entry = FindLocale(GetSettingsOpt().UILocale);
  QCollator collator(entry != nullptr ? QLocale(entry->language, entry->territory)
                                      : QLocale(QLocale::English, QLocale::UnitedStates));
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  return collator;
}

// The column's value as type: empty for no value, else converted (50019 on failure).
CComVariant Load(CDBExchange* pDBX, const char* column, VARTYPE type, BOOL raw) {
  // No value comes back as VT_EMPTY, even when the column held VT_NULL, so callers have one case
  // to test.
  CComVariant value;
  if (!pDBX->m_pDocument->GetItemValueByName(pDBX->m_pItem, column, value, raw)) ColumnMissing(pDBX, column);
  if (value.vt == VT_EMPTY || value.vt == VT_NULL) {
    value.Clear();
    return value;
  }
  ConvertVariant(&value, type, true);
  return value;
}

void Store(CDBExchange* pDBX, const char* column, CComVariant value, BOOL raw) {
  // The column is looked up before the write so that a missing one is reported to the user, while
  // a failed write below counts as a program error.
  if (pDBX->m_pItem == nullptr || pDBX->m_pItem->FindColumn(column) < 0) ColumnMissing(pDBX, column);
  // The form writes only into items it edits and values of the column's type: a refusal is a fault.
  if (!pDBX->m_pDocument->SetItemValueByName(pDBX->m_pItem, column, std::move(value), raw))
    throw std::logic_error("");
}

// All number types travel as a double, which holds each 32-bit integer exactly, even 4294967295.
// On loading, the value is first converted to the column's type, so it is within the range of T
// before the final cast. A column without a value loads as 0.
template <typename T>
void ExchangeNumber(CDBExchange* pDBX, const char* column, T& member, VARTYPE type, BOOL raw) {
  if (pDBX->m_bFillPass) return;
  if (pDBX->m_bSave) {
    CComVariant value(static_cast<DOUBLE>(member));
    ConvertVariant(&value, type, true);
    Store(pDBX, column, value, raw);
    return;
  }
  const CComVariant value = Load(pDBX, column, type, raw);
  if (value.vt == VT_EMPTY) {
    member = T{};
  } else {
    CComVariant number(value);
    ConvertVariant(&number, VT_R8, true);
    member = static_cast<T>(number.dblVal);
  }
}

}  // namespace

// The selected item stands in only when no item is given; with neither item nor document the item
// stays null.
CDBExchange::CDBExchange(COPCDocument* document, BOOL save, BOOL fillPass, CTagItem* item)
    : m_bSave(save),
      m_bFillPass(fillPass),
      m_pDocument(document),
      m_pItem(item != nullptr || document == nullptr ? item : document->GetSelectedItem()) {}

void DBX_Short(CDBExchange* pDBX, const char* column, short& value, BOOL raw) {
  ExchangeNumber(pDBX, column, value, VT_I2, raw);
}

void DBX_Int(CDBExchange* pDBX, const char* column, int& value, BOOL raw) {
  ExchangeNumber(pDBX, column, value, VT_I4, raw);
}

void DBX_UInt(CDBExchange* pDBX, const char* column, UINT& value, BOOL raw) {
  ExchangeNumber(pDBX, column, value, VT_UI4, raw);
}

void DBX_Double(CDBExchange* pDBX, const char* column, double& value, BOOL raw) {
  ExchangeNumber(pDBX, column, value, VT_R8, raw);
}

void DBX_Text(CDBExchange* pDBX, const char* column, std::wstring& value, BOOL raw) {
  if (pDBX->m_bFillPass) return;
  if (pDBX->m_bSave) {
    Store(pDBX, column, CComVariant(value.c_str()), raw);
    return;
  }
  const CComVariant loaded = Load(pDBX, column, VT_BSTR, raw);
  // A null string pointer is a valid empty BSTR and must not reach the wstring constructor.
  value = loaded.vt == VT_BSTR && loaded.bstrVal != nullptr ? std::wstring(loaded.bstrVal) : std::wstring();
}

void DBX_LookupCombo(CDBExchange* pDBX, const char* column, QComboBox* combo) {
  COPCDocument* document = pDBX->m_pDocument;
  CTagItem* item = pDBX->m_pItem;
  if (combo == nullptr || item == nullptr || item->GetTable() == nullptr) return;
  const DAColumnDesc* descriptor = item->GetTable()->FindColumn(column);
  if (descriptor == nullptr || descriptor->LookupTable.empty()) return;
  if (pDBX->m_bSave) {
    const int selected = combo->currentIndex();
    if (selected < 0) return;
    const LONG id = combo->itemData(selected).toInt();
    // Entry data 0 marks "<Not Assigned>", so it is written as an empty value that clears the
    // reference, not as an ID of 0.
    Store(pDBX, column, id != 0 ? CComVariant(id) : CComVariant(), TRUE);
    return;
  }
  // The referenced objects are read before they are listed or named.
  if (const CLookupDef* lookup = document->GetDBAccess().GetSchema().FindLookupDef(descriptor->LookupTable))
    lookup->LoadLookupTargets(*document);
  if (pDBX->m_bFillPass) {
    if (combo->count() > 0) {
      // The list is closed before the entries it shows are removed.
      combo->hidePopup();
      combo->clear();
    }
    std::vector<std::pair<QString, LONG>> entries{{QString::fromStdWString(LoadResString(kNotAssigned)), 0}};
    if (const auto* index = document->GetDBAccess().GetIDIndex(descriptor->LookupTable)) {
      for (const auto& [id, referenced] : *index)
        entries.emplace_back(QString::fromStdString(document->GetItemFullName(referenced)), id);
    }
    const QCollator collator = EntryCollator();
    // "<Not Assigned>" is sorted along with the names, and entries that compare equal keep the
    // order in which they were collected.
    std::stable_sort(entries.begin(), entries.end(), [&collator](const auto& left, const auto& right) {
      return collator.compare(left.first, right.first) < 0;
    });
    for (const auto& [text, id] : entries) combo->addItem(text, static_cast<int>(id));
    // Filling selects the first entry by itself; a reference to nothing listed shows none.
    combo->setCurrentIndex(-1);
  }
  // A load that comes before the first fill has nothing to select from; the fill pass runs on into
  // the same selection code.
  if (combo->count() == 0) return;
  CComVariant shown;
  // Read without raw, so the document supplies the text the user sees, which can be compared with
  // the entries.
  document->GetItemValueByName(item, column, shown, FALSE);
  QString text;
  if (shown.vt != VT_EMPTY && shown.vt != VT_NULL &&
      (shown.vt == VT_BSTR || SUCCEEDED(VariantChangeType(&shown, &shown, 0, VT_BSTR))) && shown.bstrVal != nullptr)
    text = QString::fromWCharArray(shown.bstrVal);
  if (text.isEmpty()) text = QString::fromStdWString(LoadResString(kNotAssigned));
  for (int i = 0; i < combo->count(); ++i) {
    // An entry matches when it begins with the text, so "Pump1" would also match "Pump10"; the
    // sorting puts the shorter name first, and the search stops there.
    if (combo->itemText(i).startsWith(text, Qt::CaseInsensitive)) {
      combo->setCurrentIndex(i);
      return;
    }
  }
}

// With the type table of the data item form, a stored 7 becomes index 3 and a stored 2, which has
// no row, becomes -1. It must return at once, because member no longer holds the value to look
// for.
void DBX_ValueToIndex(const SRadioValue* table, int count, int& member) {
  for (int i = 0; i < count; ++i) {
    if (table[i].value == member) {
      member = table[i].index;
      return;
    }
  }
  member = -1;
}

void DBX_IndexToValue(const SRadioValue* table, int count, int& member) {
  for (int i = 0; i < count; ++i) {
    if (table[i].index == member) {
      member = table[i].value;
      return;
    }
  }
  // No message is shown here, unlike for a missing column.
  throw CUserException();
}
