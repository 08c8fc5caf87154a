/*
 * Ties the three creatable classes to their class ids and runs the program around them.
 * QuarnelWinMain takes the command line through the remote-user pass, then the registration and
 * trace passes, and calls RunServer only if none of them claimed it. Two global modules carry the
 * shared state: g_module holds the runtime's components, g_serverModule the class objects,
 * registration and idle end. RunServer opens the local and remote access before it starts the
 * modules and closes both before it takes them down. The in-process start and stop use the same
 * modules without sockets or idle exit.
 */
#include "runtime/resources/QuarnelServerModule.h"

#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "opc/OpcInterfaces.h"
#include "platform/com/ClassFactory.h"
#include "platform/com/objbase.h"
#include "platform/dcom/RemoteAccess.h"
#include "platform/dcom/RemoteSettings.h"
#include "platform/kernel/system.h"
#include "platform/rpc/Activation.h"
#include "runtime/ae/ComDelayedRelease.h"
#include "runtime/ae/OPCAEComponent.h"
#include "runtime/ae/OPCEventServer.h"
#include "runtime/configload/ConfigurationSources.h"
#include "runtime/configload/QuarnelConfiguration.h"
#include "runtime/core/interfaces/IKeldaDataLinkSetting.h"
#include "runtime/core/process/CallerAccess.h"
#include "runtime/core/process/CommandLine.h"
#include "runtime/core/process/KeldaInterfaces.h"
#include "runtime/core/process/OPCComponent.h"
#include "runtime/core/process/OPCManager.h"
#include "runtime/core/process/SettingsKey.h"
#include "runtime/core/process/VirtualModuleExeBase.h"
#include "runtime/da/OPCDAComponent.h"
#include "runtime/da/OPCServer.h"
#include "runtime/modbus/QuarnelModule.h"
#include "runtime/quarnel.h"
#include "runtime/resources/QuarnelRegistryScripts.h"

namespace {

// The product's creatable classes: the toolkit classes with their class ids.
class CQuarnelServer : public COPCServer, public CComCoClass<CQuarnelServer, &CLSID_QuarnelServer> {};
class CQuarnelEventServer : public COPCEventServer,
                            public CComCoClass<CQuarnelEventServer, &CLSID_QuarnelEventServer> {};
class CQuarnelManager : public COPCManager, public CComCoClass<CQuarnelManager, &CLSID_QuarnelManager> {
 public:
  // With the singleton factory, clients that create the manager share one object.
  DECLARE_CLASSFACTORY_SINGLETON(CQuarnelManager)
};

// A kind other than kClientKindDA yields the A&E component; there is no error for an unknown kind.
HRESULT CreateSubcomponent(DWORD kind, IKeldaSubcomponent** subcomponent) {
  return kind == kClientKindDA ? COPCDAComponent::Create(subcomponent) : COPCAEComponent::Create(subcomponent);
}

// The module of the product's components and its creators, made before the main function.
class CQuarnelProcessModule : public CQuarnelModule {
 public:
  CQuarnelProcessModule() { SetComponentCreators({&CreateSubcomponent, &CQuarnelConfiguration::Create}); }
};

// Defined before g_serverModule, so it is constructed first and destroyed last of the two.
CQuarnelProcessModule g_module;

class CQuarnelServerModule : public CVirtualModuleExeBase {
 public:
  // The object map from class id to class object creator. A new creatable class needs an entry
  // here and also a script that both RegisterServer and UnregisterServer go through.
  CQuarnelServerModule()
      : CVirtualModuleExeBase({{&CLSID_QuarnelServer, &CQuarnelServer::CreateClassObject},
                               {&CLSID_QuarnelEventServer, &CQuarnelEventServer::CreateClassObject},
                               {&CLSID_QuarnelManager, &CQuarnelManager::CreateClassObject}}) {}

