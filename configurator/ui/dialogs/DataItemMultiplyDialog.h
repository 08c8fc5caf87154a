#pragma once
// Multiply Item for data items: the base dialog with the child of template 103 below its fields,
// the first Modbus address of the copies and the increment between them. The increment starts from
// the option "MultiplyDlg_AddrInc" and is remembered after OK; the first address is always the
// multiplied item's.

#include "configurator/ui/dialogs/MultiplyDialog.h"

class CDataItemMultiplyDlg;

class CDataItemMultiplyDialog : public CMultiplyDialog {
 public:
  enum EControl {
    kFirstAddress = 1053,
    kAddressIncrement = 1055,
  };

  CDataItemMultiplyDialog(CDataItemMultiplyDlg& values, QWidget* parent = nullptr);

  int Run() override;

 protected:
  void DoDataExchange(CDataExchange* pDX) override;

 private:
  CDataItemMultiplyDlg& m_values;
  QSpinBox* m_firstAddress;
  QSpinBox* m_addressIncrement;
};
