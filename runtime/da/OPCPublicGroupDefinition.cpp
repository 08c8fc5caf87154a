/*
 * Stores a group's settings and items and replays them against an OPC server. Setters and getters
 * move single values under the object's lock. CreateGroup copies the values under that lock,
 * leaves it, calls AddGroup on the server with the copy, marks the new group's subscription if
 * asked, and passes the copied set to AddItems. AddItems turns each item object into an OPCITEMDEF
 * whose texts are owned by a separate array until the server has answered.
 */
#include "runtime/da/OPCPublicGroupDefinition.h"

#include <memory>
#include <vector>

#include "opc/opcda.h"
#include "platform/com/objbase.h"
#include "runtime/addressspace/TaskMemText.h"
#include "runtime/core/values/OPCStructUtils.h"
#include "runtime/da/IKeldaDAGroup.h"
#include "runtime/da/IKeldaSubscription.h"

namespace {

// The getters call this with the object's lock held, so a setter on another thread can't run in
// the middle of the copy.
template <class T>
HRESULT ReadValue(const T& field, T* value) {
  if (value == nullptr) return E_INVALIDARG;
  *value = field;
  return S_OK;
}

// One item definition as AddItems takes it; the two texts are the holder's.
HRESULT ItemDefinition(IKeldaPublicItemDefinition* item, CTaskMemText* accessPath, CTaskMemText* itemID,
                       OPCITEMDEF* definition) {
  *definition = OPCITEMDEF{};
  // The getters write straight into the holders, so a text already fetched still has its owner
  // when a later getter fails and the chain stops.
  HRESULT hr = item->GetAccessPath(&accessPath->p);
  if (SUCCEEDED(hr)) hr = item->GetItemID(&itemID->p);
  if (SUCCEEDED(hr)) hr = item->GetActive(&definition->bActive);
  if (SUCCEEDED(hr)) hr = item->GetRequestedDataType(&definition->vtRequestedDataType);
  // Borrowed pointers: the definition is usable only while both holders live. The blob fields stay
  // zero from the reset above, so no blob is offered to the server.
  definition->szAccessPath = accessPath->p;
  definition->szItemID = itemID->p;
  return hr;
}

}  // namespace

STDMETHODIMP COPCPublicGroupDefinition::GetName(LPWSTR* name) {
  ObjectLock lock(this);
  return CopyToTaskMemString(m_name.c_str(), name, FALSE);
}

STDMETHODIMP COPCPublicGroupDefinition::GetPublic(BOOL* isPublic) {
  ObjectLock lock(this);
  return ReadValue(m_public, isPublic);
}

STDMETHODIMP COPCPublicGroupDefinition::GetUpdateRate(DWORD* rate) {
  ObjectLock lock(this);
  return ReadValue(m_updateRate, rate);
}

STDMETHODIMP COPCPublicGroupDefinition::GetActive(BOOL* active) {
  ObjectLock lock(this);
  return ReadValue(m_active, active);
}

STDMETHODIMP COPCPublicGroupDefinition::GetTimeBias(LONG* minutes) {
  ObjectLock lock(this);
  return ReadValue(m_timeBias, minutes);
}

STDMETHODIMP COPCPublicGroupDefinition::GetPercentDeadband(FLOAT* deadband) {
  ObjectLock lock(this);
  return ReadValue(m_percentDeadband, deadband);
}

STDMETHODIMP COPCPublicGroupDefinition::GetLocaleID(LCID* locale) {
  ObjectLock lock(this);
  return ReadValue(m_locale, locale);
}

STDMETHODIMP COPCPublicGroupDefinition::GetBackgroundClient(BOOL* background) {
  ObjectLock lock(this);
  return ReadValue(m_backgroundClient, background);
}

STDMETHODIMP COPCPublicGroupDefinition::AddItem(IKeldaPublicItemDefinition* item) {
  if (item == nullptr) return E_INVALIDARG;
  ObjectLock lock(this);
  // The set is ordered by interface pointer: adding the same object twice keeps one entry, and
  // items reach the server in pointer order, not in the order they were added.
  m_items.insert(CComPtr<IKeldaPublicItemDefinition>(item));
  return S_OK;
}

STDMETHODIMP COPCPublicGroupDefinition::SetName(LPCWSTR name) {
  ObjectLock lock(this);
  // Null is stored as empty text. CreateGroup then passes an empty name, for which
  // COPCInternalServer generates one.
  m_name = name != nullptr ? name : L"";
  return S_OK;
}

STDMETHODIMP COPCPublicGroupDefinition::SetPublic(BOOL isPublic) {
  ObjectLock lock(this);
  m_public = isPublic;
  return S_OK;
}

STDMETHODIMP COPCPublicGroupDefinition::SetUpdateRate(DWORD rate) {
  ObjectLock lock(this);
  m_updateRate = rate;
  return S_OK;
}

