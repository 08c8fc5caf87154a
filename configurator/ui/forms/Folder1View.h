#pragma once
// The form of a folder under a device: a template folder's controls and the template it follows.

#include "configurator/ui/forms/TemplateControls.h"
#include "configurator/ui/forms/TemplateFolderView.h"

class CFolder1View : public CTemplateFolderView {
 public:
  CFolder1View();
  const char* GetFormClassName() const override { return "CFolder1View"; }
  void DBExchange(CDBExchange& dbx) override;

 protected:
  void DoDataExchange(CDataExchange* pDX) override;

 private:
  CTemplateControls m_templates;
};
