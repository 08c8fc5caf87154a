#pragma once
// The tag of one port-setting item: it reads the setting of its name from the port node, at every read,
// so that a reloaded port row shows at once. The items are read-only. As a memory tag it is polled on
// its port's channel ("<port>@<rate>") and goes bad with the port's data items when the port is
// removed.

#include <string>

#include "runtime/addressspace/OPCMemoryTag.h"
#include "runtime/modbus/IKeldaSerialPort.h"

struct IKeldaPortClassTag : IUnknown {
  QUARNEL_INTERFACE_ID(0xE3F95B08, 0x61CD, 0x47A2, 0xBD, 0x7F, 0x25, 0x4A, 0x93, 0x0E, 0xC6, 0x1B);

 protected:
  ~IKeldaPortClassTag() = default;
};
inline constexpr const IID& IID_IKeldaPortClassTag = IKeldaPortClassTag::kIid;

// The items, in the order the branch makes them.
struct SPortSettingItem {
  const wchar_t* name;
  VARTYPE type;
};
inline constexpr SPortSettingItem kPortSettingItems[] = {
    {L"FileName", VT_BSTR},      {L"BaudRate", VT_I4},     {L"ByteSize", VT_I2},   {L"OutxCtsFlow", VT_BOOL},
    {L"ParityChecking", VT_BOOL}, {L"ParityScheme", VT_I2}, {L"RtsControl", VT_I2}, {L"StopBits", VT_I2},
};

class COPCPortClassTag : public COPCMemoryTag, public IKeldaPortClassTag {
 public:
  BEGIN_COM_MAP(COPCPortClassTag)
  COM_INTERFACE_ENTRY(IKeldaTag)
  COM_INTERFACE_ENTRY(IKeldaPortClassTag)
  END_COM_MAP()

  // IKeldaTag: the port node that shows the item (the last branch of the path) and the item's name.
  STDMETHOD(Initialize)(IKeldaAddressSpace* addressSpace, DWORD count, COPCBranchPos** path,
                        COPCLeafPos* leaf) override;

  HRESULT ReadValue(IUnknown* context, DWORD key, FILETIME* timeStamp, WORD* quality, VARIANT* value) override;

 private:
  // Under the tag lock (Initialize runs before the tag is shared).
  std::wstring m_settingName;
  CComPtr<IKeldaSerialPort> m_port;
};
