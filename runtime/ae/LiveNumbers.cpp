/*
 * Draws and tracks numbers in use under one mutex: a claimed or swapped-in number stays reserved
 * until it is released or replaced.
 */
#include "runtime/ae/LiveNumbers.h"

DWORD CLiveNumbers::Claim() {
  std::lock_guard<std::mutex> lock(m_mutex);
  DWORD number = 0;
  // After 0xFFFFFFFF the counter wraps to 0, which is skipped.
  do {
    number = ++m_last;
  } while (number == 0 || m_live.count(number) != 0);
  m_live.insert(number);
  return number;
}

bool CLiveNumbers::Replace(DWORD previous, DWORD number) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (number == previous) return true;
  if (number == 0 || m_live.count(number) != 0) return false;
  m_live.erase(previous);
  m_live.insert(number);
  return true;
}

void CLiveNumbers::Release(DWORD number) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_live.erase(number);
}
