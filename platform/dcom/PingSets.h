#pragma once
// The ping sets of the object exporter: a client names the object ids it holds in a set and pings
// the set; a set not pinged for kMissedPings periods is dropped and its object ids are handed to
// the expiry function with the set's owner, so that every reference that client held is released.
// The clock is injected (milliseconds); Sweep is called by the owner's timer, or by tests.

#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/kernel/types.h"

namespace platform::dcom {

inline constexpr DWORD kOrInvalidOxid = 0x776;
inline constexpr DWORD kOrInvalidOid = 0x777;
inline constexpr DWORD kOrInvalidSet = 0x778;

class CPingSets {
 public:
  static constexpr DWORD kMissedPings = 3;
  static constexpr DWORD kDefaultPeriodMs = 120000;
  // Sets per owner, object ids per set: beyond, a ping is refused (E_OUTOFMEMORY's OR status).
  static constexpr std::size_t kMaxSetsPerOwner = 1024;
  static constexpr std::size_t kMaxOidsPerSet = 1u << 20;

  using Clock = std::function<ULONGLONG()>;
  using Expired = std::function<void(const std::string& owner, const std::vector<ULONGLONG>& oids)>;
  CPingSets(DWORD periodMs, Clock clock, Expired expired);

  // ComplexPing: *setId 0 makes a set for owner and answers its id. 0 or an OR status; held
  // (when given) receives the object ids the set holds after the ping.
  DWORD Complex(const std::string& owner, ULONGLONG* setId, const std::vector<ULONGLONG>& add,
                const std::vector<ULONGLONG>& remove, std::vector<ULONGLONG>* held = nullptr);
  DWORD Simple(const std::string& owner, ULONGLONG setId, std::vector<ULONGLONG>* held = nullptr);
  // Drops the sets whose last ping is kMissedPings periods old.
  void Sweep();
  DWORD PeriodMs() const { return periodMs_; }
  std::size_t SetCount();

 private:
  struct SSet {
    std::string owner;
    std::set<ULONGLONG> oids;
    ULONGLONG lastPing = 0;
  };
  const DWORD periodMs_;
  const Clock clock_;
  const Expired expired_;
  std::mutex lock_;
  std::map<ULONGLONG, SSet> sets_;
  ULONGLONG lastId_;
};

}  // namespace platform::dcom
