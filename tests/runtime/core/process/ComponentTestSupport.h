/*
 * Runs the real component and module code against fake parts. CTestModule makes a CTestComponent,
 * whose factories return fakes that count calls or keep what they were given, and tests reach
 * these through AsTestComponent, Fake and FakeConfiguration. What a part should do differently
 * goes into the static Behaviour() before that part is made, because the factories read it at that
 * moment. The registry helpers write under the key that belongs to the component's names, and
 * ComponentFixture starts each test with a temporary registry and a cleared behaviour.
 */
#pragma once
// Fakes and fixtures for the tests of the component, the module and the manager: a component
// whose subcomponents and configuration are fakes that record what is done to them, a module
// that makes it, and the registry values of its settings key.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/registry/registry.h"
#include "runtime/core/util/CoreUtils.h"
#include "runtime/core/util/CreateComObject.h"
#include "runtime/core/interfaces/IKeldaAddressSpace.h"
#include "runtime/core/process/CallerAccess.h"
#include "runtime/core/process/OPCComponent.h"
#include "runtime/core/process/OPCModule.h"
#include "runtime/core/process/OPCSubcomponent.h"
#include "runtime/core/scheduling/ProcessSchedulers.h"
#include "tests/support/Eventually.h"
#include "tests/support/TempRegistry.h"

namespace quarnel::test {

// Passes its calls on to the real base class after noting them, except for starting and stopping,
// which it answers itself. Atomic counters and a locked list let a test look while another thread
// is calling.
class CFakeSubcomponent : public COPCSubcomponent {
 public:
  BEGIN_COM_MAP(CFakeSubcomponent)
  COM_INTERFACE_ENTRY(IKeldaSubcomponent)
  END_COM_MAP()

  HRESULT OnStart() override {
    // Counted before the callback runs, so a test can see that a start has begun while onStart
    // still blocks.
    ++starts;
    return onStart ? onStart() : startResult;
  }
  HRESULT OnStop() override {
    ++stops;
    return S_OK;
  }
  STDMETHOD(SetConfiguration)(IKeldaConfiguration* configuration) override {
    ++configurations;
    return COPCSubcomponent::SetConfiguration(configuration);
  }
  STDMETHOD(ShutdownRequest)(LPCWSTR reason) override {
    // Recorded before the callback, so the notice stands ahead of anything the callback causes,
    // such as a disconnect.
    Record(L"notice: " + std::wstring(reason));
    if (onShutdownRequest) onShutdownRequest();
    return COPCSubcomponent::ShutdownRequest(reason);
  }
  STDMETHOD(Disconnect)() override {
    Record(L"disconnect");
    return COPCSubcomponent::Disconnect();
  }

  // What the component told this subcomponent, in order.
  std::vector<std::wstring> Told() {
    // Returns a copy made under the lock, so the caller can walk it while more entries arrive.
    std::lock_guard lock(m_toldLock);
    return m_told;
  }

  std::atomic<int> starts{0};
  std::atomic<int> stops{0};
  std::atomic<int> configurations{0};
  HRESULT startResult = S_OK;
  std::function<HRESULT()> onStart;  // replaces startResult when set
  std::function<void()> onShutdownRequest;  // what the kind's clients do when told

