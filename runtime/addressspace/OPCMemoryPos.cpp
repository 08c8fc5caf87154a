/*
 * Steps through the children of one branch and then through those of its class branch. A position
 * either names an entry of its own branch by key or delegates to a nested position, and the
 * operations test for the nested one first. Create and Next finish with the end rule, which turns
 * the end of the map into a nested position or an error. Next works on a clone, so the caller's
 * position survives a failed step. Remembered nodes are uncounted and are used only while the
 * tree's change number still matches.
 */
#include "runtime/addressspace/OPCMemoryPos.h"

#include <new>

#include "runtime/addressspace/AddressSpaceLock.h"
#include "runtime/addressspace/OPCMemoryBranch.h"
#include "runtime/addressspace/OPCMemoryLightLeaf.h"
#include "runtime/core/util/ReadLock.h"

namespace {

// The operations that differ between branch and leaf positions.
template <class I>
struct CPosKind;

// Nested positions may be of another implementation, so they are stepped, cloned and freed through
// their address space; only the first one is asked of the class branch.
template <>
struct CPosKind<IKeldaMemoryBranch> {
  static HRESULT At(IKeldaMemoryAS* owner, COPCTreePos* p, IKeldaMemoryBranch** node) {
    return owner->GetBranchAtPosition(p, node);
  }
  static HRESULT Next(IKeldaMemoryAS* owner, COPCTreePos* p, COPCTreePos** next) {
    return owner->NextBranchPosition(p, next);
  }
  static HRESULT Clone(IKeldaMemoryAS* owner, COPCTreePos* p, COPCTreePos** clone) {
    return owner->CloneBranchPosition(p, clone);
  }
  static void Free(IKeldaMemoryAS* owner, COPCTreePos* p) { owner->FreeBranchPosition(p); }
  static HRESULT First(IKeldaMemoryBranch* classBranch, COPCTreePos* parent, COPCTreePos** first) {
    return classBranch->FirstBranchPosition(parent, first);
  }
};

// The same operations under the same names for leaves. The shared template is instantiated for
// both kinds, so an operation it uses has to exist in both sets.
template <>
struct CPosKind<IKeldaMemoryLeaf> {
  static HRESULT At(IKeldaMemoryAS* owner, COPCTreePos* p, IKeldaMemoryLeaf** node) {
    return owner->GetLeafAtPosition(p, node);
  }
  static HRESULT Next(IKeldaMemoryAS* owner, COPCTreePos* p, COPCTreePos** next) {
    return owner->NextLeafPosition(p, next);
  }
  static HRESULT Clone(IKeldaMemoryAS* owner, COPCTreePos* p, COPCTreePos** clone) {
    return owner->CloneLeafPosition(p, clone);
  }
  static void Free(IKeldaMemoryAS* owner, COPCTreePos* p) { owner->FreeLeafPosition(p); }
  static HRESULT First(IKeldaMemoryBranch* classBranch, COPCTreePos* parent, COPCTreePos** first) {
    return classBranch->FirstLeafPosition(parent, first);
  }
};

}  // namespace

template <class I>
COPCMemoryPosT<I>::COPCMemoryPosT(COPCMemoryBranch* branch, IKeldaMemoryAS* owner, COPCTreePos* parentPosition)
    : COPCTreePos(parentPosition), m_branch(branch), m_owner(owner) {
  // Held: a reload that lets the branch go would leave the position reading freed memory.
  static_cast<IKeldaMemoryBranch*>(m_branch)->AddRef();
  Count().Raise();
}

template <class I>
COPCMemoryPosT<I>::~COPCMemoryPosT() {
  // The nested position goes first, while the class branch whose children it stands in is still
  // held. Null members are skipped, so a position that failed halfway through Create or Clone can
  // simply be deleted.
  if (m_nested != nullptr) CPosKind<I>::Free(m_owner, m_nested);
  if (m_classBranch != nullptr) m_classBranch->Release();
  static_cast<IKeldaMemoryBranch*>(m_branch)->Release();
  Count().Lower();
}

template <class I>
CInstanceCount& COPCMemoryPosT<I>::Count() {
  // One counter per instantiation, so branch and leaf positions are counted apart.
  static CInstanceCount count;
  return count;
}

