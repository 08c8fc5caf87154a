/*
 * Builds the product's address space tree from its database tables and keeps it current on
 * incremental loads. DBExchange opens a session, caches the root and the allowed name characters,
 * then takes the tables one by one: DeletionPass retires deleted rows, RowsPass reads new or
 * changed ones. The loaders hand each row back to ApplyRow or RetireRow, which work on the table's
 * entry in m_tables: nodes by row ID, skipped IDs and the last numbers done. Parent tables come
 * before child tables, because a row looks up its parent in a map filled earlier. An unusable row
 * is skipped and the load goes on; other failures stop it.
 */
#include "runtime/configload/QuarnelMemoryAS.h"

#include <cwchar>
#include <map>
#include <set>

#include "platform/kernel/text.h"
#include "platform/oledb/Session.h"
#include "runtime/addressspace/AddressSpaceLock.h"
#include "runtime/addressspace/IKeldaClassBranch.h"
#include "runtime/addressspace/IKeldaMemoryBranch.h"
#include "runtime/addressspace/IKeldaMemoryLeaf.h"
#include "runtime/addressspace/IKeldaMemoryFolder.h"
#include "runtime/addressspace/OPCMemoryBranch.h"
#include "runtime/addressspace/OPCMemoryLightLeaf.h"
#include "runtime/configload/AddressSpaceAccessors.h"
#include "runtime/configload/ConfigurationSources.h"
#include "runtime/core/interfaces/IKeldaConfigurationTables.h"
#include "runtime/configload/OPCCommandLoader.h"
#include "runtime/configload/ProductNode.h"
#include "runtime/core/util/CreateComObject.h"
#include "runtime/core/util/ReadLock.h"
#include "runtime/modbus/OPCPortClassBranch.h"
#include "runtime/modbus/QuarnelTag.h"

