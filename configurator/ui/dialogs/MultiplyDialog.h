#pragma once
// The Multiply Item dialog (template 24596) over the document's multiply values: base text, first
// number, number of items and numeric places, the subtree choice (hidden for objects that are no
// level) and the object's location path. First number, places and count start from the remembered
// options and are remembered on every OK, also one whose validation failed (but not a number its
// range refused).
//
// A product dialog embeds its own child widget below the fields (at the placeholder 1026, above
// the item name), passed in at construction; the dialog owns it.

#include "platform/ui/Dialog.h"

class CDataExchange;
class CMultiplyDlg;
class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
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
  // Saving stops at the first refused field (its message shown, the focus on it).
  virtual void DoDataExchange(CDataExchange* pDX);
  void accept() override;

  // A digits-only number edit whose arrows stay within lower..upper; what is typed is checked
  // only on OK.
  static QSpinBox* MakeNumberEdit(QWidget* parent, int id, int lower, int upper);

 private:
  // Takes the remembered numbers into the values and fills the controls.
  void OnInitDialog();
  // FALSE when a field was refused.
  BOOL UpdateData(BOOL save);
  void PlaceChild(QVBoxLayout* layout);
  void ChainChildTabOrder();

  CMultiplyDlg& m_values;
  QWidget* m_child;
  QLineEdit* m_baseText;
  QCheckBox* m_includingSubtree;
  QFrame* m_placeholder;
  QLabel* m_itemLabel;
};
