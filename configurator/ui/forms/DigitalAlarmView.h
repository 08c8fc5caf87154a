#pragma once
// The form of a digital alarm definition: the value that raises the alarm, its message, severity
// and acknowledgement, the update rate in milliseconds (stored in seconds) and the return-to-normal
// message.

#include <string>

#include "configurator/ui/forms/TagView.h"

class CDigitalAlarmView : public CTagView {
 public:
  enum : int {
    kUpdateRate = 1116,
    kEnable = 1128,
    kAlarmValue = 1125,
    kMessageBody = 1126,
    kSeverity = 1127,
    kAckRequired = 1111,
    kReturnToNormal = 1129,
    kReturnToNormalMessage = 1130,
  };

  CDigitalAlarmView();
  const char* GetFormClassName() const override { return "CDigitalAlarmView"; }
  void DBExchange(CDBExchange& dbx) override;
  BOOL UseLargeIcons() override { return TRUE; }

 protected:
  void DoDataExchange(CDataExchange* pDX) override;

 private:
  void UpdateDigitalControls();
  void UpdateDigitalReturnToNormal();

  std::wstring m_name;
  UINT m_updateRate = 0;
  int m_enable = 0;
  // As the document shows it: "False (0)" or "True (1)".
  std::wstring m_alarmValue;
  std::wstring m_messageBody;
  UINT m_severity = 0;
  int m_ackRequired = 0;
  int m_returnToNormal = 0;
  std::wstring m_returnToNormalMessage;
};
