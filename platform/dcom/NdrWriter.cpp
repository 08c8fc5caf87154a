/*
 * Appends NDR values to one growing byte buffer and queues pointer referents until FlushDeferred
 * writes them. Referents still queued when a writer is destroyed are dropped, so a flush has to
 * follow the last deferral.
 */
#include "platform/dcom/NdrWriter.h"

namespace platform::dcom {

namespace {
thread_local std::vector<BYTE> t_kept;
}

CNdrWriter::CNdrWriter() {
  bytes_.swap(t_kept);
  bytes_.clear();
}

CNdrWriter::~CNdrWriter() {
  if (bytes_.capacity() > t_kept.capacity() && bytes_.capacity() <= kKeptBytes) t_kept.swap(bytes_);
}

void CNdrWriter::PutRaw(const void* data, std::size_t length) {
  const std::size_t at = bytes_.size();
  bytes_.resize(at + length);
  if (length != 0) std::memcpy(bytes_.data() + at, data, length);
}

void CNdrWriter::PutGuid(const GUID& guid) {
  Put<DWORD>(guid.Data1);
  Put<WORD>(guid.Data2);
  Put<WORD>(guid.Data3);
  PutRaw(guid.Data4, 8);
}

std::size_t CNdrWriter::Reserve32() {
  Align(4);
  const std::size_t at = bytes_.size();
  bytes_.resize(at + 4, 0);
  return at;
}

void CNdrWriter::Patch32(std::size_t at, DWORD value) { std::memcpy(bytes_.data() + at, &value, 4); }

void CNdrWriter::PutPointer(bool present, std::function<void()> referent) {
  Put<DWORD>(present ? NextReferent() : 0);
  if (present) Defer(std::move(referent));
}

void CNdrWriter::FlushDeferred() {
  while (!deferred_.empty()) {
    std::deque<SDeferred> level;
    // Emptying deferred_ first leaves it holding only what the running write defers, so the nested
    // flush writes a referent's own referents before its next sibling.
    level.swap(deferred_);
    for (const SDeferred& write : level) {
      write(*this);
      FlushDeferred();
    }
  }
}

}  // namespace platform::dcom