STDMETHODIMP COPCPublicGroupDefinition::SetActive(BOOL active) {
  ObjectLock lock(this);
  m_active = active;
  return S_OK;
}

STDMETHODIMP COPCPublicGroupDefinition::SetTimeBias(LONG minutes) {
  ObjectLock lock(this);
  m_timeBias = minutes;
  return S_OK;
}

STDMETHODIMP COPCPublicGroupDefinition::SetPercentDeadband(FLOAT deadband) {
  ObjectLock lock(this);
  m_percentDeadband = deadband;
  return S_OK;
}

STDMETHODIMP COPCPublicGroupDefinition::SetLocaleID(LCID locale) {
  ObjectLock lock(this);
  m_locale = locale;
  return S_OK;
}

STDMETHODIMP COPCPublicGroupDefinition::SetBackgroundClient(BOOL background) {
  ObjectLock lock(this);
  m_backgroundClient = background;
  return S_OK;
}

STDMETHODIMP COPCPublicGroupDefinition::CreateGroup(IOPCServer* server, DWORD* serverHandle, IOPCItemMgt** group) {
  if (server == nullptr || serverHandle == nullptr || group == nullptr) return E_INVALIDARG;
  *group = nullptr;
  std::wstring name;
  BOOL active = TRUE, background = FALSE;
  DWORD rate = 0;
  LONG timeBias = 0;
  FLOAT deadband = 0.0F;
  LCID locale = 0;
  std::set<CComPtr<IKeldaPublicItemDefinition>> items;
  {
    // Copying the set also takes a reference on each item, so AddItem calls made meanwhile don't
    // change the group being built.
    ObjectLock lock(this);
    name = m_name;
    active = m_active;
    rate = m_updateRate;
    timeBias = m_timeBias;
    deadband = m_percentDeadband;
    locale = m_locale;
    background = m_backgroundClient;
    items = m_items;
  }
  DWORD revised = 0;
  CComPtr<IOPCItemMgt> created;
  // Bias and deadband go by address so that the stored values are used, even zero, and not the
  // server's defaults. A success code such as OPC_S_UNSUPPORTEDRATE passes the check below, and
  // the caller finally gets S_OK.
  HRESULT hr = server->AddGroup(name.c_str(), active, rate, 0, &timeBias, &deadband, locale, serverHandle, &revised,
                                IID_IOPCItemMgt, reinterpret_cast<IUnknown**>(&created));
  if (FAILED(hr)) return hr;
  if (background) {
    CComPtr<IKeldaDAGroup> toolkit;
    CComPtr<IKeldaSubscription> subscription;
    hr = created->QueryInterface(IID_IKeldaDAGroup, reinterpret_cast<void**>(&toolkit));
    if (SUCCEEDED(hr)) hr = toolkit->GetSubscription(&subscription);
    // GetSubscription may succeed and still give null; that counts as a missing interface.
    if (SUCCEEDED(hr)) hr = subscription ? subscription->SetBackgroundClient() : E_NOINTERFACE;
    if (FAILED(hr)) return hr;
  }
  hr = AddItems(created, items);
  if (FAILED(hr)) return hr;
  *group = created.Detach();
  return S_OK;
}

HRESULT COPCPublicGroupDefinition::AddItems(IOPCItemMgt* group,
                                            const std::set<CComPtr<IKeldaPublicItemDefinition>>& items) {
  // A definition without items still yields a group; the server just gets no AddItems call.
  if (items.empty()) return S_OK;
  // Two holders per item: item i uses entries 2i and 2i+1, so three items need six holders and the
  // last one uses 4 and 5. The array must outlive the server call, because the definitions only
  // borrow its texts.
  const auto texts = std::make_unique<CTaskMemText[]>(2 * items.size());
  std::vector<OPCITEMDEF> definitions(items.size());
  size_t index = 0;
  for (IKeldaPublicItemDefinition* item : items) {
    const HRESULT hr = ItemDefinition(item, &texts[2 * index], &texts[2 * index + 1], &definitions[index]);
    // One unreadable item ends the method before the server is called, so the server is offered
    // all items or none.
    if (FAILED(hr)) return hr;
    ++index;
  }
  OPCITEMRESULT* results = nullptr;
  HRESULT* errors = nullptr;
  const HRESULT hr = group->AddItems(static_cast<DWORD>(definitions.size()), definitions.data(), &results, &errors);
  // The server allocates the blobs and both arrays, and the caller frees them. The blobs go first,
  // as their pointers are in the results array. CoTaskMemFree accepts null.
  if (results != nullptr)
    for (size_t entry = 0; entry < definitions.size(); ++entry) CoTaskMemFree(results[entry].pBlob);
  CoTaskMemFree(results);
  CoTaskMemFree(errors);
  // S_FALSE, the answer when some items were refused, becomes S_OK here.
  return FAILED(hr) ? hr : S_OK;
}