 private:
  void Record(std::wstring what) {
    std::lock_guard lock(m_toldLock);
    m_told.push_back(std::move(what));
  }
  std::mutex m_toldLock;
  std::vector<std::wstring> m_told;
};

// Stands in for a loaded configuration: it reads no file, and keeps the arguments it gets for the
// test to inspect.
class CFakeConfiguration : public CComObjectRootEx<CComMultiThreadModel>,
                           public IKeldaConfiguration,
                           public IPersistFile,
                           public IPersistLinkFile {
 public:
  BEGIN_COM_MAP(CFakeConfiguration)
  COM_INTERFACE_ENTRY(IKeldaConfiguration)
  COM_INTERFACE_ENTRY(IPersistFile)
  COM_INTERFACE_ENTRY(IPersistLinkFile)
  END_COM_MAP()

  STDMETHOD(GetAddressSpace)(IKeldaAddressSpace** result) override { return addressSpace.CopyTo(result); }
  // Keeps a counted reference, so the component stays alive until null is set here. HasComponent
  // shows whether that has happened.
  STDMETHOD(SetComponent)(IKeldaComponent* component) override {
    ObjectLock lock(this);
    m_component = component;
    return S_OK;
  }
  STDMETHOD(GetComponent)(IKeldaComponent** component) override {
    ObjectLock lock(this);
    return m_component.CopyTo(component);
  }
  STDMETHOD(SetCreateCounters)(DWORD value) override {
    createCounters = value;
    return S_OK;
  }
  STDMETHOD(SetShowCounters)(DWORD value) override {
    showCounters = value;
    return S_OK;
  }
  STDMETHOD(GetCreateCounters)(DWORD* value) override {
    *value = createCounters;
    return S_OK;
  }
  STDMETHOD(GetShowCounters)(DWORD* value) override {
    *value = showCounters;
    return S_OK;
  }
  STDMETHOD(SetIncrementalLoad)(BOOL value) override {
    incremental = value;
    return S_OK;
  }
  STDMETHOD(CheckForUpdate)(DWORD* answer) override {
    ++checks;
    *answer = updateAnswer;
    return S_OK;
  }
  STDMETHOD(GetClassID)(CLSID*) override { return E_NOTIMPL; }
  STDMETHOD(IsDirty)() override { return S_FALSE; }
  STDMETHOD(Load)(LPCOLESTR path, DWORD) override {
    ObjectLock lock(this);
    ++fileLoads;
    loadedPath = path;
    // Checked on the thread that loads, so it shows whether the rights of the requesting caller
    // were carried over to that thread.
    loadRights = CheckAdministrativeCaller();
    // S_FALSE is a success code that differs from S_OK, so a caller testing with SUCCEEDED goes
    // on.
    return S_FALSE;
  }
  STDMETHOD(Save)(LPCOLESTR, BOOL) override { return E_NOTIMPL; }
  STDMETHOD(SaveCompleted)(LPCOLESTR) override { return S_OK; }
  STDMETHOD(GetCurFile)(LPOLESTR*) override { return E_NOTIMPL; }
  // Load serves IPersistFile and IPersistLinkFile alike (same signature).
  bool HasComponent() {
    ObjectLock lock(this);
    return static_cast<bool>(m_component);
  }

  std::atomic<int> checks{0};
  std::atomic<int> fileLoads{0};
  std::atomic<DWORD> updateAnswer{0};
  // Stays -1, neither TRUE nor FALSE, until SetIncrementalLoad is called.
  std::atomic<BOOL> incremental{-1};
  // Both counter settings keep 99 until their setters run, which tells "not set" apart from a 0 or
  // 1 that was passed in.
  DWORD createCounters = 99;
  DWORD showCounters = 99;
  CComPtr<IKeldaAddressSpace> addressSpace;  // set before the configuration is attached
  std::wstring loadedPath;
  HRESULT loadRights = E_UNEXPECTED;  // whether the last load was made with administrative rights

 private:
  CComPtr<IKeldaComponent> m_component;
};

// Names and settings key of the test component: HKLM\SOFTWARE\Testvendor\Test Server.
inline constexpr char kTestKeyPath[] = "SOFTWARE\\Testvendor\\Test Server";

// What the next component made by a test module does differently.
struct SComponentBehaviour {
  // A failure code here makes CreateConfiguration return it without making an object.
  HRESULT configurationResult = S_OK;
  HRESULT daStartResult = S_OK;
  std::function<HRESULT()> daStart;  // the DA subcomponent's start, when set
  CComPtr<IKeldaAddressSpace> addressSpace;  // the configuration's
  std::function<HRESULT(IKeldaScanner**)> createScanner;  // the component's scanner factory, when set
};

class CTestComponent : public COPCComponent {
 public:
  // Static because the module makes its components without arguments. All test components of the
  // process share it, so ComponentFixture resets it for each test.
  static SComponentBehaviour& Behaviour() {
    static SComponentBehaviour behaviour;
    return behaviour;
  }

  // Vendor and server name must agree with kTestKeyPath, or the component would not see the values
  // the helpers write. The product name gives the default database its file name.
  std::wstring GetVendorName() override { return L"Testvendor"; }
  std::wstring GetServerName() override { return L"Test Server"; }
  std::wstring GetProductName() override { return L"Testproduct"; }

  HRESULT CreateSubcomponent(DWORD kind, IKeldaSubcomponent** subcomponent) override {
    if (kind != kClientKindDA && kind != kClientKindAE) return E_FAIL;
    CComObject<CFakeSubcomponent>* created = nullptr;
    const HRESULT hr = CComObject<CFakeSubcomponent>::CreateInstance(&created);
    if (FAILED(hr)) return hr;
    // Behaviour applies to the DA kind alone; an AE subcomponent keeps its defaults and starts
    // with S_OK.
    if (kind == kClientKindDA) {
      created->startResult = Behaviour().daStartResult;
      created->onStart = Behaviour().daStart;
    }
    // CreateInstance leaves the reference count at zero. This QueryInterface takes the first
    // reference, which then belongs to the caller.
    return created->QueryInterface(subcomponent);
  }

