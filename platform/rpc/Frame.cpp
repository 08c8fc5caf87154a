/*
 * Moves length-prefixed frames over a stream socket, coping with short reads, short writes and
 * interrupted calls. Writing encodes a fixed header and sends it together with the body parts;
 * reading decodes and checks the header before making room for the body. ReadFrame takes exactly
 * one frame from the socket, while CFrameReader reads ahead into its own buffer. Once a
 * CFrameReader has read from a socket, later reads must go through it, or the bytes it has
 * buffered are lost to them.
 */
#include "platform/rpc/Frame.h"

#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>

namespace platform::rpc {

namespace {

// A zero length succeeds without touching the socket, which is how empty bodies pass. End of
// stream, an error and an expired receive timeout all return false, possibly after part of data
// was filled.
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

// Sends every part, continuing after partial sends.
bool WriteAll(int fd, iovec* parts, int count) {
  int first = 0;
  while (first < count && parts[first].iov_len == 0) ++first;
  while (first < count) {
    msghdr message{};
    message.msg_iov = parts + first;
    message.msg_iovlen = static_cast<std::size_t>(count - first);
    // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that could end
    // the process.
    ssize_t sent = sendmsg(fd, &message, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    // Steps past the parts sent in full, then trims the one cut short. With parts of 16, 0 and 100
    // bytes and 50 sent, the first two are passed and the third resumes 34 bytes in with 66 left.
    // Empty parts at the end are passed too, so no zero-byte send is mistaken for a failure.
    while (first < count && static_cast<std::size_t>(sent) >= parts[first].iov_len) {
      sent -= static_cast<ssize_t>(parts[first].iov_len);
      ++first;
    }
    if (first < count) {
      parts[first].iov_base = static_cast<BYTE*>(parts[first].iov_base) + sent;
      parts[first].iov_len -= static_cast<std::size_t>(sent);
    }
  }
  return true;
}

}  // namespace

// Writes 16 bytes in host byte order: magic at 0, length at 4, kind at 8, three zero bytes, and
// callId at 12.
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
  // The length is checked here, before a caller sizes its body buffer from it. On false, header
  // may already hold the rejected length and callId.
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
  return WriteFrame(fd, kind, callId, nullptr, 0, body, length);
}

bool WriteFrame(int fd, EFrameKind kind, DWORD callId, const BYTE* prefix, std::size_t prefixLength, const BYTE* body,
                std::size_t length) {
  // Testing length first keeps the subtraction from wrapping, and subtracting avoids a sum that
  // could overflow.
  if (length > kMaxBodyBytes || prefixLength > kMaxBodyBytes - length) return false;
  BYTE bytes[kHeaderBytes];
  EncodeHeader(SFrameHeader{static_cast<DWORD>(prefixLength + length), kind, callId}, bytes);
  iovec parts[3] = {
      {bytes, sizeof(bytes)}, {const_cast<BYTE*>(prefix), prefixLength}, {const_cast<BYTE*>(body), length}};
  return WriteAll(fd, parts, 3);
}

bool CFrameReader::Take(void* data, std::size_t length) {
  auto* at = static_cast<BYTE*>(data);
  while (length != 0) {
    // The socket is read only once the buffer is empty, which keeps bytes in order. For 100000
    // wanted with 1000 buffered, those 1000 are copied first and the other 99000, more than the
    // 65536-byte buffer, are received directly.
    if (begin_ == end_) {
      // Large bodies go straight to their place; small reads fill the buffer.
      if (length >= buffer_.size()) return ReadAll(fd_, at, length);
      const ssize_t got = recv(fd_, buffer_.data(), buffer_.size(), 0);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      begin_ = 0;
      end_ = static_cast<std::size_t>(got);
    }
    const std::size_t taken = std::min(length, end_ - begin_);
    std::memcpy(at, buffer_.data() + begin_, taken);
    begin_ += taken;
    at += taken;
    length -= taken;
  }
  return true;
}

// True promises only that some bytes are there; with part of a frame buffered, Read can still
// block for the rest.
bool CFrameReader::Ready() {
  if (begin_ != end_) return true;
  for (;;) {
    const ssize_t got = recv(fd_, buffer_.data(), buffer_.size(), MSG_DONTWAIT);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
    if (got <= 0) return true;  // the end or an error: the next read answers it at once
    begin_ = 0;
    end_ = static_cast<std::size_t>(got);
    return true;
  }
}

bool CFrameReader::Read(SFrameHeader& header, std::vector<BYTE>& body) {
  BYTE bytes[kHeaderBytes];
  if (!Take(bytes, sizeof(bytes)) || !DecodeHeader(bytes, header)) return false;
  body.resize(header.length);
  return Take(body.data(), body.size());
}

}  // namespace platform::rpc
