#pragma once
// The wrapper that the configuration hands out and tags keep: the signal type and the current
// signal object, so that a reload can replace the object behind every tag that uses the wrapper.
//
// Lock order: the wrapper's lock, then the signal object's lock. Reads and writes run under the
// wrapper's lock, so a replacement is atomic against them.

#include "platform/com/ComObject.h"
#include "platform/kernel/sync.h"
#include "runtime/core/signals/IKeldaSignal.h"

class COPCSignal : public CComObjectRootEx<CComMultiThreadModel>, public IKeldaSignal {
 public:
  BEGIN_COM_MAP(COPCSignal)
  COM_INTERFACE_ENTRY(IKeldaSignal)
  END_COM_MAP()

  COPCSignal();
  ~COPCSignal() override;

  // IKeldaSignal
  STDMETHOD(SetSignal)(LONG type, IKeldaSignalBaseType* signal) override;
  STDMETHOD(GetSignal)(LONG* type, IKeldaSignalBaseType** signal) override;
  // E_FAIL while the wrapper holds no signal object.
  STDMETHOD(Read)(DWORD key, FILETIME* timeStamp, WORD* quality, VARIANT* value) override;
  STDMETHOD(Write)(DWORD key, FILETIME timeStamp, WORD quality, const VARIANT* value) override;

 private:
  CRITICAL_SECTION m_lock;
  LONG m_type = 0;
  CComPtr<IKeldaSignalBaseType> m_signal;
};
