#pragma once
// The tag of an internal counter item. Reading its value reads the component's counter (VT_UI4; the
// time of the last clearing, VT_DATE, for kCounterClearedTime); writing any value to any counter tag
// clears the component's counter array. Both reach the component outside the tag lock: some
// counters are the scanner's tag counts, which ask every tag (this one too) for its clients.

#include <atomic>

#include "runtime/core/tags/IKeldaInternalCounterTag.h"
#include "runtime/core/process/IKeldaManager.h"
#include "runtime/core/tags/OPCTag.h"

// The counter whose value is the time the counters were last cleared.
inline constexpr LONG kCounterClearedTime = 234;

class COPCInternalCounterTag : public COPCTag, public IKeldaInternalCounterTag {
 public:
  BEGIN_COM_MAP(COPCInternalCounterTag)
  COM_INTERFACE_ENTRY(IKeldaTag)
  COM_INTERFACE_ENTRY(IKeldaInternalCounterTag)
  END_COM_MAP()

  STDMETHOD(Read)(IUnknown* context, DWORD key, FILETIME* timeStamp, WORD* quality, VARIANT* value) override;
  STDMETHOD(Write)(IUnknown* context, DWORD key, FILETIME timeStamp, WORD quality, const VARIANT* value) override;

  // IKeldaInternalCounterTag; both are set before the tag is shared.
  STDMETHOD(BindCounterLeaf)(IUnknown* object) override;
  STDMETHOD(SetCounterId)(LONG id) override;

 private:
  CComPtr<IKeldaComponentManager> m_manager;
  std::atomic<LONG> m_counterId{-1};
};
