// The built program: registration switches, running until SIGTERM, and idle exit.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "opc/opcda.h"
#include "platform/com/ComPtr.h"
#include "platform/com/objbase.h"
#include "platform/registry/registry.h"
#include "runtime/quarnel.h"
#include "runtime/resources/QuarnelServerModule.h"
#include "tests/support/BuildTree.h"
#include "tests/support/Eventually.h"
#include "tests/support/StandardErrorCapture.h"
#include "tests/support/TempRegistry.h"
#include "tests/support/TempRuntimeFolder.h"

extern char** environ;

namespace quarnel::test {
namespace {

// The registration tests compare this full path character for character with the LocalServer32
// value.
const std::string kProgram = FromBuildFolder(QUARNEL_PROGRAM_PATH);

// Builds the null-terminated array posix_spawn wants, with the program's path as argv[0]. The
// pointers borrow from kProgram and from arguments, so the result must not outlive them.
std::vector<char*> Argv(const std::vector<std::string>& arguments) {
  std::vector<char*> argv{const_cast<char*>(kProgram.c_str())};
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  return argv;
}

pid_t Start(const std::vector<std::string>& arguments) {
  pid_t pid = 0;
  EXPECT_EQ(posix_spawn(&pid, kProgram.c_str(), nullptr, nullptr, Argv(arguments).data(), environ), 0);
  return pid;
}

// The exit code, or -1 when the program is still running after the time given.
int WaitExit(pid_t pid, int milliseconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    int status = 0;
    // WNOHANG makes waitpid return 0 while the child runs, so the loop can watch the clock. A
    // child ended by a signal counts as 128, which keeps it apart from exit code 0 and from -1 for
    // a timeout.
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    if (std::chrono::steady_clock::now() > end) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

int RunProgram(const std::vector<std::string>& arguments) { return WaitExit(Start(arguments), kBackstopMs); }

// Starts the program as a server and returns once it says on standard error that it serves;
// *errorOutput stays open (the program may write more) until the caller closes it; *said gets what
// was read so far.
pid_t StartServing(const std::vector<std::string>& arguments, int* errorOutput, std::string* said = nullptr) {
  int output[2];
  if (pipe(output) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, output[1], 2);
  posix_spawn_file_actions_addclose(&actions, output[0]);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, kProgram.c_str(), &actions, nullptr, Argv(arguments).data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The test must give up its own write end: while it holds one, read never reports the end of the
  // output, and the loop below would hang if the program exited without its start line.
  close(output[1]);
  std::string text;
  char buffer[256];
  ssize_t got = 0;
  // The words may be split between two reads, so the whole text is searched again after each one.
  // The loop also stops at the end of the output or on a read error, and one read may bring lines
  // beyond the start line.
  while (spawned == 0 && text.find("Quarnel serves") == std::string::npos &&
         (got = read(output[0], buffer, sizeof(buffer))) > 0)
    text.append(buffer, static_cast<std::size_t>(got));
  *errorOutput = output[0];
  if (said != nullptr) *said = text;
  return spawned == 0 ? pid : -1;
}

// The default value of a key under a root; "<absent>" when the key is missing.
std::string DefaultValue(HKEY root, const std::string& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return "<absent>";
  char data[1024] = {};
  // One byte less than the zeroed buffer, so data stays null-terminated whatever the registry
  // returns; a value longer than 1023 bytes fails the query.
  DWORD size = sizeof(data) - 1;
  DWORD type = 0;
  const LONG rc = RegQueryValueExA(key, "", nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
  RegCloseKey(key);
  // A key without a default value gives an empty string, not "<absent>"; KeyExists relies on that
  // difference.
  return rc == ERROR_SUCCESS ? std::string(data) : std::string();
}

bool KeyExists(HKEY root, const std::string& path) { return DefaultValue(root, path) != "<absent>"; }

std::string Guid(REFGUID guid) {
  // A GUID in braces has 38 characters (32 digits, 4 hyphens, 2 braces) and StringFromGUID2 also
  // writes a terminating null, hence 39. They are all ASCII, so narrowing each wchar_t loses
  // nothing.
  wchar_t text[39];
  StringFromGUID2(guid, text, 39);
  return std::string(text, text + 38);
}

class ProgramTest : public ::testing::Test {
 protected:
  TempRegistry m_registry;
  TempRuntimeFolder m_runtimeFolder;
  const std::string m_daClass = "CLSID\\" + Guid(CLSID_QuarnelServer);
  const std::string m_appId = "AppID\\" + Guid(APPID_Quarnel);
};

TEST_F(ProgramTest, RegServerThenUnregServerLeaveTheRegistryAsTheScriptsSay) {
  ASSERT_EQ(RunProgram({"-RegServer"}), 0);
  EXPECT_EQ(DefaultValue(HKEY_CLASSES_ROOT, m_daClass + "\\LocalServer32"), kProgram);
  EXPECT_EQ(DefaultValue(HKEY_CLASSES_ROOT, m_daClass + "\\ProgID"), "Brevant.QuarnelDA.1");
  EXPECT_EQ(DefaultValue(HKEY_CLASSES_ROOT, "Brevant.QuarnelDA.1\\CLSID"), Guid(CLSID_QuarnelServer));
  EXPECT_EQ(DefaultValue(HKEY_CLASSES_ROOT, "Brevant.SorvelDA\\CurVer"), "Brevant.QuarnelDA.1");
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, m_daClass + "\\Implemented Categories\\" + Guid(CATID_OPCDAServer30)));
  EXPECT_EQ(DefaultValue(HKEY_CLASSES_ROOT, "Brevant.QuarnelAE.1\\CLSID"), Guid(CLSID_QuarnelEventServer));
  EXPECT_EQ(DefaultValue(HKEY_CLASSES_ROOT, "Brevant.Sorvel.Manager\\CLSID"), Guid(CLSID_QuarnelManager));
  EXPECT_EQ(DefaultValue(HKEY_CLASSES_ROOT, m_appId), "Ardentis and Ardentis");
  EXPECT_EQ(DefaultValue(HKEY_CLASSES_ROOT, "TypeLib\\" + Guid(LIBID_QuarnelLib) + "\\1.0"),
            "Quarnel 1.0 Type Library");
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Brevant\\Ardentis and Ardentis\\Trace"));
  CLSID clsid{};
  EXPECT_EQ(CLSIDFromProgID(L"Brevant.SorvelDA", &clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_QuarnelServer);
  // A client names the class by its ProgID.
  ASSERT_EQ(CLSIDFromProgID(L"Brevant.QuarnelDA.1", &clsid), S_OK);
  ASSERT_EQ(QuarnelStartInProcess(), S_OK);
  CComPtr<IOPCServer> server;
  EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IOPCServer, reinterpret_cast<void**>(&server)), S_OK);
  // Released by hand, because the CComPtr would otherwise let go only at the end of the test,
  // after the runtime has stopped.
  server.Release();
  QuarnelStopInProcess();

