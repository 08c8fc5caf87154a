/*
 * Each of the four callback methods hands its arguments to one private routine, which copies them
 * into a record, runs the test's action, appends the record and wakes the waiters. Callbacks may
 * arrive on other threads than the test's, so one mutex guards the records, the answer and the
 * action, and readers get copies. A test makes the sink, advises it on a group's connection point,
 * then waits for a number of calls and reads the records.
 */
#pragma once
// A client's IOPCDataCallback sink that records every call, answers what the test asks, can run a
// client action from inside each call, and lets a test wait for a number of calls.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "opc/opcda.h"
#include "platform/com/ComObject.h"
#include "platform/com/ComVariant.h"
#include "tests/support/Eventually.h"

namespace quarnel::test {

enum class ECallback { DataChange, ReadComplete, WriteComplete, CancelComplete };

// The vectors run parallel to handles where the call supplies them. A write completion leaves
// values and qualities empty, and a cancel completion leaves all four empty. Time stamps are not
// kept.
struct SCallbackRecord {
  ECallback kind = ECallback::DataChange;
  DWORD transactionID = 0;
  OPCHANDLE group = 0;
  HRESULT masterQuality = S_OK;
  HRESULT masterError = S_OK;
  std::vector<OPCHANDLE> handles;
  std::vector<CComVariant> values;
  std::vector<WORD> qualities;
  std::vector<HRESULT> errors;
};

class CRecordingDataSink : public CComObjectRootEx<CComMultiThreadModel>, public IOPCDataCallback {
 public:
  BEGIN_COM_MAP(CRecordingDataSink)
  COM_INTERFACE_ENTRY(IOPCDataCallback)
  END_COM_MAP()

  static CComPtr<IUnknown> Make(CRecordingDataSink** sink) {
    CComObject<CRecordingDataSink>* created = nullptr;
    EXPECT_EQ(CComObject<CRecordingDataSink>::CreateInstance(&created), S_OK);
    *sink = created;
    // The object starts with no reference and this pointer takes the first. The raw pointer given
    // through sink owns none, so it is valid only while the returned pointer or a connection keeps
    // the object alive.
    return CComPtr<IUnknown>(created->GetUnknown());
  }

  // What every call answers from now on.
  void SetAnswer(HRESULT answer) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_answer = answer;
  }
  // Run inside every call, with no lock of the sink held, before the call counts as recorded (so a
  // test that waited for the call finds the action done).
  void SetAction(std::function<void(const SCallbackRecord&)> action) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_action = std::move(action);
  }

  // Waits until at least count calls were recorded; false after the back-stop.
  bool WaitFor(size_t count) {
    std::unique_lock<std::mutex> guard(m_lock);
    // The count covers all calls since the sink was made, so two further calls are awaited with
    // Count() + 2. Calls recorded before the wait satisfy it at once, because the predicate is
    // tested first.
    return m_changed.wait_for(guard, std::chrono::milliseconds(kBackstopMs), [&] { return m_records.size() >= count; });
  }
  std::vector<SCallbackRecord> Records() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_records;
  }
  size_t Count() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_records.size();
  }

  STDMETHOD(OnDataChange)(DWORD transactionID, OPCHANDLE group, HRESULT masterQuality, HRESULT masterError,
                          DWORD count, OPCHANDLE* handles, VARIANT* values, WORD* qualities, FILETIME*,
                          HRESULT* errors) override {
    return Record(ECallback::DataChange, transactionID, group, masterQuality, masterError, count, handles, values,
                  qualities, errors);
  }
  STDMETHOD(OnReadComplete)(DWORD transactionID, OPCHANDLE group, HRESULT masterQuality, HRESULT masterError,
                            DWORD count, OPCHANDLE* handles, VARIANT* values, WORD* qualities, FILETIME*,
                            HRESULT* errors) override {
    return Record(ECallback::ReadComplete, transactionID, group, masterQuality, masterError, count, handles, values,
                  qualities, errors);
  }
  STDMETHOD(OnWriteComplete)(DWORD transactionID, OPCHANDLE group, HRESULT masterError, DWORD count,
                             OPCHANDLE* handles, HRESULT* errors) override {
    return Record(ECallback::WriteComplete, transactionID, group, S_OK, masterError, count, handles, nullptr, nullptr,
                  errors);
  }
  STDMETHOD(OnCancelComplete)(DWORD transactionID, OPCHANDLE group) override {
    return Record(ECallback::CancelComplete, transactionID, group, S_OK, S_OK, 0, nullptr, nullptr, nullptr, nullptr);
  }

 private:
  HRESULT Record(ECallback kind, DWORD transactionID, OPCHANDLE group, HRESULT masterQuality, HRESULT masterError,
                 DWORD count, const OPCHANDLE* handles, const VARIANT* values, const WORD* qualities,
                 const HRESULT* errors) {
    SCallbackRecord record;
    record.kind = kind;
    record.transactionID = transactionID;
    record.group = group;
    record.masterQuality = masterQuality;
    record.masterError = masterError;
    for (DWORD i = 0; i < count; ++i) {
      record.handles.push_back(handles[i]);
      // Copies the VARIANT with its contents, since the caller's arrays need not outlive the call.
      if (values != nullptr) record.values.emplace_back(values[i]);
      if (qualities != nullptr) record.qualities.push_back(qualities[i]);
      if (errors != nullptr) record.errors.push_back(errors[i]);
    }
    std::function<void(const SCallbackRecord&)> action;
    HRESULT answer = S_OK;
    {
      std::lock_guard<std::mutex> guard(m_lock);
      // Working on a copy lets the action call SetAction, Records or Count without deadlocking on
      // this non-recursive mutex. It also means that SetAction does not wait for an action already
      // running, and that an answer set inside the action applies from the next call.
      action = m_action;
      answer = m_answer;
    }
    if (action) action(record);
    {
      std::lock_guard<std::mutex> guard(m_lock);
      // Records stand in the order their actions finished: a call nested inside an action precedes
      // the outer one. The move must follow the action, which reads the record.
      m_records.push_back(std::move(record));
    }
    m_changed.notify_all();
    return answer;
  }

  std::mutex m_lock;
  std::condition_variable m_changed;
  std::vector<SCallbackRecord> m_records;
  HRESULT m_answer = S_OK;
  std::function<void(const SCallbackRecord&)> m_action;
};

// Advises sink on the group's IOPCDataCallback connection point; the cookie, 0 when that failed.
inline DWORD AdviseDataCallback(IUnknown* group, IUnknown* sink, IConnectionPoint** point) {
  CComPtr<IConnectionPointContainer> container;
  EXPECT_EQ(group->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container)), S_OK);
  DWORD cookie = 0;
  // Advise is reached only with a connection point in hand. The caller owns the reference left in
  // point, even when Advise fails.
  if (!container || container->FindConnectionPoint(IID_IOPCDataCallback, point) != S_OK ||
      (*point)->Advise(sink, &cookie) != S_OK)
    return 0;
  return cookie;
}

}  // namespace quarnel::test
