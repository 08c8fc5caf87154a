#include "runtime/ae/OPCAEComponent.h"

#include "runtime/core/CreateComObject.h"

HRESULT COPCAEComponent::Create(IKeldaSubcomponent** subcomponent) {
  return CreateComObject<COPCAEComponent>(subcomponent);
}
