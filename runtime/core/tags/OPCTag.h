#pragma once
// The toolkit tag: one item ID's cache per cache key, its clients per key with their rates, the
// channel that polls it at the shortest rate, and the hooks of simulation signals, conversions and
// manual values. Derived tags (memory, counter and product tags) replace ReadValue, WriteValue
// and the leaf-settings operations.
//
// Locks, in this order: the client lock (client map, rates, counts, the channel updates, item
// callbacks), the tag lock (reads, writes, the channel pointer, the hooks), the cache lock (cache
// and manual value). While holding the client lock a tag asks the scanner for a channel and calls
// the channel; under the tag lock it takes no client lock (the expiry read by property 5008 uses
// a copy of the value key's rate).

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/com/ComVariant.h"
#include "platform/kernel/CompactCriticalSection.h"
#include "runtime/core/tags/CachedVQT.h"
#include "runtime/core/interfaces/IKeldaAddressSpace.h"
#include "runtime/core/tags/IKeldaActivation.h"
#include "runtime/core/tags/IKeldaChannel.h"
#include "runtime/core/signals/IKeldaConversion.h"
#include "runtime/core/tags/IKeldaItem.h"
#include "runtime/core/tags/IKeldaScanner.h"
#include "runtime/core/signals/IKeldaSignal.h"
#include "runtime/core/tags/IKeldaTag.h"
#include "runtime/core/util/NodeName.h"
#include "runtime/core/util/PointerList.h"
#include "runtime/core/util/PooledObject.h"
#include "runtime/core/tags/SharedBranchPath.h"
#include "runtime/core/util/SharedText.h"

// Tags take only their own three locks, never the object lock: a tag leaves the object lock out.
// A server keeps a tag per item ID in use: tags of every kind come from the pool of their size.
class COPCTag : public CComObjectRootEx<CComMultiThreadModelNoCS>, public IKeldaTag, public CPooledObject {
 public:
  BEGIN_COM_MAP(COPCTag)
  COM_INTERFACE_ENTRY(IKeldaTag)
  END_COM_MAP()

  COPCTag();
  ~COPCTag() override;

