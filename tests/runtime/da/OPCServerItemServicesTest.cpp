// The DA server object's services without a group of the client's: the configuration's
// persistence, the browse position, item properties and reads and writes by item ID, through the
// published interfaces with their argument errors and result codes.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/automation/oleauto.h"
#include "platform/com/persist.h"
#include "platform/dcom/DcomCaller.h"
#include "runtime/addressspace/OPCAddressSpace.h"
#include "runtime/core/util/Counters.h"
#include "runtime/core/util/CreateComObject.h"
#include "runtime/core/values/OPCStructUtils.h"
#include "runtime/da/OPCServer.h"
#include "tests/runtime/da/DAItemServicesScenario.h"
#include "tests/runtime/da/DAServerTestSupport.h"

namespace quarnel::test {
namespace {

namespace fs = std::filesystem;

// For calls that must fail but whose exact code is left open. FAILED looks at the sign of the
// HRESULT only, so S_FALSE counts as a success here and fails the check; the expression's text is
// added to the message.
#define EXPECT_FAILED(expression) EXPECT_TRUE(FAILED(expression)) << #expression

// Fixture with a client's server object in m_server, on which the tests query the interface they
// need. Many tests compare counters before and after a call, so a helper that itself calls the
// server must not run between a baseline and its check unless its calls are counted in.
class OPCServerItemServicesTest : public DAServerFixture {
 protected:
  void SetUp() override {
    DAServerFixture::SetUp();
    m_server = CreateServer();
    ASSERT_TRUE(m_server);
  }
  // The server goes first, then the folder its Load calls may have pointed into. The folder exists
  // only if a test called Folder(); remove_all deletes symbolic links themselves, not what they
  // point to.
  void TearDown() override {
    m_server.Release();
    if (!m_folder.empty()) fs::remove_all(m_folder);
    DAServerFixture::TearDown();
  }

  // A fresh folder of this test's own for the paths a client hands to Load.
  fs::path Folder() {
    // Made at the first call and kept for the rest of the test. The process ID keeps test
    // processes running side by side apart; tests in the same process get the same name again,
    // which TearDown has removed in between.
    if (m_folder.empty()) {
      m_folder = fs::temp_directory_path() / ("quarnel-persist-" + std::to_string(::getpid()));
      fs::create_directories(m_folder);
    }
    return m_folder;
  }

  // Whether this build's groups read synchronously, which reads by item ID and property values
  // go through.
  bool GroupsReadSynchronously() {
    // Adds a group, asks it for IOPCSyncIO2 and removes it again. The io pointer still refers to
    // the group at that moment, so the removal is forced. The probe makes and removes a group of
    // its own, so the tests call it before they take their baselines or after they have checked
    // the counters.
    OPCHANDLE handle = 0;
    CComPtr<IUnknown> group;
    EXPECT_EQ(AddGroup(m_server, L"Probe", &handle, &group), S_OK);
    CComQIPtr<IOPCSyncIO2> io(group);
    group.Release();
    EXPECT_EQ(m_server->RemoveGroup(handle, TRUE), S_OK);
    return io != nullptr;
  }

  // A memory item that serves reads and writes of its own value.
  static void MakeManual(const std::wstring& itemID) {
    // The ASSERT returns from this helper only: a failure is recorded, but the calling test goes
    // on.
    CComQIPtr<IKeldaMemoryDataItem> data(FindRunningLeaf(itemID));
    ASSERT_TRUE(data && data->SetManual(1) == S_OK);
  }

  // The number of groups as the server reports it. The status block and its vendor text belong to
  // the caller and are freed here, the text first because the block holds the pointer to it.
  // Without a status the failure is already recorded and ~0u stands in for the count.
  DWORD GroupCount() {
    OPCSERVERSTATUS* status = nullptr;
    EXPECT_EQ(m_server->GetStatus(&status), S_OK);
    if (status == nullptr) return ~0u;
    const DWORD count = status->dwGroupCount;
    CoTaskMemFree(status->szVendorInfo);
    CoTaskMemFree(status);
    return count;
  }

  CComPtr<IOPCServer> m_server;
  fs::path m_folder;
};

// A client's server object that notes the state and the items of each of its groups as the group
// is being removed: a read or write by item ID makes a group that lives only inside the call, and
// the call removes it through the server's own RemoveGroup once the read or write is done.
class CRemovalNotingServer : public COPCServer {
 public:
  // One removed group as it stood just before its removal: its own active state and a text for
  // each item, in the form ItemsOf gives, such as "Plant.Level inactive 0".
  struct SRemoved {
    bool active;
    std::vector<std::wstring> items;
  };

  // Notes the group first and then hands over to the base class, since the group can no longer be
  // looked up by its handle afterwards. A handle that finds no group adds no entry; the base class
  // gives the result either way.
  HRESULT _RemoveGroup(OPCHANDLE serverHandle, BOOL force) override {
    {
      // Let go before the removal, which is not forced and so minds the group's references.
      CComPtr<IKeldaDAGroup> group;
      if (GetGroupByHandle(serverHandle, &group) == S_OK)
        removed.push_back({GroupState(group).active, ItemsOf(CComQIPtr<IOPCItemMgt>(group))});
    }
    return COPCServer::_RemoveGroup(serverHandle, force);
  }

