#pragma once
// Alarms and Events records, categories and the A&E component as the scanner and the A&E objects
// reach them. They live in the A&E half; the runtime core reaches them through these interfaces
// only, so the A&E half's own interfaces (subscriptions, conditions, condition states, server
// objects) are only named here.

#include "opc/opc_ae.h"
#include "platform/automation/types.h"
#include "platform/com/unknown.h"

// Event types of a category (OPC event type bits).
inline constexpr DWORD kEventTypeSimple = 1;
inline constexpr DWORD kEventTypeTracking = 2;
inline constexpr DWORD kEventTypeCondition = 4;

struct IKeldaEventSubscription;
struct IKeldaEventCondition;
struct IKeldaEventConditionState;
struct IKeldaEventServer;
// A walk over the A&E component's condition states (BeginStates to DeleteIterator).
struct SConditionStateIterator;

struct IKeldaEventCategory : IUnknown {
  QUARNEL_INTERFACE_ID(0x6B1D2E40, 0x3C57, 0x4A0E, 0x9F, 0x21, 0x5A, 0x7E, 0x10, 0xC3, 0x4E, 0x01);
  STDMETHOD(GetDescription)(LPWSTR* description) PURE;  // task memory
  STDMETHOD(GetID)(DWORD* id) PURE;
  STDMETHOD(GetEventType)(DWORD* eventType) PURE;
  // The condition names in code-unit order (task memory; none: 0 and null); E_INVALIDARG on a
  // category that is no condition category.
  STDMETHOD(QueryConditionNames)(DWORD* count, LPWSTR** names) PURE;
  // The attributes in ascending id order (task memory; none: 0 and three nulls).
  STDMETHOD(QueryEventAttributes)(DWORD* count, DWORD** ids, LPWSTR** names, VARTYPE** types) PURE;
  STDMETHOD(SetID)(DWORD id) PURE;
  STDMETHOD(SetDescription)(LPCWSTR description) PURE;
  STDMETHOD(SetEventType)(DWORD eventType) PURE;
  // E_FAIL for an attribute the category does not declare.
  STDMETHOD(GetAttributeType)(DWORD attributeID, VARTYPE* type) PURE;
  // E_FAIL when the id is declared already.
  STDMETHOD(AddAttribute)(DWORD attributeID, LPCWSTR name, VARTYPE type) PURE;

 protected:
  ~IKeldaEventCategory() = default;
};
inline constexpr const IID& IID_IKeldaEventCategory = IKeldaEventCategory::kIid;

struct IKeldaEvent : IUnknown {
  QUARNEL_INTERFACE_ID(0x6B1D2E40, 0x3C57, 0x4A0E, 0x9F, 0x21, 0x5A, 0x7E, 0x10, 0xC3, 0x4E, 0x02);
  STDMETHOD(GetAreas)(LPWSTR* areas) PURE;
  STDMETHOD(GetCategory)(IKeldaEventCategory** category) PURE;
  // Fills a record with the common fields and the requested attributes (VT_EMPTY for one the
  // event lacks); the caller clears it.
  STDMETHOD(GetEventStruct)(DWORD count, const DWORD* attributeIDs, ONEVENTSTRUCT* event) PURE;
  STDMETHOD(SetAreas)(LPCWSTR areas) PURE;
  // Stored converted to the type the category declares; E_NOINTERFACE without a category, the
  // category's failure for an attribute it does not declare, the conversion's failure.
  STDMETHOD(SetAttribute)(DWORD attributeID, const VARIANT* value) PURE;
  // Also sets the event type from the category.
  STDMETHOD(SetCategory)(IKeldaEventCategory* category) PURE;
  STDMETHOD(SetEventType)(DWORD eventType) PURE;
  STDMETHOD(SetMessage)(LPCWSTR message) PURE;
  STDMETHOD(SetSeverity)(DWORD severity) PURE;
  STDMETHOD(SetSource)(LPCWSTR source) PURE;
  STDMETHOD(SetTime)(const FILETIME* time) PURE;

 protected:
  ~IKeldaEvent() = default;
};
inline constexpr const IID& IID_IKeldaEvent = IKeldaEvent::kIid;

struct IKeldaTrackingEvent : IUnknown {
  QUARNEL_INTERFACE_ID(0x6B1D2E40, 0x3C57, 0x4A0E, 0x9F, 0x21, 0x5A, 0x7E, 0x10, 0xC3, 0x4E, 0x03);
  STDMETHOD(SetActorID)(LPCWSTR actorID) PURE;

 protected:
  ~IKeldaTrackingEvent() = default;
};
inline constexpr const IID& IID_IKeldaTrackingEvent = IKeldaTrackingEvent::kIid;

