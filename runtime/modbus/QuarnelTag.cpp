#include "runtime/modbus/QuarnelTag.h"

#include "runtime/addressspace/AddressSpaceLock.h"
#include "runtime/addressspace/IKeldaMemoryDataItem.h"
#include "runtime/core/tags/IKeldaOperation.h"
#include "runtime/core/util/ReadLock.h"
#include "runtime/core/util/WriteLock.h"
#include "runtime/modbus/IModbusItemSettings.h"
#include "runtime/modbus/IQuarnelReadOperation.h"
#include "runtime/modbus/IQuarnelWriteOperation.h"
#include "runtime/modbus/ITessalyParameterizedFolder.h"
#include "runtime/modbus/QuarnelRangeData.h"

namespace {

// Whether the value (key 0) is among the keys asked for.
bool AsksForValue(DWORD count, const DWORD* keys) {
  for (DWORD i = 0; i < count; ++i) {
    if (keys[i] == 0) return true;
  }
  return false;
}

// An item's registers or bits for one read, cleared: on the stack for the few that most items take, so that
// reading a tag allocates nothing.
template <class T>
class CItemPlaces {
 public:
  explicit CItemPlaces(WORD count) {
    if (count > kOnStack) m_heap.assign(count, 0);
  }
  T* Data() { return m_heap.empty() ? m_stack : m_heap.data(); }

 private:
  static constexpr WORD kOnStack = 32;
  T m_stack[kOnStack] = {};
  std::vector<T> m_heap;
};

}  // namespace

static_assert(sizeof(void*) != 8 || sizeof(CComObject<CQuarnelTag>) <= 216);

CQuarnelTag::CQuarnelTag() = default;

CQuarnelTag::~CQuarnelTag() = default;

STDMETHODIMP CQuarnelTag::Initialize(IKeldaAddressSpace* addressSpace, DWORD count, COPCBranchPos** path,
                                     COPCLeafPos* leaf) {
  HRESULT hr = COPCMemoryTag::Initialize(addressSpace, count, path, leaf);
  if (FAILED(hr)) return hr;
  SSettings settings;
  hr = ReadSettings(&settings);
  return FAILED(hr) ? hr : StoreSettings(settings, true);
}

HRESULT CQuarnelTag::StoreSettings(const SSettings& settings, bool initial) {
  {
    CWriteLock lock(&m_settingsLock);
    m_settings = settings;
  }
  // Before the tag is handed out nothing else sets the flag, which goes with the toolkit tag's.
  if (initial && m_signalFlag == settings.simulated) return S_OK;
  // Outside the settings lock, which is taken after the tag lock.
  return SetSimulate(settings.simulated ? TRUE : FALSE);
}

HRESULT CQuarnelTag::ReadSettings(SSettings* settings) {
  // The memory tag keeps the path's nodes from Initialize on: the settings are read from the nodes
  // themselves, no positions.
  const std::vector<CComPtr<IKeldaMemoryNode>>* branches = BranchNodes();
  if (branches == nullptr) return E_FAIL;
  return ReadSettingsOf(*branches, Leaf(), settings);
}

