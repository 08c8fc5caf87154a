/*
 * Builds a small modal box from the application's title string, the main icon and the version
 * text, with an OK button that ends it with IDOK.
 */
#include "configurator/ui/dialogs/AboutDlg.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include "configurator/ui/app/Pictures.h"
#include "configurator/ui/app/resource.h"
#include "platform/ui/core/StringTable.h"
#include "platform/ui/core/framework.h"

CAboutDlg::CAboutDlg(QWidget* parent) : CDialog(IDD_ABOUTBOX, parent) {
  const QString name = QString::fromStdWString(LoadResString(AFX_IDS_APP_TITLE));
  setWindowTitle(QStringLiteral("About ") + name);
  auto* icon = new QLabel(this);
  icon->setPixmap(LoadBitmapResource(IDR_MAINFRAME));
  auto* text = new QLabel(name + QStringLiteral(" ") + ProgramVersionText(), this);
  auto* buttons = new QDialogButtonBox(this);
  QPushButton* ok = buttons->addButton(QDialogButtonBox::Ok);
  SetControlId(ok, IDOK);
  ok->setDefault(true);
  // The click is wired to EndDialog directly; the button box's own accepted signal is left
  // unconnected, so this is the one path from the button to the result.
  QObject::connect(ok, &QPushButton::clicked, this, [this] { EndDialog(IDOK); });

  auto* layout = new QGridLayout(this);
  layout->addWidget(icon, 0, 0, 2, 1, Qt::AlignTop);
  layout->addWidget(text, 0, 1);
  layout->addWidget(buttons, 1, 1);
  // Ties the window to the layout's size hint, so it fits the text and cannot be resized.
  layout->setSizeConstraint(QLayout::SetFixedSize);
}
