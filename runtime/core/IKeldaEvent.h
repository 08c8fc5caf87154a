#pragma once
// Alarms and Events records as the scanner builds them and the subscriptions read them. They live
// in the A&E half; the runtime core reaches them through these interfaces only.

#include "platform/automation/types.h"
#include "platform/com/unknown.h"
#include "runtime/opc/opc_ae.h"

// Event types of a category (OPC event type bits).
inline constexpr DWORD kEventTypeSimple = 1;
inline constexpr DWORD kEventTypeTracking = 2;
inline constexpr DWORD kEventTypeCondition = 4;

struct IKeldaEventCategory : IUnknown {
  QUARNEL_INTERFACE_ID(0x6B1D2E40, 0x3C57, 0x4A0E, 0x9F, 0x21, 0x5A, 0x7E, 0x10, 0xC3, 0x4E, 0x01);
  STDMETHOD(GetID)(DWORD* id) PURE;
  STDMETHOD(GetEventType)(DWORD* eventType) PURE;
  // E_FAIL for an attribute the category does not declare.
  STDMETHOD(GetAttributeType)(DWORD attributeID, VARTYPE* type) PURE;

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

// What the A&E component hands every fired event to.
struct IKeldaEventSubscription : IUnknown {
  QUARNEL_INTERFACE_ID(0x6B1D2E40, 0x3C57, 0x4A0E, 0x9F, 0x21, 0x5A, 0x7E, 0x10, 0xC3, 0x4E, 0x05);
  // S_FALSE when the subscription passed the event over.
  STDMETHOD(ProcessEvent)(IKeldaEvent* event) PURE;

 protected:
  ~IKeldaEventSubscription() = default;
};
inline constexpr const IID& IID_IKeldaEventSubscription = IKeldaEventSubscription::kIid;

// The A&E subcomponent's toolkit interface (the component's subcomponent of kind 2).
struct IKeldaAEComponent : IUnknown {
  QUARNEL_INTERFACE_ID(0x6B1D2E40, 0x3C57, 0x4A0E, 0x9F, 0x21, 0x5A, 0x7E, 0x10, 0xC3, 0x4E, 0x06);
  // E_INVALIDARG for an id that is not registered.
  STDMETHOD(GetCategory)(DWORD id, IKeldaEventCategory** category) PURE;
  // A second add changes nothing.
  STDMETHOD(AddSubscription)(IKeldaEventSubscription* subscription) PURE;
  // Offers the event to every subscription; S_FALSE when any of them failed.
  STDMETHOD(FireEvent)(IKeldaEvent* event) PURE;
  // E_INVALIDARG when it is not registered.
  STDMETHOD(RemoveSubscription)(IKeldaEventSubscription* subscription) PURE;
  // A new, empty record of an event type: a simple, tracking or condition event; E_INVALIDARG for
  // any other type. The records belong to the A&E half, so the core asks it for them.
  STDMETHOD(CreateEventRecord)(DWORD eventType, IKeldaEvent** event) PURE;

 protected:
  ~IKeldaAEComponent() = default;
};
inline constexpr const IID& IID_IKeldaAEComponent = IKeldaAEComponent::kIid;