namespace {

// Decides how a row's node is attached and retired: a class root is registered and unregistered, a
// branch or leaf is added to its parent and later invalidated.
enum class ENodeKind { kClassRoot, kBranch, kLeaf };

// No parent table: a template root (registered) or a port (hung under the root).
constexpr int kNoParent = -1;

struct STableInfo {
  LPCWSTR name;
  ENodeKind kind;
  int parent;  // the table whose map holds ParentID's node
};

// Info indexes this array by enum value, so the entries must stand in the enum's order. A parent
// index is lower than the entry's own: Devices is entry 9 and names 8, Ports, whose map is filled
// by then.
constexpr STableInfo kTables[] = {
    {L"Template1FoldersRoot", ENodeKind::kClassRoot, kNoParent},
    {L"Template1Folders", ENodeKind::kBranch, 0},
    {L"Template1DataItemsRoot", ENodeKind::kLeaf, 0},
    {L"Template1DataItems", ENodeKind::kLeaf, 1},
    {L"Template2FoldersRoot", ENodeKind::kClassRoot, kNoParent},
    {L"Template2Folders", ENodeKind::kBranch, 4},
    {L"Template2DataItemsRoot", ENodeKind::kLeaf, 4},
    {L"Template2DataItems", ENodeKind::kLeaf, 5},
    {L"Ports", ENodeKind::kBranch, kNoParent},
    {L"Devices", ENodeKind::kBranch, 8},
    {L"Folders", ENodeKind::kBranch, 9},
    {L"DataItemsRoot", ENodeKind::kLeaf, 9},
    {L"DataItems", ENodeKind::kLeaf, 10},
};
// Catches a missing or surplus entry, but not two entries in the wrong order.
static_assert(std::size(kTables) == static_cast<size_t>(EAddressSpaceTable::kCount));

const STableInfo& Info(EAddressSpaceTable table) { return kTables[static_cast<int>(table)]; }

// The failures of a row whose parent is not there, traced before the line that names the row.
constexpr wchar_t kNoRecursiveParent[] = L"Failed to find recursive parent in DBExchange.";
constexpr wchar_t kNoParentNode[] = L"Failed to find parent or recursive parent in DBExchange.";

// Calls visit.template operator()<TRecord>(table) for the thirteen tables in the exchange order,
// each with the record it is read into, until one fails.
template <class TVisit>
HRESULT ForEachTable(TVisit&& visit) {
  using T = EAddressSpaceTable;
  // The order carries meaning: a table moved ahead of the one its rows hang under would find no
  // parents on a full load, and its rows would be skipped as missing theirs.
  HRESULT hr = visit.template operator()<CTemplateFoldersRootAccessor>(T::kTemplate1FoldersRoot);
  if (SUCCEEDED(hr)) hr = visit.template operator()<CTemplateFoldersAccessor>(T::kTemplate1Folders);
  if (SUCCEEDED(hr)) hr = visit.template operator()<CDataItemsAccessor>(T::kTemplate1DataItemsRoot);
  if (SUCCEEDED(hr)) hr = visit.template operator()<CDataItemsAccessor>(T::kTemplate1DataItems);
  if (SUCCEEDED(hr)) hr = visit.template operator()<CTemplateFoldersRootAccessor>(T::kTemplate2FoldersRoot);
  if (SUCCEEDED(hr)) hr = visit.template operator()<CTemplateFoldersAccessor>(T::kTemplate2Folders);
  if (SUCCEEDED(hr)) hr = visit.template operator()<CTessalyClassBranch2DataItemsAccessor>(T::kTemplate2DataItemsRoot);
  if (SUCCEEDED(hr)) hr = visit.template operator()<CTessalyClassBranch2DataItemsAccessor>(T::kTemplate2DataItems);
  if (SUCCEEDED(hr)) hr = visit.template operator()<CPortsAccessor>(T::kPorts);
  if (SUCCEEDED(hr)) hr = visit.template operator()<CDevicesAccessor>(T::kDevices);
  if (SUCCEEDED(hr)) hr = visit.template operator()<CRecursiveTemplateFoldersAccessor>(T::kFolders);
  if (SUCCEEDED(hr)) hr = visit.template operator()<CDataItemsAccessor>(T::kDataItemsRoot);
  if (SUCCEEDED(hr)) hr = visit.template operator()<CDataItemsAccessor>(T::kDataItems);
  return hr;
}

// The enclosing folder of a folder row, or 0 when it lies directly in its parent.
template <class TRecord>
LONG RecursiveParentOf(const TRecord& record) {
  // The record type picks the branch at compile time. A record with a status field counts its
  // parent only when the column was read as a value, so a database null gives 0; a record without
  // the field gives 0 as well.
  if constexpr (requires { record.m_RecursiveParentIDStatus; }) {
    return record.m_RecursiveParentIDStatus == DBSTATUS_S_OK ? record.m_RecursiveParentID : 0;
  } else if constexpr (requires { record.m_RecursiveParentID; }) {
    return record.m_RecursiveParentID;
  } else {
    return 0;
  }
}

// Fills the node from the row through its C++ object; false when the node cannot take the row.
template <class TRecord>
bool InitNode(IKeldaMemoryNode* node, const TRecord& record, IKeldaConfiguration* configuration) {
  CComQIPtr<ICPPObject> object(node);
  // The cast succeeds only for a node made for this same record type, so a row cannot be written
  // into a node of another table's type.
  auto* target = object ? dynamic_cast<ProductNode<TRecord>*>(object->GetObject()) : nullptr;
  if (target == nullptr) return false;
  target->InitFromRecord(ProductRecord(record, configuration));
  return true;
}

// The last step of an applied row: the node's hook, which no node class fills.
HRESULT RowApplied(IKeldaMemoryNode* node) {
  if (CComQIPtr<ICPPObject> object(node); object) object->ReservedHook();
  return S_OK;
}

}  // namespace

// The rows of one table; rows whose recursive parent comes later are kept for a retry. With
// onlyAbsent, rows that already have a node are passed over.
template <class TRecord>
class CAddressSpaceRowLoader : public COPCCommandLoader<TRecord> {
 public:
  // The owner and the deferred list are held by reference, so both must outlive the loader;
  // ReadRows keeps the list beside it on the stack.
  CAddressSpaceRowLoader(CQuarnelMemoryAS& owner, EAddressSpaceTable table, std::vector<TRecord>& deferred,
                         bool onlyAbsent)
      : m_owner(owner), m_table(table), m_deferred(deferred), m_onlyAbsent(onlyAbsent) {}

 protected:
  HRESULT ProcessRow() override {
    const TRecord& record = this->Record();
    // Used when a restored branch makes the whole table be read again: rows that already have a
    // node were applied before and are not refreshed.
    if (m_onlyAbsent && m_owner.m_tables[static_cast<int>(m_table)].nodes.contains(record.m_ID)) return S_OK;
    bool deferred = false;
    const HRESULT hr = m_owner.ApplyRow(m_table, record, &deferred);
    // The list takes a copy of the record, which ReadRows applies again once the loader has gone
    // through the window. A deferred row comes back with S_OK, so the pass continues.
    if (deferred) m_deferred.push_back(record);
    return hr;
  }
  // Going through SkipRow also puts the ID among the table's skipped ones, so rows beneath it
  // count as part of a skipped subtree and not as rows with a missing parent.
  void SkipUnreadRow() override { m_owner.SkipRow(m_table, this->Record(), L"a value could not be read whole"); }

