#include "runtime/da/OPCDAComponent.h"

#include <cstdio>

#include "platform/com/ComVariant.h"
#include "platform/com/objbase.h"
#include "runtime/addressspace/TaskMemText.h"
#include "runtime/core/CreateComObject.h"
#include "runtime/core/FileTimeClock.h"
#include "runtime/core/OPCScanner.h"
#include "runtime/core/ProcessSchedulers.h"
#include "runtime/core/TaskScheduler.h"
#include "runtime/core/TimeUtils.h"
#include "runtime/core/WriteLock.h"
#include "runtime/da/IKeldaServer.h"
#include "runtime/da/IKeldaSubscription.h"
#include "runtime/da/OPCServer.h"
#include "runtime/da/OPCSubscription.h"

namespace {

constexpr DWORD kPropertyBackgroundPoll = 5006;
constexpr DWORD kPropertyBackgroundPollRate = 5007;
constexpr DWORD kBranchHasPolledItems = 0x4;
constexpr LCID kPollLocale = 0x800;
constexpr ULONGLONG kFileTimePerMillisecond = 10000;

IKeldaServer* AsServer(COPCServerObjectBase* server) { return dynamic_cast<IKeldaServer*>(server); }

}  // namespace

HRESULT COPCDAComponent::Create(IKeldaSubcomponent** subcomponent) {
  // Every group comes after its DA component: the scanner makes their subscriptions from here on.
  SetSubscriptionCreator(&COPCSubscription::CreateBound);
  return CreateComObject<COPCDAComponent>(subcomponent);
}

COPCDAComponent::COPCDAComponent() { InitializeCriticalSection(&m_lock); }

COPCDAComponent::~COPCDAComponent() {
  if (m_rootPos != nullptr && m_addressSpace) m_addressSpace->FreeBranchPos(m_rootPos);
  DeleteCriticalSection(&m_lock);
}

STDMETHODIMP COPCDAComponent::SetConfiguration(IKeldaConfiguration* configuration) {
  COPCSubcomponent::SetConfiguration(configuration);
  return ForEachServer([configuration](COPCServerObjectBase* server) {
    IKeldaServer* da = AsServer(server);
    return da != nullptr ? da->AttachConfiguration(configuration) : S_OK;
  });
}

STDMETHODIMP COPCDAComponent::Disconnect() {
  return ForEachServer([](COPCServerObjectBase* server) {
    IKeldaServer* da = AsServer(server);
    const HRESULT groups = da != nullptr ? da->DisconnectGroups() : S_OK;
    const HRESULT object = CoDisconnectObject(server->GetIdentity(), 0);
    return groups != S_OK ? groups : object;
  });
}

HRESULT COPCDAComponent::ReadSettings() {
  IKeldaComponent* component = GetComponent();
  if (component == nullptr) return S_OK;
  DWORD minimum = m_minUpdateRate.load();
  DWORD preset = m_defaultUpdateRate.load();
  component->ReadRegistryDword(L"MinUpdateRate", &minimum);
  component->ReadRegistryDword(L"DefaultUpdateRate", &preset);
  m_minUpdateRate = minimum;
  SetDefaultUpdateRate(preset);
  return S_OK;
}

STDMETHODIMP COPCDAComponent::GetBandWidth(DWORD* bandWidth) {
  if (bandWidth == nullptr) return E_INVALIDARG;
  IKeldaComponent* component = GetComponent();
  return component != nullptr ? component->GetBandWidth(bandWidth) : E_FAIL;
}

STDMETHODIMP COPCDAComponent::GetDefaultTimeBias(LONG* minutes) {
  if (minutes == nullptr) return E_INVALIDARG;
  return GetTimeZoneBias(minutes) ? S_OK : E_FAIL;
}

STDMETHODIMP COPCDAComponent::GetServerState(DWORD* state) {
  if (state == nullptr) return E_INVALIDARG;
  IKeldaComponent* component = GetComponent();
  return component != nullptr ? component->GetServerState(state) : E_FAIL;
}

STDMETHODIMP COPCDAComponent::GetMinUpdateRate(DWORD* rate) {
  if (rate == nullptr) return E_INVALIDARG;
  *rate = m_minUpdateRate.load();
  return S_OK;
}

STDMETHODIMP COPCDAComponent::GetDefaultUpdateRate(DWORD* rate) {
  if (rate == nullptr) return E_INVALIDARG;
  *rate = m_defaultUpdateRate.load();
  return S_OK;
}

STDMETHODIMP COPCDAComponent::SetMinUpdateRate(DWORD rate) {
  m_minUpdateRate = rate;
  return S_OK;
}

STDMETHODIMP COPCDAComponent::SetDefaultUpdateRate(DWORD rate) {
  m_defaultUpdateRate = rate != 0 ? rate : kDefaultUpdateRate;
  return S_OK;
}

