#pragma once
// The single-document template: one document, its frame and view, made from factories on first
// use and reused afterwards. String resourceId holds the document strings, parts separated by
// "\n": the frame's title first, then the document's default name ("Untitled" when empty).
//
// OpenDocumentFile with a path opens it in the document, with none starts a new document. When
// the document refuses, a frame made for the call is destroyed with the document; a document
// that existed before is started anew (untitled) unless it holds changes. A path opened becomes
// the document's path and title and joins the recent-file list. The first frame made becomes
// the application's main window; it is shown by the program, not here.

#include <QPointer>
#include <functional>
#include <memory>
#include <string>

#include "platform/kernel/types.h"

class CDocument;
class CFrameWnd;
class CView;

class CSingleDocTemplate {
 public:
  using DocumentFactory = std::function<std::unique_ptr<CDocument>()>;
  using FrameFactory = std::function<CFrameWnd*()>;
  using ViewFactory = std::function<CView*()>;

  CSingleDocTemplate(UINT resourceId, DocumentFactory document, FrameFactory frame, ViewFactory view);
  ~CSingleDocTemplate();
  CSingleDocTemplate(const CSingleDocTemplate&) = delete;
  CSingleDocTemplate& operator=(const CSingleDocTemplate&) = delete;

  // Null when no document could be made ready.
  CDocument* OpenDocumentFile(LPCWSTR pathName);
  CDocument* GetDocument() const { return m_pDocument.get(); }
  CFrameWnd* GetFrame() const { return m_pFrame.data(); }

  BOOL SaveAllModified();
  // The document closes and is deleted; its frame stays for the caller to close.
  void CloseAllDocuments();

  std::wstring GetDocString(size_t index) const;

 private:
  void CreateFrame();
  void DestroyCreated();
  void SetDefaultTitle();

  UINT m_nResourceId;
  DocumentFactory m_documentFactory;
  FrameFactory m_frameFactory;
  ViewFactory m_viewFactory;
  std::unique_ptr<CDocument> m_pDocument;
  QPointer<CFrameWnd> m_pFrame;
};
