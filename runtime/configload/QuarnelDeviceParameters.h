#pragma once
// The device-parameters object of one DeviceParameters row. A reload fills the same object in
// place; devices copy its blocks when they are initialised from their own rows. The blocks are
// read by devices of one load while another load may refill them, so copies are taken under the
// object's lock.

#include <mutex>

#include "platform/com/ComObject.h"
#include "platform/com/ComPtr.h"
#include "runtime/configload/ConfigurationAccessors.h"
#include "runtime/modbus/IQuarnelDeviceParameters.h"

class CQuarnelDeviceParameters : public CComObjectRootEx<CComMultiThreadModel>, public IQuarnelDeviceParameters {
 public:
  BEGIN_COM_MAP(CQuarnelDeviceParameters)
  COM_INTERFACE_ENTRY(IQuarnelDeviceParameters)
  END_COM_MAP()

  STDMETHOD(SetModelLimits)(const DeviceModelLimits* limits) override;
  STDMETHOD(SetDiagnosticCodes)(const DeviceDiagnosticCodes* codes) override;
  STDMETHOD(GetModelLimits)(DeviceModelLimits* limits) override;
  STDMETHOD(GetDiagnosticCodes)(DeviceDiagnosticCodes* codes) override;
  STDMETHOD(SetWordSwap)(LONG value) override;
  STDMETHOD(GetWordSwap)(LONG* value) override;
  STDMETHOD(GetSwapBits)(LONG* value) override;
  STDMETHOD(SetSwapBits)(LONG value) override;

  // Fills parameters from the row, first creating the object when the pointer is empty.
  static HRESULT InitFromRecord(const CDeviceParametersAccessor& record,
                                CComPtr<IQuarnelDeviceParameters>& parameters);

 private:
  std::mutex m_mutex;
  DeviceModelLimits m_limits{};
  DeviceDiagnosticCodes m_codes{};
  LONG m_wordSwap = 0;
  LONG m_swapBits = 0;
};
