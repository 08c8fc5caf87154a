/*
 * Hands out and replaces the limit records of a definition as a whole. GetLevels and Configure
 * take the same m_lock, so a reader sees the four records either all before or all after a reload.
 * CreateAlarmGroup ties the definition to the group whose items are COPCLimitAlarmItem.
 */
#include "runtime/ae/OPCLimitAlarmDefinition.h"

#include <new>
#include <utility>

#include "runtime/ae/OPCTypedAlarmGroup.h"
#include "runtime/ae/StandardEventIds.h"
#include "runtime/core/util/CreateComObject.h"

COPCLimitAlarmDefinition::COPCLimitAlarmDefinition() : COPCAlarmDefinition(kConditionLimitExceeded) {}

STDMETHODIMP COPCLimitAlarmDefinition::CreateAlarmGroup(IKeldaAlarmGroupBase** group) {
  return CreateComObject<COPCLimitAlarmGroup>(group);
}

STDMETHODIMP COPCLimitAlarmDefinition::GetLevels(SLimitAlarmLevels* levels) {
  if (levels == nullptr) return E_POINTER;
  std::lock_guard<std::mutex> lock(m_lock);
  for (LONG i = 0; i < kLimitLevelCount; ++i)
    levels->levels[i] = {m_levels[i].enable, m_levels[i].limit, m_levels[i].ackRequired};
  return S_OK;
}

STDMETHODIMP COPCLimitAlarmDefinition::Configure(const SLimitAlarmSettings* settings) {
  if (settings == nullptr) return E_POINTER;
  // Copied first: under the lock the row is only moved in, which cannot fail half way.
  SLimitAlarmSettings copy;
  try {
    copy = *settings;
  } catch (const std::bad_alloc&) {
    return TrackOutOfMemory(E_OUTOFMEMORY);
  }
  std::lock_guard<std::mutex> lock(m_lock);
  m_deadband = copy.deadband;
  for (LONG i = 0; i < kLimitLevelCount; ++i) m_levels[i] = std::move(copy.levels[i]);
  // Runs with m_lock held, and std::mutex is not recursive, so AssignDefinition must not lock it
  // again.
  AssignDefinition(std::move(copy));
  return S_OK;
}
