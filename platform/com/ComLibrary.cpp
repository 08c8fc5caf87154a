// COM library initialisation, the task allocator and disconnection.

#include <cstdlib>

#include "platform/com/ComObject.h"
#include "platform/com/objbase.h"
#include "platform/rpc/ExportTable.h"
#include "platform/rpc/ProxyIdentity.h"

namespace {
// Only the multithreaded apartment exists, so initialisation only counts per thread.
thread_local ULONG t_initCount = 0;
}  // namespace

HRESULT CoInitializeEx(LPVOID, DWORD) { return t_initCount++ == 0 ? S_OK : S_FALSE; }

HRESULT CoInitialize(LPVOID reserved) { return CoInitializeEx(reserved, COINIT_MULTITHREADED); }

void CoUninitialize() {
  if (t_initCount > 0) --t_initCount;
}

// A request for 0 bytes still answers a distinct block, as the platform's allocator does.
LPVOID CoTaskMemAlloc(SIZE_T bytes) { return std::malloc(bytes == 0 ? 1 : bytes); }

LPVOID CoTaskMemRealloc(LPVOID block, SIZE_T bytes) {
  if (block != nullptr && bytes == 0) {
    std::free(block);
    return nullptr;
  }
  return std::realloc(block, bytes == 0 ? 1 : bytes);
}

void CoTaskMemFree(LPVOID block) { std::free(block); }

BOOL CoIsHandlerConnected(IUnknown* object) {
  CComPtr<IUnknown> identity;
  if (object == nullptr || FAILED(object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity))))
    return FALSE;
  // The identities of the two transports' proxies.
  if (auto* local = dynamic_cast<platform::rpc::CProxyIdentity<ULONGLONG>*>(identity.p)) return local->Connected();
  if (auto* remote = dynamic_cast<platform::rpc::CProxyIdentity<GUID>*>(identity.p)) return remote->Connected();
  return TRUE;
}

HRESULT CoDisconnectObject(IUnknown* object, DWORD) {
  if (object == nullptr) return E_INVALIDARG;
  // Objects of this object model keep the mark, so that calls already on their way are refused
  // too; every reference other processes hold is dropped. The mark goes on the identity, so that
  // a tear-off's interface disconnects its owner.
  CComPtr<IUnknown> identity;
  if (FAILED(object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)))) return S_OK;
  if (auto* root = dynamic_cast<CComObjectRootBase*>(identity.p)) root->MarkDisconnected();
  platform::rpc::CExportTable::Instance().Disconnect(identity);
  return S_OK;
}
