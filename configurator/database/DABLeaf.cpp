#include "configurator/database/DABLeaf.h"

#include <map>
#include <strings.h>

namespace {

// Exact, case-sensitive names.
std::map<std::string, CDABLeaf*>& TableLeafMap() {
  static std::map<std::string, CDABLeaf*> map;
  return map;
}

}  // namespace

CDABLeaf::CDABLeaf(std::unique_ptr<CDataAccessBase> definition, CDABBranch* parent)
    : definition_(std::move(definition)), parent_(parent) {
  if (definition_) TableLeafMap()[definition_->TableName] = this;
}

CDABLeaf::~CDABLeaf() {
  if (!definition_) return;
  // Only its own entry: a newer schema may have taken the name.
  auto& map = TableLeafMap();
  const auto found = map.find(definition_->TableName);
  if (found != map.end() && found->second == this) map.erase(found);
}

bool CDABLeaf::IsBranch() const {
  return definition_ && (definition_->Kind == CDataAccessBase::kKindRoot ||
                         definition_->Kind == CDataAccessBase::kKindLevel);
}

void CDABLeaf::CollectDefinitions(std::vector<CDataAccessBase*>& tables) const {
  tables.push_back(definition_.get());
}

CDABLeaf* CDABBranch::AddChild(std::unique_ptr<CDataAccessBase> definition) {
  const bool branch = definition->Kind == CDataAccessBase::kKindLevel;
  children_.push_back(branch ? std::make_unique<CDABBranch>(std::move(definition), this)
                             : std::make_unique<CDABLeaf>(std::move(definition), this));
  return children_.back().get();
}

void CDABBranch::BuildChildren(std::vector<std::unique_ptr<CDataAccessBase>>& pending) {
  std::map<int, std::unique_ptr<CDataAccessBase>> byNumber;
  for (auto& definition : pending) {
    if (definition && strcasecmp(definition->ParentTableName.c_str(), Definition()->TableName.c_str()) == 0)
      byNumber[definition->TableNumber] = std::move(definition);
  }
  for (auto& [number, definition] : byNumber) {
    if (auto* branch = dynamic_cast<CDABBranch*>(AddChild(std::move(definition)))) branch->BuildChildren(pending);
  }
}

std::unique_ptr<CDABBranch> CDABBranch::CloneSubtree(const CDABBranch& node, CDABBranch* parent,
                                                     const std::string& suffix) {
  auto clone = std::make_unique<CDABBranch>(node.Definition()->Clone(parent->Definition()->TableName, suffix), parent);
  for (const auto& child : node.children_) {
    if (const auto* branch = dynamic_cast<const CDABBranch*>(child.get())) {
      clone->children_.push_back(CloneSubtree(*branch, clone.get(), suffix));
    } else {
      clone->children_.push_back(std::make_unique<CDABLeaf>(
          child->Definition()->Clone(clone->Definition()->TableName, suffix), clone.get()));
    }
  }
  return clone;
}

bool CDABBranch::InsertChildOrdered(std::unique_ptr<CDABLeaf>& node) {
  for (const auto& child : children_) {
    if (child.get() == node.get()) return false;
  }
  const int number = node->Definition()->TableNumber;
  auto at = children_.begin();
  while (at != children_.end() && (*at)->Definition()->TableNumber <= number) ++at;
  children_.insert(at, std::move(node));
  return true;
}

void CDABBranch::UnfoldRecursive() {
  // Children are inserted while walking, so walk a snapshot of the original ones.
  std::vector<CDABBranch*> branches;
  for (const auto& child : children_) {
    if (auto* branch = dynamic_cast<CDABBranch*>(child.get())) branches.push_back(branch);
  }
  for (CDABBranch* child : branches) {
    child->UnfoldRecursive();
    const int depth = child->Definition()->GetRecursionDepth();
    if (depth == 0) continue;
    std::vector<std::unique_ptr<CDABBranch>> chain;
    CDABBranch* current = child;
    for (int k = 1; k <= depth; ++k) {
      chain.push_back(CloneSubtree(*child, current, "_" + std::to_string(k)));
      current = chain.back().get();
    }
    // From the last clone up: each goes into its parent's children.
    for (auto clone = chain.rbegin(); clone != chain.rend(); ++clone) {
      CDABBranch* parent = static_cast<CDABBranch*>((*clone)->Parent());
      std::unique_ptr<CDABLeaf> node = std::move(*clone);
      parent->InsertChildOrdered(node);
    }
  }
}

void CDABBranch::CollectDefinitions(std::vector<CDataAccessBase*>& tables) const {
  CDABLeaf::CollectDefinitions(tables);
  for (const auto& child : children_) child->CollectDefinitions(tables);
}

CDABLeaf* FindTableLeaf(const std::string& tableName) {
  const auto& map = TableLeafMap();
  const auto found = map.find(tableName);
  return found != map.end() ? found->second : nullptr;
}

size_t TableLeafCount() { return TableLeafMap().size(); }