  // Writes the five scripts below the chosen root and stops at the first failure. Scripts written
  // before it stay in place, since nothing is rolled back here.
  HRESULT RegisterServer(bool perUser) {
    HKEY root = nullptr;
    HRESULT hr = OpenClassesRoot(perUser, &root);
    if (FAILED(hr)) return hr;
    const std::wstring program = ProgramPath();
    // The application id comes first because the class keys written after it refer to it.
    for (EQuarnelScript script : {EQuarnelScript::kAppId, EQuarnelScript::kServer, EQuarnelScript::kEventServer,
                                  EQuarnelScript::kManager, EQuarnelScript::kTypeLibrary}) {
      hr = RegisterScript(root, QuarnelRegistryScript(script), program);
      if (FAILED(hr)) break;
    }
    CloseClassesRoot(root);
    return hr;
  }

  // Unlike registration, goes on after a failure, so that one script that cannot be removed does
  // not keep the others in the registry.
  HRESULT UnregisterServer(bool perUser) {
    HKEY root = nullptr;
    HRESULT hr = OpenClassesRoot(perUser, &root);
    if (FAILED(hr)) return hr;
    // The reverse dependency to registration: the application id goes last, after the classes that
    // name it.
    for (EQuarnelScript script : {EQuarnelScript::kServer, EQuarnelScript::kEventServer, EQuarnelScript::kManager,
                                  EQuarnelScript::kTypeLibrary, EQuarnelScript::kAppId}) {
      const HRESULT removed = UnregisterScript(root, QuarnelRegistryScript(script));
      // Keeps the first failure. If the second script fails and the other four succeed, the second
      // one's error is returned.
      if (SUCCEEDED(hr)) hr = removed;
    }
    CloseClassesRoot(root);
    return hr;
  }

 private:
  static HRESULT OpenClassesRoot(bool perUser, HKEY* root) {
    if (!perUser) {
      *root = HKEY_CLASSES_ROOT;
      return S_OK;
    }
    // Creates the key when the user has none yet and opens it otherwise. The handle is owned by
    // the caller, who gives it to CloseClassesRoot.
    const LONG rc = RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Classes", 0, nullptr, REG_OPTION_NON_VOLATILE,
                                    KEY_ALL_ACCESS, nullptr, root, nullptr);
    return rc == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(rc);
  }

  static void CloseClassesRoot(HKEY root) {
    // The predefined root was not opened here and must stay open; only the per-user key is closed.
    if (root != HKEY_CLASSES_ROOT) RegCloseKey(root);
  }

  static std::wstring ProgramPath() {
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    // A length of MAX_PATH means that the path did not fit and was cut; it is treated like a
    // failure and gives an empty string.
    if (length == 0 || length >= MAX_PATH) return {};
    return AnsiToWide(path, length);
  }
};

CQuarnelServerModule g_serverModule;

// The values are positions in the lists given to FindFirstSwitch, so the order here and there must
// stay the same: "UnregServerPerUser" is at position 3. RunTracePass relies on the first two as
// well.
enum ESwitch { kRegServer, kUnregServer, kRegServerPerUser, kUnregServerPerUser };

// The registration pass: the first of the four switches decides.
bool RunRegistrationPass(LPCSTR commandLine, HRESULT* result) {
  switch (FindFirstSwitch(commandLine, {"RegServer", "UnregServer", "RegServerPerUser", "UnregServerPerUser"})) {
    case kRegServer:
      *result = g_serverModule.RegisterServer(false);
      return true;
    case kUnregServer:
      *result = g_serverModule.UnregisterServer(false);
      return true;
    case kRegServerPerUser:
      *result = g_serverModule.RegisterServer(true);
      return true;
    case kUnregServerPerUser:
      *result = g_serverModule.UnregisterServer(true);
      return true;
    default:
      return false;
  }
}

// The runtime's own pass: the application id once more and the trace source; its outcome is not
// reported.
void RunTracePass(LPCSTR commandLine) {
  // The per-user switches are absent from this list and end in the default branch, which leaves
  // the machine-wide keys untouched.
  switch (FindFirstSwitch(commandLine, {"RegServer", "UnregServer"})) {
    case kRegServer:
      // The program path may be empty here, because the application id's script has no %MODULE% in
      // it.
      RegisterScript(HKEY_CLASSES_ROOT, QuarnelRegistryScript(EQuarnelScript::kAppId), {});
      g_module.RegisterServer();
      break;
    case kUnregServer:
      UnregisterScript(HKEY_CLASSES_ROOT, QuarnelRegistryScript(EQuarnelScript::kAppId));
      g_module.UnregisterServer();
      break;
    default:
      break;
  }
}