  // IKeldaTag
  STDMETHOD(AddClientItem)(IKeldaActivation* activation, DWORD key, IKeldaItem* item) override;
  STDMETHOD(CheckRequestedType)(DWORD key, VARTYPE requested) override;
  STDMETHOD(ChangeClientItemRate)(IKeldaActivation* activation, DWORD rate) override;
  STDMETHOD(ConvertToRequested)(VARIANT* value, VARTYPE requested) override;
  STDMETHOD(ConvertFromRequested)(VARIANT* value, VARTYPE requested) override;
  STDMETHOD(ToEngineering)(DWORD key, const VARIANT* device, VARIANT* value) override;
  STDMETHOD(ToDevice)(DWORD key, const VARIANT* value, VARIANT* device) override;
  STDMETHOD(AddClientRef)(LONG delta, LONG* count) override;
  STDMETHOD(Read)(IUnknown* context, DWORD key, FILETIME* timeStamp, WORD* quality, VARIANT* value) override;
  STDMETHOD(Write)(IUnknown* context, DWORD key, FILETIME timeStamp, WORD quality, const VARIANT* value) override;
  STDMETHOD(GetAccessPath)(LPWSTR* accessPath) override;
  STDMETHOD(GetAccessRights)(DWORD key, DWORD* rights) override;
  STDMETHOD(GetClientItemCount)(DWORD key, DWORD* count) override;
  STDMETHOD(GetTotalClientItemCount)(DWORD* count) override;
  STDMETHOD(GetItemID)(LPWSTR* itemID) override;
  STDMETHOD(GetSharedItemID)(CSharedText* itemID) override;
  STDMETHOD_(CItemIDView, SharedItemID)() override;
  STDMETHOD(GetCanonicalType)(DWORD key, VARTYPE* type) override;
  STDMETHOD(GetChannelRef)(IKeldaChannel** channel) override;
  STDMETHOD(IsExpired)(BOOL* expired) override;
  STDMETHOD(GetValueCanonicalType)(DWORD key, VARTYPE* type) override;
  STDMETHOD(GetDeviceType)(DWORD key, VARTYPE* type) override;
  STDMETHOD(GetEUInfo)(VARIANT* info) override;
  STDMETHOD(GetEUType)(LONG* type) override;
  STDMETHOD(GetEURange)(double* low, double* high) override;
  STDMETHOD(GetFirstUseTime)(FILETIME* time) override;
  STDMETHOD(GetLastReleaseTime)(FILETIME* time) override;
  STDMETHOD(GetManualFlag)(BOOL* manual) override;
  STDMETHOD(GetCachedValue)(VARIANT* value) override;
  STDMETHOD(GetMaxAge)(DWORD key, DWORD* milliseconds) override;
  STDMETHOD(GetScanRate)(DWORD key, float* rate) override;
  STDMETHOD(GetKeyRate)(DWORD key, DWORD* rate) override;
  STDMETHOD(QueryReserved)(DWORD* value) override;
  STDMETHOD(GetSignal)(IKeldaSignal** signal) override;
  STDMETHOD(GetTimeToExpiry)(DWORD key, FILETIME* interval) override;
  STDMETHOD(GetUpdateTime)(DWORD key, FILETIME* time) override;
  STDMETHOD(GetValueTime)(DWORD key, FILETIME* time) override;
  STDMETHOD(IsBackground)() override;
  STDMETHOD(IsForeground)() override;
  STDMETHOD(IsBadQuality)(DWORD key) override;
  STDMETHOD(IsGoodQuality)(DWORD key) override;
  STDMETHOD(IsUncertainQuality)(DWORD key) override;
  STDMETHOD(CountRequest)() override;
  STDMETHOD(OnMapped)() override { return S_OK; }
  STDMETHOD(CountRelease)() override;
  STDMETHOD(OnUnmapped)() override { return S_OK; }
  STDMETHOD(SetAccessPath)(LPCWSTR accessPath) override;
  STDMETHOD(SetConversion)(IKeldaConversion* conversion) override;
  STDMETHOD(SetItemID)(LPCWSTR itemID) override;
  STDMETHOD(SetChannel)(IKeldaChannel* channel) override;
  STDMETHOD(SetManualFlag)(BOOL manual) override;
  STDMETHOD(SetCachedValue)(const VARIANT* value) override;
  STDMETHOD(SetSignal)(IKeldaSignal* signal) override;
  STDMETHOD(BindLeaf)(IKeldaAddressSpace* addressSpace, DWORD count, COPCBranchPos** path,
                      COPCLeafPos* leaf) override;
  STDMETHOD(BindSharedPath)(CSharedBranchPath* path, COPCLeafPos* leaf) override;
  STDMETHOD(Initialize)(IKeldaAddressSpace*, DWORD, COPCBranchPos**, COPCLeafPos*) override { return S_OK; }
  STDMETHOD(SetScanner)(IKeldaScanner* scanner) override;
  STDMETHOD(SetSimulate)(BOOL simulate) override;
  STDMETHOD(SetUseConversion)(BOOL use) override;
  // Under one hold of the tag lock and the cache lock.
  STDMETHOD(SetLeafSettings)(const SKeldaLeafSettings& settings) override;
  STDMETHOD(RemoveClientItem)(IKeldaActivation* activation, DWORD key, IKeldaItem* item) override;
  STDMETHOD(PrepareRead)(IKeldaReadOperation*, DWORD, const DWORD*) override { return S_OK; }
  STDMETHOD(PrepareWrite)(IKeldaWriteOperation*, DWORD, const DWORD*) override { return S_OK; }
  STDMETHOD(ReadCacheEntry)(DWORD key, FILETIME* updateTime, FILETIME* valueTime, WORD* quality, VARIANT* value,
                            HRESULT* error) override;
  STDMETHOD(ApplyDeviceResult)(DWORD key, FILETIME updateTime, FILETIME valueTime, WORD quality,
                               const VARIANT* value, HRESULT error) override;
  STDMETHOD(UpdateCacheEntry)(DWORD key, FILETIME updateTime, FILETIME valueTime, WORD quality,
                              const VARIANT* value, HRESULT error) override;
  STDMETHOD(SetConversionStrictness)(DWORD level) override;
  STDMETHOD(IsInvalidated)() override;
  STDMETHOD(RefreshLeafSettings)() override { return S_OK; }