 private:
  CQuarnelMemoryAS& m_owner;
  EAddressSpaceTable m_table;
  std::vector<TRecord>& m_deferred;
  bool m_onlyAbsent;
};

// Walks the logged deletions of one table and passes each deleted row's ID to RetireRow, together
// with the node map that DeletionPass gave to Load.
class CAddressSpaceDeletedLoader
    : public COPCCommandDeletedLoader<CQuarnelMemoryAS::PositionMap, CDeletedObjectsAccessor> {
 public:
  CAddressSpaceDeletedLoader(CQuarnelMemoryAS& owner, EAddressSpaceTable table) : m_owner(owner), m_table(table) {}

 protected:
  HRESULT ProcessRow(CQuarnelMemoryAS::PositionMap& map) override {
    return m_owner.RetireRow(m_table, map, Record().m_ID);
  }

 private:
  CQuarnelMemoryAS& m_owner;
  EAddressSpaceTable m_table;
};

LPCWSTR CQuarnelMemoryAS::TableName(EAddressSpaceTable table) { return Info(table).name; }

// Uses the same table walk as the load, so the check covers the same tables with the same record
// types that DBExchange will read.
HRESULT CQuarnelMemoryAS::VerifyTables(const CSession& session, std::wstring* reason) {
  return ForEachTable(
      [&]<class TRecord>(EAddressSpaceTable table) { return VerifyTable<TRecord>(session, Info(table).name, reason); });
}

// Answers the node with a reference added, which the caller must release. An ID without a node
// gives E_FAIL and leaves *node null.
HRESULT CQuarnelMemoryAS::GetRowNode(EAddressSpaceTable table, LONG id, IKeldaMemoryNode** node) {
  if (node == nullptr) return E_POINTER;
  *node = nullptr;
  IKeldaMemoryNode* found = m_tables[static_cast<int>(table)].nodes.Find(id);
  if (found == nullptr) return E_FAIL;
  found->AddRef();
  *node = found;
  return S_OK;
}

// Opens the file or the data link and hands the caller the reference itself through Detach.
// DBExchange later asks this object for IDBInitialize again to open its session.
HRESULT CQuarnelMemoryAS::OpenDataSource(LPCWSTR path, bool dataLink, IUnknown** dataSource) {
  if (dataSource == nullptr) return E_POINTER;
  *dataSource = nullptr;
  if (path == nullptr) return E_POINTER;
  CDiscardedErrorInfo discarded;
  CDataSource source;
  const HRESULT hr = dataLink ? OpenDataLinkDataSource(path, source) : OpenJetDataSource(path, source);
  if (FAILED(hr)) return hr;
  *dataSource = source.m_spInit.Detach();
  return S_OK;
}

STDMETHODIMP CQuarnelMemoryAS::Initialize() {
  HRESULT hr = COPCMemoryAS::Initialize();
  if (FAILED(hr)) return hr;
  // This branch is registered under an empty table name and is not entered in m_registered, so a
  // full exchange, which unregisters what is listed there, leaves it in place.
  CComPtr<IKeldaClassBranch> ports;
  hr = CreateComObject<COPCPortClassBranch>(&ports);
  if (FAILED(hr)) return hr;
  // The registry keeps the only lasting reference.
  return RegisterClassBranch(L"", kPortSettingsClassId, ports);
}

STDMETHODIMP CQuarnelMemoryAS::LoadFromFile(LPCWSTR path) {
  // The database is named before the base class loads, so that rows skipped during that load are
  // reported against the right one. A null path is left to the base class to answer.
  if (path != nullptr) m_skippedRows.UseDatabase(path);
  return COPCMemoryAS::LoadFromFile(path);
}

STDMETHODIMP CQuarnelMemoryAS::LoadFromDataLink(LPCWSTR path) {
  if (path != nullptr) m_skippedRows.UseDatabase(path);
  return COPCMemoryAS::LoadFromDataLink(path);
}

HRESULT CQuarnelMemoryAS::CreateTagObject(IKeldaTag** tag) { return CreateComObject<CQuarnelTag>(tag); }

// The result of GetConfiguration is not looked at, so the pointer may come back empty;
// DeletionPass and RowsPass test it before asking for a sequence number.
CComPtr<IKeldaConfiguration> CQuarnelMemoryAS::Configuration() {
  CComPtr<IKeldaConfiguration> configuration;
  GetConfiguration(&configuration);
  return configuration;
}

