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
//
// It also starts the device side with the first scan client and stops it ScannerStopDelay after
// the last, keeps the channels by name (several under one name once the first are full), serves
// its periodic clients with one task at their shortest period, holds the pause gate, and builds
// the Alarms and Events records that it hands to the A&E subcomponent.

#include <atomic>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/kernel/sync.h"
#include "runtime/core/util/EventHandle.h"
#include "runtime/core/interfaces/IKeldaAddressSpace.h"
#include "runtime/core/tags/IKeldaChannel.h"
#include "runtime/core/process/IKeldaComponent.h"
#include "runtime/core/interfaces/IKeldaEvent.h"
#include "runtime/core/tags/IKeldaOperation.h"
#include "runtime/core/tags/IKeldaTag.h"
#include "runtime/core/util/SemaphoreHandle.h"
#include "runtime/core/util/SharedText.h"
#include "runtime/core/tags/TagTable.h"

inline constexpr LONG kReadPoolSize = 20;
inline constexpr LONG kWritePoolSize = 5;
inline constexpr DWORD kDefaultDormantTime = 600000;
inline constexpr DWORD kDefaultDormantCollectionRate = 10000;
// The periodic period that stands for no periodic work.
inline constexpr DWORD kNoPeriodicWork = 0xFFFFFFFF;

// How the DA layer makes a group's subscription bound to the component, the scanner and its
// owner (in that order); registered by that layer before it makes any group.
using SubscriptionCreator = HRESULT (*)(IKeldaComponent* component, IKeldaScanner* scanner, IUnknown* owner,
                                        IUnknown** subscription);