  // Under the tag lock: the tag's own answer for a read or a write; OPC_E_INVALID_PID when the
  // value must come from the device path or the cache.
  virtual HRESULT ReadValue(IUnknown* context, DWORD key, FILETIME* timeStamp, WORD* quality, VARIANT* value);
  virtual HRESULT WriteValue(IUnknown* context, DWORD key, FILETIME timeStamp, WORD quality, const VARIANT* value);
  DWORD GetMaxAgeOverride(DWORD key) const { return key == 0 ? MaxAgeOverride() : 0; }
  virtual HRESULT ChangeType(VARIANT* out, const VARIANT* in, DWORD flags, VARTYPE type);
  virtual HRESULT CheckRequestedTypeFor(VARTYPE canonical, VARTYPE requested);
  virtual void OnFirstBackgroundClient() {}
  virtual void OnFirstForegroundClient() {}
  virtual void OnLastBackgroundClientGone() {}
  virtual void OnLastForegroundClientGone() {}
  // Marks the tag invalid and tells the items of the value with quality 4.
  virtual HRESULT Invalidate();
  // Every item of every key receives SetValid(valid).
  virtual HRESULT NotifySettingsChanged(BOOL valid);
  virtual HRESULT LoadLeafSettings() { return NotifySettingsChanged(FALSE); }
  // The scanner's channel of this tag's name, "<prefix>@<rate>", at the tag's rate.
  virtual HRESULT GetChannel(IKeldaChannel** channel);
  // The channel name's part before "@<rate>": "$$Default", which names no access path.
  static constexpr std::wstring_view kDefaultChannelPrefix = L"$$Default";
  virtual std::wstring_view ChannelNamePrefix() { return kDefaultChannelPrefix; }

 protected:
  // Under the client lock: the shortest of the keys' rates.
  DWORD TagRate();
  IKeldaAddressSpace* AddressSpace() const;
  // A position of the tag's leaf for one call, made for a tag that keeps none (see DropLeafPos);
  // the caller frees it through the address space. E_FAIL here: a tag keeps its own by default.
  virtual HRESULT MakeLeafPos(COPCLeafPos** leaf);
  // Frees the leaf position the tag was bound with, for a derived tag that makes one when asked:
  // property reads and the leaf's rarer attributes are few beside value reads, and a kept position
  // costs more than the tag's value. The tag keeps node (the leaf's, counted) in its place. Only
  // before the tag is handed out.
  void DropLeafPos(IUnknown* node);
  // The leaf's access rights, canonical and device type and EU type (what key 0 answers), through
  // one position; the first failure.
  HRESULT GetLeafAttributes(DWORD* rights, VARTYPE* canonical, VARTYPE* device, LONG* euType);
  // Keeps the item ID as name alone when it is the text that the branch path keeps for its leaves
  // (set by the first of its tags to keep one) followed by name: the leaf's name and the path's
  // text then cost the ID nothing of its own. name is a copy that the leaf's later renames leave
  // as it is, and the path's text is set once. Only after DropLeafPos, before the tag is handed out.
  void KeepItemIDAsLeafName(const CNodeName& name);
  // The node kept by DropLeafPos; null before.
  IUnknown* LeafNode() const {
    return HasFlag(kFlagLeafPosDropped, std::memory_order_relaxed) ? m_leafNode : nullptr;
  }
  // Null until bound.
  CSharedBranchPath* SharedPath() const {
    return HasFlag(kFlagBound, std::memory_order_acquire) ? m_path : nullptr;
  }
  // What few tags of a derived kind need, in the tag's rare block so that it costs no word of the
  // tag's own: published once, freed with the tag.
  struct SDerivedRare {
    virtual ~SDerivedRare() = default;
  };
  // Null while none was published.
  SDerivedRare* DerivedRare() const;
  // Publishes made unless a block was published before: the block kept (made, or the earlier one,
  // made then freed); null when the rare block cannot be made.
  SDerivedRare* PublishDerivedRare(std::unique_ptr<SDerivedRare> made);
  std::wstring AccessPath();

