// The XML import's file dialog, driven inside its modal loop: its two check boxes start as the
// document's choices, go back only on OK, and both cleared keep the dialog open.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QTemporaryDir>
#include <QTimer>
#include <fstream>
#include <functional>

#include "configurator/exchange/ExchangeStrings.h"
#include "configurator/exchange/XmlOpenFileDlg.h"
#include "platform/kernel/text.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/core/StringTable.h"
#include "platform/ui/core/framework.h"
#include "tests/support/ui/MessageBoxRecorder.h"
#include "tests/support/ui/ShownFilters.h"

namespace quarnel::test {
namespace {

QCheckBox* Box(QWidget* dialog, int id) {
  auto* box = qobject_cast<QCheckBox*>(FindControl(dialog, id));
  EXPECT_NE(box, nullptr) << id;
  return box;
}

class XmlOpenFileDlgTest : public testing::Test {
 protected:
  void SetUp() override {
    AddExchangeStrings();
    ASSERT_TRUE(folder_.isValid());
    chosen_ = folder_.path().toStdString() + "/data.xml";
    std::ofstream(chosen_) << "<Configuration/>\n";
  }

  // Shows the dialog, lets work act in its modal loop, then confirms the file (unless work closed
  // the dialog) and cancels it when it stayed open.
  BOOL Run(const std::function<void(CXmlOpenFileDlg&)>& work, bool confirm = true) {
    stayedOpen_ = false;
    CXmlOpenFileDlg dialog(options_);
    SExchangeFileRequest request;
    request.title = "Import XML File";
    request.filter = platform::text::ToUtf8(LoadResString(40054));
    std::string path;
    QTimer::singleShot(0, [&] {
      EXPECT_EQ(QApplication::activeModalWidget(), &dialog);
      dialog.selectFile(QString::fromStdString(chosen_));
      work(dialog);
      if (confirm && dialog.isVisible()) dialog.accept();
      stayedOpen_ = dialog.isVisible();
      if (dialog.isVisible()) dialog.reject();
    });
    const BOOL result = dialog.DoFileDialog(request, path);
    if (result) {
      EXPECT_EQ(path, chosen_);
    }
    return result;
  }

  QTemporaryDir folder_;
  std::string chosen_;
  SXmlImportOptions options_{TRUE, FALSE};
  MessageBoxRecorder boxes_;
  bool stayedOpen_ = false;
};

TEST_F(XmlOpenFileDlgTest, ChoicesStartAsKeptAndGoBackOnOk) {
  EXPECT_TRUE(Run([](CXmlOpenFileDlg& dialog) {
    EXPECT_NE(dialog.findChild<QWidget*>("24609"), nullptr);
    EXPECT_TRUE(dialog.testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_EQ(dialog.windowTitle().toStdString(), "Import XML File");
    EXPECT_EQ(ShownFilters(dialog), QStringList({"XML Files (*.xml)", "All Files (*.*)"}));
    EXPECT_TRUE(Box(&dialog, 1184)->isChecked());
    EXPECT_FALSE(Box(&dialog, 1173)->isChecked());
    Box(&dialog, 1184)->click();
    Box(&dialog, 1173)->click();
  }));
  EXPECT_FALSE(options_.createNewItems);
  EXPECT_TRUE(options_.updateExistingItems);
  EXPECT_TRUE(boxes_.Boxes().empty());

  // Cancelled: the choices stay as they were.
  EXPECT_FALSE(Run([](CXmlOpenFileDlg& dialog) { Box(&dialog, 1184)->click(); }, false));
  EXPECT_FALSE(options_.createNewItems);
  EXPECT_TRUE(options_.updateExistingItems);
}

TEST_F(XmlOpenFileDlgTest, BothClearedKeepTheDialogOpen) {
  EXPECT_FALSE(Run([](CXmlOpenFileDlg& dialog) { Box(&dialog, 1184)->click(); }));
  EXPECT_TRUE(stayedOpen_);
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_EQ(platform::text::ToUtf8(boxes_.Boxes()[0].text),
            "None of the checkboxes \"Add New Item\" and \"Update Existing Items\" is not checked. Please select at "
            "least one of them.");
  EXPECT_EQ(boxes_.Boxes()[0].type & MB_ICONEXCLAMATION, static_cast<UINT>(MB_ICONEXCLAMATION));
  EXPECT_TRUE(options_.createNewItems);
  EXPECT_FALSE(options_.updateExistingItems);
}

}  // namespace
}  // namespace quarnel::test
