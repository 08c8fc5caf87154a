#pragma once
// The toolkit scanner. It holds the component, its configuration and address space, keeps the tag
// cache (one tag per item ID in use, kept dormant for "DormantTime" after its last client and then
// collected on the component scheduler), and runs the device operations that clients ask for on its
// pools of 20 read and 5 write operations, filled once from the class factories when the scanner is
// made (so a derived scanner's pools hold its own operations). The pool locks are held only to take
// or return an operation, never while one runs.
//
// The scanner lock comes after a tag's client lock (a tag asks for its channel holding it): under
// the scanner lock no tag operation that takes its client lock is called, and tags leave the cache
// released outside the lock.

#include <atomic>
#include <map>
#include <string>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/kernel/sync.h"
#include "runtime/core/IKeldaAddressSpace.h"
#include "runtime/core/IKeldaComponent.h"
#include "runtime/core/IKeldaOperation.h"
#include "runtime/core/IKeldaTag.h"
#include "runtime/core/SemaphoreHandle.h"

inline constexpr LONG kReadPoolSize = 20;
inline constexpr LONG kWritePoolSize = 5;
inline constexpr DWORD kDefaultDormantTime = 600000;
inline constexpr DWORD kDefaultDormantCollectionRate = 10000;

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
  STDMETHOD(RequestTag)(LPCWSTR accessPath, LPCWSTR itemID, IUnknown* requester, IKeldaTag** tag) override;
  STDMETHOD(ReleaseTag)(IUnknown* requester, IKeldaTag* tag) override;
  STDMETHOD(RequestTagPublic)(LPCWSTR accessPath, LPCWSTR itemID, IKeldaTag** tag) override;
  STDMETHOD(ReleaseTagPublic)(IKeldaTag* tag) override;
  STDMETHOD(LookupTag)(LPCWSTR accessPath, LPCWSTR itemID, IKeldaTag** tag) override;
  STDMETHOD(GetAddressSpace)(IKeldaAddressSpace** addressSpace) override;
  STDMETHOD(QueryTag)(IKeldaTag* tag, DWORD* value) override;
  STDMETHOD(UpdateTagsByItemId)(DWORD count, const SKeldaTagUpdate* records) override;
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
  STDMETHOD(GetDormantTagCount)(DWORD* count) override;
  STDMETHOD(GetRequestedTagCount)(DWORD* count) override;
  STDMETHOD(GetExpiredTagCount)(DWORD* count) override;
  STDMETHOD(GetGoodTagCount)(DWORD* count) override;
  STDMETHOD(GetBadTagCount)(DWORD* count) override;
  STDMETHOD(GetBackgroundExpiredTagCount)(DWORD* count) override;
  STDMETHOD(GetTagCount)(DWORD* count) override;
  STDMETHOD(GetForegroundOnlyTagCount)(DWORD* count) override;
  STDMETHOD(GetBackgroundOnlyTagCount)(DWORD* count) override;
  STDMETHOD(GetForegroundTagCount)(DWORD* count) override;
  STDMETHOD(GetBackgroundTagCount)(DWORD* count) override;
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

  // The tag cache's class operations; derived scanners replace them.
  // Under the scanner lock: the valid tag of the item ID (S_OK) or none (S_FALSE, *tag null).
  virtual HRESULT FindTag(LPCWSTR accessPath, LPCWSTR itemID, IKeldaTag** tag);
  // Under the scanner lock: a new tag from the address space.
  virtual HRESULT CreateTag(LPCWSTR accessPath, LPCWSTR itemID, IKeldaTag** tag);
  virtual HRESULT OnTagRemoved(LPCWSTR itemID, IKeldaTag* tag);
  virtual HRESULT OnTagActivated(LPCWSTR itemID, IKeldaTag* tag);
  virtual HRESULT GetDormantTime(IKeldaTag* tag, DWORD* milliseconds);
  virtual HRESULT OnTagReleased(LPCWSTR itemID, IKeldaTag* tag);

  // One pass of the dormant collection (the scanner's task on the component scheduler): removes
  // the tags without clients whose last release is at least their dormant time ago. S_FALSE when
  // there were no dormant tags.
  HRESULT CollectDormantTags();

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

  using TagMap = std::multimap<std::wstring, CComPtr<IKeldaTag>>;

  static DWORD DormantCollectionCallback(void* context);
  // Under the scanner lock: OnTagRemoved and the entry's erasure; the map's reference goes to
  // *released, to be dropped after the lock is left.
  void RemoveTagEntry(TagMap::iterator entry, std::vector<CComPtr<IKeldaTag>>* released);
  // Under the scanner lock: moves every valid tag out of the cache (Stop).
  std::vector<std::pair<std::wstring, CComPtr<IKeldaTag>>> DetachValidTags();
  // Every cached tag, for the counts that ask the tags outside the scanner lock.
  std::vector<CComPtr<IKeldaTag>> SnapshotTags();
  template <class Predicate>
  HRESULT CountTags(DWORD* count, Predicate&& counts);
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

  // The tag cache, under the scanner lock. Keys compare exactly (letter case included).
  CComPtr<IKeldaAddressSpace> m_addressSpace;
  TagMap m_tags;
  DWORD m_dormantCount = 0;
  DWORD m_dormantTime = kDefaultDormantTime;
  DWORD m_dormantCollectionRate = kDefaultDormantCollectionRate;
  DWORD m_dormantTask = 0;
};
