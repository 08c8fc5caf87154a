#pragma once
// The XML import's open dialog: the framework's own file dialog (not the desktop's) with the panel
// 24609 below it, two check boxes whose ids are their objectName: 1184 "&Create new items" and
// 1173 "&Update existing items". Both cleared refuse OK with 50050 and keep the dialog open; the
// choices go back to the caller only on OK.

#include <QFileDialog>
#include <string>

#include "configurator/exchange/ExchangeUI.h"

class CDataExchange;

class CXmlOpenFileDlg : public QFileDialog {
 public:
  explicit CXmlOpenFileDlg(SXmlImportOptions& options, QWidget* parent = nullptr);

  // Shows the dialog for the request (title, filter); TRUE with the chosen file in path and the
  // choices stored back.
  BOOL DoFileDialog(const SExchangeFileRequest& request, std::string& path);

  void accept() override;

 protected:
  void DoDataExchange(CDataExchange* pDX);

 private:
  SXmlImportOptions& m_stored;
  int m_createNewItems = 0;
  int m_updateExistingItems = 0;
};
