/*
 * Routes each clock read through one atomic source pointer, falling back to CoFileTimeNow while
 * that pointer is null.
 */
#include "runtime/core/scheduling/FileTimeClock.h"

#include <atomic>

#include "platform/automation/oleauto.h"

namespace {

std::atomic<IFileTimeSource*> g_source{nullptr};

}  // namespace

HRESULT GetCurrentFileTime(FILETIME* now) {
  if (now == nullptr) return E_POINTER;
  IFileTimeSource* source = g_source.load(std::memory_order_acquire);
  return source != nullptr ? source->Now(now) : CoFileTimeNow(now);
}

ULONGLONG GetCurrentFileTimeValue() {
  FILETIME now{};
  return SUCCEEDED(GetCurrentFileTime(&now)) ? FileTimeValue(now) : 0;
}

// Nested overrides must end in reverse order of creation, since each puts back the pointer it
// displaced.
CFileTimeSourceOverride::CFileTimeSourceOverride(IFileTimeSource* source)
    : m_previous(g_source.exchange(source, std::memory_order_acq_rel)) {}

CFileTimeSourceOverride::~CFileTimeSourceOverride() { g_source.store(m_previous, std::memory_order_release); }
