#pragma once
// Memory data items of type VT_R8 in a folder of the running runtime's address space, as a
// configuration would load them, for the benchmarks that run a whole runtime in their process.

#include <cstdio>
#include <string>
#include <vector>

#include "runtime/addressspace/IKeldaAddressSpace.h"
#include "runtime/addressspace/IKeldaMemoryAS.h"
#include "runtime/addressspace/OPCMemoryDataItem.h"
#include "runtime/addressspace/OPCMemoryFolder.h"
#include "runtime/core/process/OPCModule.h"

// count items "<folder>.<prefix><n>" (n in six digits); their item IDs.
inline std::vector<std::wstring> AddBenchMemoryItems(const std::wstring& folderName, LPCWSTR prefix, int count) {
  CComPtr<IKeldaComponent> component;
  CComPtr<IKeldaConfiguration> configuration;
  CComPtr<IKeldaAddressSpace> space;
  CComPtr<IKeldaMemoryRoot> root;
  _pOPCModule->FindComponent(0, &component);
  component->GetConfiguration(&configuration);
  configuration->GetAddressSpace(&space);
  CComQIPtr<IKeldaMemoryAS>(space)->GetRoot(&root);
  CComObject<COPCMemoryFolder>* folder = nullptr;
  CComObject<COPCMemoryFolder>::CreateInstance(&folder);
  CComPtr<IKeldaMemoryBranch> branch(folder);
  folder->SetName(folderName.c_str());
  CComQIPtr<IKeldaMemoryBranch>(root)->AddBranch(branch);
  std::vector<std::wstring> itemIDs;
  for (int index = 0; index < count; ++index) {
    wchar_t name[32];
    std::swprintf(name, 32, L"%ls%06d", prefix, index);
    CComObject<COPCMemoryDataItem>* item = nullptr;
    CComObject<COPCMemoryDataItem>::CreateInstance(&item);
    CComPtr<IKeldaMemoryLeaf> leaf(item);
    item->SetName(name);
    leaf->SetDataType(FALSE, VT_R8);
    branch->AddLeaf(leaf);
    itemIDs.push_back(folderName + L"." + name);
  }
  return itemIDs;
}
