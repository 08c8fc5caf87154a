#pragma once
// A test server interface with a callback, their descriptions, and two connections joined by a
// socket pair inside one process (each end has its own peer id, so references, identities and
// disconnection behave as between two processes).

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/rpc/InterfaceDescription.h"
#include "platform/rpc/RpcConnection.h"

namespace rpc_test {

struct ITestCallback : IUnknown {
  QUARNEL_INTERFACE_ID(0x6A1C1001, 0x0000, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x01);
  STDMETHOD(Notify)(LONG value) PURE;

 protected:
  ~ITestCallback() = default;
};

struct ITestServer : IUnknown {
  QUARNEL_INTERFACE_ID(0x6A1C1002, 0x0000, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x02);
  STDMETHOD(Echo)(LONG value, LONG* echoed) PURE;
  STDMETHOD(EchoVariants)(DWORD count, const VARIANT* values, VARIANT** echoed) PURE;
  STDMETHOD(EchoText)(LPCWSTR text, LPWSTR* echoed) PURE;
  STDMETHOD(Advise)(ITestCallback* callback) PURE;
  // Calls the callback count times from a thread of the server's own and waits for it.
  STDMETHOD(Fire)(LONG count) PURE;
  STDMETHOD(Identity)(IUnknown* object, IUnknown** same) PURE;

 protected:
  ~ITestServer() = default;
};

// An event for tests: set once, waited on with a back-stop.
class Signal {
 public:
  void Set() {
    std::lock_guard<std::mutex> guard(lock_);
    set_ = true;
    changed_.notify_all();
  }
  bool Wait() {
    std::unique_lock<std::mutex> guard(lock_);
    return changed_.wait_for(guard, std::chrono::seconds(60), [this] { return set_; });
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool set_ = false;
};

class CTestServer : public CComObjectRootEx<CComMultiThreadModel>, public ITestServer {
 public:
  BEGIN_COM_MAP(CTestServer)
  COM_INTERFACE_ENTRY(ITestServer)
  END_COM_MAP()

  Signal* destroyed = nullptr;
  void FinalRelease() {
    if (destroyed != nullptr) destroyed->Set();
  }

  STDMETHOD(Echo)(LONG value, LONG* echoed) override {
    if (echoed == nullptr) return E_POINTER;
    *echoed = value;
    return S_OK;
  }
  STDMETHOD(EchoVariants)(DWORD count, const VARIANT* values, VARIANT** echoed) override {
    *echoed = static_cast<VARIANT*>(CoTaskMemAlloc(sizeof(VARIANT) * (count == 0 ? 1 : count)));
    for (DWORD i = 0; i < count; ++i) {
      VariantInit(&(*echoed)[i]);
      VariantCopy(&(*echoed)[i], &values[i]);
    }
    return S_OK;
  }
  STDMETHOD(EchoText)(LPCWSTR text, LPWSTR* echoed) override {
    if (text == nullptr) return E_INVALIDARG;
    const std::size_t length = std::wcslen(text);
    *echoed = static_cast<LPWSTR>(CoTaskMemAlloc((length + 1) * sizeof(wchar_t)));
    std::wmemcpy(*echoed, text, length + 1);
    return S_OK;
  }
  STDMETHOD(Advise)(ITestCallback* callback) override {
    std::lock_guard<std::mutex> guard(lock_);
    callback_ = callback;
    return S_OK;
  }
  STDMETHOD(Fire)(LONG count) override {
    CComPtr<ITestCallback> callback;
    {
      std::lock_guard<std::mutex> guard(lock_);
      callback = callback_;
    }
    if (!callback) return E_FAIL;
    HRESULT result = S_OK;
    std::thread([&] {
      for (LONG i = 0; i < count && SUCCEEDED(result); ++i) result = callback->Notify(i);
    }).join();
    return result;
  }
  STDMETHOD(Identity)(IUnknown* object, IUnknown** same) override {
    *same = object;
    if (object != nullptr) object->AddRef();
    return S_OK;
  }

 private:
  std::mutex lock_;
  CComPtr<ITestCallback> callback_;
};

class CTestCallback : public CComObjectRootEx<CComMultiThreadModel>, public ITestCallback {
 public:
  BEGIN_COM_MAP(CTestCallback)
  COM_INTERFACE_ENTRY(ITestCallback)
  END_COM_MAP()

  std::atomic<LONG> received{0};
  // Released inside the next notification, as a client that lets go of its server there.
  void ReleaseInside(IUnknown* reference) {
    std::lock_guard<std::mutex> guard(lock_);
    releaseInside.Attach(reference);
  }

  STDMETHOD(Notify)(LONG) override {
    ++received;
    CComPtr<IUnknown> dropped;
    {
      std::lock_guard<std::mutex> guard(lock_);
      dropped = std::move(releaseInside);
    }
    return S_OK;
  }

 private:
  std::mutex lock_;
  CComPtr<IUnknown> releaseInside;
};

void RegisterTestInterfaces();

// Two connection ends over a socket pair. The server end's peer is this process, or the one given:
// the credentials the calls it serves come with.
struct ConnectedPair {
  ConnectedPair();
  explicit ConnectedPair(const platform::rpc::SPeerCredentials& clientPeer);
  ~ConnectedPair();
  std::shared_ptr<platform::rpc::CRpcConnection> server;
  std::shared_ptr<platform::rpc::CRpcConnection> client;
  // Hands object to the client end as the server would in a reply: the client's proxy.
  template <class I>
  CComPtr<I> Import(IUnknown* object) {
    platform::rpc::CRpcWriter writer(server.get());
    platform::rpc::WriteInterface(writer, object, uuidof<I>());
    platform::rpc::CRpcReader reader(writer.Bytes().data(), writer.Bytes().size(), client.get());
    void* proxy = nullptr;
    platform::rpc::ReadInterface(reader, uuidof<I>(), &proxy);
    CComPtr<I> typed;
    typed.Attach(static_cast<I*>(proxy));
    return typed;
  }
};

template <class T>
CComPtr<T> MakeObject() {
  CComObject<T>* object = nullptr;
  CComObject<T>::CreateInstance(&object);
  return CComPtr<T>(object);
}

}  // namespace rpc_test
