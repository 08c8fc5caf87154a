/*
 * Keeps the last value, quality, time stamp and error of one OPC item and decides which incoming
 * values count as changes. Values come in through UpdateValue, which compares them with the cache,
 * or are pulled from the tag by LoadFromTag, which does not compare. Both store into m_vqt and
 * raise m_changed. Changes leave when a caller polls with TakeChange, TakeVQT or ReadVQT, or as an
 * SPushedChange handed to the subscription. The helpers that touch the cache expect m_lock to be
 * held. The group and subscription are asked before that lock is taken, and pushes go out after it
 * is left.
 */
#include "runtime/da/OPCItem.h"

#include <atomic>
#include <cmath>
#include <new>

#include "opc/opcda.h"
#include "platform/automation/oleauto.h"
#include "platform/com/ComVariant.h"
#include "platform/com/objbase.h"
#include "runtime/core/interfaces/IKeldaAddressSpace.h"
#include "runtime/core/scheduling/FileTimeClock.h"
#include "runtime/core/util/CoreUtils.h"
#include "runtime/core/util/Counters.h"
#include "runtime/core/util/CreateComObject.h"
#include "runtime/core/util/WriteLock.h"
#include "runtime/core/values/OPCStructUtils.h"
#include "runtime/core/values/VariantUtils.h"
#include "runtime/da/IKeldaServer.h"

namespace {

constexpr WORD kQualityBad = 0x00;
constexpr WORD kQualityConfigError = 0x04;
constexpr DWORD kUpdateMethodPending = 1;
constexpr LONG kEUAnalog = 1;
// Must stay equal to the -1.0f that ItemDeadband() returns for an item without a rare block. The
// value is exactly representable, so comparing it with == is reliable.
constexpr FLOAT kNoItemDeadband = -1.0f;

}  // namespace

// A client adds items by the hundred thousand: the item takes an 88-byte pool slot.
static_assert(sizeof(void*) != 8 || sizeof(CComObject<COPCItem>) <= 88);

HRESULT COPCItem::Create(IKeldaDAItem** item) { return CreateComObject<COPCItem>(item); }

COPCItem::COPCItem() {
  GetCurrentFileTime(&m_vqt.timeStamp);
  ObjectCount(kObjectItem).Raise();
}

COPCItem::~COPCItem() {
  ObjectCount(kObjectItem).Lower();
}

// The error and quality are in-out: when the conversion to the requested type fails, the caller
// gets the conversion's error and a bad quality back through them. An unchanged value is reported
// as S_OK, just like a stored one.
STDMETHODIMP COPCItem::UpdateValue(HRESULT* error, FILETIME, FILETIME valueTime, WORD* quality,
                                   const VARIANT* value) {
  if (error == nullptr || quality == nullptr || value == nullptr) return E_INVALIDARG;
  SPushedChange pushed;
  IKeldaSubscription* subscription = nullptr;
  SChangeSettings settings;
  HRESULT stored = S_OK;
  {
    CWriteLock lock(&m_lock);
    settings = {m_euType, m_forceUpdate, ItemDeadband(), EUSpan()};
    subscription = m_subscription;
    // Without the group's deadband the value is stored under this one lock.
    if (!NeedsGroupDeadband(settings)) stored = StoreChange(error, valueTime, quality, value, settings, &pushed);
  }
  // The lock is taken a second time here, so the settings are those copied under the first lock,
  // while the comparison runs against whatever value is cached by now.
  if (NeedsGroupDeadband(settings)) {
    // The group's deadband is its subscription's. Asked there directly: the tag calls in holding
    // its client lock, which comes after the group's state lock.
    const HRESULT hr = subscription != nullptr ? subscription->GetPercentDeadband(&settings.deadband) : E_FAIL;
    // Nothing has been stored at this point. An analog item with neither a deadband of its own nor
    // a subscription ends here with E_FAIL, its cache untouched.
    if (FAILED(hr)) return hr;
    CWriteLock lock(&m_lock);
    stored = StoreChange(error, valueTime, quality, value, settings, &pushed);
  }
  // S_FALSE means no change and becomes S_OK for the caller; a failure passes through. Neither
  // pushes anything.
  if (stored != S_OK) return SUCCEEDED(stored) ? S_OK : stored;
  pushed.Push();
  return S_OK;
}

bool COPCItem::NeedsGroupDeadband(const SChangeSettings& settings) {
  return settings.euType == kEUAnalog && settings.deadband == kNoItemDeadband;
}

