/*
 * Records what update handlers ask for, and decides the enabled state by a handler query when none
 * of them called Enable.
 */
#include "platform/ui/core/CmdUI.h"

#include "platform/ui/core/CmdTarget.h"

void CCmdUI::Enable(BOOL on) {
  m_bEnabled = on ? TRUE : FALSE;
  m_bEnableChanged = TRUE;
}

void CCmdUI::SetCheck(int check) {
  m_checked = check != 0 ? TRUE : FALSE;
  m_bRadio = FALSE;
}

void CCmdUI::SetRadio(BOOL on) {
  m_checked = on ? TRUE : FALSE;
  m_bRadio = TRUE;
}

void CCmdUI::SetText(const std::wstring& text) { m_text = text; }

BOOL CCmdUI::DoUpdate(CCmdTarget* target, BOOL disableIfNoHandler) {
  if (target == nullptr) return FALSE;
  m_bEnableChanged = FALSE;
  const BOOL handled = target->OnCmdMsg(m_nID, CCmdTarget::Call::Update, this);
  // The test is whether Enable was called, not handled: a handler that only set the text leaves
  // this choice open.
  if (disableIfNoHandler && !m_bEnableChanged) Enable(target->OnCmdMsg(m_nID, CCmdTarget::Call::Query, nullptr));
  return handled;
}