 private:
  // One key's cache: when it was last updated, and the value with its own time, quality and error
  // in the compact form (32 bytes where a VARIANT alone takes 24).
  struct SCacheEntry {
    FILETIME updateTime{};
    CCachedVQT vqt;  // vqt.timeStamp: the value's time
  };
  // What the cache entry's readers copy under the cache lock, the value left out.
  struct SCacheState {
    FILETIME valueTime{};
    FILETIME updateTime{};
    HRESULT error = S_OK;
    WORD quality = 0;
  };
  // One key's clients: every registration's activation (repeats kept; not counted: the
  // activation outlives its items) and its items, each once and counted.
  struct SClientEntry {
    explicit SClientEntry(DWORD clientKey) : key(clientKey) {}
    SClientEntry(SClientEntry&& other) noexcept = default;
    // Swaps, so that the items that were here are released with the other entry.
    SClientEntry& operator=(SClientEntry&& other) noexcept;
    ~SClientEntry();
    // False when the item is already there.
    bool AddItem(IKeldaItem* item);
    bool RemoveItem(IKeldaItem* item);

    DWORD key;
    DWORD rate = kNoRate;
    CPointerList<IKeldaActivation> activations;
    CPointerList<IKeldaItem> items;
  };

  // A subscribed tag's clients, in one of three forms kept in m_clients (see kSoleItem): made with
  // the first registration, freed when the last has gone. Under the client lock.
  //
  // A tag with no more than one registration, of key 0, is by far the most common. When the
  // registration's activation is the one its item answers (a group's item and its subscription),
  // the item alone is kept (counted) and the activation asked of it; any other sole registration
  // keeps this block. The registration's rate is m_valueKeyRate, and the kinds of client it counted
  // are kFlagSoleForeground and kFlagSoleBackground.
  struct SSoleClient : CPooledObject {
    SSoleClient() = default;
    SSoleClient(const SSoleClient&) = delete;
    SSoleClient& operator=(const SSoleClient&) = delete;
    ~SSoleClient();

    IKeldaActivation* activation = nullptr;  // null without a registration
    IKeldaItem* item = nullptr;              // counted
  };
  static_assert(sizeof(void*) != 8 || sizeof(SSoleClient) <= 16);
  // The form of every other tag with clients, which a second registration brings; when all but
  // one registration of key 0 have left, the tag goes back to the sole form. One key's entry lives
  // in the block (one 32-byte slot in all); a second key moves every entry to a vector, and the
  // last but one leaving brings the block back to that.
  struct SClients : CPooledObject {
    SClients() {}
    SClients(const SClients&) = delete;
    SClients& operator=(const SClients&) = delete;
    ~SClients();
    // The entries by key; under the client lock, like what changes them.
    std::span<SClientEntry> Entries();
    // A new entry of a key that has none; null when it cannot be made.
    SClientEntry* Insert(DWORD key);
    void Erase(SClientEntry* entry);

    // A count needs more registrations than a process can hold before it reaches 2^31, so
    // each leaves its top bit to the form of the entries.
    std::uint32_t foreground : 31 = 0;
    std::uint32_t single : 1 = 0;  // one key, in first
    std::uint32_t background : 31 = 0;
    std::uint32_t several : 1 = 0;  // two keys or more, in *many, and then every one
    union {
      SClientEntry first;
      std::vector<SClientEntry>* many;
    };
  };
  static_assert(sizeof(void*) != 8 || sizeof(SClients) <= 32);

  // m_clients: the sole item marked by kSoleItem, an SSoleClient marked by kSoleBlock, or an
  // SClients unmarked.
  static constexpr std::uintptr_t kSoleItem = 1;
  static constexpr std::uintptr_t kSoleBlock = 2;
  static constexpr std::uintptr_t kFormMarks = kSoleItem | kSoleBlock;
  // Null unless the clients have that form.
  SSoleClient* SoleClient() const;
  SClients* Clients() const;
  static void DeleteClients(std::uintptr_t word);