HRESULT COPCItem::StoreChange(HRESULT* error, FILETIME valueTime, WORD* quality, const VARIANT* value,
                              const SChangeSettings& settings, SPushedChange* pushed) {
  const HRESULT hr = StoreValue(error, valueTime, quality, value, settings);
  // Taken under the same lock as the store, so the pushed copy is exactly the value just stored
  // and not that of a later update.
  if (hr == S_OK) TakePushedChange(pushed);
  return hr;
}

HRESULT COPCItem::StoreValue(HRESULT* error, FILETIME valueTime, WORD* quality, const VARIANT* value,
                             const SChangeSettings& settings) {
  // The new time stamp is kept even if the value turns out unchanged. m_changed is not raised for
  // it, so a newer stamp alone does not make TakeChange deliver the item.
  if (m_timestampAlways) m_vqt.timeStamp = valueTime;
  // Only a value of another type is copied to compare it: an unchanged one costs no copy.
  CComVariant converted;
  const VARIANT* incoming = value;
  if (m_requestedType != VT_EMPTY && value->vt != m_requestedType) {
    *error = ChangeVariantType(&converted, value, CHANGETYPE_BOOL_AS_ONE, m_requestedType);
    if (FAILED(*error)) *quality = kQualityBad;
    incoming = &converted;
  }
  // A different error or quality is a change by itself, whatever the value. The values are
  // compared only if both are the same, the error is a success and the quality is not bad, so a
  // repeated bad update with the same error and quality is not delivered again.
  bool changed = settings.forceUpdate || *error != m_vqt.error || *quality != m_vqt.quality;
  if (!changed && SUCCEEDED(*error) && !IsQualityBad(*quality)) {
    const VARIANT cached = m_vqt.Value();
    // Only S_OK counts as a change here. S_FALSE and a failed conversion to double both leave the
    // analog value unchanged.
    changed = settings.euType == kEUAnalog
                  ? IsOutsideDeadband(settings.euType, settings.deadband, settings.euSpan, &cached, incoming) == S_OK
                  : VariantValuesDiffer(&cached, incoming);
  }
  if (!changed) return S_FALSE;
  m_vqt.timeStamp = valueTime;
  m_vqt.error = *error;
  // A failed error overrides the caller's quality with bad and drops the old value, so that no
  // stale value is delivered beside an error.
  if (FAILED(*error)) {
    m_vqt.quality = kQualityBad;
    m_vqt.ClearValue();
  } else {
    m_vqt.quality = *quality;
    // The converted variant is local and not needed afterwards, so it can be given up to the
    // cache; the caller's value is const and has to be copied.
    const HRESULT copied = incoming == value ? m_vqt.CopyValueFrom(value) : m_vqt.TakeValue(&converted);
    if (FAILED(copied)) {
      m_vqt.SetErrorValue(copied);
      return copied;
    }
  }
  m_changed = true;
  return S_OK;
}

// When there is nothing to push, the change's subscription stays null, and Push() takes that as
// its sign to do nothing. m_changed is left as it is.
void COPCItem::TakePushedChange(SPushedChange* pushed) {
  // Only an active item is the subscription's: an inactive one would reach the client's callbacks.
  if (!m_pushesChanges || !m_active || m_subscription == nullptr) return;
  pushed->subscription = m_subscription;
  pushed->item = this;
  pushed->timeStamp = m_vqt.timeStamp;
  pushed->quality = m_vqt.quality;
  pushed->error = m_vqt.error;
  const VARIANT cached = m_vqt.Value();
  // A copy of its own, because Push() runs after the lock is left, when another update may already
  // have replaced the cached value.
  pushed->value.Copy(&cached);
}

void COPCItem::SPushedChange::Push() {
  if (subscription != nullptr) subscription->PushChange(item, timeStamp, quality, error, &value);
}

// The threshold is the deadband's percentage of the span, and the move must exceed it. With a
// deadband of 5 and a span of 200 the threshold is 10: going from 50 to 60 gives S_FALSE, from 50
// to 61 gives S_OK. With a span of 0, as before limits are known, the threshold is 0 and any
// difference counts.
HRESULT COPCItem::IsOutsideDeadband(LONG euType, FLOAT deadband, double euSpan, const VARIANT* cached,
                                    const VARIANT* value) {
  if (euType != kEUAnalog) return E_FAIL;
  double previous = 0.0;
  // An empty cached value is measured as 0.
  if (cached->vt != VT_EMPTY) {
    CComVariant old;
    const HRESULT hr = VariantChangeType(&old, cached, 0, VT_R8);
    if (FAILED(hr)) return hr;
    previous = old.dblVal;
  }
  CComVariant next;
  const HRESULT hr = VariantChangeType(&next, value, 0, VT_R8);
  if (FAILED(hr)) return hr;
  return deadband / 100.0 * euSpan < std::fabs(next.dblVal - previous) ? S_OK : S_FALSE;
}

