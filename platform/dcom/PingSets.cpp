/*
 * Keeps object ids in a map from set id to set, guarded by one mutex. Complex creates or edits a
 * set and Simple only renews its ping time; both give another owner's set the same status as an
 * unknown id. Sweep takes overdue sets out under the lock and reports them after releasing it.
 */
#include "platform/dcom/PingSets.h"

#include <random>

namespace platform::dcom {

namespace {
constexpr DWORD kOrOutOfResources = 0x0E;  // ERROR_OUTOFMEMORY
}

CPingSets::CPingSets(DWORD periodMs, Clock clock, Expired expired)
    : periodMs_(periodMs), clock_(std::move(clock)), expired_(std::move(expired)) {
  // Set ids start at a random point so that one client cannot guess another's.
  std::random_device device;
  // With the top bit clear, more than 2^63 increments remain before the id wraps to 0, the value
  // that asks for a new set.
  lastId_ = (static_cast<ULONGLONG>(device()) << 32 | device()) & 0x7FFFFFFFFFFFFFFFull;
}

DWORD CPingSets::Complex(const std::string& owner, ULONGLONG* setId, const std::vector<ULONGLONG>& add,
                         const std::vector<ULONGLONG>& remove, std::vector<ULONGLONG>* held) {
  std::lock_guard<std::mutex> guard(lock_);
  if (*setId == 0) {
    std::size_t owned = 0;
    for (const auto& [id, set] : sets_) owned += set.owner == owner ? 1 : 0;
    if (owned >= kMaxSetsPerOwner) return kOrOutOfResources;
    do {
      *setId = ++lastId_;
    } while (*setId == 0 || sets_.count(*setId) != 0);
    sets_[*setId].owner = owner;
  }
  const auto found = sets_.find(*setId);
  if (found == sets_.end() || found->second.owner != owner) return kOrInvalidSet;
  SSet& set = found->second;
  if (set.oids.size() + add.size() > kMaxOidsPerSet) return kOrOutOfResources;
  // Removals go first, so an id named in both lists ends up held.
  for (ULONGLONG oid : remove) set.oids.erase(oid);
  set.oids.insert(add.begin(), add.end());
  set.lastPing = clock_();
  if (held != nullptr) held->assign(set.oids.begin(), set.oids.end());
  return 0;
}

DWORD CPingSets::Simple(const std::string& owner, ULONGLONG setId, std::vector<ULONGLONG>* held) {
  std::lock_guard<std::mutex> guard(lock_);
  const auto found = sets_.find(setId);
  if (found == sets_.end() || found->second.owner != owner) return kOrInvalidSet;
  found->second.lastPing = clock_();
  if (held != nullptr) held->assign(found->second.oids.begin(), found->second.oids.end());
  return 0;
}

void CPingSets::Sweep() {
  std::vector<std::pair<std::string, std::vector<ULONGLONG>>> gone;
  {
    std::lock_guard<std::mutex> guard(lock_);
    const ULONGLONG now = clock_();
    const ULONGLONG limit = static_cast<ULONGLONG>(periodMs_) * kMissedPings;
    for (auto set = sets_.begin(); set != sets_.end();) {
      // With a period of 120000 ms the limit is 360000: a set pinged 359999 ms ago stays, one
      // pinged 360000 ms ago goes.
      if (now - set->second.lastPing < limit) {
        ++set;
        continue;
      }
      gone.emplace_back(set->second.owner, std::vector<ULONGLONG>(set->second.oids.begin(), set->second.oids.end()));
      set = sets_.erase(set);
    }
  }
  // The lock is free by now, so the expiry function may call back into this object without
  // deadlock.
  for (const auto& [owner, oids] : gone) expired_(owner, oids);
}

std::size_t CPingSets::SetCount() {
  std::lock_guard<std::mutex> guard(lock_);
  return sets_.size();
}

}  // namespace platform::dcom