  // A slash and small letters must work as well as the hyphen and capitals used above.
  ASSERT_EQ(RunProgram({"/unregserver"}), 0);
  for (const std::string& removed : {m_daClass, "CLSID\\" + Guid(CLSID_QuarnelManager), std::string("Brevant.QuarnelDA.1"),
                                     std::string("Brevant.SorvelAE"), m_appId, "TypeLib\\" + Guid(LIBID_QuarnelLib)})
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, removed)) << removed;
  // Other registrations share these parent keys, so unregistering may remove only what lies below
  // them.
  for (const char* kept : {"CLSID", "AppID", "TypeLib", "Interface"})
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, kept)) << kept;
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Brevant\\Ardentis and Ardentis\\Trace"));
}

TEST_F(ProgramTest, OnlyTheFirstSwitchCounts) {
  ASSERT_EQ(RunProgram({"-REGSERVER"}), 0);
  // If the second switch ran too, the class would be registered again and the check below would
  // find its key.
  ASSERT_EQ(RunProgram({"-UnregServer", "-RegServer"}), 0);
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, m_daClass));
}

TEST_F(ProgramTest, PerUserRegistrationWritesTheUsersClassesAndNoTraceSource) {
  ASSERT_EQ(RunProgram({"-RegServerPerUser"}), 0);
  EXPECT_EQ(DefaultValue(HKEY_CURRENT_USER, "Software\\Classes\\" + m_daClass + "\\LocalServer32"), kProgram);
  // Asked under HKEY_LOCAL_MACHINE because HKEY_CLASSES_ROOT on Windows merges the machine's
  // classes with the user's and could not tell which of them holds the key.
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes\\" + m_daClass));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Brevant\\Ardentis and Ardentis\\Trace"));
  ASSERT_EQ(RunProgram({"/UnregServerPerUser"}), 0);
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "Software\\Classes\\" + m_daClass));
}

TEST_F(ProgramTest, WithoutClientsTheServerRunsUntilSigterm) {
  int errorOutput = -1;
  // Begins like a real switch but is none: the program has to serve instead of registering, and
  // the last check confirms that no class key was written.
  const pid_t pid = StartServing({"-RegServerX"}, &errorOutput);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(WaitExit(pid, 700), -1);
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  EXPECT_EQ(WaitExit(pid, kBackstopMs), 0);
  // Kept open until the program has ended; a write to a pipe without a reader would raise SIGPIPE
  // in it.
  close(errorOutput);
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, m_daClass));
}

