#pragma once
// The NTLM server challenges of one process that still wait for their answer. A peer that hands
// such a challenge to a login this process makes would get back an answer made with this process's
// own account, and could pass it off as its own authentication (a reflected login). So the
// outgoing side asks Reflect() before it answers a CHALLENGE and refuses one of these; the context
// that issued it is marked, and Withdraw() tells it to refuse whatever answer it is then sent.
//
// An entry lives from Issue() to Withdraw(): a server context withdraws its challenge when it
// authenticates, fails or is destroyed, so the registry never holds more than the contexts that
// wait. One lock guards it and is held for a lookup only.

#include <array>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/kernel/types.h"

namespace platform::dcom {

class CNtlmChallenges {
 public:
  using Challenge = std::array<BYTE, 8>;

  // This process's registry. A test that plays another machine inside this process gives that
  // machine's endpoints and logins a registry of their own.
  static std::shared_ptr<CNtlmChallenges> Process();

  void Issue(const Challenge& challenge);
  // Ends one issue of challenge; true when a login of this process was fed it meanwhile.
  bool Withdraw(const Challenge& challenge);
  // true when challenge was issued here and still waits: a login fed it must not answer. The
  // contexts holding it are marked.
  bool Reflect(const Challenge& challenge);

 private:
  struct SEntry {
    std::size_t holders = 0;  // contexts that issued this value (tests may give several the same)
    bool reflected = false;
  };
  static ULONGLONG Key(const Challenge& challenge);

  std::mutex lock_;
  std::unordered_map<ULONGLONG, SEntry> pending_;
};

}  // namespace platform::dcom
