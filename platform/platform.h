#pragma once
// The whole platform layer: the stand-in for the operating-system services the system was
// designed on. It knows nothing of OPC or Modbus.

#include "platform/kernel/types.h"
#include "platform/kernel/winerror.h"
#include "platform/kernel/handle.h"
#include "platform/kernel/sync.h"
#include "platform/kernel/system.h"
#include "platform/com/guid.h"
#include "platform/com/unknown.h"
#include "platform/com/objbase.h"
#include "platform/automation/types.h"
#include "platform/automation/oleauto.h"
#include "platform/registry/registry.h"
#include "platform/serial/serial.h"
