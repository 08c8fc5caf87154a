#pragma once
// A browse position of the tree: one child of one branch, as handed out by a branch or an address
// space and freed only through the address space that handed it out. Carries no mark of its kind:
// branch positions go only to branch operations, leaf positions only to leaf operations.

class COPCTreePos {
 public:
  explicit COPCTreePos(COPCTreePos* parentPosition) : m_parentPosition(parentPosition) {}
  virtual ~COPCTreePos() = default;
  COPCTreePos(const COPCTreePos&) = delete;
  COPCTreePos& operator=(const COPCTreePos&) = delete;

  // The position of the walked branch within its own parent (null for the root): the browse path
  // from which item IDs are built. Not owned.
  COPCTreePos* ParentPosition() const { return m_parentPosition; }

  // Whether other stands at the same child of the same branch, reached the same way (given equal
  // parent positions): then either may serve in place of the other. Only the same object by default.
  virtual bool SameAs(const COPCTreePos* other) const { return other == this; }
  // Moves the position below an equal parent position (and what it holds derived from it).
  virtual void Rebase(COPCTreePos* from, COPCTreePos* to) {
    if (m_parentPosition == from) m_parentPosition = to;
  }

 private:
  COPCTreePos* m_parentPosition;
};
