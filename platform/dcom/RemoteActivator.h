#pragma once
// The resolver service's endpoint: the object resolver, the remote SCM activator's
// RemoteCreateInstance and RemoteGetClassObject, and the older remote activation interface's
// RemoteActivation. An activation reads the class and the interfaces asked for, reaches the
// class's server process through the local transport (starting it by its LocalServer32 command
// when none runs), has it create the instance (or hand out its class object) and export the
// interfaces to the calling client, and answers what a client expects: the interfaces with their
// results, and the server's OXID, bindings, remote unknown and authentication hint. Pings are
// handed on to every server process activated. Activation by a file name or a storage (the older
// interface's object name and storage) is not offered: it answers E_NOTIMPL.

#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "platform/com/ComPtr.h"
#include "platform/dcom/IDcomExporter.h"
#include "platform/dcom/ObjectResolver.h"

namespace platform::dcom {

inline constexpr SSyntax kRemoteScmActivatorSyntax = {{0x000001A0, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}}, 0, 0};
inline constexpr SSyntax kRemoteActivationSyntax = {
    {0x4d9f4ab8, 0x7d1c, 0x11cf, {0x86, 0x1e, 0x00, 0x20, 0xaf, 0x6e, 0x7c, 0x57}}, 0, 0};

class CRemoteActivator : public IDcomServices {
 public:
  enum EOpnum : WORD { kRemoteActivation = 0, kRemoteGetClassObject = 3, kRemoteCreateInstance = 4 };
  // The exporter of the process that serves a class, started when none runs.
  using FindExporter = std::function<HRESULT(REFCLSID clsid, CComPtr<IDcomExporter>* exporter)>;
  // clock: milliseconds of the ping sets (a steady clock when empty); find: how a class's server
  // is reached (the local transport's activation when empty).
  explicit CRemoteActivator(DWORD pingPeriodMs, CPingSets::Clock clock = {}, FindExporter find = {});

  CObjectResolver& Resolver() { return *resolver_; }
  bool Serves(const SSyntax& abstractSyntax) override;
  bool AllowsUnauthenticated(const SSyntax& abstractSyntax, WORD opnum) override;
  bool Invoke(const SDcomCall& call, CNdrReader& in, CNdrWriter& out, DWORD* fault) override;

 private:
  struct SActivated;
  bool ActivateByProperties(const SDcomCall& call, CNdrReader& in, CNdrWriter& out, bool classObject);
  bool RemoteActivation(const SDcomCall& call, CNdrReader& in, CNdrWriter& out);
  HRESULT Activate(const SDcomCall& call, REFCLSID clsid, const std::vector<IID>& iids, bool classObject,
                   SActivated* activated);
  HRESULT Exporter(REFCLSID clsid, bool fresh, CComPtr<IDcomExporter>* exporter);
  void PingExporters(const std::string& owner, const std::vector<ULONGLONG>& oids);

  const FindExporter find_;
  std::shared_ptr<CPingSets> pings_;
  std::shared_ptr<CObjectResolver> resolver_;
  std::mutex lock_;
  std::map<CLSID, CComPtr<IDcomExporter>> exporters_;
};

}  // namespace platform::dcom
