#pragma once
// The greeting at the start of a connection and the kernel's word on who the peer is.

#include "platform/rpc/RpcConnection.h"

namespace platform::rpc {

bool ReadPeerCredentials(int fd, SPeerCredentials* peer);
// Both sides send kHello {version, exporter id, process id}; a refusing server sends kRefused
// {HRESULT} and closes. Reads wait at most milliseconds.
bool SendHello(int fd);
HRESULT ReceiveHello(int fd, DWORD milliseconds);
// A connected socket to path, or -1 with errno set.
int ConnectSocket(const std::string& path);

}  // namespace platform::rpc
