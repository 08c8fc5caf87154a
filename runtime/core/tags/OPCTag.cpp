/*
 * Keeps one item's runtime state: the clients registered for it, the channel that polls it, the
 * last value per key, and the hooks that simulate or convert that value. Clients register under a
 * key, 0 being the value itself, and the shortest of their rates names the channel the tag joins
 * through its scanner. Results come back through ApplyDeviceResult to UpdateCacheEntry, which
 * tells the registered items and then stores the entry for later reads. Where locks nest, the
 * client lock comes before the tag lock and the tag lock before the cache lock.
 */
#include "runtime/core/tags/OPCTag.h"

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <iterator>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "platform/automation/oleauto.h"
#include "runtime/core/util/CoreUtils.h"
#include "runtime/core/util/Counters.h"
#include "runtime/core/scheduling/FileTimeClock.h"
#include "runtime/core/tags/IKeldaOperation.h"
#include "runtime/core/values/OPCStructUtils.h"
#include "runtime/core/util/ReadLock.h"
#include "runtime/core/values/RequestedTypes.h"
#include "runtime/core/tags/TagStatistics.h"
#include "runtime/core/values/VariantUtils.h"
#include "runtime/core/util/WriteLock.h"

namespace {

// Quality 4: bad, configuration error.
constexpr WORD kQualityConfigError = 4;
// Given to what the tag answers by itself: the manual value, the client count, the expiry flag and
// the properties.
constexpr WORD kQualityGood = 0xC0;

// Whether the read operation that reads names an access path: a channel's carries the channel's
// name, "<access path>@<rate>", where "$$Default" stands for none; a client's carries no text. Asked
// under the operation's own lock, which the thread holds already while it completes the read.
bool NamesAccessPath(IUnknown* context) {
  // A null context gives a null pointer here and so counts as naming no path.
  CComQIPtr<IKeldaReadOperation> operation(context);
  LPWSTR text = nullptr;
  if (!operation || FAILED(operation->GetItemIDText(&text)) || text == nullptr) return false;
  const std::wstring_view name(text);
  // Cuts at the last '@': "Line1@500" gives "Line1", "a@b@500" gives "a@b", and "@500" gives an
  // empty path. Without an '@', rfind returns npos, which min brings down to the length, so the
  // whole text is the path.
  const std::wstring_view path = name.substr(0, std::min(name.rfind(L'@'), name.size()));
  const bool named = !path.empty() && path != COPCTag::kDefaultChannelPrefix;
  // Freed after the comparison, since name and path are views into this text.
  CoTaskMemFree(text);
  return named;
}

// A tag's client entries are kept by key: the first entry of key or above.
template <class Entries>
auto FirstAtOrAfter(Entries& entries, DWORD key) {
  // Works because the entries stay in ascending key order. The result may be an entry of a higher
  // key or the end, so a caller that wants this very key has to compare it.
  return std::lower_bound(entries.begin(), entries.end(), key,
                          [](const auto& entry, DWORD wanted) { return entry.key < wanted; });
}

FILETIME Now() {
  FILETIME now{};
  GetCurrentFileTime(&now);
  return now;
}

// The locale of the operation that reads, 0 without one.
LCID LocaleOf(IUnknown* context) {
  LCID locale = 0;
  CComPtr<IKeldaReadOperation> operation;
  if (context != nullptr && SUCCEEDED(context->QueryInterface(&operation))) operation->GetLocaleID(&locale);
  return locale;
}

// Twice a rate, kept within 32 bits: a doubled rate of 2^31 ms or more would wrap to a short age, and
// the value of so slow an item would count as expired at once.
DWORD DoubleRate(DWORD rate) { return rate >= kNoRate / 2 ? kNoRate : rate * 2; }

// Replaces copy by an exact copy of text, null for an empty or null text.
HRESULT CopyText(LPCWSTR text, std::unique_ptr<wchar_t[]>* copy) {
  if (text == nullptr || *text == L'\0') {
    copy->reset();
    return S_OK;
  }
  // Counts the terminator, so that the copy below brings it along.
  const size_t size = std::wcslen(text) + 1;
  wchar_t* made = new (std::nothrow) wchar_t[size];
  if (made == nullptr) return TrackOutOfMemory(E_OUTOFMEMORY);
  std::wmemcpy(made, text, size);
  // The old copy is given up last: when memory runs out, it stays as it was.
  copy->reset(made);
  return S_OK;
}

// The pointer belongs to text and is good as long as text is not changed, so callers read it under
// the lock that guards the text.
LPCWSTR TextOf(const std::unique_ptr<wchar_t[]>& text) { return text ? text.get() : L""; }

}  // namespace

// A tag is kept per item ID in use: 128 bytes leave a derived tag 16 bytes of its own within a
// 144-byte memory tag.
static_assert(sizeof(void*) != 8 || sizeof(COPCTag) <= 128);

COPCTag::COPCTag() : m_strictness(static_cast<std::uint8_t>(kDefaultConversionStrictness)) {
  ObjectCount(kObjectTag).Raise();
}

// Takes the tag apart by its flags: several members hold one of two things, and the flag tells
// which one has to be ended. The path goes after the leaf position, because the position is freed
// through the path's owner.
COPCTag::~COPCTag() {
  m_channel.Release();
  // Either the leaf name or the full item ID is alive, built in place by KeepItemIDAsLeafName or
  // SetItemID, so its destructor is called by hand.
  if (HasFlag(kFlagLeafNameID)) {
    m_leafName.~CNodeName();
  } else {
    m_itemID.~CSharedText();
  }
  // After DropLeafPos the tag holds a reference to the leaf's node instead of a position of its
  // own.
  if (HasFlag(kFlagLeafPosDropped)) {
    if (m_leafNode != nullptr) m_leafNode->Release();
  } else if (CSharedBranchPath* const path = SharedPath()) {
    path->Owner()->FreeLeafPos(m_leafPos);
  }
  if (CSharedBranchPath* const path = SharedPath()) path->Release();
  if (SRareSettings* rare = Rare()) {
    rare->signal.Release();
    rare->conversion.Release();
    rare->manualValue.Clear();
    rare->propertyEntries.reset();
    // The derived block sits behind a bare atomic pointer, so nothing else would delete it with
    // the rare block.
    delete rare->derived.load(std::memory_order_acquire);
    delete rare;
  }
  if (m_clients != 0) DeleteClients(m_clients);
  ObjectCount(kObjectTag).Lower();
}

// Gives the block of seldom used settings, made at the first need. Null means that memory ran out,
// which most callers turn into E_OUTOFMEMORY.
COPCTag::SRareSettings* COPCTag::MakeRare() {
  SRareSettings* rare = Rare();
  if (rare != nullptr) return rare;
  // Made under the tag lock or the cache lock, so two threads may race: one block wins.
  SRareSettings* const made = new (std::nothrow) SRareSettings;
  if (made == nullptr) return nullptr;
  // When another thread was first, the exchange fails and puts that thread's block into rare,
  // which is returned below in place of the one made here.
  if (m_rare.compare_exchange_strong(rare, made, std::memory_order_acq_rel, std::memory_order_acquire)) return made;
  delete made;
  return rare;
}

// Null when the rare block or its derived part has not been made yet.
COPCTag::SDerivedRare* COPCTag::DerivedRare() const {
  const SRareSettings* rare = Rare();
  return rare != nullptr ? rare->derived.load(std::memory_order_acquire) : nullptr;
}

// Takes over made when no derived block is there yet. Otherwise the exchange leaves the earlier
// block in published, that one is returned, and made is deleted on the way out. Callers must go on
// with the returned pointer, not with the one they passed.
COPCTag::SDerivedRare* COPCTag::PublishDerivedRare(std::unique_ptr<SDerivedRare> made) {
  SRareSettings* const rare = MakeRare();
  if (rare == nullptr) return nullptr;
  SDerivedRare* published = nullptr;
  if (rare->derived.compare_exchange_strong(published, made.get(), std::memory_order_acq_rel,
                                            std::memory_order_acquire))
    return made.release();
  return published;
}

// Sets one flag of the rare block, chosen by member pointer. A tag without the block reads as
// having the flag off, as in ReadCacheEntry, so turning a flag off makes no block.
HRESULT COPCTag::SetRareFlag(bool SRareSettings::*flag, bool value) {
  SRareSettings* rare = Rare();
  if (rare == nullptr) {
    if (!value) return S_OK;
    rare = MakeRare();
    if (rare == nullptr) return TrackOutOfMemory(E_OUTOFMEMORY);
  }
  rare->*flag = value;
  return S_OK;
}

// --- clients and channels ---

COPCTag::SClientEntry& COPCTag::SClientEntry::operator=(SClientEntry&& other) noexcept {
  // Swaps rather than overwrites: the items this entry held move to other, whose destructor
  // releases them. Overwriting the list would lose their references when the vector shifts its
  // entries.
  std::swap(key, other.key);
  std::swap(rate, other.rate);
  std::swap(activations, other.activations);
  std::swap(items, other.items);
  return *this;
}

// Gives back the one reference the entry holds for each of its items. Code that hands an item on
// must empty the list first, as MoveToSoleClient does.
COPCTag::SClientEntry::~SClientEntry() {
  for (IKeldaItem* item : items.View()) item->Release();
}

// An item already in the entry is not added again, so it holds one reference however often it
// registers under this key.
bool COPCTag::SClientEntry::AddItem(IKeldaItem* item) {
  if (items.Count(item) != 0) return false;
  items.Insert(item);
  item->AddRef();
  return true;
}

// The release may be the item's last one, so the caller should not use the item afterwards. False
// means that the item was not here and nothing changed.
bool COPCTag::SClientEntry::RemoveItem(IKeldaItem* item) {
  if (!items.Erase(item)) return false;
  item->Release();
  return true;
}

// The block owns one reference to its item. MakeClients and RemoveSoleClient set item to null
// first when the reference goes elsewhere.
COPCTag::SSoleClient::~SSoleClient() {
  if (item != nullptr) item->Release();
}

