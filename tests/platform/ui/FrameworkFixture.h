/*
 * Builds a whole single-document program whose parts record what they do in one shared log. The
 * TestApp constructor registers a template with factories for the document, the frame and the
 * view, and each of these gets a reference to the fixture's log. A test opens a document, installs
 * handlers with the Map methods and reads the route of a command from the order of the entries.
 * Document, Frame and View look their objects up through the template, so they are of use only
 * once a document is open.
 */
#pragma once
// A small program on the framework for its tests: an application, a document, a frame with a menu
// of test commands and a view, each of which records the commands it handles.

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QSplitter>
#include <QVBoxLayout>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/FrameWnd.h"
#include "platform/ui/SingleDocTemplate.h"
#include "platform/ui/View.h"
#include "platform/ui/WinApp.h"
#include "platform/ui/core/CmdUI.h"
#include "platform/ui/core/Document.h"
#include "platform/ui/core/StringTable.h"
#include "platform/ui/core/framework.h"
#include "tests/support/TempRegistry.h"

namespace quarnel::test {

inline constexpr UINT kFrameResource = 0x7000;

// Who handled what, in order ("view 2", "doc opened /x", ...).
using Log = std::vector<std::string>;

class TestDocument : public CDocument {
 public:
  explicit TestDocument(Log& log) : log_(log) {}
  ~TestDocument() override { log_.push_back("doc deleted"); }

  void Map(UINT id) {
    MapCommand(id, [this, id] { log_.push_back("doc " + std::to_string(id)); });
  }
  // The flag is held by reference and read at each update, so a test can change it later; it must
  // live as long as the handler.
  void MapDisable(UINT id, const bool& disabled) {
    MapUpdate(id, [&disabled](CCmdUI& ui) { ui.Enable(!disabled); });
  }
  BOOL OnNewDocument() override {
    log_.push_back("doc new");
    // A refusal is logged like a success but skips the base class.
    return refuseNew ? FALSE : CDocument::OnNewDocument();
  }
  BOOL OnOpenDocument(LPCWSTR path) override {
    const std::wstring name(path);
    // Narrows each wide character to one char, which is right for ASCII paths only.
    log_.push_back("doc open " + std::string(name.begin(), name.end()));
    // The base class runs even when the name contains bad, so a refused open fails only after the
    // base has handled the path.
    CDocument::OnOpenDocument(path);
    return name.find(L"bad") == std::wstring::npos;
  }
  void OnCloseDocument() override {
    log_.push_back("doc closed");
    CDocument::OnCloseDocument();
  }
  // Replaces the base class's answer outright, so no question about saving comes up with either
  // value of keep.
  BOOL SaveModified() override { return keep ? FALSE : TRUE; }

  bool refuseNew = false;
  bool keep = false;

 private:
  Log& log_;
};

class TestView : public CView {
 public:
  explicit TestView(Log& log) : log_(log), edit_(new QLineEdit(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(edit_);
  }
  void Map(UINT id) {
    MapCommand(id, [this, id] { log_.push_back("view " + std::to_string(id)); });
  }
  QLineEdit* Edit() const { return edit_; }

 private:
  Log& log_;
  QLineEdit* edit_;
};

class TestFrame : public CFrameWnd {
 public:
  explicit TestFrame(Log& log, bool twoViews = false) : log_(log), twoViews_(twoViews) {}
  // With two views, the second one beside the active view.
  TestView* SecondView() const { return second_; }
  // With two views, both are placed in a splitter that becomes the central widget, and only the
  // given view is made active. The second one is created here, so SecondView is null before this
  // and in a frame with one view.
  void OnCreateClient(CView* view) override {
    if (!twoViews_) return CFrameWnd::OnCreateClient(view);
    auto* splitter = new QSplitter(this);
    splitter->addWidget(view);
    second_ = new TestView(log_);
    splitter->addWidget(second_);
    setCentralWidget(splitter);
    SetActiveView(view);
  }
  void Map(UINT id) {
    MapCommand(id, [this, id] { log_.push_back("frame " + std::to_string(id)); });
  }
  // Installs an update without a command handler, and the update does not call Enable. The text is
  // captured by value, so the caller's string may go away.
  void MapText(UINT id, const std::wstring& text, int check) {
    MapUpdate(id, [text, check](CCmdUI& ui) {
      ui.SetText(text);
      ui.SetCheck(check);
    });
  }

 protected:
  // Ignores the resource id and returns the same menu each time. Command 3 reads "Command &3", a
  // tab and "Ctrl+3": the ampersand marks the mnemonic and the tab sets off the shortcut.
  std::vector<CMenuItem> LoadMenuResource(UINT) override {
    std::vector<CMenuItem> commands;
    for (UINT id = 1; id <= 9; ++id)
      commands.push_back(CMenuItem::Command(id, L"Command &" + std::to_wstring(id) + L"\tCtrl+" + std::to_wstring(id)));
    return {
        CMenuItem::Popup(L"&File", {CMenuItem::Command(ID_FILE_NEW, L"&New"), CMenuItem::Separator(),
                                    CMenuItem::Command(ID_FILE_MRU_FILE1, L"Recent File"), CMenuItem::Separator(),
                                    CMenuItem::Command(ID_APP_EXIT, L"E&xit")}),
        CMenuItem::Popup(L"&Test", commands),
    };
  }

 private:
  Log& log_;
  bool twoViews_;
  TestView* second_ = nullptr;
};

class TestApp : public CWinApp {
 public:
  explicit TestApp(Log& log) : CWinApp(L"Test Editor"), log_(log) {
    static constexpr CStringTable::Entry kStrings[] = {{kFrameResource, L"Frame\nPaper"}};
    CStringTable::Instance().Add(kStrings);
    SetRegistryKey(L"Maker");
    // The factories run later, when a document is opened. twoViews is read at that point, so a
    // test has to set it before the frame is made.
    AddDocTemplate(std::make_unique<CSingleDocTemplate>(
        kFrameResource, [this] { return std::make_unique<TestDocument>(log_); },
        [this] { return new TestFrame(log_, twoViews); }, [this] { return new TestView(log_); }));
    MapCommand(ID_FILE_NEW, [this] { OnFileNew(); });
  }
  void Map(UINT id) {
    MapCommand(id, [this, id] { log_.push_back("app " + std::to_string(id)); });
  }

  // A test's init replaces the base class's start-up completely; without one the base runs.
  BOOL InitInstance() override { return init ? init() : CWinApp::InitInstance(); }
  int ExitInstance() override {
    log_.push_back("exit");
    return CWinApp::ExitInstance();
  }
  BOOL PreTranslateMessage(const MSG& msg) override { return consume && consume(msg) ? TRUE : FALSE; }

  // The casts here and below hold because the template's factories make only these test types.
  TestDocument* Document() const { return static_cast<TestDocument*>(GetDocTemplate()->GetDocument()); }
  TestFrame* Frame() const { return static_cast<TestFrame*>(GetDocTemplate()->GetFrame()); }
  TestView* View() const { return static_cast<TestView*>(Frame()->GetActiveView()); }

  std::function<BOOL()> init;
  std::function<bool(const MSG&)> consume;
  bool twoViews = false;

 private:
  Log& log_;
};

class FrameworkTest : public ::testing::Test {
 protected:
  // Members are built in this order and destroyed in reverse. The registry is in place before the
  // application sets its key, and the log outlives the application, whose document still writes to
  // it from its destructor.
  TempRegistry registry_;
  Log log_;
  TestApp app_{log_};
};

}  // namespace quarnel::test