// A group named under the runtime's settings key: "ClientGroup" is admitted to the server's socket
// besides its own user and root, "AdminGroup" may also stop, hold and clear; empty when absent.
std::string SettingsGroup(LPCWSTR name) {
  std::wstring group;
  CSettingsKey(L"Brevant", L"Ardentis and Ardentis").ReadString(nullptr, name, CSettingsKey::kSettingsTextBytes, &group);
  return WideToAnsi(group.c_str());
}

// Only for messages: names the folder from the environment or, when that is unset or empty, the
// places that come into question.
std::string RegistryFolderText() {
  const char* folder = std::getenv("QUARNEL_REGISTRY_DIR");
  return folder != nullptr && *folder != '\0' ? folder : "/var/lib/quarnel (or the user's state folder)";
}

// Gives the code in hexadecimal and, if the system knows one, its text: E_INVALIDARG begins with
// "error 0x80070057". A code without a system text still yields the number.
std::string ErrorText(HRESULT hr) {
  char text[160];
  std::snprintf(text, sizeof(text), "error 0x%08X", static_cast<unsigned>(hr));
  std::string message = text;
  char* system = nullptr;
  if (FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, static_cast<DWORD>(hr), 0, reinterpret_cast<LPSTR>(&system), 0, nullptr) != 0 &&
      system != nullptr) {
    // System messages end in a line break, which is cut off so that the caller's line stays whole.
    message += std::string(": ") + system;
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
  }
  // FORMAT_MESSAGE_ALLOCATE_BUFFER has the function allocate the text, and the caller must free it
  // with LocalFree.
  if (system != nullptr) LocalFree(system);
  return message;
}

// The runtime's settings key below HKEY_LOCAL_MACHINE, where remote access is configured.
constexpr wchar_t kSettingsKey[] = L"SOFTWARE\\Brevant\\Ardentis and Ardentis";

// A password from standard input, without echo when it is a terminal.
std::wstring ReadPassword() {
  termios saved{};
  // Both conditions are needed: the settings are changed only if the old ones were read, since
  // they are written back afterwards. Piped input skips the prompt and is read as it comes.
  const bool terminal = isatty(STDIN_FILENO) != 0 && tcgetattr(STDIN_FILENO, &saved) == 0;
  if (terminal) {
    std::fprintf(stderr, "Password: ");
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
  }
  std::string line;
  std::getline(std::cin, line);
  if (terminal) {
    tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    // The user's Enter was not echoed, so the line break is written here.
    std::fprintf(stderr, "\n");
  }
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  return AnsiToWide(line.c_str(), line.size());
}

// -SetRemoteUser <name> (the password from standard input) and -RemoveRemoteUser <name>.
bool RunRemoteUserPass(LPCSTR commandLine, HRESULT* result) {
  // Returns true when the command line held one of the two switches, whether the work succeeded or
  // not; the caller then ends the program with *result.
  std::string user;
  // A switch without its name is refused: taken for no switch, it would start a server unasked.
  for (LPCSTR name : {"SetRemoteUser", "RemoveRemoteUser"}) {
    // Zero is the position of the only name in the list, so the switch is present; the second test
    // finds that no name follows it.
    if (FindFirstSwitch(commandLine, {name}) == 0 && !FindSwitchArgument(commandLine, name, &user)) {
      std::fprintf(stderr, "Quarnel: -%s needs the user's name\n", name);
      *result = E_INVALIDARG;
      return true;
    }
  }
  // If both switches are given, only this one is carried out, since the branch returns.
  if (FindSwitchArgument(commandLine, "SetRemoteUser", &user)) {
    const std::wstring password = ReadPassword();
    *result = password.empty() ? E_INVALIDARG
                               : platform::dcom::SetRemoteUser(kSettingsKey, AnsiToWide(user.c_str(), user.size()), password);
    if (FAILED(*result))
      std::fprintf(stderr, "Quarnel cannot set the remote user \"%s\": %s\n", user.c_str(),
                   password.empty() ? "the password is empty" : ErrorText(*result).c_str());
    return true;
  }
  if (FindSwitchArgument(commandLine, "RemoveRemoteUser", &user)) {
    *result = platform::dcom::RemoveRemoteUser(kSettingsKey, AnsiToWide(user.c_str(), user.size()));
    if (FAILED(*result))
      std::fprintf(stderr, "Quarnel cannot remove the remote user \"%s\": %s\n", user.c_str(), ErrorText(*result).c_str());
    // S_FALSE counts as success and passes the FAILED test above, so it gets a message of its own.
    // It is also returned, which makes the result of QuarnelWinMain 1.
    if (*result == S_FALSE) std::fprintf(stderr, "Quarnel: there is no remote user \"%s\"\n", user.c_str());
    return true;
  }
  return false;
}

