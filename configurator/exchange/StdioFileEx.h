#pragma once
// The text file under every CSV file: a C stream written and read in text mode (each LF written as
// CR LF, each CR LF read as LF; no Ctrl-Z end) unless typeBinary is asked. Files are written in
// UTF-8 without a byte-order mark; reading skips a leading one. A file without a single valid
// multi-byte UTF-8 sequence (but with bytes above ASCII) is read as Windows-1252, as the older
// program wrote its files; any other file is UTF-8, its invalid bytes passed on as they stand for
// the reader to report. Decided once per file when the first line that is not ASCII is read (ASCII
// reads the same either way).
//
// Reading is bounded: ReadString takes at most a given number of bytes of one line and says when
// the line goes on, having read no further. Failures of the system throw CFileException.

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/kernel/types.h"

class CStdioFileEx {
 public:
  // CFile's open flags.
  enum : UINT {
    modeRead = 0x0000,
    modeWrite = 0x0001,
    modeReadWrite = 0x0002,
    modeCreate = 0x1000,
    typeBinary = 0x8000,
  };
  enum class EReadResult { kLine, kEnd, kTooLong };

  CStdioFileEx() = default;
  ~CStdioFileEx();
  CStdioFileEx(const CStdioFileEx&) = delete;
  CStdioFileEx& operator=(const CStdioFileEx&) = delete;

  // The length of the valid UTF-8 sequence at bytes (1 for ASCII); 0 when it is invalid, -1 when
  // it may be valid but goes on beyond available.
  static int Utf8SequenceLength(const unsigned char* bytes, size_t available);

  // A file this program wrote itself is UTF-8 whatever it holds; kept over Open and Attach.
  void SetUtf8Only(bool utf8Only) { m_utf8Only = utf8Only; }
  // modeCreate truncates or creates the file (mode 0666 less the umask); without it the file must exist.
  void Open(const std::string& path, UINT flags);
  // Gives a stream just opened, before any other use, a write buffer of the size this class writes
  // with (the system's default is a few KiB).
  static void SetWriteBuffer(FILE* stream);
  // Takes over a stream the caller opened; it stays the caller's to close (Detach).
  void Attach(FILE* stream, const std::string& path, UINT flags);
  FILE* Detach();
  void Close();
  bool IsOpen() const { return m_stream != nullptr; }
  const std::string& GetFilePath() const { return m_path; }
  UINT GetFlags() const { return m_flags; }

  // Writes the UTF-8 text, each LF as CR LF in text mode.
  void WriteString(const std::string& text);
  // The next line without its LF (and, in text mode, with every CR LF as LF), at most limit bytes
  // of the file: kTooLong when the line holds more, kEnd when nothing at all was left.
  EReadResult ReadString(std::string& line, size_t limit);
  void SeekToBegin();
  void SeekToEnd();
  // Whether the file holds no byte.
  bool IsEmpty();
  void Flush();

 private:
  void Reset();
  bool FillBuffer();
  void DecideEncoding();
  [[noreturn]] void ThrowSystemError(int error) const;

  FILE* m_stream = nullptr;
  bool m_owned = false;
  std::string m_path;
  UINT m_flags = 0;
  std::unique_ptr<char[]> m_buffer;  // the bytes read ahead: [m_begin, m_end)
  size_t m_begin = 0;
  size_t m_end = 0;
  bool m_atStart = true;  // a byte-order mark may come next
  bool m_atEnd = false;   // at the end since SeekToEnd, only written since
  bool m_decided = false;
  bool m_windows1252 = false;
  bool m_utf8Only = false;
  std::string m_writeBuffer;  // a text's lines with CR LF, kept for its room
};
