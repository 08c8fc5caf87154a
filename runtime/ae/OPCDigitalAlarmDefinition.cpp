/*
 * Creates the groups for digital alarms and takes over a whole settings row at once.
 */
#include "runtime/ae/OPCDigitalAlarmDefinition.h"

#include <new>
#include <utility>

#include "runtime/ae/OPCTypedAlarmGroup.h"
#include "runtime/ae/StandardEventIds.h"
#include "runtime/core/util/CreateComObject.h"

COPCDigitalAlarmDefinition::COPCDigitalAlarmDefinition() : COPCAlarmDefinition(kConditionDigitalException) {}

STDMETHODIMP COPCDigitalAlarmDefinition::CreateAlarmGroup(IKeldaAlarmGroupBase** group) {
  return CreateComObject<COPCDigitalAlarmGroup>(group);
}

STDMETHODIMP COPCDigitalAlarmDefinition::Configure(const SDigitalAlarmSettings* settings) {
  if (settings == nullptr) return E_POINTER;
  // Copied first: under the lock the row is only moved in, which cannot fail half way.
  SDigitalAlarmSettings copy;
  try {
    // If this runs out of memory, the definition still has all its old settings.
    copy = *settings;
  } catch (const std::bad_alloc&) {
    return TrackOutOfMemory(E_OUTOFMEMORY);
  }
  std::lock_guard<std::mutex> lock(m_lock);
  m_enable = copy.enable;
  m_alarmValue = copy.alarmValue;
  m_message = std::move(copy.message);
  m_severity = copy.severity;
  m_ackRequired = copy.ackRequired;
  // Comes last because it takes over the copy, after this class's own fields have been read from
  // it.
  AssignDefinition(std::move(copy));
  return S_OK;
}