STDMETHODIMP COPCItem::SetValid(BOOL valid) {
  // Only FALSE has an effect: it sets a flag that the next TakeLocked or GetVQT reports once and
  // clears. TRUE does not take back a pending report.
  if (!valid) {
    CWriteLock lock(&m_lock);
    m_configError = 1;
  }
  return S_OK;
}

STDMETHODIMP COPCItem::GetClientHandle(DWORD* clientHandle) {
  if (clientHandle == nullptr) return E_INVALIDARG;
  CWriteLock lock(&m_lock);
  *clientHandle = m_clientHandle;
  return S_OK;
}

// The tag is returned with a reference that the caller must release. An item without a tag gives
// E_POINTER and a null pointer.
STDMETHODIMP COPCItem::GetTag(IKeldaTag** tag) {
  if (tag == nullptr) return E_INVALIDARG;
  CWriteLock lock(&m_lock);
  *tag = m_tag;
  if (*tag == nullptr) return E_POINTER;
  (*tag)->AddRef();
  return S_OK;
}

STDMETHODIMP COPCItem::GetRequestedType(VARTYPE* type) {
  if (type == nullptr) return E_INVALIDARG;
  CWriteLock lock(&m_lock);
  *type = m_requestedType;
  return S_OK;
}

STDMETHODIMP COPCItem::GetCacheKey(DWORD* key) {
  if (key == nullptr) return E_INVALIDARG;
  CWriteLock lock(&m_lock);
  *key = CacheKey();
  return S_OK;
}

STDMETHODIMP_(IKeldaActivation*) COPCItem::Activation() {
  // Asked by the tag at every registration, so read without the item lock (see
  // SetSubscriptionLocked). The subscription registers its members with itself.
  IKeldaSubscription* const subscription = std::atomic_ref(m_subscription).load(std::memory_order_acquire);
  return subscription != nullptr ? subscription->Activation() : nullptr;
}

STDMETHODIMP COPCItem::SetActive(BOOL active) {
  SPushedChange pushed;
  {
    CWriteLock lock(&m_lock);
    SetActiveLocked(active, &pushed);
  }
  pushed.Push();
  return S_OK;
}

void COPCItem::SetActiveLocked(BOOL active, SPushedChange* pushed) {
  // Only the step from inactive to active makes the cached value due again. Setting an active item
  // active once more delivers nothing.
  const bool activated = active && !m_active;
  // The field is one bit wide, so a BOOL such as 2 would be stored as 0 without this mapping. It
  // must be set before TakePushedChange, which hands out nothing for an inactive item.
  m_active = active ? 1 : 0;
  if (activated) {
    m_changed = true;
    TakePushedChange(pushed);
  }
}

STDMETHODIMP COPCItem::Bind(IKeldaDAGroup* group, IKeldaSubscription* subscription, IKeldaTag* tag,
                            std::wstring_view itemID,
                            DWORD cacheKey, DWORD clientHandle, VARTYPE requestedType, BOOL active,
                            VARTYPE* canonicalType, DWORD* accessRights) {
  if (canonicalType == nullptr || accessRights == nullptr) return E_INVALIDARG;
  // What the group, the subscription and the tag answer is asked before the lock, as the setters do.
  const SGroupSettings groupSettings(group);
  DWORD method = 0;
  HRESULT hr = UpdateMethodOf(subscription, &method);
  if (FAILED(hr)) return hr;
  SItemIDText text;
  const HRESULT prepared = text.Prepare(tag, itemID);
  SPushedChange pushed;
  SPushedChange refreshed;
  {
    CWriteLock lock(&m_lock);
    // The order matters. The item ID is matched against m_tag, and the type check asks the tag
    // with the cache key, so tag and key come first; the EU range is read only for cache key 0. A
    // failing step skips those after it, but what was already set stays set.
    SetGroupLocked(group, groupSettings);
    SetSubscriptionLocked(subscription, method);
    hr = SetTagLocked(tag);
    if (SUCCEEDED(hr)) hr = prepared;
    if (SUCCEEDED(hr)) hr = SetItemIDLocked(tag, &text);
    if (SUCCEEDED(hr)) hr = SetCacheKeyLocked(cacheKey);
    if (SUCCEEDED(hr)) m_clientHandle = clientHandle;
    if (SUCCEEDED(hr)) hr = SetRequestedTypeLocked(requestedType);
    if (SUCCEEDED(hr)) hr = UpdateEURangeLocked();
    if (SUCCEEDED(hr)) SetActiveLocked(active, &pushed);
    if (SUCCEEDED(hr)) hr = m_tag ? m_tag->GetCanonicalType(CacheKey(), canonicalType) : E_POINTER;
    if (SUCCEEDED(hr)) hr = m_tag ? m_tag->GetAccessRights(CacheKey(), accessRights) : E_POINTER;
    // A failed load does not fail the binding; the item is bound and simply has no refreshed value
    // to push.
    if (SUCCEEDED(hr) && SUCCEEDED(LoadFromTag())) TakePushedChange(&refreshed);
  }
  // The activation's change carries the value cached before the load, the refresh the one after
  // it. Pushed in this order, the tag's value is the last the subscription sees.
  pushed.Push();
  refreshed.Push();
  return hr;
}

