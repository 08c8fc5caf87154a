// Configuration databases as a new user leaves them when editing outside the configurator, served by
// the runtime in this process with a registry of its own: what is right is served, each wrong row is
// named once at level 800, an unusable database is said plainly, and the file is never changed.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "opc/opcda.h"
#include "platform/com/objbase.h"
#include "platform/kernel/text.h"
#include "platform/registry/registry.h"
#include "runtime/core/process/IKeldaComponent.h"
#include "runtime/core/process/OPCModule.h"
#include "runtime/quarnel.h"
#include "tests/runtime/configload/ConfigurationTestSupport.h"
#include "tests/support/StandardErrorCapture.h"
#include "tests/support/TempRegistry.h"
#include "tests/support/TraceCapture.h"

namespace quarnel::test {
namespace {

// A simulated port and device with two items, and a folder with a third: all read 0xC0.
constexpr char kGoodRows[] =
    "INSERT INTO Ports (ID, ParentID, Name, Sequence, Simulate) VALUES (1, 1, 'Line', 1, -1);"
    "INSERT INTO Devices (ID, ParentID, Name, Sequence, Simulate) VALUES (1, 1, 'Plc', 1, -1);"
    "INSERT INTO Folders (ID, ParentID, Name, Sequence) VALUES (1, 1, 'Area', 1);"
    "INSERT INTO DataItemsRoot (ID, ParentID, Name, Sequence, Simulate, SimulationSignal) VALUES "
    "  (1, 1, 'Level', 1, -1, 106), (2, 1, 'Count', 2, -1, 102);"
    "INSERT INTO DataItems (ID, ParentID, Name, Sequence, Simulate, SimulationSignal) VALUES (1, 1, 'Temp', 1, -1, 106);"
    "UPDATE IDSequences SET ID = 2 WHERE SeqName IN ('$Ports', '$Devices', '$Folders', '$DataItems');"
    "UPDATE IDSequences SET ID = 3 WHERE SeqName = '$DataItemsRoot';";
// These are the IDs that kGoodRows produces, port, device, optional folder and item joined by
// dots. Read answers by position, so the order here is the order of its qualities.
const std::vector<std::wstring> kGoodItems = {L"Line.Plc.Level", L"Line.Plc.Count", L"Line.Plc.Area.Temp"};

// The state the file is left in after the good rows and the edit have been applied.
enum class EFile { kGood, kMissing, kEmpty, kText, kFirstHalf };

// One database and what the runtime must make of it. The first expected line also decides whether
// the good items should be served: if it starts with "The configuration database", none of them
// is.
struct SHostileCase {
  const char* name;
  EFile file;
  std::string edit;                   // SQL run on the good database, as Python's sqlite3 runs it
  std::vector<std::wstring> hidden;   // item IDs that must be neither browsed nor added
  std::vector<std::string> expected;  // the level-800 lines; {path} is the database's path
};

// Writes the database a case describes at path, in place of what was there.
void MakeDatabase(const std::string& path, const SHostileCase& c) {
  std::remove(path.c_str());
  CopyTemplate(path);
  RunDirect(path, kGoodRows);
  // The edit runs after the good rows, so it can change or drop what they rely on as well as add
  // rows beside them.
  if (!c.edit.empty()) RunDirect(path, c.edit);
  std::ifstream in(path, std::ios::binary);
  // The bytes must be read before the switch, because opening the file with trunc empties it and
  // kFirstHalf still needs them.
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  switch (c.file) {
    case EFile::kGood: break;
    case EFile::kMissing: std::remove(path.c_str()); break;
    case EFile::kEmpty: std::ofstream(path, std::ios::trunc); break;
    case EFile::kText: std::ofstream(path, std::ios::trunc) << "Name;Address\nLevel;40001\n"; break;
    // The first half keeps the header that marks an SQLite file, so it fails as a malformed
    // database, while the empty file and the text file fail as no database at all.
    case EFile::kFirstHalf: std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes.substr(0, bytes.size() / 2);
  }
}

// Reads the raw bytes for the comparison before and after a run. A file that does not exist gives
// an empty string, so the missing-file case expects no content there afterwards either.
std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The search resumes behind the inserted text, so a replacement that itself contains the searched
// text cannot loop forever. A message can hold the placeholder twice, as the one for a missing
// file does.
void Replace(std::string& text, const std::string& what, const std::string& with) {
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
}

// The texts of the level-800 trace lines ("<time> <process> <level> <source> <text>").
std::vector<std::string> ErrorLines(const TraceCapture& trace) {
  std::vector<std::string> texts;
  for (const std::string& line : trace.Lines()) {
    std::istringstream fields(line);
    std::string time, process, level, source;
    // The four fields hold no spaces, so extraction stops right before the text, and getline then
    // takes the rest with its inner spaces kept.
    fields >> time >> process >> level >> source;
    if (level != "800") continue;
    std::string text;
    std::getline(fields, text);
    texts.push_back(text.substr(text.find_first_not_of(' ')));
  }
  return texts;
}

// Runs the whole runtime against a database in a temporary folder. A test writes the file first,
// then calls Start, which loads it, then Check as often as it wants a new look at the
// configuration. Read and Browse act as the client and need the server object that Start creates.
class HostileDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = folder_.File("Config.mdb");
    // The registry names the path before any file exists there; each test must call MakeDatabase
    // before Start.
    SetConfiguration(path_);
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Brevant\\Ardentis and Ardentis", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const DWORD rate = 600000;  // the test runs the checks itself
    RegSetValueExA(key, "ConfigurationUpdateRate", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&rate), sizeof rate);
    RegCloseKey(key);
  }
  // A failed ASSERT leaves the test body before its own Stop, so the runtime is ended here too.
  // After a normal Stop this second call does nothing.
  void TearDown() override { Stop(); }

  // May be called while the runtime is running: the new path is then taken up by the next Check,
  // which the switching test depends on.
  static void SetConfiguration(const std::string& path) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Brevant\\Ardentis and Ardentis\\Configuration", 0,
                              nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(key, "FileName", 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                   static_cast<DWORD>(path.size() + 1));
    RegCloseKey(key);
  }

  // Starts the runtime; what it wrote on standard error while it did.
  std::string Start() {
    // The capture has to span the creation of the server object as well, because the first server
    // object, not QuarnelStartInProcess, brings the component up and loads the configuration.
    StandardErrorCapture standardError(folder_.File("stderr.txt"));
    EXPECT_EQ(QuarnelStartInProcess(), S_OK);
    // Set even when the start failed, since EXPECT does not leave the function, so that Stop still
    // takes down whatever came up.
    started_ = true;
    EXPECT_EQ(CoCreateInstance(CLSID_QuarnelServer, nullptr, CLSCTX_LOCAL_SERVER, IID_IOPCServer,
                               reinterpret_cast<void**>(&server_)),
              S_OK);
    return standardError.Text();
  }
  void Stop() {
    // The client's reference goes before the runtime is stopped. Releasing an empty pointer does
    // nothing, so Stop can be called twice or without a Start.
    server_.Release();
    if (started_) QuarnelStopInProcess();
    started_ = false;
  }
  // Runs one configuration check on the calling thread, so a test can compare the trace as soon as
  // it returns. There must be a running component, which means between Start and Stop.
  static void Check() {
    CComPtr<IKeldaComponent> component;
    ASSERT_EQ(_pOPCModule->FindComponent(0, &component), S_OK);
    component->CheckConfiguration();
  }

  // The qualities of a device read of the items, 0 for an item that was not added.
  std::vector<WORD> Read(const std::vector<std::wstring>& itemIDs) {
    std::vector<WORD> qualities(itemIDs.size(), 0);
    OPCHANDLE handle = 0;
    DWORD revised = 0;
    CComPtr<IOPCItemMgt> group;
    // The group is created inactive and is removed at the end of the call, so the qualities come
    // from the explicit device read below and nothing carries over to the next call.
    EXPECT_EQ(server_->AddGroup(L"", FALSE, 1000, 1, nullptr, nullptr, 0x409, &handle, &revised, IID_IOPCItemMgt,
                                reinterpret_cast<IUnknown**>(&group)),
              S_OK);
    if (!group) return qualities;
    // The elements start zeroed, which leaves the requested data type at VT_EMPTY, the item's own
    // type, and the access path blob empty.
    std::vector<OPCITEMDEF> definitions(itemIDs.size());
    for (size_t i = 0; i < itemIDs.size(); ++i) {
      definitions[i].szAccessPath = const_cast<LPWSTR>(L"");
      // The structure wants a non-const pointer. The strings belong to itemIDs, which outlives the
      // AddItems call.
      definitions[i].szItemID = const_cast<LPWSTR>(itemIDs[i].c_str());
      definitions[i].bActive = TRUE;
    }
    OPCITEMRESULT* results = nullptr;
    HRESULT* errors = nullptr;
    group->AddItems(static_cast<DWORD>(itemIDs.size()), definitions.data(), &results, &errors);
    std::vector<OPCHANDLE> added;
    std::vector<size_t> positions;
    // Refused items have their own error code and are passed over. If the call fails as a whole,
    // errors stays null and no item counts as added.
    for (size_t i = 0; errors != nullptr && i < itemIDs.size(); ++i) {
      if (errors[i] == S_OK) {
        added.push_back(results[i].hServer);
        // Remembers where an added item stood in the request. For {Height, Level} with Level
        // refused, positions is {0} and the result is {0xC0, 0}.
        positions.push_back(i);
      }
    }
    CoTaskMemFree(results);
    CoTaskMemFree(errors);
    CComQIPtr<IOPCSyncIO> io(group);
    OPCITEMSTATE* states = nullptr;
    errors = nullptr;
    // With no item added there is nothing to read, and every quality stays 0.
    if (!added.empty() &&
        SUCCEEDED(io->Read(OPC_DS_DEVICE, static_cast<DWORD>(added.size()), added.data(), &states, &errors))) {
      for (size_t i = 0; i < added.size(); ++i) {
        qualities[positions[i]] = states[i].wQuality;
        // A value may own a string or an array, so it is cleared before the block that holds the
        // states is freed.
        VariantClear(&states[i].vDataValue);
      }
    }
    CoTaskMemFree(states);
    CoTaskMemFree(errors);
    // The test's own reference is dropped first, so that RemoveGroup does not find the group still
    // in use by this client.
    group.Release();
    server_->RemoveGroup(handle, TRUE);
    return qualities;
  }

  // Every item ID that browsing lists.
  std::vector<std::wstring> Browse() {
    CComQIPtr<IOPCBrowseServerAddressSpace> browse(server_);
    std::vector<std::wstring> itemIDs;
    LPENUMSTRING names = nullptr;
    // A flat browse lists full item IDs from the whole address space, and VT_EMPTY and 0 filter by
    // neither type nor access rights. If browsing is unsupported or fails, the list is empty.
    if (!browse || FAILED(browse->BrowseOPCItemIDs(OPC_FLAT, L"", VT_EMPTY, 0, &names)) || names == nullptr)
      return itemIDs;
    LPOLESTR name = nullptr;
    ULONG fetched = 0;
    // Next answers S_OK only when it delivered the one name asked for, so the loop ends at the
    // first other answer. Each name is the caller's to free.
    while (names->Next(1, &name, &fetched) == S_OK) {
      itemIDs.emplace_back(name);
      CoTaskMemFree(name);
    }
    names->Release();
    return itemIDs;
  }

  TempRegistry registry_;
  TempFolder folder_;
  std::string path_;
  bool started_ = false;
  // Declared last and so destroyed first, before the temporary folder and registry go.
  CComPtr<IOPCServer> server_;
};