HRESULT CQuarnelMemoryAS::DBExchange(IUnknown* dataSource, LONG direction, LONG, LONG incremental) {
  // Only direction 0, reading from the database into the tree, is implemented.
  if (direction != 0) return E_NOTIMPL;
  if (dataSource == nullptr) return E_POINTER;
  CDiscardedErrorInfo discarded;
  if (incremental == 0) {
    Clear();
    // The registry is no part of the tree: a full exchange drops what the last one registered,
    // or the template roots of this load would be refused.
    for (const auto& [name, id] : m_registered) UnregisterClassBranch(name.c_str(), id);
    m_registered.clear();
  }
  CDataSource source;
  HRESULT hr = dataSource->QueryInterface(IID_IDBInitialize, reinterpret_cast<void**>(&source.m_spInit));
  CSession session;
  if (SUCCEEDED(hr)) hr = session.Open(source);
  if (FAILED(hr)) {
    ReportError(nullptr, L"Failed opening session in DBExchange.");
    return hr;
  }
  CComPtr<IKeldaMemoryRoot> root;
  GetRoot(&root);
  // Released first, so that a failed query leaves it empty and not pointing at an earlier root.
  // FindParent gives this branch to new ports, and ApplyRow refuses a row when it is empty.
  m_rootBranch.Release();
  if (root) root.QueryInterface(&m_rootBranch);
  // Copies one of the base class's character sets and frees the COM string. A failed call or a
  // null string gives an empty set; CoTaskMemFree accepts null.
  const auto text = [](HRESULT (COPCAddressSpace::*get)(LPWSTR*), COPCAddressSpace* space) {
    LPWSTR chars = nullptr;
    std::wstring copy;
    if (SUCCEEDED((space->*get)(&chars)) && chars != nullptr) copy = chars;
    CoTaskMemFree(chars);
    return copy;
  };
  m_branchFirstChars = text(&COPCAddressSpace::GetBranchNameFirstChars, this);
  m_branchChars = text(&COPCAddressSpace::GetBranchNameChars, this);
  m_leafFirstChars = text(&COPCAddressSpace::GetLeafNameFirstChars, this);
  m_leafChars = text(&COPCAddressSpace::GetLeafNameChars, this);
  // The flag belongs to one exchange: ApplyRow sets it when a skipped branch gets its node, and
  // from then on RowsPass rereads whole tables. Left set, it would make each later incremental
  // load do so too.
  m_restored = false;

  const bool more = incremental != 0;
  hr = ForEachTable([&]<class TRecord>(EAddressSpaceTable table) { return ExchangeTable<TRecord>(session, table, more); });
  // Other success codes are folded into S_OK.
  return FAILED(hr) ? hr : S_OK;
}

template <class TRecord>
HRESULT CQuarnelMemoryAS::ExchangeTable(const CSession& session, EAddressSpaceTable table, bool incremental) {
  // Deletions go first. If an ID was deleted and then used again, the old node is retired before
  // the new row is read; the other way round, RetireRow would take away the new node, since it
  // knows rows by ID alone.
  const HRESULT hr = DeletionPass(session, table, incremental);
  return FAILED(hr) ? hr : RowsPass<TRecord>(session, table, incremental);
}

HRESULT CQuarnelMemoryAS::DeletionPass(const CSession& session, EAddressSpaceTable table, bool incremental) {
  STableState& state = m_tables[static_cast<int>(table)];
  CComQIPtr<IKeldaConfigurationTables> tables(Configuration());
  LPCWSTR name = Info(table).name;
  LONG current = 0;
  if (tables) tables->GetSequence((std::wstring(L"$Del$") + name).c_str(), &current);
  // A full load starts from an empty tree, so there is nothing to retire and the deletions logged
  // so far simply count as done. An incremental load also ends here when no newer deletion is
  // logged.
  if (!incremental || current <= state.lastDeleted) {
    state.lastDeleted = current;
    return S_OK;
  }
  LONG tableID = 0;
  HRESULT hr = tables->GetTableID(name, &tableID);
  if (FAILED(hr)) {
    ReportError(nullptr, L"Failed reading table ID for table \"%ls\" in DBExchange.", name);
    return hr;
  }
  CAddressSpaceDeletedLoader loader(*this, table);
  // The window starts just after the last deletion done: with lastDeleted 7 and current 10 it
  // covers 8 to 10.
  hr = loader.Open(session, tableID, state.lastDeleted + 1, current);
  if (FAILED(hr)) {
    ReportError(nullptr, L"Failed opening deleted loader for \"%ls\" in DBExchange.", name);
    return hr;
  }
  // Deletions up to the first that really failed count as done; that one is tried again.
  LONG lastDone = state.lastDeleted;
  hr = loader.Load(state.nodes, current, &lastDone);
  // Stored even when Load failed, so finished deletions are not repeated; the maximum keeps the
  // number from moving back.
  state.lastDeleted = std::max(state.lastDeleted, lastDone);
  if (FAILED(hr)) ReportError(nullptr, L"Failed loading deleted rows of \"%ls\" in DBExchange.", name);
  return hr;
}

