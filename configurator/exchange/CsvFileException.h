#pragma once
// A CSV file that cannot be read or written as the layer's rules say: cause 1 no heading row,
// 2 an invalid structure (a record that cannot be split, an unknown or missing column, too many
// fields, a record too long), 3 a value that cannot be converted.

#include "configurator/exchange/FileException.h"

class CCsvFileException : public CFileException {
 public:
  enum { none = 0, headerError = 1, invalidStructure = 2, conversionError = 3 };

  CCsvFileException(int cause, std::string fileName) : CFileException(cause, std::move(fileName), true) {}

  // String 40310 + cause with the file's name ("an unnamed file" without one).
  std::string GetErrorMessage() const override;
};

[[noreturn]] void ThrowCsvFileException(int cause, const std::string& fileName);
