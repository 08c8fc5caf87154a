#pragma once
// Conversions between a device's raw values and an item's engineering units (EU).

#include "platform/automation/types.h"
#include "platform/com/unknown.h"

// Conversion types; any other value converts nothing.
inline constexpr LONG kConversionNone = 0;
inline constexpr LONG kConversionLinear = 1;
inline constexpr LONG kConversionSquareRoot = 2;

// Clamp modes; any other value clamps nothing.
inline constexpr LONG kClampToEURange = 1;
inline constexpr LONG kClampToLimits = 2;

struct IKeldaConversion : IUnknown {
  QUARNEL_INTERFACE_ID(0x6B1D2E41, 0x3C57, 0x4A0E, 0x9F, 0x21, 0x5A, 0x7E, 0x10, 0xC3, 0x45, 0x01);
  // A copy of the name (COM task allocator, freed by the caller).
  STDMETHOD(GetName)(LPWSTR* name) PURE;
  STDMETHOD(SetName)(LPCWSTR name) PURE;
  // in and out may be the same VARIANT; out must hold a valid VARIANT, which is replaced.
  STDMETHOD(EUToRaw)(const VARIANT* in, VARIANT* out) PURE;
  STDMETHOD(RawToEU)(const VARIANT* in, VARIANT* out) PURE;
  // Always VT_R8.
  STDMETHOD(GetCanonicalType)(VARTYPE* type) PURE;
  STDMETHOD(SetClampMode)(LONG mode) PURE;
  STDMETHOD(GetClampMode)(LONG* mode) PURE;
  STDMETHOD(SetType)(LONG type) PURE;
  STDMETHOD(GetType)(LONG* type) PURE;

 protected:
  ~IKeldaConversion() = default;
};
inline constexpr const IID& IID_IKeldaConversion = IKeldaConversion::kIid;

struct IKeldaClampingConversion : IUnknown {
  QUARNEL_INTERFACE_ID(0x6B1D2E41, 0x3C57, 0x4A0E, 0x9F, 0x21, 0x5A, 0x7E, 0x10, 0xC3, 0x45, 0x02);
  STDMETHOD(GetClampLimits)(double* low, double* high) PURE;
  // E_INVALIDARG, nothing stored, unless low < high.
  STDMETHOD(SetClampLimits)(double low, double high) PURE;

 protected:
  ~IKeldaClampingConversion() = default;
};
inline constexpr const IID& IID_IKeldaClampingConversion = IKeldaClampingConversion::kIid;

struct IKeldaRangeConversion : IUnknown {
  QUARNEL_INTERFACE_ID(0x6B1D2E41, 0x3C57, 0x4A0E, 0x9F, 0x21, 0x5A, 0x7E, 0x10, 0xC3, 0x45, 0x03);
  STDMETHOD(GetEURange)(double* low, double* high) PURE;
  STDMETHOD(GetRawRange)(double* low, double* high) PURE;
  // E_INVALIDARG, nothing stored, when the ends are equal; a reversed range is accepted.
  STDMETHOD(SetEURange)(double low, double high) PURE;
  STDMETHOD(SetRawRange)(double low, double high) PURE;

 protected:
  ~IKeldaRangeConversion() = default;
};
inline constexpr const IID& IID_IKeldaRangeConversion = IKeldaRangeConversion::kIid;

// The settings of one configuration row, read by the conversion factory.
struct SConversionRow {
  LONG type = kConversionNone;
  LONG clampMode = 0;
  double euLow = 0.0;
  double euHigh = 0.0;
  double rawLow = 0.0;
  double rawHigh = 0.0;
  double clampLow = 0.0;
  double clampHigh = 0.0;
};

// Which settings a row of a given type and clamp mode carries: the ranges for the scaled types
// (the EU range also for a type-0 row that clamps to it), the clamp limits for types 0 to 2.
inline constexpr bool RowScales(LONG type) { return type == kConversionLinear || type == kConversionSquareRoot; }
inline constexpr bool RowSetsEURange(LONG type, LONG clampMode) {
  return RowScales(type) || (type == kConversionNone && clampMode == kClampToEURange);
}
inline constexpr bool RowSetsClampLimits(LONG type, LONG clampMode) {
  return (RowScales(type) || type == kConversionNone) && clampMode == kClampToLimits;
}

// Why a row's settings are refused, or null: a scaled row needs an EU and a raw range whose ends
// differ (reversed is fine), a row that clamps to limits a low limit below its high one.
inline const wchar_t* ConversionRowProblem(const SConversionRow& row) {
  if (RowScales(row.type) && row.euLow == row.euHigh) return L"its EU range is empty";
  if (RowScales(row.type) && row.rawLow == row.rawHigh) return L"its raw range is empty";
  if (RowSetsClampLimits(row.type, row.clampMode) && !(row.clampLow < row.clampHigh))
    return L"its clamp limits are empty or inverted";
  return nullptr;
}

// The reload of a conversion that tags are using: every setting of a row in one step.
struct IKeldaConversionRow : IUnknown {
  QUARNEL_INTERFACE_ID(0x6B1D2E41, 0x3C57, 0x4A0E, 0x9F, 0x21, 0x5A, 0x7E, 0x10, 0xC3, 0x45, 0x04);
  // Applies the row to a copy of the settings and publishes the copy only when every setting was
  // accepted; a refused range or limit is answered and nothing of the row is seen by readers.
  STDMETHOD(ApplyRow)(const SConversionRow* row) PURE;

 protected:
  ~IKeldaConversionRow() = default;
};
inline constexpr const IID& IID_IKeldaConversionRow = IKeldaConversionRow::kIid;
