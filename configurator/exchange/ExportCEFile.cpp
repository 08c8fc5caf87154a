/*
 * Holds the stream of the embedded export between the document's calls. OpenFile sets it,
 * ExportTable appends one table at a time through a short-lived source, and Discard or the
 * destructor closes it. File failures come back as FALSE with a text; other exceptions pass
 * through.
 */
#include "configurator/exchange/ExportCEFile.h"

#include <cerrno>

#include "configurator/exchange/ExportCEDataSource.h"

CExportCEFile::~CExportCEFile() {
  if (m_stream != nullptr) std::fclose(m_stream);
}

BOOL CExportCEFile::OpenFile(const std::string& defaultName, std::string& error) {
  error.clear();
  m_path = defaultName;
  try {
    CExportCEDataSource prompt(nullptr, m_document);
    return prompt.OpenFile(m_stream, m_path);
  } catch (const CFileException& exception) {
    error = exception.GetErrorMessage();
    return FALSE;
  }
}

BOOL CExportCEFile::ExportTable(CDataAccessBase& table, const CSession& session, CProgressDlg& progress,
                                std::string& error) {
  error.clear();
  try {
    if (m_stream == nullptr) throw CFileException(EBADF, m_path);
    CExportCEDataSource source(&table, m_document);
    source.ExportTables(m_stream, m_path, session, &progress);
    // Flushing here reports a full disk as the error of this table.
    if (std::fflush(m_stream) != 0) throw CFileException(errno, m_path);
  } catch (const CFileException& exception) {
    error = exception.GetErrorMessage();
    return FALSE;
  }
  return TRUE;
}

void CExportCEFile::Discard() {
  if (m_stream != nullptr) std::fclose(m_stream);
  // Cleared so that the destructor does not close the stream again.
  m_stream = nullptr;
  if (!m_path.empty()) std::remove(m_path.c_str());
}
