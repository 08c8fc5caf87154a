/*
 * Builds node trees in memory for tests and walks them through the COM interfaces that the runtime
 * uses. TreeTest makes a root and a CTreeAddressSpace that point at each other; tests hang further
 * nodes from the Make helpers below that root. A walk starts on a branch, which yields the first
 * position, and goes on through the space, whose position methods forward to the static functions
 * of COPCMemoryBranchPos and COPCMemoryLeafPos. Branch and leaf positions have separate functions,
 * so a position has to be read, advanced and freed by the set that matches its kind.
 */
#pragma once
// A small tree for the node tests: an address space that serves the browse positions of its root's
// tree (what the memory address space will do), and helpers to make, browse and name nodes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/addressspace/IKeldaMemoryAS.h"
#include "runtime/addressspace/OPCClassBranch.h"
#include "runtime/addressspace/OPCMemoryLeaf.h"
#include "runtime/addressspace/OPCMemoryPos.h"
#include "runtime/addressspace/OPCMemoryRoot.h"
#include "runtime/core/util/NamesCaseSensitivity.h"
#include "runtime/core/values/OPCStructUtils.h"

namespace quarnel::test {

class CTreeAddressSpace : public CComObjectRootEx<CComMultiThreadModel>, public IKeldaMemoryAS {
 public:
  BEGIN_COM_MAP(CTreeAddressSpace)
  COM_INTERFACE_ENTRY(IKeldaMemoryAS)
  END_COM_MAP()

  void SetRoot(IKeldaMemoryBranch* root) {
    m_root = root;
    // The node interface is queried from the same object, as SetAddressSpace is not called through
    // the branch interface.
    CComQIPtr<IKeldaMemoryNode>(root)->SetAddressSpace(this);
  }
  void FinalRelease() {
    // Runs when the last reference to the space goes. The root is null here if SetRoot was never
    // called.
    if (m_root) m_root->RemoveAll();
  }

  // Methods that the position tests don't need answer E_NOTIMPL and leave their out parameters
  // untouched, so a caller has to look at the result first.
  STDMETHOD(GetBranchOfPos)(COPCBranchPos*, IKeldaMemoryBranch**) override { return E_NOTIMPL; }
  STDMETHOD(GetLeafOfPos)(COPCLeafPos*, IKeldaMemoryLeaf**) override { return E_NOTIMPL; }
  STDMETHOD(LoadFromFile)(LPCWSTR) override { return E_NOTIMPL; }
  STDMETHOD(LoadFromDataLink)(LPCWSTR) override { return E_NOTIMPL; }
  STDMETHOD(GetBranchAtPosition)(COPCTreePos* position, IKeldaMemoryBranch** branch) override {
    // A null position stands for the root itself, which has no position of its own. CopyTo adds
    // the reference that the caller releases.
    if (position == nullptr) return m_root.CopyTo(branch);
    return COPCMemoryBranchPos::NodeAt(position, branch);
  }
  STDMETHOD(GetLeafAtPosition)(COPCTreePos* position, IKeldaMemoryLeaf** leaf) override {
    return COPCMemoryLeafPos::NodeAt(position, leaf);
  }
  STDMETHOD(FreeBranchPosition)(COPCTreePos* position) override {
    COPCMemoryBranchPos::Free(position);
    return S_OK;
  }
  STDMETHOD(FreeLeafPosition)(COPCTreePos* position) override {
    COPCMemoryLeafPos::Free(position);
    return S_OK;
  }
  // The root is held by its branch interface, so the root interface has to be queried.
  STDMETHOD(GetRoot)(IKeldaMemoryRoot** root) override { return m_root.QueryInterface(root); }
  STDMETHOD(CloneBranchPosition)(COPCTreePos* position, COPCTreePos** clone) override {
    return COPCMemoryBranchPos::Clone(position, clone);
  }
  STDMETHOD(CloneLeafPosition)(COPCTreePos* position, COPCTreePos** clone) override {
    return COPCMemoryLeafPos::Clone(position, clone);
  }
  STDMETHOD(NextLeafPosition)(COPCTreePos* position, COPCTreePos** next) override {
    return COPCMemoryLeafPos::Next(position, next);
  }
  STDMETHOD(NextBranchPosition)(COPCTreePos* position, COPCTreePos** next) override {
    return COPCMemoryBranchPos::Next(position, next);
  }
  STDMETHOD(RegisterClassBranch)(LPCWSTR, LONG, IKeldaClassBranch*) override { return E_NOTIMPL; }
  STDMETHOD(UnregisterClassBranch)(LPCWSTR, LONG) override { return E_NOTIMPL; }
  STDMETHOD(LinkClassBranch)(IKeldaMemoryBranch*, LPCWSTR, LONG) override { return E_NOTIMPL; }
  STDMETHOD(GetClassBranch)(LPCWSTR, LONG, IKeldaClassBranch**) override { return E_NOTIMPL; }
  STDMETHOD(FindBranch)(LPCWSTR, IKeldaMemoryBranch**) override { return E_NOTIMPL; }
  STDMETHOD(FindLeaf)(LPCWSTR, IKeldaMemoryLeaf**) override { return E_NOTIMPL; }
  STDMETHOD(Reserved1)() override { return E_NOTIMPL; }
  STDMETHOD(SetLoadMode)(LONG) override { return E_NOTIMPL; }
  STDMETHOD(UnlinkClassBranch)(IKeldaMemoryBranch*) override { return E_NOTIMPL; }