HRESULT CQuarnelTag::ReadSettingsOf(const std::vector<CComPtr<IKeldaMemoryNode>>& branches, IKeldaMemoryLeaf* leaf,
                                    SSettings* settings) {
  if (branches.size() < 2) return E_FAIL;
  // The nodes' answers under one hold of the tree's lock, which each would take again.
  CReadLock tree(GetAddressSpaceLock());
  settings->device = CComQIPtr<IQuarnelDevice>(branches[1]);
  if (!settings->device) return E_FAIL;
  SValueLayout& layout = settings->layout;
  HRESULT hr = settings->device->GetWordSwap(&layout.wordSwap);
  if (FAILED(hr)) return hr;

  CComPtr<IModbusItemSettings> item;
  WORD base = 0;
  bool parameterized = false;
  if (CComQIPtr<IQuarnelDataItem> simple(leaf); simple) {
    item = simple.p;
  } else if (CComQIPtr<ITessalyClassBranch2DataItem> relative(leaf); relative) {
    item = relative.p;
    parameterized = true;
    // The nearest folder above the item that shows the template; the device always answers.
    for (auto node = branches.rbegin(); node != branches.rend(); ++node) {
      if (CComQIPtr<ITessalyParameterizedFolder> folder(*node); folder) {
        hr = folder->GetStartingAddressBase(&base);
        if (FAILED(hr)) return hr;
        break;
      }
    }
  } else {
    return E_FAIL;
  }
  WORD address = 0;
  hr = item->GetLocationType(&layout.registerType);
  if (SUCCEEDED(hr)) hr = item->GetModbusType(&layout.dataFormat);
  if (SUCCEEDED(hr)) hr = item->GetDataLength(&layout.dataLength);
  if (SUCCEEDED(hr)) hr = item->GetStartingAddress(&address);
  if (SUCCEEDED(hr)) hr = item->GetRegisterCount(&layout.registerCount);
  if (SUCCEEDED(hr)) hr = item->GetBitField(&layout.bitField);
  if (SUCCEEDED(hr)) hr = item->GetBitNumber(&layout.bitNumber);
  if (SUCCEEDED(hr)) hr = item->GetBitCount(&layout.bitCount);
  if (FAILED(hr)) return hr;
  settings->startingAddress = (static_cast<DWORD>(address) + (parameterized ? base : 0)) & 0xFFFF;

  CComQIPtr<IKeldaMemoryDataItem> dataItem(leaf);
  if (dataItem) {
    dataItem->GetVector(&layout.vector);
    dataItem->GetVectorBounds(&layout.lowerBound, &layout.elementCount);
    settings->simulated = dataItem->IsSimulated() == S_OK;
  }
  return S_OK;
}

CQuarnelTag::SSettings CQuarnelTag::Settings() {
  CReadLock lock(&m_settingsLock);
  return m_settings;
}

bool CQuarnelTag::FitsDevice(const SSettings& settings) {
  const DWORD count = settings.layout.registerCount;
  if (!settings.device || count == 0 || count > kMaxItemRegisters) return false;
  return settings.startingAddress != 0 && settings.startingAddress + count - 1 <= 0xFFFF;
}

HRESULT CQuarnelTag::LoadLeafSettings() {
  HRESULT hr = COPCMemoryTag::LoadLeafSettings();
  if (FAILED(hr)) return hr;
  SSettings settings;
  hr = ReadSettings(&settings);
  if (SUCCEEDED(hr)) hr = StoreSettings(settings, false);
  if (FAILED(hr)) return hr;
  // The channel's read operation still asks for the former addresses until it is handed the
  // entries again.
  CComPtr<IKeldaChannel> channel;
  if (SUCCEEDED(GetChannelRef(&channel)) && channel) channel->Trigger();
  return hr;
}

STDMETHODIMP CQuarnelTag::SetSimulate(BOOL simulate) {
  m_signalFlag = simulate != FALSE;
  return COPCMemoryTag::SetSimulate(simulate);
}

STDMETHODIMP CQuarnelTag::SetLeafSettings(const SKeldaLeafSettings& settings) {
  m_signalFlag = settings.simulate != FALSE;
  return COPCMemoryTag::SetLeafSettings(settings);
}

bool CQuarnelTag::DeviceServesValue(DWORD count, const DWORD* keys) {
  BOOL cacheOnly = FALSE;
  GetManualFlag(&cacheOnly);
  return !m_signalFlag && !cacheOnly && AsksForValue(count, keys);
}

STDMETHODIMP CQuarnelTag::PrepareRead(IKeldaReadOperation* operation, DWORD count, const DWORD* keys) {
  // An item reloaded since the last request is asked for at its new addresses at once, not one
  // request later. A removed one asks nothing of its device: the completion answers it, where the
  // port of its deleted device, which is not opened again, would fail the whole batch's run.
  if (RefreshLeafSettings() == E_ABORT || !DeviceServesValue(count, keys)) return S_OK;
  const SSettings settings = Settings();
  if (!FitsDevice(settings)) return E_FAIL;
  CComQIPtr<IQuarnelReadOperation> read(operation);
  if (!read) return E_NOINTERFACE;
  const WORD start = static_cast<WORD>(settings.startingAddress);
  const WORD n = static_cast<WORD>(settings.layout.registerCount);
  switch (settings.layout.registerType) {
    case kRegisterCoils: return read->AddCoils(settings.device, start, n);
    case kRegisterDiscreteInputs: return read->AddInputs(settings.device, start, n);
    case kRegisterInputRegisters: return read->AddInputRegisters(settings.device, start, n);
    case kRegisterHoldingRegisters: return read->AddHoldingRegisters(settings.device, start, n);
    default: return E_FAIL;
  }
}

