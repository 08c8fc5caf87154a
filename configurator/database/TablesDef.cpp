/*
 * Turns a static list of table registrations into the tree of table definitions and answers
 * questions about them. The constructor creates the definitions, moves them into the tree,
 * flattens the unfolded tree into Tables, and then derives Lookups from the columns of those
 * tables; each stage reads the result of the one before. The tree owns the definitions, while
 * Tables and m_registered hold plain pointers into it. Searches by table name go through
 * FindTableLeaf, and the other operations walk Tables or Lookups in order.
 */
#include "configurator/database/TablesDef.h"

#include <strings.h>

#include "configurator/database/IConfigurationTree.h"
#include "configurator/database/QuarnelConfiguratorDBUpgManager.h"
#include "configurator/database/RootDAB.h"
#include "configurator/database/TableClasses.h"

namespace {

// One row describes one table, and make creates its definition from the row itself. In the rows
// below, rootFlag is 1 exactly where the parent is Root, and kind is 3 for tables that no other
// row names as parent and 2 for the rest.
struct SRegistration {
  const char* table;
  const char* parent;
  int kind;
  int rootFlag;
  std::unique_ptr<CDataAccessBase> (*make)(const SRegistration&);
  STableConstants constants;
};

// Each instantiation has the same signature, so its address fits the make field whatever class it
// creates. TTable needs a constructor that takes these six arguments.
template <class TTable>
std::unique_ptr<CDataAccessBase> Make(const SRegistration& registration) {
  return std::make_unique<TTable>(registration.table, registration.parent, registration.kind, registration.rootFlag,
                                  1, registration.constants);
}

// The tables of the configuration tree in the order the schema registers them.
const SRegistration kRegistrations[] = {
    {"AddressSpaceRoot", "Root", 2, 1, &Make<CGroupRootDAB>, {"CRootAccessor", 204, 5, 4, 4, nullptr}},
    {"ConversionsRoot", "Root", 2, 1, &Make<CGroupRootDAB>, {"CRootAccessor", 204, 6, 5, 5, nullptr}},
    {"DeviceParametersRoot", "Root", 2, 1, &Make<CGroupRootDAB>, {"CRootAccessor", 204, 7, 6, 6, nullptr}},
    {"SimulationSignalsRoot", "Root", 2, 1, &Make<CGroupRootDAB>, {"CRootAccessor", 204, 8, 7, 7, nullptr}},
    {"AlarmDefinitionsRoot", "Root", 2, 1, &Make<CGroupRootDAB>, {"CRootAccessor", 204, 9, 8, 8, nullptr}},
    {"Conversions", "ConversionsRoot", 3, 0, &Make<CConversionsDAB>,
     {"CConversionsAccessor", 40503, 10, 9, 9, "CConversionView"}},
    {"DeviceParameters", "DeviceParametersRoot", 3, 0, &Make<CDeviceParametersDAB>,
     {"CDeviceParametersAccessor", 207, 11, 10, 10, "CDeviceParametersView"}},
    {"SimulationSignals", "SimulationSignalsRoot", 3, 0, &Make<CSimulationSignalsDAB>,
     {"CSimulationSignalsAccessor", 40504, 12, 11, 11, "CSignalView"}},
    {"LimitAlarmDefinitions", "AlarmDefinitionsRoot", 3, 0, &Make<CLimitAlarmDefinitionsDAB>,
     {"CLimitAlarmDefinitionsAccessor", 40501, 13, 12, 12, "CLimitAlarmView"}},
    {"DigitalAlarmDefinitions", "AlarmDefinitionsRoot", 3, 0, &Make<CDigitalAlarmDefinitionsDAB>,
     {"CDigitalAlarmDefinitionsAccessor", 40500, 14, 13, 13, "CDigitalAlarmView"}},
    {"Ports", "AddressSpaceRoot", 2, 0, &Make<CPortsDAB>, {"CPortsAccessor", 200, 1, 0, 0, "CPortView"}},
    {"Devices", "Ports", 2, 0, &Make<CDevicesDAB>, {"CDevicesAccessor", 201, 2, 1, 1, "CDeviceView"}},
    {"Folders", "Devices", 2, 0, &Make<CFoldersDAB>,
     {"CRecursiveTemplateFoldersAccessor", 40502, 3, 2, 14, "CFolder1View"}},
    {"DataItemsRoot", "Devices", 3, 0, &Make<CDataItemsDAB>, {"CDataItemsAccessor", 203, 4, -1, -1, "CDataItemView"}},
    {"DataItems", "Folders", 3, 0, &Make<CDataItemsDAB>, {"CDataItemsAccessor", 203, 4, -1, -1, "CDataItemView"}},
    {"TemplatesRoot", "Root", 2, 1, &Make<CGroupRootDAB>, {"CRootAccessor", 204, 15, 4, 4, nullptr}},
    {"Template1FoldersRoot", "TemplatesRoot", 2, 0, &Make<CTemplateFoldersRootDAB>,
     {"CTemplateFoldersRootAccessor", 1112, 16, 17, 18, "CTemplateFolderRootView"}},
    {"Template2FoldersRoot", "TemplatesRoot", 2, 0, &Make<CTemplateFoldersRootDAB>,
     {"CTemplateFoldersRootAccessor", 1113, 17, 19, 20, "CTemplateFolderRootView"}},
    {"Template1Folders", "Template1FoldersRoot", 2, 0, &Make<CTemplateFoldersDAB>,
     {"CTemplateFoldersAccessor", 40502, 18, 2, 14, "CTemplateFolderView"}},
    {"Template2Folders", "Template2FoldersRoot", 2, 0, &Make<CTemplateFoldersDAB>,
     {"CTemplateFoldersAccessor", 40502, 19, 2, 14, "CTemplateFolderView"}},
    {"Template1DataItemsRoot", "Template1FoldersRoot", 3, 0, &Make<CDataItemsDAB>,
     {"CDataItemsAccessor", 203, 20, 3, 3, "CDataItemView"}},
    {"Template1DataItems", "Template1Folders", 3, 0, &Make<CDataItemsDAB>,
     {"CDataItemsAccessor", 203, 20, 3, 3, "CDataItemView"}},
    {"Template2DataItemsRoot", "Template2FoldersRoot", 3, 0, &Make<CTemplate2DataItemsDAB>,
     {"CTessalyClassBranch2DataItemsAccessor", 1119, 21, 3, 3, "CTemplate2DataItemView"}},
    {"Template2DataItems", "Template2Folders", 3, 0, &Make<CTemplate2DataItemsDAB>,
     {"CTessalyClassBranch2DataItemsAccessor", 1119, 21, 3, 3, "CTemplate2DataItemView"}},
};

}  // namespace

