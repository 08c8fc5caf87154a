#pragma once
// The data-access tree: one node per table definition, arranged as the configuration tree is
// (the rows of a table are the children of rows of its parent table). Leaves are item tables;
// branches are the root and the level tables. The tree owns the definitions.
//
// Every node is registered by its table's name in one process-wide map while it lives
// (FindTableLeaf), clones under their own names; the process holds one schema at a time.

#include <memory>
#include <string>
#include <vector>

#include "configurator/database/DataAccessBase.h"

class CDABBranch;

class CDABLeaf {
 public:
  CDABLeaf(std::unique_ptr<CDataAccessBase> definition, CDABBranch* parent);
  virtual ~CDABLeaf();
  CDABLeaf(const CDABLeaf&) = delete;
  CDABLeaf& operator=(const CDABLeaf&) = delete;

  CDataAccessBase* Definition() const { return definition_.get(); }
  CDABBranch* Parent() const { return parent_; }
  // A definition of Kind 1 or 2.
  bool IsBranch() const;
  // This node's definition and, for a branch, its subtree's, depth first.
  virtual void CollectDefinitions(std::vector<CDataAccessBase*>& tables) const;

 private:
  std::unique_ptr<CDataAccessBase> definition_;
  CDABBranch* parent_;
};

class CDABBranch : public CDABLeaf {
 public:
  using CDABLeaf::CDABLeaf;

  const std::vector<std::unique_ptr<CDABLeaf>>& Children() const { return children_; }
  // Takes the definitions whose parent is this table (ordered by TableNumber; a later one of the
  // same number replaces an earlier one) out of pending and builds the subtree below them.
  void BuildChildren(std::vector<std::unique_ptr<CDataAccessBase>>& pending);
  // Unfolds every recursive table below into its chain of clones.
  void UnfoldRecursive();
  void CollectDefinitions(std::vector<CDataAccessBase*>& tables) const override;

 private:
  CDABLeaf* AddChild(std::unique_ptr<CDataAccessBase> definition);
  // A copy of node's subtree whose definitions are clones with the suffix, below parent (not yet
  // one of its children).
  static std::unique_ptr<CDABBranch> CloneSubtree(const CDABBranch& node, CDABBranch* parent,
                                                  const std::string& suffix);
  // Before the first child of a greater TableNumber; whether it was added (false: already there).
  bool InsertChildOrdered(std::unique_ptr<CDABLeaf>& node);

  std::vector<std::unique_ptr<CDABLeaf>> children_;
};

// The node registered under the exact name; null for none.
CDABLeaf* FindTableLeaf(const std::string& tableName);
// How many names are registered (for checks of the map's state).
size_t TableLeafCount();
