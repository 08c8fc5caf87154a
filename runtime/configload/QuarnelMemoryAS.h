#pragma once
// The product's address space: the memory address space filled from the configuration database
// and brought up to date with its changes. Its exchange reads the thirteen address-space tables in
// a fixed order (the templates, then ports, devices, folders and data items), so that a node's
// parent is always in place before the node; per table it first retires the nodes of deleted rows
// (incremental exchanges only), then applies the new and changed rows. A position map per table
// leads from a row's ID to the node that represents it now.
//
// A row whose name is unchanged refreshes its node in place (it keeps its parent even when its
// parent columns changed); a new name makes a new node, which is hung first, after which the old
// one is marked removed and its children move to the new one. A deleted row's node is marked
// removed (a branch with its subtree) and stays in its parent, so clients holding it see it gone.
// Template roots are class branches, registered under their table's name and their row's ID.
// Initialisation registers the one class branch that shows every port's settings; every tag the
// address space makes itself is the product's Modbus tag.
//
// The exchange runs under the configuration's lock; each node operation takes the address-space
// lock for itself, so browsing clients see nodes appear and change one at a time.

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "platform/oledb/Session.h"
#include "runtime/addressspace/IKeldaMemoryNode.h"
#include "runtime/addressspace/OPCMemoryAS.h"
#include "runtime/configload/RowNodeMap.h"

enum class EAddressSpaceTable : int {
  kTemplate1FoldersRoot,
  kTemplate1Folders,
  kTemplate1DataItemsRoot,
  kTemplate1DataItems,
  kTemplate2FoldersRoot,
  kTemplate2Folders,
  kTemplate2DataItemsRoot,
  kTemplate2DataItems,
  kPorts,
  kDevices,
  kFolders,
  kDataItemsRoot,
  kDataItems,
  kCount
};

class CQuarnelMemoryAS : public COPCMemoryAS {
 public:
  using PositionMap = CRowNodeMap;

  // The table's name in the database.
  static LPCWSTR TableName(EAddressSpaceTable table);
  // The node that represents the row now; E_FAIL when the row has none.
  HRESULT GetRowNode(EAddressSpaceTable table, LONG id, IKeldaMemoryNode** node);

  // IKeldaAddressSpace: the toolkit's initialisation, then the port-settings class branch.
  STDMETHOD(Initialize)() override;

 protected:
  HRESULT DBExchange(IUnknown* dataSource, LONG direction, LONG total, LONG incremental) override;
  HRESULT OpenDataSource(LPCWSTR path, bool dataLink, IUnknown** dataSource) override;
  HRESULT CreateTagObject(IKeldaTag** tag) override;

 private:
  struct STableState {
    PositionMap nodes;
    LONG lastLoaded = 0;
    LONG lastDeleted = 0;
  };
  template <class TRecord>
  friend class CAddressSpaceRowLoader;
  friend class CAddressSpaceDeletedLoader;

  // Both passes of one table.
  template <class TRecord>
  HRESULT ExchangeTable(const CSession& session, EAddressSpaceTable table, bool incremental);
  HRESULT DeletionPass(const CSession& session, EAddressSpaceTable table, bool incremental);
  template <class TRecord>
  HRESULT RowsPass(const CSession& session, EAddressSpaceTable table, bool incremental);
  // Applies one row; *deferred when its recursive parent has not been applied yet.
  template <class TRecord>
  HRESULT ApplyRow(EAddressSpaceTable table, const TRecord& record, bool* deferred);
  template <class TRecord>
  HRESULT ApplyClassRoot(EAddressSpaceTable table, const TRecord& record);
  template <class TRecord>
  HRESULT NewNode(EAddressSpaceTable table, const TRecord& record, CComPtr<IKeldaMemoryNode>& node);
  // The branch a new node of the row hangs under.
  HRESULT FindParent(EAddressSpaceTable table, LONG parentID, LONG recursiveParentID, IKeldaMemoryBranch** parent,
                     bool* deferred);
  // Retires the node of a deleted row.
  HRESULT RetireRow(EAddressSpaceTable table, PositionMap& map, LONG id);
  // Marks the replaced node removed and hands its children to its replacement.
  HRESULT Replace(IKeldaMemoryNode* previous, IKeldaMemoryNode* replacement);
  CComPtr<IKeldaConfiguration> Configuration();

  std::array<STableState, static_cast<size_t>(EAddressSpaceTable::kCount)> m_tables;
  CComPtr<IKeldaMemoryBranch> m_rootBranch;
  // The class branches this exchange registered (table name, row ID), dropped by a full exchange.
  std::vector<std::pair<std::wstring, LONG>> m_registered;
};
