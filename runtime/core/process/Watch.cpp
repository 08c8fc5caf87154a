/*
 * Keeps a sliding window of samples under one lock and computes a rate from it once the window is
 * full.
 */
#include "runtime/core/process/Watch.h"

#include "runtime/core/util/WriteLock.h"

CWatch::CWatch() { InitializeCriticalSection(&m_lock); }

CWatch::~CWatch() { DeleteCriticalSection(&m_lock); }

void CWatch::SetEnabled(DWORD enabled) {
  CWriteLock lock(&m_lock);
  m_enabled = enabled;
}

DWORD CWatch::IsEnabled() {
  CWriteLock lock(&m_lock);
  return m_enabled;
}

void CWatch::AddSample(DWORD time, DWORD value) {
  CWriteLock lock(&m_lock);
  if (m_enabled == 0) return;
  m_samples.push_back({time, value});
  while (m_samples.size() > m_window) m_samples.pop_front();
}

HRESULT CWatch::GetAverage(double* average) {
  if (average == nullptr) return E_POINTER;
  CWriteLock lock(&m_lock);
  if (m_samples.size() < m_window) return E_FAIL;
  // Unsigned subtraction stays right when the millisecond time wraps. Twenty samples of 50, taken
  // 100 ms apart, give a span of 1900 and 1000 / 1900, about 0.53.
  const DWORD span = m_samples.back().time - m_samples.front().time;
  if (span == 0) return E_FAIL;
  double sum = 0;
  for (const auto& sample : m_samples) sum += sample.value;
  *average = sum / span;
  return S_OK;
}

void CWatch::Output(LPCWSTR) {}
