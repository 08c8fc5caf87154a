// Modal dialogs and the file dialog that chooses a file to open.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "platform/ui/Dialog.h"
#include "platform/ui/FileDialogChooser.h"
#include "platform/ui/core/framework.h"

namespace {

TEST(DialogTest, DoModalAnswersTheEndingIdAndCancelForEscape) {
  CDialog dialog(4711);
  EXPECT_EQ(dialog.objectName(), "4711");
  QTimer::singleShot(0, [&dialog] { dialog.EndDialog(IDYES); });
  EXPECT_EQ(dialog.DoModal(), IDYES);
  QTimer::singleShot(0, [&dialog] { QTest::keyClick(&dialog, Qt::Key_Escape); });
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
}

TEST(DialogTest, TheFileToOpenIsChosenInTheProgramsOwnFileDialog) {
  QTemporaryDir folder;
  const QString path = folder.filePath("line1.mdb");
  QFile(path).open(QIODevice::WriteOnly);
  CFileDialogChooser chooser;
  std::wstring chosen = L"stale";

  QTimer::singleShot(0, [] { QApplication::activeModalWidget()->close(); });
  EXPECT_FALSE(chooser.ChooseFileToOpen(L"Open", L"Configuration databases (*.mdb)", chosen));
  EXPECT_EQ(chosen, L"");

  QTimer::singleShot(0, [&path] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_EQ(dialog->windowTitle(), "Open");
    EXPECT_EQ(dialog->nameFilters(), QStringList{"Configuration databases (*.mdb)"});
    dialog->selectFile(path);
    QMetaObject::invokeMethod(dialog, "accept");
  });
  EXPECT_TRUE(chooser.ChooseFileToOpen(L"Open", L"Configuration databases (*.mdb)", chosen));
  EXPECT_EQ(QString::fromStdWString(chosen), path);
}

}  // namespace