// At most one of first and many is alive: single marks the entry kept in place, several the
// vector. The entry in place is built and ended by hand.
COPCTag::SClients::~SClients() {
  if (single) first.~SClientEntry();
  if (several) delete many;
}

// Shows all three states as one sorted range. The span points into the storage, so Insert and
// Erase make it invalid.
std::span<COPCTag::SClientEntry> COPCTag::SClients::Entries() {
  if (several) return *many;
  if (single) return {&first, 1};
  return {};
}

// Adds an entry at its sorted place; the caller has checked that the key is new. Keys 0, 5 and 3
// in turn give first = {0}, then the vector {0, 5}, then {0, 3, 5}. Null means that memory ran
// out. The pointer holds until the next Insert or Erase.
COPCTag::SClientEntry* COPCTag::SClients::Insert(DWORD key) {
  try {
    if (!several && !single) {
      new (&first) SClientEntry(key);
      single = 1;
      return &first;
    }
    if (!several) {
      auto made = std::make_unique<std::vector<SClientEntry>>();
      // Room for both entries before first is moved: a failed allocation up to here leaves first
      // as it was, and the vector need not grow afterwards.
      made->reserve(2);
      const bool before = key < first.key;
      if (before) made->emplace_back(key);
      made->push_back(std::move(first));
      if (!before) made->emplace_back(key);
      // The new entry is at the front when its key is the lower one, otherwise behind the moved
      // one.
      SClientEntry* const entry = before ? &made->front() : &made->back();
      // The old entry is ended before many is written, and the marks change with it, so Entries
      // and the destructor see one valid state.
      first.~SClientEntry();
      single = 0;
      many = made.release();
      several = 1;
      return entry;
    }
    // May move the other entries to new memory, so entry pointers taken earlier are stale after
    // this.
    return &*many->emplace(FirstAtOrAfter(*many, key), key);
  } catch (const std::bad_alloc&) {
    // Callers answer with an HRESULT, so the exception is turned into a null here.
    return nullptr;
  }
}

// Expects an entry of this very object, as FindClients gives it; the pointer is dead afterwards.
void COPCTag::SClients::Erase(SClientEntry* entry) {
  if (!several) {
    first.~SClientEntry();
    single = 0;
    return;
  }
  many->erase(many->begin() + (entry - many->data()));
  // A lone survivor moves back in place: after key 5 leaves {0, 5}, first holds key 0 and the
  // vector is gone. The destructor of the erased entry has released its items.
  if (many->size() == 1) {
    // The vector's address is kept aside before first is built, since many counts as gone from
    // then on.
    std::vector<SClientEntry>* const left = many;
    several = 0;
    new (&first) SClientEntry(std::move(left->front()));
    single = 1;
    delete left;
  }
}

// m_clients is one word with three forms told apart by its low bits: a lone item, a sole block,
// or, with no mark, the full SClients. The marks have to be masked off before the word is an
// address again.
COPCTag::SSoleClient* COPCTag::SoleClient() const {
  return (m_clients & kFormMarks) == kSoleBlock ? reinterpret_cast<SSoleClient*>(m_clients & ~kFormMarks) : nullptr;
}

// Null both for a tag without clients, whose word is 0, and for either sole form. A caller that
// gets null therefore still has to ask SoleItem.
COPCTag::SClients* COPCTag::Clients() const {
  return (m_clients & kFormMarks) == 0 ? reinterpret_cast<SClients*>(m_clients) : nullptr;
}

// Frees whatever form the word holds, along with its item references. The caller clears or
// replaces m_clients itself, so that the tag does not keep a dead address.
void COPCTag::DeleteClients(std::uintptr_t word) {
  switch (word & kFormMarks) {
    case kSoleItem:
      reinterpret_cast<IKeldaItem*>(word & ~kFormMarks)->Release();
      break;
    case kSoleBlock:
      delete reinterpret_cast<SSoleClient*>(word & ~kFormMarks);
      break;
    default:
      delete reinterpret_cast<SClients*>(word);
  }
}

// Not the same as m_clients being set: a sole block may have lost its registration, and a full
// form may be kept for its counts alone.
bool COPCTag::HasClientEntries() const {
  if (SoleItem(0) != nullptr) return true;
  SClients* const clients = Clients();
  return clients != nullptr && !clients->Entries().empty();
}

// Looks in the full form alone; a sole registration is found by SoleItem.
COPCTag::SClientEntry* COPCTag::FindClients(DWORD key) {
  SClients* const clients = Clients();
  if (clients == nullptr) return nullptr;
  const std::span<SClientEntry> entries = clients->Entries();
  const auto found = FirstAtOrAfter(entries, key);
  // The search may stop at a higher key: with {0, 5}, looking for 3 finds 5, which must not be
  // taken for it.
  return found != entries.end() && found->key == key ? &*found : nullptr;
}

// The sole forms stand for a registration of the value, so any key but 0 has none here.
IKeldaItem* COPCTag::SoleItem(DWORD key) const {
  if (key != 0) return nullptr;
  if ((m_clients & kFormMarks) == kSoleItem) return reinterpret_cast<IKeldaItem*>(m_clients & ~kFormMarks);
  const SSoleClient* const sole = SoleClient();
  return sole != nullptr ? sole->item : nullptr;
}

// Needs a sole registration: without a block it asks the item, so SoleItem(0) must not be null.
// The item's answer is the right one because KeepSoleRegistration checked it before leaving out
// the block.
IKeldaActivation* COPCTag::SoleActivation() const {
  if (const SSoleClient* sole = SoleClient()) return sole->activation;
  return SoleItem(0)->Activation();
}

// Writes the smallest form that can hold the registration. It neither takes a reference to the
// item nor frees what m_clients held before; both are the caller's part.
bool COPCTag::KeepSoleRegistration(IKeldaActivation* activation, IKeldaItem* item) {
  const auto address = reinterpret_cast<std::uintptr_t>(item);
  // The item alone will do when its address leaves the mark bits free and the item itself names
  // the same activation. Otherwise a block has to keep both pointers.
  if ((address & kFormMarks) == 0 && item->Activation() == activation) {
    m_clients = address | kSoleItem;
    return true;
  }
  SSoleClient* const made = new (std::nothrow) SSoleClient;
  if (made == nullptr) return false;
  made->activation = activation;
  made->item = item;
  m_clients = reinterpret_cast<std::uintptr_t>(made) | kSoleBlock;
  return true;
}

// An activation that fails to tell its rate counts as asking for none, so it does not speed up the
// tag.
DWORD COPCTag::RateOf(IKeldaActivation* activation) {
  DWORD rate = kNoRate;
  return SUCCEEDED(activation->GetUpdateRate(&rate)) ? std::min(rate, kNoRate) : kNoRate;
}

// Asks each activation anew. An entry keeps just the minimum, so once the fastest client leaves or
// slows down, the next one can't be found from the stored rate.
DWORD COPCTag::ShortestRate(const SClientEntry& entry) {
  DWORD shortest = kNoRate;
  for (IKeldaActivation* activation : entry.activations.View()) shortest = std::min(shortest, RateOf(activation));
  return shortest;
}

// Gives the full form, moving a sole registration into it. Until m_clients is written at the end
// the old form stays valid, so running out of memory changes nothing.
COPCTag::SClients* COPCTag::MakeClients() {
  if (SClients* clients = Clients()) return clients;
  SClients* const made = new (std::nothrow) SClients;
  if (made == nullptr) return nullptr;
  if (IKeldaItem* const item = SoleItem(0)) {
    SClientEntry* const entry = made->Insert(0);
    if (entry == nullptr) {
      delete made;
      return nullptr;
    }
    // The sole form keeps its rate in m_valueKeyRate; from here on the entry of key 0 holds it.
    entry->rate = m_valueKeyRate;
    entry->activations.Insert(SoleActivation());
    entry->items.Insert(item);  // its reference moves with it
    if (SSoleClient* const sole = SoleClient()) sole->item = nullptr;
  }
  // The two sole flags become counts of 0 or 1 and are then cleared, so a client is not counted in
  // both forms.
  made->foreground = HasFlag(kFlagSoleForeground) ? 1 : 0;
  made->background = HasFlag(kFlagSoleBackground) ? 1 : 0;
  m_flags.fetch_and(static_cast<std::uint8_t>(~(kFlagSoleForeground | kFlagSoleBackground)));
  // Deletes the block, if there was one; its item was set to null above, so the moved reference is
  // not released.
  delete SoleClient();
  m_clients = reinterpret_cast<std::uintptr_t>(made);
  return made;
}

void COPCTag::DropEmptyClients() {
  if (m_clients == 0 || HasClientEntries()) return;
  // A full form with no entry keeps the counts that its clients left over.
  if (const SClients* clients = Clients(); clients != nullptr && (clients->foreground != 0 || clients->background != 0))
    return;
  // The word is cleared before the form is freed, so m_clients does not keep its address.
  DeleteClients(std::exchange(m_clients, 0));
}

// Brings m_valueKeyRate in line with the entry of key 0. Other keys count in TagRate alone: with
// key 0 at 1000 ms and key 5 at 200 ms, this gives 1000 and TagRate gives 200.
void COPCTag::RecomputeTagRate() {
  // The sole registration's rate is the value key's own.
  if (Clients() == nullptr) return;
  const SClientEntry* value = FindClients(0);
  m_valueKeyRate = value == nullptr ? kNoRate : value->rate;
}

// Registers the tag's single client without the full form. The two sole flags take the part of the
// counts, so the hooks for a first client run here as AddClient runs them.
HRESULT COPCTag::AddSoleClient(IKeldaActivation* activation, IKeldaItem* item) {
  DropEmptyClients();  // a sole block whose registration left while its channel failed
  if (!KeepSoleRegistration(activation, item)) return TrackOutOfMemory(E_OUTOFMEMORY);
  // KeepSoleRegistration stored the item without a reference; this is the one that
  // RemoveSoleClient gives back.
  item->AddRef();
  // UpdateCacheEntry reads this flag without the client lock and passes over the items while it is
  // clear.
  m_flags.fetch_or(kFlagHasItems, std::memory_order_acq_rel);
  m_valueKeyRate = RateOf(activation);
  if (activation->IsBackgroundClient() == S_OK) {
    m_flags.fetch_or(kFlagSoleBackground);
    OnFirstBackgroundClient();
  }
  if (activation->IsForegroundClient() == S_OK) {
    m_flags.fetch_or(kFlagSoleForeground);
    OnFirstForegroundClient();
  }
  return S_OK;
}

