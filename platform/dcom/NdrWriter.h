#pragma once
// Writes NDR 2.0 (little-endian, ASCII, IEEE): each value aligned to its size from the start of the
// stub, pointers as referent ids whose referents follow the construct that holds them. A referent
// is written when its deferral is flushed, and the referents it defers in turn are written right
// after it, before the next one of its level (the order every NDR peer expects).

#include <cstring>
#include <deque>
#include <functional>
#include <type_traits>
#include <vector>

#include "platform/com/guid.h"
#include "platform/kernel/types.h"
#include "platform/kernel/winerror.h"

namespace platform::dcom {

class CObjRefContext;

class CNdrWriter {
 public:
  // Writes into the buffer the calling thread's last writer left (see ~CNdrWriter).
  CNdrWriter();
  // Writes into buffer, emptied first: a caller's buffer keeps the capacity it has grown to.
  explicit CNdrWriter(std::vector<BYTE> buffer) : bytes_(std::move(buffer)) { bytes_.clear(); }
  // Leaves the buffer to the thread's next writer, up to kKeptBytes: a message per call then grows,
  // and faults its pages in, only once.
  ~CNdrWriter();
  CNdrWriter(const CNdrWriter&) = delete;
  CNdrWriter& operator=(const CNdrWriter&) = delete;
  static constexpr std::size_t kKeptBytes = 1024 * 1024;

  // alignment is 1, 2, 4, 8 or 16.
  void Align(std::size_t alignment) {
    const std::size_t padding = (0 - bytes_.size()) & (alignment - 1);
    if (padding != 0) bytes_.resize(bytes_.size() + padding, 0);
  }
  template <class T>
    requires std::is_arithmetic_v<T>
  void Put(T value) {
    Align(sizeof(T));
    const std::size_t at = bytes_.size();
    bytes_.resize(at + sizeof(T));
    std::memcpy(bytes_.data() + at, &value, sizeof(T));
  }
  void PutRaw(const void* data, std::size_t length);
  void PutGuid(const GUID& guid);
  // Reserves a 32-bit value written later (a size known only after its contents).
  std::size_t Reserve32();
  void Patch32(std::size_t at, DWORD value);

  // A fresh non-null referent id.
  DWORD NextReferent() { return nextReferent_ += 4; }
  // Writes a unique pointer's id (0 for null) and defers its referent.
  void PutPointer(bool present, std::function<void()> referent);
  void Defer(std::function<void()> write) { deferred_.push_back({nullptr, nullptr, std::move(write)}); }
  // A deferral without a std::function of its own, for what is written many times a message.
  using WriteDeferred = void (*)(CNdrWriter& writer, const void* context);
  void Defer(WriteDeferred write, const void* context) { deferred_.push_back({write, context, {}}); }
  void FlushDeferred();

  // The first value that cannot travel; the message is then not sent and the call fails with it.
  void SetError(HRESULT error) {
    if (error_ == S_OK) error_ = error;
  }
  HRESULT Error() const { return error_; }

  // How interface pointers are written; null: only null ones can be.
  CObjRefContext* objrefs = nullptr;

  std::vector<BYTE>& Bytes() { return bytes_; }
  const std::vector<BYTE>& Bytes() const { return bytes_; }

 private:
  struct SDeferred {
    WriteDeferred write;  // or, when null, function
    const void* context;
    std::function<void()> function;
    void operator()(CNdrWriter& writer) const {
      if (write != nullptr)
        write(writer, context);
      else
        function();
    }
  };
  std::vector<BYTE> bytes_;
  std::deque<SDeferred> deferred_;  // grows without moving what it holds
  DWORD nextReferent_ = 0x0001FFFC;
  HRESULT error_ = S_OK;
};

}  // namespace platform::dcom