STDMETHODIMP COPCItem::IsInactive() {
  CWriteLock lock(&m_lock);
  // Both answers are success codes, so callers must compare with S_OK; SUCCEEDED would call every
  // item inactive.
  return m_active ? S_FALSE : S_OK;
}

STDMETHODIMP COPCItem::SetClientHandle(DWORD clientHandle) {
  CWriteLock lock(&m_lock);
  m_clientHandle = clientHandle;
  return S_OK;
}

STDMETHODIMP COPCItem::GetCanonicalType(VARTYPE* type) {
  if (type == nullptr) return E_INVALIDARG;
  CWriteLock lock(&m_lock);
  return m_tag ? m_tag->GetCanonicalType(CacheKey(), type) : E_POINTER;
}

STDMETHODIMP COPCItem::SetRequestedType(VARTYPE type) {
  CWriteLock lock(&m_lock);
  return SetRequestedTypeLocked(type);
}

// VT_EMPTY asks for no conversion: values are then kept in the type they arrive in. A refused type
// leaves the previous one in force, and the value already cached is not converted again.
HRESULT COPCItem::SetRequestedTypeLocked(VARTYPE type) {
  if (!m_tag) return E_POINTER;
  if (type == VT_EMPTY) {
    m_requestedType = VT_EMPTY;
    return S_OK;
  }
  // By-reference, interface and record types cannot travel in an item's value.
  const VARTYPE base = type & VT_TYPEMASK;
  // The base type is tested without its array flag, so arrays of refused types are refused too:
  // VT_ARRAY | VT_DISPATCH is 0x2009, with base 9. VT_ARRAY | VT_R8 goes on to the tag's own
  // check.
  if (!IsSupportedVarType(type) || (type & VT_BYREF) != 0 || base == VT_RECORD || base == VT_UNKNOWN ||
      base == VT_DISPATCH)
    return OPC_E_BADTYPE;
  const HRESULT hr = m_tag->CheckRequestedType(CacheKey(), type);
  if (FAILED(hr)) return hr;
  // A success code other than S_OK is also a refusal by the tag.
  if (hr != S_OK) return OPC_E_BADTYPE;
  m_requestedType = type;
  return S_OK;
}

STDMETHODIMP COPCItem::SetTag(IKeldaTag* tag) {
  CWriteLock lock(&m_lock);
  return SetTagLocked(tag);
}

HRESULT COPCItem::SetTagLocked(IKeldaTag* tag) {
  HRESULT hr = S_OK;
  if (!m_ownItemID && m_tag && m_tag != tag) {
    // The ID was the tag's: the item keeps it. The item leaves the tag even when it cannot.
    SRare* const rare = MakeRare();
    hr = rare != nullptr ? m_tag->GetSharedItemID(&rare->itemID) : E_OUTOFMEMORY;
    if (SUCCEEDED(hr)) m_ownItemID = 1;
  }
  // The assignment releases the item's reference to the old tag, so its ID has to be fetched
  // before this line.
  m_tag = tag;
  return hr;
}

