// The single-document template: document, frame and view on first use; titles; refusals.

#include <QDir>
#include <QEventLoop>
#include <QMenu>
#include <QTimer>

#include "tests/platform/ui/FrameworkFixture.h"

namespace quarnel::test {
namespace {

using SingleDocTemplateTest = FrameworkTest;

std::wstring Title(const CFrameWnd* frame) { return frame->windowTitle().toStdWString(); }

TEST_F(SingleDocTemplateTest, ANewDocumentIsUntitledAndItsFrameBecomesTheHiddenMainWindow) {
  CStringTable::Instance().Set(kFrameResource, L"Frame");
  ASSERT_NE(app_.OpenDocumentFile(nullptr), nullptr);
  EXPECT_EQ(app_.GetMainWnd(), app_.Frame());
  EXPECT_FALSE(app_.Frame()->isVisible());
  EXPECT_EQ(Title(app_.Frame()), L"Untitled - Frame");
  EXPECT_EQ(app_.Frame()->objectName(), QString::number(kFrameResource));
  EXPECT_EQ(app_.View()->GetDocument(), app_.Document());
}

TEST_F(SingleDocTemplateTest, EveryViewOfTheFrameShowsTheDocumentNotOnlyTheActiveOne) {
  app_.twoViews = true;
  ASSERT_NE(app_.OpenDocumentFile(nullptr), nullptr);
  ASSERT_NE(app_.Frame()->SecondView(), nullptr);
  EXPECT_EQ(app_.View()->GetDocument(), app_.Document());
  EXPECT_EQ(app_.Frame()->SecondView()->GetDocument(), app_.Document());
}

TEST(SingleDocTemplateEndTest, AMainWindowThatEndsOutsideTheRunLeavesLaterLoopsRunning) {
  {
    Log log;
    TestApp app(log);
    ASSERT_NE(app.OpenDocumentFile(nullptr), nullptr);
  }
  QEventLoop loop;
  QTimer::singleShot(0, &loop, [&loop] { loop.exit(7); });
  EXPECT_EQ(loop.exec(), 7);
}

TEST_F(SingleDocTemplateTest, ClosingTheDocumentLetsEveryViewOfItGo) {
  ASSERT_NE(app_.OpenDocumentFile(nullptr), nullptr);
  // Not the frame's active view: one kept hidden, say; it goes after the document.
  CView other;
  other.SetDocument(app_.Document());
  app_.CloseAllDocuments();
  EXPECT_EQ(other.GetDocument(), nullptr);
  EXPECT_EQ(app_.View()->GetDocument(), nullptr);
}

TEST_F(SingleDocTemplateTest, AnOpenedPathBecomesTheTitleAndARecentFile) {
  app_.LoadStdProfileSettings(4);
  ASSERT_NE(app_.OpenDocumentFile(L"plant.mdb"), nullptr);
  const std::wstring full = QDir::current().absoluteFilePath("plant.mdb").toStdWString();
  EXPECT_EQ(app_.Document()->GetPathName(), full);
  EXPECT_EQ(Title(app_.Frame()), L"plant.mdb - Frame");
  ASSERT_EQ(app_.GetRecentFileList()->GetSize(), 1u);
  EXPECT_EQ((*app_.GetRecentFileList())[0], full);
}

TEST_F(SingleDocTemplateTest, ARefusedFirstOpenLeavesNoDocumentAndNoFrame) {
  EXPECT_EQ(app_.OpenDocumentFile(L"/bad.mdb"), nullptr);
  EXPECT_EQ(app_.GetDocTemplate()->GetDocument(), nullptr);
  EXPECT_EQ(app_.GetDocTemplate()->GetFrame(), nullptr);
  EXPECT_EQ(app_.GetMainWnd(), nullptr);
  EXPECT_EQ(log_, (Log{"doc open /bad.mdb", "doc deleted"}));
}

TEST_F(SingleDocTemplateTest, ARefusedOpenOfTheLivingDocumentStartsItAnew) {
  app_.LoadStdProfileSettings(4);
  ASSERT_NE(app_.OpenDocumentFile(L"/good.mdb"), nullptr);
  EXPECT_EQ(app_.OpenDocumentFile(L"/bad.mdb"), nullptr);
  ASSERT_NE(app_.Document(), nullptr);
  EXPECT_EQ(Title(app_.Frame()), L"Paper - Frame");
  EXPECT_EQ(app_.Document()->GetPathName(), L"");
  EXPECT_EQ(log_, (Log{"doc open /good.mdb", "doc open /bad.mdb", "doc new"}));
  EXPECT_EQ(app_.GetRecentFileList()->GetSize(), 1u);
}

TEST_F(SingleDocTemplateTest, ADocumentThatKeepsItsChangesIsNotReplaced) {
  ASSERT_NE(app_.OpenDocumentFile(L"/good.mdb"), nullptr);
  app_.Document()->keep = true;
  EXPECT_EQ(app_.OpenDocumentFile(L"/other.mdb"), nullptr);
  EXPECT_EQ(app_.Document()->GetPathName(), L"/good.mdb");
  EXPECT_EQ(log_, (Log{"doc open /good.mdb"}));
}

TEST_F(SingleDocTemplateTest, TheFileMenuListsTheRecentFilesAndOpensThem) {
  app_.LoadStdProfileSettings(4);
  ASSERT_NE(app_.OpenDocumentFile(nullptr), nullptr);
  QMenu* file = qobject_cast<QMenu*>(app_.Frame()->GetAction(ID_FILE_NEW)->associatedObjects().front());
  const auto texts = [file] {
    QStringList shown;
    for (const QAction* action : file->actions())
      shown << (action->isSeparator() ? QString("-") : action->text() + (action->isEnabled() ? "" : " (off)"));
    return shown;
  };
  file->popup(QPoint(0, 0));
  file->hide();
  EXPECT_EQ(texts(), (QStringList{"&New", "-", "Recent File (off)", "-", "E&xit"}));

  app_.AddToRecentFileList(L"/gone/bad.mdb");
  app_.AddToRecentFileList(L"/plants/R&D.mdb");
  file->popup(QPoint(0, 0));
  file->hide();
  EXPECT_EQ(texts(), (QStringList{"&New", "-", "&1 /plants/R&&D.mdb", "&2 /gone/bad.mdb", "-", "E&xit"}));

  app_.Frame()->GetAction(ID_FILE_MRU_FILE1 + 1)->trigger();
  file->popup(QPoint(0, 0));
  file->hide();
  EXPECT_EQ(texts(), (QStringList{"&New", "-", "&1 /plants/R&&D.mdb", "-", "E&xit"}));
  app_.Frame()->GetAction(ID_FILE_MRU_FILE1)->trigger();
  EXPECT_EQ(app_.Document()->GetPathName(), L"/plants/R&D.mdb");
}

}  // namespace
}  // namespace quarnel::test
