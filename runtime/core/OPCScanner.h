#pragma once
// The toolkit scanner. Here it holds the component and the configuration it is given, answers its
// tag counts (no tags yet) and runs the device operations that clients ask for on its pools of 20
// read and 5 write operations, filled once from the class factories when the scanner is made (so
// a derived scanner's pools hold its own operations). The pool locks are held only to take or
// return an operation, never while one runs.
//
// It also starts the device side with the first scan client and stops it ScannerStopDelay after
// the last, keeps the channels by name (several under one name once the first are full), serves
// its periodic clients with one task at their shortest period, holds the pause gate, and builds
// the Alarms and Events records that it hands to the A&E subcomponent.

#include <atomic>
#include <map>
#include <string>
#include <utility>

#include "platform/com/ComObject.h"
#include "platform/kernel/sync.h"
#include "runtime/core/EventHandle.h"
#include "runtime/core/IKeldaChannel.h"
#include "runtime/core/IKeldaComponent.h"
#include "runtime/core/IKeldaEvent.h"
#include "runtime/core/IKeldaOperation.h"
#include "runtime/core/SemaphoreHandle.h"

inline constexpr LONG kReadPoolSize = 20;
inline constexpr LONG kWritePoolSize = 5;
// The periodic period that stands for no periodic work.
inline constexpr DWORD kNoPeriodicWork = 0xFFFFFFFF;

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
  bool IsStarted();

  // The class factories of the operations; derived scanners make their own.
  virtual HRESULT CreateReadOperation(IKeldaReadOperation** operation);
  virtual HRESULT CreateWriteOperation(IKeldaWriteOperation** operation);

  // --- scanning, channels, periodic work and events ---
  // Lock order: a channel's refresh lock, the scanner lock, a channel's pending or item lock; the
  // scanner never takes a channel's refresh lock. scanLock and the periodic locks
  // (periodicClientsLock before periodicTaskLock) are taken under no other scanner lock.
  STDMETHOD(GetChannel)(LPCWSTR name, DWORD rate, IKeldaChannel** channel) override;
  STDMETHOD(ReleaseChannel)(LPCWSTR name, IKeldaChannel* channel) override;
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

  // --- scanning, channels, periodic work and events ---
  void InitScanning();
  void TermScanning();
  using ChannelSet = std::map<IKeldaChannel*, CComPtr<IKeldaChannel>>;
  class CDelayedStop;

  // The settings read at the start.
  void ReadScanSettings(IKeldaComponent* component);
  // Under scanLock: the device side stops now; scanning clears when it did.
  HRESULT StopDeviceNow();
  void OnDelayedStop(const CDelayedStop* stop);
  // Removes a pending delayed stop at the scanner's stop and stops the device side at once.
  void StopPendingDelayedStop();
  // Empties the channel map under the scanner lock; the caller releases what it got.
  std::map<std::wstring, ChannelSet> DetachChannels();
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

  std::map<std::wstring, ChannelSet> m_channels;  // under the scanner lock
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
