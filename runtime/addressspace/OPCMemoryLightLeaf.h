#pragma once
// The light leaf: an item of the memory address space with its data types, access rights,
// engineering units and the engineering-unit and instrument ranges (OPC properties 7, 8 and
// 100-105). The base of the data items and the counter leaves; kept small, as a configuration
// may hold a million of them. Every field is guarded by the address-space lock.

#include <map>
#include <memory>

#include "runtime/addressspace/IKeldaMemoryLeaf.h"
#include "runtime/addressspace/OPCMemoryNode.h"
#include "runtime/core/util/StatisticsCounts.h"

class COPCMemoryLightLeaf : public COPCMemoryNode, public IKeldaMemoryLeaf {
 public:
  COPCMemoryLightLeaf();
  ~COPCMemoryLightLeaf() override;

  BEGIN_COM_MAP(COPCMemoryLightLeaf)
  COM_INTERFACE_ENTRY(ICPPObject)
  COM_INTERFACE_ENTRY(IKeldaMemoryNode)
  COM_INTERFACE_ENTRY(IKeldaMemoryLeaf)
  END_COM_MAP()

  // IKeldaMemoryNode
  STDMETHOD(GetItemID)(COPCTreePos* parentPosition, COPCTreePos* basePosition, LPWSTR* itemID) override;

  // IKeldaMemoryLeaf
  STDMETHOD(CreateLeafTag)(DWORD count, COPCBranchPos** path, IKeldaTag** tag) override;
  STDMETHOD(GetAccessRights)(LONG* rights) override;
  STDMETHOD(GetDataType)(BOOL device, VARTYPE* type) override;
  STDMETHOD(GetCloseLabel)(LPWSTR* text) override;
  STDMETHOD(GetDescription)(LPWSTR* text) override;
  STDMETHOD(GetEUUnits)(LPWSTR* text) override;
  STDMETHOD(GetHighEU)(double* value) override;
  STDMETHOD(GetLowEU)(double* value) override;
  STDMETHOD(GetHighIR)(double* value) override;
  STDMETHOD(GetLowIR)(double* value) override;
  STDMETHOD(GetOpenLabel)(LPWSTR* text) override;
  STDMETHOD(GetDefaultDisplay)(LPWSTR* text) override;
  STDMETHOD(GetForegroundColor)(LONG* color) override;
  STDMETHOD(GetBackgroundColor)(LONG* color) override;
  STDMETHOD(GetBlink)(LONG* blink) override;
  STDMETHOD(GetBmpFile)(LPWSTR* text) override;
  STDMETHOD(GetSoundFile)(LPWSTR* text) override;
  STDMETHOD(GetHtmlFile)(LPWSTR* text) override;
  STDMETHOD(GetAviFile)(LPWSTR* text) override;
  STDMETHOD(GetStateFlags)(DWORD* flags) override;
  STDMETHOD(GetTimeZone)(LONG* bias) override;
  STDMETHOD(SetDataType)(BOOL device, VARTYPE type) override;
  STDMETHOD(SetAccessRights)(LONG rights) override;
  STDMETHOD(GetScanRate)(float* rate) override;
  STDMETHOD(GetItemFlags)(DWORD unused, DWORD* flags) override;
  STDMETHOD(SupportsProperty)(DWORD propertyId) override;
  STDMETHOD(ReadPropertyValue)(DWORD propertyId, LCID unused, VARIANT* value) override;
  STDMETHOD(Invalidate)(LONG recurse, LONG self) override;
  STDMETHOD(GetEUType)(LONG* type) override;
  STDMETHOD(GetEUInfo)(VARIANT* info) override;
  STDMETHOD(GetEURange)(double* low, double* high) override;

  void SetCanonicalDataType(VARTYPE type);
  void SetDeviceDataType(VARTYPE type);
  void SetHighEU(double value);
  void SetLowEU(double value);
  void SetHighIR(double value);
  void SetLowIR(double value);

  // Live and total light leaves (published by no counter).
  static CInstanceCount& Count();

 protected:
  // The engineering units and ranges, which most leaves leave empty and zero: made on the first
  // that is set, so that such a leaf costs one pointer for them.
  struct SEngineeringUnits {
    CNodeName units;
    std::map<DWORD, CNodeName> enumLabels;  // labels of an enumerated item by index
    double highEU = 0.0;
    double lowEU = 0.0;
    double highIR = 0.0;
    double lowIR = 0.0;
  };
  // For derived classes to fill: the units, made when missing; null when they cannot be
  // allocated. The caller holds the address-space write lock.
  SEngineeringUnits* Units();

 private:
  // A range end, 0 without units; the caller holds the address-space lock.
  double RangeEnd(double SEngineeringUnits::*field) const { return m_units ? m_units.get()->*field : 0.0; }
  void SetRangeEnd(double SEngineeringUnits::*field, double value);

  LONG m_accessRights = 3;
  VARTYPE m_canonicalType = VT_R8;
  VARTYPE m_deviceType = VT_R8;
  std::unique_ptr<SEngineeringUnits> m_units;
};
