/*
 * Replaces the event structure's actor text with this record's m_actorID.
 */
#include "runtime/ae/OPCTrackingEvent.h"

#include "runtime/core/values/OPCStructUtils.h"

HRESULT COPCTrackingEvent::FillOwnFields(ONEVENTSTRUCT* event) {
  return ReplaceTaskMemString(m_actorID.c_str(), &event->szActorID);
}
