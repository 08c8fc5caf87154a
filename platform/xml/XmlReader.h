#pragma once
// Reads an XML file once, front to back, and hands its elements and text to a handler as they
// come: no tree is built, so memory stays bounded by the deepest open element, not by the file.
//
// Files are outside input. The parser runs with network access off and without entity
// substitution, DTD loading, DTD attribute defaults, DTD validation, XInclude or the lifted size
// limits. A document type declaration refuses the file where it begins, before its internal
// subset is read: no entity is declared, expanded or fetched, and no other file or socket is
// opened. The parser's own depth limit refuses deeply nested files.
//
// A file that is not well-formed, not proper UTF-8 or cannot be read answers kNotWellFormed with
// the parser's reason and line; a handler that returns false stops the read (kStopped). Element
// and attribute names come as written (prefix:local) with their namespace URI, values with every
// reference resolved.

#include <string>
#include <string_view>
#include <vector>

struct SXmlAttribute {
  std::string name;  // as written
  std::string uri;   // of its prefix; empty without one
  std::string value;
};

class IXmlContentHandler {
 public:
  // Each returns false to stop reading. line is where the parser stands (the end of a start tag).
  virtual bool StartElement(std::string_view name, std::string_view uri, const std::vector<SXmlAttribute>& attributes,
                            int line) = 0;
  virtual bool EndElement(std::string_view name, int line) = 0;
  // Character data (CDATA sections included), possibly in several pieces for one text; line is
  // where the piece begins.
  virtual bool Text(std::string_view text, int line) = 0;

 protected:
  ~IXmlContentHandler() = default;
};

class CXmlReader {
 public:
  enum EResult { kRead, kStopped, kNotWellFormed };

  EResult Read(const std::string& path, IXmlContentHandler& handler);
  // The parser's reason and line of the last kNotWellFormed (line 0 when the file could not be opened).
  const std::string& Error() const { return error_; }
  int ErrorLine() const { return errorLine_; }

 private:
  std::string error_;
  int errorLine_ = 0;
};
