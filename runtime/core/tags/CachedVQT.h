#pragma once
// A cached value, quality, time stamp and error in 24 bytes, where a VARIANT alone takes 24: the
// value keeps its type and its 8 bytes of data, and only the rare values that fill 16 bytes
// (decimals and records) live in a VARIANT of their own on the heap. Items and tags are kept by
// the hundred thousand. Not locked: its owner's lock guards it.

#include <cstdint>

#include "platform/automation/types.h"

class CCachedVQT {
 public:
  CCachedVQT() = default;
  CCachedVQT(const CCachedVQT&) = delete;
  CCachedVQT& operator=(const CCachedVQT&) = delete;
  ~CCachedVQT();

  // A VARIANT sharing the value's data, to read or copy from: never to be cleared, and valid
  // until the value next changes.
  VARIANT Value() const;
  VARTYPE Type() const { return m_type; }
  // VariantCopy's answer; on failure the destination is as VariantCopy leaves it.
  HRESULT CopyValueTo(VARIANT* destination) const;
  // A deep copy of source; on failure the value is left as it was.
  HRESULT CopyValueFrom(const VARIANT* source);
  // Takes the value of source, which is left VT_EMPTY; on failure both are left as they were.
  HRESULT TakeValue(VARIANT* source);
  // VariantClear's answer; on failure the value is left as it was.
  HRESULT ClearValue();
  // VT_ERROR holding code, in place of whatever the value held.
  void SetErrorValue(SCODE code);

  FILETIME timeStamp{};
  HRESULT error = S_OK;
  WORD quality = 0x20;  // waiting for initial data

 private:
  // Plain data: a copy is the bits and a clear frees nothing.
  static bool OwnsNothing(VARTYPE type);
  static bool IsBoxed(VARTYPE type);
  VARIANT* Box() const;
  void ReleaseBox();

  VARTYPE m_type = VT_EMPTY;
  // A VARIANT's first 8 bytes of data, or the address of the boxed VARIANT; two words keep the
  // object's alignment at 4, so that it packs beside the item's other 4-byte fields.
  std::uint32_t m_data[2] = {};
};
