/*
 * Extends the template folder form with the template controls, placed from row 1; both exchanges
 * run the base class first.
 */
#include "configurator/ui/forms/Folder1View.h"

CFolder1View::CFolder1View() : CTemplateFolderView(160) { m_templates.Build(*this, GetBody(), 1); }

void CFolder1View::DBExchange(CDBExchange& dbx) {
  CTemplateFolderView::DBExchange(dbx);
  m_templates.DBExchange(dbx);
}

void CFolder1View::DoDataExchange(CDataExchange* pDX) {
  CTemplateFolderView::DoDataExchange(pDX);
  m_templates.DoDataExchange(pDX);
}