// The database is first read when a client comes: a start that would find none usable says so at
// once, beside the start line, in the words of the later load (which then stays quiet).
void ReportUnusableDatabase() {
  CComPtr<IKeldaComponent> component;
  // A failure is passed over in silence, for this function only gives an early notice and does not
  // decide whether the server starts.
  if (FAILED(g_module.CreateComponent(0, &component))) return;
  std::wstring path;
  bool dataLink = false;
  LPWSTR text = nullptr;
  CComQIPtr<IKeldaDataLinkSetting> setting(component);
  // Only S_OK counts as a configured data link. Any other answer falls back to the database path,
  // which may itself turn out to be a data link.
  if (setting && setting->GetConfiguredDataLink(&text) == S_OK) {
    dataLink = true;
  } else {
    // Frees what the failed call may have left before the variable is used again; null is allowed.
    CoTaskMemFree(text);
    text = nullptr;
    if (FAILED(component->GetDatabasePath(&text))) return;
    dataLink = IsDataLinkPath(text);
  }
  path = text;
  CoTaskMemFree(text);
  std::wstring reason;
  if (SUCCEEDED(CQuarnelConfiguration::CheckDatabase(path, dataLink, &reason))) return;
  std::wstring named;
  // Chooses the wording: true when there is neither a data link nor a FileName in the settings, so
  // that the message can tell a missing name from a named database that is unusable.
  const bool unnamed = !dataLink && FAILED(CSettingsKey(L"Brevant", L"Ardentis and Ardentis")
                                               .ReadString(L"Configuration", L"FileName",
                                                           CSettingsKey::kConfigurationTextBytes, &named));
  COPCConfiguration::SayServesNoConfiguration(path, reason,
                                              unnamed ? COPCConfiguration::ENoConfiguration::kStartUnnamed
                                                      : COPCConfiguration::ENoConfiguration::kStartNamed);
}

