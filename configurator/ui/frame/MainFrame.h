#pragma once
// The configurator's main window: its title, the File menu (New, Open, the recent files, Exit)
// and the Help menu (About), the list and monitor views, and the second toolbar with the buttons
// that make and remove objects (hidden until the user shows it).

#include <vector>

#include "configurator/ui/frame/OPCMainFrame.h"

class CMainFrame : public COPCMainFrame {
 public:
  CMainFrame();

  const CViewClass* GetListViewClass() const override;
  const CViewClass* GetMonitorViewClass() const override;
  const CViewClass* GetFormViewClass() const override;
  QToolBar* GetDataManipulationBar() const { return m_pDataBar; }

 protected:
  std::vector<CMenuItem> LoadMenuResource(UINT resourceId) override;
  void CreateToolBars() override;
  BOOL LoadLanguageResources(LCID requested, LCID& current) override;
  BOOL RunOptionsSheet() override;
  BOOL RunLanguageDialog(LCID& chosen) override;

 private:
  QToolBar* m_pDataBar = nullptr;
};
