/*
 * Builds a form with a multi-line description below the inherited name, and moves both between the
 * row's columns, the members and the controls. The limits are 50 characters for the name and 255
 * for the description.
 */
#include "configurator/ui/forms/TemplateFolderRootView.h"

#include <QGridLayout>
#include <QLabel>
#include <QPlainTextEdit>

#include "configurator/ui/forms/DBExchange.h"
#include "platform/ui/DataExchange.h"

namespace {

constexpr int kTemplateId = 161;

}  // namespace

CTemplateFolderRootView::CTemplateFolderRootView() : CTagView(kTemplateId) {
  auto* description = new QPlainTextEdit(this);
  description->setObjectName(QString::number(kDescription));
  // Without this, Tab would type a tab character into the description instead of moving on to the
  // next control.
  description->setTabChangesFocus(true);
  auto* label = new QLabel(QStringLiteral("&Description:"), this);
  label->setBuddy(description);
  GetBody()->addWidget(label, 0, 0, Qt::AlignTop);
  GetBody()->addWidget(description, 0, 1);
  Watch(description);
}

void CTemplateFolderRootView::DBExchange(CDBExchange& dbx) {
  DBX_Text(&dbx, "Name", m_name, TRUE);
  DBX_Text(&dbx, "Description", m_description, TRUE);
}

void CTemplateFolderRootView::DoDataExchange(CDataExchange* pDX) {
  DDX_Text(pDX, kNameControl, m_name);
  DDV_MaxChars(pDX, m_name, 50);
  DDX_Text(pDX, kDescription, m_description);
  DDV_MaxChars(pDX, m_description, 255);
}
