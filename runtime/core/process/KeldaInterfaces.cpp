/*
 * Builds a call description for each of four dual interfaces from its member-list macro, then
 * hands the four to the RPC layer, and the type library's description after them, in a single
 * registration function.
 */
#include "runtime/core/process/KeldaInterfaces.h"

#include "platform/rpc/AutomationParams.h"
#include "runtime/core/process/IKeldaManager.h"

using namespace platform::rpc;

// The IDispatch methods come first because the vtable of a dual interface begins with them; the
// interface's own members follow.
#define IKELDACOMPONENTMANAGER_RPC_METHODS(M) \
  IDISPATCH_METHODS(M) IKELDACOMPONENTMANAGER_MEMBERS(QUARNEL_RPC_DUAL_ENTRY, M)
QUARNEL_RPC_INTERFACE(IKeldaComponentManager, IKELDACOMPONENTMANAGER_RPC_METHODS)

#define IKELDADACOMPONENTMANAGER_RPC_METHODS(M) \
  IDISPATCH_METHODS(M) IKELDADACOMPONENTMANAGER_MEMBERS(QUARNEL_RPC_DUAL_ENTRY, M)
QUARNEL_RPC_INTERFACE(IKeldaDAComponentManager, IKELDADACOMPONENTMANAGER_RPC_METHODS)

#define IKELDAAECOMPONENTMANAGER_RPC_METHODS(M) \
  IDISPATCH_METHODS(M) IKELDAAECOMPONENTMANAGER_MEMBERS(QUARNEL_RPC_DUAL_ENTRY, M)
QUARNEL_RPC_INTERFACE(IKeldaAEComponentManager, IKELDAAECOMPONENTMANAGER_RPC_METHODS)

#define IKELDAMANAGER_RPC_METHODS(M) IDISPATCH_METHODS(M) IKELDAMANAGER_MEMBERS(QUARNEL_RPC_DUAL_ENTRY, M)
QUARNEL_RPC_INTERFACE(IKeldaManager, IKELDAMANAGER_RPC_METHODS)

void RegisterKeldaInterfaceDescriptions() {
  // An interface added above also needs an entry here, or its description is built but not
  // registered.
  for (const CInterfaceDescription* description :
       {&quarnel_rpc_IKeldaComponentManager::kDescription, &quarnel_rpc_IKeldaDAComponentManager::kDescription,
        &quarnel_rpc_IKeldaAEComponentManager::kDescription, &quarnel_rpc_IKeldaManager::kDescription})
    RegisterInterfaceDescription(description);
  QuarnelLibDescription();
}
