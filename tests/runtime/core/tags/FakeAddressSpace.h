/*
 * Supplies a body for the address-space calls, so that a test fake derived from it overrides just
 * the ones its test reaches. Each method returns at once: it reads no argument, writes no output
 * and calls no other method. There is thus no state and no required order, but overriding one
 * method leaves its relatives failing.
 */
#pragma once
// An address space that answers E_NOTIMPL everywhere, for fakes that answer only what a test needs.

#include "platform/com/ComObject.h"
#include "runtime/core/interfaces/IKeldaAddressSpace.h"

namespace quarnel::test {

// The override keywords turn a changed signature in the interface into a compile error here.
// AddRef, Release and QueryInterface come from the CComObject wrapper, so a fake is created
// through that wrapper.
class CFakeAddressSpace : public CComObjectRootEx<CComMultiThreadModel>, public IKeldaAddressSpace {
 public:
  // A derived fake that adds no interface can use this map as it stands. One that adds an
  // interface needs its own map, or QueryInterface will not find it.
  BEGIN_COM_MAP(CFakeAddressSpace)
  COM_INTERFACE_ENTRY(IKeldaAddressSpace)
  END_COM_MAP()

  STDMETHOD(ResolveItemID)(LPCWSTR, LPWSTR*, DWORD*) override { return E_NOTIMPL; }
  STDMETHOD(GetBranchTreePosition)(COPCBranchPos*, COPCTreePos**) override { return E_NOTIMPL; }
  STDMETHOD(CloneBranchPos)(COPCBranchPos*, COPCBranchPos**) override { return E_NOTIMPL; }
  STDMETHOD(CloneLeafPos)(COPCLeafPos*, COPCLeafPos**) override { return E_NOTIMPL; }
  // Releases nothing, so a fake that allocates positions in its clone, child or enumeration calls
  // has to override the matching free call too, or they stay allocated.
  STDMETHOD(FreeBranchPos)(COPCBranchPos*) override { return E_NOTIMPL; }
  STDMETHOD(FreeLeafPos)(COPCLeafPos*) override { return E_NOTIMPL; }
  STDMETHOD(CreateTag)(IKeldaScanner*, LPCWSTR, LPCWSTR, IKeldaTag**) override { return E_NOTIMPL; }
  STDMETHOD(GetChildBranchPos)(COPCBranchPos*, LPCWSTR, COPCBranchPos**) override { return E_NOTIMPL; }
  STDMETHOD(GetChildTreeBranchPos)(COPCBranchPos*, LPCWSTR, COPCBranchPos**) override { return E_NOTIMPL; }
  STDMETHOD(GetChildLeafPos)(COPCBranchPos*, LPCWSTR, COPCLeafPos**) override { return E_NOTIMPL; }
  STDMETHOD(GetChildTreeLeafPos)(COPCBranchPos*, LPCWSTR, COPCLeafPos**) override { return E_NOTIMPL; }
  STDMETHOD(ResolveBranchPath)(LPCWSTR, DWORD*, COPCBranchPos***) override { return E_NOTIMPL; }
  STDMETHOD(ResolveItemPath)(LPCWSTR, DWORD*, COPCBranchPos***, COPCLeafPos**) override { return E_NOTIMPL; }
  STDMETHOD(GetBranchPosFlags)(COPCBranchPos*, DWORD*) override { return E_NOTIMPL; }
  STDMETHOD(GetBranchPosItemID)(COPCBranchPos*, COPCBranchPos*, LPWSTR*) override { return E_NOTIMPL; }
  STDMETHOD(GetBranchPosName)(COPCBranchPos*, LPWSTR*) override { return E_NOTIMPL; }
  STDMETHOD(GetConfiguration)(IKeldaConfiguration**) override { return E_NOTIMPL; }
  STDMETHOD(GetLeafPosAccessRights)(COPCLeafPos*, DWORD*) override { return E_NOTIMPL; }
  STDMETHOD(GetLeafPosDataType)(COPCLeafPos*, BOOL, VARTYPE*) override { return E_NOTIMPL; }
  STDMETHOD(GetLeafPosFlagsOverride)(COPCLeafPos*, DWORD, DWORD*) override { return E_NOTIMPL; }
  STDMETHOD(GetLeafPosItemID)(COPCBranchPos*, COPCLeafPos*, LPWSTR*) override { return E_NOTIMPL; }
  STDMETHOD(GetLeafPosName)(COPCLeafPos*, LPWSTR*) override { return E_NOTIMPL; }
  STDMETHOD(GetNextPropertyID)(COPCLeafPos*, DWORD, DWORD*) override { return E_NOTIMPL; }
  STDMETHOD(QueryOrganization)(OPCNAMESPACETYPE*) override { return E_NOTIMPL; }
  STDMETHOD(GetPropertyAccessRights)(COPCLeafPos*, DWORD, DWORD*) override { return E_NOTIMPL; }
  STDMETHOD(GetPropertyDataType)(COPCLeafPos*, DWORD, VARTYPE*) override { return E_NOTIMPL; }
  STDMETHOD(GetPropertyDescription)(COPCLeafPos*, DWORD, LPWSTR*) override { return E_NOTIMPL; }
  STDMETHOD(GetPropertyValue)(COPCLeafPos*, DWORD, LCID, VARIANT*) override { return E_NOTIMPL; }
  STDMETHOD(GetPropertyInfo)(COPCLeafPos*, DWORD, LPWSTR*, VARTYPE*) override { return E_NOTIMPL; }
  STDMETHOD(GetLeafTreePosition)(COPCLeafPos*, COPCTreePos**) override { return E_NOTIMPL; }
  STDMETHOD(LookupItemIDs)(LPWSTR, DWORD, DWORD*, LPWSTR**, HRESULT**) override { return E_NOTIMPL; }
  // The answer is a failure code, neither S_OK nor S_FALSE. A caller that compares with S_OK takes
  // it as no match, while one that tests for S_FALSE does not; IsRootPos acts the same way.
  STDMETHOD(MatchName)(LPCWSTR, LPCWSTR) override { return E_NOTIMPL; }
  // Enumeration fails at its first step, which differs from an empty branch for a caller that
  // tells errors from the end of a list.
  STDMETHOD(FirstBranchPos)(COPCBranchPos*, COPCBranchPos**) override { return E_NOTIMPL; }
  STDMETHOD(FirstTreeBranchPos)(COPCBranchPos*, COPCBranchPos**) override { return E_NOTIMPL; }
  STDMETHOD(FirstLeafPos)(COPCBranchPos*, COPCLeafPos**) override { return E_NOTIMPL; }
  STDMETHOD(FirstTreeLeafPos)(COPCBranchPos*, COPCLeafPos**) override { return E_NOTIMPL; }
  STDMETHOD(NextBranchPos)(COPCBranchPos*, COPCBranchPos**) override { return E_NOTIMPL; }
  STDMETHOD(NextTreeBranchPos)(COPCBranchPos*, COPCBranchPos**) override { return E_NOTIMPL; }
  STDMETHOD(NextLeafPos)(COPCLeafPos*, COPCLeafPos**) override { return E_NOTIMPL; }
  STDMETHOD(GetRootPos)(COPCBranchPos**) override { return E_NOTIMPL; }
  STDMETHOD(QueryAvailableProperties)(LPWSTR, DWORD*, DWORD**, LPWSTR**, VARTYPE**) override { return E_NOTIMPL; }
  // Keeps no pointer and takes no reference, so GetConfiguration cannot hand the object back; a
  // fake that needs the pair overrides both.
  STDMETHOD(SetConfiguration)(IKeldaConfiguration*) override { return E_NOTIMPL; }
  STDMETHOD(QueryReserved)() override { return E_NOTIMPL; }
  STDMETHOD(SetShowPropertyNodes)(BOOL) override { return E_NOTIMPL; }
  STDMETHOD(GetBranchPosParent)(COPCBranchPos*, COPCBranchPos**) override { return E_NOTIMPL; }
  STDMETHOD(GetLeafPosParent)(COPCLeafPos*, COPCBranchPos**) override { return E_NOTIMPL; }
  STDMETHOD(IsRootPos)(COPCBranchPos*) override { return E_NOTIMPL; }
  STDMETHOD(GetLeafPosScanRate)(COPCLeafPos*, float*) override { return E_NOTIMPL; }
  STDMETHOD(GetPropertyScanRate)(COPCLeafPos*, DWORD, float*) override { return E_NOTIMPL; }
  STDMETHOD(GetPropertyCount)(DWORD*) override { return E_NOTIMPL; }
  STDMETHOD(GetLeafPosFlags)(COPCLeafPos*, DWORD, DWORD*) override { return E_NOTIMPL; }
  STDMETHOD(ReadSettings)() override { return E_NOTIMPL; }
  // The output counts and arrays are not set to zero or null, so a caller has to check the result
  // before it walks or frees them.
  STDMETHOD(Browse)(LPWSTR, LPWSTR*, DWORD, OPCBROWSEFILTER, LPWSTR, LPWSTR, BOOL, BOOL,
                    DWORD, DWORD*, BOOL*, DWORD*, OPCBROWSEELEMENT**) override {
    return E_NOTIMPL;
  }
  STDMETHOD(GetProperties)(DWORD, LPWSTR*, BOOL, DWORD, DWORD*, OPCITEMPROPERTIES**) override { return E_NOTIMPL; }
  STDMETHOD(Initialize)() override { return E_NOTIMPL; }
  STDMETHOD(GetLeafPosEUType)(COPCLeafPos*, LONG*) override { return E_NOTIMPL; }
  STDMETHOD(GetLeafPosEUInfo)(COPCLeafPos*, VARIANT*) override { return E_NOTIMPL; }
  STDMETHOD(ResolveItemIDPath)(LPCWSTR, LPWSTR*, DWORD*, CResolvedItemPath*) override { return E_NOTIMPL; }
  // A wstring_view need not end in a null character, so an override has to go by its length and
  // copy the text before using it as an LPCWSTR.
  STDMETHOD(ResolveMeasuredItemID)(std::wstring_view, LPWSTR*, DWORD*, CResolvedItemPath*) override {
    return E_NOTIMPL;
  }
  // Independent of CreateTag: a fake whose test may create tags by either route overrides both.
  STDMETHOD(CreateTagOnPath)(IKeldaScanner*, LPCWSTR, LPCWSTR, CResolvedItemPath*, IKeldaTag**) override {
    return E_NOTIMPL;
  }
};

}  // namespace quarnel::test