HRESULT COPCDAComponent::OnStart() {
  IKeldaComponent* component = GetComponent();
  IKeldaConfiguration* configuration = GetConfiguration();
  {
    CWriteLock lock(&m_lock);
    if (component != nullptr) {
      component->GetBackgroundPoll(&m_backgroundPoll);
      component->GetBackgroundPollRate(&m_backgroundPollRate);
      component->GetBackgroundPollDelay(&m_backgroundPollDelay);
    }
    if (configuration != nullptr) {
      HRESULT hr = configuration->GetAddressSpace(&m_addressSpace);
      if (SUCCEEDED(hr) && m_addressSpace) hr = m_addressSpace->GetRootPos(&m_rootPos);
      if (FAILED(hr)) return hr;
    }
  }
  const HRESULT hr = ScheduleBackgroundPoll();
  return FAILED(hr) ? hr : S_OK;
}

HRESULT COPCDAComponent::OnStop() {
  StopBackgroundPoll();
  CWriteLock lock(&m_lock);
  if (m_rootPos != nullptr && m_addressSpace) m_addressSpace->FreeBranchPos(m_rootPos);
  m_rootPos = nullptr;
  m_addressSpace.Release();
  return S_OK;
}

HRESULT COPCDAComponent::CreateInternalServer(IOPCServer** server) {
  return CreateComObject<COPCInternalServer>(server);
}

HRESULT COPCDAComponent::ScheduleBackgroundPoll() {
  CWriteLock lock(&m_lock);
  if (m_backgroundPoll == 0) return S_FALSE;
  CTaskScheduler* scheduler = GetTaskScheduler(kComponentScheduler);
  const FILETIME dueTime =
      FileTimeFromValue(GetCurrentFileTimeValue() + m_backgroundPollDelay * kFileTimePerMillisecond);
  if (scheduler == nullptr ||
      !scheduler->AddTimedCallback(&StartBackgroundPollTask, this, &dueTime, 0, &m_pollTask,
                                   static_cast<IKeldaSubcomponent*>(this)))
    return E_FAIL;
  return S_OK;
}

DWORD COPCDAComponent::StartBackgroundPollTask(void* context) {
  static_cast<COPCDAComponent*>(context)->StartBackgroundPoll();
  return 0;
}

// The poll server and its groups are made without the DA component's lock: the server object
// finds the component through the module, whose lock a stopping runtime holds while it waits for
// this lock. They are installed only when the poll was not stopped meanwhile.
HRESULT COPCDAComponent::StartBackgroundPoll() {
  CComPtr<IKeldaAddressSpace> addressSpace;
  COPCBranchPos* root = nullptr;
  {
    CWriteLock lock(&m_lock);
    if (m_pollTask == 0) return S_FALSE;
    addressSpace = m_addressSpace;
    if (addressSpace && m_rootPos != nullptr && FAILED(addressSpace->CloneBranchPos(m_rootPos, &root))) root = nullptr;
  }
  PollGroups definitions;
  HRESULT hr = S_OK;
  if (root != nullptr) {
    hr = CollectPollItems(addressSpace, root, root, &definitions);
    addressSpace->FreeBranchPos(root);
  }
  CComPtr<IOPCServer> server;
  std::map<std::wstring, CComPtr<IOPCItemMgt>> groups;
  if (SUCCEEDED(hr)) hr = CreateInternalServer(&server);
  for (auto it = definitions.begin(); SUCCEEDED(hr) && it != definitions.end(); ++it)
    hr = CreatePollGroup(server, it->first, it->second, &groups[it->first].p);
  if (FAILED(hr)) return hr;  // the locals take the groups and the server with them
  CWriteLock lock(&m_lock);
  if (m_pollTask == 0) return S_FALSE;
  m_pollServer = server;
  m_pollGroups.swap(groups);
  return S_OK;
}

HRESULT COPCDAComponent::CollectPollItems(IKeldaAddressSpace* addressSpace, COPCBranchPos* root,
                                          COPCBranchPos* branch, PollGroups* groups) {
  DWORD flags = 0;
  HRESULT hr = addressSpace->GetBranchPosFlags(branch, &flags);
  if (FAILED(hr)) return hr;
  if ((flags & kBranchHasPolledItems) == 0) return S_OK;
  COPCLeafPos* leaf = nullptr;
  hr = addressSpace->FirstLeafPos(branch, &leaf);
  while (hr == S_OK && leaf != nullptr) {
    hr = AddPollItem(addressSpace, root, leaf, groups);
    COPCLeafPos* next = nullptr;
    if (SUCCEEDED(hr)) hr = addressSpace->NextLeafPos(leaf, &next);
    addressSpace->FreeLeafPos(leaf);
    leaf = next;
  }
  if (FAILED(hr) && hr != OPC_E_NOBUFFERING) return hr;
  COPCBranchPos* child = nullptr;
  hr = addressSpace->FirstBranchPos(branch, &child);
  while (hr == S_OK && child != nullptr) {
    hr = CollectPollItems(addressSpace, root, child, groups);
    COPCBranchPos* next = nullptr;
    if (hr == S_OK) hr = addressSpace->NextBranchPos(child, &next);
    addressSpace->FreeBranchPos(child);
    child = next;
  }
  return hr == OPC_E_NOBUFFERING || SUCCEEDED(hr) ? S_OK : hr;
}

