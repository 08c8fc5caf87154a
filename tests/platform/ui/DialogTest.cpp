// Modal dialogs and the file dialog that chooses a file to open.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "platform/ui/Dialog.h"
#include "platform/ui/FileDialogChooser.h"
#include "platform/ui/core/framework.h"
#include "tests/support/Eventually.h"
#include "tests/support/ui/ShownFilters.h"

namespace {

// Works modal dialogs, whose calls return only once the dialog has closed. Each test therefore
// queues a zero-delay timer first; its handler runs inside the dialog's event loop and ends,
// cancels or fills in the dialog. The answer and the chosen path are checked after the blocking
// call. One CDialog can be run repeatedly, here ending first with IDYES and then, through Escape,
// with IDCANCEL.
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
  // Opening for writing creates the empty file, and the temporary QFile closes it at the end of
  // the statement.
  QFile(path).open(QIODevice::WriteOnly);
  CFileDialogChooser chooser;
  std::wstring chosen = L"stale";

  QTimer::singleShot(0, [] { QApplication::activeModalWidget()->close(); });
  EXPECT_FALSE(chooser.ChooseFileToOpen(L"Open", L"Configuration databases (*.mdb)", chosen));
  // Cancelling empties the path, so an earlier choice cannot be mistaken for a new one.
  EXPECT_EQ(chosen, L"");

  QTimer::singleShot(0, [&path] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    // The child widgets looked up below exist only in Qt's own dialog, not in a native one.
    EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_EQ(dialog->windowTitle(), "Open");
    auto* types = dialog->findChild<QComboBox*>("fileTypeCombo");
    ASSERT_NE(types, nullptr);
    EXPECT_EQ(types->currentText(), "Configuration databases (*.mdb)");
    dialog->selectFile(path);
    // QFileDialog::accept is protected, so it is called by name through the meta-object.
    QMetaObject::invokeMethod(dialog, "accept");
  });
  EXPECT_TRUE(chooser.ChooseFileToOpen(L"Open", L"Configuration databases (*.mdb)", chosen));
  EXPECT_EQ(QString::fromStdWString(chosen), path);
}

TEST(DialogTest, AllFilesAreAlsoTheFilesWithoutAnExtensionAndTheFiltersReadAsGiven) {
  QTemporaryDir folder;
  // The name notes has no dot, so a literal *.* pattern would leave it out.
  for (const char* name : {"line1.mdb", "notes"}) QFile(folder.filePath(name)).open(QIODevice::WriteOnly);
  const QStringList given{"Configuration databases (*.mdb)", "All files (*.*)"};
  CFileDialogRequest request;
  request.filter = given.join(";;").toStdWString();
  request.path = folder.filePath("line1.mdb").toStdWString();
  CFileDialogChooser chooser;

  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(quarnel::test::ShownFilters(*dialog), given);
    dialog->selectNameFilter(dialog->nameFilters().at(1));
    auto* files = dialog->findChild<QFileSystemModel*>();
    ASSERT_NE(files, nullptr);
    // QFileSystemModel reads folders in the background and delivers the rows through events, so
    // the check processes events and is repeated until both names are there.
    const auto listed = [&] {
      QCoreApplication::processEvents();
      const QModelIndex root = files->index(folder.path());
      QStringList names;
      for (int row = 0; row < files->rowCount(root); ++row) names << files->index(row, 0, root).data().toString();
      return names.contains("notes") && names.contains("line1.mdb");
    };
    EXPECT_TRUE(quarnel::test::Eventually(listed));
    auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(name, nullptr);
    name->setText("notes");
    QMetaObject::invokeMethod(dialog, "accept");
  });
  EXPECT_TRUE(chooser.ChooseFile(request));
  EXPECT_EQ(QString::fromStdWString(request.path), folder.filePath("notes"));
}

}  // namespace
