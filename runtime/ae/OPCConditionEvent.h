/*
 * Adds the condition's fields to the simple record, each written by its own setter under the lock
 * inherited from the base. When the event struct is asked for, the base's GetEventStruct fills the
 * common fields and then calls FillOwnFields under that same lock. Each setter locks by itself, so
 * a reader is sure of a matching set of fields only if the record is filled before it is offered.
 */
#pragma once
// A condition event record: a simple record with the condition's name, state and acknowledgement.

#include <string>

#include "runtime/ae/OPCEvent.h"
#include "runtime/core/util/WriteLock.h"

class COPCConditionEvent : public COPCEvent, public IKeldaConditionEvent {
 public:
  // This map answers for the whole record, so the base's interface is listed again.
  BEGIN_COM_MAP(COPCConditionEvent)
  COM_INTERFACE_ENTRY(IKeldaEvent)
  COM_INTERFACE_ENTRY(IKeldaConditionEvent)
  END_COM_MAP()

  STDMETHOD(SetConditionName)(LPCWSTR name) override { return StoreText(&m_conditionName, name); }
  STDMETHOD(SetSubConditionName)(LPCWSTR name) override { return StoreText(&m_subconditionName, name); }
  STDMETHOD(SetChangeMask)(WORD mask) override { return Store(&m_changeMask, mask); }
  STDMETHOD(SetNewState)(WORD state) override { return Store(&m_newState, state); }
  STDMETHOD(SetQuality)(WORD quality) override { return Store(&m_quality, quality); }
  STDMETHOD(SetAckRequired)(BOOL required) override { return Store(&m_ackRequired, required); }
  // Null is refused, and the earlier time stays.
  STDMETHOD(SetActiveTime)(const FILETIME* time) override {
    return time != nullptr ? Store(&m_activeTime, *time) : E_POINTER;
  }
  STDMETHOD(SetCookie)(DWORD cookie) override { return Store(&m_cookie, cookie); }
  STDMETHOD(SetActorID)(LPCWSTR actorID) override { return StoreText(&m_actorID, actorID); }

 protected:
  HRESULT FillOwnFields(ONEVENTSTRUCT* event) override;

 private:
  // Defined here: the setters above use it inline, so every includer needs it.
  template <class T>
  HRESULT Store(T* field, const T& value) {
    CWriteLock lock(&m_lock);
    *field = value;
    return S_OK;
  }

  std::wstring m_conditionName;
  std::wstring m_subconditionName;
  WORD m_changeMask = 0;
  WORD m_newState = 0;
  WORD m_quality = 0;
  BOOL m_ackRequired = FALSE;
  FILETIME m_activeTime{};
  DWORD m_cookie = 0;
  std::wstring m_actorID;
};
