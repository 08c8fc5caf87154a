/*
 * Supplies the checked steps the typed readers build on: a read tests the bytes left before it
 * moves, and queued referents are drained after the data that pointed to them, each with its own
 * referents before its next sibling.
 */
#include "platform/dcom/NdrReader.h"

namespace platform::dcom {

bool CNdrReader::GetRaw(void* data, std::size_t length) {
  if (failed_ || Remaining() < length) return Fail();
  if (length != 0) std::memcpy(data, at_, length);
  at_ += length;
  return true;
}

bool CNdrReader::Skip(std::size_t length) {
  if (failed_ || Remaining() < length) return Fail();
  at_ += length;
  return true;
}

bool CNdrReader::GetCount(DWORD& count, std::size_t minBytes) {
  if (!Get(count)) return false;
  if (minBytes != 0 && count > Remaining() / minBytes) return Fail();
  return true;
}

bool CNdrReader::GetPointer(bool& present) {
  DWORD referent = 0;
  if (!Get(referent)) return false;
  present = referent != 0;
  return true;
}

bool CNdrReader::FlushDeferred() {
  if (!Enter()) return false;
  while (!failed_ && !deferred_.empty()) {
    std::deque<SDeferred> level;
    // Swapped out so that what one read defers lands in an empty queue and is flushed before the
    // next sibling.
    level.swap(deferred_);
    for (const SDeferred& read : level) {
      if (!read(*this) || !FlushDeferred()) {
        deferred_.clear();
        Leave();
        return Fail();
      }
    }
  }
  Leave();
  return !failed_;
}

bool CNdrReader::Enter() {
  if (++depth_ > kMaxDepth) {
    --depth_;
    return Fail();
  }
  return true;
}

}  // namespace platform::dcom
