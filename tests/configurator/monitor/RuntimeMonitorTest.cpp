// The monitor's connection to the built runtime program, activated through the registry as the
// configurator does: live values of a simulated item, nothing listening in this process, and a
// killed runtime noticed as lost.

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "configurator/monitor/OPCServerConnect.h"
#include "platform/com/objbase.h"
#include "platform/registry/registry.h"
#include "tests/runtime/activation/ServerProcesses.h"
#include "tests/runtime/activation/SimulatedLine.h"
#include "tests/support/BuildTree.h"
#include "tests/support/Eventually.h"
#include "tests/support/TempRegistry.h"
#include "tests/support/TempRuntimeFolder.h"

namespace quarnel::test {
namespace {

const std::string kProgram = FromBuildFolder(QUARNEL_PROGRAM_PATH);

// Sockets of this process that listen (Unix and TCP): their inodes among the process's files.
int ListeningSockets() {
  std::set<std::string> inodes;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
    if (target.rfind("socket:[", 0) == 0) inodes.insert(target.substr(8, target.size() - 9));
  }
  int listening = 0;
  std::string line;
  // Unix: flags 00010000 mark a listener; inode is the seventh field.
  std::ifstream unixTable("/proc/net/unix");
  std::getline(unixTable, line);
  while (std::getline(unixTable, line)) {
    std::istringstream fields(line);
    std::string slot, refs, protocol, flags, type, state, inode;
    fields >> slot >> refs >> protocol >> flags >> type >> state >> inode;
    if (flags == "00010000" && inodes.count(inode) != 0) ++listening;
  }
  // TCP: state 0A is LISTEN; inode is the tenth field.
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream tcp(table);
    std::getline(tcp, line);
    while (std::getline(tcp, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
      fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
      if (state == "0A" && inodes.count(inode) != 0) ++listening;
    }
  }
  return listening;
}

class RuntimeMonitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(RunProgram(kProgram, {"-RegServer"}), 0);
    ASSERT_EQ(CLSIDFromProgID(L"Brevant.QuarnelDA.1", &clsid_), S_OK);
    const std::string database = runtime_.Path() + "/Plant.mdb";
    WriteSimulatedLine(database);
    SetActiveDatabase(database);
  }
  void TearDown() override {
    for (pid_t pid : ServerProcesses(runtime_.Path(), kProgram)) kill(pid, SIGKILL);
  }

  TempRegistry registry_;
  TempRuntimeFolder runtime_;
  CLSID clsid_{};
};

TEST_F(RuntimeMonitorTest, LiveValuesOfASimulatedItemUntilTheRuntimeIsKilled) {
  SMonitorSettings settings;
  settings.updateRate = 100;
  auto connection = std::make_unique<COPCServerConnect>(settings);
  ASSERT_TRUE(connection->Connect(clsid_));
  std::string itemID;
  ASSERT_TRUE(connection->ResolveItemID({"Line", "Plc", "Level"}, itemID));
  EXPECT_EQ(itemID, "Line.Plc.Level");
  EXPECT_FALSE(connection->ResolveItemID({"Line", "Plc", "Missing"}, itemID));
  ASSERT_TRUE(connection->AddItems({{itemID, 5}}));

  // A sine changes at every poll: once good (the first update may precede the first poll), updates
  // keep coming with advancing time stamps.
  const auto good = [&](SMonitorUpdate& update) {
    return connection->TakeNext(update) && (update.quality & 0xC0) == 0xC0;
  };
  SMonitorUpdate first;
  ASSERT_TRUE(Eventually([&] { return good(first); }));
  EXPECT_EQ(first.clientHandle, 5u);
  EXPECT_EQ(first.value.vt, VT_R8);
  SMonitorUpdate later;
  const auto stamp = [](const FILETIME& time) { return (ULONGLONG(time.dwHighDateTime) << 32) | time.dwLowDateTime; };
  ASSERT_TRUE(Eventually([&] { return good(later) && stamp(later.timestamp) > stamp(first.timestamp); }));
  // The sink is served over the activation's own connection: nothing here listens.
  EXPECT_EQ(ListeningSockets(), 0);

  // Removed, the item sends no more; the group goes with the disconnect.
  ASSERT_TRUE(connection->RemoveItems({5}));
  connection->Disconnect();
  EXPECT_FALSE(connection->IsLost());
  connection.reset();

  // Connected again, a killed runtime makes the connection lost at the next drain.
  connection = std::make_unique<COPCServerConnect>(settings);
  ASSERT_TRUE(connection->Connect(clsid_));
  ASSERT_TRUE(connection->AddItems({{"Line.Plc.Level", 5}}));
  const std::vector<pid_t> servers = ServerProcesses(runtime_.Path(), kProgram);
  ASSERT_EQ(servers.size(), 1u);
  ASSERT_EQ(kill(servers.front(), SIGKILL), 0);
  SMonitorUpdate update;
  EXPECT_TRUE(Eventually([&] { return connection->IsLost(); }));
  EXPECT_FALSE(connection->TakeNext(update));
  EXPECT_FALSE(connection->AddItems({{"Line.Plc.Count", 6}}));
  connection.reset();
}

}  // namespace
}  // namespace quarnel::test