// The path is left as a placeholder, since the case table is written without knowing it. The test
// also cuts the reason back out between the first ": " and "; the runtime", so the wording here
// and the cutting there must change together.
std::string Unusable(const std::string& reason) {
  return "The configuration database \"{path}\" cannot be used: " + reason +
         "; the runtime keeps the configuration it has and tries again at every check.";
}

// Each case goes through a full start and stop of the runtime on a freshly made file. Good items
// must read 0xC0 even when other rows are skipped, and must all be refused when the database is
// unusable.
TEST_F(HostileDatabaseTest, WhatIsRightIsServedAndEachWrongRowIsNamedOnce) {
  // The expected lines are compared as a whole list, so their order is the order of reporting.
  // Rows below a skipped one vanish without a line of their own: "Deep" under "Zone#2" and
  // "Behind" under "Odd" are only hidden. In the cycle, 3 names 4 and 4 names 3, so both are
  // reported, but "Below", which merely hangs on 3, is not. NULL limits read as 0 and 0, which
  // makes the range of conversion 103 empty.
  const SHostileCase cases[] = {
      {"the template with good rows", EFile::kGood, "", {}, {}},
      {"a conversion with an empty EU range that no item uses", EFile::kGood,
       "INSERT INTO Conversions (ID, ParentID, Name, Sequence, Type, LowEU, HighEU) VALUES (200, 1, 'Flat', 0, 1, 5, 5)",
       {},
       {"Skipped row 200 \"Flat\" of \"Conversions\": its EU range is empty."}},
      {"a conversion that clamps to inverted limits", EFile::kGood,
       "INSERT INTO Conversions (ID, ParentID, Name, Sequence, Type, Clamping, LowClamp, HighClamp) "
       "VALUES (201, 1, 'Upside', 0, 1, 2, 10, 0)",
       {},
       {"Skipped row 201 \"Upside\" of \"Conversions\": its clamp limits are empty or inverted."}},
      {"no such file", EFile::kMissing, "", {}, {Unusable("Could not find file '{path}'")}},
      {"an empty file", EFile::kEmpty, "", {}, {Unusable("The file '{path}' is not a database")}},
      {"a text file", EFile::kText, "", {}, {Unusable("The file '{path}' is not a database")}},
      {"the first half of a database", EFile::kFirstHalf, "", {},
       {Unusable("database disk image is malformed (SQLite result code 11)")}},
      {"a table the runtime reads dropped", EFile::kGood, "PRAGMA foreign_keys = OFF; DROP TABLE LimitAlarmDefinitions",
       {},
       {Unusable("the table \"LimitAlarmDefinitions\" cannot be read: no such table: LimitAlarmDefinitions (SQLite "
                 "result code 1)")}},
      {"a column the runtime reads dropped", EFile::kGood, "ALTER TABLE Devices DROP COLUMN StartingAddressBase", {},
       {Unusable("the table \"Devices\" has fewer than the 19 columns the runtime reads")}},
      {"a folder that encloses itself, with an item", EFile::kGood,
       "INSERT INTO Folders (ID, ParentID, RecursiveParentID, Name, Sequence) VALUES (2, 1, 2, 'Loop', 0);"
       "INSERT INTO DataItems (ID, ParentID, Name, Sequence) VALUES (2, 2, 'Inside', 0)",
       {L"Line.Plc.Loop.Inside"},
       {"Failed to find recursive parent in DBExchange.",
        "Skipped row 2 \"Loop\" of \"Folders\": it names itself as its enclosing folder."}},
      {"two folders that name each other", EFile::kGood,
       "INSERT INTO Folders (ID, ParentID, RecursiveParentID, Name, Sequence) VALUES "
       "  (3, 1, 4, 'Ping', 0), (4, 1, 3, 'Pong', 0), (5, 1, 3, 'Below', 0)",
       {},
       {"Failed to find recursive parent in DBExchange.",
        "Skipped row 3 \"Ping\" of \"Folders\": its enclosing folders form a cycle.",
        "Failed to find recursive parent in DBExchange.",
        "Skipped row 4 \"Pong\" of \"Folders\": its enclosing folders form a cycle."}},
      {"NULL where the schema allows it reads as 0, a change counter too", EFile::kGood,
       "UPDATE DataItemsRoot SET LocationType = NULL, StartingAddress = NULL, BitCount = NULL, "
       "  DataLength = NULL, VectorNumElements = NULL WHERE ID = 1;"
       "INSERT INTO DataItemsRoot (ID, ParentID, Name, Sequence, ModbusType) VALUES (6, 1, 'Blank', 0, NULL);"
       "UPDATE Devices SET Address = NULL, Type = NULL, ReadTimeout = NULL, TimeoutsToSuspend = NULL, "
       "  MaxMergeWords = NULL;"
       "UPDATE Ports SET TransmissionMode = NULL, BaudRate = NULL, ByteSize = NULL, FileName = NULL;"
       "UPDATE Conversions SET LowEU = NULL, HighEU = NULL WHERE ID = 103;"
       "UPDATE IDSequences SET ID = NULL WHERE SeqName = '$DataItemsRoot'",
       {L"Line.Plc.Blank"},
       {"Skipped row 103 \"Default Linear\" of \"Conversions\": its EU range is empty.",
        "Skipped row 6 \"Blank\" of \"DataItemsRoot\": its ModbusType 0 is no data format."}},
      {"names that item IDs refuse", EFile::kGood,
       "INSERT INTO DataItemsRoot (ID, ParentID, Name, Sequence) VALUES (3, 1, 'Température_µ', 0);"
       "INSERT INTO Folders (ID, ParentID, Name, Sequence) VALUES (6, 1, 'Zone#2', 0);"
       "INSERT INTO DataItems (ID, ParentID, Name, Sequence) VALUES (3, 6, 'Deep', 0)",
       {L"Line.Plc.Température_µ", L"Line.Plc.Zone#2.Deep"},
       {"Skipped row 6 \"Zone#2\" of \"Folders\": its name holds characters that item IDs do not allow.",
        "Skipped row 3 \"Température_µ\" of \"DataItemsRoot\": its name holds characters that item IDs do not allow."}},
      {"enumerations outside their values", EFile::kGood,
       "INSERT INTO DataItemsRoot (ID, ParentID, Name, Sequence, ModbusType) VALUES (4, 1, 'Wide', 0, 2147483647);"
       "INSERT INTO DataItemsRoot (ID, ParentID, Name, Sequence, LocationType) VALUES (5, 1, 'Low', 0, -2147483648);"
       "INSERT INTO Ports (ID, ParentID, Name, Sequence, TransmissionMode) VALUES (2, 1, 'Odd', 0, 7);"
       "INSERT INTO Devices (ID, ParentID, Name, Sequence) VALUES (2, 2, 'Behind', 0)",
       {L"Line.Plc.Wide", L"Line.Plc.Low", L"Odd.Behind"},
       {"Skipped row 2 \"Odd\" of \"Ports\": its TransmissionMode 7 is neither ASCII (0) nor RTU (1).",
        "Skipped row 4 \"Wide\" of \"DataItemsRoot\": its ModbusType 2147483647 is no data format.",
        "Skipped row 5 \"Low\" of \"DataItemsRoot\": its LocationType -2147483648 is no register type."}},
      {"an item whose folder does not exist", EFile::kGood,
       "INSERT INTO DataItems (ID, ParentID, Name, Sequence) VALUES (4, 99, 'Orphan', 0)",
       {},
       {"Failed to find parent or recursive parent in DBExchange.",
        "Skipped row 4 \"Orphan\" of \"DataItems\": its parent 99 in \"Folders\" is missing."}},
      {"a template folder and a template item whose parents do not exist", EFile::kGood,
       "INSERT INTO Template1FoldersRoot (ID, ParentID, Name, Sequence) VALUES (1, 1, 'Pump', 0);"
       "INSERT INTO Template1Folders (ID, ParentID, RecursiveParentID, Name, Sequence) VALUES (1, 1, 9, 'Inner', 0);"
       "INSERT INTO Template1DataItems (ID, ParentID, Name, Sequence) VALUES (1, 7, 'Speed', 0)",
       {},
       {"Failed to find recursive parent in DBExchange.",
        "Skipped row 1 \"Inner\" of \"Template1Folders\": its enclosing folder 9 is missing.",
        "Failed to find parent or recursive parent in DBExchange.",
        "Skipped row 1 \"Speed\" of \"Template1DataItems\": its parent 7 in \"Template1Folders\" is missing."}},
  };
  for (const SHostileCase& c : cases) {
    SCOPED_TRACE(c.name);
    MakeDatabase(path_, c);
    // Taken after the case has been built and before the runtime first opens the file.
    const std::string before = Contents(path_);
    std::vector<std::string> expected = c.expected;
    for (std::string& line : expected) Replace(line, "{path}", path_);
    // Lines about skipped rows do not make a database unusable; only the message built by Unusable
    // does.
    const bool usable = expected.empty() || !expected[0].starts_with("The configuration database");

    // Created anew for each case and before Start, so it holds the lines of the first load and
    // none from the case before.
    TraceCapture trace;
    const std::string standardError = Start();
    // An unusable database must not keep clients out: the server object is still created and still
    // answers GetStatus.
    ASSERT_TRUE(server_);
    OPCSERVERSTATUS* status = nullptr;
    ASSERT_EQ(server_->GetStatus(&status), S_OK);
    // The vendor text is a separate allocation whose pointer lies in status, so it has to be freed
    // first.
    CoTaskMemFree(status->szVendorInfo);
    CoTaskMemFree(status);
    const std::vector<WORD> good = Read(kGoodItems);
    for (size_t i = 0; i < kGoodItems.size(); ++i) {
      // A quality of 0 stands for an item that could not be added, as Read defines it.
      EXPECT_EQ(good[i], usable ? 0xC0 : 0) << platform::text::ToUtf8(kGoodItems[i]);
    }
    const std::vector<std::wstring> browsed = Browse();
    for (const std::wstring& itemID : c.hidden) {
      EXPECT_EQ(std::count(browsed.begin(), browsed.end(), itemID), 0) << platform::text::ToUtf8(itemID);
      // Browsing and adding are tested separately, because an item that is not listed might still
      // be reachable by its ID.
      EXPECT_EQ(Read({itemID})[0], 0) << platform::text::ToUtf8(itemID);
    }
    // Three further checks of the unchanged file must add no line, so each problem still appears
    // just once in the comparison below.
    for (int check = 0; check < 3; ++check) Check();
    EXPECT_EQ(ErrorLines(trace), expected);
    // Standard error hears of an unusable database at the start, beside the start line.
    if (usable) {
      EXPECT_EQ(standardError, "");
    } else {
      // The first ": " is the one after "cannot be used", even when the reason has colons of its
      // own, as in "cannot be read: no such table: LimitAlarmDefinitions".
      std::string reason = expected[0].substr(expected[0].find(": ") + 2);
      reason = reason.substr(0, reason.find("; the runtime"));
      EXPECT_EQ(standardError, "Quarnel serves no configuration: the database \"" + path_ + "\" cannot be used: " +
                                   reason + "\n");
    }
    // The runtime is stopped before the file is compared, so a write made during shutdown would be
    // noticed too.
    Stop();
    EXPECT_EQ(Contents(path_), before) << "the runtime changed the file";
    std::remove(path_.c_str());
  }
}

