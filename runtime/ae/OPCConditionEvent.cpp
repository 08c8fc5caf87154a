/*
 * Writes the condition's fields into the event struct after the base has filled the common ones.
 */
#include "runtime/ae/OPCConditionEvent.h"

#include "runtime/core/values/OPCStructUtils.h"

HRESULT COPCConditionEvent::FillOwnFields(ONEVENTSTRUCT* event) {
  // The base has already put empty task-memory strings here, so they are replaced; just
  // overwriting the pointers would leak them.
  HRESULT hr = ReplaceTaskMemString(m_conditionName.c_str(), &event->szConditionName);
  if (SUCCEEDED(hr)) hr = ReplaceTaskMemString(m_subconditionName.c_str(), &event->szSubconditionName);
  if (SUCCEEDED(hr)) hr = ReplaceTaskMemString(m_actorID.c_str(), &event->szActorID);
  if (FAILED(hr)) return hr;
  event->wChangeMask = m_changeMask;
  event->wNewState = m_newState;
  event->wQuality = m_quality;
  event->bAckRequired = m_ackRequired;
  event->ftActiveTime = m_activeTime;
  event->dwCookie = m_cookie;
  return S_OK;
}
