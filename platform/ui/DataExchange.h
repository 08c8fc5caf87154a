#pragma once
// Data exchange between a form's members and its controls, found by their control ids (the
// controls' objectName); a number edit with up-down arrows is an edit like any other. Loading
// (save FALSE) puts members into controls; saving reads them back with validation. A refused
// value shows the framework's message, gives its control the focus (enabling it first, so the
// user can correct it) with its text selected, and throws CUserException.

#include <QWidget>
#include <functional>
#include <initializer_list>
#include <string>

#include "platform/kernel/types.h"

class QLineEdit;

// The child of parent whose objectName is id; null when there is none.
QWidget* FindControl(const QWidget* parent, int id);

class CDataExchange {
 public:
  CDataExchange(QWidget* form, BOOL saveAndValidate) : m_bSaveAndValidate(saveAndValidate), m_pDlgWnd(form) {}

  // The control of id, remembered as the one a later failure points at.
  QWidget* PrepareCtrl(int id);
  QLineEdit* PrepareEditCtrl(int id);
  // Focuses the last prepared control and ends the exchange.
  [[noreturn]] void Fail();
  QWidget* GetLastControl() const { return m_pLast; }
  // Shows the framework's message of id with the inserts, then Fail.
  [[noreturn]] void Fail(UINT messageId, std::initializer_list<std::wstring_view> inserts = {});

  BOOL m_bSaveAndValidate;
  QWidget* m_pDlgWnd;

 private:
  QWidget* m_pLast = nullptr;
  bool m_lastIsEdit = false;
};

// One exchange over form's controls; FALSE when a value was refused (its message already shown).
BOOL RunDataExchange(QWidget* form, BOOL save, const std::function<void(CDataExchange*)>& exchange);

void DDX_Text(CDataExchange* pDX, int id, short& value);
void DDX_Text(CDataExchange* pDX, int id, int& value);
void DDX_Text(CDataExchange* pDX, int id, UINT& value);
void DDX_Text(CDataExchange* pDX, int id, double& value);
void DDX_Text(CDataExchange* pDX, int id, std::wstring& value);
// A check box: 0 or 1.
void DDX_Check(CDataExchange* pDX, int id, int& value);
// A radio group given by its buttons' ids in order: the index of the checked one, -1 for none.
void DDX_Radio(CDataExchange* pDX, std::initializer_list<int> ids, int& value);
// The selected entry of a combo box, -1 for none.
void DDX_CBIndex(CDataExchange* pDX, int id, int& index);
// The entry of a drop-down list by its whole text (any case); loading a text the list lacks
// selects none, and saving with none selected keeps text.
void DDX_CBStringExact(CDataExchange* pDX, int id, std::wstring& text);

// Checks the value just exchanged (only when saving).
void DDV_MinMaxShort(CDataExchange* pDX, short value, short minimum, short maximum);
void DDV_MinMaxInt(CDataExchange* pDX, int value, int minimum, int maximum);
void DDV_MinMaxUInt(CDataExchange* pDX, UINT value, UINT minimum, UINT maximum);
// Also caps what the edit accepts when loading.
void DDV_MaxChars(CDataExchange* pDX, const std::wstring& value, int count);
