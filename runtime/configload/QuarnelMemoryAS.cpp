#include "runtime/configload/QuarnelMemoryAS.h"

#include <cwchar>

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
#include "runtime/core/IKeldaConfigurationTables.h"
#include "runtime/configload/OPCCommandLoader.h"
#include "runtime/configload/ProductNode.h"
#include "runtime/core/CreateComObject.h"
#include "runtime/core/ReadLock.h"
#include "runtime/modbus/OPCPortClassBranch.h"
#include "runtime/modbus/QuarnelTag.h"

namespace {

enum class ENodeKind { kClassRoot, kBranch, kLeaf };

// No parent table: a template root (registered) or a port (hung under the root).
constexpr int kNoParent = -1;

struct STableInfo {
  LPCWSTR name;
  ENodeKind kind;
  int parent;  // the table whose map holds ParentID's node
};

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
static_assert(std::size(kTables) == static_cast<size_t>(EAddressSpaceTable::kCount));

const STableInfo& Info(EAddressSpaceTable table) { return kTables[static_cast<int>(table)]; }

// The enclosing folder of a folder row, or 0 when it lies directly in its parent.
template <class TRecord>
LONG RecursiveParentOf(const TRecord& record) {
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
  auto* target = object ? dynamic_cast<ProductNode<TRecord>*>(object->GetObject()) : nullptr;
  if (target == nullptr) return false;
  target->InitFromRecord(ProductRecord(record, configuration));
  return true;
}

}  // namespace

// The rows of one table; rows whose recursive parent comes later are kept for a retry.
template <class TRecord>
class CAddressSpaceRowLoader : public COPCCommandLoader<TRecord> {
 public:
  CAddressSpaceRowLoader(CQuarnelMemoryAS& owner, EAddressSpaceTable table, std::vector<TRecord>& deferred)
      : m_owner(owner), m_table(table), m_deferred(deferred) {}

 protected:
  HRESULT ProcessRow() override {
    bool deferred = false;
    const HRESULT hr = m_owner.ApplyRow(m_table, this->Record(), &deferred);
    if (deferred) m_deferred.push_back(this->Record());
    return hr;
  }

 private:
  CQuarnelMemoryAS& m_owner;
  EAddressSpaceTable m_table;
  std::vector<TRecord>& m_deferred;
};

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

HRESULT CQuarnelMemoryAS::GetRowNode(EAddressSpaceTable table, LONG id, IKeldaMemoryNode** node) {
  if (node == nullptr) return E_POINTER;
  *node = nullptr;
  IKeldaMemoryNode* found = m_tables[static_cast<int>(table)].nodes.Find(id);
  if (found == nullptr) return E_FAIL;
  found->AddRef();
  *node = found;
  return S_OK;
}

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
  CComPtr<IKeldaClassBranch> ports;
  hr = CreateComObject<COPCPortClassBranch>(&ports);
  if (FAILED(hr)) return hr;
  // The registry keeps the only lasting reference.
  return RegisterClassBranch(L"", kPortSettingsClassId, ports);
}

HRESULT CQuarnelMemoryAS::CreateTagObject(IKeldaTag** tag) { return CreateComObject<CQuarnelTag>(tag); }

CComPtr<IKeldaConfiguration> CQuarnelMemoryAS::Configuration() {
  CComPtr<IKeldaConfiguration> configuration;
  GetConfiguration(&configuration);
  return configuration;
}

HRESULT CQuarnelMemoryAS::DBExchange(IUnknown* dataSource, LONG direction, LONG, LONG incremental) {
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
  m_rootBranch.Release();
  if (root) root.QueryInterface(&m_rootBranch);

  using T = EAddressSpaceTable;
  const bool more = incremental != 0;
  hr = ExchangeTable<CTemplateFoldersRootAccessor>(session, T::kTemplate1FoldersRoot, more);
  if (SUCCEEDED(hr)) hr = ExchangeTable<CTemplateFoldersAccessor>(session, T::kTemplate1Folders, more);
  if (SUCCEEDED(hr)) hr = ExchangeTable<CDataItemsAccessor>(session, T::kTemplate1DataItemsRoot, more);
  if (SUCCEEDED(hr)) hr = ExchangeTable<CDataItemsAccessor>(session, T::kTemplate1DataItems, more);
  if (SUCCEEDED(hr)) hr = ExchangeTable<CTemplateFoldersRootAccessor>(session, T::kTemplate2FoldersRoot, more);
  if (SUCCEEDED(hr)) hr = ExchangeTable<CTemplateFoldersAccessor>(session, T::kTemplate2Folders, more);
  if (SUCCEEDED(hr))
    hr = ExchangeTable<CTessalyClassBranch2DataItemsAccessor>(session, T::kTemplate2DataItemsRoot, more);
  if (SUCCEEDED(hr)) hr = ExchangeTable<CTessalyClassBranch2DataItemsAccessor>(session, T::kTemplate2DataItems, more);
  if (SUCCEEDED(hr)) hr = ExchangeTable<CPortsAccessor>(session, T::kPorts, more);
  if (SUCCEEDED(hr)) hr = ExchangeTable<CDevicesAccessor>(session, T::kDevices, more);
  if (SUCCEEDED(hr)) hr = ExchangeTable<CRecursiveTemplateFoldersAccessor>(session, T::kFolders, more);
  if (SUCCEEDED(hr)) hr = ExchangeTable<CDataItemsAccessor>(session, T::kDataItemsRoot, more);
  if (SUCCEEDED(hr)) hr = ExchangeTable<CDataItemsAccessor>(session, T::kDataItems, more);
  return FAILED(hr) ? hr : S_OK;
}

