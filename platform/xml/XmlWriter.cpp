/*
 * Streams XML through libxml2's text writer into a descriptor the class keeps for itself, with a
 * write callback that records a failure in writeError_. Open must come first; the element calls
 * pass their library results through Check, which on a failure discards the writer and the
 * temporary file. A null writer_ is thus the mark by which calls after a failure, or before Open,
 * are refused. Commit finishes the document, syncs it and renames it into place.
 */
#include "platform/xml/XmlWriter.h"

#include <fcntl.h>
#include <libxml/xmlwriter.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// "a/b.xml" gives "a", "/b.xml" gives "/" and "b.xml" gives "."; the temporary file must share the
// target's folder because rename does not work across file systems.
std::string Folder(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
}

}  // namespace

CXmlWriter::~CXmlWriter() { Discard(); }

void CXmlWriter::Discard() {
  if (writer_ != nullptr) {
    // Freed before the file is closed: this may still flush buffered text through the callback,
    // which writes to file_.
    xmlFreeTextWriter(writer_);
    writer_ = nullptr;
  }
  if (file_ >= 0) {
    close(file_);
    file_ = -1;
    unlink(temporary_.c_str());
  }
}

HRESULT CXmlWriter::Open(const std::string& path) {
  Discard();
  // Reset after Discard, whose last flush can set writeError_ again.
  error_.clear();
  writeError_ = 0;
  target_ = path;
  // Made with the mode a new file of this user gets, so that the rename needs no change of mode.
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100 && file_ < 0; ++attempt) {
    temporary_ = Folder(path) + "/.xml-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + ".tmp";
    file_ = open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    // Only a name already taken is worth another try with the next counter value.
    if (file_ < 0 && errno != EEXIST) break;
  }
  if (file_ < 0) {
    error_ = strerror(errno);
    return E_FAIL;
  }
  // The file stays ours: the buffer's close leaves it open for the sync and the rename.
  const auto write = [](void* context, const char* buffer, int length) -> int {
    auto* self = static_cast<CXmlWriter*>(context);
    for (int done = 0; done < length;) {
      const ssize_t written = ::write(self->file_, buffer + done, static_cast<size_t>(length - done));
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) {
        self->writeError_ = written < 0 ? errno : EIO;
        return -1;
      }
      done += static_cast<int>(written);
    }
    return length;
  };
  xmlOutputBufferPtr output = xmlOutputBufferCreateIO(write, [](void*) { return 0; }, this, nullptr);
  writer_ = output != nullptr ? xmlNewTextWriter(output) : nullptr;
  if (writer_ == nullptr) {
    if (output != nullptr) xmlOutputBufferClose(output);
    error_ = "Out of memory.";
    Discard();
    return E_FAIL;
  }
  return Check(xmlTextWriterStartDocument(writer_, "1.0", nullptr, nullptr));
}

// Folds the library's negative result and the callback's errno into one answer. The library
// buffers its output, so a write error may surface in a later call than the one that supplied the
// text.
HRESULT CXmlWriter::Check(int written) {
  if (written >= 0 && writeError_ == 0) return S_OK;
  if (error_.empty()) error_ = writeError_ != 0 ? strerror(writeError_) : "The XML writer failed.";
  Discard();
  return E_FAIL;
}

HRESULT CXmlWriter::Comment(std::string_view text) {
  if (writer_ == nullptr) return E_FAIL;
  return Check(xmlTextWriterWriteComment(writer_, reinterpret_cast<const xmlChar*>(std::string(text).c_str())));
}

HRESULT CXmlWriter::StartElement(std::string_view name) {
  if (writer_ == nullptr) return E_FAIL;
  return Check(xmlTextWriterStartElement(writer_, reinterpret_cast<const xmlChar*>(std::string(name).c_str())));
}

HRESULT CXmlWriter::Attribute(std::string_view name, std::string_view value) {
  if (writer_ == nullptr) return E_FAIL;
  // Escaped here: the library's own escaping turns every non-ASCII character into a reference when
  // the declaration names no encoding.
  std::string escaped;
  escaped.reserve(value.size());
  for (const char c : value) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      case '\t': escaped += "&#9;"; break;
      case '\n': escaped += "&#10;"; break;
      case '\r': escaped += "&#13;"; break;
      default: escaped += c;
    }
  }
  // The value goes in raw, between the opening and closing quotes, because it is already escaped:
  // a<b is stored as a&lt;b, not a&amp;lt;b.
  if (FAILED(Check(xmlTextWriterStartAttribute(writer_, reinterpret_cast<const xmlChar*>(std::string(name).c_str())))) ||
      FAILED(Check(xmlTextWriterWriteRawLen(writer_, reinterpret_cast<const xmlChar*>(escaped.data()),
                                            static_cast<int>(escaped.size())))))
    return E_FAIL;
  return Check(xmlTextWriterEndAttribute(writer_));
}

HRESULT CXmlWriter::Text(std::string_view text) {
  if (writer_ == nullptr) return E_FAIL;
  return Check(xmlTextWriterWriteString(writer_, reinterpret_cast<const xmlChar*>(std::string(text).c_str())));
}

HRESULT CXmlWriter::EndElement() {
  if (writer_ == nullptr) return E_FAIL;
  return Check(xmlTextWriterEndElement(writer_));
}

HRESULT CXmlWriter::Commit() {
  if (writer_ == nullptr) return E_FAIL;
  if (FAILED(Check(xmlTextWriterEndDocument(writer_))) || FAILED(Check(xmlTextWriterFlush(writer_)))) return E_FAIL;
  // Freeing the writer closes its buffer and has no result to check, so writeError_ is examined
  // only after it.
  xmlFreeTextWriter(writer_);
  writer_ = nullptr;
  if (writeError_ != 0 || fsync(file_) != 0 || close(file_) != 0) {
    error_ = strerror(writeError_ != 0 ? writeError_ : errno);
    file_ = -1;
    unlink(temporary_.c_str());
    return E_FAIL;
  }
  file_ = -1;
  if (rename(temporary_.c_str(), target_.c_str()) != 0) {
    error_ = strerror(errno);
    unlink(temporary_.c_str());
    return E_FAIL;
  }
  return S_OK;
}
