#pragma once
// What every alarm definition has: id, name, condition name, update rate and deadband, under the
// definition's one lock (see IKeldaAlarmDefinition.h). The derived definitions keep their own
// values under the same lock and make the alarm group of their kind.

#include <mutex>
#include <string>

#include "platform/com/ComObject.h"
#include "runtime/ae/IKeldaAlarmDefinition.h"

class COPCAlarmDefinitionBase : public CComObjectRootEx<CComMultiThreadModel>, public IKeldaAlarmDefinitionBase {
 public:
  explicit COPCAlarmDefinitionBase(LPCWSTR conditionName = L"") : m_conditionName(conditionName) {}

  STDMETHOD(SetName)(LPCWSTR name) override { return StoreText(m_name, name); }
  STDMETHOD(SetUpdateRate)(double seconds) override { return Store(m_updateRate, seconds); }
  STDMETHOD(GetDeadband)(double* percent) override { return CopyOut(m_deadband, percent); }
  STDMETHOD(GetUpdateRate)(double* seconds) override { return CopyOut(m_updateRate, seconds); }
  STDMETHOD(GetName)(LPWSTR* name) override { return CopyOutText(m_name, name); }
  STDMETHOD(GetID)(LONG* id) override { return CopyOut(m_id, id); }
  STDMETHOD(SetDeadband)(double percent) override { return Store(m_deadband, percent); }
  STDMETHOD(SetID)(LONG id) override { return Store(m_id, id); }
  STDMETHOD(CreateAlarmGroup)(IKeldaAlarmGroupBase** group) override;
  STDMETHOD(GetConditionName)(LPWSTR* name) override;

 protected:
  template <class T>
  HRESULT CopyOut(const T& field, T* out) {
    if (out == nullptr) return E_POINTER;
    std::lock_guard<std::mutex> lock(m_lock);
    *out = field;
    return S_OK;
  }
  template <class T>
  HRESULT Store(T& field, const T& value) {
    std::lock_guard<std::mutex> lock(m_lock);
    field = value;
    return S_OK;
  }
  HRESULT CopyOutText(const std::wstring& field, LPWSTR* out);
  HRESULT StoreText(std::wstring& field, LPCWSTR value);
  // The base's values of a row, moved in (never throws); the caller holds m_lock.
  void AssignBase(SAlarmDefinitionSettings&& settings);

  std::mutex m_lock;
  double m_deadband = 0;

 private:
  LONG m_id = 0;
  std::wstring m_name;
  const std::wstring m_conditionName;
  double m_updateRate = 0;
};