void SetSubscriptionCreator(SubscriptionCreator creator);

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
  STDMETHOD(RequestResolvedTag)(LPCWSTR accessPath, LPCWSTR itemID, IUnknown* requester, CResolvedItemPath* resolved,
                                IKeldaTag** tag) override;
  STDMETHOD(ReserveTags)(DWORD count) override;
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

  bool IsStarted();

  // The tag cache's class operations; derived scanners replace them.
  // Under the scanner lock: the valid tag of the item ID (S_OK) or none (S_FALSE, *tag null).
  virtual HRESULT FindTag(LPCWSTR accessPath, LPCWSTR itemID, IKeldaTag** tag);
  // Under the scanner lock: a new tag from the address space.
  virtual HRESULT CreateTag(LPCWSTR accessPath, LPCWSTR itemID, IKeldaTag** tag);
  // The same on a path that the address space resolved; resolved may be null.
  HRESULT CreateTagOnPath(LPCWSTR accessPath, LPCWSTR itemID, CResolvedItemPath* resolved, IKeldaTag** tag);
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

  // --- scanning, channels, periodic work and events ---
  // Lock order: a channel's refresh lock, the scanner lock, a channel's pending or item lock; the
  // scanner never takes a channel's refresh lock. scanLock and the periodic locks
  // (periodicClientsLock before periodicTaskLock) are taken under no other scanner lock.
  STDMETHOD(GetChannel)(LPCWSTR name, DWORD rate, IKeldaChannel** channel) override;
  STDMETHOD(ReleaseChannel)(LPCWSTR name, IKeldaChannel* channel) override;
  STDMETHOD(CreateSubscription)(IUnknown* owner, IUnknown** subscription) override;
  STDMETHOD(RemoveSubscription)(IUnknown* subscription) override;
  STDMETHOD(AddScanClient)() override;
  STDMETHOD(RemoveScanClient)() override;
  STDMETHOD(Pause)() override;
  STDMETHOD(Resume)() override;
  STDMETHOD(WaitWhilePaused)() override;
  STDMETHOD(AddPeriodicClient)(IUnknown* client, DWORD period) override;
  STDMETHOD(RemovePeriodicClient)(IUnknown* client) override;
  STDMETHOD(ChangePeriodicClientRate)(IUnknown* client, DWORD period) override;
  // The events run on the caller's thread and take no scanner lock.
  STDMETHOD(FireEvent)(LPCWSTR source, LPCWSTR area, FILETIME time, LPCWSTR message, DWORD eventType,
                       DWORD categoryID, DWORD severity, LPCWSTR actorID, LPCWSTR conditionName,
                       LPCWSTR subconditionName, WORD changeMask, WORD newState, WORD quality, BOOL ackRequired,
                       FILETIME activeTime, DWORD cookie, DWORD attributeCount, const DWORD* attributeIDs,
                       const VARIANT* attributeValues) override;
  STDMETHOD(FireSimpleEvent)(LPCWSTR source, LPCWSTR area, FILETIME time, LPCWSTR message, DWORD categoryID,
                             DWORD severity, DWORD attributeCount, const DWORD* attributeIDs,
                             const VARIANT* attributeValues) override;
  STDMETHOD(FireTrackingEvent)(LPCWSTR source, LPCWSTR area, FILETIME time, LPCWSTR message, DWORD categoryID,
                               DWORD severity, LPCWSTR actorID, DWORD attributeCount, const DWORD* attributeIDs,
                               const VARIANT* attributeValues) override;
  STDMETHOD(FireConditionEvent)(LPCWSTR source, LPCWSTR area, FILETIME time, LPCWSTR message, DWORD categoryID,
                                DWORD severity, LPCWSTR actorID, LPCWSTR conditionName, LPCWSTR subconditionName,
                                WORD changeMask, WORD newState, WORD quality, BOOL ackRequired, FILETIME activeTime,
                                DWORD cookie, DWORD attributeCount, const DWORD* attributeIDs,
                                const VARIANT* attributeValues) override;

  virtual HRESULT CreateChannel(IKeldaChannel** channel);
  // The component's A&E subcomponent as IKeldaAEComponent: its failure (E_FAIL when there is
  // none), E_NOINTERFACE when it lacks the interface.
  virtual HRESULT GetEventComponent(IKeldaAEComponent** events);
  // Under periodicClientsLock: (re)schedules the periodic task at periodicPeriod, running it at
  // once; removes it.
  virtual HRESULT SchedulePeriodicWork();
  virtual HRESULT CancelPeriodicWork();
  // The hook in which a derived scanner serves its periodic clients; waits at the pause gate.
  virtual HRESULT PeriodicWork();
  // The device side; nothing in the toolkit scanner.
  virtual HRESULT StartDevice() { return S_OK; }
  virtual HRESULT StopDevice() { return S_OK; }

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

  static DWORD DormantCollectionCallback(void* context);
  // Under the scanner lock: OnTagRemoved and the erasure of the tag's entry under itemID; the
  // cache's reference goes to *released, to be dropped after the lock is left.
  void RemoveTagEntry(const CTagTable::SHashedID& itemID, IKeldaTag* tag,
                      std::vector<CComPtr<IKeldaTag>>* released);
  // Under the scanner lock: moves every valid tag out of the cache (Stop).
  std::vector<CTagTable::SEntry> DetachValidTags();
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

  // The tag cache, under the scanner lock. Keys compare exactly (letter case included); a key
  // shares its text with the tag's item ID when they are equal.
  CComPtr<IKeldaAddressSpace> m_addressSpace;
  CTagTable m_tags;
  // The ID that RequestResolvedTag hashed, with the text it came as, while its FindTag runs.
  struct SRequestedID {
    LPCWSTR text;
    CTagTable::SHashedID id;
  };
  const SRequestedID* m_requested = nullptr;
  DWORD m_dormantCount = 0;
  DWORD m_dormantTime = kDefaultDormantTime;
  DWORD m_dormantCollectionRate = kDefaultDormantCollectionRate;
  DWORD m_dormantTask = 0;

  // --- scanning, channels, periodic work and events ---
  void InitScanning();
  void TermScanning();
  // A name's channels, and the one last given out, asked first: tags join by the thousand while a
  // group is activated, and the full channels before it need not be asked again for each.
  struct SChannelSet {
    std::map<IKeldaChannel*, CComPtr<IKeldaChannel>> channels;
    IKeldaChannel* lastGiven = nullptr;  // one of channels, or null
  };
  // Looked up by the caller's text without a key copy.
  using ChannelMap = std::map<std::wstring, SChannelSet, std::less<>>;
  class CDelayedStop;

  // The settings read at the start.
  void ReadScanSettings(IKeldaComponent* component);
  // Under scanLock: the device side stops now; scanning clears when it did.
  HRESULT StopDeviceNow();
  void OnDelayedStop(const CDelayedStop* stop);
  // Removes a pending delayed stop at the scanner's stop and stops the device side at once.
  void StopPendingDelayedStop();
  // Empties the channel map under the scanner lock; the caller releases what it got.
  ChannelMap DetachChannels();
  // Under periodicClientsLock: the shortest stored period (0xFFFFFFFF when none).
  DWORD ShortestPeriod() const;
  void ReschedulePeriodicWork(DWORD shortest);
  static DWORD PeriodicCallback(void* context);
  // Event firing shared by the three kinds: the record of the category's kind, its common fields
  // set, then fill (the kind's own fields) and the attributes; fired when all succeeded.
  template <class Fill>
  HRESULT FireEventOfKind(LPCWSTR source, LPCWSTR area, FILETIME time, LPCWSTR message, DWORD categoryID,
                          DWORD severity, DWORD attributeCount, const DWORD* attributeIDs,
                          const VARIANT* attributeValues, Fill fill);

  ChannelMap m_channels;  // under the scanner lock
  std::map<IUnknown*, CComPtr<IUnknown>> m_subscriptions;  // by identity, under the scanner lock
  DWORD m_scanClientCount = 0;                    // under scanLock
  std::atomic<bool> m_scanning{false};            // written under scanLock

 protected:
  // Settings read at the start.
  std::atomic<DWORD> m_channelMaxTags{1000};
  std::atomic<DWORD> m_scannerStopDelay{0};

 private:
  DWORD m_stopTask = 0;  // under scanLock
  CRITICAL_SECTION m_scanLock;
  DWORD m_periodicPeriod = kNoPeriodicWork;  // under periodicClientsLock
  DWORD m_periodicTask = 0;                  // under periodicTaskLock
  CRITICAL_SECTION m_periodicTaskLock;
  std::map<IUnknown*, std::pair<CComPtr<IUnknown>, DWORD>> m_periodicClients;
  CRITICAL_SECTION m_periodicClientsLock;
  CEventHandle m_pauseGate;  // manual reset; signalled while not paused
};
