#include "platform/ui/SingleDocTemplate.h"

#include <filesystem>
#include <vector>

#include "platform/ui/FrameWnd.h"
#include "platform/ui/View.h"
#include "platform/ui/WinApp.h"
#include "platform/ui/core/Document.h"
#include "platform/ui/core/StringTable.h"
#include "platform/ui/core/framework.h"

namespace {

// The full path, as the recent-file list and the title keep it.
std::wstring FullPath(LPCWSTR pathName) {
  std::error_code error;
  const std::filesystem::path full = std::filesystem::absolute(pathName, error);
  return error ? std::wstring(pathName) : full.lexically_normal().wstring();
}

}  // namespace

CSingleDocTemplate::CSingleDocTemplate(UINT resourceId, DocumentFactory document, FrameFactory frame,
                                       ViewFactory view)
    : m_nResourceId(resourceId),
      m_documentFactory(std::move(document)),
      m_frameFactory(std::move(frame)),
      m_viewFactory(std::move(view)) {}

CSingleDocTemplate::~CSingleDocTemplate() {
  // The view refers to the document: the frame goes first.
  delete m_pFrame.data();
  m_pDocument.reset();
}

CDocument* CSingleDocTemplate::OpenDocumentFile(LPCWSTR pathName) {
  const bool newDocument = !m_pDocument;
  if (newDocument) {
    m_pDocument = m_documentFactory();
    if (!m_pDocument) return nullptr;
  } else if (!m_pDocument->SaveModified()) {
    return nullptr;
  }
  const bool newFrame = !m_pFrame;
  if (newFrame) CreateFrame();
  // Every view of the frame shows the one document, not only the active one: the others must follow
  // its update hints too.
  // (CView has no meta-object of its own, so qobject_cast cannot pick its widgets out.)
  for (QWidget* child : m_pFrame->findChildren<QWidget*>())
    if (auto* view = dynamic_cast<CView*>(child); view != nullptr) view->SetDocument(m_pDocument.get());

  BOOL ready;
  if (pathName == nullptr) {
    SetDefaultTitle();
    ready = m_pDocument->OnNewDocument();
  } else {
    ready = m_pDocument->OnOpenDocument(pathName);
  }
  if (!ready) {
    if (newFrame) delete m_pFrame.data();
    if (newDocument) {
      m_pDocument.reset();
    } else if (pathName != nullptr && !m_pDocument->IsModified()) {
      // The refused open has emptied the document: it goes on as a new one.
      SetDefaultTitle();
      m_pDocument->OnNewDocument();
      if (m_pFrame) m_pFrame->OnUpdateFrameTitle();
    }
    return nullptr;
  }

  CWinApp* app = AfxGetApp();
  if (pathName != nullptr) {
    const std::wstring full = FullPath(pathName);
    m_pDocument->SetPathName(full);
    if (app != nullptr) app->AddToRecentFileList(full);
  }
  if (newFrame && app != nullptr && app->GetMainWnd() == nullptr) app->SetMainWnd(m_pFrame.data());
  m_pFrame->InitialUpdateFrame();
  return m_pDocument.get();
}

void CSingleDocTemplate::CreateFrame() {
  CFrameWnd* frame = m_frameFactory();
  frame->LoadFrame(m_nResourceId);
  frame->OnCreateClient(m_viewFactory());
  m_pFrame = frame;
}

BOOL CSingleDocTemplate::SaveAllModified() { return m_pDocument ? m_pDocument->SaveModified() : TRUE; }

void CSingleDocTemplate::CloseAllDocuments() {
  if (!m_pDocument) return;
  m_pDocument->OnCloseDocument();
  // Views the frame keeps hidden outlive the document too, and must not reach it as they go.
  const std::vector<CViewBase*> views = m_pDocument->GetViews();
  for (CViewBase* view : views)
    if (auto* shown = dynamic_cast<CView*>(view); shown != nullptr) shown->SetDocument(nullptr);
  m_pDocument.reset();
}

std::wstring CSingleDocTemplate::GetDocString(size_t index) const {
  const std::wstring strings = LoadResString(m_nResourceId);
  size_t start = 0;
  for (size_t i = 0; i < index; ++i) {
    start = strings.find(L'\n', start);
    if (start == std::wstring::npos) return {};
    ++start;
  }
  return strings.substr(start, strings.find(L'\n', start) - start);
}

void CSingleDocTemplate::SetDefaultTitle() {
  const std::wstring name = GetDocString(1);
  m_pDocument->SetTitle(name.empty() ? LoadResString(AFX_IDS_UNTITLED) : name);
}
