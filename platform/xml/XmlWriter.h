#pragma once
// Writes an XML file as text, start to end, without indentation, into a temporary file beside the
// target that Commit renames over it: a reader never sees a half-written file, and a write that
// fails or is abandoned leaves an older file as it was.
//
// Markup characters are written as references; in attribute values tab, CR and LF are written as
// character references too, since a reader normalises them to blanks otherwise. Texts must be
// UTF-8 that XML 1.0 can carry (IsXmlText): the writer does not check them.
//
// Each call answers S_OK or a failure (E_FAIL, with Error() saying why); after a failure the later
// calls fail as well and Commit leaves the target alone.

#include <string>
#include <string_view>

#include "platform/kernel/types.h"
#include "platform/kernel/winerror.h"

typedef struct _xmlTextWriter* xmlTextWriterPtr;

class CXmlWriter {
 public:
  CXmlWriter() = default;
  ~CXmlWriter();
  CXmlWriter(const CXmlWriter&) = delete;
  CXmlWriter& operator=(const CXmlWriter&) = delete;

  // Creates the temporary file in path's folder and writes the declaration <?xml version="1.0"?>.
  HRESULT Open(const std::string& path);
  HRESULT Comment(std::string_view text);
  HRESULT StartElement(std::string_view name);
  HRESULT Attribute(std::string_view name, std::string_view value);
  HRESULT Text(std::string_view text);
  HRESULT EndElement();
  // Ends the elements still open, writes the file to the disk and renames it over the target.
  HRESULT Commit();
  const std::string& Error() const { return error_; }

 private:
  HRESULT Check(int written);
  void Discard();

  xmlTextWriterPtr writer_ = nullptr;
  int file_ = -1;
  int writeError_ = 0;
  std::string target_;
  std::string temporary_;
  std::string error_;
};