template <class TRecord>
HRESULT CQuarnelMemoryAS::RowsPass(const CSession& session, EAddressSpaceTable table, bool incremental) {
  STableState& state = m_tables[static_cast<int>(table)];
  CComQIPtr<IKeldaConfigurationTables> tables(Configuration());
  LONG current = 0;
  if (tables) tables->GetSequence((std::wstring(L"$") + Info(table).name).c_str(), &current);
  // The node map, the skipped IDs and the load number are reset together. An old skipped ID left
  // behind could make a child of a missing row pass as part of a skipped subtree, without a trace
  // line.
  if (!incremental) {
    state.nodes.Clear();
    state.skipped.clear();
    state.lastLoaded = 0;
  }
  LONG from = 0;
  LONG to = 0;
  HRESULT hr = S_OK;
  if (STablePass::Window(incremental, current, state.lastLoaded, &from, &to))
    hr = ReadRows<TRecord>(session, table, from, to, false);
  // A skipped branch that came back brings its subtree, which lies in this table or a later one.
  if (SUCCEEDED(hr) && incremental && m_restored) hr = ReadRows<TRecord>(session, table, 0, kWholeTable, true);
  // A failure leaves lastLoaded as it was, so the next incremental load starts from the same
  // number. It advances only after the window and the possible reread of the whole table have both
  // succeeded.
  if (FAILED(hr)) return hr;
  state.lastLoaded = STablePass::Advanced(current, state.lastLoaded);
  return S_OK;
}

template <class TRecord>
HRESULT CQuarnelMemoryAS::ReadRows(const CSession& session, EAddressSpaceTable table, LONG from, LONG to,
                                   bool onlyAbsent) {
  LPCWSTR name = Info(table).name;
  std::vector<TRecord> deferred;
  CAddressSpaceRowLoader<TRecord> loader(*this, table, deferred, onlyAbsent);
  HRESULT hr = loader.Open(session, name, from, to);
  if (FAILED(hr)) {
    ReportError(nullptr, L"Failed opening loader for \"%ls\" in DBExchange.", name);
    return hr;
  }
  hr = loader.Load();
  // Folders whose enclosing folder came later in the window, retried while any finds it.
  for (bool progress = true; SUCCEEDED(hr) && !deferred.empty() && progress;) {
    std::vector<TRecord> waiting;
    // The swap leaves deferred empty to collect the rows that must wait for another round. Say
    // folder 1 lies in 2, 2 in 3, and 3 directly in a device, read in that order: Load applies 3
    // and defers 1 and 2, the first round applies 2 and defers 1 again, the second applies 1.
    waiting.swap(deferred);
    for (const TRecord& record : waiting) {
      bool again = false;
      hr = ApplyRow(table, record, &again);
      if (FAILED(hr)) break;
      if (again) deferred.push_back(record);
    }
    // A round that places no row ends the loop, which is what happens with a cycle or a missing
    // enclosing folder. SkipDeferred then finds the reason for each row left.
    progress = deferred.size() < waiting.size();
  }
  if (FAILED(hr)) {
    ReportError(nullptr, L"Failed loading rows in DBExchange.");
    return hr;
  }
  SkipDeferred(table, deferred);
  return S_OK;
}

template <class TRecord>
void CQuarnelMemoryAS::SkipRow(EAddressSpaceTable table, const TRecord& record, const std::wstring& reason,
                               LPCWSTR failure) {
  // The ID is recorded before anything is traced, even when no line follows, because FindParent
  // relies on it to tell a skipped parent from a missing one.
  m_tables[static_cast<int>(table)].skipped.insert(record.m_ID);
  // An empty reason marks a row that falls with a skipped subtree; it gets no line of its own.
  if (reason.empty()) return;
  const std::wstring line = m_skippedRows.Report(Info(table).name, record.m_ID, record.m_Sequence, record.m_Name, reason);
  // Nothing comes back for a row already reported, and then the general failure line is left out
  // too.
  if (line.empty()) return;
  if (failure != nullptr) ReportError(nullptr, L"%ls", failure);
  ReportError(nullptr, L"%ls", line.c_str());
}

