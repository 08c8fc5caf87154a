/*
 * Maps clipboard format names to numeric ids and back, ignoring ASCII case. Fixed names get their
 * ids when the table is built; other names get one derived from a hash on first registration and
 * keep it, as nothing is ever removed. One lock covers both maps, which Add fills together.
 */
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "platform/com/global.h"

namespace {

// Fixed ids, 0xC000 onwards in this order; never reorder, only append (below 0xC100).
constexpr const char* kFixedFormats[] = {
    "OPCSTMFORMATDATA",
    "OPCSTMFORMATDATATIME",
    "OPCSTMFORMATWRITECOMPLETE",
};
constexpr UINT kFirstFixed = 0xC000;
constexpr UINT kFirstHashed = 0xC100;
constexpr UINT kLastFormat = 0xFFFF;

// Changes a to z only, so the key does not depend on the locale.
std::string Folded(const char* name) {
  std::string key(name);
  std::transform(key.begin(), key.end(), key.begin(),
                 [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; });
  return key;
}

class FormatTable {
 public:
  FormatTable() {
    UINT id = kFirstFixed;
    for (const char* name : kFixedFormats) Add(Folded(name), name, id++);
  }

  UINT Register(const char* name) {
    const std::string key = Folded(name);
    std::lock_guard<std::mutex> guard(lock_);
    if (auto it = ids_.find(key); it != ids_.end()) return it->second;
    const UINT range = kLastFormat - kFirstHashed + 1;
    // There are 0xFFFF - 0xC100 + 1 = 16128 hashed ids, so with the 3 fixed names the table is
    // full at 16131. Without this test the search below would never end.
    if (names_.size() >= range + std::size(kFixedFormats)) return 0;  // every id is taken
    // The key alone sets the starting id, so separate processes agree on a name's id unless a
    // collision moves it.
    UINT id = kFirstHashed + Hash(key) % range;
    while (names_.count(id) != 0) id = id == kLastFormat ? kFirstHashed : id + 1;
    Add(key, name, id);
    return id;
  }

  int Name(UINT format, LPSTR buffer, int capacity) {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = names_.find(format);
    if (it == names_.end() || buffer == nullptr || capacity <= 0) return 0;
    // Room is kept for the terminator: with a capacity of 5, OPCSTMFORMATDATA is cut to OPCS and 4
    // is returned.
    const int copied = std::min(static_cast<int>(it->second.size()), capacity - 1);
    std::memcpy(buffer, it->second.data(), static_cast<size_t>(copied));
    buffer[copied] = '\0';
    return copied;
  }

 private:
  static UINT Hash(const std::string& key) {
    std::uint32_t hash = 2166136261u;
    for (unsigned char c : key) hash = (hash ^ c) * 16777619u;
    return hash;
  }
  void Add(const std::string& key, const char* name, UINT id) {
    ids_.emplace(key, id);
    names_.emplace(id, name);
  }

  std::mutex lock_;
  std::map<std::string, UINT> ids_;
  std::map<UINT, std::string> names_;  // the name as first registered
};

FormatTable& Formats() {
  static FormatTable table;
  return table;
}

}  // namespace

UINT RegisterClipboardFormatA(LPCSTR name) {
  if (name == nullptr || *name == '\0') return 0;
  return Formats().Register(name);
}

int GetClipboardFormatNameA(UINT format, LPSTR buffer, int capacity) {
  return Formats().Name(format, buffer, capacity);
}
