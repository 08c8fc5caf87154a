/*
 * Converts between an item's registers or bits and a VARIANT, as an SValueLayout directs. Reading
 * joins register pairs into 32-bit values and builds arrays with MakeArray; writing demands the
 * exact VARIANT type, sizes and zeroes the output, then fills it through TakeArray, Put32 or
 * StringToRegisters. Put32 and word32 index without checks of their own, so the counts are
 * compared with registerCount before they run. No state is kept between calls.
 */
#include "runtime/modbus/QuarnelValueConversion.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/automation/oleauto.h"
#include "platform/kernel/winerror.h"
#include "runtime/core/values/SafeArrayHolder.h"
#include "runtime/modbus/QuarnelDataItem.h"
#include "runtime/modbus/QuarnelRangeData.h"

namespace {

// Puts low in bits 0 to 15 and high in bits 16 to 31, then exchanges them on request: 0x1234 and
// 0x5678 give 0x56781234, or 0x12345678 with word swap.
DWORD Join(WORD low, WORD high, BOOL wordSwap) {
  const DWORD value = static_cast<DWORD>(low) | (static_cast<DWORD>(high) << 16);
  return wordSwap ? SwapWords(value) : value;
}

// A VT_ARRAY | vt value of the item's bounds, each element made by element(index, place).
template <class T, class Element>
HRESULT MakeArray(const SValueLayout& layout, VARTYPE vt, VARIANT* value, Element element) {
  const ULONG count = static_cast<ULONG>(std::max<LONG>(layout.elementCount, 0));
  CSafeArrayHolder array;
  if (!array.CreateVector(vt, layout.lowerBound, count)) return E_FAIL;
  void* data = nullptr;
  if (FAILED(array.AccessData(&data))) {
    array.Destroy();
    return E_FAIL;
  }
  T* places = static_cast<T*>(data);
  for (ULONG i = 0; i < count; ++i) places[i] = element(i);
  // The lock must go before the array is handed over, as VariantClear cannot destroy a locked
  // SAFEARRAY.
  array.UnaccessData();
  // Cleared only once the array is complete, so the failures above leave value alone.
  VariantClear(value);
  value->vt = static_cast<VARTYPE>(vt | VT_ARRAY);
  value->parray = array.Detach();
  return S_OK;
}

// The elements of a vector value, checked against the item: an array of vt with at least the item's
// element count. Calls take(elements) with the item's count of them.
template <class T, class Take>
HRESULT TakeArray(const SValueLayout& layout, const VARIANT& value, VARTYPE vt, Take take) {
  if (value.vt != (vt | VT_ARRAY) || value.parray == nullptr) return OPC_E_BADTYPE;
  CSafeArrayHolder array;
  array.Attach(value.parray);
  const ULONG wanted = static_cast<ULONG>(std::max<LONG>(layout.elementCount, 0));
  // The data is read through a T pointer below, so the element size is checked as well as vt.
  if (array.ElementCount() < wanted || array.GetElemsize() != sizeof(T)) return OPC_E_BADTYPE;
  void* data = nullptr;
  const HRESULT hr = array.AccessData(&data);
  if (FAILED(hr)) return hr;
  take(static_cast<const T*>(data), wanted);
  array.UnaccessData();
  return S_OK;
}

// Unpacks two characters per register up to the length limit or the first zero byte. With a
// dataLength of 5 and 2 registers the limit is 4; registers 0x4142 and 0x4300 then give "ABC", as
// the fourth byte is 0.
HRESULT StringFromRegisters(const SValueLayout& layout, const WORD* registers, VARIANT* value) {
  const DWORD length = std::min<DWORD>(static_cast<DWORD>(std::max<LONG>(layout.dataLength, 0)),
                                       layout.registerCount * 2);
  std::wstring text;
  for (DWORD i = 0; i < length; ++i) {
    const WORD reg = registers[i / 2];
    const BYTE byte = (i % 2 == 0) ? static_cast<BYTE>(reg >> 8) : static_cast<BYTE>(reg & 0xFF);
    if (byte == 0) break;
    // StringToRegisters stores 0xFF for a character above 0xFF, so that byte comes back as the
    // marker 0xFFFF.
    text.push_back(byte == 0xFF ? static_cast<wchar_t>(0xFFFF) : static_cast<wchar_t>(byte));
  }
  VariantClear(value);
  value->vt = VT_BSTR;
  value->bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  return value->bstrVal != nullptr ? S_OK : E_OUTOFMEMORY;
}

// Relies on registers zeroed by the caller: a short text leaves zero bytes behind it, and
// StringFromRegisters stops there. A null BSTR counts as empty, and text beyond the limit is cut
// off.
void StringToRegisters(const SValueLayout& layout, BSTR text, std::vector<WORD>* registers) {
  const size_t textLength = text != nullptr ? SysStringLen(text) : 0;
  const DWORD length = std::min<DWORD>(static_cast<DWORD>(std::max<LONG>(layout.dataLength, 0)),
                                       layout.registerCount * 2);
  for (DWORD i = 0; i < length && i < textLength; ++i) {
    const wchar_t c = text[i];
    const WORD byte = c <= 0xFF ? static_cast<WORD>(c) : 0xFF;
    WORD& reg = (*registers)[i / 2];
    // Each step replaces one half of the register and keeps the other: "AB" turns 0x0000 into
    // 0x4100 and then 0x4142.
    reg = (i % 2 == 0) ? static_cast<WORD>((reg & 0x00FF) | (byte << 8)) : static_cast<WORD>((reg & 0xFF00) | byte);
  }
}

// Copies the bit pattern instead of converting the number, so 0x3F800000 becomes 1.0f; memcpy does
// this within the aliasing rules.
template <class T>
T As(DWORD bits) {
  T value;
  static_assert(sizeof(T) == sizeof(DWORD));
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

template <class T>
DWORD Bits(T value) {
  DWORD bits;
  static_assert(sizeof(T) == sizeof(DWORD));
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// The inverse of Join: 0x56781234 is stored as 0x1234, 0x5678, or as 0x5678, 0x1234 with word
// swap. place must have room for two registers.
void Put32(const SValueLayout& layout, DWORD value, WORD* place) {
  const DWORD stored = layout.wordSwap ? SwapWords(value) : value;
  place[0] = static_cast<WORD>(stored & 0xFFFF);
  place[1] = static_cast<WORD>(stored >> 16);
}

}  // namespace

DWORD BitFieldValue(DWORD value, BYTE bitNumber, BYTE bitCount) {
  const unsigned number = std::min<unsigned>(bitNumber, 31);
  const unsigned count = std::clamp<unsigned>(bitCount, 1, 32);
  // The 64-bit 1 lets a count of 32 give the mask 0xFFFFFFFF. For value 0x00A5, bit number 4 and
  // count 4, the mask is 0xF and the result is 0xA.
  const ULONGLONG mask = (1ULL << count) - 1;
  return static_cast<DWORD>((static_cast<ULONGLONG>(value) >> number) & mask);
}

HRESULT RegistersToValue(const SValueLayout& layout, const WORD* r, VARIANT* value) {
  const bool vector = layout.vector != 0;
  const ULONGLONG perValue = RegistersPerValue(kRegisterHoldingRegisters, layout.dataFormat, layout.dataLength);
  // Multiplied in 64 bits so that a large element count cannot wrap and pass. This check keeps the
  // element lambdas below inside r, and it comes before the VariantClear, so value is untouched
  // when it fails.
  if (vector && ULONGLONG(std::max<LONG>(layout.elementCount, 0)) * perValue > layout.registerCount) return E_FAIL;
  // A scalar takes missing registers as 0, so a short item still yields a value without a read
  // past its end.
  const WORD r0 = layout.registerCount > 0 ? r[0] : 0;
  const WORD r1 = layout.registerCount > 1 ? r[1] : 0;
  const auto word32 = [&](ULONG i) { return Join(r[2 * i], r[2 * i + 1], layout.wordSwap); };
  VariantClear(value);
  switch (layout.dataFormat) {
    case kFormatBool:
      value->vt = VT_BOOL;
      // One set bit in the field is enough for true: register 0x0004 with bit number 1 and count 2
      // gives the field 2, hence VARIANT_TRUE.
      value->boolVal = (layout.bitField ? BitFieldValue(r0, layout.bitNumber, layout.bitCount) : r0) != 0
                           ? VARIANT_TRUE
                           : VARIANT_FALSE;
      return S_OK;
    case kFormatInt:
      if (vector) return MakeArray<SHORT>(layout, VT_I2, value, [&](ULONG i) { return static_cast<SHORT>(r[i]); });
      value->vt = VT_I2;
      value->iVal = static_cast<SHORT>(r0);
      return S_OK;
    case kFormatUint:
      if (vector) return MakeArray<USHORT>(layout, VT_UI2, value, [&](ULONG i) { return r[i]; });
      if (layout.bitField) {
        value->vt = VT_I4;
        value->lVal = static_cast<LONG>(BitFieldValue(r0, layout.bitNumber, layout.bitCount));
      } else {
        value->vt = VT_UI2;
        value->uiVal = r0;
      }
      return S_OK;
    case kFormatDint:
      if (vector) return MakeArray<LONG>(layout, VT_I4, value, [&](ULONG i) { return static_cast<LONG>(word32(i)); });
      value->vt = VT_I4;
      value->lVal = static_cast<LONG>(Join(r0, r1, layout.wordSwap));
      return S_OK;
    case kFormatUdint:
      if (vector) return MakeArray<ULONG>(layout, VT_UI4, value, word32);
      if (layout.bitField) {
        // The field is taken from the low word left after the swap, so bit numbers from 16 up read
        // 0.
        const WORD low = static_cast<WORD>(Join(r0, r1, layout.wordSwap) & 0xFFFF);
        value->vt = VT_I4;
        value->lVal = static_cast<LONG>(BitFieldValue(low, layout.bitNumber, layout.bitCount));
      } else {
        // A double holds every 32-bit unsigned value exactly. Vectors use VT_UI4 instead, which is
        // also the type ValueToRegisters expects.
        value->vt = VT_R8;
        value->dblVal = static_cast<double>(Join(r0, r1, layout.wordSwap));
      }
      return S_OK;
    case kFormatReal:
      if (vector) return MakeArray<float>(layout, VT_R4, value, [&](ULONG i) { return As<float>(word32(i)); });
      value->vt = VT_R4;
      value->fltVal = As<float>(Join(r0, r1, layout.wordSwap));
      return S_OK;
    case kFormatString:
      return StringFromRegisters(layout, r, value);
    default:
      return E_FAIL;
  }
}

HRESULT BitsToValue(const SValueLayout& layout, const LONG* bits, VARIANT* value) {
  if (layout.dataFormat != kFormatBool) return E_FAIL;
  if (layout.vector != 0) {
    if (ULONGLONG(std::max<LONG>(layout.elementCount, 0)) > layout.registerCount) return E_FAIL;
    return MakeArray<VARIANT_BOOL>(layout, VT_BOOL, value,
                                   [&](ULONG i) { return bits[i] != 0 ? VARIANT_TRUE : VARIANT_FALSE; });
  }
  VariantClear(value);
  value->vt = VT_I4;
  value->lVal = layout.registerCount > 0 && bits[0] != 0 ? 1 : 0;
  return S_OK;
}

HRESULT ValueToRegisters(const SValueLayout& layout, const VARIANT& value, std::vector<WORD>* registers) {
  // Sets the size that fits relies on and clears what the value will not cover. A failure below
  // therefore leaves registerCount zeros, not the caller's old content.
  registers->assign(layout.registerCount, 0);
  WORD* r = registers->data();
  const bool vector = layout.vector != 0;
  // Places are checked against the item's count: a malformed item never writes past its buffer.
  const ULONG elements = vector ? static_cast<ULONG>(std::max<LONG>(layout.elementCount, 0)) : 1;
  const auto fits = [&](ULONG perValue) { return ULONGLONG{elements} * perValue <= layout.registerCount; };
  switch (layout.dataFormat) {
    case kFormatBool:
      if (value.vt != VT_BOOL || vector || !fits(1)) return E_FAIL;
      // VARIANT_TRUE is -1, so true is stored as 0xFFFF; RegistersToValue takes any nonzero
      // register as true.
      r[0] = static_cast<WORD>(value.boolVal);
      return S_OK;
    case kFormatInt:
    case kFormatUint: {
      const VARTYPE vt = layout.dataFormat == kFormatInt ? VT_I2 : VT_UI2;
      if (!fits(1)) return E_FAIL;
      if (vector) {
        return TakeArray<USHORT>(layout, value, vt,
                                 [&](const USHORT* taken, ULONG n) { std::copy(taken, taken + n, r); });
      }
      if (value.vt != vt) return E_FAIL;
      // iVal and uiVal share storage in the VARIANT, so this serves VT_I2 too: -1 is stored as
      // 0xFFFF.
      r[0] = value.uiVal;
      return S_OK;
    }
    case kFormatDint:
    case kFormatUdint:
    case kFormatReal: {
      const VARTYPE vt = layout.dataFormat == kFormatDint ? VT_I4 : layout.dataFormat == kFormatUdint ? VT_UI4 : VT_R4;
      if (!fits(2)) return E_FAIL;
      if (vector) {
        // LONG, ULONG and float elements are all four bytes, so one DWORD view moves their bits
        // unchanged, and Put32 applies the word order.
        return TakeArray<DWORD>(layout, value, vt, [&](const DWORD* taken, ULONG n) {
          for (ULONG i = 0; i < n; ++i) Put32(layout, taken[i], r + 2 * i);
        });
      }
      if (value.vt != vt) return E_FAIL;
      Put32(layout, vt == VT_R4 ? Bits(value.fltVal) : value.ulVal, r);
      return S_OK;
    }
    case kFormatString:
      if (value.vt != VT_BSTR || vector) return E_FAIL;
      StringToRegisters(layout, value.bstrVal, registers);
      return S_OK;
    default:
      return E_FAIL;
  }
}

HRESULT ValueToBits(const SValueLayout& layout, const VARIANT& value, std::vector<LONG>* bits) {
  if (layout.dataFormat != kFormatBool) return E_FAIL;
  bits->assign(layout.registerCount, 0);
  if (layout.vector != 0) {
    return TakeArray<VARIANT_BOOL>(layout, value, VT_BOOL, [&](const VARIANT_BOOL* elements, ULONG n) {
      // The loop is also bounded by bits->size(), since elementCount is not compared with
      // registerCount here.
      for (ULONG i = 0; i < n && i < bits->size(); ++i) (*bits)[i] = elements[i] != 0 ? 1 : 0;
    });
  }
  if (value.vt != VT_BOOL || bits->empty()) return E_FAIL;
  (*bits)[0] = value.boolVal != 0 ? 1 : 0;
  return S_OK;
}
