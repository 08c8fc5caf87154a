#include "platform/ui/core/Document.h"

BOOL CDocument::OnNewDocument() {
  DeleteContents();
  m_strPathName.clear();
  SetModifiedFlag(FALSE);
  return TRUE;
}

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
  SetTitle(slash == std::wstring::npos ? pathName : pathName.substr(slash + 1));
}