// Registers a client in the full form, after moving a sole one there. isNewKey tells the caller
// that the channel does not know this key from the tag yet.
HRESULT COPCTag::AddClient(IKeldaActivation* activation, DWORD key, IKeldaItem* item, bool* isNewKey) {
  SClients* const clients = MakeClients();
  if (clients == nullptr) return TrackOutOfMemory(E_OUTOFMEMORY);
  SClientEntry* found = FindClients(key);
  *isNewKey = found == nullptr;
  if (*isNewKey && (found = clients->Insert(key)) == nullptr) {
    // MakeClients may have just made the full form for this call; left empty, it is dropped again.
    DropEmptyClients();
    return TrackOutOfMemory(E_OUTOFMEMORY);
  }
  SClientEntry& entry = *found;
  entry.activations.Insert(activation);
  entry.AddItem(item);
  m_flags.fetch_or(kFlagHasItems, std::memory_order_acq_rel);
  DWORD rate = kNoRate;
  // A new client can only shorten the entry's rate; slower rates become visible later through
  // ShortestRate.
  if (SUCCEEDED(activation->GetUpdateRate(&rate)) && rate < entry.rate) entry.rate = rate;
  RecomputeTagRate();
  // The hooks run on the step from 0 to 1, so a second background or foreground client does not
  // repeat them.
  if (activation->IsBackgroundClient() == S_OK && clients->background++ == 0) OnFirstBackgroundClient();
  if (activation->IsForegroundClient() == S_OK && clients->foreground++ == 0) OnFirstForegroundClient();
  return S_OK;
}

// Registers an item and brings the channel into line with the new rate. S_OK says that the tag was
// without registrations before, S_FALSE that it had some.
STDMETHODIMP COPCTag::AddClientItem(IKeldaActivation* activation, DWORD key, IKeldaItem* item) {
  if (activation == nullptr || item == nullptr) return E_INVALIDARG;
  CWriteLock lock(&m_clientLock);
  const bool hadClients = HasClientEntries();
  // The first registration of the value, with no count left over, needs no more than the sole
  // block; any other moves the clients to the full one.
  const bool sole = !hadClients && key == 0 && Clients() == nullptr && !HasFlag(kFlagSoleForeground) &&
                    !HasFlag(kFlagSoleBackground);
  // AddSoleClient does not set this: key 0 is new whenever that way is taken.
  bool isNewKey = true;
  const HRESULT added = sole ? AddSoleClient(activation, item) : AddClient(activation, key, item, &isNewKey);
  if (FAILED(added)) return added;

  // A tag that moved to another channel joined it with every key, the new one included.
  if (!UpdateChannel() && isNewKey) {
    CComPtr<IKeldaChannel> channel;
    GetChannelRef(&channel);
    // E_ABORT is the answer of a channel that has stopped, so the tag looks for another one and
    // joins it with all its keys.
    if (channel && channel->AddItem(this, key) == E_ABORT) RejoinChannel();
  }

  // A tag in use may already hold a value, which the new item gets at once instead of waiting for
  // the next result. A null update time, as for a key without an entry or without the read right,
  // sends nothing.
  if (hadClients) {
    FILETIME updateTime{}, valueTime{};
    WORD quality = 0;
    CComVariant value;
    HRESULT error = S_OK;
    ReadCacheEntry(key, &updateTime, &valueTime, &quality, &value, &error);
    if (FileTimeIsSet(updateTime)) item->UpdateValue(&error, updateTime, valueTime, &quality, &value);
  }
  return hadClients ? S_FALSE : S_OK;
}

// Takes the sole registration away if activation, key and item all match; otherwise nothing
// changes. A block stays in place, emptied, until DropEmptyClients frees it.
HRESULT COPCTag::RemoveSoleClient(IKeldaActivation* activation, DWORD key, IKeldaItem* item) {
  IKeldaItem* const sole = SoleItem(key);
  if (sole == nullptr || SoleActivation() != activation || sole != item) return E_INVALIDARG;
  if (SSoleClient* const block = SoleClient()) {
    block->activation = nullptr;
    block->item = nullptr;
  } else {
    // The lone item form has no storage of its own, so clearing the word ends it; the reference is
    // given back below.
    m_clients = 0;
  }
  sole->Release();
  m_flags.fetch_and(static_cast<std::uint8_t>(~kFlagHasItems), std::memory_order_acq_rel);
  m_valueKeyRate = kNoRate;
  // The flag is asked too: a client that calls itself foreground now but did not at registration
  // was not counted, so its leaving is no last one.
  if (activation->IsForegroundClient() == S_OK && HasFlag(kFlagSoleForeground)) {
    m_flags.fetch_and(static_cast<std::uint8_t>(~kFlagSoleForeground));
    OnLastForegroundClientGone();
  }
  if (activation->IsBackgroundClient() == S_OK && HasFlag(kFlagSoleBackground)) {
    m_flags.fetch_and(static_cast<std::uint8_t>(~kFlagSoleBackground));
    OnLastBackgroundClientGone();
  }
  return S_OK;
}

// Takes one registration out of the full form. keyRemoved tells the caller to take the key from
// the channel as well, because no item is left under it.
HRESULT COPCTag::RemoveClient(IKeldaActivation* activation, DWORD key, IKeldaItem* item, bool* keyRemoved) {
  SClientEntry* const entry = FindClients(key);
  if (entry == nullptr) return E_INVALIDARG;
  // The activation is checked before RemoveItem changes anything, so a call with a wrong
  // activation or item leaves the entry as it was.
  if (entry->activations.Count(activation) == 0 || !entry->RemoveItem(item)) return E_INVALIDARG;
  entry->activations.Erase(activation);
  SClients* const clients = Clients();
  *keyRemoved = entry->items.Empty();
  if (*keyRemoved)
    clients->Erase(entry);
  else
    entry->rate = ShortestRate(*entry);
  // entry may be gone after Erase, so the rest works through clients.
  if (clients->Entries().empty())
    m_flags.fetch_and(static_cast<std::uint8_t>(~kFlagHasItems), std::memory_order_acq_rel);
  else
    m_flags.fetch_or(kFlagHasItems, std::memory_order_acq_rel);
  RecomputeTagRate();
  // The test for more than 0 keeps the count from going below zero, and the hook runs on the step
  // from 1 to 0.
  if (activation->IsForegroundClient() == S_OK && clients->foreground > 0 && --clients->foreground == 0)
    OnLastForegroundClientGone();
  if (activation->IsBackgroundClient() == S_OK && clients->background > 0 && --clients->background == 0)
    OnLastBackgroundClientGone();
  // Comes last because it may free the clients used above. It also relies on RecomputeTagRate
  // having put the entry's rate into m_valueKeyRate, where the sole form keeps it.
  MoveToSoleClient();
  return S_OK;
}

// Goes back to the small form when one client of the value is left. Counts above 1 rule it out,
// since a flag can hold just 0 or 1.
void COPCTag::MoveToSoleClient() {
  SClients* const clients = Clients();
  if (clients == nullptr || clients->foreground > 1 || clients->background > 1) return;
  const std::span<SClientEntry> entries = clients->Entries();
  if (entries.size() != 1 || entries[0].key != 0 || entries[0].activations.View().size() != 1 ||
      entries[0].items.View().size() != 1)
    return;
  SClientEntry& entry = entries[0];
  // The full form serves as well when the sole one cannot be made.
  if (!KeepSoleRegistration(entry.activations.View()[0], entry.items.View()[0])) return;
  // Emptied so that deleting the full form does not release the item, whose reference now belongs
  // to the sole form.
  entry.activations = {};
  entry.items = {};  // the item's reference moved with it
  if (clients->foreground != 0) m_flags.fetch_or(kFlagSoleForeground);
  if (clients->background != 0) m_flags.fetch_or(kFlagSoleBackground);
  delete clients;
}

// Undoes AddClientItem: first the registration, then the key at the channel, then the channel
// itself. S_OK says that the tag has no registration left, S_FALSE that others remain.
STDMETHODIMP COPCTag::RemoveClientItem(IKeldaActivation* activation, DWORD key, IKeldaItem* item) {
  if (activation == nullptr || item == nullptr) return E_INVALIDARG;
  CWriteLock lock(&m_clientLock);
  // Stays true for the sole form, where the removed registration was the last one of key 0.
  bool keyRemoved = true;
  const HRESULT removed = Clients() == nullptr ? RemoveSoleClient(activation, key, item)
                                              : RemoveClient(activation, key, item, &keyRemoved);
  if (FAILED(removed)) return removed;

  if (keyRemoved) {
    CComPtr<IKeldaChannel> channel;
    GetChannelRef(&channel);
    if (channel) {
      const HRESULT hr = channel->RemoveItem(this, key);
      if (FAILED(hr)) return hr;
    }
  }
  // With no registration left the tag gives up its channel; otherwise the rate of those that
  // remain may call for another one, which UpdateChannel finds out.
  if (!HasClientEntries()) {
    LeaveChannel();
    DropEmptyClients();
    return S_OK;
  }
  UpdateChannel();
  return S_FALSE;
}

