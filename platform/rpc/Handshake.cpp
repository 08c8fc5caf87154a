/*
 * Opens Unix-domain stream connections, asks the kernel who the peer is, and exchanges the first
 * frame of each side. The hello carries the wire version, exporter id and process id, and the
 * receiver accepts only an exact match of layout and version. A refusal frame is turned into the
 * failure code it carries.
 */
#include "platform/rpc/Handshake.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/rpc/ExportTable.h"
#include "platform/rpc/Frame.h"

namespace platform::rpc {

// Only a failed SO_PEERCRED query makes this return false; if the group query fails, peer->groups
// stays as it was.
bool ReadPeerCredentials(int fd, SPeerCredentials* peer) {
  ucred credentials{};
  socklen_t length = sizeof(credentials);
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return false;
  peer->pid = credentials.pid;
  peer->uid = credentials.uid;
  peer->gid = credentials.gid;
  // Every supplementary group, however many: a list too long for the buffer answers ERANGE with
  // the length it needs.
  std::vector<gid_t> groups(64);
  for (;;) {
    socklen_t groupBytes = static_cast<socklen_t>(groups.size() * sizeof(gid_t));
    if (getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &groupBytes) == 0) {
      groups.resize(groupBytes / sizeof(gid_t));
      peer->groups = std::move(groups);
      break;
    }
    // Retries only when the kernel asks for more room than was offered, so the loop cannot spin.
    // With 4-byte ids, 100 groups overflow the first 256 bytes, and the reported 400 resizes the
    // list to 100.
    if (errno != ERANGE || groupBytes <= groups.size() * sizeof(gid_t)) break;
    groups.resize(groupBytes / sizeof(gid_t));
  }
  return true;
}

bool SendHello(int fd) {
  CRpcWriter body;
  body.Put<DWORD>(kWireVersion);
  body.Put<ULONGLONG>(CExportTable::Instance().ExporterId());
  body.Put<DWORD>(static_cast<DWORD>(getpid()));
  return WriteFrame(fd, EFrameKind::kHello, 0, body.Bytes().data(), body.Bytes().size());
}

HRESULT ReceiveHello(int fd, DWORD milliseconds) {
  // 2500 becomes 2 seconds and 500000 microseconds. Zero would set no limit at all.
  timeval limit{static_cast<time_t>(milliseconds / 1000), static_cast<suseconds_t>((milliseconds % 1000) * 1000)};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
  SFrameHeader header;
  std::vector<BYTE> body;
  const bool read = ReadFrame(fd, header, body);
  // The timeout is lifted before the result is examined, so on every path later reads on this
  // socket block normally.
  limit = timeval{};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
  if (!read) return RPC_E_DISCONNECTED;
  CRpcReader reader(body.data(), body.size());
  if (header.kind == EFrameKind::kRefused) {
    HRESULT refusal = E_ACCESSDENIED;
    // An unreadable code or a success code becomes E_ACCESSDENIED, so a refusal never looks like
    // success.
    return reader.Get(refusal) && FAILED(refusal) ? refusal : E_ACCESSDENIED;
  }
  DWORD version = 0;
  ULONGLONG exporter = 0;
  DWORD pid = 0;
  if (header.kind != EFrameKind::kHello || !reader.Get(version) || !reader.Get(exporter) || !reader.Get(pid) ||
      !reader.AtEnd() || version != kWireVersion)
    return RPC_E_INVALID_DATA;
  return S_OK;
}

int ConnectSocket(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The terminating null must fit as well, hence >= rather than >.
  if (path.size() >= sizeof(address.sun_path)) return -1;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) return fd;
  // close may overwrite errno, so connect's error is kept for the caller.
  const int error = errno;
  close(fd);
  errno = error;
  return -1;
}

}  // namespace platform::rpc
