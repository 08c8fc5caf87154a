#pragma once
// A splitter of up to two rows whose panes change views without destroying them: a view taken
// out of a pane is hidden and kept, and the next request for its class shows it again. Each
// class therefore has at most one live view here, and a hidden form keeps what it holds.

#include <QSize>
#include <QSplitter>
#include <array>
#include <vector>

#include "configurator/ui/frame/ViewClass.h"

class CDocument;

class CViewChanger : public QSplitter {
 public:
  explicit CViewChanger(QWidget* parent = nullptr);

  // Fills row 0 with a view of initialClass.
  bool CreateWithInitialView(const CViewClass* initialClass);

  int GetRowCount() const;
  CView* GetPane(int row) const;
  bool ShowView(const CViewClass* viewClass, int row, int column);
  // Adds row 1 with a view of viewClass under an upper row height pixels high.
  bool SplitRowWithView(int height, const CViewClass* viewClass);
  // Hides the row's view; the row below moves up.
  virtual void DeleteRow(int row);
  // Form views are built for the current language: each visible one of viewClass is made anew
  // in its pane, each hidden one is dropped.
  void RecreateViews(const CViewClass* viewClass);

  CView* FindHiddenView(const CViewClass* viewClass) const;
  int IndexOfView(const CView* view) const;
  QSize GetPaneSize(int row, int column) const;
  // The row of the pane that is view, -1 when none is.
  int FindPane(const CView* view) const;
  std::vector<CView*> GetKeptViews() const;

 protected:
  // The document new views show: the frame's active document.
  virtual CDocument* GetCreateContext() const;

 private:
  bool CreateView(int row, const CViewClass* viewClass);
  void DeleteView(int row);
  CView* MakeView(const CViewClass* viewClass);
  void PrepareView(CView* view);
  // Puts the panes first in the splitter, in row order.
  void Arrange();

  struct KeptView {
    CView* view;
    const CViewClass* viewClass;  // what made it, so it can be made again
  };

  std::vector<KeptView> m_views;
  std::array<CView*, 2> m_panes{};
};
