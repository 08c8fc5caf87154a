// The main window's language over a real document: the machine's locale is applied when it is not
// the one shown, after asking while an edit is pending; the menus and the forms are made again and
// the views told; the application's locale change starts it.

#include <gtest/gtest.h>

#include <QApplication>
#include <QMenuBar>
#include <QPointer>

#include "configurator/ui/app/ConfiguratorStrings.h"
#include "configurator/ui/views/LeftView.h"
#include "configurator/ui/app/MachineRegistry.h"
#include "configurator/ui/frame/MainFrame.h"
#include "configurator/ui/app/OptionSections.h"
#include "configurator/ui/app/SettingsOpt.h"
#include "configurator/ui/app/resource.h"
#include "platform/ui/WinApp.h"
#include "tests/configurator/document/DocumentFixture.h"
#include "tests/support/ui/MessageBoxRecorder.h"

namespace quarnel::test {
namespace {

constexpr LCID kEnglish = 1033;
constexpr LCID kGerman = 1031;

class FormBase : public CView {};
class PortForm : public FormBase {};

// A frame whose language loads as the test says and whose forms are FormBase's.
class LanguageFrame : public CMainFrame {
 public:
  BOOL LoadLanguageResources(LCID requested, LCID& current) override {
    requests.emplace_back(requested, current);
    if (!loads) return FALSE;
    current = requested;
    return TRUE;
  }
  const CViewClass* GetFormViewClass() const override { return ViewClassOf<FormBase>(); }

  std::vector<std::pair<LCID, LCID>> requests;
  bool loads = true;
};

class FrameLanguageTest : public DocumentFixture {
 protected:
  void SetUp() override {
    DocumentFixture::SetUp();
    AddConfiguratorStrings();
    app_.SetRegistryKey(L"Brevant");
    frame_ = new LanguageFrame;
    frame_->LoadFrame(IDR_MAINFRAME);
    auto* tree = new CLeftView;
    tree->SetDocument(&document_);
    frame_->OnCreateClient(tree);
    frame_->show();
  }
  void TearDown() override {
    delete frame_;
    // The menu bars a reload replaced go at the next turn of an event loop; none comes.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    GetSettingsOpt().UILocale = locale_;
    DocumentFixture::TearDown();
  }
  static void Store(LCID locale) {
    WriteMachineAppInt(COPCMainFrame::GetLocaleSection(), COPCMainFrame::GetLocaleEntry(), static_cast<int>(locale));
  }

  const LCID locale_ = GetSettingsOpt().UILocale;
  CWinApp app_{L"QuarnelConfigurator"};
  MessageBoxRecorder boxes_;
  LanguageFrame* frame_ = nullptr;
};

TEST_F(FrameLanguageTest, TheMachinesLocaleIsAppliedWhenItDiffersAndAPendingEditIsAskedFor) {
  const struct {
    const char* name;
    LCID stored;
    bool modified;
    int answer;  // 0: no question
    bool loads;
    bool applied;
  } cases[] = {
      {"the locale shown", kEnglish, true, 0, true, false},
      {"another", kGerman, false, 0, true, true},
      {"another, an edit pending, No", kGerman, true, IDNO, true, false},
      {"another, an edit pending, Yes", kGerman, true, IDYES, true, true},
      {"another that cannot be loaded", kGerman, false, 0, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    frame_->SetUILanguage(kEnglish);
    frame_->requests.clear();
    frame_->loads = c.loads;
    log_.hints.clear();
    Store(c.stored);
    document_.SetModifiedFlag(c.modified ? TRUE : FALSE);
    if (c.answer != 0) boxes_.Answer(c.answer);
    const size_t boxes = boxes_.Boxes().size();
    frame_->ShowRightPaneViews(frame_->GetListViewClass(), ViewClassOf<PortForm>());
    const QPointer<CView> form = frame_->GetDialogView();
    ASSERT_FALSE(form.isNull());
    const QMenuBar* menu = frame_->menuBar();

    frame_->ReloadLanguage();

    EXPECT_EQ(boxes_.Boxes().size(), boxes + (c.answer != 0 ? 1 : 0));
    const bool asked = c.stored != kEnglish && (!c.modified || c.answer == IDYES);
    ASSERT_EQ(frame_->requests.size(), asked ? 1u : 0u);
    if (asked) {
      EXPECT_EQ(frame_->requests.front(), std::make_pair(kGerman, kEnglish));
    }
    EXPECT_EQ(frame_->GetUILanguage(), c.applied ? kGerman : kEnglish);
    // Applied: a new menu, the form made anew in its place, the views told, nothing pending.
    EXPECT_EQ(frame_->menuBar() != menu, c.applied);
    EXPECT_EQ(form.isNull(), c.applied);
    ASSERT_NE(frame_->GetDialogView(), nullptr);
    EXPECT_TRUE(ViewClassOf<PortForm>()->isExactly(frame_->GetDialogView()));
    EXPECT_EQ(log_.Of(8).size(), c.applied ? 1u : 0u);
    EXPECT_EQ(document_.IsModified() != FALSE, c.modified && !c.applied);
  }
}

TEST_F(FrameLanguageTest, TheApplicationsLocaleChangeReloadsTheLanguage) {
  frame_->SetUILanguage(kEnglish);
  Store(kGerman);
  QEvent change(QEvent::LocaleChange);
  QCoreApplication::sendEvent(qApp, &change);
  EXPECT_EQ(frame_->requests, (std::vector<std::pair<LCID, LCID>>{{kGerman, kEnglish}}));
  EXPECT_EQ(frame_->GetUILanguage(), kGerman);
  // Once applied, the next change finds nothing to do.
  QCoreApplication::sendEvent(qApp, &change);
  EXPECT_EQ(frame_->requests.size(), 1u);
}

}  // namespace
}  // namespace quarnel::test
