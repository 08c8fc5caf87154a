#pragma once
// One key of a hive held in memory: its values in the order they were first set and its subkeys
// ordered by name. Key and value names compare without regard to ASCII letter case (only ASCII, so
// that every process agrees on which names are the same whatever its locale).
// Hive files come from outside, so nothing here recurses per level of keys.

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/kernel/types.h"

namespace platform::registry {

// The limits every hive keeps, as on the platform the system was designed on: levels of keys below
// a hive's root, and names counted in UTF-16 characters.
inline constexpr std::size_t kMaxKeyDepth = 512;
inline constexpr std::size_t kMaxKeyNameChars = 255;
inline constexpr std::size_t kMaxValueNameChars = 16383;

// The name in the form used for comparison.
std::string FoldName(std::string_view name);

// The length of a UTF-8 name in UTF-16 characters; a byte that starts no valid sequence counts as one.
std::size_t NameChars(std::string_view name);

// Text types keep their data as UTF-8 bytes, exactly as a caller of the A functions sees it (the
// terminating zero included only when it was set with one); every other type keeps its raw bytes.
bool IsTextType(DWORD type);

struct RegValue {
  std::string name;
  DWORD type = 0;
  std::string data;
};

class KeyNode {
 public:
  explicit KeyNode(std::string name = {}) : name_(std::move(name)) {}
  ~KeyNode();
  KeyNode(const KeyNode&) = delete;
  KeyNode& operator=(const KeyNode&) = delete;

  const std::string& Name() const { return name_; }

  KeyNode* Find(std::string_view child);
  const KeyNode* Find(std::string_view child) const;
  KeyNode* Find(const std::vector<std::string>& path);
  const KeyNode* Find(const std::vector<std::string>& path) const;
  // The child, created when missing; created tells which.
  KeyNode& Create(std::string_view child, bool& created);
  bool Remove(std::string_view child);
  const std::map<std::string, std::unique_ptr<KeyNode>>& Subkeys() const { return subkeys_; }

  const RegValue* FindValue(std::string_view name) const;
  void SetValue(std::string_view name, DWORD type, std::string data);
  bool DeleteValue(std::string_view name);
  const std::vector<RegValue>& Values() const { return values_; }
  void Clear();

 private:
  std::string name_;
  std::vector<RegValue> values_;
  std::unordered_map<std::string, std::size_t> valueIndex_;  // folded name -> position in values_
  std::map<std::string, std::unique_ptr<KeyNode>> subkeys_;  // by folded name
};

}  // namespace platform::registry
