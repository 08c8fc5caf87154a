#pragma once
// A failure of a file of the import and export: what went wrong (the cause) and the file's name.
// Thrown by value and caught by reference; the handlers show GetErrorMessage behind their prefix.

#include <string>

#include "platform/kernel/types.h"

class CFileException {
 public:
  // The operating system's error number of a failed open, read or write.
  CFileException(int systemError, std::string fileName);
  virtual ~CFileException() = default;

  // The system's text of the error, naming the file.
  virtual std::string GetErrorMessage() const;

  int m_cause;
  std::string m_strFileName;

 protected:
  CFileException(int cause, std::string fileName, bool) : m_cause(cause), m_strFileName(std::move(fileName)) {}
};
