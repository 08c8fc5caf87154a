/*
 * Shows one or two views above each other in a vertical splitter and keeps replaced views hidden
 * for later use. m_panes says which view is in which row, while m_views lists the kept views with
 * the class that made them. CreateView takes a hidden view of the wanted class or makes one,
 * enters it in m_panes and has Arrange put the widgets in order. The first row must be filled
 * before ShowView or SplitRowWithView can succeed.
 */
#include "configurator/ui/frame/ViewChanger.h"

#include <QMetaObject>

#include "platform/ui/FrameWnd.h"

namespace {

constexpr int kMinimumPane = 10;

}  // namespace

CViewChanger::CViewChanger(QWidget* parent) : QSplitter(Qt::Vertical, parent) { setChildrenCollapsible(false); }

bool CViewChanger::CreateWithInitialView(const CViewClass* initialClass) {
  return initialClass != nullptr && CreateView(0, initialClass);
}

int CViewChanger::GetRowCount() const { return m_panes[1] != nullptr ? 2 : (m_panes[0] != nullptr ? 1 : 0); }

CView* CViewChanger::GetPane(int row) const { return row >= 0 && row < 2 ? m_panes[row] : nullptr; }

CDocument* CViewChanger::GetCreateContext() const {
  auto* frame = dynamic_cast<CFrameWnd*>(window());
  return frame != nullptr ? frame->GetActiveDocument() : nullptr;
}

// The queued call is bound to the view, so it is dropped if the view is destroyed before it runs.
void CViewChanger::PrepareView(CView* view) {
  view->setMinimumSize(kMinimumPane, kMinimumPane);
  addWidget(view);
  if (CDocument* document = GetCreateContext(); document != nullptr) view->SetDocument(document);
  // As a posted message would: after the change that made the view has finished.
  QMetaObject::invokeMethod(view, [view] { view->OnInitialUpdate(); }, Qt::QueuedConnection);
}

CView* CViewChanger::MakeView(const CViewClass* viewClass) {
  CView* view = viewClass->create();
  PrepareView(view);
  m_views.push_back({view, viewClass});
  return view;
}

bool CViewChanger::CreateView(int row, const CViewClass* viewClass) {
  CView* view = FindHiddenView(viewClass);
  if (view == nullptr) view = MakeView(viewClass);
  m_panes[row] = view;
  Arrange();
  view->show();
  return true;
}

// Only hides the view; it stays in m_views, where FindHiddenView can find it again.
void CViewChanger::DeleteView(int row) {
  CView* view = m_panes[row];
  if (view == nullptr) return;
  view->hide();
  m_panes[row] = nullptr;
}

// insertWidget moves a widget that is already in the splitter, so the rows take the first indexes
// and hidden views fall behind them.
void CViewChanger::Arrange() {
  int index = 0;
  for (CView* pane : m_panes)
    if (pane != nullptr) insertWidget(index++, pane);
}

bool CViewChanger::ShowView(const CViewClass* viewClass, int row, int column) {
  if (viewClass == nullptr || column != 0 || row < 0 || row >= GetRowCount()) return false;
  if (viewClass->isExactly(m_panes[row])) return true;
  const QList<int> heights = sizes();
  DeleteView(row);
  const bool shown = CreateView(row, viewClass);
  setSizes(heights);
  return shown;
}

bool CViewChanger::SplitRowWithView(int height, const CViewClass* viewClass) {
  if (viewClass == nullptr || GetRowCount() != 1) return false;
  const int total = this->height();
  if (!CreateView(1, viewClass)) return false;
  // Hidden views are splitter widgets too, so the list covers count() entries and theirs stay 0.
  // With a total of 600, a height of 200 and a handle of 5, the lower row gets 395.
  QList<int> heights(count(), 0);
  heights[0] = height;
  heights[1] = std::max(total - height - handleWidth(), kMinimumPane);
  setSizes(heights);
  return true;
}

void CViewChanger::DeleteRow(int row) {
  if (row < 0 || row >= GetRowCount()) return;
  DeleteView(row);
  if (row == 0) {
    // The lower view moves up, since GetRowCount expects row 1 to be filled only when row 0 is.
    m_panes[0] = m_panes[1];
    m_panes[1] = nullptr;
  }
  Arrange();
}

// Hidden views of the kind are destroyed and dropped from the list, to be made again on demand.
// One that is in a row is replaced at once, by its own recorded class, because viewClass may be a
// base of it; the heights are saved and set again around the exchange.
void CViewChanger::RecreateViews(const CViewClass* viewClass) {
  std::vector<KeptView> kept;
  for (const KeptView& entry : m_views) {
    CView* view = entry.view;
    if (!viewClass->isKindOf(view)) {
      kept.push_back(entry);
    } else if (view->isHidden()) {
      delete view;
    } else if (const int row = FindPane(view); row < 0) {
      kept.push_back(entry);
    } else {
      const QList<int> heights = sizes();
      delete view;
      CView* fresh = entry.viewClass->create();
      PrepareView(fresh);
      m_panes[row] = fresh;
      kept.push_back({fresh, entry.viewClass});
      Arrange();
      setSizes(heights);
    }
  }
  m_views = std::move(kept);
}

CView* CViewChanger::FindHiddenView(const CViewClass* viewClass) const {
  // The isHidden test keeps a view that is showing in one row from being taken for the other.
  for (const KeptView& entry : m_views)
    if (viewClass->isExactly(entry.view) && entry.view->isHidden()) return entry.view;
  return nullptr;
}

int CViewChanger::IndexOfView(const CView* view) const {
  for (size_t i = 0; i < m_views.size(); ++i)
    if (m_views[i].view == view) return static_cast<int>(i);
  return -1;
}

std::vector<CView*> CViewChanger::GetKeptViews() const {
  std::vector<CView*> views;
  for (const KeptView& entry : m_views) views.push_back(entry.view);
  return views;
}

QSize CViewChanger::GetPaneSize(int row, int) const {
  const CView* view = GetPane(row);
  return view != nullptr ? view->size() : QSize(kMinimumPane, kMinimumPane);
}

int CViewChanger::FindPane(const CView* view) const {
  for (int row = 0; row < 2; ++row)
    if (view != nullptr && m_panes[row] == view) return row;
  return -1;
}