// The configuration switched at run time to a broken file keeps what it served, says so once over
// several checks and again only when the reason changes, and never on standard error; switching back
// leaves the served configuration as it was, and a good new file loads in full.
TEST_F(HostileDatabaseTest, ASwitchToABrokenFileAndBackKeepsServing) {
  MakeDatabase(path_, {"good", EFile::kGood, "", {}, {}});
  const std::string broken = folder_.File("Broken.mdb");
  MakeDatabase(broken, {"half", EFile::kFirstHalf, "", {}, {}});
  TraceCapture trace;
  Start();
  EXPECT_EQ(Read(kGoodItems), (std::vector<WORD>{0xC0, 0xC0, 0xC0}));

  // The two messages in the order they must appear: first for the half database, then for the
  // empty file that replaces it at the same path.
  std::vector<std::string> lines = {Unusable("database disk image is malformed (SQLite result code 11)"),
                                    Unusable("The file '{path}' is not a database")};
  for (std::string& line : lines) Replace(line, "{path}", broken);
  {
    // Start has ended its own capture by now, so the same file can be used again. This one covers
    // only the checks made while the runtime is serving.
    StandardErrorCapture standardError(folder_.File("stderr.txt"));
    SetConfiguration(broken);
    for (int check = 0; check < 3; ++check) Check();
    EXPECT_EQ(ErrorLines(trace), std::vector<std::string>{lines[0]});
    EXPECT_EQ(Read(kGoodItems), (std::vector<WORD>{0xC0, 0xC0, 0xC0}));
    // The path in the registry stays the same and only the content changes. The reason differs
    // from the last one reported, so exactly one new line is due.
    MakeDatabase(broken, {"empty", EFile::kEmpty, "", {}, {}});
    for (int check = 0; check < 3; ++check) Check();
    // The trace keeps growing, so the first message is still in the list in front of the second.
    EXPECT_EQ(ErrorLines(trace), lines);
    EXPECT_EQ(standardError.Text(), "");
  }

  SetConfiguration(path_);
  Check();
  EXPECT_EQ(Read(kGoodItems), (std::vector<WORD>{0xC0, 0xC0, 0xC0}));
  const std::string other = folder_.File("Other.mdb");
  // Renames one item, so the new configuration can be told apart from the old one, which is
  // otherwise identical.
  MakeDatabase(other, {"other", EFile::kGood, "UPDATE DataItemsRoot SET Name = 'Height' WHERE ID = 1", {}, {}});
  SetConfiguration(other);
  Check();
  // The old name must be gone as well: the new file replaces the served configuration instead of
  // adding to it.
  EXPECT_EQ(Read({L"Line.Plc.Height", L"Line.Plc.Level"}), (std::vector<WORD>{0xC0, 0}));
  // Neither the switch back nor the load of the good file may add an error line.
  EXPECT_EQ(ErrorLines(trace), lines);
}

}  // namespace
}  // namespace quarnel::test
