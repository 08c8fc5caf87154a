#pragma once
// The toolkit scanner. Here it holds the component and the configuration it is given, answers its
// tag counts (no tags yet) and runs the device operations that clients ask for on its pools of 20
// read and 5 write operations, filled once from the class factories when the scanner is made (so
// a derived scanner's pools hold its own operations). The pool locks are held only to take or
// return an operation, never while one runs.

#include <atomic>
#include <map>

#include "platform/com/ComObject.h"
#include "platform/kernel/sync.h"
#include "runtime/core/IKeldaComponent.h"
#include "runtime/core/IKeldaOperation.h"
#include "runtime/core/SemaphoreHandle.h"

inline constexpr LONG kReadPoolSize = 20;
inline constexpr LONG kWritePoolSize = 5;

class COPCScanner : public CComObjectRootEx<CComMultiThreadModel>, public IKeldaScanner {
 public:
  BEGIN_COM_MAP(COPCScanner)
  COM_INTERFACE_ENTRY(IKeldaScanner)
  END_COM_MAP()

  COPCScanner();
  ~COPCScanner() override;

  // Fills the pools; a factory failure fails the creation.
  HRESULT FinalConstruct();

  STDMETHOD(Start)() override;
  STDMETHOD(Stop)() override;
  STDMETHOD(SetComponent)(IKeldaComponent* component) override;
  STDMETHOD(SetConfiguration)(IKeldaConfiguration* configuration) override;
  STDMETHOD(GetConfiguration)(IKeldaConfiguration** configuration) override;
  STDMETHOD(GetComponent)(IKeldaComponent** component) override;
  STDMETHOD(CreateReadOperationPublic)(IKeldaReadOperation** operation) override;
  STDMETHOD(CreateWriteOperationPublic)(IKeldaWriteOperation** operation) override;
  STDMETHOD(ExecuteRead)(IKeldaGroup* source, DWORD count, const DWORD* serverHandles, IKeldaItem** items,
                         DWORD* clientHandles, FILETIME* timeStamps, WORD* qualities, VARIANT* values,
                         HRESULT* errors) override;
  STDMETHOD(ExecuteWriteValues)(IKeldaGroup* source, DWORD count, const DWORD* serverHandles, IKeldaItem** items,
                                const VARIANT* values, HRESULT* errors) override;
  STDMETHOD(ExecuteWrite)(IKeldaGroup* source, DWORD count, const DWORD* serverHandles, IKeldaItem** items,
                          const VARIANT* values, const DWORD* qualityPresent, const WORD* qualities,
                          const DWORD* timeStampPresent, const FILETIME* timeStamps, HRESULT* errors) override;
  STDMETHOD(ExecuteReadOn)(IKeldaReadOperation* operation, IUnknown* runSource, DWORD count, DWORD* clientHandles,
                           FILETIME* timeStamps, WORD* qualities, VARIANT* values, HRESULT* errors) override;
  STDMETHOD(ExecuteWriteOn)(IKeldaWriteOperation* operation, IUnknown* runSource, DWORD count,
                            const VARIANT* values, const DWORD* qualityPresent, const WORD* qualities,
                            const DWORD* timeStampPresent, const FILETIME* timeStamps, HRESULT* errors) override;
  STDMETHOD(GetDormantTagCount)(DWORD* count) override { return NoTags(count); }
  STDMETHOD(GetRequestedTagCount)(DWORD* count) override { return NoTags(count); }
  STDMETHOD(GetExpiredTagCount)(DWORD* count) override { return NoTags(count); }
  STDMETHOD(GetGoodTagCount)(DWORD* count) override { return NoTags(count); }
  STDMETHOD(GetBadTagCount)(DWORD* count) override { return NoTags(count); }
  STDMETHOD(GetBackgroundExpiredTagCount)(DWORD* count) override { return NoTags(count); }
  STDMETHOD(GetTagCount)(DWORD* count) override { return NoTags(count); }
  STDMETHOD(GetForegroundOnlyTagCount)(DWORD* count) override { return NoTags(count); }
  STDMETHOD(GetBackgroundOnlyTagCount)(DWORD* count) override { return NoTags(count); }
  STDMETHOD(GetForegroundTagCount)(DWORD* count) override { return NoTags(count); }
  STDMETHOD(GetBackgroundTagCount)(DWORD* count) override { return NoTags(count); }
  // No channels yet: E_NOTIMPL, so tags stay without one.
  STDMETHOD(GetChannel)(LPCWSTR name, DWORD rate, IKeldaChannel** channel) override;
  // No events yet: E_NOTIMPL, which a write operation does not act on.
  STDMETHOD(FireSimpleEvent)(LPCWSTR, LPCWSTR, FILETIME, LPCWSTR, DWORD, DWORD, DWORD, const DWORD*,
                             const VARIANT*) override {
    return E_NOTIMPL;
  }
  STDMETHOD(FireTrackingEvent)(LPCWSTR, LPCWSTR, FILETIME, LPCWSTR, DWORD, DWORD, LPCWSTR, DWORD, const DWORD*,
                               const VARIANT*) override {
    return E_NOTIMPL;
  }

  bool IsStarted();

  // The class factories of the operations; derived scanners make their own.
  virtual HRESULT CreateReadOperation(IKeldaReadOperation** operation);
  virtual HRESULT CreateWriteOperation(IKeldaWriteOperation** operation);

 private:
  // Idle operations (ordered by address) and a semaphore whose count is the number of them.
  template <class I>
  struct SPool {
    SPool();
    ~SPool();
    HRESULT Fill(LONG size, COPCScanner* scanner, HRESULT (COPCScanner::*create)(I**));
    // Waits for an idle operation.
    CComPtr<I> Take();
    void Return(CComPtr<I> operation);

    std::map<I*, CComPtr<I>> idle;
    CRITICAL_SECTION lock;
    CSemaphoreHandle semaphore;
  };

  static HRESULT NoTags(DWORD* count);
  HRESULT RunRead(IKeldaReadOperation* operation, IKeldaGroup* source, DWORD count, const DWORD* serverHandles,
                  IKeldaItem** items, DWORD* clientHandles, FILETIME* timeStamps, WORD* qualities, VARIANT* values,
                  HRESULT* errors);
  HRESULT RunWrite(IKeldaWriteOperation* operation, IKeldaGroup* source, DWORD count, const DWORD* serverHandles,
                   IKeldaItem** items, const VARIANT* values, const DWORD* qualityPresent, const WORD* qualities,
                   const DWORD* timeStampPresent, const FILETIME* timeStamps, HRESULT* errors);

  CRITICAL_SECTION m_lock;  // the scanner lock, counted by its guards
  CComPtr<IKeldaComponent> m_component;
  CComPtr<IKeldaConfiguration> m_configuration;
  bool m_started = false;
  std::atomic<DWORD> m_trackingWrites{0};
  std::atomic<DWORD> m_writeAutoUpdateCache{1};
  SPool<IKeldaReadOperation> m_readPool;
  SPool<IKeldaWriteOperation> m_writePool;
};
