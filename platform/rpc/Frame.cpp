#include "platform/rpc/Frame.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform::rpc {

namespace {

bool ReadAll(int fd, void* data, std::size_t length) {
  auto* at = static_cast<BYTE*>(data);
  while (length != 0) {
    const ssize_t got = recv(fd, at, length, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    at += got;
    length -= static_cast<std::size_t>(got);
  }
  return true;
}

bool WriteAll(int fd, const void* data, std::size_t length) {
  const auto* at = static_cast<const BYTE*>(data);
  while (length != 0) {
    const ssize_t sent = send(fd, at, length, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    at += sent;
    length -= static_cast<std::size_t>(sent);
  }
  return true;
}

}  // namespace

void EncodeHeader(const SFrameHeader& header, BYTE* bytes) {
  const DWORD magic = kFrameMagic;
  std::memcpy(bytes, &magic, 4);
  std::memcpy(bytes + 4, &header.length, 4);
  bytes[8] = static_cast<BYTE>(header.kind);
  bytes[9] = 0;
  bytes[10] = 0;
  bytes[11] = 0;
  std::memcpy(bytes + 12, &header.callId, 4);
}

bool DecodeHeader(const BYTE* bytes, SFrameHeader& header) {
  DWORD magic = 0;
  std::memcpy(&magic, bytes, 4);
  std::memcpy(&header.length, bytes + 4, 4);
  std::memcpy(&header.callId, bytes + 12, 4);
  const BYTE kind = bytes[8];
  if (magic != kFrameMagic || header.length > kMaxBodyBytes || bytes[9] != 0 || bytes[10] != 0 || bytes[11] != 0)
    return false;
  if (kind < static_cast<BYTE>(EFrameKind::kHello) || kind > static_cast<BYTE>(EFrameKind::kRelease)) return false;
  header.kind = static_cast<EFrameKind>(kind);
  return true;
}

bool ReadFrame(int fd, SFrameHeader& header, std::vector<BYTE>& body) {
  BYTE bytes[kHeaderBytes];
  if (!ReadAll(fd, bytes, sizeof(bytes)) || !DecodeHeader(bytes, header)) return false;
  body.resize(header.length);
  return ReadAll(fd, body.data(), body.size());
}

bool WriteFrame(int fd, EFrameKind kind, DWORD callId, const BYTE* body, std::size_t length) {
  if (length > kMaxBodyBytes) return false;
  BYTE bytes[kHeaderBytes];
  EncodeHeader(SFrameHeader{static_cast<DWORD>(length), kind, callId}, bytes);
  return WriteAll(fd, bytes, sizeof(bytes)) && WriteAll(fd, body, length);
}

}  // namespace platform::rpc
