#pragma once
// An endpoint's accounts in tests: one user, found without regard to case.

#include <cwctype>
#include <string>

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

}  // namespace platform::dcom::test
