#pragma once
// Local servers: where their sockets live, how a client reaches or starts one, and how a server
// process serves its class objects.
//
// The runtime folder is QUARNEL_RUNTIME_DIR, else /run/quarnel when usable, else
// $XDG_RUNTIME_DIR/quarnel, else /tmp/quarnel-<uid> made with mode 0700. A server program's
// socket is <folder>/<program name>-<hash of its real path>.sock, with a lock file beside it that
// keeps two clients from starting two servers.

#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/com/unknown.h"

namespace platform::rpc {

struct SPeerCredentials;

// How long a client waits for a server to start and resume its class objects.
inline constexpr DWORD kActivationTimeoutMilliseconds = 30000;

// toServe: the folder must also admit a new socket.
HRESULT RuntimeFolder(bool toServe, std::string* folder, std::string* error);
std::string EndpointBase(const std::string& folder, const std::string& programPath);
// A command line as the runtime's reader expects it: blank-separated words, quotes keep blanks.
std::vector<std::string> SplitCommandLine(const std::string& commandLine);

// CoGetClassObject of a class not registered in this process: its LocalServer32 program.
HRESULT GetLocalServerClassObject(REFCLSID clsid, REFIID riid, void** ppv);
// The class object of serviceClass in the process that serves clsid, started as for
// GetLocalServerClassObject when none runs.
HRESULT GetLocalServerService(REFCLSID clsid, REFCLSID serviceClass, REFIID riid, void** ppv);

// The owner, root and members of the client group (none when hasGroup is false) may connect.
bool IsPeerAllowed(const SPeerCredentials& peer, uid_t owner, bool hasGroup, gid_t group);
// A client talks only to a server run by root, by its own user or by the owner of the folder that
// holds the server's socket: anyone else may have put a socket there to pose as the server.
bool IsServerPeerAllowed(const SPeerCredentials& peer, const std::string& folder);

// Serves this process's class objects at its endpoint until StopLocalServer. clientGroup names the
// group admitted besides the owner and root (empty: none). On failure error says why.
HRESULT StartLocalServer(const std::string& clientGroup, std::string* endpoint, std::string* error);
// Stops accepting, ends every connection (their references are released) and removes the socket.
void StopLocalServer();

}  // namespace platform::rpc
