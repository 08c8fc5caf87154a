#pragma once
// The product's configuration object, made by the product component through the creator that
// the program's start-up registers.

#include "runtime/configload/OPCConfiguration.h"

class CQuarnelConfiguration : public COPCConfiguration {
 public:
  // Makes one and answers its IKeldaConfiguration.
  static HRESULT Create(IKeldaConfiguration** configuration);
};
