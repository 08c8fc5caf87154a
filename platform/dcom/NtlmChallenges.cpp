/*
 * Counts, under one lock, the contexts that wait on each challenge, with the challenge's own bytes
 * as map key, and keeps a mark for those whose challenge reached a login here.
 */
#include "platform/dcom/NtlmChallenges.h"

#include <cstring>

namespace platform::dcom {

std::shared_ptr<CNtlmChallenges> CNtlmChallenges::Process() {
  static const std::shared_ptr<CNtlmChallenges> process = std::make_shared<CNtlmChallenges>();
  return process;
}

ULONGLONG CNtlmChallenges::Key(const Challenge& challenge) {
  ULONGLONG key = 0;
  std::memcpy(&key, challenge.data(), sizeof(key));
  return key;
}

void CNtlmChallenges::Issue(const Challenge& challenge) {
  std::lock_guard<std::mutex> guard(lock_);
  // A new value starts from zero holders; one issued twice needs two withdrawals.
  ++pending_[Key(challenge)].holders;
}

bool CNtlmChallenges::Withdraw(const Challenge& challenge) {
  std::lock_guard<std::mutex> guard(lock_);
  const auto found = pending_.find(Key(challenge));
  if (found == pending_.end()) return false;
  // Read before the erase below, which frees the entry.
  const bool reflected = found->second.reflected;
  if (--found->second.holders == 0) pending_.erase(found);
  return reflected;
}

bool CNtlmChallenges::Reflect(const Challenge& challenge) {
  std::lock_guard<std::mutex> guard(lock_);
  const auto found = pending_.find(Key(challenge));
  if (found == pending_.end()) return false;
  found->second.reflected = true;
  return true;
}

}  // namespace platform::dcom
