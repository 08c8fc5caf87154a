/*
 * Copies the definition's texts in and out under its one lock, so a reader on another thread never
 * meets a half-stored text. What is handed out is a task-memory copy that the caller frees.
 */
#include "runtime/ae/OPCAlarmDefinitionBase.h"

#include <new>
#include <utility>

#include "runtime/core/util/CoreUtils.h"
#include "runtime/core/values/OPCStructUtils.h"

STDMETHODIMP COPCAlarmDefinitionBase::CreateAlarmGroup(IKeldaAlarmGroupBase** group) {
  if (group == nullptr) return E_POINTER;
  *group = nullptr;
  return E_FAIL;
}

STDMETHODIMP COPCAlarmDefinitionBase::GetConditionName(LPWSTR* name) {
  if (name == nullptr) return E_POINTER;
  // No lock is needed: the condition name is const and set by the constructor.
  return CopyToTaskMemString(m_conditionName.c_str(), name, FALSE);
}

HRESULT COPCAlarmDefinitionBase::CopyOutText(const std::wstring& field, LPWSTR* out) {
  if (out == nullptr) return E_POINTER;
  std::lock_guard<std::mutex> lock(m_lock);
  return CopyToTaskMemString(field.c_str(), out, FALSE);
}

HRESULT COPCAlarmDefinitionBase::StoreText(std::wstring& field, LPCWSTR value) {
  std::lock_guard<std::mutex> lock(m_lock);
  try {
    field = value != nullptr ? value : L"";
  } catch (const std::bad_alloc&) {
    return TrackOutOfMemory(E_OUTOFMEMORY);
  }
  return S_OK;
}

// Must not take m_lock itself, since a std::mutex cannot be locked again by its owner.
void COPCAlarmDefinitionBase::AssignBase(SAlarmDefinitionSettings&& settings) {
  m_name = std::move(settings.name);
  m_updateRate = settings.updateRate;
}
