#include "configurator/exchange/StdioFileEx.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "configurator/exchange/FileException.h"

namespace {

constexpr size_t kChunk = 1 << 16;
constexpr size_t kScanChunk = 1 << 16;
// Rows of a few hundred bytes each: written to the system in blocks of this size.
constexpr size_t kWriteChunk = 1 << 16;
constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

// Windows-1252 in 0x80..0x9F; the five unassigned bytes keep their C1 code points.
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

void AppendWindows1252(std::string& out, const char* bytes, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    const unsigned char byte = static_cast<unsigned char>(bytes[i]);
    if (byte < 0x80) {
      out += static_cast<char>(byte);
      continue;
    }
    const unsigned code = byte < 0xA0 ? kWindows1252High[byte - 0x80] : byte;
    if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
    } else {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    }
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

}  // namespace

int CStdioFileEx::Utf8SequenceLength(const unsigned char* bytes, size_t available) {
  const unsigned char lead = bytes[0];
  if (lead < 0x80) return 1;
  int length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the second byte's range
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  for (size_t k = 1; k < static_cast<size_t>(length); ++k) {
    if (k >= available) return -1;
    const unsigned char next = bytes[k];
    if (k == 1 ? (next < low || next > high) : (next < 0x80 || next > 0xBF)) return 0;
  }
  return length;
}

void CStdioFileEx::SetWriteBuffer(FILE* stream) { std::setvbuf(stream, nullptr, _IOFBF, kWriteChunk); }

CStdioFileEx::~CStdioFileEx() {
  if (m_owned && m_stream != nullptr) std::fclose(m_stream);
}

void CStdioFileEx::Open(const std::string& path, UINT flags) {
  Close();
  const char* mode = "rb";
  if (flags & modeCreate)
    mode = (flags & modeReadWrite) ? "w+b" : "wb";
  else if (flags & (modeWrite | modeReadWrite))
    mode = "r+b";
  FILE* stream = std::fopen(path.c_str(), mode);
  if (stream == nullptr) throw CFileException(errno, path);
  if (flags & (modeWrite | modeReadWrite)) SetWriteBuffer(stream);
  m_stream = stream;
  m_owned = true;
  m_path = path;
  m_flags = flags;
  Reset();
  m_decided = m_utf8Only;
  m_windows1252 = false;
}

void CStdioFileEx::Attach(FILE* stream, const std::string& path, UINT flags) {
  Close();
  m_stream = stream;
  m_owned = false;
  m_path = path;
  m_flags = flags;
  Reset();
  m_decided = m_utf8Only;
  m_windows1252 = false;
}

FILE* CStdioFileEx::Detach() {
  FILE* stream = m_stream;
  if (stream != nullptr && !m_owned) std::fflush(stream);
  m_stream = nullptr;
  m_owned = false;
  return stream;
}

void CStdioFileEx::Close() {
  if (m_stream == nullptr) return;
  FILE* stream = m_stream;
  const bool owned = m_owned;
  m_stream = nullptr;
  m_owned = false;
  if (owned && std::fclose(stream) != 0) throw CFileException(errno, m_path);
}

void CStdioFileEx::Reset() {
  m_begin = m_end = 0;
  m_atEnd = false;
}

void CStdioFileEx::ThrowSystemError(int error) const { throw CFileException(error != 0 ? error : EIO, m_path); }

void CStdioFileEx::WriteString(const std::string& text) {
  if (m_stream == nullptr) ThrowSystemError(EBADF);
  const std::string* data = &text;
  if (!(m_flags & typeBinary) && text.find('\n') != std::string::npos) {
    std::string& out = m_writeBuffer;
    out.clear();
    out.reserve(text.size() + 16);
    for (char c : text) {
      if (c == '\n') out += '\r';
      out += c;
    }
    data = &out;
  }
  if (std::fwrite(data->data(), 1, data->size(), m_stream) != data->size()) ThrowSystemError(errno);
}

void CStdioFileEx::Flush() {
  if (m_stream != nullptr && std::fflush(m_stream) != 0) ThrowSystemError(errno);
}

void CStdioFileEx::SeekToBegin() {
  if (m_stream == nullptr || std::fseek(m_stream, 0, SEEK_SET) != 0) ThrowSystemError(errno);
  Reset();
  m_atStart = true;
}

void CStdioFileEx::SeekToEnd() {
  // Rows appended one after another stay buffered: a seek would flush and read back each time.
  if (m_atEnd && m_stream != nullptr) return;
  if (m_stream == nullptr || std::fseek(m_stream, 0, SEEK_END) != 0) ThrowSystemError(errno);
  Reset();
  m_atStart = false;
  m_atEnd = true;
}

