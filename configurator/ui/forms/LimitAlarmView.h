#pragma once
// The form of a limit alarm definition: four limits (HiHi, Hi, Lo, LoLo), each with its value,
// message, severity and acknowledgement, the update rate in milliseconds (stored in seconds), the
// dead band and the return-to-normal message.

#include <array>
#include <string>

#include "configurator/ui/forms/TagView.h"

class CLimitAlarmView : public CTagView {
 public:
  enum : int {
    kUpdateRate = 1116,
    kDeadBand = 1115,
    kReturnToNormal = 1129,
    kReturnToNormalMessage = 1130,
  };
  // The controls of one limit.
  struct SLimitIds {
    const char* column;  // the columns' prefix
    int enable, value, message, severity, ack;
  };
  static constexpr std::array<SLimitIds, 4> kLimits{{{"HiHi", 1095, 1096, 1097, 1098, 1111},
                                                     {"Hi", 1099, 1100, 1101, 1102, 1112},
                                                     {"Lo", 1103, 1104, 1105, 1106, 1113},
                                                     {"LoLo", 1107, 1108, 1109, 1110, 1114}}};

  CLimitAlarmView();
  const char* GetFormClassName() const override { return "CLimitAlarmView"; }
  void DBExchange(CDBExchange& dbx) override;
  BOOL UseLargeIcons() override { return TRUE; }

 protected:
  void DoDataExchange(CDataExchange* pDX) override;

 private:
  struct SLimit {
    int enable = 0;
    double value = 0;
    std::wstring message;
    UINT severity = 0;
    int ack = 0;
  };
  void UpdateLimitRow(size_t limit);
  void UpdateReturnToNormal();

  std::wstring m_name;
  UINT m_updateRate = 0;
  double m_deadBand = 0;
  int m_returnToNormal = 0;
  std::wstring m_returnToNormalMessage;
  std::array<SLimit, 4> m_limits;
};
