#pragma once
// The Multiply Item dialog (template 24596) over the document's multiply values: base text, first
// number, number of items and numeric places, the subtree choice (hidden for objects that are no
// level) and the object's location path. First number, places and count start from the remembered
// options and are remembered on every OK, also one whose validation failed.
//
// A product dialog embeds its own child widget below the fields (at the placeholder 1026, above
// the item name), passed in at construction; the dialog owns it.

#include <string>

#include "platform/ui/Dialog.h"

class CMultiplyDlg;
class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QSpinBox;
class QVBoxLayout;

class CMultiplyDialog : public CDialog {
 public:
  static constexpr UINT kTemplateId = 24596;
  enum EControl {
    kItemText = 1020,
    kBaseText = 1021,
    kFirstNumber = 1022,
    kNumericPlaces = 1023,
    kNumberOfItems = 1024,
    kItemLabel = 1025,
    kPlaceholder = 1026,
    kIncludingSubtree = 1027,
  };

  CMultiplyDialog(CMultiplyDlg& values, QWidget* parent = nullptr, QWidget* child = nullptr);

  // Fills the dialog from the values and the remembered options and runs it; IDOK once the
  // values hold what was entered.
  virtual int Run();
  // The embedded child, null for none.
  QWidget* GetChildDialog() const { return m_child; }

 protected:
  // With save, reads the controls into the values in order and stops at the first refusal (shown,
  // with the focus on its control), answering false; else fills the controls.
  virtual bool DoDataExchange(bool save);
  void accept() override;

  // A digits-only number edit whose arrows stay within lower..upper; what is typed is checked
  // only on OK.
  static QSpinBox* MakeNumberEdit(QWidget* parent, int id, int lower, int upper);
  // The exchanges of one control each; false after a refusal.
  bool ExchangeText(bool save, QLineEdit* edit, std::string& value, size_t maximum);
  bool ExchangeInt(bool save, QWidget* edit, LONG& value);
  bool ExchangeInt(bool save, QWidget* edit, LONG& value, LONG minimum, LONG maximum);
  bool ExchangeUInt(bool save, QWidget* edit, DWORD& value, DWORD minimum, DWORD maximum);

 private:
  template <class Number>
  bool ExchangeNumber(bool save, QWidget* edit, Number& value, UINT notNumber, Number minimum, Number maximum);
  // Takes the remembered numbers into the values and fills the controls.
  void OnInitDialog();
  bool Refuse(QWidget* control, const std::wstring& text);
  void PlaceChild(QVBoxLayout* layout);
  void ChainChildTabOrder();

  CMultiplyDlg& m_values;
  QWidget* m_child;
  QLineEdit* m_baseText;
  QLineEdit* m_firstNumber;
  QSpinBox* m_numberOfItems;
  QSpinBox* m_numericPlaces;
  QCheckBox* m_includingSubtree;
  QFrame* m_placeholder;
  QLabel* m_itemLabel;
  QPlainTextEdit* m_itemText;
};
