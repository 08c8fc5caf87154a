#pragma once
// The conversions of the product tag between registers (or bits) and the VARIANT of a data item.
//
// Registers are in address order (r0, r1, ...). A 32-bit value is r0 + 65536 * r1, or r1 + 65536 * r0
// with word swap. Bit fields are taken in 64 bits with the bit number clamped to 0..31 and the bit count
// to 1..32, so that no shift is undefined; a field past the register's 16 bits reads 0. A string's
// character i is the high byte of register i / 2 for even i and its low byte for odd i.

#include <vector>

#include "platform/automation/types.h"

// What a conversion needs of an item.
struct SValueLayout {
  LONG registerType = 0;
  LONG dataFormat = 0;
  LONG dataLength = 0;  // STRING characters
  BOOL wordSwap = FALSE;
  BOOL bitField = FALSE;
  BYTE bitNumber = 0;
  BYTE bitCount = 0;
  LONG vector = 0;
  LONG lowerBound = 0;
  LONG elementCount = 0;
  DWORD registerCount = 0;  // registers (bits) of the whole item
};

// The two halves of a 32-bit value exchanged.
inline DWORD SwapWords(DWORD value) { return (value << 16) | (value >> 16); }
// The bits bitNumber .. bitNumber + bitCount - 1 of value, clamped as above.
DWORD BitFieldValue(DWORD value, BYTE bitNumber, BYTE bitCount);

// The item's value from registerCount registers. E_FAIL for an unknown format or an array that could not
// be made.
HRESULT RegistersToValue(const SValueLayout& layout, const WORD* registers, VARIANT* value);
// The item's value from registerCount bits: VT_I4 of the first bit, or a VT_BOOL array for a vector.
// E_FAIL for a format other than BOOL.
HRESULT BitsToValue(const SValueLayout& layout, const LONG* bits, VARIANT* value);
// registerCount registers from a value of the item's device type. OPC_E_BADTYPE for a vector value that
// is no array of the item's element type or has fewer elements than the item (of a longer one only the
// item's elements are taken); E_FAIL for an unknown format.
HRESULT ValueToRegisters(const SValueLayout& layout, const VARIANT& value, std::vector<WORD>* registers);
// registerCount coils (0 or 1) from a VARIANT_BOOL, or from a VT_BOOL array for a vector; E_FAIL for a
// format other than BOOL.
HRESULT ValueToBits(const SValueLayout& layout, const VARIANT& value, std::vector<LONG>* bits);
