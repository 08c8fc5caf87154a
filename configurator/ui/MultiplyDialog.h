#pragma once
// The Multiply Item dialog (template 24596) over the document's multiply values: base text, first
// number, count and places, the subtree choice for levels and, for data items, the first address
// and its increment. First number, places and count start from the remembered options and are
// remembered again after OK.

#include "platform/ui/Dialog.h"

class CMultiplyDlg;
class QCheckBox;
class QLineEdit;
class QSpinBox;

class CMultiplyDialog : public CDialog {
 public:
  enum EControl {
    kItemName = 1260,
    kBaseText = 1261,
    kFirstNumber = 1262,
    kCount = 1263,
    kPlaces = 1264,
    kWithSubtree = 1265,
    kFirstAddress = 1266,
    kAddressIncrement = 1267,
  };

  CMultiplyDialog(CMultiplyDlg& values, QWidget* parent = nullptr);

  // Runs the dialog; after OK the values and the remembered options hold what was entered.
  int DoModalRemembered();

 private:
  void Store();

  CMultiplyDlg& m_values;
  QLineEdit* m_baseText;
  QSpinBox* m_firstNumber;
  QSpinBox* m_count;
  QSpinBox* m_places;
  QCheckBox* m_withSubtree;
  QSpinBox* m_firstAddress = nullptr;
  QSpinBox* m_addressIncrement = nullptr;
};
