#pragma once
// Numbers handed to live objects from a process-wide counter: never 0 and never one that a live
// object holds, so a number kept from an object that is gone never reaches its successor. The
// condition states draw their cookies from one, the alarm items their DA client handles from
// another.

#include <mutex>
#include <unordered_set>

#include "platform/kernel/types.h"

class CLiveNumbers {
 public:
  DWORD Claim();
  // Takes number in place of previous; false (nothing changed) when it is 0 or held by another.
  bool Replace(DWORD previous, DWORD number);
  void Release(DWORD number);

 private:
  std::mutex m_mutex;
  DWORD m_last = 0;
  std::unordered_set<DWORD> m_live;
};