CTablesDef::CTablesDef() {
  std::vector<std::unique_ptr<CDataAccessBase>> definitions;
  // Root has to come first, because BuildAccessTree takes the front element as the top of the
  // tree.
  definitions.push_back(std::make_unique<CRootDAB>());
  UpgradeManager = std::make_unique<CQuarnelConfiguratorDBUpgManager>();
  for (const SRegistration& registration : kRegistrations) definitions.push_back(registration.make(registration));
  // The pointers are noted before ownership moves into the tree and before the folders are
  // unfolded, which keeps the clones out of this list.
  for (const auto& definition : definitions) m_registered.push_back(definition.get());
  BuildAccessTree(definitions);
  CollectLookups();
  BuildLookupChains();
}

CTablesDef::~CTablesDef() = default;

// The parent named by a registration has to be a table in the tree, since definitions left over
// after BuildChildren are destroyed here.
void CTablesDef::BuildAccessTree(std::vector<std::unique_ptr<CDataAccessBase>>& definitions) {
  // Moving the front element out leaves a null pointer in its slot, so BuildChildren receives a
  // vector whose first entry is empty.
  AccessTree = std::make_unique<CDABBranch>(std::move(definitions.front()), nullptr);
  AccessTree->BuildChildren(definitions);
  // A definition no parent took has no place in the tree.
  definitions.clear();
  // Unfolding comes before collecting so that Tables includes the clones: 25 registered
  // definitions become 61.
  AccessTree->UnfoldRecursive();
  Tables.clear();
  AccessTree->CollectDefinitions(Tables);
}

