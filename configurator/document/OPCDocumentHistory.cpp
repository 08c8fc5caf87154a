// The history of the levels the user selected, stepped through by Back and Forward.

#include "configurator/document/DocumentUIServices.h"
#include "configurator/document/OPCDocument.h"

namespace {

// Keeps a short list of visited levels and a position in it. PushHistory adds a level after the
// position and drops whatever lay ahead; GoBack and GoForward move the position through
// StepHistory, which selects the level it lands on while a flag stops PushHistory from recording
// that selection as a new visit. PurgeHistory removes entries whose objects can no longer be found
// and keeps the position on its entry or a neighbour. An empty list also has position 0, so the
// position means nothing without the list's size.
constexpr size_t kHistorySize = 10;

}  // namespace

void COPCDocument::PushHistory(DWORD handle, int viewKind) {
  if (m_goingBack || m_goingForward || handle == 0) return;
  while (static_cast<size_t>(m_historyPosition) + 1 < m_history.size()) m_history.pop_back();
  // With four entries and position 1, the loop above has removed entries 2 and 3, and this one
  // becomes entry 2.
  m_history.push_back({handle, viewKind});
  if (m_history.size() > kHistorySize) m_history.erase(m_history.begin());
  m_historyPosition = static_cast<int>(m_history.size()) - 1;
}

void COPCDocument::ClearHistory() {
  m_history.clear();
  m_historyPosition = 0;
}

BOOL COPCDocument::CanGoBack() const { return !m_history.empty() && m_historyPosition > 0 ? TRUE : FALSE; }

BOOL COPCDocument::CanGoForward() const {
  return m_historyPosition + 1 < static_cast<int>(m_history.size()) ? TRUE : FALSE;
}

void COPCDocument::GoBack(CViewBase* view) { StepHistory(-1, view); }

void COPCDocument::GoForward(CViewBase* view) { StepHistory(1, view); }

void COPCDocument::StepHistory(int step, CViewBase* view) {
  const int position = m_historyPosition + step;
  // The commands' update handlers keep a step inside the list; a direct call outside it does nothing.
  if (position < 0 || position >= static_cast<int>(m_history.size())) return;
  // Moved before the lookup: when the object is gone the selection stays as it is, but the next
  // step goes on from here.
  m_historyPosition = position;
  const DWORD handle = m_history[position].handle;
  if (m_dbAccess.FindItem(handle) == nullptr) return;
  bool& flag = step < 0 ? m_goingBack : m_goingForward;
  flag = true;
  SetCurrentLevel(handle, view, TRUE);
  flag = false;
}

BOOL COPCDocument::GoToHistoryEntry(const STraceData& entry) {
  int viewKind = entry.viewKind;
  if (!GoToItem(entry.handle, nullptr, viewKind)) return FALSE;
  IDocumentUIServices* services = GetDocumentUIServices();
  if (services == nullptr || !services->HasMainFrame()) return TRUE;
  const int active = services->GetActiveViewKind();
  // Only a switch between tree and list is made; if another kind of view is active, it stays.
  if (viewKind == kViewKindList && active == kViewKindTree) {
    services->ActivateListView();
  } else if (viewKind == kViewKindTree && active == kViewKindList) {
    services->ActivateTreeView();
  }
  return TRUE;
}

void COPCDocument::PurgeHistory() {
  if (m_history.empty()) return;
  // The entry the position points at, followed through the removals.
  size_t remembered = static_cast<size_t>(m_historyPosition) < m_history.size() ? m_historyPosition : m_history.size();
  bool hasRemembered = remembered < m_history.size();
  bool removed = false;
  for (size_t i = 0; i < m_history.size();) {
    if (m_dbAccess.FindItem(m_history[i].handle) != nullptr) {
      ++i;
      continue;
    }
    m_history.erase(m_history.begin() + static_cast<std::ptrdiff_t>(i));
    removed = true;
    if (!hasRemembered) continue;
    if (i < remembered) {
      --remembered;
    } else if (i == remembered) {
      // The next entry now sits at i; without one, the previous.
      if (remembered >= m_history.size()) {
        if (remembered == 0) {
          hasRemembered = false;
        } else {
          --remembered;
        }
      }
    }
  }
  if (!removed) return;
  // Removals can bring two visits of the same level together, and a step between them would show
  // no change. With handles 5, 8, 5 and position 2, losing 8 leaves 5, 5 at position 1, and this
  // loop leaves 5 at position 0.
  for (size_t i = 1; i < m_history.size();) {
    if (m_history[i].handle != m_history[i - 1].handle) {
      ++i;
      continue;
    }
    m_history.erase(m_history.begin() + static_cast<std::ptrdiff_t>(i));
    // The removed twin may be the remembered entry itself, hence <=: the position then falls to
    // the equal entry before it.
    if (hasRemembered && i <= remembered) --remembered;
  }
  m_historyPosition = hasRemembered && !m_history.empty() ? static_cast<int>(remembered) : 0;
}

void COPCDocument::SelectHandle(DWORD handle, CViewBase* view) { SetCurrentLevel(handle, view, TRUE); }

std::vector<DWORD> COPCDocument::GetHistoryHandles() const {
  std::vector<DWORD> handles;
  for (const STraceData& entry : m_history) handles.push_back(entry.handle);
  return handles;
}