  // Under the client lock.
  static DWORD RateOf(IKeldaActivation* activation);
  static DWORD ShortestRate(const SClientEntry& entry);
  bool HasClientEntries() const;
  // The entry of a key in the full form, null when it has none.
  SClientEntry* FindClients(DWORD key);
  // The sole registration's item when it is of key (not counted); else null.
  IKeldaItem* SoleItem(DWORD key) const;
  // The sole registration's activation; only with a sole registration.
  IKeldaActivation* SoleActivation() const;
  // Keeps a sole registration in the form it needs: the item alone when its activation is the
  // one the item answers, else a new SSoleClient (false when that cannot be made). Only without
  // clients; the item's reference moves with it.
  bool KeepSoleRegistration(IKeldaActivation* activation, IKeldaItem* item);
  // The full form, made when there is none (with the sole registration moved into it); null when
  // that fails, and nothing changed.
  SClients* MakeClients();
  // The registration in the sole block, which has none.
  HRESULT AddSoleClient(IKeldaActivation* activation, IKeldaItem* item);
  HRESULT AddClient(IKeldaActivation* activation, DWORD key, IKeldaItem* item, bool* isNewKey);
  // E_INVALIDARG when there is no such registration.
  HRESULT RemoveSoleClient(IKeldaActivation* activation, DWORD key, IKeldaItem* item);
  HRESULT RemoveClient(IKeldaActivation* activation, DWORD key, IKeldaItem* item, bool* keyRemoved);
  // Replaces the full form by the sole one when what is left fits it; keeps it when the sole block
  // cannot be made.
  void MoveToSoleClient();
  void RecomputeTagRate();
  // Moves the tag to the channel of its rate; true when the tag joined a channel with every key.
  bool UpdateChannel();
  // Adds every key of the client map to the channel; false when the channel has stopped itself.
  bool JoinWithAllKeys(IKeldaChannel* channel);
  void RejoinChannel();
  void LeaveChannel();

  HRESULT ConvertFor(DWORD key, const VARIANT* in, VARIANT* out, bool toDevice);
  // body(address space, leaf position) with the kept position or one made for the call; E_FAIL
  // for a tag not bound to a leaf.
  template <class F>
  HRESULT WithLeafPos(F&& body);
  bool FindCacheEntry(DWORD key, SCacheState* copy);
  // Under the cache lock: the entry of a key, null when it has none yet.
  SCacheEntry* CacheEntry(DWORD key);
  // Under the cache lock: the entry of a key, made empty when it has none (null when that fails).
  SCacheEntry* MakeCacheEntry(DWORD key);

  // The settings that few tags have, in a block made when the first of them is set and kept
  // until the tag goes; each field keeps the lock it had in the tag.
  // Every tag of a simulated or converted item has one: 88 bytes, a 96-byte heap chunk, the few
  // tags with cache entries of other keys keep those in a map of their own.
  struct SRareSettings {
    // Under the tag lock.
    CComPtr<IKeldaSignal> signal;
    CComPtr<IKeldaConversion> conversion;
    std::unique_ptr<wchar_t[]> accessPath;  // an exact copy, null when empty
    // Under the cache lock.
    CComVariant manualValue;
    // The cache entries of keys other than 0; null while there are none.
    std::unique_ptr<std::map<DWORD, SCacheEntry>> propertyEntries;
    // Constant once the tag is set up.
    DWORD readFlags = 0;
    DWORD writeFlags = 0;
    DWORD maxAgeOverride = 0;
    // Under the tag lock.
    bool simulate = false;
    // Written under the tag lock and the cache lock, read under either.
    bool manual = false;
    std::atomic<SDerivedRare*> derived{nullptr};  // published once
    // The scanner of a bound tag whose branch path keeps another one; set up before the tag is
    // handed out.
    IKeldaScanner* scanner = nullptr;
  };
  static_assert(sizeof(void*) != 8 || sizeof(SRareSettings) <= 88);
  // The block, null while no rare setting was set.
  SRareSettings* Rare() const { return m_rare.load(std::memory_order_acquire); }
  // The block, made when there is none; null when it cannot be made.
  SRareSettings* MakeRare();
  DWORD MaxAgeOverride() const {
    const SRareSettings* rare = Rare();
    return rare != nullptr ? rare->maxAgeOverride : 0;
  }
  // Under the tag lock.
  IKeldaSignal* Signal() const {
    const SRareSettings* rare = Rare();
    return rare != nullptr ? rare->signal.p : nullptr;
  }
  bool Simulated() const {
    const SRareSettings* rare = Rare();
    return rare != nullptr && rare->simulate;
  }
  // Under the tag lock or the cache lock.
  bool Manual() const {
    const SRareSettings* rare = Rare();
    return rare != nullptr && rare->manual;
  }
  IKeldaScanner* Scanner() const;
  // Sets or clears one of the flags of the block; setting one makes the block when there is none.
  HRESULT SetRareFlag(bool SRareSettings::*flag, bool value);
  // Under the client lock: frees the clients' block once no client is left.
  void DropEmptyClients();