 private:
  CComPtr<IKeldaMemoryBranch> m_root;
};

template <class T, class I>
CComPtr<I> MakeNode(LPCWSTR name) {
  CComObject<T>* created = nullptr;
  EXPECT_EQ(CComObject<T>::CreateInstance(&created), S_OK);
  CComPtr<I> node(static_cast<I*>(created));
  EXPECT_EQ(created->SetName(name), S_OK);
  return node;
}

inline CComPtr<IKeldaMemoryBranch> MakeFolder(LPCWSTR name) {
  return MakeNode<COPCMemoryFolder, IKeldaMemoryBranch>(name);
}
inline CComPtr<IKeldaMemoryBranch> MakeClassBranch(LPCWSTR name) {
  return MakeNode<COPCClassBranch, IKeldaMemoryBranch>(name);
}
inline CComPtr<IKeldaMemoryLeaf> MakeLeaf(LPCWSTR name) {
  return MakeNode<COPCMemoryLightLeaf, IKeldaMemoryLeaf>(name);
}

template <class I>
std::wstring NameOf(I* node) {
  LPWSTR name = nullptr;
  EXPECT_EQ(CComQIPtr<IKeldaMemoryNode>(node)->GetName(&name), S_OK);
  return WStringFromTaskMem(name);
}

// A root with its address space, under the case rule given.
class TreeTest : public ::testing::Test {
 protected:
  // SetUp has already called this with false; a test wanting case-sensitive names calls it again
  // with true before adding nodes, and both root and space are replaced. The rule is set first, so
  // the new tree is built under one rule.
  void MakeTree(bool caseSensitive) {
    SetNamesCaseSensitive(caseSensitive ? 1 : 0);
    m_root = MakeNode<COPCMemoryRoot, IKeldaMemoryBranch>(L"");
    CComObject<CTreeAddressSpace>* space = nullptr;
    ASSERT_EQ(CComObject<CTreeAddressSpace>::CreateInstance(&space), S_OK);
    // Takes the first reference before SetRoot passes the object on; a temporary AddRef and
    // Release on a count of zero would destroy it.
    m_space = space;
    space->SetRoot(m_root);
  }
  void SetUp() override { MakeTree(false); }
  // Keeps a case-sensitive test from affecting the next one.
  void TearDown() override { SetNamesCaseSensitive(0); }

  // The names at the positions from first to end, freeing every position on the way.
  template <class I>
  std::vector<std::wstring> Browse(IKeldaMemoryBranch* branch, COPCTreePos* parentPosition = nullptr) {
    std::vector<std::wstring> names;
    COPCTreePos* position = nullptr;
    // An empty branch is expected to fail here with the same code that ends a walk, giving an
    // empty list.
    HRESULT hr = FirstOf<I>(branch, parentPosition, &position);
    while (SUCCEEDED(hr)) {
      CComPtr<I> node;
      EXPECT_EQ(NodeAt(position, &node), S_OK);
      names.push_back(NameOf(node.p));
      COPCTreePos* next = nullptr;
      // The next position is derived from the current one, so the current one is freed only
      // afterwards. This also frees the last position, whose successor fails.
      hr = NextOf<I>(position, &next);
      FreeOf<I>(position);
      position = next;
    }
    // Tells the regular end of a walk from a failure halfway. The parent position stays the
    // caller's to free.
    EXPECT_EQ(hr, OPC_E_NOBUFFERING);
    return names;
  }

  template <class I>
  HRESULT FirstOf(IKeldaMemoryBranch* branch, COPCTreePos* parent, COPCTreePos** position) {
    // The interface type selects the branch or leaf call at compile time; NodeAt makes the same
    // choice by overload.
    if constexpr (std::is_same_v<I, IKeldaMemoryBranch>) return branch->FirstBranchPosition(parent, position);
    else return branch->FirstLeafPosition(parent, position);
  }
  template <class I>
  HRESULT NextOf(COPCTreePos* position, COPCTreePos** next) {
    if constexpr (std::is_same_v<I, IKeldaMemoryBranch>) return m_space->NextBranchPosition(position, next);
    else return m_space->NextLeafPosition(position, next);
  }
  template <class I>
  void FreeOf(COPCTreePos* position) {
    if constexpr (std::is_same_v<I, IKeldaMemoryBranch>) m_space->FreeBranchPosition(position);
    else
      m_space->FreeLeafPosition(position);
  }
  HRESULT NodeAt(COPCTreePos* position, IKeldaMemoryBranch** node) {
    return m_space->GetBranchAtPosition(position, node);
  }
  HRESULT NodeAt(COPCTreePos* position, IKeldaMemoryLeaf** node) { return m_space->GetLeafAtPosition(position, node); }

  CComPtr<IKeldaMemoryBranch> m_root;
  CComPtr<IKeldaMemoryAS> m_space;
};

}  // namespace quarnel::test
