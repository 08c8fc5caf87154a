#pragma once
// PDUs off a connected socket, read ahead: each read takes whatever has come, so that a PDU (or
// several) usually costs one read.

#include <span>
#include <string>
#include <vector>

#include "platform/dcom/Pdu.h"

namespace platform::dcom {

class CPduReceiver {
 public:
  explicit CPduReceiver(int fd) : fd_(fd), received_(kBufferBytes) {}

  // The next PDU, its header decoded; it stays valid until the next call. false at the end of the
  // stream or on a read error, or with why saying what is wrong: a malformed header, or a PDU over
  // limit bytes.
  bool Next(SPduHeader* header, std::span<BYTE>* pdu, std::string* why, WORD limit = 0xFFFF);

 private:
  static constexpr std::size_t kBufferBytes = 64 * 1024;  // the largest PDU a header can announce
  bool Fill(std::size_t length);

  const int fd_;
  std::vector<BYTE> received_;
  std::size_t at_ = 0;
  std::size_t end_ = 0;
};

// Sends all of bytes; false when the socket fails or is closed first.
bool SendAll(int fd, std::span<const BYTE> bytes);

}  // namespace platform::dcom
