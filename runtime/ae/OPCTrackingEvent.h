#pragma once
// A tracking event record: a simple record with the actor who made the change.

#include <string>

#include "runtime/ae/OPCEvent.h"

class COPCTrackingEvent : public COPCEvent, public IKeldaTrackingEvent {
 public:
  BEGIN_COM_MAP(COPCTrackingEvent)
  COM_INTERFACE_ENTRY(IKeldaEvent)
  COM_INTERFACE_ENTRY(IKeldaTrackingEvent)
  END_COM_MAP()

  STDMETHOD(SetActorID)(LPCWSTR actorID) override { return StoreText(&m_actorID, actorID); }

 protected:
  HRESULT FillOwnFields(ONEVENTSTRUCT* event) override;

 private:
  std::wstring m_actorID;
};
