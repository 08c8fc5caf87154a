#pragma once
// The asynchronous requests of a group, one class per kind of call. The base keeps what every kind
// needs (group, subscription, scanner, IDs, the accepted items and their result arrays) and runs
// the request once on a DA scheduler worker; each kind's Execute does its read, write, refresh or
// cancel and hands the result to the subscription, which calls the client.
//
// Lifecycle: new, queued (Schedule), then either running (its task won) or withdrawn (a cancel or
// the group's removal won); the state changes by compare-and-swap, so the two never both happen.
// A queued request is kept by its task, the group's pending maps and the ID tables; running or
// withdrawn, it leaves all of them exactly once.
//
// Locks: the request lock guards the fields while the group's entry point sets the request up
// (under the group's locks) and while a cancel withdraws it; it is never held while the request
// calls the group, so it stays after the group's locks. Execute takes no lock: the run that won
// the race against Withdraw is the only thread that touches the request from then on.

#include <atomic>
#include <vector>

#include "opc/opcda.h"
#include "platform/com/ComObject.h"
#include "platform/com/dataobject.h"
#include "platform/kernel/sync.h"
#include "runtime/core/process/CallerAccess.h"
#include "runtime/core/tags/IKeldaScanner.h"
#include "runtime/da/DataStream.h"
#include "runtime/da/IKeldaAsyncRequest.h"
#include "runtime/da/IKeldaDAGroup.h"
#include "runtime/da/IKeldaDAItem.h"
#include "runtime/da/IKeldaSubscription.h"

class COPCAsyncRequest : public CComObjectRootEx<CComMultiThreadModel>, public IKeldaAsyncRequest {
 public:
  BEGIN_COM_MAP(COPCAsyncRequest)
  COM_INTERFACE_ENTRY(IKeldaAsyncRequest)
  END_COM_MAP()

  COPCAsyncRequest();
  ~COPCAsyncRequest() override;
  void FinalRelease();

  // IKeldaAsyncRequest (Execute is each kind's)
  STDMETHOD(CheckCallback)() override;
  STDMETHOD(GetCancelID)(DWORD* id) override;
  STDMETHOD(GetTransactionID)(DWORD* id) override;
  STDMETHOD(Schedule)() override;
  STDMETHOD(SetClientTransactionID)(DWORD id) override;
  STDMETHOD(GetClientTransactionID)(DWORD* id) override;
  STDMETHOD(SetGroup)(IKeldaDAGroup* group) override;
  STDMETHOD(SetItems)(DWORD count, const DWORD* serverHandles, const VARIANT* values, HRESULT** errors,
                      DWORD* accepted) override;
  STDMETHOD(SetSource)(DWORD source) override;
  STDMETHOD(SetTarget)(IKeldaAsyncRequest* request) override;
  STDMETHOD(Register)() override;
  STDMETHOD(Unregister)() override;
  STDMETHOD(Withdraw)() override;
  STDMETHOD(SetConnection)(DWORD connection) override;

 protected:
  // Releases the items and empties every array.
  void FreeArrays();
  // The accepted items as the scanner and the group take them.
  std::vector<IKeldaItem*> ItemPointers() const;
  std::vector<IKeldaDAItem*> DAItemPointers() const;
  // Every accepted item's error set to a failure of the whole call: the items' entries would
  // still hold the S_OK they started with, and the completion would report a failed call as done.
  void FailAll(HRESULT error);
  // Keeps the accepted items whose flag is set, in their order, with their entries of every array.
  void KeepItems(const std::vector<bool>& keep);
  // The stream formats a DA 1.0 kind sends; none for the others.
  virtual bool AcceptsFormat(CLIPFORMAT format) const;
  // The accepted items' arrays as a stream's items.
  SStreamItems AcceptedItems();
  // One stream to the DA 1.0 connection, under the transaction ID the caller got back.
  HRESULT SendStream(HRESULT status, const SStreamItems& items);
  // The completion of a refresh that could not be read: every active item with the error. The
  // client holds the cancel ID and waits for it, as a failed read completes too.
  HRESULT SendRefreshFailure(HRESULT error);

  CComPtr<IKeldaDAGroup> m_group;
  CComPtr<IKeldaSubscription> m_subscription;
  CComPtr<IKeldaScanner> m_scanner;
  DWORD m_source = OPC_DS_CACHE;
  DWORD m_clientTransactionID = 0;
  DWORD m_transactionID = 0;
  DWORD m_cancelID = 0;
  // The accepted items, in request order, with the requested index each came from.
  std::vector<CComPtr<IKeldaDAItem>> m_items;
  std::vector<DWORD> m_requestIndexes;
  std::vector<DWORD> m_clientHandles;
  std::vector<DWORD> m_serverHandles;
  std::vector<FILETIME> m_timeStamps;
  std::vector<WORD> m_qualities;
  std::vector<VARIANT> m_values;  // read results or the values to write
  std::vector<HRESULT> m_errors;
  CComPtr<IKeldaAsyncRequest> m_target;
  DWORD m_connection = 0;
  CRITICAL_SECTION m_lock;

