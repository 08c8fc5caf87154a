// The progress display of long operations: what each kind prepares, its lines, the room of a path
// in a line, the user's Cancel, and the object counts that size an export's bar.

#include "configurator/database/UserException.h"
#include "configurator/document/ProgressDlg.h"
#include "tests/configurator/document/DocumentFixture.h"

namespace quarnel::test {
namespace {

class ProgressTest : public DocumentFixture {
 protected:
  // The line a kind shows for the two texts.
  std::string Line(int kind, const std::string& first, const std::string& second) {
    CProgressDlg dialog;
    document_.StartProgress(kind, dialog, 7);
    document_.SetProgressText(dialog, 1, &first, &second);
    return dialog.GetText();
  }
};

TEST_F(ProgressTest, EachKindPreparesItsCaptionAnimationAndTotal) {
  struct Case {
    int kind;
    UINT caption;
    UINT animation;
    DWORD total;
    bool findParent;
  };
  const Case cases[] = {{0, 50030, 24630, 7, false}, {1, 50035, 24631, 7, false}, {2, 50031, 24630, 7, false},
                        {3, 50032, 24632, 7, false}, {6, 50037, 24633, 7, false}, {7, 50036, 24634, 7, false},
                        {8, 50038, 24634, 0, false}, {9, 50034, 24630, 7, false}, {10, 50033, 24630, 7, false},
                        {11, 30120, 24634, 0, true}, {12, 30121, 24634, 0, true}};
  for (const Case& c : cases) {
    services_.progress = {};
    CProgressDlg dialog;
    document_.StartProgress(c.kind, dialog, 7);
    ASSERT_EQ(services_.progress.starts.size(), 1u) << c.kind;
    const CProgressDlgParams& params = services_.progress.starts.front();
    EXPECT_EQ(params.kind, c.kind);
    EXPECT_EQ(params.captionId, c.caption) << c.kind;
    EXPECT_EQ(params.animationId, c.animation) << c.kind;
    EXPECT_EQ(params.total, c.total) << c.kind;
    // Search and replace belong to the Find And Replace window; the others find their owner.
    EXPECT_EQ(params.parent, c.findParent ? static_cast<IDocumentWindow*>(document_.GetFindDialog()) : nullptr);
    EXPECT_EQ(params.templateId, 24604u);
    EXPECT_EQ(params.showDelayMs, 500u);
    EXPECT_EQ(params.minimumDisplayMs, 1000u);
  }
  services_.progress = {};
  CProgressDlg unprepared;
  document_.StartProgress(13, unprepared, 7);
  EXPECT_FALSE(unprepared.IsPrepared());
  EXPECT_TRUE(services_.progress.starts.empty());
}

TEST_F(ProgressTest, EachKindShowsItsTexts) {
  const std::pair<int, std::string> cases[] = {
      {0, "Inserting 'B'"},
      {1, "Deleting 'A'"},
      {2, "From: 'A'\nTo: 'B'"},
      {5, "From: 'A'\nTo: 'B'"},
      {6, "Preparing for import from the file 'A'."},
      {7, "Updating 'B'"},
      {8, "Reading 'A'"},
      {9, "Pass #A\nElement 'B'"},
      {10, "\nItem 'A'"},
      {11, "Searching 'A'"},
      {12, "Replacing 'A'"},
  };
  for (const auto& [kind, line] : cases) EXPECT_EQ(Line(kind, "A", "B"), line) << kind;
}

TEST_F(ProgressTest, LongPathsKeepTheirBeginningAndLastComponentsWithinTheLine) {
  EXPECT_EQ(document_.GetPlaceholderRoom(50041, 1, 60), 52);
  EXPECT_EQ(document_.GetPlaceholderRoom(50041, 2, 60), 53);
  EXPECT_EQ(document_.GetPlaceholderRoom(50041, 3, 60), 60);  // no such placeholder
  EXPECT_EQ(document_.GetPlaceholderRoom(40068, 1, 60), 52);  // the line feed in front counts

  const std::string path = "\\\\Address Space\\Line 1\\Compressor station north\\Pumps and valves\\Inlet\\Flow";
  const std::string shortened = document_.ShortenPathForProgress(path, 52);
  EXPECT_EQ(shortened, "\\\\Address Space\\Line 1\\...\\Inlet\\Flow");
  EXPECT_LE(shortened.size(), 52u);
  EXPECT_EQ(document_.ShortenPathForProgress("\\\\A\\B", 52), "\\\\A\\B");
  // Not even the last component fits: the last component whole.
  EXPECT_EQ(document_.ShortenPathForProgress("\\\\A\\" + std::string(70, 'x'), 52), std::string(70, 'x'));

  const std::string line = Line(COPCDocument::kProgressCopy, path, path + "\\Copy");
  const size_t lineFeed = line.find('\n');
  ASSERT_NE(lineFeed, std::string::npos);
  EXPECT_LE(lineFeed, 60u) << line;
  EXPECT_LE(line.size() - lineFeed - 1, 60u) << line;
  EXPECT_NE(line.find("\\Flow'"), std::string::npos) << line;
}

TEST_F(ProgressTest, ALineAfterCancelThrowsAndEveryLaterOneToo) {
  services_.progress.cancelAtLine = 2;
  CProgressDlg dialog;
  document_.StartProgress(COPCDocument::kProgressDelete, dialog, 3);
  const std::string path = "\\\\Address Space\\Line";
  document_.SetProgressText(dialog, 1, &path, nullptr);
  EXPECT_THROW(document_.SetProgressText(dialog, 1, &path, nullptr), CUserException);
  EXPECT_THROW(document_.SetProgressText(dialog, 1, &path, nullptr), CUserException);
  EXPECT_EQ(services_.progress.lines.size(), 2u);
  EXPECT_EQ(services_.progress.positions, (std::vector<DWORD>{1, 2}));
  dialog.Close();
  EXPECT_EQ(services_.progress.closes, 1);
}

TEST(ProgressParamsTest, TheRecordStartsFromItsDefaultsAndTakesTheValuesInItsOrder) {
  CProgressDlgParams params;
  EXPECT_EQ(params.parent, nullptr);
  EXPECT_EQ(params.total, 0u);
  EXPECT_EQ(params.templateId, 24604u);
  EXPECT_EQ(params.captionId, 0u);
  EXPECT_EQ(params.animationId, 0u);
  EXPECT_EQ(params.showDelayMs, 1000u);
  EXPECT_EQ(params.minimumDisplayMs, 1000u);
  EXPECT_EQ(params.kind, 0);
  IDocumentWindow parent;
  params = CProgressDlgParams(7, 50030, 24630, 3, &parent, 500, 2000, 24605);
  EXPECT_EQ(params.parent, &parent);
  EXPECT_EQ(params.total, 7u);
  EXPECT_EQ(params.captionId, 50030u);
  EXPECT_EQ(params.animationId, 24630u);
  EXPECT_EQ(params.kind, 3);
  EXPECT_EQ(params.showDelayMs, 500u);
  EXPECT_EQ(params.minimumDisplayMs, 2000u);
  EXPECT_EQ(params.templateId, 24605u);
  params.SetDefaults();
  EXPECT_EQ(params.parent, nullptr);
  EXPECT_EQ(params.total, 0u);
  EXPECT_EQ(params.templateId, 24604u);
  EXPECT_EQ(params.showDelayMs, 1000u);
  EXPECT_EQ(params.kind, 0);
}

TEST_F(ProgressTest, NegativeStepsStopAtZeroAndTheNextStepCountsFromThere) {
  CProgressDlg dialog;
  document_.StartProgress(COPCDocument::kProgressUpdate, dialog, 5);
  const std::string name = "A";
  for (const int step : {-1, -1, 1, 2, -1}) document_.FormatProgressLine(dialog, step, 50043, &name, nullptr);
  EXPECT_EQ(services_.progress.positions, (std::vector<DWORD>{0, 0, 1, 3, 2}));
  EXPECT_EQ(dialog.GetPosition(), 2u);
}

TEST_F(ProgressTest, WithoutAWindowLinesAreKeptAndNeverCancelled) {
  SetDocumentUIServices(nullptr);
  CProgressDlg dialog;
  document_.StartProgress(COPCDocument::kProgressCopy, dialog, 2);
  const std::string a = "A";
  document_.SetProgressText(dialog, 1, &a, &a);
  document_.SetProgressText(dialog, 1, &a, &a);
  EXPECT_EQ(dialog.GetPosition(), 2u);
  SetDocumentUIServices(&services_);
}

TEST_F(ProgressTest, CountObjectsAddsEveryTableOfTheTypeOnce) {
  CTagLevel* device = PortAndDevice();
  CTagLevel* subfolder = FolderAndSubfolder(device);
  ASSERT_NE(subfolder, nullptr);
  CTagLevel* folder = subfolder->GetParent();
  ASSERT_NE(Add(device, 203, {{"Name", CComVariant(L"A")}}), nullptr);
  ASSERT_NE(Add(folder, 203, {{"Name", CComVariant(L"B")}}), nullptr);
  ASSERT_NE(Add(subfolder, 203, {{"Name", CComVariant(L"C")}}), nullptr);
  EXPECT_EQ(document_.CountObjects(203), 3);
  EXPECT_EQ(document_.CountObjects(40502), 2);
  EXPECT_EQ(document_.CountObjects(201), 1);
  EXPECT_EQ(document_.CountObjects(99999), 0);
}

}  // namespace
}  // namespace quarnel::test
