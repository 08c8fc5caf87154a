#pragma once
// The window of a long operation's progress on the user-interface thread: it comes up only when
// the operation outlasts the show delay, then stays at least the minimum time so that it does not
// flash; it keeps the program responsive by letting waiting events run (at most every 100 ms)
// while the operation steps, disables its owner while it is up, and reports a click on Cancel
// (or Esc) at the next update, where the document's progress turns it into CUserException.

#include <memory>
#include <string>

#include "configurator/document/ProgressDlg.h"
#include "platform/kernel/types.h"

class CDialog;
class CProgressAnimation;
class IProgressHost;
class QLabel;
class QProgressBar;
class QWidget;

class CProgressWindow : public IProgressWindow {
 public:
  static constexpr int kTextId = 1155;
  static constexpr int kBarId = 1156;
  static constexpr DWORD kPumpInterval = 100;

  // Owned by the record's parent window, else by parent's, else by the main window.
  explicit CProgressWindow(QWidget* parent = nullptr, IProgressHost* host = nullptr);
  ~CProgressWindow() override;
  CProgressWindow(const CProgressWindow&) = delete;
  CProgressWindow& operator=(const CProgressWindow&) = delete;

  void Start(const CProgressDlgParams& params) override;
  bool Update(const std::string& text, DWORD position) override;
  // Waits out the minimum display time; safe to call again.
  void Close() override;

  // The window while it exists (null before the show delay and after Close).
  CDialog* GetWindow() const { return m_window.get(); }
  DWORD GetPosition() const { return m_position; }
  BOOL IsWaitCursorShown() const { return m_waitCursor; }

 private:
  void ShowIfDue();
  void UpdateControls();
  void PumpIfDue();
  void DestroyWindow();
  void ReenableOwner();
  void EndWaitCursor();
  // Whether the tick lies before due, on the wrapping counter.
  static bool IsBefore(DWORD tick, DWORD due) { return static_cast<int32_t>(due - tick) > 0; }

  IProgressHost& m_host;
  CProgressDlgParams m_params;
  QWidget* m_parent;
  std::unique_ptr<CDialog> m_window;
  CProgressAnimation* m_animation = nullptr;
  QLabel* m_text = nullptr;
  QProgressBar* m_bar = nullptr;
  std::string m_textValue;
  DWORD m_position = 0;
  DWORD m_createdTick;
  DWORD m_shownTick = 0;
  DWORD m_pumpTick = 0;
  BOOL m_pumped = FALSE;
  BOOL m_waitCursor = FALSE;
  BOOL m_cancelled = FALSE;
  QWidget* m_owner = nullptr;
  BOOL m_ownerDisabled = FALSE;
};
