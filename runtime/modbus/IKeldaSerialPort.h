#pragma once
// The settings of one serial port as its address-space folder carries them. The slot order of the
// methods is part of the interface.

#include "platform/com/unknown.h"

struct IKeldaSerialPort : IUnknown {
  QUARNEL_INTERFACE_ID(0x8F2D61A4, 0x0B7E, 0x4C53, 0xB1, 0x96, 0x3E, 0x54, 0xD7, 0x20, 0x8A, 0x1B);

  // A task-allocated copy that the caller frees.
  STDMETHOD(GetFileName)(LPWSTR* fileName) PURE;
  STDMETHOD(GetBaudRate)(DWORD* value) PURE;
  STDMETHOD(GetByteSize)(BYTE* value) PURE;
  STDMETHOD(GetOutxCtsFlow)(BOOL* value) PURE;
  STDMETHOD(GetParityChecking)(BOOL* value) PURE;
  // 0 none, 1 odd, 2 even.
  STDMETHOD(GetParityScheme)(BYTE* value) PURE;
  // 0 disabled, 1 enabled, 2 handshake, 3 toggle.
  STDMETHOD(GetRtsControl)(BYTE* value) PURE;
  // 0 one, 1 one and a half, 2 two.
  STDMETHOD(GetStopBits)(BYTE* value) PURE;

 protected:
  ~IKeldaSerialPort() = default;
};
inline constexpr const IID& IID_IKeldaSerialPort = IKeldaSerialPort::kIid;