STDMETHODIMP CQuarnelTag::PrepareWrite(IKeldaWriteOperation* operation, DWORD count, const DWORD* keys) {
  if (RefreshLeafSettings() == E_ABORT || !DeviceServesValue(count, keys)) return S_OK;
  const SSettings settings = Settings();
  const LONG type = settings.layout.registerType;
  if (type != kRegisterCoils && type != kRegisterHoldingRegisters) return OPC_E_BADRIGHTS;
  if (!FitsDevice(settings)) return E_FAIL;
  CComQIPtr<IQuarnelWriteOperation> write(operation);
  if (!write) return E_NOINTERFACE;
  const WORD start = static_cast<WORD>(settings.startingAddress);
  const WORD n = static_cast<WORD>(settings.layout.registerCount);
  return type == kRegisterCoils ? write->AddCoils(settings.device, start, n)
                                : write->AddHoldingRegisters(settings.device, start, n);
}

HRESULT CQuarnelTag::ReadValue(IUnknown* context, DWORD key, FILETIME* timeStamp, WORD* quality, VARIANT* value) {
  HRESULT hr = COPCMemoryTag::ReadValue(context, key, timeStamp, quality, value);
  if (hr != OPC_E_INVALID_PID || key != 0) return hr;
  const SSettings settings = Settings();
  if (!FitsDevice(settings)) return E_FAIL;
  CComQIPtr<IQuarnelReadOperation> read(context);
  if (!read) return E_NOINTERFACE;
  const SValueLayout& layout = settings.layout;
  const WORD start = static_cast<WORD>(settings.startingAddress);
  const WORD n = static_cast<WORD>(layout.registerCount);
  switch (layout.registerType) {
    case kRegisterCoils:
    case kRegisterDiscreteInputs: {
      // Cleared first: places that no usable answer filled read as 0, with that answer's quality.
      CItemPlaces<LONG> bits(n);
      hr = read->GetBits(settings.device, layout.registerType, start, n, timeStamp, quality, bits.Data());
      return FAILED(hr) ? hr : BitsToValue(layout, bits.Data(), value);
    }
    case kRegisterInputRegisters:
    case kRegisterHoldingRegisters: {
      CItemPlaces<WORD> registers(n);
      hr = read->GetRegisters(settings.device, layout.registerType, start, n, timeStamp, quality, registers.Data());
      return FAILED(hr) ? hr : RegistersToValue(layout, registers.Data(), value);
    }
    default:
      return E_INVALIDARG;
  }
}

HRESULT CQuarnelTag::WriteValue(IUnknown* context, DWORD key, FILETIME timeStamp, WORD quality,
                                const VARIANT* value) {
  HRESULT hr = COPCMemoryTag::WriteValue(context, key, timeStamp, quality, value);
  if (hr != OPC_E_INVALID_PID || key != 0) return hr;
  const SSettings settings = Settings();
  const SValueLayout& layout = settings.layout;
  if (layout.registerType != kRegisterCoils && layout.registerType != kRegisterHoldingRegisters) return E_INVALIDARG;
  if (!FitsDevice(settings)) return E_FAIL;
  CComQIPtr<IQuarnelWriteOperation> write(context);
  if (!write) return E_NOINTERFACE;
  const WORD start = static_cast<WORD>(settings.startingAddress);
  const WORD n = static_cast<WORD>(layout.registerCount);
  if (layout.registerType == kRegisterCoils) {
    std::vector<LONG> bits;
    hr = ValueToBits(layout, *value, &bits);
    return FAILED(hr) ? hr : write->SetCoils(settings.device, layout.registerType, start, n, bits.data());
  }
  std::vector<WORD> registers;
  hr = ValueToRegisters(layout, *value, &registers);
  return FAILED(hr) ? hr : write->SetRegisters(settings.device, layout.registerType, start, n, registers.data());
}
