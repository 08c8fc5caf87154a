/*
 * Adds a simulation check box to the inherited form and exchanges it and the name with the row.
 * The derived form's template id passes through the protected constructor, so both forms share
 * these controls.
 */
#include "configurator/ui/forms/TemplateFolderView.h"

#include "configurator/ui/forms/DBExchange.h"
#include "platform/ui/DataExchange.h"

namespace {

constexpr int kSimulate = 1083;

}  // namespace

CTemplateFolderView::CTemplateFolderView(UINT templateId) : CTagView(templateId) {
  AddCheck(GetBody(), 0, kSimulate, QStringLiteral("&Simulate"));
}

void CTemplateFolderView::DBExchange(CDBExchange& dbx) {
  DBX_Text(&dbx, "Name", m_name, TRUE);
  DBX_Int(&dbx, "Simulate", m_simulate, TRUE);
}

void CTemplateFolderView::DoDataExchange(CDataExchange* pDX) {
  DDX_Text(pDX, kNameControl, m_name);
  DDV_MaxChars(pDX, m_name, 50);
  DDX_Check(pDX, kSimulate, m_simulate);
}
