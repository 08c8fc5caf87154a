#pragma once
// The tag of a leaf of the memory address space. It keeps the nodes on the path to its leaf: the
// first branch below the root names its channel ("<branch>@<rate>"), and the sum of the nodes'
// record IDs shows when one of them was removed (the tag then invalidates itself) or reloaded (the
// tag reloads its simulation, conversion and manual setting from the leaf's data item).

#include <atomic>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/kernel/CompactCriticalSection.h"
#include "runtime/addressspace/IKeldaMemoryDataItem.h"
#include "runtime/addressspace/IKeldaMemoryNode.h"
#include "runtime/core/OPCTag.h"
#include "runtime/core/SharedText.h"

class COPCMemoryTag : public COPCTag {
 public:
  STDMETHOD(Initialize)(IKeldaAddressSpace* addressSpace, DWORD count, COPCBranchPos** path,
                        COPCLeafPos* leaf) override;
  // E_ABORT once a node of the path was removed.
  STDMETHOD(RefreshLeafSettings)() override;
  HRESULT LoadLeafSettings() override;
  std::wstring_view ChannelNamePrefix() override { return m_branchName.View(); }
  // The leaf's own rights and types come from the copy taken with the settings; properties still
  // ask the address space.
  STDMETHOD(GetAccessRights)(DWORD key, DWORD* rights) override;
  STDMETHOD(GetCanonicalType)(DWORD key, VARTYPE* type) override;
  STDMETHOD(GetDeviceType)(DWORD key, VARTYPE* type) override;

  // The sum of the record IDs of the path's branches and the leaf; -1 when one was removed.
  virtual LONG GetPathIdSum();

 private:
  // Copies the leaf's rights and types, which every device read of the tag needs: asking the
  // address space for them takes its lock and searches the branch, and all channel workers share
  // that lock. Taken with the other leaf settings, so a reloaded record renews them too.
  void CopyLeafAttributes();
  // Takes the data item's manual flag; its manual value replaces the cached one only when the
  // configuration changed it, so a value a client wrote survives reloads of unrelated settings.
  HRESULT LoadManualSetting(bool apply);

  // Written by Initialize, before the tag is handed out.
  std::vector<CComPtr<IKeldaMemoryNode>> m_pathNodes;  // the branches below the root, then the leaf
  CComPtr<IKeldaMemoryDataItem> m_dataItem;
  // Shared with the tags made before it on the same thread when their branch is the same.
  CSharedWideText m_branchName;
  std::atomic<LONG> m_pathIdSum{0};
  // The address-space change number taken before the sum was last computed.
  std::atomic<std::uint64_t> m_changeNumber{0};
  // The copy is used only while m_attributesCopied is set; each field is read on its own.
  std::atomic<DWORD> m_accessRights{0};
  std::atomic<VARTYPE> m_canonicalType{VT_EMPTY};
  std::atomic<VARTYPE> m_deviceType{VT_EMPTY};
  std::atomic<bool> m_attributesCopied{false};
  // The manual setting last taken from the data item; reloads may run on several workers at once.
  CCompactCriticalSection m_manualLock;
  bool m_configuredManual = false;
  CComVariant m_configuredManualValue;
};
