#pragma once
// An alarm group that gives its items the runtime's message format, read when it connects, and
// the areas text of their sources.

#include <string>

#include "runtime/ae/AlarmMessageFormat.h"
#include "runtime/ae/OPCAlarmGroupBase.h"

class COPCAlarmGroup : public COPCAlarmGroupBase {
 public:
  STDMETHOD(ConnectToServer)() override;
  HRESULT InitAlarmItem(IKeldaAlarmItemBase* item, IKeldaMemoryDataItem* dataItem, LPCWSTR itemID, LPCWSTR source,
                        LPCWSTR areas, LPCWSTR condition) override;

 private:
  std::wstring m_messageFormat = kDefaultAlarmMessageFormat;
};