template <class TRecord>
void CQuarnelMemoryAS::SkipDeferred(EAddressSpaceTable table, const std::vector<TRecord>& deferred) {
  std::map<LONG, LONG> enclosing;  // row ID -> its recursive parent, of every row still waiting
  for (const TRecord& record : deferred) enclosing[record.m_ID] = RecursiveParentOf(record);
  const std::set<LONG>& skipped = m_tables[static_cast<int>(table)].skipped;
  // Say 5 lies in 6, 6 in 5 and 7 in 5. From 5 the walk goes to 6 and back to 5, a cycle; the same
  // holds for 6. From 7 it goes 5, 6, 5 and stops at a folder already seen that is not 7, so 7 is
  // skipped without a line. If 8 lies in 9 and 9 neither waits nor was skipped, 9 is reported
  // missing.
  for (const TRecord& record : deferred) {
    const LONG parent = RecursiveParentOf(record);
    std::wstring reason;
    if (parent == record.m_ID) {
      reason = L"it names itself as its enclosing folder";
    } else {
      // Up the enclosing folders while they wait too: back to this row is a cycle; a cycle that
      // leaves this row out, or a skipped folder, makes it part of a skipped subtree.
      std::set<LONG> seen{record.m_ID};
      LONG at = parent;
      while (enclosing.contains(at) && seen.insert(at).second) at = enclosing[at];
      if (at == record.m_ID) {
        reason = L"its enclosing folders form a cycle";
      } else if (!enclosing.contains(at) && !skipped.contains(at)) {
        reason = L"its enclosing folder " + std::to_wstring(at) + L" is missing";
      }
    }
    SkipRow(table, record, reason, kNoRecursiveParent);
  }
}

template <class TRecord>
std::wstring CQuarnelMemoryAS::Problem(EAddressSpaceTable table, const TRecord& record) {
  // Branch and leaf names are checked against different character sets, the ones DBExchange cached
  // at its start. RowProblem has its say only after the name has passed.
  const bool branch = Info(table).kind == ENodeKind::kBranch;
  const std::wstring name = platform::text::ToWide(record.m_Name);
  if (name.empty()) return L"its name is empty";
  // Compared with S_OK and not tested with SUCCEEDED, so an answer of S_FALSE rejects the name as
  // well.
  if (IsValidName(name.c_str(), (branch ? m_branchFirstChars : m_leafFirstChars).c_str(),
                  (branch ? m_branchChars : m_leafChars).c_str(), branch ? TRUE : FALSE) != S_OK)
    return L"its name holds characters that item IDs do not allow";
  return RowProblem(record);
}

// Makes a node that is filled but not yet attached. If any step fails, the pointer is emptied
// again, so the caller cannot hang a half-made node.
template <class TRecord>
HRESULT CQuarnelMemoryAS::NewNode(EAddressSpaceTable table, const TRecord& record, CComPtr<IKeldaMemoryNode>& node) {
  HRESULT hr = CreateComObject<ProductNode<TRecord>>(&node);
  if (SUCCEEDED(hr)) hr = node->SetAddressSpace(static_cast<IKeldaMemoryAS*>(this));
  if (SUCCEEDED(hr)) hr = node->SetTableName(Info(table).name);
  if (SUCCEEDED(hr) && !InitNode(node.p, record, Configuration())) hr = E_NOINTERFACE;
  if (FAILED(hr)) {
    node.Release();
    ReportError(nullptr, L"Failed creating node in DBExchange.");
  }
  return hr;
}

template <class TRecord>
HRESULT CQuarnelMemoryAS::ApplyClassRoot(EAddressSpaceTable table, const TRecord& record) {
  PositionMap& map = m_tables[static_cast<int>(table)].nodes;
  // The registry knows a root by table and ID, so a new name only renames it in place.
  if (IKeldaMemoryNode* found = map.Find(record.m_ID); found != nullptr) {
    InitNode(found, record, Configuration());
    return RowApplied(found);
  }
  CComPtr<IKeldaMemoryNode> node;
  HRESULT hr = NewNode(table, record, node);
  if (FAILED(hr)) return hr;
  CComQIPtr<IKeldaClassBranch> classBranch(node);
  hr = classBranch ? RegisterClassBranch(Info(table).name, record.m_ID, classBranch) : E_NOINTERFACE;
  if (FAILED(hr)) {
    ReportError(nullptr, L"Failed adding node in DBExchange.");
    return hr;
  }
  // Noted only once the registration has succeeded, so that RetireRow or the next full exchange
  // can undo it.
  m_registered.emplace_back(Info(table).name, record.m_ID);
  map.Set(record.m_ID, node);
  return RowApplied(node);
}

