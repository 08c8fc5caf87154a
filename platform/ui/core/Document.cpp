/*
 * Keeps a document's path, title, modified flag and list of views through its opening, naming and
 * closing. The view pointers are not owned, so a view must be removed from the list before it is
 * destroyed.
 */
#include "platform/ui/core/Document.h"

#include <algorithm>

#include "platform/ui/core/ViewBase.h"

BOOL CDocument::OnNewDocument() {
  DeleteContents();
  m_strPathName.clear();
  SetModifiedFlag(FALSE);
  return TRUE;
}

// The base reads no file and leaves the stored path as it was; SetPathName is what changes it.
BOOL CDocument::OnOpenDocument(LPCWSTR) {
  DeleteContents();
  SetModifiedFlag(FALSE);
  return TRUE;
}

void CDocument::OnCloseDocument() { DeleteContents(); }

BOOL CDocument::SaveModified() { return TRUE; }

void CDocument::SetPathName(const std::wstring& pathName) {
  m_strPathName = pathName;
  const size_t slash = pathName.rfind(L'/');
  // "/docs/a.txt" gives the title "a.txt"; a path without a slash is its own title.
  SetTitle(slash == std::wstring::npos ? pathName : pathName.substr(slash + 1));
}

void CDocument::AddView(CViewBase* view) {
  if (view != nullptr && std::find(m_views.begin(), m_views.end(), view) == m_views.end()) m_views.push_back(view);
}

void CDocument::RemoveView(CViewBase* view) { m_views.erase(std::remove(m_views.begin(), m_views.end(), view), m_views.end()); }

void CDocument::UpdateAllViews(CViewBase* sender, LONG_PTR hint, CObject* hintObject) {
  // A view may leave while it is told; walk a copy and skip those gone.
  const std::vector<CViewBase*> views = m_views;
  for (CViewBase* view : views) {
    if (view == sender || std::find(m_views.begin(), m_views.end(), view) == m_views.end()) continue;
    view->OnUpdate(sender, hint, hintObject);
  }
}
