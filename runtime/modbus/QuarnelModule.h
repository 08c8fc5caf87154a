#pragma once
// The product's module object: makes the product component for id 0 and nothing else.

#include "runtime/core/process/OPCModule.h"

class CQuarnelModule : public COPCModule {
 public:
  HRESULT CreateComponent(DWORD id, IKeldaComponent** component) override;
};
