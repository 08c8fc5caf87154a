#pragma once
// Lookups of users and groups that read whole entries: a directory's group may list thousands of
// members and a user's entry may be long, more than any fixed buffer holds, so each lookup grows
// its buffer while the reentrant call answers ERANGE.

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace platform::accounts {

// Runs lookup(buffer, size), a reentrant lookup (getgrnam_r, getpwuid_r and the like) bound to its
// key and entry, growing *buffer while it answers ERANGE; the entry it fills points into *buffer.
// Answers the lookup's last result: ERANGE still only past a bound no real entry reaches.
int LookUpGrowing(const std::function<int(char* buffer, std::size_t size)>& lookup, std::vector<char>* buffer);

// The id of the named group; false when there is none or it cannot be read.
bool GroupIdByName(const std::string& name, gid_t* id);
// The user's home folder; false when the user is unknown or the entry cannot be read.
bool HomeFolder(uid_t user, std::string* home);

}  // namespace platform::accounts
