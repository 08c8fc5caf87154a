#include "configurator/document/ProgressDlg.h"

#include "configurator/database/DatabaseStrings.h"
#include "configurator/database/UserException.h"
#include "configurator/document/DocumentUIServices.h"

CProgressDlg::CProgressDlg() {
  if (IDocumentUIServices* services = GetDocumentUIServices()) m_window = services->CreateProgressWindow();
}

CProgressDlg::~CProgressDlg() { Close(); }

void CProgressDlg::SetParams(const CProgressDlgParams& params) {
  m_params = params;
  m_prepared = true;
  m_cancelled = false;
  m_position = 0;
  if (m_window) m_window->Start(m_params);
}

void CProgressDlg::SetTextFormat(int step, UINT messageId, const std::string* first, const std::string* second) {
  // Once cancelled, stays cancelled: a loop that caught one exception must not run on.
  if (m_cancelled) throw CUserException();
  m_text = FormatDatabaseString(
      messageId, {first != nullptr ? *first : std::string(), second != nullptr ? *second : std::string()});
  m_position += static_cast<DWORD>(step);
  if (m_window && m_window->Update(m_text, m_position)) {
    m_cancelled = true;
    throw CUserException();
  }
}

void CProgressDlg::Close() {
  if (m_window) m_window->Close();
  m_window.reset();
}

std::unique_ptr<IProgressWindow> IDocumentUIServices::CreateProgressWindow() { return nullptr; }