// Serves other processes while the class objects are registered; says so, or why not, in one line.
HRESULT RunServer() {
  // The descriptions must be in place before the socket opens, because a client's first call may
  // need them at once.
  RegisterOpcInterfaceDescriptions();
  RegisterKeldaInterfaceDescriptions();
  std::string endpoint;
  std::string error;
  // Both sets of administrators are set before the server starts, so that no caller is judged
  // without them.
  SetAdministrativeGroup(SettingsGroup(L"AdminGroup"));
  SetRemoteAdministrators(platform::dcom::ReadRemoteSettings(kSettingsKey).adminUsers);
  HRESULT hr = platform::rpc::StartLocalServer(SettingsGroup(L"ClientGroup"), &endpoint, &error);
  if (FAILED(hr)) {
    std::fprintf(stderr, "Quarnel cannot start: %s\n", error.c_str());
    return hr;
  }
  hr = platform::dcom::StartRemoteAccess(kSettingsKey, &error);
  if (FAILED(hr)) {
    std::fprintf(stderr, "Quarnel cannot start remote access: %s\n", error.c_str());
    // The local server already runs at this point and must be stopped again before the return.
    platform::rpc::StopLocalServer();
    return hr;
  }
  // An endpoint /a/b/c.sock is shown as folder /a/b and socket c.sock. Without a slash, npos + 1
  // wraps to 0 and both parts show the whole text.
  const std::size_t slash = endpoint.find_last_of('/');
  std::fprintf(stderr, "Quarnel serves: runtime folder %s, socket %s, registry folder %s\n",
               endpoint.substr(0, slash).c_str(), endpoint.substr(slash + 1).c_str(), RegistryFolderText().c_str());
  // The result does not hold up the start: the server goes on even when the database is unusable.
  ReportUnusableDatabase();
  hr = g_module.Init(FALSE);
  if (SUCCEEDED(hr)) {
    // Blocks until the idle monitor or PostQuit ends it. In the message below, an idle time-out of
    // 5000 ms reads as 5 s.
    hr = g_serverModule.Run();
    // Whoever started it in a terminal sees why it is gone; a stop they asked for needs no word.
    if (SUCCEEDED(hr) && g_serverModule.EndedIdle())
      std::fprintf(stderr, "Quarnel ended by itself: it had no client for %g s\n",
                   g_serverModule.IdleTimeout() / 1000.0);
    // Both ways in are closed before Term, so that no client call arrives while the module is
    // being taken down.
    platform::dcom::StopRemoteAccess();
    platform::rpc::StopLocalServer();
    g_module.Term();
    // The waits come last: releases and deletions still running on other threads use the module's
    // objects and have to end before the process does.
    g_module.WaitForPendingReleases(INFINITE);
    WaitForDelayedDeletions(INFINITE);
  } else {
    // Init failed, so there is no Term to call; only the two accesses opened above are closed.
    platform::dcom::StopRemoteAccess();
    platform::rpc::StopLocalServer();
  }
  if (FAILED(hr)) std::fprintf(stderr, "Quarnel stopped: %s\n", ErrorText(hr).c_str());
  return hr;
}

}  // namespace

int QuarnelWinMain(LPCSTR commandLine) {
  if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {
    std::fprintf(stderr, "Quarnel cannot start: the COM library could not be initialised\n");
    return -1;
  }
  HRESULT hr = S_OK;
  // Handled before PreStart, since setting or removing a remote user needs none of the runtime's
  // modules.
  if (RunRemoteUserPass(commandLine, &hr)) {
    CoUninitialize();
    return hr;
  }
  g_module.PreStart();
  const bool registration = RunRegistrationPass(commandLine, &hr);
  // Runs on each start, but acts only on the two machine-wide switches, and leaves hr as the
  // registration pass set it.
  RunTracePass(commandLine);
  if (registration && FAILED(hr)) {
    std::fprintf(stderr, "Quarnel registration failed in the registry folder %s: %s\n", RegistryFolderText().c_str(),
                 ErrorText(hr).c_str());
  }
  if (!registration) hr = RunServer();
  CoUninitialize();
  // The HRESULT serves as the exit code: S_OK gives 0 and a failure a negative number.
  return hr;
}

void QuarnelPostQuit() {
  // The stop has to come before PostQuit. Once Run returns, RunServer closes the connections over
  // which the clients are told.
  g_module.ServiceControl(COPCModule::kServiceStop);
  g_serverModule.PostQuit();
}

void QuarnelSetIdleTimes(DWORD idleTimeout, DWORD revokePause) {
  g_serverModule.SetIdleTimes(idleTimeout, revokePause);
}

HRESULT QuarnelStartInProcess() {
  // Registered suspended, the class objects become available together with CoResumeClassObjects;
  // otherwise a client could reach one while the others are still missing.
  HRESULT hr = g_serverModule.RegisterClassObjects(CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE | REGCLS_SUSPENDED);
  if (SUCCEEDED(hr)) hr = CoResumeClassObjects();
  // Also takes back the class objects that were registered before the failure, so a failed start
  // leaves none behind.
  if (FAILED(hr)) g_serverModule.RevokeClassObjects();
  return hr;
}

void QuarnelStopInProcess() {
  // Revoking comes first, so that no new client object is created through them while the waits
  // below are running.
  g_serverModule.RevokeClassObjects();
  g_module.WaitForPendingReleases(INFINITE);
  WaitForDelayedDeletions(INFINITE);
}
