/*
 * Runs the base component's initialization, passes the configured frame time-out on to the serial
 * layer, and supplies the scanner object and the fixed names.
 */
#include "runtime/modbus/QuarnelComponent.h"

#include "runtime/core/util/CreateComObject.h"
#include "runtime/modbus/MinimumRTUFrameTimeout.h"
#include "runtime/modbus/QuarnelScanner.h"

namespace {

std::wstring FromAnsi(const char* text) { return AnsiToWide(text, std::char_traits<char>::length(text)); }

}  // namespace

HRESULT CQuarnelComponent::Init() {
  const HRESULT hr = COPCComponent::Init();
  if (FAILED(hr)) return hr;
  // Starts at 0 because the result of ReadDword is not looked at.
  DWORD milliseconds = 0;
  ReadDword(L"MinimumRTUFrameTimeout", &milliseconds);
  // Milliseconds become seconds; dividing by 1000.0 keeps the fraction, so 50 gives 0.05 and not
  // 0.
  SetMinimumRTUFrameTimeout(milliseconds / 1000.0);
  return S_OK;
}

HRESULT CQuarnelComponent::CreateScanner(IKeldaScanner** scanner) {
  *scanner = nullptr;
  return CreateComObject<CQuarnelScanner>(scanner);
}

std::wstring CQuarnelComponent::GetVendorName() { return FromAnsi("Brevant"); }
std::wstring CQuarnelComponent::GetServerName() { return FromAnsi("Ardentis and Ardentis"); }
std::wstring CQuarnelComponent::GetProductName() { return FromAnsi("Quarnel"); }