// A new block holds the same values the accessors give without one (key 0, deadband -1, span 0),
// so making it changes nothing that can be seen. Callers turn a null result into E_OUTOFMEMORY.
COPCItem::SRare* COPCItem::MakeRare() {
  if (!m_rare) {
    m_rare.reset(new (std::nothrow) SRare);
    if (!m_rare) TrackOutOfMemory(E_OUTOFMEMORY);
  }
  return m_rare.get();
}

STDMETHODIMP COPCItem::GetAccessRights(DWORD* rights) {
  if (rights == nullptr) return E_INVALIDARG;
  CWriteLock lock(&m_lock);
  return m_tag ? m_tag->GetAccessRights(CacheKey(), rights) : E_POINTER;
}

STDMETHODIMP COPCItem::SetGroup(IKeldaDAGroup* group) {
  const SGroupSettings settings(group);
  CWriteLock lock(&m_lock);
  SetGroupLocked(group, settings);
  return S_OK;
}

// Without a group, updates are not forced but time stamps always follow, which matches the fields'
// initial values. S_FALSE and failures both count as a no.
COPCItem::SGroupSettings::SGroupSettings(IKeldaDAGroup* group)
    : forceUpdate(group != nullptr && group->IsAlwaysForceUpdate() == S_OK),
      timestampAlways(group == nullptr || group->IsAlwaysUpdateTimestamp() == S_OK) {}

void COPCItem::SetGroupLocked(IKeldaDAGroup* group, const SGroupSettings& settings) {
  // A plain pointer: the item holds no reference to its group, while GetGroup adds one for its
  // caller. The two settings are copies, so a later change in the group reaches the item only
  // through another SetGroup or Bind.
  m_group = group;
  m_forceUpdate = settings.forceUpdate;
  m_timestampAlways = settings.timestampAlways;
}

STDMETHODIMP COPCItem::GetGroup(IKeldaDAGroup** group) {
  if (group == nullptr) return E_INVALIDARG;
  CWriteLock lock(&m_lock);
  *group = m_group;
  if (*group != nullptr) (*group)->AddRef();
  return S_OK;
}

STDMETHODIMP COPCItem::SetSubscription(IKeldaSubscription* subscription) {
  DWORD method = 0;
  const HRESULT hr = UpdateMethodOf(subscription, &method);
  if (FAILED(hr)) return hr;
  CWriteLock lock(&m_lock);
  SetSubscriptionLocked(subscription, method);
  return S_OK;
}

HRESULT COPCItem::UpdateMethodOf(IKeldaSubscription* subscription, DWORD* method) {
  *method = 0;
  // Without a subscription the method stays 0, which turns pushing off.
  return subscription != nullptr ? subscription->GetUpdateMethod(method) : S_OK;
}

void COPCItem::SetSubscriptionLocked(IKeldaSubscription* subscription, DWORD method) {
  // The release pairs with the acquire load in Activation(), which reads the pointer without
  // m_lock. The other readers hold the lock.
  std::atomic_ref(m_subscription).store(subscription, std::memory_order_release);
  m_pushesChanges = method == kUpdateMethodPending;
}

STDMETHODIMP COPCItem::SetServerHandle(DWORD serverHandle) {
  CWriteLock lock(&m_lock);
  m_serverHandle = serverHandle;
  return S_OK;
}

STDMETHODIMP COPCItem::GetServerHandle(DWORD* serverHandle) {
  if (serverHandle == nullptr) return E_INVALIDARG;
  CWriteLock lock(&m_lock);
  *serverHandle = m_serverHandle;
  return S_OK;
}

STDMETHODIMP COPCItem::SetCacheKey(DWORD key) {
  CWriteLock lock(&m_lock);
  return SetCacheKeyLocked(key);
}

HRESULT COPCItem::SetCacheKeyLocked(DWORD key) {
  // Key 0 on an item without a rare block ends here, so ordinary items do not allocate one.
  if (key == CacheKey()) return S_OK;
  SRare* const rare = MakeRare();
  if (rare == nullptr) return E_OUTOFMEMORY;
  rare->cacheKey = key;
  return S_OK;
}

STDMETHODIMP COPCItem::SetItemID(LPCWSTR itemID) {
  CComPtr<IKeldaTag> tag;
  {
    CWriteLock lock(&m_lock);
    // The counted copy keeps the tag alive while it is asked without the lock.
    tag = m_tag;
  }
  // The tag is asked outside the lock: tags call items holding their own locks.
  SItemIDText text;
  const HRESULT hr = text.Prepare(tag, itemID != nullptr ? std::wstring_view(itemID) : std::wstring_view());
  if (FAILED(hr)) return hr;
  CWriteLock lock(&m_lock);
  return SetItemIDLocked(tag, &text);
}

