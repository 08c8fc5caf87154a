#pragma once
// The product's address space: the memory address space filled from the configuration database
// and brought up to date with its changes. Its exchange reads the thirteen address-space tables in
// a fixed order (the templates, then ports, devices, folders and data items), so that a node's
// parent is always in place before the node; per table it first retires the nodes of deleted rows
// (incremental exchanges only), then applies the new and changed rows. A position map per table
// leads from a row's ID to the node that represents it now.
//
// A row that cannot be set up (a name item IDs refuse, an enumeration outside its values, a
// parent that is missing, a recursive parent that is the row itself or forms a cycle) is skipped
// with its subtree: one trace line names it, once per row version and database, and the pass goes
// on, so that the table's numbers advance past it. A skipped branch row that a later change makes
// good brings its subtree back: the tables after it are read again for the rows they lack.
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
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/oledb/Session.h"
#include "runtime/addressspace/IKeldaMemoryNode.h"
#include "runtime/addressspace/OPCMemoryAS.h"
#include "runtime/configload/RowNodeMap.h"
#include "runtime/configload/SkippedRows.h"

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
  // Whether the database holds every table the exchange reads, with its columns, readable through
  // (before a full load); *reason says what is not.
  static HRESULT VerifyTables(const CSession& session, std::wstring* reason);
  // The node that represents the row now; E_FAIL when the row has none.
  HRESULT GetRowNode(EAddressSpaceTable table, LONG id, IKeldaMemoryNode** node);

  // IKeldaAddressSpace: the toolkit's initialisation, then the port-settings class branch.
  STDMETHOD(Initialize)() override;
  // IKeldaMemoryAS: the database is remembered for the reports of skipped rows.
  STDMETHOD(LoadFromFile)(LPCWSTR path) override;
  STDMETHOD(LoadFromDataLink)(LPCWSTR path) override;

 protected:
  HRESULT DBExchange(IUnknown* dataSource, LONG direction, LONG total, LONG incremental) override;
  HRESULT OpenDataSource(LPCWSTR path, bool dataLink, IUnknown** dataSource) override;
  HRESULT CreateTagObject(IKeldaTag** tag) override;

 private:
  struct STableState {
    PositionMap nodes;
    LONG lastLoaded = 0;
    LONG lastDeleted = 0;
    // Rows skipped since the last full exchange, whose subtrees are skipped without a word.
    std::set<LONG> skipped;
  };
  // Where a new row's parent stands.
  enum class EParent { kFound, kLater, kSkipped, kMissing };
  template <class TRecord>
  friend class CAddressSpaceRowLoader;
  friend class CAddressSpaceDeletedLoader;

  // Both passes of one table.
  template <class TRecord>
  HRESULT ExchangeTable(const CSession& session, EAddressSpaceTable table, bool incremental);
  HRESULT DeletionPass(const CSession& session, EAddressSpaceTable table, bool incremental);
  template <class TRecord>
  HRESULT RowsPass(const CSession& session, EAddressSpaceTable table, bool incremental);
  // Reads rows of the table (those the window selects, or only those absent from the position map)
  // and retries the rows whose recursive parent came later; skips what is still missing.
  template <class TRecord>
  HRESULT ReadRows(const CSession& session, EAddressSpaceTable table, LONG from, LONG to, bool onlyAbsent);
  // Applies one row; *deferred when its recursive parent has not been applied yet.
  template <class TRecord>
  HRESULT ApplyRow(EAddressSpaceTable table, const TRecord& record, bool* deferred);
  template <class TRecord>
  HRESULT ApplyClassRoot(EAddressSpaceTable table, const TRecord& record);
  template <class TRecord>
  HRESULT NewNode(EAddressSpaceTable table, const TRecord& record, CComPtr<IKeldaMemoryNode>& node);
  // Why the row cannot be set up, or empty.
  template <class TRecord>
  std::wstring Problem(EAddressSpaceTable table, const TRecord& record);
  // Skips the row; a reason is reported (once, after failure when given), no reason skips it as
  // part of a skipped subtree.
  template <class TRecord>
  void SkipRow(EAddressSpaceTable table, const TRecord& record, const std::wstring& reason,
               LPCWSTR failure = nullptr);
  // Skips rows whose recursive parent never came: the row itself, a cycle, a missing or a skipped
  // enclosing folder.
  template <class TRecord>
  void SkipDeferred(EAddressSpaceTable table, const std::vector<TRecord>& deferred);
  // The branch a new node of the row hangs under.
  EParent FindParent(EAddressSpaceTable table, LONG parentID, LONG recursiveParentID,
                     CComPtr<IKeldaMemoryBranch>& parent);
  // Retires the node of a deleted row.
  HRESULT RetireRow(EAddressSpaceTable table, PositionMap& map, LONG id);
  // Marks the replaced node removed and hands its children to its replacement.
  HRESULT Replace(IKeldaMemoryNode* previous, IKeldaMemoryNode* replacement);
  CComPtr<IKeldaConfiguration> Configuration();

  std::array<STableState, static_cast<size_t>(EAddressSpaceTable::kCount)> m_tables;
  CComPtr<IKeldaMemoryBranch> m_rootBranch;
  // The class branches this exchange registered (table name, row ID), dropped by a full exchange.
  std::vector<std::pair<std::wstring, LONG>> m_registered;
  CSkippedRows m_skippedRows;
  // The characters names may hold, as item IDs take them; read at the start of each exchange.
  std::wstring m_branchFirstChars, m_branchChars, m_leafFirstChars, m_leafChars;
  // A skipped branch came back in this exchange: the later tables are read again for absent rows.
  bool m_restored = false;
};