  // One entry for each group found at its removal, in the order of the removals. It grows until
  // the test clears it.
  std::vector<SRemoved> removed;
};

// Checks the result of GetCurFile and gives the name as a string, freeing the copy the call handed
// out. A null name becomes an empty string, and CoTaskMemFree accepts null.
std::wstring CurrentFile(IPersistFile* file, HRESULT expected) {
  LPOLESTR name = nullptr;
  EXPECT_EQ(file->GetCurFile(&name), expected);
  std::wstring text = name != nullptr ? name : L"";
  CoTaskMemFree(name);
  return text;
}

TEST_F(OPCServerItemServicesTest, PersistenceAnswersAsTheConfigurationDoes) {
  CComQIPtr<IPersistFile> file(m_server);
  ASSERT_TRUE(file);
  CComQIPtr<IPersist> persist(m_server);
  ASSERT_TRUE(persist);
  CLSID clsid = CLSID_QuarnelServer;
  EXPECT_EQ(persist->GetClassID(&clsid), E_NOTIMPL);
  EXPECT_TRUE(m_trace.Contains("Entering IPersist::GetClassID"));
  EXPECT_EQ(file->IsDirty(), S_FALSE);
  // Saving is not offered, yet SaveCompleted, a mere notification, is answered with S_OK.
  EXPECT_EQ(file->Save(L"x.mdb", TRUE), E_NOTIMPL);
  EXPECT_EQ(file->SaveCompleted(L"x.mdb"), S_OK);
  // The component's start loaded the database of the settings.
  EXPECT_FALSE(CurrentFile(file, S_OK).empty());
  // Five IDs for the five methods called above, each called exactly once. The one call of
  // GetCurFile is made inside CurrentFile, so a second use of that helper in this test would break
  // the count.
  for (DWORD id : {62, 63, 65, 66, 67}) EXPECT_EQ(Counter(id), 1u) << id;
}

TEST_F(OPCServerItemServicesTest, LoadOfAMissingFileFailsQuietlyAndKeepsTheName) {
  CComQIPtr<IPersistFile> file(m_server);
  const std::wstring missing = (Folder() / "missing.mdb").wstring();
  // S_FALSE is a success code, so a client that tests only for failure sees none. The name is
  // recorded although nothing was loaded, unlike the paths refused with E_INVALIDARG in the next
  // test.
  EXPECT_EQ(file->Load(missing.c_str(), 0), S_FALSE);
  EXPECT_EQ(CurrentFile(file, S_OK), missing);
}

TEST_F(OPCServerItemServicesTest, LoadRefusesWhatIsNoRegularFileAndNeverRecordsIt) {
  const fs::path folder = Folder();
  const fs::path fifo = folder / "pipe.mdb";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directory(folder / "folder.mdb");
  // The links reach the same folder and FIFO under another name, so that a link is shown to be no
  // way round the refusal.
  fs::create_symlink(folder / "folder.mdb", folder / "link-to-folder.mdb");
  fs::create_symlink(fifo, folder / "link-to-pipe.mdb");
  const std::wstring longName(5000, L'a');
  CComQIPtr<IPersistFile> file(m_server);
  // The baselines: the name recorded at the start, and the count of Load calls before the loop.
  const std::wstring loaded = CurrentFile(file, S_OK);
  const ULONG loads = Counter(64);
  // A FIFO opened for reading would block the call for good: the refusal must come before any open.
  for (const std::wstring& path : {fifo.wstring(), (folder / "folder.mdb").wstring(),
                                   (folder / "link-to-folder.mdb").wstring(), (folder / "link-to-pipe.mdb").wstring(),
                                   std::wstring(L"/dev/null"), longName}) {
    EXPECT_EQ(file->Load(path.c_str(), 0), E_INVALIDARG) << path.size();
  }
  // Each of the six paths counts as a call although it was refused: the counter tells of calls,
  // not of successful loads.
  EXPECT_EQ(Counter(64), loads + 6);
  EXPECT_EQ(CurrentFile(file, S_OK), loaded);
}

// A client that may not load is refused before its path is looked at: whether a path exists, and
// what it is, for the server's user is none of its business.
TEST_F(OPCServerItemServicesTest, LoadRefusesAClientThatMayNotLoadWhateverThePath) {
  const fs::path folder = Folder();
  fs::create_directory(folder / "folder.mdb");
  CComQIPtr<IPersistFile> file(m_server);
  const std::wstring loaded = CurrentFile(file, S_OK);
  // The scope is given the address of caller, so caller is declared first and, as locals are
  // destroyed in reverse order, outlives it. Everything up to the end of the test then runs as
  // this remote user.
  platform::dcom::SDcomCaller caller;
  caller.user = L"viewer";  // not among the remote administrators
  caller.address = "192.0.2.7";
  platform::dcom::CDcomCallerScope scope(&caller);
  // To a client that may load, the folder and the device would answer E_INVALIDARG and the missing
  // file S_FALSE, as the tests above show. Here the three must give the same code, or the
  // difference would tell the client what exists.
  for (const fs::path& path : {folder / "folder.mdb", folder / "missing.mdb", fs::path("/dev/null")})
    EXPECT_EQ(file->Load(path.wstring().c_str(), 0), E_ACCESSDENIED) << path;
  EXPECT_EQ(file->Load(std::wstring(5000, L'a').c_str(), 0), E_ACCESSDENIED);
  EXPECT_EQ(CurrentFile(file, S_OK), loaded);
}

TEST_F(OPCServerItemServicesTest, BrowsePositionResultCodes) {
  CComQIPtr<IOPCBrowseServerAddressSpace> browse(m_server);
  ASSERT_TRUE(browse);
  // Starts at the other organization, so the check below shows that the call really wrote its
  // answer.
  OPCNAMESPACETYPE organization = OPC_NS_FLAT;
  EXPECT_EQ(browse->QueryOrganization(nullptr), E_INVALIDARG);
  EXPECT_EQ(browse->QueryOrganization(&organization), S_OK);
  EXPECT_EQ(organization, OPC_NS_HIERARCHIAL);

  // The position starts at the root, which has nothing above it: E_FAIL, not an argument error. An
  // empty name with OPC_BROWSE_TO means the root and succeeds, while a null name is refused.
  EXPECT_EQ(browse->ChangeBrowsePosition(OPC_BROWSE_UP, L""), E_FAIL);
  EXPECT_EQ(browse->ChangeBrowsePosition(OPC_BROWSE_TO, L""), S_OK);
  EXPECT_EQ(browse->ChangeBrowsePosition(OPC_BROWSE_TO, nullptr), E_INVALIDARG);
  EXPECT_EQ(browse->ChangeBrowsePosition(OPC_BROWSE_DOWN, L"NoSuchBranch"), E_INVALIDARG);
  EXPECT_EQ(browse->ChangeBrowsePosition(OPC_BROWSE_TO, L"No.Such.Branch"), E_INVALIDARG);
  // The defined directions are 1 to 3 (up, down, to), so 4 is the first value beyond them.
  EXPECT_EQ(browse->ChangeBrowsePosition(static_cast<OPCBROWSEDIRECTION>(4), L"x"), E_INVALIDARG);
  const std::wstring longName(4097, L'a');
  EXPECT_EQ(browse->ChangeBrowsePosition(OPC_BROWSE_DOWN, longName.c_str()), E_INVALIDARG);

  // A pointer that is neither null nor valid: only a call that clears its output on failure passes
  // the check for nullptr. A client that freed the output after a failure would otherwise free
  // garbage.
  LPWSTR itemID = reinterpret_cast<LPWSTR>(1);
  EXPECT_EQ(browse->GetItemID(const_cast<LPWSTR>(L"NoSuchItem"), &itemID), E_INVALIDARG);
  EXPECT_EQ(itemID, nullptr);
  EXPECT_EQ(browse->GetItemID(nullptr, nullptr), E_INVALIDARG);

  LPENUMSTRING paths = nullptr;
  EXPECT_EQ(browse->BrowseAccessPaths(L"Any", &paths), E_NOTIMPL);
  EXPECT_EQ(paths, nullptr);
  // Refused calls count too: two of QueryOrganization, one with a null pointer, and seven of
  // ChangeBrowsePosition, of which only the move to the root succeeded.
  EXPECT_EQ(Counter(57), 2u);
  EXPECT_EQ(Counter(58), 7u);
}

// The names an enumeration lists, in its order.
std::vector<std::wstring> Names(IEnumString* names) {
  // Fetches one name at a time until Next answers other than S_OK, copying and then freeing each.
  // The enumerator is left at its end, so it needs a Reset before it can be listed again; a null
  // enumerator gives an empty list.
  std::vector<std::wstring> listed;
  LPOLESTR name = nullptr;
  ULONG fetched = 0;
  while (names != nullptr && names->Next(1, &name, &fetched) == S_OK) {
    listed.emplace_back(name);
    CoTaskMemFree(name);
  }
  return listed;
}

// Asks for the item ID of a name as seen from the current position and checks the result code. A
// null answer becomes "(none)", which keeps it apart from the empty ID that the root gives for an
// empty name.
std::wstring ItemIDAt(IOPCBrowseServerAddressSpace* browse, LPCWSTR name, HRESULT expected = S_OK) {
  LPWSTR itemID = nullptr;
  EXPECT_EQ(browse->GetItemID(const_cast<LPWSTR>(name), &itemID), expected) << (name != nullptr ? name : L"(null)");
  std::wstring text = itemID != nullptr ? itemID : L"(none)";
  CoTaskMemFree(itemID);
  return text;
}

TEST_F(OPCServerItemServicesTest, BrowsePositionMovesThroughTheTree) {
  AddMemoryItems({{L"Level", VT_R8}, {L"Flow", VT_I4}});
  CComQIPtr<IOPCBrowseServerAddressSpace> browse(m_server);
  EXPECT_EQ(ItemIDAt(browse, L""), L"");
  EXPECT_EQ(ItemIDAt(browse, L"Plant"), L"Plant");
  ASSERT_EQ(browse->ChangeBrowsePosition(OPC_BROWSE_DOWN, L"Plant"), S_OK);
  // A null or an empty name asks for the position's own ID, while a name is looked up below it: at
  // Plant, "Level" gives "Plant.Level".
  EXPECT_EQ(ItemIDAt(browse, nullptr), L"Plant");
  EXPECT_EQ(ItemIDAt(browse, L"Level"), L"Plant.Level");
  EXPECT_EQ(ItemIDAt(browse, L"Nothing", E_INVALIDARG), L"(none)");
  // Property nodes are not shown, so an item cannot be entered.
  EXPECT_EQ(browse->ChangeBrowsePosition(OPC_BROWSE_DOWN, L"Level"), E_INVALIDARG);
  // One step up reaches the root and the second fails, which also shows that the refused move into
  // Level left the position at Plant. Had it moved, the second step up would still have succeeded.
  EXPECT_EQ(browse->ChangeBrowsePosition(OPC_BROWSE_UP, L""), S_OK);
  EXPECT_EQ(browse->ChangeBrowsePosition(OPC_BROWSE_UP, L""), E_FAIL);
  ASSERT_EQ(browse->ChangeBrowsePosition(OPC_BROWSE_TO, L"Plant"), S_OK);
  EXPECT_EQ(ItemIDAt(browse, L""), L"Plant");
  EXPECT_EQ(browse->ChangeBrowsePosition(OPC_BROWSE_TO, L"Plant.Level"), E_INVALIDARG);
  EXPECT_EQ(ItemIDAt(browse, L""), L"Plant") << "a refused move keeps the position";
  ASSERT_EQ(browse->ChangeBrowsePosition(OPC_BROWSE_TO, L""), S_OK);
  EXPECT_EQ(ItemIDAt(browse, L""), L"");

  // A position left behind is freed at once: a client moving about for months piles none up.
  const auto live = ObjectCount(kObjectBranchPos).Live();
  // Each round makes four moves, 80 in all, and ends at the root, where the baseline was taken.
  // The count of live positions must therefore come back to exactly the same number, not merely
  // stay small.
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(browse->ChangeBrowsePosition(OPC_BROWSE_DOWN, L"Plant"), S_OK);
    ASSERT_EQ(browse->ChangeBrowsePosition(OPC_BROWSE_UP, L""), S_OK);
    ASSERT_EQ(browse->ChangeBrowsePosition(OPC_BROWSE_TO, L"Plant"), S_OK);
    ASSERT_EQ(browse->ChangeBrowsePosition(OPC_BROWSE_TO, L""), S_OK);
  }
  EXPECT_EQ(ObjectCount(kObjectBranchPos).Live(), live);
}

TEST_F(OPCServerItemServicesTest, BrowseOPCItemIDsListsFromTheBrowsePosition) {
  AddMemoryItems({{L"Level", VT_R8}, {L"Flow", VT_I4}});
  CComQIPtr<IOPCBrowseServerAddressSpace> browse(m_server);
  // One browse call: the position it starts from, its three criteria, the result code and the
  // names it should list, in any order.
  struct SCase {
    const char* name;
    LPCWSTR position;
    OPCBROWSETYPE type;
    LPCWSTR filter;
    VARTYPE dataType;
    HRESULT expected;
    std::vector<std::wstring> names;
  };
  // An empty filter and VT_EMPTY restrict nothing. A flat listing gives full item IDs such as
  // "Plant.Level", while branches and leaves come as names relative to the position, such as
  // "Flow". An empty result is S_FALSE, not an error.
  const std::vector<SCase> cases = {
      {"branches at the root", L"", OPC_BRANCH, L"", VT_EMPTY, S_OK, {L"Plant"}},
      {"no leaves at the root", L"", OPC_LEAF, L"", VT_EMPTY, S_FALSE, {}},
      {"flat from the root", L"", OPC_FLAT, L"", VT_EMPTY, S_OK, {L"Plant.Level", L"Plant.Flow"}},
      {"leaves of Plant by name", L"Plant", OPC_LEAF, L"F*", VT_EMPTY, S_OK, {L"Flow"}},
      {"leaves of Plant by type", L"Plant", OPC_LEAF, L"", VT_R8, S_OK, {L"Level"}},
      {"empty branch", L"Plant", OPC_BRANCH, L"", VT_EMPTY, S_FALSE, {}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    // OPC_BROWSE_TO takes a full position, so a case does not depend on where the one before it
    // left off.
    ASSERT_EQ(browse->ChangeBrowsePosition(OPC_BROWSE_TO, c.position), S_OK);
    LPENUMSTRING names = nullptr;
    ASSERT_EQ(browse->BrowseOPCItemIDs(c.type, c.filter, c.dataType, 0, &names), c.expected);
    ASSERT_NE(names, nullptr) << "an enumerator is returned even when it is empty";
    std::vector<std::wstring> listed = Names(names);
    std::vector<std::wstring> wanted = c.names;
    // Both lists are sorted because the order of an enumeration is not part of what is checked.
    std::sort(listed.begin(), listed.end());
    std::sort(wanted.begin(), wanted.end());
    EXPECT_EQ(listed, wanted);
    names->Release();
  }
  const std::wstring longFilter(4097, L'*');
  LPENUMSTRING names = reinterpret_cast<LPENUMSTRING>(1);
  // A call that fails must clear the output as well. That is why names starts at a value that is
  // not null.
  EXPECT_FAILED(browse->BrowseOPCItemIDs(OPC_FLAT, longFilter.c_str(), VT_EMPTY, 0, &names));
  EXPECT_EQ(names, nullptr);
}

// The enumerator BrowseOPCItemIDs hands out is a published one: each Next is counted and traced
// around its body, at the level its result gives.
TEST_F(OPCServerItemServicesTest, TheItemIDEnumeratorTracesEachNext) {
  AddMemoryItems({{L"Level", VT_R8}, {L"Flow", VT_I4}});
  CComQIPtr<IOPCBrowseServerAddressSpace> browse(m_server);
  CComPtr<IEnumString> names;
  ASSERT_EQ(browse->BrowseOPCItemIDs(OPC_FLAT, L"", VT_EMPTY, 0, &names), S_OK);
  // The cases share one enumerator over two items, so their order matters: the first takes one
  // name, the second asks for five and gets the one left, hence S_FALSE, and the third passes no
  // array. The level is the number expected in the leaving line: 100 for S_OK, 150 for S_FALSE,
  // 200 for a failure.
  const struct {
    ULONG count;
    bool array;
    HRESULT expected;
    const char* level;
    const char* element;
  } cases[] = {
      {1, true, S_OK, " 100 ", "HRESULT=0x00000000"},
      {5, true, S_FALSE, " 150 ", "HRESULT=0x00000001"},
      {1, false, E_INVALIDARG, " 200 ", "HRESULT=0x80070057"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.element);
    const ULONG before = Counter(86);
    m_trace.Clear();
    LPOLESTR taken[5] = {};
    // Stays 0 if the call fails without writing it, so the loop below frees exactly the names
    // handed out: one, one and none.
    ULONG fetched = 0;
    EXPECT_EQ(names->Next(c.count, c.array ? taken : nullptr, &fetched), c.expected);
    for (ULONG i = 0; i < fetched; ++i) CoTaskMemFree(taken[i]);
    EXPECT_EQ(Counter(86), before + 1);
    std::vector<std::string> lines = m_trace.Lines();
    // Only the lines about Next are kept, so that anything else traced meanwhile does not disturb
    // the count of two, one line on entry and one on leaving.
    std::erase_if(lines, [](const std::string& line) { return line.find("IEnumString::Next") == std::string::npos; });
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("Entering IEnumString::Next"), std::string::npos) << lines[0];
    // The entry line has level 100 in all three cases, as the result is not known yet; only the
    // leaving line takes the level of the result.
    EXPECT_NE(lines[0].find(" 100 "), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("Leaving IEnumString::Next"), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find(c.level), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find(c.element), std::string::npos) << lines[1];
  }
}

// A client may keep the enumerator after it released its server object, the component's last client.
TEST_F(OPCServerItemServicesTest, TheItemIDEnumeratorOutlivesItsServer) {
  AddMemoryItems({{L"Level", VT_R8}});
  CComPtr<IEnumString> names;
  {
    // The browse pointer lives in a block of its own. It refers to the server too, and would
    // otherwise keep it alive past the Release below.
    CComQIPtr<IOPCBrowseServerAddressSpace> browse(m_server);
    ASSERT_EQ(browse->BrowseOPCItemIDs(OPC_FLAT, L"", VT_EMPTY, 0, &names), S_OK);
  }
  m_server.Release();
  // Reset and a full listing make the enumerator work from its own data, not merely exist, after
  // the test has given up its last reference to the server. The Release in TearDown then finds a
  // null pointer and does nothing.
  EXPECT_EQ(names->Reset(), S_OK);
  EXPECT_EQ(Names(names), (std::vector<std::wstring>{L"Plant.Level"}));
}

TEST_F(OPCServerItemServicesTest, BrowseAndPropertiesForwardToTheAddressSpace) {
  const auto ids = AddMemoryItems({{L"Level", VT_R8}, {L"Flow", VT_I4}});
  CComQIPtr<IOPCBrowse> browse(m_server);
  ASSERT_TRUE(browse);
  std::vector<std::wstring> itemIDs = BrowseItemIDs(browse, L"Plant");
  std::sort(itemIDs.begin(), itemIDs.end());
  EXPECT_EQ(itemIDs, (std::vector<std::wstring>{L"Plant.Flow", L"Plant.Level"}));
  EXPECT_TRUE(BrowseItemIDs(browse, std::wstring(4097, L'a'), E_INVALIDARG).empty());

  CComQIPtr<IOPCItemProperties> properties(m_server);
  DWORD available = 0;
  DWORD* propertyIds = nullptr;
  LPWSTR* descriptions = nullptr;
  VARTYPE* types = nullptr;
  LPWSTR level = const_cast<LPWSTR>(ids[0].c_str());
  ASSERT_EQ(properties->QueryAvailableProperties(level, &available, &propertyIds, &descriptions, &types), S_OK);
  // Only a lower bound, so an item may have further properties. The first entry is property 1, the
  // canonical data type.
  ASSERT_GE(available, 6u);
  EXPECT_EQ(propertyIds[0], 1u);
  EXPECT_STREQ(descriptions[0], L"Item Canonical Data Type");
  // The caller owns the three arrays and each description, and the descriptions must go before the
  // array that holds their pointers.
  for (DWORD i = 0; i < available; ++i) CoTaskMemFree(descriptions[i]);
  CoTaskMemFree(propertyIds);
  CoTaskMemFree(descriptions);
  CoTaskMemFree(types);
  EXPECT_EQ(Counter(68), 1u);
  // Both browses count, the one refused for its overlong item ID included.
  EXPECT_EQ(Counter(72), 2u);
}

TEST_F(OPCServerItemServicesTest, GetItemPropertiesAnswersPerProperty) {
  if (!GroupsReadSynchronously()) GTEST_SKIP() << "groups offer no synchronous reads in this build";
  const auto ids = AddMemoryItems({{L"Level", VT_R8}});
  // Taken after the probe above, whose own group would otherwise be counted along. Each check at
  // the end compares with these values, so only the two property calls in between may move them.
  const DWORD groups = GroupCount();
  const ULONG removals = Counter(48);
  const ULONG groupReads = Counter(103);
  const ULONG itemAdds = Counter(90);
  const ULONG itemRemovals = Counter(92);
  CComQIPtr<IOPCItemProperties> properties(m_server);
  // One property the item has and one it lacks: the call as a whole gives S_FALSE, and the error
  // array tells which of the two failed.
  DWORD wanted[] = {1, 9999};
  VARIANT* values = nullptr;
  HRESULT* errors = nullptr;
  ASSERT_EQ(properties->GetItemProperties(const_cast<LPWSTR>(ids[0].c_str()), 2, wanted, &values, &errors), S_FALSE);
  EXPECT_EQ(errors[0], S_OK);
  EXPECT_EQ(values[0].vt, VT_I2);
  // Property 1 is itself a type number carried in a VT_I2: for this item the value is VT_R8, that
  // is 5.
  EXPECT_EQ(values[0].iVal, VT_R8);
  EXPECT_FAILED(errors[1]);
  EXPECT_EQ(values[1].vt, VT_EMPTY);
  for (int i = 0; i < 2; ++i) VariantClear(&values[i]);
  CoTaskMemFree(values);
  CoTaskMemFree(errors);
  // The DA 3.0 property list reads its values the same way.
  CComQIPtr<IOPCBrowse> browse(m_server);
  LPWSTR itemIDs[] = {const_cast<LPWSTR>(ids[0].c_str())};
  OPCITEMPROPERTIES* listed = nullptr;
  // TRUE asks for the values along with the list. Only then are the properties read, through a
  // hidden group like the one of GetItemProperties.
  ASSERT_EQ(browse->GetProperties(1, itemIDs, TRUE, 2, wanted, &listed), S_FALSE);
  ASSERT_EQ(listed[0].dwNumProperties, 2u);
  EXPECT_EQ(listed[0].pItemProperties[0].hrErrorID, S_OK);
  EXPECT_EQ(listed[0].pItemProperties[0].vValue.vt, VT_I2);
  EXPECT_FAILED(listed[0].pItemProperties[1].hrErrorID);
  for (DWORD j = 0; j < listed[0].dwNumProperties; ++j) {
    CoTaskMemFree(listed[0].pItemProperties[j].szItemID);
    CoTaskMemFree(listed[0].pItemProperties[j].szDescription);
    VariantClear(&listed[0].pItemProperties[j].vValue);
  }
  CoTaskMemFree(listed[0].pItemProperties);
  CoTaskMemFree(listed);
  EXPECT_EQ(GroupCount(), groups) << "the hidden groups are gone";
  // One hidden group for each of the two calls, GetItemProperties and GetProperties, so the
  // removals rise by exactly 2.
  EXPECT_EQ(Counter(48), removals + 2);
  // The hidden groups read as the server's own, counted as a group read but not traced as a client's.
  EXPECT_EQ(Counter(103), groupReads + 2);
  EXPECT_FALSE(m_trace.Contains("IOPCSyncIO::Read"));
  // Their items are added and removed through the group's toolkit: the removal is counted as the
  // client call, neither is traced as one.
  EXPECT_EQ(Counter(90), itemAdds);
  EXPECT_EQ(Counter(92), itemRemovals + 2);
  EXPECT_FALSE(m_trace.Contains("IOPCItemMgt::"));
  // An unknown item fails the whole call instead of filling the error array. The two pointers
  // still hold the addresses freed above, so the null check also shows that a failing call resets
  // its output.
  HRESULT whole = properties->GetItemProperties(const_cast<LPWSTR>(L"Plant.Nothing"), 2, wanted, &values, &errors);
  EXPECT_TRUE(whole == OPC_E_UNKNOWNITEMID || whole == OPC_E_INVALIDITEMID) << std::hex << whole;
  EXPECT_EQ(values, nullptr);
}

// An answer of IOPCBrowse::GetProperties for one item.
void FreeListed(OPCITEMPROPERTIES* listed) {
  // The first call frees what the entry holds and the second the array itself; the other way round
  // would read freed memory. It handles the one entry of a call for one item.
  COPCAddressSpace::FreeItemProperties(listed);
  CoTaskMemFree(listed);
}

TEST_F(OPCServerItemServicesTest, AFailedPropertyValueMarksItsItemInTheDA3PropertyList) {
  if (!GroupsReadSynchronously()) GTEST_SKIP() << "groups offer no synchronous reads in this build";
  const auto ids = AddMemoryItems({{L"Level", VT_R8}});
  CComQIPtr<IOPCBrowse> browse(m_server);
  LPWSTR itemIDs[] = {const_cast<LPWSTR>(ids[0].c_str())};
  // The canonical type reads well; the value of a memory item without a device value does not.
  DWORD wanted[] = {1, 2};
  OPCITEMPROPERTIES* listed = nullptr;
  // Without values nothing is read, so both properties are good. The same request with TRUE below
  // reads them, and property 2 fails.
  ASSERT_EQ(browse->GetProperties(1, itemIDs, FALSE, 2, wanted, &listed), S_OK);
  EXPECT_EQ(listed[0].hrErrorID, S_OK) << "the address space knows both properties";
  FreeListed(listed);
  ASSERT_EQ(browse->GetProperties(1, itemIDs, TRUE, 2, wanted, &listed), S_OK);
  ASSERT_EQ(listed[0].dwNumProperties, 2u);
  EXPECT_EQ(listed[0].pItemProperties[0].hrErrorID, S_OK);
  EXPECT_EQ(listed[0].pItemProperties[1].hrErrorID, OPC_E_INVALID_PID);
  // The failed value turns the item's own code into S_FALSE, while the call still returns S_OK. A
  // client has to look at the codes of the item and its properties to notice it.
  EXPECT_EQ(listed[0].hrErrorID, S_FALSE);
  FreeListed(listed);
}

TEST_F(OPCServerItemServicesTest, NoHiddenGroupOutlivesAFailingPropertyRead) {
  if (!GroupsReadSynchronously()) GTEST_SKIP() << "groups offer no synchronous reads in this build";
  const auto ids = AddMemoryItems({{L"Level", VT_R8}});
  CComQIPtr<IOPCItemProperties> properties(m_server);
  // A property with an item ID of its own (EU units).
  const std::wstring propertyItemID = PropertyItemID(m_server, ids[0], 100);
  ASSERT_FALSE(propertyItemID.empty());
  // One call for a single property: its result, the property's own error, and by how much the
  // counts of group reads and item removals should rise. The removal of the group is not a column,
  // since it is the same 1 in each case.
  struct Case {
    std::wstring itemID;
    DWORD propertyId;
    HRESULT answer;
    HRESULT error;  // the property's, when the call succeeds
    ULONG reads;
    ULONG itemRemovals;
  };
  // The memory item has no device value: its value property is accepted and its read fails.
  const Case cases[] = {
      {ids[0], 2, S_FALSE, OPC_E_INVALID_PID, 1, 1},
      {ids[0], 101, S_FALSE, OPC_E_INVALID_PID, 0, 0},  // accepted none: no read follows
      {L"Plant.Nothing", 1, OPC_E_UNKNOWNITEMID, S_OK, 0, 0},
      {propertyItemID, 1, E_NOTIMPL, S_OK, 0, 0},  // a property has no properties of its own
  };
  for (const Case& c : cases) {
    // Narrowing character by character is enough for a message, as these IDs are plain ASCII.
    SCOPED_TRACE(testing::Message() << std::string(c.itemID.begin(), c.itemID.end()) << " " << c.propertyId);
    const DWORD groups = GroupCount();
    const ULONG groupRemovals = Counter(48), reads = Counter(103), itemRemovals = Counter(92);
    DWORD wanted[] = {c.propertyId};
    VARIANT* values = nullptr;
    HRESULT* errors = nullptr;
    EXPECT_EQ(properties->GetItemProperties(const_cast<LPWSTR>(c.itemID.c_str()), 1, wanted, &values, &errors),
              c.answer);
    // S_FALSE is a success code, so the first two cases come with arrays, holding the property's
    // error and an empty value. The failing cases must leave both pointers null.
    if (SUCCEEDED(c.answer) && values != nullptr && errors != nullptr) {
      EXPECT_EQ(errors[0], c.error);
      EXPECT_EQ(values[0].vt, VT_EMPTY);
    } else {
      EXPECT_EQ(values, nullptr);
      EXPECT_EQ(errors, nullptr);
    }
    // No VariantClear is needed first: the value was checked to be VT_EMPTY and owns nothing.
    CoTaskMemFree(values);
    CoTaskMemFree(errors);
    EXPECT_EQ(GroupCount(), groups);
    // A hidden group is made and removed in each case, even for an unknown item. Reads and item
    // removals follow only if the group accepted the property: 1 and 1 for property 2, none for
    // property 101.
    EXPECT_EQ(Counter(48), groupRemovals + 1);
    EXPECT_EQ(Counter(103), reads + c.reads);
    EXPECT_EQ(Counter(92), itemRemovals + c.itemRemovals);
  }
  EXPECT_FALSE(m_trace.Contains("IOPCItemMgt::"));
}

// Runs the shared client scenario directly on this test's server object. The scenario gets only
// the server pointer, so the items are put into the address space first.
TEST_F(OPCServerItemServicesTest, ClientScenarioInTheServersProcess) {
  AddMemoryItems({{L"Level", VT_R8}, {L"Flow", VT_I4}});
  RunItemServicesScenario(m_server);
}

TEST_F(OPCServerItemServicesTest, GetItemIDFindsAFullyQualifiedItemAnywhere) {
  const auto ids = AddMemoryItems({{L"Level", VT_R8}});
  CComQIPtr<IOPCBrowseServerAddressSpace> browse(m_server);
  LPWSTR itemID = nullptr;
  // The position is still the root, where no item called Level is directly in reach. The full ID
  // "Plant.Level" is found all the same and comes back unchanged.
  ASSERT_EQ(browse->GetItemID(const_cast<LPWSTR>(ids[0].c_str()), &itemID), S_OK);
  EXPECT_STREQ(itemID, ids[0].c_str());
  CoTaskMemFree(itemID);
}

TEST_F(OPCServerItemServicesTest, GetItemPropertiesArgumentErrors) {
  CComQIPtr<IOPCItemProperties> properties(m_server);
  ASSERT_TRUE(properties);
  DWORD ids[] = {1, 2};
  // Both outputs start at values that are not null, so the checks after the first refused call
  // show that they were cleared.
  VARIANT* values = reinterpret_cast<VARIANT*>(1);
  HRESULT* errors = reinterpret_cast<HRESULT*>(1);
  // Plant.X does not exist, yet the answer is E_INVALIDARG: the arguments are checked before the
  // item is looked for.
  EXPECT_EQ(properties->GetItemProperties(const_cast<LPWSTR>(L"Plant.X"), 0, ids, &values, &errors), E_INVALIDARG);
  EXPECT_EQ(values, nullptr);
  EXPECT_EQ(errors, nullptr);
  EXPECT_EQ(properties->GetItemProperties(nullptr, 2, ids, &values, &errors), E_INVALIDARG);
  EXPECT_EQ(properties->GetItemProperties(const_cast<LPWSTR>(L"Plant.X"), 2, nullptr, &values, &errors),
            E_INVALIDARG);
  EXPECT_EQ(properties->GetItemProperties(const_cast<LPWSTR>(L"Plant.X"), 2, ids, nullptr, &errors), E_INVALIDARG);
  // An empty or overlong ID is a bad item ID, with a code of its own, whereas a null pointer above
  // is a bad argument.
  EXPECT_EQ(properties->GetItemProperties(const_cast<LPWSTR>(L""), 2, ids, &values, &errors), OPC_E_INVALIDITEMID);
  std::wstring longID(4097, L'a');
  EXPECT_EQ(properties->GetItemProperties(longID.data(), 2, ids, &values, &errors), OPC_E_INVALIDITEMID);
  // All six calls count, although none got past its arguments.
  EXPECT_EQ(Counter(69), 6u);
}

TEST_F(OPCServerItemServicesTest, ItemIOLeavesNoGroupBehind) {
  const auto ids = AddMemoryItems({{L"Level", VT_I4}});
  // A manual item serves its own value, which the read further down needs to succeed.
  MakeManual(ids[0]);
  CComQIPtr<IOPCItemIO> io(m_server);
  ASSERT_TRUE(io);
  LPCWSTR itemIDs[] = {ids[0].c_str(), L"Plant.Missing"};
  DWORD ages[] = {0, 0};
  VARIANT* values = nullptr;
  WORD* qualities = nullptr;
  FILETIME* times = nullptr;
  HRESULT* errors = nullptr;
  const DWORD groups = GroupCount();
  ULONG adds = Counter(44);
  ULONG removals = Counter(48);
  // A count of 0 is the group's to refuse: its item-IO group is made and removed all the same.
  EXPECT_EQ(io->Read(0, itemIDs, ages, &values, &qualities, &times, &errors), E_INVALIDARG);
  EXPECT_EQ(io->Read(2, nullptr, ages, &values, &qualities, &times, &errors), E_INVALIDARG);
  // One group for two refused calls: the count of 0 reached a group, while the missing array of
  // item IDs was refused before one was made.
  EXPECT_EQ(Counter(44), adds + 1);
  EXPECT_EQ(Counter(48), removals + 1);
  adds = Counter(44);
  removals = Counter(48);
  // The result is kept and checked only after the skip below. That no group stays behind has to
  // hold in every build, also in one whose groups cannot read synchronously.
  const HRESULT hr = io->Read(2, itemIDs, ages, &values, &qualities, &times, &errors);
  EXPECT_EQ(GroupCount(), groups);
  EXPECT_EQ(Counter(44), adds + 1);
  EXPECT_EQ(Counter(48), removals + 1);
  // The three reads so far, the two refused ones included.
  EXPECT_EQ(Counter(73), 3u);
  if (!GroupsReadSynchronously()) GTEST_SKIP() << "groups offer no synchronous reads in this build";
  ASSERT_EQ(hr, S_FALSE);
  EXPECT_EQ(errors[0], S_OK);
  EXPECT_EQ(errors[1], OPC_E_UNKNOWNITEMID);
  // Captures the pointers by reference, so the same lambda frees whatever the latest read
  // returned. It expects arrays of two entries, so it may run only after a read that gave them.
  auto freeRead = [&] {
    for (int i = 0; i < 2; ++i) VariantClear(&values[i]);
    CoTaskMemFree(values);
    CoTaskMemFree(qualities);
    CoTaskMemFree(times);
    CoTaskMemFree(errors);
  };
  freeRead();

  // Zeroed, so the flags for a given quality and time stamp are off and only the values are
  // written.
  OPCITEMVQT written[2] = {};
  written[0].vDataValue.vt = VT_I4;
  written[0].vDataValue.lVal = 42;
  written[1].vDataValue.vt = VT_I4;
  ASSERT_EQ(io->WriteVQT(2, itemIDs, written, &errors), S_FALSE);
  EXPECT_EQ(errors[0], S_OK);
  EXPECT_EQ(errors[1], OPC_E_UNKNOWNITEMID);
  CoTaskMemFree(errors);
  // The write's group is gone by now and this read makes another, so the 42 must have reached the
  // item itself and not just a group's copy.
  ASSERT_EQ(io->Read(2, itemIDs, ages, &values, &qualities, &times, &errors), S_FALSE);
  EXPECT_EQ(values[0].vt, VT_I4);
  EXPECT_EQ(values[0].lVal, 42);
  freeRead();
  EXPECT_EQ(GroupCount(), groups);
}

// The group of a read or write by item ID is inactive, and so are the items the call adds to it:
// as they stand once the read or write is done, just before the call removes the group.
TEST_F(OPCServerItemServicesTest, ItemIOReadsAndWritesThroughInactiveItems) {
  const auto ids = AddMemoryItems({{L"Level", VT_I4}, {L"Flow", VT_I4}});
  for (const std::wstring& id : ids) MakeManual(id);
  CComPtr<IOPCItemIO> io;
  ASSERT_EQ(CreateComObject<CRemovalNotingServer>(&io), S_OK);
  // The cast is valid because the object was created as this class on the line above. The
  // reference owns nothing; io keeps the object alive.
  auto& server = static_cast<CRemovalNotingServer&>(*io.p);
  LPCWSTR itemIDs[] = {ids[0].c_str(), ids[1].c_str(), L"Plant.Missing"};
  const auto read = [&] {
    DWORD ages[] = {0, 0, 0};
    VARIANT* values = nullptr;
    WORD* qualities = nullptr;
    FILETIME* times = nullptr;
    HRESULT* errors = nullptr;
    const HRESULT hr = io->Read(3, itemIDs, ages, &values, &qualities, &times, &errors);
    // A call that failed as a whole gives no values, hence the count of 0 for a null array. Only
    // the result code matters to the test, so everything else is freed here.
    FreeVariantArray(values != nullptr ? 3 : 0, values);
    CoTaskMemFree(qualities);
    CoTaskMemFree(times);
    CoTaskMemFree(errors);
    return hr;
  };
  const auto write = [&] {
    OPCITEMVQT written[3] = {};
    // The missing item gets a value as well, so that its failure comes from the unknown ID and not
    // from what is written.
    for (OPCITEMVQT& value : written) {
      value.vDataValue.vt = VT_I4;
      value.vDataValue.lVal = 7;
    }
    HRESULT* errors = nullptr;
    const HRESULT hr = io->WriteVQT(3, itemIDs, written, &errors);
    CoTaskMemFree(errors);
    return hr;
  };
  // The two lambdas have different types; std::function lets them share one table, so both calls
  // go through the same checks.
  const struct {
    const char* call;
    std::function<HRESULT()> run;
  } calls[] = {{"Read", read}, {"WriteVQT", write}};
  for (const auto& call : calls) {
    SCOPED_TRACE(call.call);
    // Both rounds use the same server object. Without the clear, the second would find the first
    // one's group as well and fail the check for exactly one.
    server.removed.clear();
    EXPECT_EQ(call.run(), S_FALSE);  // the missing item's error
    ASSERT_EQ(server.removed.size(), 1u);
    EXPECT_FALSE(server.removed[0].active);
    // The items appear in the order of the request, with no requested type (0). Plant.Missing is
    // absent because the group never took it; its error is what makes the call S_FALSE.
    EXPECT_EQ(server.removed[0].items, (std::vector<std::wstring>{L"Plant.Level inactive 0", L"Plant.Flow inactive 0"}));
  }
}

}  // namespace
}  // namespace quarnel::test