  HRESULT CreateScanner(IKeldaScanner** scanner) override {
    return Behaviour().createScanner ? Behaviour().createScanner(scanner) : COPCComponent::CreateScanner(scanner);
  }

  HRESULT CreateConfiguration(IKeldaConfiguration** configuration) override {
    if (FAILED(Behaviour().configurationResult)) return Behaviour().configurationResult;
    CComObject<CFakeConfiguration>* created = nullptr;
    const HRESULT hr = CComObject<CFakeConfiguration>::CreateInstance(&created);
    if (FAILED(hr)) return hr;
    created->addressSpace = Behaviour().addressSpace;
    return created->QueryInterface(configuration);
  }

  // The returned pointer is borrowed: the local reference ends with this method, so the fake is
  // valid only while something else, such as the component, holds it. The result is null when
  // there is no such subcomponent.
  CFakeSubcomponent* Fake(DWORD kind) {
    CComPtr<IKeldaSubcomponent> subcomponent;
    GetSubcomponent(kind, &subcomponent);
    return dynamic_cast<CFakeSubcomponent*>(subcomponent.p);
  }

  // Borrowed in the same way as the pointer from Fake, and null while the component has no
  // configuration.
  CFakeConfiguration* FakeConfiguration() {
    CComPtr<IKeldaConfiguration> configuration;
    GetConfiguration(&configuration);
    return dynamic_cast<CFakeConfiguration*>(configuration.p);
  }
};

class CTestModule : public COPCModule {
 public:
  HRESULT CreateComponent(DWORD id, IKeldaComponent** component) override {
    // Id 0 is the one component of this module, and the one Acquire asks for.
    if (id != 0) return E_FAIL;
    return CreateComObject<CTestComponent>(component);
  }
};

// Adds no reference. In AsTestComponent(MakeWithSettings())->Settings() the temporary keeps the
// component alive just to the end of the full expression.
inline CTestComponent* AsTestComponent(IKeldaComponent* component) { return dynamic_cast<CTestComponent*>(component); }

// Values under the test component's settings key (sub: a subkey, or null).
inline void SetRegistryValue(const char* sub, const char* name, DWORD type, const void* data, DWORD size,
                             const char* keyPath = kTestKeyPath) {
  std::string path = keyPath;
  if (sub != nullptr) path += std::string("\\") + sub;
  HKEY key = nullptr;
  // Creates the key or opens an existing one. A failed ASSERT leaves this helper but not the test
  // that called it, which runs on with the failure recorded.
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
  RegCloseKey(key);
}

inline void SetDword(const char* name, DWORD value, const char* sub = nullptr) {
  SetRegistryValue(sub, name, REG_DWORD, &value, sizeof(value));
}

inline void SetText(const char* name, const std::string& text, DWORD type = REG_SZ, const char* sub = nullptr) {
  // The size includes the terminating zero, so "8" is stored as 2 bytes. Tests that need
  // unterminated text call SetRegistryValue themselves.
  SetRegistryValue(sub, name, type, text.c_str(), static_cast<DWORD>(text.size() + 1));
}

inline void DeleteValue(const char* name, const char* sub = nullptr) {
  std::string path = kTestKeyPath;
  if (sub != nullptr) path += std::string("\\") + sub;
  HKEY key = nullptr;
  // A missing key means there is nothing to delete, and a missing value is ignored as well.
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return;
  RegDeleteValueA(key, name);
  RegCloseKey(key);
}

// A temporary registry and a module of test components; clients acquire through it.
class ComponentFixture : public ::testing::Test {
 protected:
  // The out-of-memory count decides the server state; each test starts from none counted.
  ComponentFixture() {
    // Done in the constructor, ahead of any SetUp, so what a derived fixture or a test sets
    // afterwards stays in place.
    CTestComponent::Behaviour() = {};
    ResetOutOfMemoryCount();
  }
  // Runs once the members of a derived fixture have dropped their references, and waits for the
  // releases still under way before the module and then the registry are destroyed.
  ~ComponentFixture() override { m_module.WaitForPendingReleases(INFINITE); }

  HRESULT Acquire(DWORD kind, IKeldaComponent** component, IKeldaSubcomponent** subcomponent) {
    return m_module.AcquireComponent(0, component, kind, subcomponent);
  }

  // Declared ahead of the module so that it is made first and destroyed last: the module has the
  // temporary registry for its whole life.
  TempRegistry m_registry;
  CTestModule m_module;
};

}  // namespace quarnel::test
