#pragma once
// The A&E component of the runtime: the registries of COPCAEComponentBase, on which the alarm
// machinery (alarm groups and items, their start and stop) is built.

#include "runtime/ae/OPCAEComponentBase.h"

class COPCAEComponent : public COPCAEComponentBase {
 public:
  // Makes an A&E component and answers its IKeldaSubcomponent.
  static HRESULT Create(IKeldaSubcomponent** subcomponent);
};
