#pragma once
// The configurator's main window: its title, the File menu (New, Open, the recent files, Exit)
// and the Help menu (About), around the view.

#include <vector>

#include "platform/ui/FrameWnd.h"

class CMainFrame : public CFrameWnd {
 public:
  CMainFrame();

  // Applies the user-interface language stored in the registry; the language support is not there
  // yet, so the interface stays English.
  void ReloadLanguage() {}

 protected:
  std::vector<CMenuItem> LoadMenuResource(UINT resourceId) override;
};