HRESULT COPCItem::SItemIDText::Prepare(IKeldaTag* tag, std::wstring_view itemID) {
  // When the names match, no text is made and shared stays empty; the item will then read its ID
  // from the tag.
  asTag = tag != nullptr && tag->SharedItemID() == CItemIDView(itemID);
  return asTag ? S_OK : CSharedText::Make(itemID, &shared);
}

HRESULT COPCItem::SetItemIDLocked(IKeldaTag* tag, SItemIDText* text) {
  // Named as its tag is, the item keeps no copy of its own.
  if (text->asTag && m_tag == tag) {
    // m_ownItemID is set only after the rare block exists, and the block is never dropped, so
    // m_rare needs no null check here or in ItemIDLocked.
    if (m_ownItemID) m_rare->itemID = CSharedText();
    m_ownItemID = 0;
    return S_OK;
  }
  SRare* const rare = MakeRare();
  if (rare == nullptr) return E_OUTOFMEMORY;
  rare->itemID = std::move(text->shared);
  m_ownItemID = 1;
  return S_OK;
}

CItemIDView COPCItem::ItemIDLocked() const {
  if (m_ownItemID) return m_rare->itemID.View();
  return m_tag ? m_tag->SharedItemID() : CItemIDView();
}

STDMETHODIMP COPCItem::GetItemID(LPWSTR* itemID) {
  if (itemID == nullptr) return E_INVALIDARG;
  CWriteLock lock(&m_lock);
  return ItemIDLocked().CopyToTaskMem(itemID);
}

STDMETHODIMP COPCItem::GetChanged(BOOL* changed) {
  if (changed == nullptr) return E_INVALIDARG;
  CWriteLock lock(&m_lock);
  *changed = m_changed ? TRUE : FALSE;
  return S_OK;
}

STDMETHODIMP COPCItem::GetItemDeadband(FLOAT* deadband) {
  if (deadband == nullptr) return E_INVALIDARG;
  CWriteLock lock(&m_lock);
  *deadband = ItemDeadband();
  return S_OK;
}

STDMETHODIMP COPCItem::SetItemDeadband(FLOAT deadband) {
  CWriteLock lock(&m_lock);
  // Having no deadband is already the state without a block. With a block, -1 is written, which
  // returns an analog item to its group's deadband.
  if (!m_rare && deadband == kNoItemDeadband) return S_OK;
  SRare* const rare = MakeRare();
  if (rare == nullptr) return E_OUTOFMEMORY;
  rare->itemDeadband = deadband;
  return S_OK;
}

// Unlike TakeVQT, this ignores a pending configuration error and leaves it pending.
STDMETHODIMP COPCItem::ReadVQT(VARIANT* value, WORD* quality, FILETIME* timeStamp, HRESULT* error) {
  if (value == nullptr || quality == nullptr || timeStamp == nullptr || error == nullptr) return E_INVALIDARG;
  CWriteLock lock(&m_lock);
  const HRESULT hr = m_vqt.CopyValueTo(value);
  // m_changed is still set when the copy fails, so the change is not lost and can be taken later.
  if (FAILED(hr)) return hr;
  *quality = m_vqt.quality;
  *timeStamp = m_vqt.timeStamp;
  *error = m_vqt.error;
  m_changed = false;
  return S_OK;
}

STDMETHODIMP COPCItem::TakeVQT(VARIANT* value, WORD* quality, FILETIME* timeStamp, HRESULT* error) {
  if (value == nullptr || quality == nullptr || timeStamp == nullptr || error == nullptr) return E_INVALIDARG;
  CWriteLock lock(&m_lock);
  return TakeLocked(value, quality, timeStamp, error);
}

STDMETHODIMP COPCItem::TakeChange(BOOL all, DWORD* clientHandle, VARIANT* value, WORD* quality,
                                  FILETIME* timeStamp, HRESULT* error) {
  if (clientHandle == nullptr || value == nullptr || quality == nullptr || timeStamp == nullptr || error == nullptr)
    return E_INVALIDARG;
  // Most items of a pass have not changed: those cost no lock. A change stored meanwhile is
  // taken by the next pass, as if this one had come first.
  if (!all && !m_changed.load(std::memory_order_acquire)) return S_FALSE;
  CWriteLock lock(&m_lock);
  // Tested again under the lock, because another thread may have taken the change since the first
  // look.
  if (!all && !m_changed) return S_FALSE;
  *clientHandle = m_clientHandle;
  return TakeLocked(value, quality, timeStamp, error);
}

