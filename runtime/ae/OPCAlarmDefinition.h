#pragma once
// An alarm definition with a return to normal: whether the condition's return to normal carries
// a message, and which.

#include <utility>

#include "runtime/ae/OPCAlarmDefinitionBase.h"

class COPCAlarmDefinition : public COPCAlarmDefinitionBase, public IKeldaAlarmDefinition {
 public:
  using COPCAlarmDefinitionBase::COPCAlarmDefinitionBase;

  STDMETHOD(SetReturnToNormalEnable)(BOOL enable) override { return Store(m_returnToNormalEnable, enable); }
  STDMETHOD(GetReturnToNormalEnable)(BOOL* enable) override { return CopyOut(m_returnToNormalEnable, enable); }
  STDMETHOD(SetReturnToNormalMessage)(LPCWSTR message) override { return StoreText(m_returnToNormalMessage, message); }
  STDMETHOD(GetReturnToNormalMessage)(LPWSTR* message) override {
    return CopyOutText(m_returnToNormalMessage, message);
  }

 protected:
  // The values of a row common to both kinds, moved in (never throws); the caller holds m_lock.
  void AssignDefinition(SAlarmDefinitionSettings&& settings) {
    m_returnToNormalEnable = settings.returnToNormalEnable;
    m_returnToNormalMessage = std::move(settings.returnToNormalMessage);
    AssignBase(std::move(settings));
  }

 private:
  BOOL m_returnToNormalEnable = FALSE;
  std::wstring m_returnToNormalMessage;
};
