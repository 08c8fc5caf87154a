/*
 * Keeps the values of one device-parameters row, two blocks and two numbers, and copies each in or
 * out whole through CopyLocked under the object's mutex. InitFromRecord turns a database row into
 * a series of setter calls, on a new object or on the one passed in, so whoever holds that object
 * reads the new values at its next Get. The lock covers one value per call, not the row as a
 * whole.
 */
#include "runtime/configload/QuarnelDeviceParameters.h"

#include "runtime/core/util/CreateComObject.h"

namespace {

// Copies source to target under the object's lock; a null pointer on either side is refused.
template <class T>
HRESULT CopyLocked(std::mutex& mutex, T* target, const T* source) {
  // Setters pass the member as target and getters pass it as source, so one check serves both
  // directions. It runs before the lock is taken.
  if (source == nullptr || target == nullptr) return E_POINTER;
  std::lock_guard lock(mutex);
  *target = *source;
  return S_OK;
}

}  // namespace

STDMETHODIMP CQuarnelDeviceParameters::SetModelLimits(const DeviceModelLimits* limits) {
  return CopyLocked(m_mutex, &m_limits, limits);
}

STDMETHODIMP CQuarnelDeviceParameters::SetDiagnosticCodes(const DeviceDiagnosticCodes* codes) {
  return CopyLocked(m_mutex, &m_codes, codes);
}

STDMETHODIMP CQuarnelDeviceParameters::GetModelLimits(DeviceModelLimits* limits) {
  return CopyLocked(m_mutex, limits, &m_limits);
}

STDMETHODIMP CQuarnelDeviceParameters::GetDiagnosticCodes(DeviceDiagnosticCodes* codes) {
  return CopyLocked(m_mutex, codes, &m_codes);
}

STDMETHODIMP CQuarnelDeviceParameters::SetWordSwap(LONG value) {
  // The address of the by-value parameter is never null, so this setter has no E_POINTER case,
  // unlike the getters and block setters.
  return CopyLocked(m_mutex, &m_wordSwap, &value);
}

STDMETHODIMP CQuarnelDeviceParameters::GetWordSwap(LONG* value) {
  return CopyLocked(m_mutex, value, &m_wordSwap);
}

STDMETHODIMP CQuarnelDeviceParameters::GetSwapBits(LONG* value) {
  return CopyLocked(m_mutex, value, &m_swapBits);
}

STDMETHODIMP CQuarnelDeviceParameters::SetSwapBits(LONG value) {
  return CopyLocked(m_mutex, &m_swapBits, &value);
}

HRESULT CQuarnelDeviceParameters::InitFromRecord(const CDeviceParametersAccessor& record,
                                                 CComPtr<IQuarnelDeviceParameters>& parameters) {
  if (!parameters) {
    const HRESULT hr = CreateComObject<CQuarnelDeviceParameters, IQuarnelDeviceParameters>(&parameters);
    if (FAILED(hr)) return hr;
  }
  // Flags widen with their sign: true (-1) stays -1.
  const DeviceModelLimits limits{0, record.m_ReadCoilStatus_MaxCoils, record.m_ReadInputStatus_MaxInputs,
                                  record.m_ReadHoldingRegisters_MaxRegisters, record.m_ReadInputRegisters_MaxRegisters,
                                  record.m_Program484_Supported, record.m_Poll484_Supported,
                                  record.m_ProgramGeneral_Supported, record.m_PollGeneral_Supported,
                                  record.m_ForceMultipleCoils_MaxCoils, record.m_LoadMultipleRegisters_MaxRegisters,
                                  record.m_Program_BufferSize, record.m_ExtendedMemorySize, 0};
  // The setters run in turn and the first failure is returned; what the earlier ones stored stays
  // in the object.
  HRESULT hr = parameters->SetModelLimits(&limits);
  if (FAILED(hr)) return hr;
  DeviceDiagnosticCodes codes{};
  for (int code = 0; code < kDiagnosticCodeCount; ++code) codes.codes[code] = record.m_DiagnosticCode[code];
  hr = parameters->SetDiagnosticCodes(&codes);
  if (FAILED(hr)) return hr;
  hr = parameters->SetWordSwap(record.m_WordSwap);
  if (FAILED(hr)) return hr;
  return parameters->SetSwapBits(record.m_SwapBits);
}
