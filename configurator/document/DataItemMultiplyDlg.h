#pragma once
// Multiply of data items: the copies take running Modbus addresses, from the first address on by
// the increment (child template 103).

#include "configurator/document/MultiplyDlg.h"

class CDataItemMultiplyDlg : public CMultiplyDlg {
 public:
  static constexpr UINT kChildDialogID = 103;
  static constexpr DWORD kMinimumAddress = 1;
  static constexpr DWORD kMaximumAddress = 65536;
  static constexpr DWORD kMaximumAddressIncrement = 10000;

  UINT GetChildDialogID() const override { return kChildDialogID; }
  bool IsValid() const override {
    return CMultiplyDlg::IsValid() && m_firstAddress >= kMinimumAddress && m_firstAddress <= kMaximumAddress &&
           m_addressIncrement <= kMaximumAddressIncrement;
  }

  DWORD m_firstAddress = 0;  // preset from the item; the running address while copies are made
  DWORD m_addressIncrement = 0;
};
