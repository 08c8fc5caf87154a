#pragma once
// The form of one template (simple or parameterized): its name and description.

#include <string>

#include "configurator/ui/forms/TagView.h"

class CTemplateFolderRootView : public CTagView {
 public:
  enum : int { kDescription = 1107 };

  CTemplateFolderRootView();
  const char* GetFormClassName() const override { return "CTemplateFolderRootView"; }
  void DBExchange(CDBExchange& dbx) override;
  BOOL UseLargeIcons() override { return TRUE; }

 protected:
  void DoDataExchange(CDataExchange* pDX) override;

 private:
  std::wstring m_name;
  std::wstring m_description;
};