  static constexpr std::uint8_t kFlagInvalidated = 1;
  static constexpr std::uint8_t kFlagHasItems = 2;
  static constexpr std::uint8_t kFlagLeafPosDropped = 4;  // set before the tag is handed out
  static constexpr std::uint8_t kFlagPathScanner = 8;     // the scanner is the branch path's; likewise
  static constexpr std::uint8_t kFlagBound = 16;          // bound to a branch path; likewise
  // The sole registration's activation was a foreground or a background client when it came.
  static constexpr std::uint8_t kFlagSoleForeground = 32;
  static constexpr std::uint8_t kFlagSoleBackground = 64;
  static constexpr std::uint8_t kFlagLeafNameID = 128;  // the ID is m_leafName after the path's text
  bool HasFlag(std::uint8_t flag, std::memory_order order = std::memory_order_seq_cst) const {
    return (m_flags.load(order) & flag) != 0;
  }

  // Four-byte members, then the one-byte ones, the locks and the value's entry, then the
  // eight-byte ones: a tag packs without holes, in 128 bytes, which leave a derived tag 16 bytes
  // of its own within a 144-byte memory tag.
  std::atomic<LONG> m_clientRefs{0};
  // Key 0's rate, for the expiry read under the tag lock; the sole registration's own. Written
  // under the client lock.
  std::atomic<DWORD> m_valueKeyRate{kNoRate};
  // The levels above 5 all allow nothing, so any of them is kept as 255.
  std::atomic<std::uint8_t> m_strictness;
  std::atomic<bool> m_useConversion{false};  // written under the tag lock, read without it too
  // kFlagInvalidated, the set-up flags, the sole registration's kinds (under the client lock), and
  // kFlagHasItems: whether the tag has clients, read without the client lock.
  std::atomic<std::uint8_t> m_flags{0};
  bool m_hasValueEntry = false;
  CCompactCriticalSection m_tagLock;
  CCompactCriticalSection m_cacheLock;
  CCompactCriticalSection m_clientLock;
  // The value's cache entry (key 0, which nearly every tag has) in the tag itself, beside the
  // flags and the cache lock that every update touches, and the rare block that it looks at.
  SCacheEntry m_valueEntry;
  std::atomic<SRareSettings*> m_rare{nullptr};
  // Once bound (kFlagBound) the branch path, counted, which holds the address space and most
  // often the scanner; before, the tag's scanner.
  union {
    CSharedBranchPath* m_path;
    IKeldaScanner* m_unboundScanner = nullptr;
  };
  // The leaf's position, or once a derived tag dropped that (kFlagLeafPosDropped) its node.
  union {
    COPCLeafPos* m_leafPos = nullptr;
    IUnknown* m_leafNode;
  };
  // A tag is kept per item ID in use, so every byte counts: the item ID is the one copy that the
  // scanner's cache entry shares, or (kFlagLeafNameID, set before the tag is handed out) its
  // leaf's name, read after the text its branch path keeps.
  union {
    CSharedText m_itemID{};
    CNodeName m_leafName;
  };
  // When the scanner's count of clients last left or reached 0: the first use while the tag is in
  // use, the last release while it is dormant, which is all the scanner asks of either.
  std::atomic<ULONGLONG> m_useTime{0};
  std::uintptr_t m_clients = 0;  // the clients (see kSoleItem); 0 without any
  CComPtr<IKeldaChannel> m_channel;  // under the tag lock
};
