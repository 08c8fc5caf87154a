#pragma once
// The form of a serial port. The line is shown as its COM number ("\\.\COMn" and "COMn" both show
// n, and a number entered is stored as "\\.\COMn"); an absolute device path is shown and taken as
// it is; a field the user left alone keeps the stored text. A stored rate outside the list shows
// no selection and is kept unless one is chosen. The byte size follows the transmission mode.

#include <string>

#include "configurator/ui/forms/TagView.h"

class CPortView : public CTagView {
 public:
  enum : int {
    kSimulate = 1083,
    kFileName = 1052,
    kBaudRate = 1025,
    kParityChecking = 1027,
    kOutxCtsFlow = 1026,
    kAscii = 1087,
    kRtu = 1006,
    kRtsDisable = 1085,
    kRtsEnable = 1009,
    kRtsHandshake = 1010,
    kRtsToggle = 1011,
    kStopBits1 = 1086,
    kStopBits15 = 1024,
    kStopBits2 = 1019,
    kParityNo = 1084,
    kParityEven = 1023,
    kParityOdd = 1016,
  };

  CPortView();
  const char* GetFormClassName() const override { return "CPortView"; }
  void DBExchange(CDBExchange& dbx) override;
  BOOL UseLargeIcons() override { return TRUE; }
  virtual void UpdateParityControls();

 protected:
  void DoDataExchange(CDataExchange* pDX) override;

 private:
  void ExchangeFileName(CDataExchange* pDX);
  void ExchangeBaudRate(CDataExchange* pDX);

  std::wstring m_name;
  int m_simulate = 0;
  std::wstring m_fileName;
  std::wstring m_shownFileName;  // what loading put in the field
  int m_baudRate = 0;
  bool m_baudRateChosen = false;
  int m_parityChecking = 0;
  int m_outxCtsFlow = 0;
  int m_transmissionMode = 0;
  int m_rtsControl = 0;
  int m_stopBits = 0;
  int m_parityScheme = 0;
  int m_byteSize = 8;
};
