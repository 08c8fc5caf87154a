/*
 * Turns a configuration row into the settings of a conversion object. CreateConversion makes the
 * object if there is none; ConfigureConversion fetches the row through ReadConversionRow and
 * passes it on in one ApplyRow call. All reading is done before the settings are touched, so a bad
 * column leaves them as they were.
 */
#include "runtime/core/signals/ConversionFactory.h"

#include "runtime/core/util/CreateComObject.h"
#include "runtime/core/signals/OPCConversionBase.h"

namespace {

HRESULT ReadRange(const IConfigurationRecord& row, LPCWSTR lowColumn, LPCWSTR highColumn, double* low,
                  double* high) {
  const HRESULT hr = row.GetDouble(lowColumn, low);
  return FAILED(hr) ? hr : row.GetDouble(highColumn, high);
}

}  // namespace

// Type and Clamping come first because they decide which other columns are read: type 1 with mode
// 2 reads all six, type 0 with mode 1 only LowEU and HighEU, type 5 none.
HRESULT ReadConversionRow(const IConfigurationRecord& row, SConversionRow* settings) {
  HRESULT hr = row.GetLong(L"Type", &settings->type);
  if (SUCCEEDED(hr)) hr = row.GetLong(L"Clamping", &settings->clampMode);
  if (FAILED(hr)) return hr;
  const LONG type = settings->type;
  const LONG mode = settings->clampMode;
  if (RowSetsEURange(type, mode)) hr = ReadRange(row, L"LowEU", L"HighEU", &settings->euLow, &settings->euHigh);
  if (SUCCEEDED(hr) && RowScales(type)) {
    hr = ReadRange(row, L"LowIR", L"HighIR", &settings->rawLow, &settings->rawHigh);
  }
  if (SUCCEEDED(hr) && RowSetsClampLimits(type, mode)) {
    hr = ReadRange(row, L"LowClamp", L"HighClamp", &settings->clampLow, &settings->clampHigh);
  }
  return hr;
}

HRESULT ConfigureConversion(const IConfigurationRecord& row, IKeldaConversion* conversion) {
  if (conversion == nullptr) return E_POINTER;
  SConversionRow settings;
  HRESULT hr = ReadConversionRow(row, &settings);
  if (FAILED(hr)) return hr;
  CComPtr<IKeldaConversionRow> target;
  hr = conversion->QueryInterface(&target);
  return FAILED(hr) ? hr : target->ApplyRow(&settings);
}

HRESULT CreateConversion(const IConfigurationRecord& row, CComPtr<IKeldaConversion>& conversion) {
  // An existing object is changed in place, so its holders see the new settings through the
  // pointer they have.
  if (conversion) return ConfigureConversion(row, conversion);
  CComPtr<IKeldaConversion> created;
  HRESULT hr = CreateComObject<COPCConversionBase>(&created);
  if (SUCCEEDED(hr)) hr = ConfigureConversion(row, created);
  if (SUCCEEDED(hr)) conversion = created;
  return hr;
}
