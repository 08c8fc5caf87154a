#pragma once
// The tag of a leaf of the memory address space. It keeps the nodes on the path to its leaf (the
// branches' once per shared branch path, the leaf's itself): the first branch below the root names
// its channel ("<branch>@<rate>"), and the sum of the nodes' record IDs shows when one of them was
// removed (the tag then invalidates itself) or reloaded (the tag reloads its simulation, conversion
// and manual setting from the leaf's data item).

#include <atomic>
#include <cstdint>
#include <string_view>
#include <vector>

#include "runtime/addressspace/IKeldaMemoryAS.h"
#include "runtime/addressspace/IKeldaMemoryDataItem.h"
#include "runtime/addressspace/IKeldaMemoryLeaf.h"
#include "runtime/addressspace/IKeldaMemoryNode.h"
#include "runtime/core/tags/OPCTag.h"

class COPCMemoryTag : public COPCTag {
 public:
  ~COPCMemoryTag() override;

  // Frees the leaf position once done (a derived tag takes what it needs of it before): the tag
  // keeps the leaf's node, and makes a position from it when asked for one.
  STDMETHOD(Initialize)(IKeldaAddressSpace* addressSpace, DWORD count, COPCBranchPos** path,
                        COPCLeafPos* leaf) override;
  // E_ABORT once a node of the path was removed.
  STDMETHOD(RefreshLeafSettings)() override;
  HRESULT LoadLeafSettings() override;
  std::wstring_view ChannelNamePrefix() override;
  // The leaf's own rights, types and EU type come from the copy taken with the settings;
  // properties still ask the address space.
  STDMETHOD(GetAccessRights)(DWORD key, DWORD* rights) override;
  STDMETHOD(GetEUType)(LONG* type) override;
  // Asks the kept leaf node while the tree is as it was when the path was last checked.
  STDMETHOD(GetEUInfo)(VARIANT* info) override;
  STDMETHOD(GetEURange)(double* low, double* high) override;
  STDMETHOD(GetCanonicalType)(DWORD key, VARTYPE* type) override;
  STDMETHOD(GetDeviceType)(DWORD key, VARTYPE* type) override;

  // The sum of the record IDs of the path's branches and the leaf; -1 when one was removed.
  virtual LONG GetPathIdSum();

 protected:
  HRESULT MakeLeafPos(COPCLeafPos** leaf) override;
  // The nodes of the path below the root, kept as Initialize took them; null before.
  const std::vector<CComPtr<IKeldaMemoryNode>>* BranchNodes() const;
  // The leaf's node, which the tag keeps in place of its position from Initialize on; its data
  // item is asked for by interface. Null before.
  IKeldaMemoryLeaf* Leaf() const { return static_cast<IKeldaMemoryLeaf*>(LeafNode()); }

 private:
  // The branches below the root and the first one's name, the same for every tag of a branch path:
  // kept once with the shared path.
  class CBranchNodes;
  // What few tags need, made when first needed and kept until the tag goes.
  struct SRare;

  // Whether the tag answers its leaf's attributes from its copy and its kept leaf node: while the tree
  // is as it was when the path was last checked, and from the moment a node of the path is removed,
  // whether a refresh noticed it yet or not. A removed leaf answers as it last did, as the tag keeps
  // its last value: looked up by name it would be missing, and the value would read as bad rights, or
  // be a leaf that took the name since, another item, whose rights and types would then decide how
  // the removed item's value reads.
  bool AnswersFromOwnLeaf();
  // The kept leaf node while AnswersFromOwnLeaf; else null.
  IKeldaMemoryLeaf* CurrentLeafNode();
  // Whether the position stands at node.
  static bool IsLeafOf(IKeldaMemoryAS* memory, COPCLeafPos* position, IKeldaMemoryLeaf* node);
  // Takes the path's branch nodes from the shared path when they are still the path's, else looks
  // them up (and offers them to the shared path, or keeps them as the tag's own).
  HRESULT TakeBranches(IKeldaMemoryAS* memory, DWORD count, COPCBranchPos** path, std::uint64_t changeNumber);
  // Null before Initialize took them.
  const CBranchNodes* Branches() const;
  // The rare block, kept in the tag's; null while there is none.
  SRare* OwnRare() const;
  // Under the manual lock: the rare block, made when there is none (null when that fails).
  SRare* MakeOwnRare();
  // Copies the leaf's rights and types, which every device read of the tag needs, and its EU type,
  // which every item added asks for: asking the address space for them takes its lock and searches
  // the branch, and all channel workers share that lock. Taken with the other leaf settings, so a
  // reloaded record renews them too.
  void CopyLeafAttributes();
  // The copy while AnswersFromOwnLeaf, else kNoAttributes: a reloaded leaf's types reach a client
  // that adds the item before the tag is next read.
  std::uint64_t CurrentAttributes();
  // Takes the data item's manual flag; its manual value replaces the cached one only when the
  // configuration changed it, so a value a client wrote survives reloads of unrelated settings.
  HRESULT LoadManualSetting(IKeldaMemoryDataItem* dataItem, bool apply);
  // The same for a manual flag and value read already.
  HRESULT StoreManualSetting(LONG manual, const CComVariant& value, bool apply);

  // The leaf's access rights (bits 0-23), EU type (24-31), canonical and device type (the high
  // halfwords); kNoAttributes while no copy is usable. One word, so a reader sees one copy.
  std::atomic<std::uint64_t> m_attributes{~std::uint64_t{0}};
  // The path's ID sum (low half) and the low half of the address-space change number taken before
  // it was computed: the number only tells whether to look again, so its low half serves.
  std::atomic<std::uint64_t> m_pathState{0};
};
