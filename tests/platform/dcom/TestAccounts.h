#pragma once
// An endpoint's accounts in tests: one user, found without regard to case.

#include <cwctype>
#include <memory>
#include <string>

#include "platform/dcom/DcomConnection.h"
#include "platform/dcom/Ntlm.h"

namespace platform::dcom::test {

inline FindNtHash OneAccount(const std::wstring& user, const std::wstring& password) {
  const Digest16 hash = NtHash(password);
  return [user, hash](const std::wstring& name, Digest16* found) {
    if (name.size() != user.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i)
      if (std::towlower(static_cast<wint_t>(name[i])) != std::towlower(static_cast<wint_t>(user[i]))) return false;
    *found = hash;
    return true;
  };
}

// An endpoint that plays a peer's machine inside the test's process: it has challenges of its own,
// so this process's logins answer it as they answer a peer (they refuse this process's own).
inline SDcomSecurity PeerSecurity(const std::wstring& user, const std::wstring& password, bool allowAnonymous = false) {
  return {OneAccount(user, password), allowAnonymous, std::make_shared<CNtlmChallenges>()};
}

}  // namespace platform::dcom::test