HRESULT COPCItem::TakeLocked(VARIANT* value, WORD* quality, FILETIME* timeStamp, HRESULT* error) {
  if (m_configError) {
    // VariantClear frees what the variant holds, so the caller must pass an initialised one.
    VariantClear(value);
    *quality = kQualityConfigError;
    *error = S_OK;
    GetCurrentFileTime(timeStamp);
    m_configError = 0;
    // A value stored since stays to be taken: it is the first of the new settings.
    return S_OK;
  }
  const HRESULT hr = m_vqt.CopyValueTo(value);
  if (FAILED(hr)) return hr;
  *quality = m_vqt.quality;
  *timeStamp = m_vqt.timeStamp;
  *error = m_vqt.error;
  m_changed = false;
  return S_OK;
}

STDMETHODIMP COPCItem::RefreshFromTag() {
  SPushedChange pushed;
  HRESULT hr = S_OK;
  {
    CWriteLock lock(&m_lock);
    hr = LoadFromTag();
    if (FAILED(hr)) return hr;
    TakePushedChange(&pushed);
  }
  pushed.Push();
  return hr;
}

// Nothing is compared here: whatever is loaded is marked as changed, even if it equals the cached
// value.
HRESULT COPCItem::LoadFromTag() {
  if (!m_tag) return E_POINTER;
  FILETIME updateTime{}, valueTime{};
  WORD quality = 0;
  HRESULT error = S_OK;
  CComVariant value;
  HRESULT hr = m_tag->ReadCacheEntry(CacheKey(), &updateTime, &valueTime, &quality, &value, &error);
  if (FAILED(hr)) return hr;
  // A value of bad quality is not converted, so the entry's own error and quality are kept instead
  // of a conversion failure.
  if (!IsQualityBad(quality) && m_requestedType != VT_EMPTY) {
    hr = m_tag->ConvertToRequested(&value, m_requestedType);
    if (FAILED(hr)) {
      m_vqt.timeStamp = valueTime;
      m_vqt.ClearValue();
      m_vqt.quality = kQualityBad;
      m_vqt.error = hr;
      m_changed = true;
      return hr;
    }
  }
  // A zero update time marks an entry that has not been filled yet, and the item keeps what it
  // has. Missing access rights are the exception: they are stored at once, so the client learns of
  // them without waiting for a first value.
  const bool filled = (updateTime.dwLowDateTime | updateTime.dwHighDateTime) != 0;
  if (!filled && error != OPC_E_BADRIGHTS) return S_OK;
  hr = m_vqt.CopyValueFrom(&value);
  if (FAILED(hr)) return hr;
  m_vqt.timeStamp = valueTime;
  m_vqt.quality = quality;
  m_vqt.error = error;
  m_changed = true;
  return S_OK;
}

STDMETHODIMP COPCItem::UpdateEURange() {
  CWriteLock lock(&m_lock);
  return UpdateEURangeLocked();
}

HRESULT COPCItem::UpdateEURangeLocked() {
  // Engineering units are read only for cache key 0; an item with another key keeps its type and
  // span as they are.
  if (CacheKey() != 0 || !m_tag) return S_OK;
  LONG euType = 0;
  if (FAILED(m_tag->GetEUType(&euType))) return S_OK;
  // Only the three types OPC knows are kept; the tags give no other.
  m_euType = euType >= 0 && euType <= 2 ? static_cast<std::uint8_t>(euType) : 0;
  if (euType != kEUAnalog) return S_OK;
  double low = 0.0, high = 0.0;
  const HRESULT hr = m_tag->GetEURange(&low, &high);
  // A success other than S_OK means the tag gave no limits, and the span stays as it was.
  if (hr != S_OK) return FAILED(hr) ? hr : S_OK;
  const double span = high - low;
  // Limits of -50 and 150 give a span of 200. A span of 0 needs no block, but where one exists it
  // is written, so that it replaces an older span.
  if (!m_rare && span == 0.0) return S_OK;
  SRare* const rare = MakeRare();
  if (rare == nullptr) return E_OUTOFMEMORY;
  rare->euSpan = span;
  return S_OK;
}