template <class TRecord>
HRESULT CQuarnelMemoryAS::ApplyRow(EAddressSpaceTable table, const TRecord& record, bool* deferred) {
  *deferred = false;
  const STableInfo& info = Info(table);
  if (info.kind == ENodeKind::kClassRoot) {
    // ApplyClassRoot is compiled only for the class root record. The error after it is reached
    // only if a class root table is paired with another record type.
    if constexpr (std::is_same_v<TRecord, CTemplateFoldersRootAccessor>) return ApplyClassRoot(table, record);
    return E_UNEXPECTED;
  }
  // A row that cannot be set up leaves its node, if it has one, as it was.
  if (const std::wstring problem = Problem(table, record); !problem.empty()) {
    SkipRow(table, record, problem);
    return S_OK;
  }
  STableState& state = m_tables[static_cast<int>(table)];
  // Takes its own reference, so the old node stays alive through Replace and after the map entry
  // has passed to the new node.
  CComPtr<IKeldaMemoryNode> previous(state.nodes.Find(record.m_ID));
  if (previous) {
    LPWSTR current = nullptr;
    previous->GetName(&current);
    // A null name counts as changed, which leads to a new node and not to a refresh in place.
    const bool same = current != nullptr && platform::text::ToWide(record.m_Name) == current;
    CoTaskMemFree(current);
    // Refreshed in place: the node keeps its parent, even when the row names another now.
    if (same) {
      InitNode(previous.p, record, Configuration());
      state.skipped.erase(record.m_ID);
      return RowApplied(previous);
    }
  }
  // A new row, or a new name: a new node under the parent the row names.
  CComPtr<IKeldaMemoryBranch> parent;
  const LONG recursiveParent = RecursiveParentOf(record);
  // The outcomes differ in what is remembered: a row that must wait is neither skipped nor traced
  // yet, one under a skipped parent is marked silently, and one whose parent is missing is marked
  // and traced with the ID it looked for.
  switch (FindParent(table, record.m_ParentID, recursiveParent, parent)) {
    case EParent::kFound:
      break;
    case EParent::kLater:
      *deferred = true;
      return S_OK;
    case EParent::kSkipped:
      SkipRow(table, record, L"");
      return S_OK;
    case EParent::kMissing:
      SkipRow(table, record,
              recursiveParent != 0
                  ? L"its enclosing folder " + std::to_wstring(recursiveParent) + L" is missing"
                  : L"its parent " + std::to_wstring(record.m_ParentID) + L" in \"" + kTables[info.parent].name +
                        L"\" is missing",
              recursiveParent != 0 ? kNoRecursiveParent : kNoParentNode);
      return S_OK;
  }
  if (!parent) return E_UNEXPECTED;  // an address space without its root
  CComPtr<IKeldaMemoryNode> node;
  HRESULT hr = NewNode(table, record, node);
  if (FAILED(hr)) return hr;
  if (info.kind == ENodeKind::kBranch) {
    CComQIPtr<IKeldaMemoryBranch> branch(node);
    hr = branch ? parent->AddBranch(branch) : E_NOINTERFACE;
  } else {
    CComQIPtr<IKeldaMemoryLeaf> leaf(node);
    hr = leaf ? parent->AddLeaf(leaf) : E_NOINTERFACE;
  }
  if (FAILED(hr)) {
    ReportError(nullptr, L"Failed adding node in DBExchange.");
    return hr;
  }
  // Only once the new node hangs is the old one retired, so its children are never left alone.
  if (previous) Replace(previous, node);
  // From here on, rows of this table and of later ones that name this ID find the new node.
  state.nodes.Set(record.m_ID, node);
  // Rows beneath a branch that was skipped may not have changed since, so the window of this load
  // would pass them by. The flag makes RowsPass read the whole table for them, here and in the
  // tables after it.
  if (state.skipped.erase(record.m_ID) != 0 && info.kind == ENodeKind::kBranch) m_restored = true;
  return RowApplied(node);
}

