/*
 * Joins the file's name in apostrophes and the system's text for the error number.
 */
#include "configurator/exchange/FileException.h"

#include <cstring>

CFileException::CFileException(int systemError, std::string fileName)
    : m_cause(systemError), m_strFileName(std::move(fileName)) {}

std::string CFileException::GetErrorMessage() const {
  return "'" + m_strFileName + "': " + std::strerror(m_cause);
}