HRESULT COPCDAComponent::ReadLeafProperty(IKeldaAddressSpace* addressSpace, COPCLeafPos* leaf, DWORD propertyId,
                                          VARTYPE type, VARIANT* value) {
  CComVariant read;
  HRESULT hr = addressSpace->GetPropertyValue(leaf, propertyId, kPollLocale, &read);
  if (hr == OPC_E_INVALID_PID) return S_FALSE;
  if (FAILED(hr)) return hr;
  return VariantChangeType(value, &read, 0, type);
}

HRESULT COPCDAComponent::AddPollItem(IKeldaAddressSpace* addressSpace, COPCBranchPos* root, COPCLeafPos* leaf,
                                     PollGroups* groups) {
  CComVariant polled;
  HRESULT hr = ReadLeafProperty(addressSpace, leaf, kPropertyBackgroundPoll, VT_BOOL, &polled);
  if (hr != S_OK) return hr;
  if (polled.boolVal == VARIANT_FALSE) return S_OK;
  DWORD rate = 0;
  CComVariant itemRate;
  {
    CWriteLock lock(&m_lock);
    rate = m_backgroundPollRate;
  }
  hr = ReadLeafProperty(addressSpace, leaf, kPropertyBackgroundPollRate, VT_I4, &itemRate);
  if (FAILED(hr)) return hr;
  if (hr == S_OK && itemRate.lVal != 0) rate = static_cast<DWORD>(itemRate.lVal);
  CTaskMemText itemID;
  hr = addressSpace->GetLeafPosItemID(root, leaf, &itemID.p);
  if (FAILED(hr)) return hr;
  SPollGroup& group = (*groups)[FormatPollGroupName(rate)];
  group.rate = rate;
  group.itemIDs.emplace_back(itemID.Text());
  return S_OK;
}

HRESULT COPCDAComponent::CreatePollGroup(IOPCServer* server, const std::wstring& name, const SPollGroup& definition,
                                         IOPCItemMgt** group) {
  LONG timeBias = 0;
  FLOAT deadband = 0.0f;
  OPCHANDLE handle = 0;
  DWORD revised = 0;
  HRESULT hr = server->AddGroup(name.c_str(), TRUE, definition.rate, 0, &timeBias, &deadband, kPollLocale, &handle,
                                &revised, IID_IOPCItemMgt, reinterpret_cast<IUnknown**>(group));
  if (FAILED(hr)) return hr;
  CComPtr<IKeldaDAGroup> toolkit;
  CComPtr<IKeldaSubscription> subscription;
  hr = (*group)->QueryInterface(IID_IKeldaDAGroup, reinterpret_cast<void**>(&toolkit));
  if (SUCCEEDED(hr)) hr = toolkit->GetSubscription(&subscription);
  if (SUCCEEDED(hr) && subscription) hr = subscription->SetBackgroundClient();
  if (FAILED(hr)) return hr;
  std::vector<OPCITEMDEF> items(definition.itemIDs.size());
  for (size_t index = 0; index < items.size(); ++index) {
    items[index] = OPCITEMDEF{};
    items[index].szAccessPath = const_cast<LPWSTR>(L"");
    items[index].szItemID = const_cast<LPWSTR>(definition.itemIDs[index].c_str());
    items[index].bActive = TRUE;
  }
  if (items.empty()) return S_OK;
  OPCITEMRESULT* results = nullptr;
  HRESULT* errors = nullptr;
  // Items the group refuses are left out; the poll goes on with the others.
  hr = (*group)->AddItems(static_cast<DWORD>(items.size()), items.data(), &results, &errors);
  CoTaskMemFree(results);
  CoTaskMemFree(errors);
  return FAILED(hr) ? hr : S_OK;
}

HRESULT COPCDAComponent::StopBackgroundPoll() {
  std::map<std::wstring, CComPtr<IOPCItemMgt>> groups;
  CComPtr<IOPCServer> server;
  {
    CWriteLock lock(&m_lock);
    if (m_backgroundPoll == 0) return S_FALSE;
    if (m_pollTask != 0) {
      if (CTaskScheduler* scheduler = GetTaskScheduler(kComponentScheduler)) scheduler->RemoveTask(m_pollTask);
      m_pollTask = 0;
    }
    groups.swap(m_pollGroups);
    server.Attach(m_pollServer.Detach());
  }
  return S_OK;  // the poll groups and their server go here, with no lock held
}

std::wstring COPCDAComponent::FormatPollGroupName(DWORD rate) {
  wchar_t name[51];
  std::swprintf(name, 51, L"$BackgroundPoll_%010u", rate);
  return name;
}

std::vector<std::wstring> COPCDAComponent::GetPollGroupNames() {
  CWriteLock lock(&m_lock);
  std::vector<std::wstring> names;
  for (const auto& entry : m_pollGroups) names.push_back(entry.first);
  return names;
}

bool COPCDAComponent::HasPollServer() {
  CWriteLock lock(&m_lock);
  return static_cast<bool>(m_pollServer);
}