template <class I>
HRESULT COPCMemoryPosT<I>::Create(COPCMemoryBranch* branch, COPCTreePos* parentPosition, const CNodeName* key,
                                  COPCTreePos** position, I* node) {
  *position = nullptr;
  auto* created = new (std::nothrow) COPCMemoryPosT(branch, branch->Owner(), parentPosition);
  if (created == nullptr) return E_OUTOFMEMORY;
  // The link has to be filled before the end rule, which needs it. For a branch without children
  // the key is null: with a class branch the position starts at that branch's first child, without
  // one the caller gets OPC_E_NOBUFFERING and a null position.
  branch->GetClassBranchLink(&created->m_classBranch);
  if (key != nullptr) {
    created->m_key = *key;
    if (node != nullptr) {
      created->m_node = node;
      // Read under the caller's lock, so that node and number describe the same state of the tree.
      created->m_nodeChange = AddressSpaceChangeNumber().load(std::memory_order_acquire);
    }
  } else {
    created->m_atEnd = true;
  }
  const HRESULT hr = created->ApplyEndRule();
  if (FAILED(hr)) {
    delete created;
    return hr;
  }
  *position = created;
  return S_OK;
}

template <class I>
HRESULT COPCMemoryPosT<I>::ApplyEndRule() {
  // Nothing to do in the middle of the map or once nested, so callers may apply the rule after any
  // step.
  if (m_nested != nullptr || !m_atEnd) return S_OK;
  if (m_classBranch == nullptr) return OPC_E_NOBUFFERING;
  // Only the address space can step and free the class branch's positions.
  if (m_owner == nullptr) return E_FAIL;
  return CPosKind<I>::First(m_classBranch, ParentPosition(), &m_nested);
}

template <class I>
void COPCMemoryPosT<I>::Advance() {
  CReadLock lock(GetAddressSpaceLock());
  // The step starts from the key and not from the remembered node, which may be gone by now.
  const auto* next = m_branch->NextChild<I>(&m_key);
  // Cleared before the end is known: NodeAtLocked tests the remembered node before the end mark,
  // so a leftover would let a position at the end answer the last child.
  m_node = nullptr;
  if (next == nullptr) {
    m_key = CNodeName();
    m_atEnd = true;
  } else {
    m_key = next->key;
    m_node = static_cast<I*>(next->node);
    m_nodeChange = AddressSpaceChangeNumber().load(std::memory_order_acquire);
  }
}

template <class I>
HRESULT COPCMemoryPosT<I>::NodeAt(COPCTreePos* position, I** node) {
  if (node == nullptr) return E_POINTER;
  *node = nullptr;
  // A class branch's child is its owner's to answer, outside this lock.
  if (auto* self = static_cast<COPCMemoryPosT*>(position); self != nullptr && self->m_nested != nullptr)
    return CPosKind<I>::At(self->m_owner, self->m_nested, node);
  CReadLock lock(GetAddressSpaceLock());
  const HRESULT hr = NodeAtLocked(position, node);
  // The reference is taken before the lock is released; until then the node is kept by the map,
  // afterwards it could be removed and freed.
  if (SUCCEEDED(hr)) (*node)->AddRef();
  return hr;
}

template <class I>
HRESULT COPCMemoryPosT<I>::NodeAtLocked(COPCTreePos* position, I** node) {
  if (node == nullptr) return E_POINTER;
  *node = nullptr;
  if (position == nullptr) return E_INVALIDARG;
  auto* self = static_cast<COPCMemoryPosT*>(position);
  if (self->m_nested != nullptr) return E_NOTIMPL;
  // Every change of a map raises the number under the lock held here.
  if (self->m_node != nullptr &&
      self->m_nodeChange == AddressSpaceChangeNumber().load(std::memory_order_acquire)) {
    *node = self->m_node;
    return S_OK;
  }
  // With 41 remembered and the number now 42, the old pointer is not touched and the key is looked
  // up afresh. A new node under the same name is then answered, and a name no longer found gives
  // E_FAIL.
  const auto* entry = self->m_atEnd ? nullptr : self->m_branch->template Children<I>().Find(self->m_key.View());
  if (entry == nullptr) return E_FAIL;
  *node = entry->node;
  return S_OK;
}