CQuarnelMemoryAS::EParent CQuarnelMemoryAS::FindParent(EAddressSpaceTable table, LONG parentID,
                                                       LONG recursiveParentID, CComPtr<IKeldaMemoryBranch>& parent) {
  const STableInfo& info = Info(table);
  if (table == EAddressSpaceTable::kPorts) {
    parent = m_rootBranch;
    return EParent::kFound;
  }
  // A folder in a folder: its enclosing folder may come later in this pass, and the row waits for it
  // (failing it would fail every later load of the same window the same way).
  const STableState& owner = m_tables[static_cast<int>(recursiveParentID != 0 ? table : EAddressSpaceTable(info.parent))];
  // A folder with parent 3 and enclosing folder 7 is looked up as 7 in its own table's map; with
  // enclosing folder 0 it is looked up as 3 in the parent table's map.
  const LONG id = recursiveParentID != 0 ? recursiveParentID : parentID;
  // Nodes are searched before skipped IDs because an ID can be in both: a changed row that is
  // rejected keeps its earlier node, and children may still hang there.
  if (IKeldaMemoryNode* found = owner.nodes.Find(id)) {
    found->QueryInterface(IID_IKeldaMemoryBranch, reinterpret_cast<void**>(&parent));
    return parent ? EParent::kFound : EParent::kMissing;
  }
  if (owner.skipped.contains(id)) return EParent::kSkipped;
  // Only the table being read can still bring the parent. A parent table has already had its pass,
  // so waiting for a row of it would not help.
  return recursiveParentID != 0 ? EParent::kLater : EParent::kMissing;
}

HRESULT CQuarnelMemoryAS::Replace(IKeldaMemoryNode* previous, IKeldaMemoryNode* replacement) {
  CComQIPtr<IKeldaMemoryLeaf> leaf(previous);
  // A leaf has no children to hand over, so invalidating the old one is all there is to do.
  if (leaf) return leaf->Invalidate(0, 1);
  CComQIPtr<IKeldaMemoryBranch> branch(previous);
  CComQIPtr<IKeldaMemoryBranch> newBranch(replacement);
  auto* from = branch ? dynamic_cast<COPCMemoryBranch*>(branch.p) : nullptr;
  auto* to = newBranch ? dynamic_cast<COPCMemoryBranch*>(newBranch.p) : nullptr;
  if (from == nullptr || to == nullptr) return E_NOINTERFACE;
  branch->Invalidate(0, 1);
  std::vector<std::pair<std::wstring, CComPtr<IKeldaMemoryBranch>>> branches;
  std::vector<std::pair<std::wstring, CComPtr<IKeldaMemoryLeaf>>> leaves;
  {
    // The children are first copied out with references of their own, so the old branch's maps are
    // walked under the read lock and the relinking starts after it is released.
    CReadLock lock(GetAddressSpaceLock());
    auto& childBranches = from->Children<IKeldaMemoryBranch>();
    for (auto* entry = childBranches.After(nullptr); entry != nullptr; entry = childBranches.After(&entry->key))
      branches.emplace_back(entry->key.ToWide(), static_cast<IKeldaMemoryBranch*>(entry->node));
    auto& childLeaves = from->Children<IKeldaMemoryLeaf>();
    for (auto* entry = childLeaves.After(nullptr); entry != nullptr; entry = childLeaves.After(&entry->key))
      leaves.emplace_back(entry->key.ToWide(), static_cast<IKeldaMemoryLeaf*>(entry->node));
  }
  for (auto& [name, child] : branches) {
    // Both directions are set: the new branch lists the child, and the child names the new branch
    // as its parent. Without the second step the child would still point to the retired branch.
    to->SetChildBranch(name.c_str(), child);
    CComQIPtr<IKeldaMemoryNode>(child)->SetParent(newBranch);
  }
  for (auto& [name, child] : leaves) {
    to->SetChildLeaf(name.c_str(), child);
    CComQIPtr<IKeldaMemoryNode>(child)->SetParent(newBranch);
  }
  return S_OK;
}

HRESULT CQuarnelMemoryAS::RetireRow(EAddressSpaceTable table, PositionMap& map, LONG id) {
  // A borrowed pointer without a reference of its own, so the map entry is erased last, after the
  // node has been used.
  IKeldaMemoryNode* found = map.Find(id);
  if (found == nullptr) return E_INVALIDARG;
  switch (Info(table).kind) {
    case ENodeKind::kClassRoot:
      if (FAILED(UnregisterClassBranch(Info(table).name, id))) {
        ReportError(nullptr, L"Failed removing node in DBExchange.");
        return E_INVALIDARG;
      }
      // Taken off the list as well, or the next full exchange would unregister the same root
      // again. If unregistering failed, both the list and the map keep the entry.
      std::erase(m_registered, std::pair<std::wstring, LONG>(Info(table).name, id));
      break;
    case ENodeKind::kBranch:
      // The first argument is 1 for a deleted branch, whereas Replace passes 0 for one whose
      // children move to a new node.
      if (CComQIPtr<IKeldaMemoryBranch> branch(found); branch) branch->Invalidate(1, 1);
      break;
    case ENodeKind::kLeaf:
      if (CComQIPtr<IKeldaMemoryLeaf> leaf(found); leaf) leaf->Invalidate(0, 1);
      break;
  }
  map.Erase(id);
  return S_OK;
}
