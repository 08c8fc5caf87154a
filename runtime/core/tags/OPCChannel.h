#pragma once
// The toolkit channel: polls its (tag, cache key) entries every update-rate milliseconds on the DA
// scheduler with a read operation of its own, which it hands the entry list only when the list
// changed (or after Trigger), because every hand-over makes the tags prepare their device access
// again. Tags queue additions and removals; a refresh pass applies them. The first pass that
// finds no entry left stops the channel for good: its task and operation go, it leaves the
// scanner's map and every later AddItem answers E_ABORT, so a tag never joins a stopped channel.
//
// Entries are a set: adding a (tag, key) that is already there, or already queued, changes
// nothing, so one removal always takes it out and an emptied channel stops. They are handed over
// in the order of the tag's address, then the key.
//
// Locks, in this order: the refresh lock (one pass, the stop, binding the operation), the pending
// lock (queued changes, the stop decision, the scanner pointer), the item lock (the entries). Stop
// runs under the refresh lock alone and takes the scanner lock; the pause gate is awaited before
// any of these.

#include <atomic>
#include <string>

#include "platform/com/ComObject.h"
#include "platform/kernel/sync.h"
#include "runtime/core/tags/ChannelEntries.h"
#include "runtime/core/util/EventHandle.h"
#include "runtime/core/tags/IKeldaChannel.h"
#include "runtime/core/tags/IKeldaOperation.h"
#include "runtime/core/tags/IKeldaScanner.h"
#include "runtime/core/tags/IKeldaTag.h"

// The shortest update rate of a channel in milliseconds.
inline constexpr DWORD kMinimumUpdateRate = 2;

class COPCChannel : public CComObjectRootEx<CComMultiThreadModel>, public IKeldaChannel {
 public:
  BEGIN_COM_MAP(COPCChannel)
  COM_INTERFACE_ENTRY(IKeldaChannel)
  END_COM_MAP()

  COPCChannel();
  ~COPCChannel() override;

  // IKeldaChannel
  STDMETHOD(Start)() override;
  STDMETHOD(SetScanner)(IKeldaScanner* scanner) override;
  STDMETHOD(SetUpdateRate)(DWORD rate) override;
  STDMETHOD(SetName)(LPCWSTR name) override;
  STDMETHOD(GetUpdateRate)(DWORD* rate) override;
  STDMETHOD(GetItemCount)(DWORD* count) override;
  STDMETHOD(AddItem)(IKeldaTag* tag, DWORD key) override;
  STDMETHOD(RemoveItem)(IKeldaTag* tag, DWORD key) override;
  STDMETHOD(RemoveTag)(IKeldaTag* tag) override;
  STDMETHOD(Trigger)() override;

  // The read operation's Refresh: every entry read into its tag's cache.
  virtual HRESULT RunRead();
  // Hands a copy of the entries to the read operation; E_OUTOFMEMORY (counted).
  virtual HRESULT Snapshot();
  // Cancels the refresh, releases the operation, leaves the scanner's map. Under the refresh lock.
  virtual HRESULT Stop();
  // One pass: waits at the scanner's pause gate, applies the queued changes, reads.
  virtual HRESULT RefreshPass();
  // Adds the periodic refresh task to the DA scheduler; whether it was added.
  virtual bool ScheduleRefresh();
  // Whether a task was removed.
  virtual bool CancelRefresh();

  bool IsStopped() const { return m_stopped.load(); }

 protected:
  // Set when the refresh task was scheduled; the task's handle, 0 when none.
  std::atomic<bool> m_running{false};
  std::atomic<DWORD> m_refreshTask{0};

 private:
  static DWORD RefreshCallback(void* context);
  // Under the refresh lock: whether the entries changed and whether the channel still polls.
  HRESULT ApplyPendingChanges(bool* changed, bool* active);
  CComPtr<IKeldaScanner> ScannerRef();
  // Under the refresh lock: binds the read operation to the scanner once.
  HRESULT BindReadOperation();

  CComPtr<IKeldaScanner> m_scanner;  // under the pending lock
  std::atomic<DWORD> m_updateRate{0};
  std::wstring m_name;
  std::atomic<bool> m_stopped{false};  // set under the pending lock when the stop is decided
  CComPtr<IKeldaReadOperation> m_readOperation;  // set by Start, then under the refresh lock
  bool m_operationBound = false;                 // under the refresh lock
  // The current entries under the item lock, the queued changes under the pending lock.
  CChannelEntries m_entries;
  // Additions queued since the last pass (a pair queued twice counts twice), written under the
  // pending lock and read under the item lock alone.
  std::atomic<size_t> m_queuedAdditions{0};
  CRITICAL_SECTION m_itemLock;
  CRITICAL_SECTION m_refreshLock;
  CEventHandle m_trigger;
  CRITICAL_SECTION m_pendingLock;
};
