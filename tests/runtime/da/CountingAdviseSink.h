/*
 * Raises an atomic counter on each OnDataChange and answers the other IAdviseSink methods by doing
 * nothing, so a test can read the number while the server is still notifying from a thread of its
 * own.
 */
#pragma once
// An advise sink that counts its notifications, from any thread.

#include <atomic>

#include "platform/com/ComObject.h"
#include "platform/com/dataobject.h"

namespace quarnel::test {

class CCountingAdviseSink : public CComObjectRootEx<CComMultiThreadModel>, public IAdviseSink {
 public:
  BEGIN_COM_MAP(CCountingAdviseSink)
  COM_INTERFACE_ENTRY(IAdviseSink)
  END_COM_MAP()

  STDMETHOD_(void, OnDataChange)(FORMATETC*, STGMEDIUM*) override { ++notifications; }
  STDMETHOD_(void, OnViewChange)(DWORD, LONG) override {}
  STDMETHOD_(void, OnRename)(IMoniker*) override {}
  STDMETHOD_(void, OnSave)() override {}
  STDMETHOD_(void, OnClose)() override {}

  std::atomic<int> notifications{0};
};

}  // namespace quarnel::test
