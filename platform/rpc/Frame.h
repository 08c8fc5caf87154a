#pragma once
// Frame headers and whole frames on a stream socket (WireFormat.md).

#include <vector>

#include "platform/rpc/WireLimits.h"

namespace platform::rpc {

struct SFrameHeader {
  DWORD length = 0;  // bytes of the body
  EFrameKind kind = EFrameKind::kHello;
  DWORD callId = 0;
};

void EncodeHeader(const SFrameHeader& header, BYTE* bytes);
// false for a wrong magic, an unknown kind, reserved bits set or a body over the cap.
bool DecodeHeader(const BYTE* bytes, SFrameHeader& header);

// Blocking whole-frame I/O; false when the peer has gone or sent a malformed header.
bool ReadFrame(int fd, SFrameHeader& header, std::vector<BYTE>& body);
// Header and body in one system call.
bool WriteFrame(int fd, EFrameKind kind, DWORD callId, const BYTE* body, std::size_t length);
// The same with the body in two parts, sent without joining them first.
bool WriteFrame(int fd, EFrameKind kind, DWORD callId, const BYTE* prefix, std::size_t prefixLength, const BYTE* body,
                std::size_t length);

// Reads the frames of one socket through a buffer, so that small frames cost one system call
// for several.
class CFrameReader {
 public:
  explicit CFrameReader(int fd) : fd_(fd), buffer_(kBufferBytes) {}
  bool Read(SFrameHeader& header, std::vector<BYTE>& body);
  // Whether a Read would start without waiting: bytes are buffered, arrive now without blocking,
  // or the socket has ended (the Read then fails at once).
  bool Ready();
  bool Buffered() const { return begin_ != end_; }

 private:
  static constexpr std::size_t kBufferBytes = 64 * 1024;
  bool Take(void* data, std::size_t length);

  int fd_;
  std::vector<BYTE> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

}  // namespace platform::rpc
