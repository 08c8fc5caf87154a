#include "runtime/configload/OPCConfiguration.h"

#include <cwchar>
#include <cwctype>

#include "platform/com/objbase.h"
#include "runtime/addressspace/OPCMemoryAS.h"
#include "runtime/core/CallerAccess.h"
#include "runtime/core/CoreUtils.h"
#include "runtime/core/CreateComObject.h"

namespace {

bool SamePath(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::towupper(a[i]) != std::towupper(b[i])) return false;
  return true;
}

// Tells a memory address space whether its next load is incremental.
HRESULT ApplyLoadMode(IKeldaAddressSpace* addressSpace, BOOL incremental) {
  CComQIPtr<IKeldaMemoryAS> memory(addressSpace);
  return memory ? memory->SetLoadMode(incremental) : S_OK;
}

HRESULT WriteValue(DWORD value, DWORD* target) {
  if (target == nullptr) return E_POINTER;
  *target = value;
  return S_OK;
}

}  // namespace

STDMETHODIMP COPCConfiguration::GetAddressSpace(IKeldaAddressSpace** addressSpace) {
  if (addressSpace == nullptr) return E_POINTER;
  *addressSpace = nullptr;
  ObjectLock lock(this);
  return m_addressSpace.CopyTo(addressSpace);
}

HRESULT COPCConfiguration::CreateAddressSpace(IKeldaAddressSpace** addressSpace) {
  return CreateComObject<COPCMemoryAS>(addressSpace);
}

STDMETHODIMP COPCConfiguration::SetComponent(IKeldaComponent* component) {
  CComPtr<IKeldaComponent> previousComponent;  // both released after the lock is left
  CComPtr<IKeldaAddressSpace> previousSpace;
  ObjectLock lock(this);
  previousComponent = std::move(m_component);
  m_component = component;
  if (component == nullptr) {
    if (m_addressSpace) m_addressSpace->SetConfiguration(nullptr);
    return S_OK;
  }
  CComPtr<IKeldaAddressSpace> created;
  HRESULT hr = CreateAddressSpace(&created);
  if (FAILED(hr)) return hr;
  hr = created->SetConfiguration(this);
  if (SUCCEEDED(hr)) hr = created->ReadSettings();
  if (SUCCEEDED(hr)) hr = created->Initialize();
  if (SUCCEEDED(hr)) hr = ApplyLoadMode(created, m_incremental);
  if (FAILED(hr)) {
    created->SetConfiguration(nullptr);
    return hr;
  }
  // The replaced address space lets go of this configuration, or the two would keep each other.
  previousSpace = std::move(m_addressSpace);
  if (previousSpace) previousSpace->SetConfiguration(nullptr);
  m_addressSpace = created;
  return S_OK;
}

STDMETHODIMP COPCConfiguration::GetComponent(IKeldaComponent** component) {
  if (component == nullptr) return E_POINTER;
  ObjectLock lock(this);
  return m_component.CopyTo(component);
}

STDMETHODIMP COPCConfiguration::SetCreateCounters(DWORD value) {
  ObjectLock lock(this);
  m_createCounters = value;
  return S_OK;
}

STDMETHODIMP COPCConfiguration::SetShowCounters(DWORD value) {
  ObjectLock lock(this);
  m_showCounters = value;
  return S_OK;
}

STDMETHODIMP COPCConfiguration::GetCreateCounters(DWORD* value) {
  ObjectLock lock(this);
  return WriteValue(m_createCounters, value);
}

STDMETHODIMP COPCConfiguration::GetShowCounters(DWORD* value) {
  ObjectLock lock(this);
  return WriteValue(m_showCounters, value);
}

STDMETHODIMP COPCConfiguration::SetIncrementalLoad(BOOL incremental) {
  ObjectLock lock(this);
  const HRESULT hr = ApplyLoadMode(m_addressSpace, incremental);
  if (FAILED(hr)) return hr;
  m_incremental = incremental;
  return S_OK;
}

STDMETHODIMP COPCConfiguration::CheckForUpdate(DWORD* answer) {
  if (answer == nullptr) return E_POINTER;
  *answer = 0;
  CComPtr<IKeldaComponent> component;
  std::wstring loaded;
  {
    ObjectLock lock(this);
    component = m_component;
    loaded = m_fileName;
  }
  if (!component) return E_POINTER;
  LPWSTR path = nullptr;
  const HRESULT hr = component->GetDatabasePath(&path);
  if (FAILED(hr)) return hr;
  if (!SamePath(path, loaded)) *answer = 2;
  CoTaskMemFree(path);
  return S_OK;
}

HRESULT COPCConfiguration::LoadDatabase(const std::wstring& path, BOOL) {
  CComQIPtr<IKeldaMemoryAS> memory(m_addressSpace);
  return memory ? memory->LoadFromFile(path.c_str()) : S_FALSE;
}

STDMETHODIMP COPCConfiguration::GetClassID(CLSID* pClassID) {
  if (pClassID != nullptr) *pClassID = CLSID_NULL;
  return E_NOTIMPL;
}

STDMETHODIMP COPCConfiguration::IsDirty() { return S_FALSE; }

STDMETHODIMP COPCConfiguration::Load(LPCOLESTR pszFileName, DWORD dwMode) {
  if (pszFileName == nullptr) return E_POINTER;
  if (FAILED(CheckAdministrativeCaller())) return E_ACCESSDENIED;
  ObjectLock lock(this);
  const HRESULT hr = LoadDatabase(pszFileName, m_incremental);
  m_fileName = pszFileName;
  m_mode = dwMode;
  m_loaded = true;
  return FAILED(hr) ? S_FALSE : hr;
}

STDMETHODIMP COPCConfiguration::Save(LPCOLESTR, BOOL) { return E_NOTIMPL; }

STDMETHODIMP COPCConfiguration::SaveCompleted(LPCOLESTR) { return S_OK; }

STDMETHODIMP COPCConfiguration::GetCurFile(LPOLESTR* ppszFileName) {
  if (ppszFileName == nullptr) return E_POINTER;
  *ppszFileName = nullptr;
  ObjectLock lock(this);
  const std::wstring name = m_loaded ? m_fileName : L"*.mdb";
  auto* copy = static_cast<LPOLESTR>(CoTaskMemAlloc((name.size() + 1) * sizeof(OLECHAR)));
  if (copy == nullptr) return TrackOutOfMemory(E_OUTOFMEMORY);
  std::wmemcpy(copy, name.c_str(), name.size() + 1);
  *ppszFileName = copy;
  return m_loaded ? S_OK : S_FALSE;
}
