#pragma once
// The product component: the toolkit component with the product's names, its scanner and the
// serial layer's setting "MinimumRTUFrameTimeout".

#include "runtime/core/process/OPCComponent.h"

struct IQuarnelComponent : IUnknown {
  QUARNEL_INTERFACE_ID(0x6B1D2E40, 0x3C57, 0x4A0E, 0x9F, 0x21, 0x5A, 0x7E, 0x10, 0xC3, 0x44, 0x20);

 protected:
  ~IQuarnelComponent() = default;
};

class CQuarnelComponent : public COPCComponent, public IQuarnelComponent {
 public:
  BEGIN_COM_MAP(CQuarnelComponent)
  COM_INTERFACE_ENTRY(IKeldaComponent)
  COM_INTERFACE_ENTRY(IKeldaComponentManager)
  COM_INTERFACE_ENTRY2(IDispatch, IKeldaComponentManager)
  COM_INTERFACE_ENTRY(IQuarnelComponent)
  END_COM_MAP()

  HRESULT Init() override;
  HRESULT CreateScanner(IKeldaScanner** scanner) override;
  std::wstring GetVendorName() override;
  std::wstring GetServerName() override;
  std::wstring GetProductName() override;
};
