#pragma once
// The product tag of every Modbus data item: it records its item's addresses with the product read and
// write operations, turns the registers or bits that come back into the item's value, and a client's
// value into registers or coils. Scaling, coercion, quality and caching stay with the toolkit tag.
//
// An item whose addresses a Modbus request cannot carry is refused for device I/O (E_FAIL): address 0,
// a last address past 65535, more than kMaxItemRegisters registers, a negative vector or string length.
// A parameterized-template item's address is the base plus its offset modulo 65536, for reads and
// writes alike.
//
// The settings are copied from the item under the settings lock, taken last after the tag lock.

#include <atomic>
#include <vector>

#include "platform/kernel/CompactCriticalSection.h"
#include "runtime/addressspace/IKeldaMemoryNode.h"
#include "runtime/addressspace/IKeldaMemoryLeaf.h"
#include "runtime/addressspace/OPCMemoryTag.h"
#include "runtime/modbus/IQuarnelDevice.h"
#include "runtime/modbus/QuarnelValueConversion.h"

inline constexpr DWORD kMaxItemRegisters = 4096;

struct IQuarnelTag : IUnknown {
  QUARNEL_INTERFACE_ID(0x7C3F1A58, 0x9B2E, 0x4A06, 0xAD, 0x84, 0x51, 0x0F, 0xE6, 0x2B, 0x97, 0xC3);

 protected:
  ~IQuarnelTag() = default;
};
inline constexpr const IID& IID_IQuarnelTag = IQuarnelTag::kIid;

class CQuarnelTag : public COPCMemoryTag, public IQuarnelTag {
 public:
  BEGIN_COM_MAP(CQuarnelTag)
  COM_INTERFACE_ENTRY(IKeldaTag)
  COM_INTERFACE_ENTRY(IQuarnelTag)
  END_COM_MAP()

  CQuarnelTag();
  ~CQuarnelTag() override;

  // IKeldaTag: binds the tag to its device (the second node of the item's path) and reads the item's
  // Modbus settings.
  STDMETHOD(Initialize)(IKeldaAddressSpace* addressSpace, DWORD count, COPCBranchPos** path,
                        COPCLeafPos* leaf) override;
  // Records the item's addresses with the product read (write) operation when the value is asked for.
  STDMETHOD(PrepareRead)(IKeldaReadOperation* operation, DWORD count, const DWORD* keys) override;
  STDMETHOD(PrepareWrite)(IKeldaWriteOperation* operation, DWORD count, const DWORD* keys) override;
  // Also kept where the collections can see it without the tag lock.
  STDMETHOD(SetSimulate)(BOOL simulate) override;
  STDMETHOD(SetLeafSettings)(const SKeldaLeafSettings& settings) override;

  HRESULT ReadValue(IUnknown* context, DWORD key, FILETIME* timeStamp, WORD* quality, VARIANT* value) override;
  HRESULT WriteValue(IUnknown* context, DWORD key, FILETIME timeStamp, WORD quality, const VARIANT* value) override;
  // Reads the item's settings again and has the channel refresh the value at once.
  HRESULT LoadLeafSettings() override;

 private:
  struct SSettings {
    CComPtr<IQuarnelDevice> device;
    SValueLayout layout;
    DWORD startingAddress = 0;
    bool simulated = false;
  };

  // From the path's nodes that the memory tag keeps.
  HRESULT ReadSettings(SSettings* settings);
  static HRESULT ReadSettingsOf(const std::vector<CComPtr<IKeldaMemoryNode>>& branches, IKeldaMemoryLeaf* leaf,
                                SSettings* settings);
  // Takes the settings read and the item's simulation as the tag's signal flag; a new tag whose
  // flag the address space set to the same already leaves it.
  HRESULT StoreSettings(const SSettings& settings, bool initial);
  SSettings Settings();
  // Whether a Modbus request can carry the item's addresses.
  static bool FitsDevice(const SSettings& settings);
  // Whether the value (key 0) is asked for and comes from the device: neither the signal flag nor the
  // cache-only flag is set.
  bool DeviceServesValue(DWORD count, const DWORD* keys);

  // The flag beside the 4-byte lock, in what would be a hole: the tag fills a 216-byte pool slot.
  CCompactCriticalSection m_settingsLock;
  std::atomic<bool> m_signalFlag{false};
  SSettings m_settings;
};
