#pragma once
// The resolver service's endpoint: the object resolver, and the remote SCM activator's
// RemoteCreateInstance. An activation reads the class and the interfaces asked for from the
// activation properties, reaches the class's server process through the local transport
// (starting it by its LocalServer32 command when none runs), has it create the instance and export
// the interfaces to the calling client, and answers the properties a client expects: the
// interfaces with their results, and the server's OXID, bindings, remote unknown and
// authentication hint. Pings are handed on to every server process activated.

#include <map>
#include <memory>
#include <mutex>

#include "platform/com/ComPtr.h"
#include "platform/dcom/IDcomExporter.h"
#include "platform/dcom/ObjectResolver.h"

namespace platform::dcom {

inline constexpr SSyntax kRemoteScmActivatorSyntax = {{0x000001A0, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}}, 0, 0};

class CRemoteActivator : public IDcomServices {
 public:
  enum EOpnum : WORD { kRemoteGetClassObject = 3, kRemoteCreateInstance = 4 };
  explicit CRemoteActivator(DWORD pingPeriodMs);

  CObjectResolver& Resolver() { return *resolver_; }
  bool Serves(const SSyntax& abstractSyntax) override;
  bool AllowsUnauthenticated(const SSyntax& abstractSyntax, WORD opnum) override;
  bool Invoke(const SDcomCall& call, CNdrReader& in, CNdrWriter& out, DWORD* fault) override;

 private:
  bool CreateInstance(const SDcomCall& call, CNdrReader& in, CNdrWriter& out);
  HRESULT Exporter(REFCLSID clsid, bool fresh, CComPtr<IDcomExporter>* exporter);
  void PingExporters(const std::string& owner, const std::vector<ULONGLONG>& oids);

  std::shared_ptr<CPingSets> pings_;
  std::shared_ptr<CObjectResolver> resolver_;
  std::mutex lock_;
  std::map<CLSID, CComPtr<IDcomExporter>> exporters_;
};

}  // namespace platform::dcom
