#include "platform/registry/KeyNode.h"

#include <algorithm>

#include "platform/registry/registry.h"

namespace platform::registry {

std::string FoldName(std::string_view name) {
  std::string folded(name);
  for (char& c : folded)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return folded;
}

bool IsTextType(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

KeyNode* KeyNode::Find(std::string_view child) {
  const auto it = subkeys_.find(FoldName(child));
  return it == subkeys_.end() ? nullptr : it->second.get();
}

const KeyNode* KeyNode::Find(std::string_view child) const { return const_cast<KeyNode*>(this)->Find(child); }

KeyNode* KeyNode::Find(const std::vector<std::string>& path) {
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
  auto& slot = subkeys_[FoldName(child)];
  created = slot == nullptr;
  if (created) slot = std::make_unique<KeyNode>(std::string(child));
  return *slot;
}

bool KeyNode::Remove(std::string_view child) { return subkeys_.erase(FoldName(child)) != 0; }

const RegValue* KeyNode::FindValue(std::string_view name) const {
  const std::string folded = FoldName(name);
  const auto it =
      std::find_if(values_.begin(), values_.end(), [&](const RegValue& v) { return FoldName(v.name) == folded; });
  return it == values_.end() ? nullptr : &*it;
}

void KeyNode::SetValue(std::string_view name, DWORD type, std::string data) {
  if (auto* existing = const_cast<RegValue*>(FindValue(name))) {
    existing->type = type;
    existing->data = std::move(data);
    return;
  }
  values_.push_back(RegValue{std::string(name), type, std::move(data)});
}

bool KeyNode::DeleteValue(std::string_view name) {
  const RegValue* value = FindValue(name);
  if (value == nullptr) return false;
  values_.erase(values_.begin() + (value - values_.data()));
  return true;
}

void KeyNode::Clear() {
  values_.clear();
  subkeys_.clear();
}

}  // namespace platform::registry