STDMETHODIMP COPCItem::GetAttributes(OPCITEMATTRIBUTES* attributes) {
  if (attributes == nullptr) return E_INVALIDARG;
  // The tag's access path is shown only where the address space reserves access paths; the group
  // and its server are asked with no lock of this item held.
  CComPtr<IKeldaDAGroup> group;
  {
    CWriteLock lock(&m_lock);
    group = m_group;
  }
  CComPtr<IKeldaServer> server;
  CComPtr<IKeldaAddressSpace> addressSpace;
  HRESULT reserved = S_FALSE;
  if (group && SUCCEEDED(group->GetServer(&server)) && server && SUCCEEDED(server->GetAddressSpace(&addressSpace)) &&
      addressSpace)
    reserved = addressSpace->QueryReserved();
  if (FAILED(reserved)) return reserved;
  // The result is built here and handed over only when complete. On failure the parts already
  // allocated are freed and the caller's structure is not touched; on success the strings and the
  // EU variant become the caller's to free.
  OPCITEMATTRIBUTES filled{};
  VariantInit(&filled.vEUInfo);
  CWriteLock lock(&m_lock);
  if (!m_tag) return E_POINTER;
  filled.bActive = m_active;
  filled.hClient = m_clientHandle;
  filled.hServer = m_serverHandle;
  filled.vtRequestedDataType = m_requestedType;
  filled.dwEUType = static_cast<OPCEUTYPE>(m_euType);
  const DWORD key = CacheKey();
  HRESULT hr = m_tag->GetAccessRights(key, &filled.dwAccessRights);
  if (SUCCEEDED(hr)) hr = m_tag->GetCanonicalType(key, &filled.vtCanonicalDataType);
  // For other keys the EU info stays the empty variant set above.
  if (SUCCEEDED(hr) && key == 0) hr = m_tag->GetEUInfo(&filled.vEUInfo);
  if (SUCCEEDED(hr))
    hr = reserved == S_OK ? m_tag->GetAccessPath(&filled.szAccessPath) : CopyToTaskMemString(L"", &filled.szAccessPath, FALSE);
  if (SUCCEEDED(hr)) hr = ItemIDLocked().CopyToTaskMem(&filled.szItemID);
  if (FAILED(hr)) {
    FreeItemAttributes(&filled);
    return hr;
  }
  *attributes = filled;
  return S_OK;
}

// Leaves m_changed alone, so a read through here does not take a change away from the next
// TakeChange.
STDMETHODIMP COPCItem::GetVQT(VARIANT* value, WORD* quality, FILETIME* timeStamp, HRESULT* error) {
  if (value == nullptr || quality == nullptr || timeStamp == nullptr || error == nullptr) return E_INVALIDARG;
  CWriteLock lock(&m_lock);
  if (m_configError) {
    // The configuration changed under the item: reported once, without a value.
    m_configError = 0;
    *quality = kQualityConfigError;
    *error = S_OK;
    return GetCurrentFileTime(timeStamp);
  }
  *timeStamp = m_vqt.timeStamp;
  *quality = m_vqt.quality;
  *error = m_vqt.error;
  // The time stamp, quality and error are filled in, but the caller's value is not written.
  if (FAILED(m_vqt.error)) return S_FALSE;
  return m_vqt.CopyValueTo(value);
}

STDMETHODIMP COPCItem::GetVQTByMaxAge(FILETIME now, DWORD maxAge, VARIANT* value, WORD* quality, FILETIME* timeStamp,
                                      HRESULT* error) {
  if (value == nullptr || quality == nullptr || timeStamp == nullptr || error == nullptr) return E_INVALIDARG;
  // One lock over the age test and the copy, so that both see the same cached value.
  CWriteLock lock(&m_lock);
  const ULONGLONG stamp = FileTimeValue(m_vqt.timeStamp);
  // FILETIME counts units of 100 ns, so a maximum age of 500 ms is 5,000,000 units: a stamp
  // 4,000,000 units old is served, one 6,000,000 units old gives S_FALSE. The age is widened
  // before multiplying, since 500,000 ms already exceed 32 bits. Adding it to the stamp, not
  // subtracting the stamp from now, keeps a stamp ahead of now from wrapping around.
  if (stamp == 0 || stamp + static_cast<ULONGLONG>(maxAge) * kFileTimeUnitsPerMs < FileTimeValue(now)) return S_FALSE;
  // VariantInit frees nothing, so the caller's variant must not own a value.
  VariantInit(value);
  // GetVQT takes m_lock again on the same thread, so the lock has to allow re-entry. Its S_FALSE
  // for a cached error comes back as the same code as a value that is too old.
  return GetVQT(value, quality, timeStamp, error);
}