struct IKeldaConditionEvent : IUnknown {
  QUARNEL_INTERFACE_ID(0x6B1D2E40, 0x3C57, 0x4A0E, 0x9F, 0x21, 0x5A, 0x7E, 0x10, 0xC3, 0x4E, 0x04);
  STDMETHOD(SetConditionName)(LPCWSTR name) PURE;
  STDMETHOD(SetSubConditionName)(LPCWSTR name) PURE;
  STDMETHOD(SetChangeMask)(WORD mask) PURE;
  STDMETHOD(SetNewState)(WORD state) PURE;
  STDMETHOD(SetQuality)(WORD quality) PURE;
  STDMETHOD(SetAckRequired)(BOOL required) PURE;
  STDMETHOD(SetActiveTime)(const FILETIME* time) PURE;
  STDMETHOD(SetCookie)(DWORD cookie) PURE;
  STDMETHOD(SetActorID)(LPCWSTR actorID) PURE;

 protected:
  ~IKeldaConditionEvent() = default;
};
inline constexpr const IID& IID_IKeldaConditionEvent = IKeldaConditionEvent::kIid;

// The A&E subcomponent's toolkit interface (the component's subcomponent of kind 2): the shared
// categories, conditions and condition states of all A&E clients, and the registries of their
// subscriptions and server objects.
struct IKeldaAEComponent : IUnknown {
  QUARNEL_INTERFACE_ID(0x6B1D2E40, 0x3C57, 0x4A0E, 0x9F, 0x21, 0x5A, 0x7E, 0x10, 0xC3, 0x4E, 0x06);
  // The categories whose event type shares a bit with eventType, in ascending id order (task
  // memory; none: 0 and nulls); E_INVALIDARG when eventType has none of the bits 1, 2 and 4.
  STDMETHOD(QueryEventCategories)(DWORD eventType, DWORD* count, DWORD** ids, LPWSTR** descriptions) PURE;
  // E_INVALIDARG for an id that is not registered.
  STDMETHOD(GetCategory)(DWORD id, IKeldaEventCategory** category) PURE;
  // Exact name; E_FAIL when unknown.
  STDMETHOD(GetCondition)(LPCWSTR name, IKeldaEventCondition** condition) PURE;
  // A second add changes nothing.
  STDMETHOD(AddSubscription)(IKeldaEventSubscription* subscription) PURE;
  // Offers the event to every subscription; S_FALSE when any of them failed.
  STDMETHOD(FireEvent)(IKeldaEvent* event) PURE;
  STDMETHOD(GetServerState)(DWORD* state) PURE;
  // Sets it inactive and drops it; E_INVALIDARG when it is not registered.
  STDMETHOD(RemoveSubscription)(IKeldaEventSubscription* subscription) PURE;
  // A new subscription object with delayed release.
  STDMETHOD(CreateSubscriptionObject)(IKeldaEventSubscription** subscription) PURE;
  // The state of a condition at a source; E_INVALIDARG when there is none.
  STDMETHOD(GetConditionState)(LPCWSTR source, LPCWSTR condition, IKeldaEventConditionState** state) PURE;
  // The condition names of a source's states in the order they were made (task memory);
  // E_INVALIDARG for a source without states.
  STDMETHOD(QuerySourceConditions)(LPCWSTR source, DWORD* count, LPWSTR** names) PURE;
  // A walk over a snapshot of every condition state (each held by a reference).
  STDMETHOD(BeginStates)(SConditionStateIterator** iterator) PURE;
  STDMETHOD(DeleteIterator)(SConditionStateIterator* iterator) PURE;
  STDMETHOD(Deref)(SConditionStateIterator* iterator, IKeldaEventConditionState** state) PURE;
  STDMETHOD(Next)(SConditionStateIterator* iterator) PURE;
  // S_OK past the last state, else S_FALSE.
  STDMETHOD(IsEnd)(SConditionStateIterator* iterator) PURE;
  // A new state of the condition at the source, filed under the source.
  STDMETHOD(CreateConditionState)(IKeldaEventCondition* condition, LPCWSTR areas, LPCWSTR source,
                                  IKeldaEventConditionState** state) PURE;
  STDMETHOD(GetDefaultAlarmMessageFormat)(LPWSTR* format) PURE;  // task memory
  // A client's acknowledgement, after the state has checked it.
  STDMETHOD(AcknowledgeCondition)(IKeldaEventConditionState* state, LPCWSTR acknowledgerID, LPCWSTR comment) PURE;
  // Every subscription that the server set up is set inactive and dropped.
  STDMETHOD(RemoveSubscriptionsOfServer)(IKeldaEventServer* server) PURE;
  STDMETHOD(AddServer)(IKeldaEventServer* server) PURE;
  // E_INVALIDARG when it is not registered.
  STDMETHOD(RemoveServer)(IKeldaEventServer* server) PURE;
  // A new, empty record of an event type: a simple, tracking or condition event; E_INVALIDARG for
  // any other type. The records belong to the A&E half, so the core asks it for them.
  STDMETHOD(CreateEventRecord)(DWORD eventType, IKeldaEvent** event) PURE;

 protected:
  ~IKeldaAEComponent() = default;
};
inline constexpr const IID& IID_IKeldaAEComponent = IKeldaAEComponent::kIid;
