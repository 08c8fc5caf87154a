/*
 * Keeps a key's values and subkeys in memory and looks both up by folded name, so "Run" and "RUN"
 * reach the same entry. Values sit in a vector that keeps their order, beside an index from folded
 * name to position; SetValue and DeleteValue must keep the two in step. Each subkey is owned by
 * its parent's map, so removing one destroys its whole subtree, which Clear takes apart with a
 * list instead of recursion.
 */
#include "platform/registry/KeyNode.h"

#include "platform/registry/Utf8.h"
#include "platform/registry/registry.h"

namespace platform::registry {

std::string FoldName(std::string_view name) {
  std::string folded(name);
  for (char& c : folded)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return folded;
}

std::size_t NameChars(std::string_view name) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < name.size();) {
    const std::size_t length = text::ValidSequenceLength(name, i);
    chars += length == 4 ? 2 : 1;  // beyond the basic plane a character takes a surrogate pair
    // An invalid byte gives length 0, and stepping by one keeps the loop moving. A one-byte, a
    // three-byte and a four-byte character count 1 + 1 + 2 = 4.
    i += length == 0 ? 1 : length;
  }
  return chars;
}

bool IsTextType(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

// Frees the subtree level by level: destroying each child only after taking its own children keeps
// the stack flat however deep the keys go.
KeyNode::~KeyNode() { Clear(); }

void KeyNode::Clear() {
  values_.clear();
  valueIndex_.clear();
  std::vector<std::unique_ptr<KeyNode>> pending;
  for (auto& [folded, child] : subkeys_) pending.push_back(std::move(child));
  subkeys_.clear();
  while (!pending.empty()) {
    std::unique_ptr<KeyNode> node = std::move(pending.back());
    pending.pop_back();
    for (auto& [folded, child] : node->subkeys_) pending.push_back(std::move(child));
    node->subkeys_.clear();
  }
}

KeyNode* KeyNode::Find(std::string_view child) {
  const auto it = subkeys_.find(FoldName(child));
  return it == subkeys_.end() ? nullptr : it->second.get();
}

const KeyNode* KeyNode::Find(std::string_view child) const { return const_cast<KeyNode*>(this)->Find(child); }

KeyNode* KeyNode::Find(const std::vector<std::string>& path) {
  // An empty path gives this node itself.
  KeyNode* node = this;
  for (const std::string& part : path) {
    node = node->Find(part);
    if (node == nullptr) return nullptr;
  }
  return node;
}

const KeyNode* KeyNode::Find(const std::vector<std::string>& path) const {
  return const_cast<KeyNode*>(this)->Find(path);
}

KeyNode& KeyNode::Create(std::string_view child, bool& created) {
  // operator[] leaves a null slot for a new name, which marks the child as missing. An existing
  // child keeps the spelling it was created with.
  auto& slot = subkeys_[FoldName(child)];
  created = slot == nullptr;
  if (created) slot = std::make_unique<KeyNode>(std::string(child));
  return *slot;
}

bool KeyNode::Remove(std::string_view child) { return subkeys_.erase(FoldName(child)) != 0; }

const RegValue* KeyNode::FindValue(std::string_view name) const {
  const auto it = valueIndex_.find(FoldName(name));
  return it == valueIndex_.end() ? nullptr : &values_[it->second];
}

void KeyNode::SetValue(std::string_view name, DWORD type, std::string data) {
  // A new name is indexed at the position push_back is about to fill; an existing one keeps its
  // place and spelling.
  const auto [it, added] = valueIndex_.try_emplace(FoldName(name), values_.size());
  if (!added) {
    values_[it->second].type = type;
    values_[it->second].data = std::move(data);
    return;
  }
  values_.push_back(RegValue{std::string(name), type, std::move(data)});
}

bool KeyNode::DeleteValue(std::string_view name) {
  const auto it = valueIndex_.find(FoldName(name));
  if (it == valueIndex_.end()) return false;
  const std::size_t position = it->second;
  valueIndex_.erase(it);
  values_.erase(values_.begin() + static_cast<std::ptrdiff_t>(position));
  // Values behind the gap moved down by one: with A, B, C at 0, 1, 2, deleting B puts C at 1.
  for (auto& [folded, index] : valueIndex_)
    if (index > position) --index;
  return true;
}

}  // namespace platform::registry