template <class I>
HRESULT COPCMemoryPosT<I>::Clone(COPCTreePos* position, COPCTreePos** clone) {
  if (clone == nullptr) return E_POINTER;
  *clone = nullptr;
  if (position == nullptr) return S_OK;
  auto* self = static_cast<COPCMemoryPosT*>(position);
  auto* copy = new (std::nothrow) COPCMemoryPosT(self->m_branch, self->m_owner, self->ParentPosition());
  if (copy == nullptr) return E_OUTOFMEMORY;
  copy->m_classBranch = self->m_classBranch;
  // Counted before a later step can fail, because deleting the copy releases it.
  if (copy->m_classBranch != nullptr) copy->m_classBranch->AddRef();
  HRESULT hr = S_OK;
  if (self->m_nested != nullptr) {
    hr = CPosKind<I>::Clone(self->m_owner, self->m_nested, &copy->m_nested);
  } else {
    copy->m_key = self->m_key;
    // Copied without the lock: the number travels with the node and decides at the next use
    // whether the pointer still holds.
    copy->m_node = self->m_node;
    copy->m_nodeChange = self->m_nodeChange;
    copy->m_atEnd = self->m_atEnd;
    hr = copy->ApplyEndRule();
  }
  if (FAILED(hr)) {
    delete copy;
    return hr;
  }
  *clone = copy;
  return S_OK;
}

// With own children A and B and a class branch holding X, a step from A gives B and a step from B
// gives a nested position at X. Without a class branch the step from B returns OPC_E_NOBUFFERING.
template <class I>
HRESULT COPCMemoryPosT<I>::Next(COPCTreePos* position, COPCTreePos** next) {
  if (next == nullptr) return E_POINTER;
  *next = nullptr;
  if (position == nullptr) return E_INVALIDARG;
  COPCTreePos* cloned = nullptr;
  HRESULT hr = Clone(position, &cloned);
  if (FAILED(hr)) return hr;
  auto* step = static_cast<COPCMemoryPosT*>(cloned);
  if (step->m_nested != nullptr) {
    COPCTreePos* further = nullptr;
    hr = CPosKind<I>::Next(step->m_owner, step->m_nested, &further);
    if (SUCCEEDED(hr)) {
      // The cloned nested position is freed only after the step succeeded. On failure it stays in
      // place and goes with the deleted step.
      CPosKind<I>::Free(step->m_owner, step->m_nested);
      step->m_nested = further;
    }
  } else {
    step->Advance();
    // Advance has released its lock by now, so the class branch is asked outside that hold.
    hr = step->ApplyEndRule();
  }
  if (FAILED(hr)) {
    delete step;
    return hr;
  }
  *next = step;
  return S_OK;
}

template <class I>
void COPCMemoryPosT<I>::Free(COPCTreePos* position) {
  // The cast is unchecked, so the position has to be of this kind; null is allowed.
  delete static_cast<COPCMemoryPosT*>(position);
}

template <class I>
bool COPCMemoryPosT<I>::SameAs(const COPCTreePos* other) const {
  // Null and a position of the other kind both fail the cast and count as different.
  const auto* same = dynamic_cast<const COPCMemoryPosT*>(other);
  if (same == nullptr) return false;
  if (same == this) return true;
  if (same->m_branch != m_branch || same->m_owner != m_owner || same->m_classBranch != m_classBranch ||
      same->m_atEnd != m_atEnd || same->m_key.View() != m_key.View())
    return false;
  if (m_nested == nullptr || same->m_nested == nullptr) return m_nested == same->m_nested;
  return m_nested->SameAs(same->m_nested);
}

template <class I>
void COPCMemoryPosT<I>::Rebase(COPCTreePos* from, COPCTreePos* to) {
  COPCTreePos::Rebase(from, to);
  // The nested position was started with the same parent position, so its link has to move too.
  if (m_nested != nullptr) m_nested->Rebase(from, to);
}

// The member bodies are in this source file, so other files can link only against the kinds
// instantiated here.
template class COPCMemoryPosT<IKeldaMemoryBranch>;
template class COPCMemoryPosT<IKeldaMemoryLeaf>;
