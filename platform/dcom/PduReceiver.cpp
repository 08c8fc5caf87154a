/*
 * Cuts a connected socket's byte stream into whole PDUs, and writes byte runs out in full. Next
 * asks Fill for the fixed header, then for the length that header announces. at_ and end_ bound
 * the bytes received but not yet handed out, so the start of a following PDU stays for the next
 * call.
 */
#include "platform/dcom/PduReceiver.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace platform::dcom {

bool CPduReceiver::Next(SPduHeader* header, std::span<BYTE>* pdu, std::string* why, WORD limit) {
  if (!Fill(kPduHeaderBytes)) return false;
  if (!DecodePduHeader(received_.data() + at_, header)) {
    *why = "malformed PDU header";
    return false;
  }
  if (header->fragLength > limit) {
    *why = "a fragment of " + std::to_string(header->fragLength) + " bytes, over the negotiated " +
           std::to_string(limit);
    return false;
  }
  // This Fill may move the header to the front of the buffer, so the span is taken from at_ only
  // afterwards.
  if (!Fill(header->fragLength)) return false;
  *pdu = std::span<BYTE>(received_.data() + at_, header->fragLength);
  at_ += header->fragLength;
  return true;
}

bool CPduReceiver::Fill(std::size_t length) {
  if (end_ - at_ >= length) return true;
  std::memmove(received_.data(), received_.data() + at_, end_ - at_);
  end_ -= at_;
  at_ = 0;
  while (end_ < length) {
    const ssize_t got = recv(fd_, received_.data() + end_, received_.size() - end_, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    end_ += static_cast<std::size_t>(got);
  }
  return true;
}

bool SendAll(int fd, std::span<const BYTE> bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t wrote = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    sent += static_cast<std::size_t>(wrote);
  }
  return true;
}

}  // namespace platform::dcom