// Applies a client's new rate to every key it is registered under, then moves the tag to a fitting
// channel. A shorter rate is taken as it comes. For any other the activations are asked, so this
// one must already report its new rate: with clients at 500 and 1000 ms, the first going to 2000
// leaves the entry at 1000.
STDMETHODIMP COPCTag::ChangeClientItemRate(IKeldaActivation* activation, DWORD rate) {
  CWriteLock lock(&m_clientLock);
  if (SoleItem(0) != nullptr) {
    if (SoleActivation() == activation) m_valueKeyRate = rate < m_valueKeyRate ? rate : RateOf(activation);
  } else if (SClients* clients = Clients()) {
    for (SClientEntry& entry : clients->Entries()) {
      if (entry.activations.Count(activation) == 0) continue;
      entry.rate = rate < entry.rate ? rate : ShortestRate(entry);
    }
  }
  // Does nothing for the sole form, whose rate was set directly above.
  RecomputeTagRate();
  UpdateChannel();
  return S_OK;
}

// Moves the tag when its rate no longer matches its channel's. True means that it went through
// RejoinChannel, which offers all the keys, so the caller need not add one itself.
bool COPCTag::UpdateChannel() {
  CComPtr<IKeldaChannel> channel;
  GetChannelRef(&channel);
  if (channel) {
    DWORD channelRate = 0;
    channel->GetUpdateRate(&channelRate);
    const DWORD rate = TagRate();
    // Without any rate the tag stays where it is rather than asking for a channel that polls at
    // kNoRate.
    if (channelRate == rate || rate == kNoRate) return false;
    channel->RemoveTag(this);
  }
  RejoinChannel();
  return true;
}

// Offers every key in use to the channel. E_ABORT alone counts as a refusal; other results do not
// stop the joining.
bool COPCTag::JoinWithAllKeys(IKeldaChannel* channel) {
  if (SoleItem(0) != nullptr) return channel->AddItem(this, 0) != E_ABORT;
  if (SClients* clients = Clients())
    for (const SClientEntry& entry : clients->Entries())
      if (channel->AddItem(this, entry.key) == E_ABORT) return false;
  return true;
}

void COPCTag::RejoinChannel() {
  // A channel that stopped itself has left the scanner's map, so asking again gives a live one;
  // the bound only guards against a scanner that keeps handing out stopped channels.
  for (int attempt = 0; attempt < 3; ++attempt) {
    CComPtr<IKeldaChannel> channel;
    // Without a scanner or a channel another attempt is pointless, and the tag ends up in no
    // channel.
    if (FAILED(GetChannel(&channel)) || !channel) break;
    // Its channel before its entries: a pass of the channel that read it in between would find it
    // in no channel and refuse its value.
    SetChannel(channel);
    if (JoinWithAllKeys(channel)) return;
  }
  // Reached when no attempt worked; the tag must not stay bound to the stopped channel that
  // SetChannel gave it.
  LeaveChannel();
}

void COPCTag::LeaveChannel() {
  // Declared before the lock so that it is destroyed after it; a channel released inside could run
  // its cleanup while the tag lock is held.
  CComPtr<IKeldaChannel> previous;  // released after the tag lock is left
  CWriteLock lock(&m_tagLock);
  previous = std::move(m_channel);
}

// Asks the scanner for the channel named after the tag's prefix and rate: "Line1" at 500 ms gives
// "Line1@500". The caller gets the reference.
HRESULT COPCTag::GetChannel(IKeldaChannel** channel) {
  if (channel == nullptr) return E_POINTER;
  *channel = nullptr;
  IKeldaScanner* const scanner = Scanner();
  if (scanner == nullptr) return E_FAIL;
  // Composed on the stack when it fits: every tag that joins a channel names it.
  const std::wstring_view prefix = ChannelNamePrefix();
  const DWORD rate = TagRate();
  // Large enough for any 32-bit rate: '@', at most ten digits and the terminator make 12
  // characters.
  wchar_t digits[16];
  const int length = std::swprintf(digits, std::size(digits), L"@%lu", static_cast<unsigned long>(rate));
  const std::wstring_view suffix(digits, length > 0 ? static_cast<size_t>(length) : 0);
  wchar_t name[128];
  // Strictly less, to leave room for the terminator: names of up to 127 characters fit.
  if (prefix.size() + suffix.size() < std::size(name)) {
    std::wmemcpy(name, prefix.data(), prefix.size());
    std::wmemcpy(name + prefix.size(), suffix.data(), suffix.size());
    name[prefix.size() + suffix.size()] = L'\0';
    return scanner->GetChannel(name, rate, channel);
  }
  std::wstring longName(prefix);
  longName += suffix;
  return scanner->GetChannel(longName.c_str(), rate, channel);
}

// The shortest rate over all keys, properties included, or kNoRate without clients. This is the
// rate the channel is chosen by, while m_valueKeyRate follows the value's clients alone.
DWORD COPCTag::TagRate() {
  if (Clients() == nullptr) return m_valueKeyRate;
  DWORD rate = kNoRate;
  if (SClients* clients = Clients())
    for (const SClientEntry& entry : clients->Entries()) rate = std::min(rate, entry.rate);
  return rate;
}

// Gives a reference of the caller's own. A tag in no channel gives S_OK with a null pointer, so
// callers test the pointer rather than the result.
STDMETHODIMP COPCTag::GetChannelRef(IKeldaChannel** channel) {
  if (channel == nullptr) return E_POINTER;
  CReadLock lock(&m_tagLock);
  return m_channel.CopyTo(channel);
}

// Changes the tag's pointer alone; joining and leaving the channel itself is left to the caller.
// RejoinChannel calls this with the client lock already held, so the lock has to let its own
// thread in again.
STDMETHODIMP COPCTag::SetChannel(IKeldaChannel* channel) {
  // Under the client lock, like every other move of the channel, which follows the clients' rates.
  CWriteLock clientLock(&m_clientLock);
  CComPtr<IKeldaChannel> previous;  // released after the tag lock is left
  CWriteLock lock(&m_tagLock);
  if (m_channel == channel) return S_FALSE;
  previous = std::move(m_channel);
  m_channel = channel;
  return S_OK;
}

// Counts the activations registered under the key, not the items.
STDMETHODIMP COPCTag::GetClientItemCount(DWORD key, DWORD* count) {
  if (count == nullptr) return E_POINTER;
  CReadLock lock(&m_clientLock);
  if (Clients() == nullptr) {
    *count = SoleItem(key) != nullptr ? 1 : 0;
    return S_OK;
  }
  const SClientEntry* found = FindClients(key);
  *count = found == nullptr ? 0 : static_cast<DWORD>(found->activations.View().size());
  return S_OK;
}

// Adds up the keys, so an activation that is registered under two of them counts twice.
STDMETHODIMP COPCTag::GetTotalClientItemCount(DWORD* count) {
  if (count == nullptr) return E_POINTER;
  CReadLock lock(&m_clientLock);
  *count = SoleItem(0) != nullptr ? 1 : 0;
  if (SClients* clients = Clients())
    for (const SClientEntry& entry : clients->Entries()) *count += static_cast<DWORD>(entry.activations.View().size());
  return S_OK;
}

STDMETHODIMP COPCTag::GetKeyRate(DWORD key, DWORD* rate) {
  if (rate == nullptr) return E_POINTER;
  CReadLock lock(&m_clientLock);
  // The sole form has no entry to ask: its rate is in m_valueKeyRate, and any other key has no
  // rate.
  if (Clients() == nullptr) {
    *rate = SoleItem(key) != nullptr ? m_valueKeyRate.load() : kNoRate;
    return S_OK;
  }
  const SClientEntry* found = FindClients(key);
  *rate = found == nullptr ? kNoRate : found->rate;
  return S_OK;
}

// A value may grow as old as two of its polling periods: a rate of 500 ms gives 1000. An override
// replaces this for the value alone, and a key without clients gets kNoRate.
STDMETHODIMP COPCTag::GetMaxAge(DWORD key, DWORD* milliseconds) {
  if (milliseconds == nullptr) return E_POINTER;
  const DWORD maxAgeOverride = MaxAgeOverride();
  if (key == 0 && maxAgeOverride != 0) {
    *milliseconds = maxAgeOverride;
    return S_OK;
  }
  DWORD rate = kNoRate;
  GetKeyRate(key, &rate);
  *milliseconds = DoubleRate(rate);
  return S_OK;
}

// Works for the value alone. One that was never updated counts as expired.
STDMETHODIMP COPCTag::IsExpired(BOOL* expired) {
  if (expired == nullptr) return E_POINTER;
  FILETIME updateTime{};
  GetUpdateTime(0, &updateTime);
  // Reads m_valueKeyRate directly instead of calling GetMaxAge: ReadValue comes here with the tag
  // lock held, and GetMaxAge would take the client lock after it, against the usual order. At a
  // rate of 1000 ms the value expires 2000 ms after its update, which is 20,000,000 FILETIME units
  // of 100 ns.
  const DWORD maxAgeOverride = MaxAgeOverride();
  const DWORD maxAge = maxAgeOverride != 0 ? maxAgeOverride : DoubleRate(m_valueKeyRate);
  *expired = !FileTimeIsSet(updateTime) ||
             GetCurrentFileTimeValue() >= FileTimeValue(updateTime) + maxAge * kFileTimeUnitsPerMs;
  return S_OK;
}

// Gives a length of time, not a moment. It is zero both for a key that was never updated and for
// one already expired; updated 300 ms ago with an age limit of 1000 ms, it is 700 ms.
STDMETHODIMP COPCTag::GetTimeToExpiry(DWORD key, FILETIME* interval) {
  if (interval == nullptr) return E_POINTER;
  *interval = g_ftNull;
  FILETIME updateTime{};
  GetUpdateTime(key, &updateTime);
  if (!FileTimeIsSet(updateTime)) return S_OK;
  DWORD maxAge = 0;
  GetMaxAge(key, &maxAge);
  const ULONGLONG expiry = FileTimeValue(updateTime) + maxAge * kFileTimeUnitsPerMs;
  const ULONGLONG now = GetCurrentFileTimeValue();
  if (expiry > now) *interval = FileTimeFromValue(expiry - now);
  return S_OK;
}

