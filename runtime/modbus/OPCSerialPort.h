#pragma once
// The address-space folder that carries the settings of one serial port. The product's port node fills
// it from its row; the scanner reads it through IKeldaSerialPort when it opens the port, and the
// port-settings items show it. The settings are guarded by the address-space lock.

#include <string>

#include "runtime/addressspace/OPCMemoryFolder.h"
#include "runtime/modbus/IKeldaSerialPort.h"

struct SSerialSettings {
  std::wstring fileName;
  DWORD baudRate = 0;
  BYTE byteSize = 0;
  BOOL outxCtsFlow = FALSE;
  BOOL parityChecking = FALSE;
  BYTE parityScheme = 0;
  BYTE rtsControl = 0;
  BYTE stopBits = 0;

  bool operator==(const SSerialSettings&) const = default;
};

class COPCSerialPort : public COPCMemoryFolder, public IKeldaSerialPort {
 public:
  BEGIN_COM_MAP(COPCSerialPort)
  COM_INTERFACE_ENTRY(ICPPObject)
  COM_INTERFACE_ENTRY(IKeldaMemoryNode)
  COM_INTERFACE_ENTRY(IKeldaMemoryBranch)
  COM_INTERFACE_ENTRY(IKeldaMemoryFolder)
  COM_INTERFACE_ENTRY(IKeldaSerialPort)
  END_COM_MAP()

  // IKeldaSerialPort
  STDMETHOD(GetFileName)(LPWSTR* fileName) override;
  STDMETHOD(GetBaudRate)(DWORD* value) override;
  STDMETHOD(GetByteSize)(BYTE* value) override;
  STDMETHOD(GetOutxCtsFlow)(BOOL* value) override;
  STDMETHOD(GetParityChecking)(BOOL* value) override;
  STDMETHOD(GetParityScheme)(BYTE* value) override;
  STDMETHOD(GetRtsControl)(BYTE* value) override;
  STDMETHOD(GetStopBits)(BYTE* value) override;

 protected:
  // Stores the settings; true when they differ from those held before.
  bool SetSerialSettings(const SSerialSettings& settings);

 private:
  template <class T>
  HRESULT ReadSetting(T* value, T SSerialSettings::*member);

  SSerialSettings m_settings;
};
