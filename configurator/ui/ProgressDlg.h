#pragma once
// The progress of a long operation on the user-interface thread: the dialog comes up only when
// the operation outlasts the show delay, then stays at least the minimum time so that it does not
// flash; it keeps the program responsive by letting waiting events run (at most every 100 ms)
// while the operation steps, disables its owner while it is up, and turns a click on Cancel into
// a CUserException thrown by the next step. Lives on the operation's stack.

#include <memory>
#include <string>

#include "configurator/ui/ProgressDlgParams.h"
#include "platform/kernel/types.h"

class CDialog;
class IProgressHost;
class QLabel;
class QProgressBar;
class QWidget;

class CProgressDlg {
 public:
  static constexpr int kTextId = 1155;
  static constexpr int kBarId = 1156;
  static constexpr DWORD kPumpInterval = 100;

  explicit CProgressDlg(QWidget* parent = nullptr, IProgressHost* host = nullptr);
  ~CProgressDlg();
  CProgressDlg(const CProgressDlg&) = delete;
  CProgressDlg& operator=(const CProgressDlg&) = delete;

  void SetParams(const CProgressDlgParams& params);
  // The string with %1 and %2 filled, as the step's text.
  void SetTextFormat(int step, UINT stringId, const std::string& first = {}, const std::string& second = {});
  // Throws CUserException once the user has cancelled.
  void Step(int step, const std::string& text);
  // Waits out the minimum display time; safe to call again.
  void Close();

  // The window while it exists (null before the show delay and after Close).
  CDialog* GetWindow() const { return m_window.get(); }
  int GetPosition() const { return m_position; }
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
  std::unique_ptr<CDialog> m_window;
  QLabel* m_text = nullptr;
  QProgressBar* m_bar = nullptr;
  std::string m_textValue;
  int m_position = 0;
  DWORD m_createdTick;
  DWORD m_shownTick = 0;
  DWORD m_pumpTick = 0;
  BOOL m_pumped = FALSE;
  BOOL m_waitCursor = FALSE;
  BOOL m_cancelled = FALSE;
  QWidget* m_owner = nullptr;
  BOOL m_ownerDisabled = FALSE;
};