STDMETHODIMP COPCTag::IsBackground() {
  CReadLock lock(&m_clientLock);
  const SClients* const clients = Clients();
  return ToSFalse(clients != nullptr ? clients->background > 0 : HasFlag(kFlagSoleBackground));
}

STDMETHODIMP COPCTag::IsForeground() {
  CReadLock lock(&m_clientLock);
  const SClients* const clients = Clients();
  return ToSFalse(clients != nullptr ? clients->foreground > 0 : HasFlag(kFlagSoleForeground));
}

// The read lock keeps the items registered, and so alive, while they are told. An item under two
// keys is told twice.
HRESULT COPCTag::NotifySettingsChanged(BOOL valid) {
  CReadLock lock(&m_clientLock);
  if (IKeldaItem* const sole = SoleItem(0)) sole->SetValid(valid);
  if (SClients* clients = Clients())
    for (const SClientEntry& entry : clients->Entries())
      for (IKeldaItem* item : entry.items.View()) item->SetValid(valid);
  return S_OK;
}

// Adds delta, which may be negative, to the count of references and gives the new count if asked.
STDMETHODIMP COPCTag::AddClientRef(LONG delta, LONG* count) {
  const LONG now = m_clientRefs.fetch_add(delta) + delta;
  // now equal to a positive delta means that the count was 0 before. From 0, +2 sets the time, a
  // further +1 (now 3) does not, and -3 (now 0) sets it again.
  if ((delta > 0 && now == delta) || (delta < 0 && now == 0)) m_useTime = GetCurrentFileTimeValue();
  if (count != nullptr) *count = now;
  return S_OK;
}

// Shares its field with GetLastReleaseTime: the time means the first use while the tag is
// referenced and the last release once it is not, so the caller has to know which state the tag is
// in.
STDMETHODIMP COPCTag::GetFirstUseTime(FILETIME* time) {
  if (time == nullptr) return E_POINTER;
  *time = FileTimeFromValue(m_useTime);
  return S_OK;
}

STDMETHODIMP COPCTag::GetLastReleaseTime(FILETIME* time) {
  if (time == nullptr) return E_POINTER;
  *time = FileTimeFromValue(m_useTime);
  return S_OK;
}

// --- the cache ---

COPCTag::SCacheEntry* COPCTag::CacheEntry(DWORD key) {
  // The value's entry lies in the tag itself, those of the properties in a map in the rare block.
  // The caller holds the cache lock for as long as it uses the pointer.
  if (key == 0) return m_hasValueEntry ? &m_valueEntry : nullptr;
  SRareSettings* const rare = Rare();
  if (rare == nullptr || !rare->propertyEntries) return nullptr;
  const auto found = rare->propertyEntries->find(key);
  return found != rare->propertyEntries->end() ? &found->second : nullptr;
}

