/*
 * Creates the leaves of a branch that other branches link to, and runs the attach hooks when an
 * address space arrives. CreateLeaf configures a leaf and hands it out unattached; the
 * five-argument AddLeaf sends that leaf on to the base class for adoption. Derived classes change
 * what is built by overriding CreateLeafObject, CreateLeaf or the hooks.
 */
#include "runtime/addressspace/OPCClassBranch.h"

#include "runtime/addressspace/AddressSpaceLock.h"
#include "runtime/addressspace/OPCMemoryLeaf.h"
#include "runtime/core/util/Counters.h"
#include "runtime/core/util/CreateComObject.h"
#include "runtime/core/util/WriteLock.h"

COPCClassBranch::COPCClassBranch() { ObjectCount(kObjectClassBranch).Raise(); }

COPCClassBranch::~COPCClassBranch() { ObjectCount(kObjectClassBranch).Lower(); }

// Both hooks run again on each later call with a non-null address space that the base accepts, so
// an override that builds children must cope with being repeated.
STDMETHODIMP COPCClassBranch::SetAddressSpace(IKeldaMemoryAS* addressSpace) {
  CWriteLock lock(GetAddressSpaceLock());
  HRESULT hr = COPCMemoryBranch::SetAddressSpace(addressSpace);
  if (FAILED(hr) || addressSpace == nullptr) return hr;
  hr = OnAttach1();
  return FAILED(hr) ? hr : OnAttach2();
}

HRESULT COPCClassBranch::CreateLeafObject(IKeldaMemoryLeaf** leaf) {
  return CreateComObject<COPCMemoryLeaf>(leaf);
}

HRESULT COPCClassBranch::CreateLeaf(LPCWSTR name, VARTYPE canonicalType, VARTYPE deviceType, LONG accessRights,
                                    IKeldaMemoryLeaf** leaf) {
  if (leaf == nullptr) return E_POINTER;
  *leaf = nullptr;
  CComPtr<IKeldaMemoryLeaf> created;
  HRESULT hr = CreateLeafObject(&created);
  if (FAILED(hr)) return hr;
  CComQIPtr<IKeldaMemoryNode> node(created);
  hr = node ? node->SetName(name) : E_NOINTERFACE;
  if (SUCCEEDED(hr)) hr = created->SetAccessRights(accessRights);
  if (SUCCEEDED(hr)) hr = created->SetDataType(FALSE, canonicalType);
  if (SUCCEEDED(hr)) hr = created->SetDataType(TRUE, deviceType);
  // The smart pointer drops the half-configured leaf here, and the caller's pointer stays null.
  if (FAILED(hr)) return hr;
  *leaf = created.Detach();
  return S_OK;
}

HRESULT COPCClassBranch::AddLeaf(LPCWSTR name, VARTYPE canonicalType, VARTYPE deviceType, LONG accessRights,
                                 IKeldaMemoryLeaf** leaf) {
  if (leaf != nullptr) *leaf = nullptr;
  CComPtr<IKeldaMemoryLeaf> created;
  HRESULT hr = CreateLeaf(name, canonicalType, deviceType, accessRights, &created);
  if (SUCCEEDED(hr)) hr = COPCMemoryBranch::AddLeaf(created);
  if (SUCCEEDED(hr) && leaf != nullptr) *leaf = created.Detach();
  return hr;
}
