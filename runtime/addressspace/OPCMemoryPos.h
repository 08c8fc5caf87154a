#pragma once
// Browse positions of the memory tree: one child branch (COPCMemoryBranchPos) or child leaf
// (COPCMemoryLeafPos) of one branch. After the branch's own children a position goes on into the
// children of the branch's class branch, through a nested position of the address space.
//
// A position remembers the name of its entry, not a map iterator, and keeps its branch alive, so
// it stays usable whatever happens to the tree meanwhile: a child removed at the position is still
// answered, and stepping skips removed children. Positions have no lock of their own and belong to
// one thread at a time; they take the address-space lock inside each step. They are created by the
// branches and freed only through the address space (Free here). A position made at a found entry
// also remembers that entry's node, uncounted, with the tree's change number of then: while the
// number is the same the map still holds that node under the key, and the lookup is spared.

#include <cstdint>

#include "runtime/addressspace/IKeldaMemoryAS.h"
#include "runtime/core/util/NodeName.h"
#include "runtime/addressspace/OPCTreePos.h"
#include "runtime/core/util/StatisticsCounts.h"

class COPCMemoryBranch;

template <class I>
class COPCMemoryPosT final : public COPCTreePos {
 public:
  ~COPCMemoryPosT() override;

  // A position at the entry stored under key (at the end of the map for a null key), after the
  // end rule: at the end it moves into the class branch's children, or answers OPC_E_NOBUFFERING
  // when there is no class branch. node: the entry's node when the caller has it. The caller holds
  // the address-space lock.
  static HRESULT Create(COPCMemoryBranch* branch, COPCTreePos* parentPosition, const CNodeName* key,
                        COPCTreePos** position, I* node = nullptr);
  // The node at the position, with a reference.
  static HRESULT NodeAt(COPCTreePos* position, I** node);
  // The same without a reference, for a caller that holds the address-space lock and reads the
  // node inside that hold. E_NOTIMPL for a position in a class branch's children, which only its
  // owner answers: the caller asks NodeAt then.
  static HRESULT NodeAtLocked(COPCTreePos* position, I** node);
  // A new position one child further; the given one is unchanged. OPC_E_NOBUFFERING at the end.
  static HRESULT Next(COPCTreePos* position, COPCTreePos** next);
  // A copy; null for null.
  static HRESULT Clone(COPCTreePos* position, COPCTreePos** clone);
  static void Free(COPCTreePos* position);
  bool SameAs(const COPCTreePos* other) const override;
  void Rebase(COPCTreePos* from, COPCTreePos* to) override;
  // Live and total positions of this kind.
  static CInstanceCount& Count();

 private:
  COPCMemoryPosT(COPCMemoryBranch* branch, IKeldaMemoryAS* owner, COPCTreePos* parentPosition);
  HRESULT ApplyEndRule();
  void Advance();

  COPCMemoryBranch* m_branch;  // counted: the position's entry lives in its map
  IKeldaMemoryAS* m_owner;
  IKeldaMemoryBranch* m_classBranch = nullptr;  // counted
  CNodeName m_key;
  I* m_node = nullptr;  // the entry's node at m_nodeChange; not counted
  COPCTreePos* m_nested = nullptr;  // set once the position stands in the class branch's children
  // One word for both, so that a position (a tag keeps one) stays in its allocation class; the
  // change number cannot run past 63 bits.
  std::uint64_t m_nodeChange : 63 = 0;
  std::uint64_t m_atEnd : 1 = 0;
};

struct IKeldaMemoryBranch;
struct IKeldaMemoryLeaf;
using COPCMemoryBranchPos = COPCMemoryPosT<IKeldaMemoryBranch>;
using COPCMemoryLeafPos = COPCMemoryPosT<IKeldaMemoryLeaf>;
