/*
 * Appends encoded values to a byte buffer that is handed from writer to writer on the same thread.
 * Positions are kept as offsets, since growing may move the buffer. A string's unit count is known
 * only after conversion, so its place is reserved first and patched last.
 */
#include "platform/rpc/RpcWriter.h"

#include <cwchar>

#include "platform/rpc/WireLimits.h"

namespace platform::rpc {

namespace {

// A larger buffer is given back: a thread that once sent a large message keeps no more than this.
constexpr std::size_t kKeptBytes = 512u * 1024;
thread_local std::vector<BYTE> t_kept;

}  // namespace

CRpcWriter::CRpcWriter(CRpcConnection* connection) : connection_(connection) {
  // The swap takes the kept buffer away, so a second writer alive on this thread starts with its
  // own.
  bytes_.swap(t_kept);
  bytes_.clear();
}

CRpcWriter::~CRpcWriter() {
  // The roomier buffer survives, up to the limit.
  if (bytes_.capacity() > t_kept.capacity() && bytes_.capacity() <= kKeptBytes) t_kept.swap(bytes_);
}

void CRpcWriter::PutBytes(const void* data, std::size_t length) {
  if (length == 0) return;
  const std::size_t at = bytes_.size();
  bytes_.resize(at + length);
  std::memcpy(bytes_.data() + at, data, length);
}

void CRpcWriter::PutString(const wchar_t* text) {
  PutString(text, text == nullptr ? 0 : std::wcslen(text));
}

void CRpcWriter::PutString(const wchar_t* text, std::size_t characters) {
  if (text == nullptr) {
    Put<DWORD>(kNullCount);
    return;
  }
  const std::size_t countAt = Reserve32();
  DWORD units = 0;
  for (std::size_t i = 0; i < characters; ++i) {
    const auto code = static_cast<std::uint32_t>(text[i]);
    if (code > 0xFFFF && code <= 0x10FFFF) {
      // 0x1F600 becomes D83D DE00 and counts as two units.
      Put<WORD>(static_cast<WORD>(0xD800 + ((code - 0x10000) >> 10)));
      Put<WORD>(static_cast<WORD>(0xDC00 + ((code - 0x10000) & 0x3FF)));
      units += 2;
    } else {
      // Values beyond Unicode become U+FFFD; lone surrogates pass unchanged.
      Put<WORD>(static_cast<WORD>(code > 0x10FFFF ? 0xFFFD : code));
      ++units;
    }
  }
  Patch32(countAt, units);
}

std::size_t CRpcWriter::Reserve32() {
  const std::size_t at = bytes_.size();
  bytes_.resize(at + sizeof(DWORD));
  return at;
}

void CRpcWriter::Patch32(std::size_t at, DWORD value) { std::memcpy(bytes_.data() + at, &value, sizeof(value)); }

}  // namespace platform::rpc