template <class TRecord>
HRESULT CQuarnelMemoryAS::ExchangeTable(const CSession& session, EAddressSpaceTable table, bool incremental) {
  const HRESULT hr = DeletionPass(session, table, incremental);
  return FAILED(hr) ? hr : RowsPass<TRecord>(session, table, incremental);
}

HRESULT CQuarnelMemoryAS::DeletionPass(const CSession& session, EAddressSpaceTable table, bool incremental) {
  STableState& state = m_tables[static_cast<int>(table)];
  CComQIPtr<IKeldaConfigurationTables> tables(Configuration());
  LPCWSTR name = Info(table).name;
  LONG current = 0;
  if (tables) tables->GetSequence((std::wstring(L"$Del$") + name).c_str(), &current);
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
  hr = loader.Open(session, tableID, state.lastDeleted + 1, current);
  if (FAILED(hr)) {
    ReportError(nullptr, L"Failed opening deleted loader for \"%ls\" in DBExchange.", name);
    return hr;
  }
  // Deletions up to the first that really failed count as done; that one is tried again.
  LONG lastDone = state.lastDeleted;
  hr = loader.Load(state.nodes, current, &lastDone);
  state.lastDeleted = std::max(state.lastDeleted, lastDone);
  if (FAILED(hr)) ReportError(nullptr, L"Failed loading deleted rows of \"%ls\" in DBExchange.", name);
  return hr;
}

template <class TRecord>
HRESULT CQuarnelMemoryAS::RowsPass(const CSession& session, EAddressSpaceTable table, bool incremental) {
  STableState& state = m_tables[static_cast<int>(table)];
  CComQIPtr<IKeldaConfigurationTables> tables(Configuration());
  LPCWSTR name = Info(table).name;
  LONG current = 0;
  if (tables) tables->GetSequence((std::wstring(L"$") + name).c_str(), &current);
  if (!incremental) {
    state.nodes.Clear();
    state.lastLoaded = 0;
  }
  LONG from = 0;
  LONG to = 0;
  if (!STablePass::Window(incremental, current, state.lastLoaded, &from, &to)) return S_OK;
  std::vector<TRecord> deferred;
  CAddressSpaceRowLoader<TRecord> loader(*this, table, deferred);
  loader.SetWarningSink(
      [](void* context, const std::wstring& tableName, LONG row) {
        static_cast<CQuarnelMemoryAS*>(context)->ReportError(
            nullptr, L"Skipped row %ld of \"%ls\" in DBExchange: a value could not be read whole.",
            static_cast<long>(row), tableName.c_str());
      },
      this);
  HRESULT hr = loader.Open(session, name, from, to);
  if (FAILED(hr)) {
    ReportError(nullptr, L"Failed opening loader for \"%ls\" in DBExchange.", name);
    return hr;
  }
  hr = loader.Load();
  // Folders whose enclosing folder came later in the window, retried while any finds it.
  for (bool progress = true; SUCCEEDED(hr) && !deferred.empty() && progress;) {
    std::vector<TRecord> waiting;
    waiting.swap(deferred);
    for (const TRecord& record : waiting) {
      bool again = false;
      hr = ApplyRow(table, record, &again);
      if (FAILED(hr)) break;
      if (again) deferred.push_back(record);
    }
    progress = deferred.size() < waiting.size();
  }
  if (SUCCEEDED(hr) && !deferred.empty()) {
    ReportError(nullptr, L"Failed to find recursive parent in DBExchange.");
    hr = E_INVALIDARG;
  }
  if (FAILED(hr)) {
    ReportError(nullptr, L"Failed loading rows in DBExchange.");
    return hr;
  }
  state.lastLoaded = STablePass::Advanced(current, state.lastLoaded);
  return S_OK;
}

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
    return S_OK;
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
  m_registered.emplace_back(Info(table).name, record.m_ID);
  map.Set(record.m_ID, node);
  return S_OK;
}

