/*
 * Answers a port-setting item from the port node it shows under. Initialize keeps that node and
 * the item's name; ReadValue lets the base tag answer first, then looks the name up in
 * kPortSettingItems and has ReadSetting fetch the setting and convert it to the item's type.
 */
#include "runtime/modbus/OPCPortClassTag.h"

#include <iterator>
#include <vector>

#include "opc/opcda.h"
#include "platform/automation/oleauto.h"
#include "platform/com/objbase.h"
#include "runtime/addressspace/IKeldaMemoryNode.h"
#include "runtime/addressspace/TaskMemText.h"
#include "runtime/core/scheduling/FileTimeClock.h"

namespace {

HRESULT ReadSetting(IKeldaSerialPort* port, size_t index, VARIANT* value) {
  HRESULT hr = S_OK;
  BYTE byte = 0;
  BOOL flag = FALSE;
  // The case numbers are positions in kPortSettingItems, so a change to the table's order must be
  // made here too; the default takes the last row, StopBits.
  switch (index) {
    case 0: {
      LPWSTR name = nullptr;
      hr = port->GetFileName(&name);
      // The caller's value is cleared only once the port has answered, so a failed read leaves it
      // as it was.
      if (FAILED(hr)) return hr;
      VariantClear(value);
      value->vt = VT_BSTR;
      value->bstrVal = SysAllocString(name != nullptr ? name : L"");
      // The port's text is task memory and the VARIANT needs a BSTR, hence the copy and this
      // release.
      CoTaskMemFree(name);
      return value->bstrVal != nullptr ? S_OK : E_OUTOFMEMORY;
    }
    case 1: {
      DWORD baud = 0;
      hr = port->GetBaudRate(&baud);
      if (FAILED(hr)) return hr;
      VariantClear(value);
      value->vt = VT_I4;
      value->lVal = static_cast<LONG>(baud);
      return S_OK;
    }
    case 3: hr = port->GetOutxCtsFlow(&flag); break;
    case 4: hr = port->GetParityChecking(&flag); break;
    case 2: hr = port->GetByteSize(&byte); break;
    case 5: hr = port->GetParityScheme(&byte); break;
    case 6: hr = port->GetRtsControl(&byte); break;
    default: hr = port->GetStopBits(&byte); break;
  }
  if (FAILED(hr)) return hr;
  VariantClear(value);
  // The table's type tells which local the switch filled: flag for VT_BOOL, byte for the rest.
  if (kPortSettingItems[index].type == VT_BOOL) {
    value->vt = VT_BOOL;
    value->boolVal = flag != 0 ? VARIANT_TRUE : VARIANT_FALSE;
  } else {
    value->vt = VT_I2;
    // A BYTE widens without a sign: 255 stays 255.
    value->iVal = byte;
  }
  return S_OK;
}

}  // namespace

STDMETHODIMP COPCPortClassTag::Initialize(IKeldaAddressSpace* addressSpace, DWORD count, COPCBranchPos** path,
                                          COPCLeafPos* leaf) {
  HRESULT hr = COPCMemoryTag::Initialize(addressSpace, count, path, leaf);
  if (FAILED(hr)) return hr;
  const std::vector<CComPtr<IKeldaMemoryNode>>* branches = BranchNodes();
  m_port.Release();
  // Stays null when the last branch is not a serial port.
  if (branches != nullptr && !branches->empty()) m_port = CComQIPtr<IKeldaSerialPort>(branches->back());
  CComQIPtr<IKeldaMemoryNode> leafNode(Leaf());
  CTaskMemText name;
  if (leafNode && SUCCEEDED(leafNode->GetName(&name.p))) m_settingName = name.Text();
  return S_OK;
}

HRESULT COPCPortClassTag::ReadValue(IUnknown* context, DWORD key, FILETIME* timeStamp, WORD* quality,
                                    VARIANT* value) {
  const HRESULT hr = COPCMemoryTag::ReadValue(context, key, timeStamp, quality, value);
  // Only the base's OPC_E_INVALID_PID for key 0 leads on to the settings; any other result is
  // final.
  if (hr != OPC_E_INVALID_PID || key != 0) return hr;
  for (size_t i = 0; i < std::size(kPortSettingItems); ++i) {
    if (m_port && m_settingName == kPortSettingItems[i].name) {
      const HRESULT read = ReadSetting(m_port, i, value);
      if (FAILED(read)) return read;
      break;
    }
  }
  GetCurrentFileTime(timeStamp);
  *quality = OPC_QUALITY_GOOD;
  return S_OK;
}
