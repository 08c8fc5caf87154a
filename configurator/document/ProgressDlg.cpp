/*
 * Drives one progress window from start to end: the constructor asks the user services for it,
 * SetParams starts it, SetTextFormat sends it a line and a position, and Close releases it.
 * Without a window, text and position are still kept. A static counter, shared by the instances,
 * is raised around Update and Close, which is what IsPumping reports.
 */
#include "configurator/document/ProgressDlg.h"

#include <cstdint>

#include "configurator/database/DatabaseStrings.h"
#include "configurator/database/UserException.h"
#include "configurator/document/DocumentUIServices.h"

int CProgressDlg::s_pumping = 0;

namespace {

// Marks the time the window may let events run.
class CPumping {
 public:
  explicit CPumping(int& count) : m_count(count) { ++m_count; }
  ~CPumping() { --m_count; }
  CPumping(const CPumping&) = delete;
  CPumping& operator=(const CPumping&) = delete;

 private:
  int& m_count;
};

}  // namespace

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
  // Added in 64 bits so that a negative step cannot wrap around: position 3 with step -5 gives 0.
  const int64_t position = static_cast<int64_t>(m_position) + step;
  m_position = position < 0 ? 0 : static_cast<DWORD>(position);
  if (!m_window) return;
  bool cancelled = false;
  {
    const CPumping pumping(s_pumping);
    cancelled = m_window->Update(m_text, m_position);
  }
  if (cancelled) {
    m_cancelled = true;
    throw CUserException();
  }
}

void CProgressDlg::Close() {
  // A second call finds no window, so the destructor may follow an explicit Close.
  if (m_window) {
    const CPumping pumping(s_pumping);
    m_window->Close();
  }
  m_window.reset();
}

std::unique_ptr<IProgressWindow> IDocumentUIServices::CreateProgressWindow() { return nullptr; }
