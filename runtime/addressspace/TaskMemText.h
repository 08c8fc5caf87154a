#pragma once
// Owns one task-allocator text handed out by an operation, for the callers that only read it.

#include "platform/com/objbase.h"

struct CTaskMemText {
  CTaskMemText() = default;
  ~CTaskMemText() { CoTaskMemFree(p); }
  CTaskMemText(const CTaskMemText&) = delete;
  CTaskMemText& operator=(const CTaskMemText&) = delete;

  // The text, or the empty text for null.
  LPCWSTR Text() const { return p != nullptr ? p : L""; }

  LPWSTR p = nullptr;
};