// Creates one lookup for each distinct table name and adds every referring column to it. Devices
// and Folders both refer to Template1FoldersRoot, for example, and so share one lookup.
void CTablesDef::CollectLookups() {
  for (CDataAccessBase* table : Tables) {
    ULONG count = 0;
    const DAColumnDesc* columns = table->GetColumns(&count);
    for (ULONG i = 0; columns != nullptr && i < count; ++i) {
      if (columns[i].LookupTable.empty()) continue;
      CLookupDef* lookup = FindLookupDef(columns[i].LookupTable);
      if (lookup == nullptr) {
        Lookups.push_back(std::make_unique<CLookupDef>(columns[i].LookupTable));
        // The pointer stays valid when Lookups grows, because the vector moves the owning pointers
        // and not the lookups themselves.
        lookup = Lookups.back().get();
      }
      lookup->AddReference(table, static_cast<int>(i));
    }
  }
}

void CTablesDef::BuildLookupChains() {
  for (const auto& lookup : Lookups) GetParentChain(lookup->Chain, lookup->ReferencedTable);
}

CDataAccessBase* CTablesDef::FindTable(const std::string& tableName) const {
  CDABLeaf* leaf = FindTableLeaf(tableName);
  return leaf != nullptr ? leaf->Definition() : nullptr;
}

// Walks up from the named table and puts each parent in front, so Devices gives Root,
// AddressSpaceRoot, Ports, Devices. An unknown name adds nothing.
void CTablesDef::GetParentChain(std::vector<CDataAccessBase*>& list, const std::string& tableName) const {
  std::vector<CDataAccessBase*> chain;
  for (CDataAccessBase* table = FindTable(tableName); table != nullptr; table = FindTable(table->ParentTableName)) {
    chain.insert(chain.begin(), table);
    // A table without a parent name is the top, so the walk stops before searching for an empty
    // name.
    if (table->ParentTableName.empty()) break;
  }
  list.insert(list.begin(), chain.begin(), chain.end());
}

// The first table of the type decides: if it lacks the column, later tables of the same type are
// not tried.
const DAColumnDesc* CTablesDef::FindColumnByObjectType(const std::string& column, int objectTypeId) const {
  for (CDataAccessBase* table : Tables) {
    if (table->ObjectTypeId == objectTypeId) return table->FindColumn(column);
  }
  return nullptr;
}

// Names that differ only in case share one lookup, whereas FindTable needs the exact spelling.
CLookupDef* CTablesDef::FindLookupDef(const std::string& tableName) const {
  for (const auto& lookup : Lookups) {
    if (strcasecmp(lookup->ReferencedTable.c_str(), tableName.c_str()) == 0) return lookup.get();
  }
  return nullptr;
}

void CTablesDef::ResetUpToDateFlags() {
  for (CDataAccessBase* table : Tables) table->SetUpToDate(false);
}

void CTablesDef::UpdateDependentItems(IConfigurationTree& document) {
  for (const auto& lookup : Lookups) lookup->LoadLookupTargets(document);
}

void CTablesDef::ResetStructureCheck() {
  for (CDataAccessBase* table : Tables) table->ResetStructureCheck();
}

// missingColumns must be empty on entry. It isn't cleared here, and its content decides whether a
// failed table counts as incomplete or as missing.
bool CTablesDef::CheckStructure(const CSession& session, std::vector<std::string>& missingColumns,
                                std::vector<std::string>& missingTables) {
  for (CDataAccessBase* table : Tables) {
    if (table->CheckTableStructure(session, missingColumns)) continue;
    // Column names were reported, so the table exists but is incomplete; missingTables then holds
    // just its name.
    if (!missingColumns.empty()) {
      missingTables.clear();
      missingTables.push_back(table->TableName);
      return false;
    }
    missingTables.push_back(table->TableName);
    return false;
  }
  return true;
}
