/*
 * Declares a form that keeps six request limits and two swap flags as int members between the
 * screen and the database record. The enum holds the control ids that tie the two sides together:
 * the constructor creates each control under its id and DoDataExchange finds it again by the same
 * id.
 */
#pragma once
// The form of a custom device's request limits and word and bit order.

#include <string>

#include "configurator/ui/forms/TagView.h"

class CDeviceParametersView : public CTagView {
 public:
  enum : int {
    kReadCoils = 1062,
    kReadInputs = 1064,
    kReadHoldingRegisters = 1066,
    kReadInputRegisters = 1033,
    kWriteCoils = 1005,
    kWriteRegisters = 1021,
    kWordSwap = 1017,
    kSwapBits = 1050,
  };

  CDeviceParametersView();
  const char* GetFormClassName() const override { return "CDeviceParametersView"; }
  void DBExchange(CDBExchange& dbx) override;
  BOOL UseLargeIcons() override { return TRUE; }

 protected:
  void DoDataExchange(CDataExchange* pDX) override;

 private:
  std::wstring m_name;
  int m_readCoils = 0;
  int m_readInputs = 0;
  int m_readHoldingRegisters = 0;
  int m_readInputRegisters = 0;
  int m_writeCoils = 0;
  int m_writeRegisters = 0;
  int m_wordSwap = 0;
  int m_swapBits = 0;
};
