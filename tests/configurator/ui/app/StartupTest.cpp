// Start-up: which database the configurator opens, what it tells the user, and how it ends.

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>

#include "configurator/ui/dialogs/ErrorsDialog.h"
#include "configurator/ui/app/OptionSections.h"
#include "configurator/ui/app/PositionOpt.h"
#include "configurator/ui/app/SplashWnd.h"
#include "platform/oledb/DatabaseFile.h"
#include "platform/ui/core/FileChooser.h"
#include "platform/ui/core/framework.h"
#include "tests/configurator/ui/app/ConfiguratorFixture.h"
#include "tests/configurator/ui/frame/LayoutProbe.h"
#include "tests/support/ui/DialogRecorder.h"

namespace quarnel::test {
namespace {

using StartupTest = ConfiguratorTest;

// The box for a database file that is not there: its path and the reason.
std::wstring NotFound(const std::wstring& path) {
  // The second line is the system's own wording for a file that does not exist.
  return L"Can't connect to data source '" + path + L"'.\nNo such file or directory";
}

// Runs the program once for each mix of command line and runtime values and checks the document it
// starts with, the boxes shown and that the runtime's file name is left alone.
TEST_F(StartupTest, TheCommandLineElseTheRuntimesDatabaseElseANewDocument) {
  struct Case {
    std::string name;
    std::vector<std::wstring> arguments;
    // Null leaves the value unwritten, while an empty text writes an empty value; both have to end
    // in a new document without a box.
    const wchar_t* fileName;  // the runtime's values; null: none
    const wchar_t* dataLink;
    std::wstring opened;  // empty: a new document
    std::wstring failed;  // the failure's box; empty: none
  };
  const std::wstring line1 = folder_.Database("line1.mdb");
  const std::wstring line2 = folder_.Database("line2.mdb");
  // The link leads to line1 while the cases that use it set the runtime's file to line2, so the
  // two sources cannot be confused.
  const std::wstring link = folder_.DataLink("line1.udl", line1);
  const std::wstring missing = folder_.Path("missing.mdb");
  // The command line comes before the runtime's values, and the data link before the file. A
  // source that fails is not replaced by the next: with the link missing, line2 is there but is
  // not opened, and the user gets the failure and a new document.
  const Case cases[] = {
      {"command line", {line1}, nullptr, nullptr, line1, L""},
      {"command line before the runtime's", {line2}, line1.c_str(), nullptr, line2, L""},
      {"runtime's file", {}, line1.c_str(), nullptr, line1, L""},
      {"runtime's file missing", {}, missing.c_str(), nullptr, L"", NotFound(missing)},
      {"runtime's file empty", {}, L"", nullptr, L"", L""},
      {"no runtime's file", {}, nullptr, nullptr, L"", L""},
      {"runtime's data link", {}, line2.c_str(), link.c_str(), link, L""},
      {"runtime's data link missing", {}, line2.c_str(), missing.c_str(), L"", NotFound(missing)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new registry for each case, because a case writes only its non-null values and would
    // otherwise inherit those of the one before.
    const TempRegistry registry;
    if (c.fileName != nullptr) SetActive("FileName", c.fileName);
    if (c.dataLink != nullptr) SetActive("DataLinkFile", c.dataLink);
    // The recorder keeps its boxes across the cases, so each case counts from here.
    const size_t boxesBefore = boxes_.Boxes().size();
    // Closing a database that is not the runtime's offers to make it so: declined here.
    const bool offered = !c.opened.empty() && (c.fileName == nullptr || c.opened != c.fileName);
    // The answer has to be waiting before the run, as the question comes while the program closes,
    // inside RunWith.
    if (offered) boxes_.Answer(IDNO);
    // The checks in the callback prove nothing if it is not called; this flag shows that it was.
    bool looked = false;
    const int code = RunWith(c.arguments, [&] {
      looked = true;
      EXPECT_TRUE(app_.GetMainWnd()->isVisible());
      ASSERT_NE(Document(), nullptr);
      EXPECT_EQ(Document()->IsConnected(), c.opened.empty() ? FALSE : TRUE);
      EXPECT_EQ(Document()->GetPathName(), c.opened);
      // From "/tmp/line1.mdb" this takes "line1.mdb". With an empty path rfind gives npos, adding
      // 1 wraps to 0, and the result is empty.
      const std::wstring name = c.opened.substr(c.opened.rfind(L'/') + 1);
      EXPECT_EQ(Title(), (c.opened.empty() ? L"Untitled" : name) + L" - QuarnelConfigurator");
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(looked);
    // At most two boxes: the failure comes first, at boxesBefore, and the offer on closing comes
    // last.
    ASSERT_EQ(boxes_.Boxes().size(), boxesBefore + (c.failed.empty() ? 0 : 1) + (offered ? 1 : 0));
    if (!c.failed.empty()) {
      EXPECT_EQ(boxes_.Boxes()[boxesBefore].text, c.failed);
    }
    if (offered) {
      EXPECT_NE(boxes_.Boxes().back().text.find(L"Do you want to set edited database as active"), std::wstring::npos);
    }
    // The start changed nothing of the runtime's values.
    if (c.fileName != nullptr) {
      EXPECT_EQ(ReadText(HKEY_LOCAL_MACHINE, kRuntimeConfiguration, "FileName"), platform::text::ToUtf8(c.fileName));
    }
  }
}

// A path given on the command line is binding: if it cannot be opened the program returns 1
// without getting as far as the callback, but it still saves the options.
TEST_F(StartupTest, ADatabaseOnTheCommandLineThatCannotBeOpenedEndsTheProgram) {
  struct Case {
    std::string name;
    std::wstring path;
    std::wstring shown;
    UINT type;                // the box's; 0: the errors dialog's message
    std::wstring description;  // the errors dialog's first record
  };
  const std::wstring missing = folder_.Path("missing.mdb");
  const std::wstring text = folder_.File("notes.mdb", "only text\n");
  // A missing file is told in a plain message box. One that exists but holds no database is told
  // in the errors dialog, with a record that carries the description.
  const Case cases[] = {
      {"missing", missing, NotFound(missing), MB_OK | MB_ICONSTOP, L""},
      {"no database", text,
       L"Can't connect to data source '" + text + L"'.\r\n", 0, L"The file '" + text + L"' is not a database."},
  };
  // A usable database is set for the runtime, so falling back to it would show as a successful
  // start.
  SetActive("FileName", folder_.Database("line1.mdb"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A value equal to its default, and one the window never moves: saving the options deletes it.
    WriteDword(HKEY_CURRENT_USER, kUserKey + "\\AppSizeAndPosition", "SpltYSize", 0);
    const std::string before = ReadFileBytes(c.path);
    const size_t boxesBefore = boxes_.Boxes().size();
    // Made anew for each case, so its dialogs are counted from zero, unlike the boxes.
    const DialogRecorder dialogs;
    bool looked = false;
    EXPECT_EQ(RunWith({c.path}, [&] { looked = true; }), 1);
    EXPECT_FALSE(looked);
    EXPECT_EQ(app_.GetMainWnd(), nullptr);
    if (c.type == 0) {
      EXPECT_EQ(boxes_.Boxes().size(), boxesBefore);
      ASSERT_EQ(dialogs.Dialogs().size(), 1u);
      EXPECT_EQ(dialogs.Dialogs()[0].templateId, CErrorsDialog::kTemplateId);
      EXPECT_EQ(dialogs.Dialogs()[0].texts.at(CErrorsDialog::kMessageId), c.shown);
      EXPECT_EQ(dialogs.Dialogs()[0].texts.at(CErrorsDialog::kDescriptionId), c.description);
    } else {
      EXPECT_TRUE(dialogs.Dialogs().empty());
      ASSERT_EQ(boxes_.Boxes().size(), boxesBefore + 1);
      EXPECT_EQ(boxes_.Boxes().back().text, c.shown);
      EXPECT_EQ(boxes_.Boxes().back().type, c.type);
    }
    // The value written above equals its default and saving deletes such values, so its absence
    // proves that the options were saved.
    EXPECT_FALSE(ReadValue(HKEY_CURRENT_USER, kUserKey + "\\AppSizeAndPosition", "SpltYSize")) << "options saved";
    EXPECT_EQ(ReadFileBytes(c.path), before);
  }
}

// Ends the program in two ways, by the Exit command and by closing the window, and expects the
// same result from both.
TEST_F(StartupTest, ExitAndClosingTheWindowSaveTheOptionsCloseTheDocumentAndEndWithZero) {
  const std::wstring line1 = folder_.Database("line1.mdb");
  struct Case {
    std::string name;
    std::function<void(CFrameWnd&)> end;
  };
  const Case cases[] = {
      {"Exit", [](CFrameWnd& frame) { frame.GetAction(ID_APP_EXIT)->trigger(); }},
      {"closing the window", [](CFrameWnd& frame) { frame.close(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TempRegistry registry;
    SetActive("FileName", line1);  // the runtime's own: closing it asks nothing
    const int code = RunWith({line1}, [&] {
      // One the window does not take over when it is destroyed.
      GetPositionOpt().RghtSpltYSize = 77;
      c.end(*app_.GetMainWnd());
      // Asked inside the run, straight after the window was told to close: the document must be
      // gone by then and not only when the program ends.
      EXPECT_EQ(app_.GetDocTemplate()->GetDocument(), nullptr) << "closed with the window";
    });
    EXPECT_EQ(code, 0);
    // The 77 was set in memory only, so finding it in the registry shows that the options were
    // saved on the way out.
    EXPECT_EQ(ReadDword(HKEY_CURRENT_USER, kUserKey + "\\AppSizeAndPosition", "RghtSpltYSize"), 77u);
    EXPECT_EQ(ReadText(HKEY_CURRENT_USER, kUserKey + "\\Recent File List", "File1"), platform::text::ToUtf8(line1));
    EXPECT_EQ(platform::oledb::CDatabaseFile::Compact(line1), S_OK) << "the database is no longer open";
    GetPositionOpt().RghtSpltYSize = 50;
  }
  EXPECT_TRUE(boxes_.Boxes().empty());
}

// The apartment of the user-interface thread cannot be had.
class NoApartmentApp : public CQuarnelConfiguratorApp {
 protected:
  // Makes the start fail at this step, while the rest of Run stays the program's own.
  BOOL InitializeApartment() override { return FALSE; }
};

TEST_F(StartupTest, AStartThatFailsBeforeTheOptionsWritesNothing) {
  // XPos already has its default, 50, so saving the options would delete it. That it is still
  // there afterwards shows that nothing was saved.
  WriteDword(HKEY_CURRENT_USER, kUserKey + "\\AppSizeAndPosition", "XPos", 50);
  NoApartmentApp app;
  EXPECT_EQ(app.Run({}), 1);
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].text,
            L"OLE initialization failed. Make sure that the OLE libraries are the correct version.");
  EXPECT_EQ(boxes_.Boxes()[0].type, MB_OK);
  EXPECT_EQ(ReadDword(HKEY_CURRENT_USER, kUserKey + "\\AppSizeAndPosition", "XPos"), 50u);
  // The one value is the XPos written above; the failed start added none, for the user or for the
  // machine.
  EXPECT_EQ(CountValues(HKEY_CURRENT_USER, "Software"), 1u);
  EXPECT_EQ(CountValues(HKEY_LOCAL_MACHINE, "Software"), 0u);
  EXPECT_EQ(CSplashWnd::Instance(), nullptr);
}

// Answers the file dialog from a list of paths.
class ScriptedFileChooser : public IFileChooser {
 public:
  // Takes the place of the current chooser for as long as this object lives and keeps the old one
  // to put back, so it has to be declared before the run and outlive it.
  ScriptedFileChooser() : previous_(SetFileChooser(this)) {}
  ~ScriptedFileChooser() override { SetFileChooser(previous_); }
  BOOL ChooseFileToOpen(const std::wstring&, const std::wstring&, std::wstring& path) override {
    // The path is overwritten even when the answer is FALSE, so a caller has to go by the return
    // value.
    path = next;
    // An empty path plays the user who cancels the dialog.
    return next.empty() ? FALSE : TRUE;
  }
  // Stays set after it was used: a test has to change or clear it before the next command that
  // asks for a file.
  std::wstring next;

 private:
  IFileChooser* previous_;
};

TEST_F(StartupTest, TheFileAndHelpMenusOfTheWindow) {
  const std::wstring line1 = folder_.Database("line1.mdb");
  const std::wstring line2 = folder_.Database("line2.mdb");
  ScriptedFileChooser chooser;
  const int code = RunWith({line1}, [&] {
    CFrameWnd& frame = *app_.GetMainWnd();
    // New asks where to make the new database; given no place, the open one stays.
    frame.GetAction(ID_FILE_NEW)->trigger();
    EXPECT_TRUE(Document()->IsConnected());
    EXPECT_EQ(Title(), L"line1.mdb - QuarnelConfigurator");

    chooser.next = line2;
    frame.GetAction(ID_FILE_OPEN)->trigger();
    EXPECT_EQ(Title(), L"line2.mdb - QuarnelConfigurator");
    // Cancelling the dialog must leave line2 open.
    chooser.next.clear();
    frame.GetAction(ID_FILE_OPEN)->trigger();
    EXPECT_EQ(Document()->GetPathName(), line2);

    // The recent files are the File menu's entries once it has opened.
    auto* file = qobject_cast<QMenu*>(frame.GetAction(ID_FILE_NEW)->associatedObjects().front());
    // Opening the menu is what fills in the recent files, so it is shown and hidden once before an
    // entry is triggered.
    file->popup(QPoint(0, 0));
    file->hide();
    // The second entry: line2 was opened last and stands first, so line1 follows it.
    frame.GetAction(ID_FILE_MRU_FILE1 + 1)->trigger();
    EXPECT_EQ(Document()->GetPathName(), line1);

    // The About box is modal and the trigger below returns only when it closes, so the checks are
    // queued beforehand and run inside the dialog's own event loop.
    QTimer::singleShot(0, [] {
      QWidget* about = QApplication::activeModalWidget();
      ASSERT_NE(about, nullptr);
      EXPECT_EQ(about->objectName(), "100");
      QStringList texts;
      for (const QLabel* label : about->findChildren<QLabel*>()) texts << label->text();
      EXPECT_TRUE(texts.contains("QuarnelConfigurator Version 1.0")) << texts.join('|').toStdString();
      // Presses the button with the id of OK; without this the dialog would stay open and the
      // trigger would not return.
      about->findChild<QPushButton*>("1")->click();
    });
    frame.GetAction(ID_APP_ABOUT)->trigger();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  });
  EXPECT_EQ(code, 0);
}

// Opens a missing file and then one that is no database, and checks that each failure gives one
// notice, by box or by errors dialog, followed by one offer.
TEST_F(StartupTest, WhatFileOpenCannotOpenIsToldOnceWithItsPathAndReason) {
  const std::wstring line1 = folder_.Database("line1.mdb");
  const std::wstring missing = folder_.Path("missing.mdb");
  const std::wstring text = folder_.File("notes.mdb", "only text\n");
  ScriptedFileChooser chooser;
  DialogRecorder dialogs;
  std::vector<std::string> labelFaults;
  // The errors dialog's labels name their fields' keys; none shows its "&".
  dialogs.Answer([&labelFaults](CDialog& dialog) {
    // A label with a mnemonic but no buddy has no field to pass the key to; such labels are
    // collected here and judged after the run.
    for (const QLabel* label : dialog.findChildren<QLabel*>())
      if (HasMnemonic(label->text()) && label->buddy() == nullptr) labelFaults.push_back(label->text().toStdString());
    return IDOK;
  });
  // Each failure: one notice, then the offer to choose another file (declined).
  boxes_.Answer(IDOK);
  boxes_.Answer(IDNO);
  boxes_.Answer(IDNO);
  const int code = RunWith({line1}, [&] {
    CFrameWnd& frame = *app_.GetMainWnd();
    chooser.next = missing;
    frame.GetAction(ID_FILE_OPEN)->trigger();
    ASSERT_EQ(boxes_.Boxes().size(), 2u);
    EXPECT_EQ(boxes_.Boxes()[0].text, NotFound(missing));
    EXPECT_EQ(boxes_.Boxes()[1].text, L"Can't use file '" + missing + L"'.\nDo you want to select different one?");
    EXPECT_TRUE(dialogs.Dialogs().empty());

    chooser.next = text;
    frame.GetAction(ID_FILE_OPEN)->trigger();
    ASSERT_EQ(boxes_.Boxes().size(), 3u) << "the errors dialog is the notice";
    EXPECT_EQ(boxes_.Boxes()[2].text, L"Can't use file '" + text + L"'.\nDo you want to select different one?");
    ASSERT_EQ(dialogs.Dialogs().size(), 1u);
    EXPECT_EQ(dialogs.Dialogs()[0].texts.at(CErrorsDialog::kMessageId),
              L"Can't connect to data source '" + text + L"'.\r\n");
  });
  EXPECT_EQ(code, 0);
  // front() is evaluated only when the check fails, and then the list has at least one entry.
  EXPECT_TRUE(labelFaults.empty()) << labelFaults.front();
}

}  // namespace
}  // namespace quarnel::test
