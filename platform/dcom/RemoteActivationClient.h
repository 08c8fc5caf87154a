#pragma once
// A client's activation of a class on another machine: RemoteActivation at the machine's resolver
// service (the older activation interface every server side answers), then each interface handed
// back becomes a proxy through CDcomRemoteObjects, so that later calls go to the class's server
// process with the account CDcomRemoteObjects is configured with (which must be auth's, since
// the server exports to the activating user only).

#include <string>
#include <vector>

#include "platform/com/ComPtr.h"
#include "platform/dcom/DcomClientConnection.h"

namespace platform::dcom {

class CRemoteActivationClient {
 public:
  // Activates clsid at the resolver at address:port; objects gets one proxy per interface of iids
  // (null where results says it failed). Fails when the call fails or no interface was given.
  static HRESULT CreateInstance(const std::string& address, WORD port, const SClientAuth& auth, DWORD timeoutMs,
                                REFCLSID clsid, const std::vector<IID>& iids, std::vector<CComPtr<IUnknown>>* objects,
                                std::vector<HRESULT>* results);
};

}  // namespace platform::dcom
