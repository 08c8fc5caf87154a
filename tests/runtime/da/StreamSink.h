#pragma once
// A client's DA 1.0 advise sink that keeps the streams it receives, from any thread.

#include <cstring>
#include <mutex>
#include <vector>

#include "opc/opcda.h"
#include "platform/com/ComObject.h"
#include "platform/com/dataobject.h"
#include "platform/com/global.h"
#include "tests/support/Eventually.h"

namespace quarnel::test {

class CLockedStreamSink : public CComObjectRootEx<CComMultiThreadModel>, public IAdviseSink {
 public:
  BEGIN_COM_MAP(CLockedStreamSink)
  COM_INTERFACE_ENTRY(IAdviseSink)
  END_COM_MAP()

  STDMETHOD_(void, OnDataChange)(FORMATETC*, STGMEDIUM* medium) override {
    if (medium == nullptr || medium->tymed != TYMED_HGLOBAL) return;
    const auto* data = static_cast<const BYTE*>(GlobalLock(medium->hGlobal));
    if (data == nullptr) return;
    std::vector<BYTE> stream(data, data + GlobalSize(medium->hGlobal));
    GlobalUnlock(medium->hGlobal);
    std::lock_guard<std::mutex> guard(m_lock);
    m_streams.push_back(std::move(stream));
  }
  STDMETHOD_(void, OnViewChange)(DWORD, LONG) override {}
  STDMETHOD_(void, OnRename)(IMoniker*) override {}
  STDMETHOD_(void, OnSave)() override {}
  STDMETHOD_(void, OnClose)() override {}

  std::vector<std::vector<BYTE>> Streams() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_streams;
  }
  // The data streams that complete a call: those of the group's own updates carry transaction ID 0, and
  // a loaded machine may deliver the first of them after the test has advised.
  std::vector<std::vector<BYTE>> Completions() {
    std::vector<std::vector<BYTE>> completions;
    for (std::vector<BYTE>& stream : Streams())
      if (TransactionID(stream) != 0) completions.push_back(std::move(stream));
    return completions;
  }
  // The data stream of the transaction, once it has arrived; empty when none did.
  std::vector<BYTE> Stream(DWORD transactionID) {
    std::vector<BYTE> found;
    Eventually([&] {
      for (std::vector<BYTE>& stream : Streams()) {
        if (TransactionID(stream) == transactionID) {
          found = std::move(stream);
          return true;
        }
      }
      return false;
    });
    return found;
  }

 private:
  static DWORD TransactionID(const std::vector<BYTE>& stream) {
    OPCGROUPHEADER header{};
    if (stream.size() < sizeof header) return 0;
    std::memcpy(&header, stream.data(), sizeof header);
    return header.dwTransactionID;
  }

  std::mutex m_lock;
  std::vector<std::vector<BYTE>> m_streams;
};

}  // namespace quarnel::test
