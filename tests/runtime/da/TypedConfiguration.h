#pragma once
// The product's configuration with a memory address space that answers the types and rights of
// its leaves from the leaves themselves, which group items need of their tags; and the creators
// that install it in a runtime started inside the process.

#include "runtime/addressspace/OPCMemoryAS.h"
#include "runtime/ae/OPCAEComponent.h"
#include "runtime/configload/QuarnelConfiguration.h"
#include "runtime/core/util/CreateComObject.h"
#include "runtime/core/process/OPCComponent.h"
#include "runtime/da/OPCDAComponent.h"

namespace quarnel::test {

class CTypedMemoryAS : public COPCMemoryAS {
 public:
  STDMETHOD(GetLeafPosDataType)(COPCLeafPos* position, BOOL device, VARTYPE* type) override {
    return GetLeafDataType(position->leaf, device, type);
  }
  STDMETHOD(GetLeafPosAccessRights)(COPCLeafPos* position, DWORD* rights) override {
    return GetLeafAccessRights(position->leaf, rights);
  }
};

class CTypedConfiguration : public CQuarnelConfiguration {
 public:
  static HRESULT Create(IKeldaConfiguration** configuration) {
    return CreateComObject<CTypedConfiguration>(configuration);
  }
  HRESULT CreateAddressSpace(IKeldaAddressSpace** addressSpace) override {
    return CreateComObject<CTypedMemoryAS>(addressSpace);
  }
};

inline HRESULT CreateTestSubcomponent(DWORD kind, IKeldaSubcomponent** subcomponent) {
  return kind == kClientKindDA ? COPCDAComponent::Create(subcomponent) : COPCAEComponent::Create(subcomponent);
}

// The runtime's components make their configuration with the typed address space from now on
// (until RestoreCreators).
inline void UseTypedConfiguration() { SetComponentCreators({&CreateTestSubcomponent, &CTypedConfiguration::Create}); }
inline void RestoreCreators() { SetComponentCreators({&CreateTestSubcomponent, &CQuarnelConfiguration::Create}); }

}  // namespace quarnel::test