bool CStdioFileEx::IsEmpty() {
  if (m_stream == nullptr) ThrowSystemError(EBADF);
  const long position = std::ftell(m_stream);
  if (position < 0 || std::fseek(m_stream, 0, SEEK_END) != 0) ThrowSystemError(errno);
  const long size = std::ftell(m_stream);
  if (size < 0 || std::fseek(m_stream, position, SEEK_SET) != 0) ThrowSystemError(errno);
  return size == 0;
}

bool CStdioFileEx::FillBuffer() {
  // Not zeroed: only bytes read are looked at.
  if (!m_buffer) m_buffer = std::make_unique_for_overwrite<char[]>(kChunk);
  if (m_begin > 0) {
    std::memmove(m_buffer.get(), m_buffer.get() + m_begin, m_end - m_begin);
    m_end -= m_begin;
    m_begin = 0;
  }
  const size_t got = std::fread(m_buffer.get() + m_end, 1, kChunk - m_end, m_stream);
  if (got == 0 && std::ferror(m_stream)) ThrowSystemError(errno);
  m_end += got;
  return got > 0;
}

void CStdioFileEx::DecideEncoding() {
  m_decided = true;
  m_windows1252 = false;
  // The rest of the current buffer was read from where the stream stands now.
  const long position = std::ftell(m_stream);
  if (position < 0 || std::fseek(m_stream, 0, SEEK_SET) != 0) ThrowSystemError(errno);
  // Not zeroed: every byte looked at was read first.
  const auto chunk = std::make_unique_for_overwrite<unsigned char[]>(kScanChunk + 4);
  size_t carried = 0;
  bool multiByte = false;
  while (!multiByte) {
    const size_t got = std::fread(chunk.get() + carried, 1, kScanChunk, m_stream);
    if (got == 0 && std::ferror(m_stream)) ThrowSystemError(errno);
    const size_t size = carried + got;
    size_t i = 0;
    while (i < size) {
      // Eight ASCII bytes at a time: most files are ASCII almost throughout.
      if (size - i >= 8) {
        uint64_t word;
        std::memcpy(&word, chunk.get() + i, 8);
        if ((word & 0x8080808080808080ull) == 0) {
          i += 8;
          continue;
        }
      }
      const int length = Utf8SequenceLength(chunk.get() + i, size - i);
      if (length > 1) {
        multiByte = true;
        break;
      }
      if (length < 0 && got > 0) break;  // cut by the chunk: looked at again with the next
      ++i;
    }
    if (got == 0) break;
    carried = size - i;
    std::memmove(chunk.get(), chunk.get() + i, carried);
  }
  // Only a file without a single valid multi-byte sequence is of the older program: any other
  // would change its valid texts, and its invalid bytes are left for the reader to report.
  m_windows1252 = !multiByte;
  std::clearerr(m_stream);
  if (std::fseek(m_stream, position, SEEK_SET) != 0) ThrowSystemError(errno);
}

CStdioFileEx::EReadResult CStdioFileEx::ReadString(std::string& line, size_t limit) {
  line.clear();
  if (m_stream == nullptr) ThrowSystemError(EBADF);
  if (m_atStart) {
    m_atStart = false;
    while (m_end - m_begin < 3 && FillBuffer()) {
    }
    if (m_end - m_begin >= 3 && std::memcmp(m_buffer.get() + m_begin, kByteOrderMark, 3) == 0) m_begin += 3;
  }
  // A CR that ends the line in text mode is no part of it.
  const size_t rawLimit = (m_flags & typeBinary) ? limit : limit + 1;
  std::string raw;
  bool any = false;
  bool ended = false;
  for (;;) {
    if (m_begin == m_end && !FillBuffer()) break;
    any = true;
    const char* start = m_buffer.get() + m_begin;
    const size_t available = m_end - m_begin;
    const void* lf = std::memchr(start, '\n', available);
    const size_t take = lf != nullptr ? static_cast<size_t>(static_cast<const char*>(lf) - start) : available;
    if (raw.size() + take > rawLimit) {
      m_begin += rawLimit - raw.size();
      return EReadResult::kTooLong;
    }
    raw.append(start, take);
    m_begin += take;
    if (lf != nullptr) {
      ++m_begin;
      ended = true;
      break;
    }
  }
  if (!any) return EReadResult::kEnd;
  // ASCII reads the same either way: the whole file is looked at only once a line needs it.
  if (!m_decided && std::any_of(raw.begin(), raw.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
    DecideEncoding();
  if (ended && !(m_flags & typeBinary) && !raw.empty() && raw.back() == '\r') raw.pop_back();
  if (raw.size() > limit) return EReadResult::kTooLong;
  if (m_windows1252)
    AppendWindows1252(line, raw.data(), raw.size());
  else
    line = std::move(raw);
  return EReadResult::kLine;
}
