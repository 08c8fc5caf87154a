// The runtime folder, endpoint names and command-line splitting.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/rpc/Activation.h"
#include "platform/rpc/RpcConnection.h"

namespace platform::rpc {

namespace {

// A server makes its socket in the folder; a client only needs to reach it.
bool IsUsableFolder(const std::string& path, bool toServe) {
  return access(path.c_str(), toServe ? W_OK | X_OK : X_OK) == 0;
}

// Makes the folder (mode 0700) when it is missing.
bool EnsureFolder(const std::string& path, bool toServe) {
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && IsUsableFolder(path, toServe);
}

}  // namespace

HRESULT RuntimeFolder(bool toServe, std::string* folder, std::string* error) {
  if (const char* configured = std::getenv("QUARNEL_RUNTIME_DIR"); configured != nullptr && *configured != '\0') {
    *folder = configured;
    if (EnsureFolder(*folder, toServe)) return S_OK;
    *error = "the runtime folder " + *folder + " (QUARNEL_RUNTIME_DIR) cannot be used: " + std::strerror(errno);
    return E_ACCESSDENIED;
  }
  if (IsUsableFolder("/run/quarnel", toServe)) {
    *folder = "/run/quarnel";
    return S_OK;
  }
  if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg != nullptr && *xdg != '\0') {
    *folder = std::string(xdg) + "/quarnel";
    if (EnsureFolder(*folder, toServe)) return S_OK;
  }
  // A folder of ours under /tmp: made 0700, and refused when someone else owns it or may enter it.
  *folder = "/tmp/quarnel-" + std::to_string(geteuid());
  struct stat info {};
  if (EnsureFolder(*folder, toServe) && lstat(folder->c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
      info.st_uid == geteuid() && (info.st_mode & 077) == 0)
    return S_OK;
  *error = "the runtime folder " + *folder + " cannot be used (missing, not ours or open to others)";
  return E_ACCESSDENIED;
}

std::string EndpointBase(const std::string& folder, const std::string& programPath) {
  std::uint64_t hash = 0xCBF29CE484222325ull;  // FNV-1a
  for (unsigned char c : programPath) hash = (hash ^ c) * 0x100000001B3ull;
  const std::size_t slash = programPath.find_last_of('/');
  const std::string name = slash == std::string::npos ? programPath : programPath.substr(slash + 1);
  char text[17];
  std::snprintf(text, sizeof(text), "%016llx", static_cast<unsigned long long>(hash));
  return folder + "/" + name + "-" + text;
}

std::vector<std::string> SplitCommandLine(const std::string& commandLine) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  bool quoted = false;
  for (char c : commandLine) {
    if (c == '"') {
      quoted = !quoted;
      inWord = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else {
      word.push_back(c);
      inWord = true;
    }
  }
  if (inWord) words.push_back(word);
  return words;
}

bool IsPeerAllowed(const SPeerCredentials& peer, uid_t owner, bool hasGroup, gid_t group) {
  if (peer.uid == 0 || peer.uid == owner) return true;
  if (!hasGroup) return false;
  if (peer.gid == group) return true;
  for (gid_t member : peer.groups) {
    if (member == group) return true;
  }
  return false;
}

bool IsServerPeerAllowed(const SPeerCredentials& peer, const std::string& folder) {
  if (peer.uid == 0 || peer.uid == geteuid()) return true;
  struct stat info {};
  return stat(folder.c_str(), &info) == 0 && peer.uid == info.st_uid;
}

}  // namespace platform::rpc
