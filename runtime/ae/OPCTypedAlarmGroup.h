#pragma once
// The digital and the limit alarm group: alarm groups that make alarm items of their kind.

#include "runtime/ae/OPCAlarmGroup.h"
#include "runtime/ae/OPCDigitalAlarmItem.h"
#include "runtime/ae/OPCLimitAlarmItem.h"
#include "runtime/core/util/CreateComObject.h"

template <class TItem>
class COPCTypedAlarmGroup : public COPCAlarmGroup {
 public:
  BEGIN_COM_MAP(COPCTypedAlarmGroup)
  COM_INTERFACE_ENTRY(IKeldaAlarmGroupBase)
  COM_INTERFACE_ENTRY(IOPCDataCallback)
  END_COM_MAP()

  HRESULT CreateAlarmItem(IKeldaAlarmItemBase** item) override { return CreateComObject<TItem>(item); }
};

using COPCDigitalAlarmGroup = COPCTypedAlarmGroup<COPCDigitalAlarmItem>;
using COPCLimitAlarmGroup = COPCTypedAlarmGroup<COPCLimitAlarmItem>;
