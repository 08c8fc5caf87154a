#pragma once
// The progress display of a long document operation. The document prepares it by an operation
// kind (caption, animation, timing) and sets one line per processed object; the window itself
// (bar, Cancel button, show delay, minimum display time) is made by the user services, and a
// headless run has none. A line set after Cancel was pressed throws CUserException, so every
// long loop stops at its next object.

#include <memory>
#include <string>

#include "platform/kernel/types.h"

// A window of the user interface that the document hands on without knowing what it is.
class IDocumentWindow {
 public:
  virtual ~IDocumentWindow() = default;
};

// The dialog's parameter record, fields in the order the window takes them.
struct CProgressDlgParams {
  static constexpr UINT kDefaultTemplateId = 24604;
  static constexpr DWORD kDefaultShowDelayMs = 1000;
  static constexpr DWORD kDefaultMinimumDisplayMs = 1000;

  CProgressDlgParams() { SetDefaults(); }
  CProgressDlgParams(DWORD range, UINT captionId, UINT animationId, int kind, IDocumentWindow* parent = nullptr,
                     DWORD showDelayMs = kDefaultShowDelayMs, DWORD minimumDisplayMs = kDefaultMinimumDisplayMs,
                     UINT templateId = kDefaultTemplateId)
      : parent(parent), total(range), templateId(templateId), captionId(captionId), animationId(animationId),
        showDelayMs(showDelayMs), minimumDisplayMs(minimumDisplayMs), kind(kind) {}
  void SetDefaults() { *this = CProgressDlgParams(0, 0, 0, 0); }

  IDocumentWindow* parent;  // none: the window's owner is the main window
  DWORD total;              // range of the bar; 0 or less for none
  UINT templateId;
  UINT captionId;
  UINT animationId;
  DWORD showDelayMs;
  DWORD minimumDisplayMs;
  int kind;
};

// The window the user services make for a progress display.
class IProgressWindow {
 public:
  virtual ~IProgressWindow() = default;
  // Before the first line; the window appears only once the show delay has passed.
  virtual void Start(const CProgressDlgParams& params) = 0;
  // Shows the line and the bar's position; true once the user has pressed Cancel.
  virtual bool Update(const std::string& text, DWORD position) = 0;
  // Keeps a shown window up for the rest of its minimum display time, then closes it.
  virtual void Close() = 0;
};

class CProgressDlg {
 public:
  CProgressDlg();
  ~CProgressDlg();
  CProgressDlg(const CProgressDlg&) = delete;
  CProgressDlg& operator=(const CProgressDlg&) = delete;

  // Copies the record and resets the position and the cancel state.
  void SetParams(const CProgressDlgParams& params);
  const CProgressDlgParams& GetParams() const { return m_params; }
  bool IsPrepared() const { return m_prepared; }
  // Formats the message with the texts for %1 and %2 (none: empty), shows it and advances the
  // position by step. Throws CUserException once Cancel was pressed.
  void SetTextFormat(int step, UINT messageId, const std::string* first, const std::string* second);
  void Close();

  DWORD GetPosition() const { return m_position; }
  const std::string& GetText() const { return m_text; }

  // Whether a progress display lets waiting events run at this moment. Whatever they start comes
  // from outside the operation, which holds objects of the document meanwhile: the document then
  // neither deletes objects nor replaces its contents.
  static bool IsPumping() { return s_pumping > 0; }

 private:
  CProgressDlgParams m_params;
  std::unique_ptr<IProgressWindow> m_window;
  bool m_prepared = false;
  bool m_cancelled = false;
  DWORD m_position = 0;  // never below 0
  std::string m_text;
  static int s_pumping;
};
