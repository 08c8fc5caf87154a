#pragma once
// One exchange between a form's members and an item's column values, columns by name (any case).
// Loading reads the edit buffer while the item is edited, else the stored values; saving writes
// the edit buffer. Raw exchanges move stored values; the others let the document convert to and
// from what the user sees. A column the table lacks is reported (50020) and ends the exchange
// (CUserException); lookup combo boxes are exempt.

#include <string>

#include "platform/kernel/types.h"

class COPCDocument;
class CTagItem;
class QComboBox;

class CDBExchange {
 public:
  // Without an item: the document's selected one.
  CDBExchange(COPCDocument* document, BOOL save, BOOL fillPass, CTagItem* item = nullptr);

  BOOL m_bSave;
  // Set in the second pass of a refresh: only lookup combo boxes are filled.
  BOOL m_bFillPass;
  COPCDocument* m_pDocument;
  CTagItem* m_pItem;
};

void DBX_Short(CDBExchange* pDBX, const char* column, short& value, BOOL raw);
void DBX_Int(CDBExchange* pDBX, const char* column, int& value, BOOL raw);
void DBX_UInt(CDBExchange* pDBX, const char* column, UINT& value, BOOL raw);
void DBX_Double(CDBExchange* pDBX, const char* column, double& value, BOOL raw);
void DBX_Text(CDBExchange* pDBX, const char* column, std::wstring& value, BOOL raw);
// Entries: "<Not Assigned>" (data 0) and the referenced table's objects by full name (data their
// IDs), sorted. The column's reference is selected by its display text; a reference to an object
// the document does not hold leaves the combo without a selection, and no selection writes nothing.
void DBX_LookupCombo(CDBExchange* pDBX, const char* column, QComboBox* combo);

// A coded column shown as a radio group: which button stands for which stored value.
struct SRadioValue {
  int index;
  int value;
};
// Loading: the stored value in member becomes its button's index (-1 when none stands for it).
void DBX_ValueToIndex(const SRadioValue* table, int count, int& member);
// Saving: the index becomes its value; no button chosen ends the exchange silently.
void DBX_IndexToValue(const SRadioValue* table, int count, int& member);
