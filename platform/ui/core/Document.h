#pragma once
// A document: the data the program edits, its title (the file's name, or the template's default
// title for a new one) and path, and whether it holds changes. It takes commands after the active
// view and the frame. The document template creates it and calls OnNewDocument or OnOpenDocument;
// OnCloseDocument ends it. Nothing here knows of windows.
//
// The views that show the document register with it; UpdateAllViews tells each of them of a
// change at once, in the order they registered, except the view that made the change.

#include <string>
#include <vector>

#include "platform/kernel/types.h"
#include "platform/ui/core/CmdTarget.h"

class CObject;
class CViewBase;

class CDocument : public CCmdTarget {
 public:
  // Both empty the document (DeleteContents) and clear the modified flag; TRUE when it is ready.
  virtual BOOL OnNewDocument();
  virtual BOOL OnOpenDocument(LPCWSTR pathName);
  virtual void OnCloseDocument();
  // Frees what the document holds; called before new contents and at the end.
  virtual void DeleteContents() {}
  // Whether the user lets go of pending changes; TRUE when there are none.
  virtual BOOL SaveModified();

  const std::wstring& GetTitle() const { return m_strTitle; }
  virtual void SetTitle(const std::wstring& title) { m_strTitle = title; }
  const std::wstring& GetPathName() const { return m_strPathName; }
  // Also makes the file's name the title.
  virtual void SetPathName(const std::wstring& pathName);

  BOOL IsModified() const { return m_bModified; }
  void SetModifiedFlag(BOOL modified = TRUE) { m_bModified = modified; }

  // A view is registered once; removing one that is not registered does nothing.
  void AddView(CViewBase* view);
  void RemoveView(CViewBase* view);
  const std::vector<CViewBase*>& GetViews() const { return m_views; }
  void UpdateAllViews(CViewBase* sender, LONG_PTR hint = 0, CObject* hintObject = nullptr);

 private:
  std::vector<CViewBase*> m_views;
  std::wstring m_strTitle;
  std::wstring m_strPathName;
  BOOL m_bModified = FALSE;
};
