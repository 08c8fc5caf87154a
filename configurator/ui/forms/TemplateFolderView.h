#pragma once
// The form of a folder inside a template: its name and simulation. The folder under a device adds
// its template to the same controls.

#include <string>

#include "configurator/ui/forms/TagView.h"

class CTemplateFolderView : public CTagView {
 public:
  CTemplateFolderView() : CTemplateFolderView(162) {}
  const char* GetFormClassName() const override { return "CTemplateFolderView"; }
  void DBExchange(CDBExchange& dbx) override;
  BOOL UseLargeIcons() override { return TRUE; }

 protected:
  explicit CTemplateFolderView(UINT templateId);
  void DoDataExchange(CDataExchange* pDX) override;

 private:
  std::wstring m_name;
  int m_simulate = 0;
};
