/*
 * Walks from a node to its address space, configuration, component and scanner, and asks the last
 * for IQuarnelScanner. A step's own failure code is passed on, while a step that succeeds without
 * handing back an object ends as E_FAIL.
 */
#include "runtime/modbus/NodeScanner.h"

#include "platform/com/ComPtr.h"
#include "runtime/addressspace/IKeldaAddressSpace.h"
#include "runtime/addressspace/IKeldaMemoryAS.h"
#include "runtime/core/process/IKeldaComponent.h"
#include "runtime/core/interfaces/IKeldaConfiguration.h"
#include "runtime/core/tags/IKeldaScanner.h"

HRESULT GetNodeScanner(IKeldaMemoryNode* node, IQuarnelScanner** scanner) {
  if (scanner == nullptr) return E_POINTER;
  *scanner = nullptr;
  CComPtr<IKeldaMemoryAS> owner;
  HRESULT hr = node->GetAddressSpace(&owner);
  if (FAILED(hr)) return hr;
  CComQIPtr<IKeldaAddressSpace> addressSpace(owner);
  if (!addressSpace) return E_FAIL;
  CComPtr<IKeldaConfiguration> configuration;
  hr = addressSpace->GetConfiguration(&configuration);
  if (FAILED(hr)) return hr;
  if (!configuration) return E_FAIL;
  CComPtr<IKeldaComponent> component;
  hr = configuration->GetComponent(&component);
  if (FAILED(hr)) return hr;
  if (!component) return E_FAIL;
  CComPtr<IKeldaScanner> toolkitScanner;
  hr = component->GetScanner(&toolkitScanner);
  if (FAILED(hr)) return hr;
  if (!toolkitScanner) return E_FAIL;
  // The reference gained here belongs to the caller; the ones taken on the way are dropped by
  // their smart pointers.
  return toolkitScanner->QueryInterface(uuidof<IQuarnelScanner>(), reinterpret_cast<void**>(scanner));
}
