#pragma once
// The device node: one Modbus slave of a row of "Devices" below its port node, with its model's request
// limits, time-outs, suspension settings and the template it shows. Its fields are guarded by the
// address-space lock.
//
// A refreshed row hands changed suspension settings to the device's communication state at once;
// removing the node drops that state.

#include "runtime/addressspace/OPCMemoryFolder.h"
#include "runtime/modbus/IQuarnelDevice.h"
#include "runtime/modbus/ITessalyParameterizedFolder.h"
#include "runtime/modbus/QuarnelNodeRecords.h"

class CQuarnelDevice : public COPCMemoryFolder, public IQuarnelDevice, public ITessalyParameterizedFolder {
 public:
  BEGIN_COM_MAP(CQuarnelDevice)
  COM_INTERFACE_ENTRY(ICPPObject)
  COM_INTERFACE_ENTRY(IKeldaMemoryNode)
  COM_INTERFACE_ENTRY(IKeldaMemoryBranch)
  COM_INTERFACE_ENTRY(IKeldaMemoryFolder)
  COM_INTERFACE_ENTRY(IQuarnelDevice)
  COM_INTERFACE_ENTRY(ITessalyParameterizedFolder)
  END_COM_MAP()

  // Fills the node from its row; the node's owner address space must be set.
  void InitFromRecord(const SDeviceRecord& record);
  // The model's limits and diagnostics; a custom model's come from its parameters (S_FALSE without
  // them: model 8's limits and no swapping), a built-in model never swaps.
  HRESULT LoadModelLimits();

  // IQuarnelDevice
  STDMETHOD(GetPort)(IQuarnelPort** port) override;
  STDMETHOD(GetReadLimits)(LONG registerType, WORD* maxCount, WORD* maxGap, WORD* blockSize) override;
  STDMETHOD(GetWriteLimits)(LONG registerType, WORD* maxCount, WORD* maxGap, WORD* blockSize) override;
  STDMETHOD(GetSlaveAddress)(BYTE* address) override;
  STDMETHOD(GetReadTimeout)(LONG* milliseconds) override;
  STDMETHOD(GetWriteTimeout)(LONG* milliseconds) override;
  STDMETHOD(GetWordSwap)(BOOL* swap) override;
  STDMETHOD(GetSwapBits)(BOOL* swap) override;
  STDMETHOD(GetTimeoutsToSuspend)(LONG* count) override;
  STDMETHOD(GetSuspendPeriod)(DWORD* milliseconds) override;

  // ITessalyParameterizedFolder
  STDMETHOD(GetStartingAddressBase)(WORD* base) override;

  // IKeldaMemoryBranch: a node that is removed drops its communication state.
  STDMETHOD(Invalidate)(LONG recurse, LONG self) override;

  // The copies of the model's rows, for inspection.
  DeviceModelLimits GetModelLimits();
  DeviceDiagnosticCodes GetModelDiagnostics();

 private:
  template <class T>
  HRESULT ReadField(T* value, const T& field);
  // The block size that requests must not cross: custom models have none.
  WORD BlockSize() const;

  BYTE m_slaveAddress = 0;
  LONG m_model = 0;
  CComPtr<IQuarnelDeviceParameters> m_parameters;
  BOOL m_wordSwap = FALSE;
  BOOL m_swapBits = FALSE;
  LONG m_readTimeout = 0;
  LONG m_writeTimeout = 0;
  LONG m_timeoutsToSuspend = 0;
  DWORD m_suspendPeriod = 0;
  WORD m_maxBitGap = 0;
  WORD m_maxRegisterGap = 0;
  WORD m_startingAddressBase = 0;
  DeviceModelLimits m_modelLimits{};
  DeviceDiagnosticCodes m_modelDiagnostics{};
  bool m_loaded = false;
};