 private:
  enum EState : int { kNew, kQueued, kRunning, kWithdrawn };
  // The group and the keys of its pending maps, read under the lock for a call without it.
  struct SPending {
    CComPtr<IKeldaDAGroup> group;
    DWORD transactionID;
    DWORD cancelID;
  };
  SPending Pending();
  HRESULT ReadID(const DWORD& field, DWORD* id);
  static DWORD RunTask(void* context);
  void Run();
  // Removes the task from the DA scheduler; false when it was no longer known.
  bool CancelTask();

  // The client that queued the request: it runs with that client's rights (Schedule sets it
  // before the task exists; only the task reads it).
  SCallerRights m_caller;
  std::atomic<DWORD> m_taskHandle{0};
  std::atomic<EState> m_state{kNew};
  BOOL m_registered = FALSE;
};

// DA 2.0 read: always from the device, then OnReadComplete.
class COPCAsyncRead2 : public COPCAsyncRequest {
 public:
  STDMETHOD(Execute)() override;
};

// DA 2.0 write, then OnWriteComplete.
class COPCAsyncWrite2 : public COPCAsyncRequest {
 public:
  STDMETHOD(Execute)() override;
};

// DA 2.0 refresh: every active item as one OnDataChange with the client's transaction ID.
class COPCAsyncRefresh2 : public COPCAsyncRequest {
 public:
  STDMETHOD(Execute)() override;
};

// DA 2.0 cancel of a withdrawn request: OnCancelComplete with that request's transaction ID.
class COPCAsyncCancel2 : public COPCAsyncRequest {
 public:
  STDMETHOD(Execute)() override;
};

// DA 3.0 read with a maximum age per item, then OnReadComplete.
class COPCAsync3ReadMaxAge : public COPCAsyncRequest, public IKeldaAsync3ReadMaxAge {
 public:
  BEGIN_COM_MAP(COPCAsync3ReadMaxAge)
  COM_INTERFACE_ENTRY(IKeldaAsyncRequest)
  COM_INTERFACE_ENTRY(IKeldaAsync3ReadMaxAge)
  END_COM_MAP()

  STDMETHOD(Execute)() override;
  STDMETHOD(SetMaxAges)(DWORD count, const DWORD* maxAges) override;

 private:
  std::vector<DWORD> m_maxAges;
};

// DA 3.0 write of values, qualities and time stamps, then OnWriteComplete.
class COPCAsync3WriteVQT : public COPCAsyncRequest, public IKeldaAsync3WriteVQT {
 public:
  BEGIN_COM_MAP(COPCAsync3WriteVQT)
  COM_INTERFACE_ENTRY(IKeldaAsyncRequest)
  COM_INTERFACE_ENTRY(IKeldaAsync3WriteVQT)
  END_COM_MAP()

  ~COPCAsync3WriteVQT() override;
  STDMETHOD(Execute)() override;
  STDMETHOD(SetVQTs)(DWORD count, HRESULT* errors, const OPCITEMVQT* values, DWORD* accepted) override;

 private:
  std::vector<OPCITEMVQT> m_vqts;
};

// DA 3.0 refresh of every active item with one maximum age, as one OnDataChange.
class COPCAsync3RefreshMaxAge : public COPCAsyncRequest, public IKeldaAsync3RefreshMaxAge {
 public:
  BEGIN_COM_MAP(COPCAsync3RefreshMaxAge)
  COM_INTERFACE_ENTRY(IKeldaAsyncRequest)
  COM_INTERFACE_ENTRY(IKeldaAsync3RefreshMaxAge)
  END_COM_MAP()

  STDMETHOD(Execute)() override;
  STDMETHOD(SetMaxAge)(DWORD maxAge) override;

 private:
  DWORD m_maxAge = 0;
};

// DA 1.0 read from the cache or the device, sent as a data stream to one connection.
class COPCAsyncRead : public COPCAsyncRequest {
 public:
  STDMETHOD(Execute)() override;

 protected:
  bool AcceptsFormat(CLIPFORMAT format) const override;
};

// DA 1.0 write, sent as a write-complete stream to one connection.
class COPCAsyncWrite : public COPCAsyncRequest {
 public:
  STDMETHOD(Execute)() override;

 protected:
  bool AcceptsFormat(CLIPFORMAT format) const override;
};

// DA 1.0 refresh: every active item as one data stream to one connection.
class COPCAsyncRefresh : public COPCAsyncRequest {
 public:
  STDMETHOD(Execute)() override;

 protected:
  bool AcceptsFormat(CLIPFORMAT format) const override;
};