template <class TRecord>
HRESULT CQuarnelMemoryAS::ApplyRow(EAddressSpaceTable table, const TRecord& record, bool* deferred) {
  *deferred = false;
  const STableInfo& info = Info(table);
  if (info.kind == ENodeKind::kClassRoot) {
    if constexpr (std::is_same_v<TRecord, CTemplateFoldersRootAccessor>) return ApplyClassRoot(table, record);
    return E_UNEXPECTED;
  }
  PositionMap& map = m_tables[static_cast<int>(table)].nodes;
  CComPtr<IKeldaMemoryNode> previous(map.Find(record.m_ID));
  if (previous) {
    LPWSTR current = nullptr;
    previous->GetName(&current);
    const bool same = current != nullptr && platform::text::ToWide(record.m_Name) == current;
    CoTaskMemFree(current);
    // Refreshed in place: the node keeps its parent, even when the row names another now.
    if (same) {
      InitNode(previous.p, record, Configuration());
      return S_OK;
    }
  }
  // A new row, or a new name: a new node under the parent the row names.
  CComPtr<IKeldaMemoryBranch> parent;
  HRESULT hr = FindParent(table, record.m_ParentID, RecursiveParentOf(record), &parent, deferred);
  if (FAILED(hr) || *deferred) return hr;
  CComPtr<IKeldaMemoryNode> node;
  hr = NewNode(table, record, node);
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
  map.Set(record.m_ID, node);
  return S_OK;
}

HRESULT CQuarnelMemoryAS::FindParent(EAddressSpaceTable table, LONG parentID, LONG recursiveParentID,
                                     IKeldaMemoryBranch** parent, bool* deferred) {
  const STableInfo& info = Info(table);
  if (table == EAddressSpaceTable::kPorts) {
    if (!m_rootBranch) return E_UNEXPECTED;
    return m_rootBranch.CopyTo(parent);
  }
  if (recursiveParentID != 0) {
    IKeldaMemoryNode* found = m_tables[static_cast<int>(table)].nodes.Find(recursiveParentID);
    // Its enclosing folder may come later in this pass: the row waits for it.
    if (found == nullptr) {
      *deferred = true;
      return S_OK;
    }
    return found->QueryInterface(IID_IKeldaMemoryBranch, reinterpret_cast<void**>(parent));
  }
  IKeldaMemoryNode* found = m_tables[info.parent].nodes.Find(parentID);
  if (found == nullptr) {
    ReportError(nullptr, L"Failed to find parent or recursive parent in DBExchange.");
    return E_INVALIDARG;
  }
  return found->QueryInterface(IID_IKeldaMemoryBranch, reinterpret_cast<void**>(parent));
}

HRESULT CQuarnelMemoryAS::Replace(IKeldaMemoryNode* previous, IKeldaMemoryNode* replacement) {
  CComQIPtr<IKeldaMemoryLeaf> leaf(previous);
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
    CReadLock lock(GetAddressSpaceLock());
    auto& childBranches = from->Children<IKeldaMemoryBranch>();
    for (auto* entry = childBranches.After(nullptr); entry != nullptr; entry = childBranches.After(&entry->key))
      branches.emplace_back(entry->key.ToWide(), static_cast<IKeldaMemoryBranch*>(entry->node));
    auto& childLeaves = from->Children<IKeldaMemoryLeaf>();
    for (auto* entry = childLeaves.After(nullptr); entry != nullptr; entry = childLeaves.After(&entry->key))
      leaves.emplace_back(entry->key.ToWide(), static_cast<IKeldaMemoryLeaf*>(entry->node));
  }
  for (auto& [name, child] : branches) {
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
  IKeldaMemoryNode* found = map.Find(id);
  if (found == nullptr) return E_INVALIDARG;
  switch (Info(table).kind) {
    case ENodeKind::kClassRoot:
      if (FAILED(UnregisterClassBranch(Info(table).name, id))) {
        ReportError(nullptr, L"Failed removing node in DBExchange.");
        return E_INVALIDARG;
      }
      std::erase(m_registered, std::pair<std::wstring, LONG>(Info(table).name, id));
      break;
    case ENodeKind::kBranch:
      if (CComQIPtr<IKeldaMemoryBranch> branch(found); branch) branch->Invalidate(1, 1);
      break;
    case ENodeKind::kLeaf:
      if (CComQIPtr<IKeldaMemoryLeaf> leaf(found); leaf) leaf->Invalidate(0, 1);
      break;
  }
  map.Erase(id);
  return S_OK;
}
