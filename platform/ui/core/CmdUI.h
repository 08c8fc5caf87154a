#pragma once
// What the update handlers of one command ask of its menu item or button: enabled, checked or
// radio-marked, and its text. The window that owns the item applies the answer.

#include <optional>
#include <string>

#include "platform/kernel/types.h"

class CCmdTarget;

class CCmdUI {
 public:
  explicit CCmdUI(UINT id) : m_nID(id) {}

  void Enable(BOOL on = TRUE);
  // 0 clears the mark, any other value checks the item.
  void SetCheck(int check = 1);
  void SetRadio(BOOL on = TRUE);
  void SetText(const std::wstring& text);

  // Routes the update through target. With disableIfNoHandler, an item whose update handlers did
  // not say whether it is enabled is enabled exactly when some target handles the command.
  // TRUE when an update handler answered.
  BOOL DoUpdate(CCmdTarget* target, BOOL disableIfNoHandler);

  const UINT m_nID;
  BOOL m_bEnabled = TRUE;
  BOOL m_bEnableChanged = FALSE;
  std::optional<BOOL> m_checked;  // unset: no handler touched the mark
  BOOL m_bRadio = FALSE;
  std::optional<std::wstring> m_text;
};