// Finds or makes the entry of a key, under the cache lock held for writing. Null means that memory
// ran out.
COPCTag::SCacheEntry* COPCTag::MakeCacheEntry(DWORD key) {
  if (key == 0) {
    m_hasValueEntry = true;
    return &m_valueEntry;
  }
  try {
    SRareSettings* const rare = MakeRare();
    if (rare == nullptr) return nullptr;
    if (!rare->propertyEntries) rare->propertyEntries = std::make_unique<std::map<DWORD, SCacheEntry>>();
    // A map leaves its other entries in place when one is added, so their addresses stay good.
    return &(*rare->propertyEntries)[key];
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// Copies the state without the value, which spares the callers that ask for times or quality a
// copy of the variant. When there is no entry, copy is left as it was, so the result has to be
// tested first.
bool COPCTag::FindCacheEntry(DWORD key, SCacheState* copy) {
  CReadLock lock(&m_cacheLock);
  const SCacheEntry* found = CacheEntry(key);
  if (found == nullptr) return false;
  copy->valueTime = found->vqt.timeStamp;
  copy->quality = found->vqt.quality;
  copy->updateTime = found->updateTime;
  copy->error = found->vqt.error;
  return true;
}

// Takes in a new result for a key: tells its items, then stores it. The client lock is left before
// the cache lock is taken.
STDMETHODIMP COPCTag::UpdateCacheEntry(DWORD key, FILETIME updateTime, FILETIME valueTime, WORD quality,
                                       const VARIANT* value, HRESULT error) {
  if (value == nullptr) return E_POINTER;
  CountTagCacheUpdate();
  // Most tags have no item to tell; an item registering meanwhile reads the cache itself.
  if (HasFlag(kFlagHasItems, std::memory_order_acquire)) {
    CReadLock lock(&m_clientLock);
    if (IKeldaItem* const sole = SoleItem(key))
      sole->UpdateValue(&error, updateTime, valueTime, &quality, value);
    else if (const SClientEntry* found = FindClients(key))
      for (IKeldaItem* item : found->items.View()) item->UpdateValue(&error, updateTime, valueTime, &quality, value);
  }
  CWriteLock lock(&m_cacheLock);
  SCacheEntry* const stored = MakeCacheEntry(key);
  if (stored == nullptr) return TrackOutOfMemory(E_OUTOFMEMORY);
  stored->updateTime = updateTime;
  CCachedVQT& entry = stored->vqt;
  // A failed result that claims good quality contradicts itself and is stored as bad: E_FAIL with
  // quality 0xC0 becomes quality 0, no value and E_UNEXPECTED.
  if (FAILED(error) && IsQualityGood(quality)) {
    // A failure never reaches the clients as a good value.
    entry.timeStamp = g_ftNull;
    entry.quality = 0;
    entry.ClearValue();
    entry.error = E_UNEXPECTED;
    return S_OK;
  }
  entry.timeStamp = valueTime;
  entry.quality = quality;
  entry.error = error;
  const HRESULT copied = entry.CopyValueFrom(value);
  // A value that could not be copied becomes the entry's error, so readers learn of it there; the
  // call itself still succeeds.
  if (FAILED(copied)) entry.SetErrorValue(copied);
  return S_OK;
}

// Lets a device result into the cache if the key may be read. Without the read right the result is
// dropped and the call still returns S_OK.
STDMETHODIMP COPCTag::ApplyDeviceResult(DWORD key, FILETIME updateTime, FILETIME valueTime, WORD quality,
                                        const VARIANT* value, HRESULT error) {
  DWORD rights = 0;
  const HRESULT hr = GetAccessRights(key, &rights);
  if (FAILED(hr)) return hr;
  if ((rights & OPC_READABLE) != 0) return UpdateCacheEntry(key, updateTime, valueTime, quality, value, error);
  // The rights may hold the error code itself instead of flags; its readable bit is clear, so the
  // test above lets it pass to here. The entry is then stored with that error, whatever the device
  // said.
  if (static_cast<HRESULT>(rights) == OPC_E_BADRIGHTS)
    return UpdateCacheEntry(key, updateTime, valueTime, quality, value, OPC_E_BADRIGHTS);
  return S_OK;
}

// Gives what a client should see for a key: the manual value if one is in force, otherwise the
// cached entry. The call returns S_OK for any complete set of pointers; how the read itself went
// is in error.
STDMETHODIMP COPCTag::ReadCacheEntry(DWORD key, FILETIME* updateTime, FILETIME* valueTime, WORD* quality,
                                     VARIANT* value, HRESULT* error) {
  if (updateTime == nullptr || valueTime == nullptr || quality == nullptr || value == nullptr || error == nullptr)
    return E_POINTER;
  DWORD rights = 0;
  if (FAILED(GetAccessRights(key, &rights)) || (rights & OPC_READABLE) == 0) {
    *updateTime = *valueTime = g_ftNull;
    *quality = 0;
    *error = OPC_E_BADRIGHTS;
    return S_OK;
  }
  VariantClear(value);
  CComVariant manual;
  {
    CReadLock lock(&m_cacheLock);
    const SRareSettings* const rare = Rare();
    // The manual value needs all of it: the flag, key 0 and a value that has been set. With the
    // flag on but no value, the cache still answers.
    if (rare == nullptr || !rare->manual || key != 0 || rare->manualValue.vt == VT_EMPTY) {
      const SCacheEntry* const found = CacheEntry(key);
      // The null update time marks a key that was never updated; AddClientItem relies on it to
      // send nothing.
      if (found == nullptr) {
        *updateTime = g_ftNull;
        *valueTime = Now();
        *quality = 0;
        *error = E_FAIL;
        return S_OK;
      }
      const CCachedVQT& entry = found->vqt;
      *updateTime = found->updateTime;
      *valueTime = entry.timeStamp;
      *quality = entry.quality;
      *error = entry.error;
      // An entry with an error gives no value, so value stays empty as cleared above.
      if (SUCCEEDED(entry.error)) entry.CopyValueTo(value);
      return S_OK;
    }
    *error = manual.Copy(&rare->manualValue);
  }
  // The manual value stands for the device's: a client sees it in engineering units, as every read
  // gives it. Converted outside the cache lock, which comes after the tag lock.
  *updateTime = *valueTime = Now();
  *quality = kQualityGood;
  if (SUCCEEDED(*error)) *error = ToEngineering(0, &manual, value);
  return S_OK;
}

STDMETHODIMP COPCTag::GetUpdateTime(DWORD key, FILETIME* time) {
  if (time == nullptr) return E_POINTER;
  SCacheState entry;
  *time = FindCacheEntry(key, &entry) ? entry.updateTime : g_ftNull;
  return S_OK;
}

STDMETHODIMP COPCTag::GetValueTime(DWORD key, FILETIME* time) {
  if (time == nullptr) return E_POINTER;
  SCacheState entry;
  *time = FindCacheEntry(key, &entry) ? entry.valueTime : g_ftNull;
  return S_OK;
}

// A key without an entry counts as bad, and accordingly as neither good nor uncertain below.
STDMETHODIMP COPCTag::IsBadQuality(DWORD key) {
  SCacheState entry;
  return ToSFalse(!FindCacheEntry(key, &entry) || IsQualityBad(entry.quality));
}

STDMETHODIMP COPCTag::IsGoodQuality(DWORD key) {
  SCacheState entry;
  return ToSFalse(FindCacheEntry(key, &entry) && IsQualityGood(entry.quality));
}

STDMETHODIMP COPCTag::IsUncertainQuality(DWORD key) {
  SCacheState entry;
  return ToSFalse(FindCacheEntry(key, &entry) && IsQualityUncertain(entry.quality));
}

// Gives the manual value kept in the rare block, not the last value from the device. It is empty
// when none was set.
STDMETHODIMP COPCTag::GetCachedValue(VARIANT* value) {
  if (value == nullptr) return E_POINTER;
  CReadLock lock(&m_cacheLock);
  VariantClear(value);
  const SRareSettings* const rare = Rare();
  return rare != nullptr ? VariantCopy(value, &rare->manualValue) : S_OK;
}

// Stores the manual value without turning it on; that is the manual flag's part.
STDMETHODIMP COPCTag::SetCachedValue(const VARIANT* value) {
  if (value == nullptr) return E_POINTER;
  CWriteLock lock(&m_cacheLock);
  SRareSettings* const rare = MakeRare();
  if (rare == nullptr) return TrackOutOfMemory(E_OUTOFMEMORY);
  return rare->manualValue.Copy(value);
}

// Ends the tag's use: reads and writes refuse once the flag is set, and the empty value of bad
// quality goes through UpdateCacheEntry, so the registered items hear of it.
HRESULT COPCTag::Invalidate() {
  m_flags.fetch_or(kFlagInvalidated);
  const FILETIME now = Now();
  const CComVariant empty;
  return UpdateCacheEntry(0, now, now, kQualityConfigError, &empty, S_OK);
}

STDMETHODIMP COPCTag::IsInvalidated() { return ToSFalse(HasFlag(kFlagInvalidated)); }

// --- reads and writes ---

STDMETHODIMP COPCTag::Read(IUnknown* context, DWORD key, FILETIME* timeStamp, WORD* quality, VARIANT* value) {
  if (timeStamp == nullptr || quality == nullptr || value == nullptr) return E_POINTER;
  CWriteLock lock(&m_tagLock);
  if (HasFlag(kFlagInvalidated)) return E_INVALIDARG;
  return ReadValue(context, key, timeStamp, quality, value);
}

STDMETHODIMP COPCTag::Write(IUnknown* context, DWORD key, FILETIME timeStamp, WORD quality, const VARIANT* value) {
  if (value == nullptr) return E_POINTER;
  CWriteLock lock(&m_tagLock);
  if (HasFlag(kFlagInvalidated)) return E_ABORT;
  // The hooks get a copy, so what they do with the value does not depend on the caller's variant.
  CComVariant copy;
  const HRESULT hr = copy.Copy(value);
  if (FAILED(hr)) return hr;
  return WriteValue(context, key, timeStamp, quality, &copy);
}

// Runs body with the address space and a leaf position, either the tag's own or, once that was
// dropped, one made for this call and freed after it. body must therefore not keep the position.
// An unbound tag gives E_FAIL.
template <class F>
HRESULT COPCTag::WithLeafPos(F&& body) {
  IKeldaAddressSpace* const space = AddressSpace();
  if (space == nullptr) return E_FAIL;
  if (!HasFlag(kFlagLeafPosDropped, std::memory_order_relaxed)) return body(space, m_leafPos);
  COPCLeafPos* made = nullptr;
  HRESULT hr = MakeLeafPos(&made);
  if (FAILED(hr)) return hr;
  hr = body(space, made);
  space->FreeLeafPos(made);
  return hr;
}

// Tries the sources in order: the manual value, the simulating signal, then the tag's own keys and
// the address space. The value itself has no source here beyond the first two, so it ends in an
// error code.
HRESULT COPCTag::ReadValue(IUnknown* context, DWORD key, FILETIME* timeStamp, WORD* quality, VARIANT* value) {
  if (HasFlag(kFlagInvalidated)) return E_INVALIDARG;
  // Some keys stand for the value: those that map to 0 are read as the value from here on.
  const DWORD effective = MapCacheKey(key);
  if (Manual() && effective == 0) {
    *timeStamp = Now();
    *quality = kQualityGood;
    return GetCachedValue(value);
  }
  if (Simulated()) {
    IKeldaSignal* const signal = Signal();
    // Simulation without a signal is reported through the quality, not as a failed call.
    if (signal == nullptr) {
      *quality = kQualityConfigError;
      *timeStamp = Now();
      return S_OK;
    }
    const HRESULT hr = signal->Read(effective, timeStamp, quality, value);
    // With this one code the signal leaves the key to the ways below; any other result, good or
    // bad, is final.
    if (hr != OPC_E_DEADBANDNOTSUPPORTED) return hr;
  }
  // The value comes from the device path, unless a channel's read reaches a tag that is in no
  // channel any more.
  if (effective == 0) return !m_channel && NamesAccessPath(context) ? E_INVALIDARG : OPC_E_INVALID_PID;
  VariantClear(value);
  // These two keys are answered from the tag's own state, without the address space.
  if (effective == kKeyClientCount) {
    value->vt = VT_I4;
    value->lVal = m_clientRefs;
  } else if (effective == kKeyExpired) {
    BOOL expired = FALSE;
    IsExpired(&expired);
    value->vt = VT_BOOL;
    value->boolVal = expired ? VARIANT_TRUE : VARIANT_FALSE;
  } else {
    const HRESULT hr = WithLeafPos([&](IKeldaAddressSpace* space, COPCLeafPos* leaf) {
      return space->GetPropertyValue(leaf, effective, LocaleOf(context), value);
    });
    if (FAILED(hr)) return hr;
  }
  *quality = kQualityGood;
  *timeStamp = Now();
  return S_OK;
}

// Passes a write on to the signal of a simulated tag. For any other tag OPC_E_INVALID_PID says
// that nothing was written here.
HRESULT COPCTag::WriteValue(IUnknown* /*context*/, DWORD key, FILETIME timeStamp, WORD quality,
                            const VARIANT* value) {
  if (HasFlag(kFlagInvalidated)) return E_ABORT;
  if (Simulated()) {
    IKeldaSignal* const signal = Signal();
    return signal != nullptr ? signal->Write(key, timeStamp, quality, value) : E_FAIL;
  }
  return OPC_E_INVALID_PID;
}

// --- types and conversions ---

STDMETHODIMP COPCTag::GetAccessRights(DWORD key, DWORD* rights) {
  if (rights == nullptr) return E_POINTER;
  *rights = 0;
  return WithLeafPos([&](IKeldaAddressSpace* space, COPCLeafPos* leaf) {
    if (key == 0) return space->GetLeafPosAccessRights(leaf, rights);
    HRESULT hr = space->GetPropertyAccessRights(leaf, key, rights);
    // A property that stands for the value can't allow more than the value does, so both rights
    // are combined: read and write (3) on a read-only leaf (1) gives 1.
    if (FAILED(hr) || MapCacheKey(key) != 0) return hr;
    DWORD leafRights = 0;
    hr = space->GetLeafPosAccessRights(leaf, &leafRights);
    if (FAILED(hr)) return hr;
    *rights &= leafRights;
    return S_OK;
  });
}

STDMETHODIMP COPCTag::GetCanonicalType(DWORD key, VARTYPE* type) {
  if (type == nullptr) return E_POINTER;
  *type = VT_EMPTY;
  return WithLeafPos([&](IKeldaAddressSpace* space, COPCLeafPos* leaf) {
    return key == 0 ? space->GetLeafPosDataType(leaf, FALSE, type) : space->GetPropertyDataType(leaf, key, type);
  });
}

// Properties give VT_EMPTY, which ConvertFor takes as leaving the type alone.
STDMETHODIMP COPCTag::GetValueCanonicalType(DWORD key, VARTYPE* type) {
  if (type == nullptr) return E_POINTER;
  *type = VT_EMPTY;
  if (key != 0) return S_OK;
  return GetCanonicalType(0, type);
}

STDMETHODIMP COPCTag::GetDeviceType(DWORD key, VARTYPE* type) {
  if (type == nullptr) return E_POINTER;
  *type = VT_EMPTY;
  // As with the canonical type, VT_EMPTY keeps ConvertFor from changing a property's type.
  if (key != 0) return S_OK;
  return WithLeafPos(
      [&](IKeldaAddressSpace* space, COPCLeafPos* leaf) { return space->GetLeafPosDataType(leaf, TRUE, type); });
}

STDMETHODIMP COPCTag::GetScanRate(DWORD key, float* rate) {
  if (rate == nullptr) return E_POINTER;
  return WithLeafPos([&](IKeldaAddressSpace* space, COPCLeafPos* leaf) {
    return key == 0 ? space->GetLeafPosScanRate(leaf, rate) : space->GetPropertyScanRate(leaf, key, rate);
  });
}

STDMETHODIMP COPCTag::GetEUInfo(VARIANT* info) {
  if (info == nullptr) return E_POINTER;
  return WithLeafPos([&](IKeldaAddressSpace* space, COPCLeafPos* leaf) { return space->GetLeafPosEUInfo(leaf, info); });
}

// Gives the limits of an item whose information is an array of exactly two doubles, at index 0 and
// 1. Anything else gives S_FALSE with both limits 0.
STDMETHODIMP COPCTag::GetEURange(double* low, double* high) {
  if (low == nullptr || high == nullptr) return E_POINTER;
  *low = 0.0;
  *high = 0.0;
  CComVariant info;
  if (FAILED(GetEUInfo(&info)) || info.vt != (VT_ARRAY | VT_R8)) return S_FALSE;
  LONG lower = 0, upper = 0;
  HRESULT hr = SafeArrayGetLBound(info.parray, 1, &lower);
  if (SUCCEEDED(hr)) hr = SafeArrayGetUBound(info.parray, 1, &upper);
  if (FAILED(hr)) return hr;
  if (lower != 0 || upper != 1) return S_FALSE;
  // Both elements are read before either output is set, so a failure halfway does not leave one
  // limit of a pair.
  double limits[2] = {};
  for (LONG index = 0; index < 2; ++index) {
    hr = SafeArrayGetElement(info.parray, &index, &limits[index]);
    if (FAILED(hr)) return hr;
  }
  *low = limits[0];
  *high = limits[1];
  return S_OK;
}

STDMETHODIMP COPCTag::GetEUType(LONG* type) {
  if (type == nullptr) return E_POINTER;
  return WithLeafPos([&](IKeldaAddressSpace* space, COPCLeafPos* leaf) { return space->GetLeafPosEUType(leaf, type); });
}

// With a null in, out is converted in place, as the callers here use it.
HRESULT COPCTag::ChangeType(VARIANT* out, const VARIANT* in, DWORD flags, VARTYPE type) {
  return ChangeVariantType(out, in, flags, type);
}

HRESULT COPCTag::CheckRequestedTypeFor(VARTYPE canonical, VARTYPE requested) {
  return ToSFalse(IsRequestedTypeAllowed(m_strictness, canonical, requested));
}

STDMETHODIMP COPCTag::CheckRequestedType(DWORD key, VARTYPE requested) {
  VARTYPE canonical = VT_EMPTY;
  const HRESULT hr = GetCanonicalType(key, &canonical);
  if (FAILED(hr)) return hr;
  // An item of unknown type can't be checked, so any requested type passes.
  if (canonical == VT_EMPTY) return S_OK;
  return CheckRequestedTypeFor(canonical, requested);
}

// Converts a value on its way to a client, with the flags kept for reading. VT_EMPTY asks for no
// particular type and leaves the value as it is.
STDMETHODIMP COPCTag::ConvertToRequested(VARIANT* value, VARTYPE requested) {
  if (value == nullptr) return E_POINTER;
  if (requested == VT_EMPTY) return S_OK;
  const SRareSettings* const rare = Rare();
  const HRESULT hr = ChangeType(value, nullptr, rare != nullptr ? rare->readFlags : 0, requested);
  if (FAILED(hr)) return hr;
  // The conversion may succeed with another type than the one asked for; a client must not get
  // that.
  return value->vt == requested ? S_OK : E_FAIL;
}

STDMETHODIMP COPCTag::ConvertFromRequested(VARIANT* value, VARTYPE requested) {
  if (value == nullptr) return E_POINTER;
  if (requested == VT_EMPTY) return S_OK;
  const SRareSettings* const rare = Rare();
  return ChangeType(value, nullptr, rare != nullptr ? rare->writeFlags : 0, requested);
}

// Does both directions in two steps: first the scaling between raw and engineering units, if the
// tag uses it, then the change to the type the receiving side expects, which is the device's type
// or the canonical one.
HRESULT COPCTag::ConvertFor(DWORD key, const VARIANT* in, VARIANT* out, bool toDevice) {
  if (in == nullptr || out == nullptr) return E_POINTER;
  CComVariant converted;
  // Without a conversion nothing of the tag's hooks is needed: the tag lock is left to the reads.
  if (key != 0 || !m_useConversion.load(std::memory_order_acquire)) {
    const HRESULT hr = converted.Copy(in);
    if (FAILED(hr)) return hr;
  } else {
    CReadLock lock(&m_tagLock);
    // Asked again under the lock, because the setting may have changed since the test above. A
    // write to a simulated tag skips the scaling; its reads do not.
    const bool convert = m_useConversion && !(toDevice && Simulated());
    const SRareSettings* const rare = Rare();
    IKeldaConversion* const conversion = rare != nullptr ? rare->conversion.p : nullptr;
    // Fails rather than passing on a value in the wrong units.
    if (convert && conversion == nullptr) return E_FAIL;
    const HRESULT hr = convert ? (toDevice ? conversion->EUToRaw(in, &converted)
                                           : conversion->RawToEU(in, &converted))
                               : converted.Copy(in);
    if (FAILED(hr)) return hr;
  }
  // The type is looked up after the scaling, as a conversion may give another type than it was
  // handed, for instance a double for a 16-bit integer.
  VARTYPE target = VT_EMPTY;
  const HRESULT typed = toDevice ? GetDeviceType(key, &target) : GetValueCanonicalType(key, &target);
  if (FAILED(typed)) return typed;
  if (target != VT_EMPTY && converted.vt != target) {
    const HRESULT hr = ChangeType(&converted, nullptr, 0, target);
    if (FAILED(hr)) return hr;
  }
  // out is touched once everything has worked, so a failure leaves its old value. in was copied
  // before this, so both may be the same variant.
  VariantClear(out);
  *out = converted;
  converted.vt = VT_EMPTY;  // ownership moved to out
  return S_OK;
}

STDMETHODIMP COPCTag::ToEngineering(DWORD key, const VARIANT* device, VARIANT* value) {
  return ConvertFor(key, device, value, false);
}

STDMETHODIMP COPCTag::ToDevice(DWORD key, const VARIANT* value, VARIANT* device) {
  return ConvertFor(key, value, device, true);
}

// --- settings ---

STDMETHODIMP COPCTag::BindLeaf(IKeldaAddressSpace* addressSpace, DWORD count, COPCBranchPos** path,
                               COPCLeafPos* leaf) {
  if (addressSpace == nullptr || (count > 0 && path == nullptr)) return E_INVALIDARG;
  CSharedBranchPath* own = nullptr;
  const HRESULT hr = CSharedBranchPath::Make(addressSpace, count, path, &own);
  if (FAILED(hr)) return hr;
  BindSharedPath(own, leaf);
  // Gives back the reference from Make; a bound tag holds one of its own.
  own->Release();
  return S_OK;
}

// Binds the tag to a path that other tags may share, and takes over leaf, which is later freed
// through the path's owner.
STDMETHODIMP COPCTag::BindSharedPath(CSharedBranchPath* path, COPCLeafPos* leaf) {
  if (path == nullptr || path->Owner() == nullptr) return E_INVALIDARG;
  // A tag that dropped its position keeps its leaf's node in its place: it is not bound again.
  if (HasFlag(kFlagLeafPosDropped)) return E_UNEXPECTED;
  // The scanner stays the tag's when the path changes; a new path that keeps another leaves it in
  // the rare block, made before anything changes.
  IKeldaScanner* const scanner = Scanner();
  if (scanner != nullptr && !path->OfferScanner(scanner) && MakeRare() == nullptr)
    return TrackOutOfMemory(E_OUTOFMEMORY);
  // Taken before the previous path is released: binding to the same path again would otherwise
  // drop what may be its last reference.
  path->AddRef();
  if (CSharedBranchPath* const previous = SharedPath()) {
    // The old position goes back to the address space it belongs to, unless the same one is being
    // bound again.
    if (m_leafPos != leaf) previous->Owner()->FreeLeafPos(m_leafPos);
    previous->Release();
  }
  m_path = path;
  m_leafPos = leaf;
  m_flags.fetch_or(kFlagBound);
  // Sets the scanner read above again, because the place it is kept in depends on the path.
  return scanner != nullptr ? SetScanner(scanner) : S_OK;
}

IKeldaAddressSpace* COPCTag::AddressSpace() const {
  const CSharedBranchPath* const path = SharedPath();
  return path != nullptr ? path->Owner() : nullptr;
}

// Asks for all four in one go, so a dropped position is made once and not four times. The first
// failure ends it and leaves the remaining outputs unset.
HRESULT COPCTag::GetLeafAttributes(DWORD* rights, VARTYPE* canonical, VARTYPE* device, LONG* euType) {
  return WithLeafPos([&](IKeldaAddressSpace* space, COPCLeafPos* leaf) {
    HRESULT hr = space->GetLeafPosAccessRights(leaf, rights);
    if (SUCCEEDED(hr)) hr = space->GetLeafPosDataType(leaf, FALSE, canonical);
    if (SUCCEEDED(hr)) hr = space->GetLeafPosDataType(leaf, TRUE, device);
    if (SUCCEEDED(hr)) hr = space->GetLeafPosEUType(leaf, euType);
    return hr;
  });
}

// The version here can't make a position, so a tag that calls DropLeafPos needs a class of its own
// that does; otherwise WithLeafPos fails from then on.
HRESULT COPCTag::MakeLeafPos(COPCLeafPos** leaf) {
  *leaf = nullptr;
  return E_FAIL;
}

// Trades the leaf position for a reference to its node, which the destructor gives back. Can't be
// undone here, and a second call does nothing.
void COPCTag::DropLeafPos(IUnknown* node) {
  if (HasFlag(kFlagLeafPosDropped)) return;
  if (CSharedBranchPath* const path = SharedPath()) path->Owner()->FreeLeafPos(m_leafPos);
  m_leafNode = node;
  if (node != nullptr) node->AddRef();
  m_flags.fetch_or(kFlagLeafPosDropped);
}

// Keeps the scanner in one of three places: a field of the tag while it is unbound, the shared
// path if that takes it, or the rare block if the path has another. Scanner() looks in the same
// order.
STDMETHODIMP COPCTag::SetScanner(IKeldaScanner* scanner) {
  CSharedBranchPath* const path = SharedPath();
  if (path == nullptr) {
    m_unboundScanner = scanner;
    return S_OK;
  }
  SRareSettings* rare = Rare();
  const bool ofPath = scanner != nullptr && path->OfferScanner(scanner);
  if (!ofPath && scanner != nullptr && rare == nullptr && (rare = MakeRare()) == nullptr)
    return TrackOutOfMemory(E_OUTOFMEMORY);
  // Null here when the path keeps the scanner, so the block does not hold on to an outdated one.
  if (rare != nullptr) rare->scanner = ofPath ? nullptr : scanner;
  if (ofPath)
    m_flags.fetch_or(kFlagPathScanner);
  else
    m_flags.fetch_and(static_cast<std::uint8_t>(~kFlagPathScanner));
  return S_OK;
}

IKeldaScanner* COPCTag::Scanner() const {
  const CSharedBranchPath* const path = SharedPath();
  if (path == nullptr) return m_unboundScanner;
  if (HasFlag(kFlagPathScanner, std::memory_order_acquire)) return path->Scanner();
  const SRareSettings* const rare = Rare();
  return rare != nullptr ? rare->scanner : nullptr;
}

STDMETHODIMP COPCTag::SetAccessPath(LPCWSTR accessPath) {
  const bool empty = accessPath == nullptr || *accessPath == L'\0';
  // Nearly every tag is made with no access path and no rare block: nothing to clear, no lock.
  if (empty && Rare() == nullptr) return S_OK;
  CWriteLock lock(&m_tagLock);
  // Looked up again under the lock, as another thread may have made the block since the test
  // above.
  SRareSettings* rare = Rare();
  if (rare == nullptr) {
    if (empty) return S_OK;
    rare = MakeRare();
    if (rare == nullptr) return TrackOutOfMemory(E_OUTOFMEMORY);
  }
  return CopyText(accessPath, &rare->accessPath);
}

// Returns a copy, since the text may be replaced as soon as the lock is left.
std::wstring COPCTag::AccessPath() {
  CReadLock lock(&m_tagLock);
  const SRareSettings* const rare = Rare();
  return rare != nullptr ? TextOf(rare->accessPath) : L"";
}

STDMETHODIMP COPCTag::GetAccessPath(LPWSTR* accessPath) {
  if (accessPath == nullptr) return E_POINTER;
  return CopyToTaskMemString(AccessPath().c_str(), accessPath, FALSE);
}

STDMETHODIMP COPCTag::SetItemID(LPCWSTR itemID) {
  // The copy is made before the lock and before any change: a failure leaves the old ID in force.
  CSharedText copy;
  const HRESULT hr = CSharedText::Make(itemID != nullptr ? itemID : L"", &copy);
  if (FAILED(hr)) return hr;
  CWriteLock lock(&m_tagLock);
  // The tag may be holding its leaf name in place of an ID; that is ended first and the full text
  // built where it was.
  if (HasFlag(kFlagLeafNameID)) {
    m_flags.fetch_and(static_cast<std::uint8_t>(~kFlagLeafNameID));
    m_leafName.~CNodeName();
    new (&m_itemID) CSharedText(std::move(copy));
  } else {
    m_itemID = std::move(copy);
  }
  return S_OK;
}

// Gives the ID without building it: either the full text, or the path's prefix and the leaf name
// as two parts, "A.B." and "C" for "A.B.C". The view points into the tag and its path, so callers
// hold the tag lock while they use it.
CItemIDView COPCTag::SharedItemID() {
  if (!HasFlag(kFlagLeafNameID, std::memory_order_acquire)) return m_itemID.View();
  return CItemIDView(m_path->LeafIDPrefix(), CTextView(m_leafName.View()));
}

// Replaces the full ID by its last part when the path can supply the rest, so tags of one branch
// share the prefix. Where that does not work out, the full text simply stays.
void COPCTag::KeepItemIDAsLeafName(const CNodeName& name) {
  CSharedBranchPath* const path = SharedPath();
  // A tag that dropped its position is never bound to another path.
  if (path == nullptr || !HasFlag(kFlagLeafPosDropped) || HasFlag(kFlagLeafNameID)) return;
  const CTextView own = m_itemID.View();
  const CTextView leaf(name.View());
  // Also keeps the subtraction below from wrapping.
  if (leaf.size() > own.size()) return;
  const size_t prefixLength = own.size() - leaf.size();
  // For "A.B.C" with leaf "C" the prefix is the first 4 characters, "A.B.". The ID must really end
  // in the leaf name, and the path must accept the prefix, which it may not if it already holds
  // another.
  if (!(own.Substr(prefixLength) == leaf) || !path->OfferLeafIDPrefix(own.Substr(0, prefixLength))) return;
  // own points into this text and must not be used from here on.
  m_itemID.~CSharedText();
  new (&m_leafName) CNodeName(name);
  // Set after the name is built: a thread that sees the flag in SharedItemID then also sees the
  // finished name.
  m_flags.fetch_or(kFlagLeafNameID, std::memory_order_release);
}

STDMETHODIMP COPCTag::GetItemID(LPWSTR* itemID) {
  if (itemID == nullptr) return E_POINTER;
  CReadLock lock(&m_tagLock);
  return SharedItemID().CopyToTaskMem(itemID);
}

STDMETHODIMP COPCTag::GetSharedItemID(CSharedText* itemID) {
  if (itemID == nullptr) return E_POINTER;
  CReadLock lock(&m_tagLock);
  // A full ID is handed over as a shared text; one kept as a leaf name has to be put together into
  // a new text for the caller.
  if (!HasFlag(kFlagLeafNameID)) {
    *itemID = m_itemID;
    return S_OK;
  }
  *itemID = CSharedText();
  return CSharedText::Make(SharedItemID(), itemID);
}

// Exchanges the conversion; null removes it and makes no rare block for that. The old one is held
// in previous, declared before the lock, and so released after the lock is left.
STDMETHODIMP COPCTag::SetConversion(IKeldaConversion* conversion) {
  CComPtr<IKeldaConversion> previous;
  CWriteLock lock(&m_tagLock);
  SRareSettings* const rare = conversion != nullptr ? MakeRare() : Rare();
  if (rare == nullptr) return conversion != nullptr ? TrackOutOfMemory(E_OUTOFMEMORY) : S_OK;
  previous = std::move(rare->conversion);
  rare->conversion = conversion;
  return S_OK;
}

// Works like SetConversion, including the release of the old signal outside the lock.
STDMETHODIMP COPCTag::SetSignal(IKeldaSignal* signal) {
  CComPtr<IKeldaSignal> previous;
  CWriteLock lock(&m_tagLock);
  SRareSettings* const rare = signal != nullptr ? MakeRare() : Rare();
  if (rare == nullptr) return signal != nullptr ? TrackOutOfMemory(E_OUTOFMEMORY) : S_OK;
  previous = std::move(rare->signal);
  rare->signal = signal;
  return S_OK;
}

// The caller gets its own reference and so may use the signal after the lock is left, even if
// SetSignal replaces it. S_FALSE comes with a null pointer.
STDMETHODIMP COPCTag::GetSignal(IKeldaSignal** signal) {
  if (signal == nullptr) return E_POINTER;
  CReadLock lock(&m_tagLock);
  *signal = Signal();
  if (*signal == nullptr) return S_FALSE;
  (*signal)->AddRef();
  return S_OK;
}

STDMETHODIMP COPCTag::SetSimulate(BOOL simulate) {
  CWriteLock lock(&m_tagLock);
  return SetRareFlag(&SRareSettings::simulate, simulate != FALSE);
}

STDMETHODIMP COPCTag::SetUseConversion(BOOL use) {
  CWriteLock lock(&m_tagLock);
  // Kept outside the rare block, so that ConvertFor can test it without the lock or the block.
  m_useConversion = use != FALSE;
  return S_OK;
}

// Applies a leaf's settings as one change: with both locks held, no reader under either of them
// sees half of it. The tag lock is taken first, as elsewhere.
STDMETHODIMP COPCTag::SetLeafSettings(const SKeldaLeafSettings& settings) {
  const bool manual = settings.manual != FALSE;
  // A manual value counts when manual mode is on and the value is not empty; otherwise the one
  // stored earlier is left alone.
  const VARIANT* const manualValue =
      manual && settings.manualValue != nullptr && settings.manualValue->vt != VT_EMPTY ? settings.manualValue : nullptr;
  CComPtr<IKeldaSignal> previousSignal;
  CComPtr<IKeldaConversion> previousConversion;
  CWriteLock tagLock(&m_tagLock);
  CWriteLock cacheLock(&m_cacheLock);
  SRareSettings* rare = Rare();
  // A tag with nothing but default settings gets no rare block. If it already has one, the
  // defaults are still written, to clear what was set before.
  const bool needed = settings.simulate != FALSE || settings.signal != nullptr || settings.conversion != nullptr ||
                      manual || manualValue != nullptr;
  if (rare == nullptr && needed && (rare = MakeRare()) == nullptr) return TrackOutOfMemory(E_OUTOFMEMORY);
  m_useConversion = settings.useConversion != FALSE;
  if (rare == nullptr) return S_OK;
  rare->simulate = settings.simulate != FALSE;
  // The old hooks are moved out and released when the function returns, after both locks are left.
  previousSignal = std::move(rare->signal);
  rare->signal = settings.signal;
  previousConversion = std::move(rare->conversion);
  rare->conversion = settings.conversion;
  rare->manual = manual;
  return manualValue != nullptr ? rare->manualValue.Copy(manualValue) : S_OK;
}

STDMETHODIMP COPCTag::SetManualFlag(BOOL manual) {
  // ReadValue reads this flag under the tag lock and ReadCacheEntry under the cache lock, so a
  // writer needs both.
  CWriteLock tagLock(&m_tagLock);
  CWriteLock cacheLock(&m_cacheLock);
  return SetRareFlag(&SRareSettings::manual, manual != FALSE);
}

STDMETHODIMP COPCTag::GetManualFlag(BOOL* manual) {
  if (manual == nullptr) return E_POINTER;
  CReadLock lock(&m_cacheLock);
  *manual = Manual() ? TRUE : FALSE;
  return S_OK;
}

STDMETHODIMP COPCTag::SetConversionStrictness(DWORD level) {
  // Capped to what the byte can hold: 300 becomes 255, where a plain cast would give 44, a
  // different level.
  m_strictness = static_cast<std::uint8_t>(std::min<DWORD>(level, 0xFF));
  return S_OK;
}

STDMETHODIMP COPCTag::QueryReserved(DWORD* value) {
  if (value == nullptr) return E_POINTER;
  *value = 0;
  return S_OK;
}

// Adds to the tag statistics and leaves the tag's own reference count, kept by AddClientRef,
// alone.
STDMETHODIMP COPCTag::CountRequest() {
  CountTagRequested();
  return S_OK;
}

STDMETHODIMP COPCTag::CountRelease() {
  CountTagReleased();
  return S_OK;
}
