#pragma once
// The module's diagnostic watch: a window of (time, value) samples whose average is the
// server's bandwidth figure. Nothing adds samples, so it never has an average and the
// bandwidth answers "unknown".

#include <list>

#include "platform/kernel/sync.h"

class CWatch {
 public:
  static constexpr DWORD kWindow = 20;

  CWatch();
  virtual ~CWatch();
  CWatch(const CWatch&) = delete;
  CWatch& operator=(const CWatch&) = delete;

  void SetEnabled(DWORD enabled);
  DWORD IsEnabled();
  // Adds one sample at time (ms) while enabled; the oldest drops out beyond the window.
  void AddSample(DWORD time, DWORD value);
  // E_FAIL while fewer samples than the window are held; else the values' sum per time unit
  // between the first and the last sample.
  HRESULT GetAverage(double* average);
  virtual void Output(LPCWSTR text);

 private:
  struct SSample {
    DWORD time;
    DWORD value;
  };
  DWORD m_enabled = 0;
  DWORD m_window = kWindow;
  std::list<SSample> m_samples;
  CRITICAL_SECTION m_lock;
};