TEST_F(ProgramTest, IdleMonitorEndsTheRunAfterTheLastObjectIsReleased) {
  // Set before the run starts. QuarnelWinMain runs on a thread of this process, not as a spawned
  // program, which is why a plain function call can shorten the times.
  QuarnelSetIdleTimes(300, 50);
  StandardErrorCapture said(m_registry.Path() + "/stderr.txt");
  auto run = std::async(std::launch::async, [] { return QuarnelWinMain(""); });
  CComPtr<IOPCServer> server;
  ASSERT_TRUE(Eventually([&] {
    return SUCCEEDED(CoCreateInstance(CLSID_QuarnelServer, nullptr, CLSCTX_LOCAL_SERVER, IID_IOPCServer,
                                      reinterpret_cast<void**>(&server)));
  }));
  // The countdown begins only when the lock count falls to 0.
  EXPECT_EQ(run.wait_for(std::chrono::milliseconds(600)), std::future_status::timeout);
  // 600 ms with an object held is twice the 300 ms idle time, so the run would have ended by now
  // if the object did not count. Releasing it starts the countdown.
  server.Release();
  ASSERT_EQ(run.wait_for(std::chrono::milliseconds(kBackstopMs)), std::future_status::ready);
  EXPECT_EQ(run.get(), 0);
  // The run has returned by now; longer times go back in so that the 300 ms do not stay in force
  // for later tests in this process.
  QuarnelSetIdleTimes(5000, 1000);
  // A user who started it in a terminal learns why it is gone.
  EXPECT_NE(said.Text().find("\nQuarnel ended by itself: it had no client for 0.3 s\n"), std::string::npos);
}

// What the program says on standard error from its start to its end after SIGTERM.
std::string StandardErrorOfAServingRun() {
  int errorOutput = -1;
  std::string text;
  const pid_t pid = StartServing({}, &errorOutput, &text);
  EXPECT_GT(pid, 0);
  if (pid <= 0) return {};
  EXPECT_EQ(kill(pid, SIGTERM), 0);
  // Read to the end before waiting: the end comes when the program exits and its write ends close,
  // and a program with much to say cannot block on a full pipe.
  char buffer[256];
  ssize_t got = 0;
  while ((got = read(errorOutput, buffer, sizeof(buffer))) > 0) text.append(buffer, static_cast<std::size_t>(got));
  close(errorOutput);
  EXPECT_EQ(WaitExit(pid, kBackstopMs), 0);
  return text;
}

void SetConfiguredFileName(const std::string& path) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Brevant\\Ardentis and Ardentis\\Configuration", 0, nullptr,
                            0, KEY_WRITE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // A REG_SZ size counts the terminating null, hence size() + 1.
  EXPECT_EQ(RegSetValueExA(key, "FileName", 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                           static_cast<DWORD>(path.size() + 1)),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

// The database is first read when a client comes; a start without a usable one says so at once,
// in one line naming the database and the reason, and a usable one adds nothing.
TEST_F(ProgramTest, AStartWithoutAUsableDatabaseSaysSoInOneLine) {
  const std::string folder = m_registry.Path();
  const std::string text = folder + "/notes.mdb";
  std::ofstream(text) << "not a database\n";
  const std::string programFolder = kProgram.substr(0, kProgram.rfind('/') + 1);
  struct Case {
    const char* what;
    std::string fileName;  // empty: none configured
    std::string line;      // empty: nothing more than the start line
  } cases[] = {
      {"none configured", "",
       "Quarnel serves no configuration: no \"FileName\" names one in the registry and the database \"" + programFolder +
           "Quarnel.mdb\" cannot be used: "},
      {"missing", folder + "/missing.mdb",
       "Quarnel serves no configuration: the database \"" + folder + "/missing.mdb\" cannot be used: "},
      {"a text file", text, "Quarnel serves no configuration: the database \"" + text + "\" cannot be used: "},
      {"the template", FromBuildFolder(QUARNEL_TEMPLATE_DATABASE), ""},
  };
  // The order matters: the case with no configured name has to come first, because the later ones
  // set FileName and nothing in the loop removes it again.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.fileName.empty()) SetConfiguredFileName(c.fileName);
    const std::string output = StandardErrorOfAServingRun();
    const std::size_t served = output.find("Quarnel serves:");
    ASSERT_NE(served, std::string::npos) << output;
    std::string after = output.substr(output.find('\n', served) + 1);
    EXPECT_EQ(after.find("ended by itself"), std::string::npos) << "a stop that was asked for is no idle end";
    if (c.line.empty()) {
      EXPECT_EQ(after.find("serves no configuration"), std::string::npos) << after;
      continue;
    }
    // rfind with position 0 can match only at the start, so this asks whether the text begins with
    // the line. The rest of that line is the reason, whose wording is left open but which must not
    // be empty.
    ASSERT_EQ(after.rfind(c.line, 0), 0u) << after;
    const std::string reason = after.substr(c.line.size(), after.find('\n') - c.line.size());
    EXPECT_FALSE(reason.empty());
  }
}

}  // namespace
}  // namespace quarnel::test
