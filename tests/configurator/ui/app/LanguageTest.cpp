// The user-interface language: catalogs found beside a program path of the test's own, their
// version checked, the locale dialog's list and OK, the words of menus, title and dialogs, and the
// whole switch in the running program.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QTreeView>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <filesystem>
#include <map>
#include <optional>

#include "configurator/ui/app/ConfiguratorStrings.h"
#include "configurator/ui/app/LanguageCatalog.h"
#include "configurator/ui/dialogs/LanguageListDlgEx.h"
#include "configurator/ui/app/LanguageResources.h"
#include "configurator/ui/frame/MainFrame.h"
#include "configurator/ui/views/OPCListView.h"
#include "configurator/ui/app/OptionSections.h"
#include "configurator/ui/dialogs/OptionsSheet.h"
#include "configurator/ui/app/SettingsOpt.h"
#include "configurator/ui/app/resource.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/DialogTexts.h"
#include "platform/ui/core/ResourceCatalog.h"
#include "platform/ui/core/StringTable.h"
#include "tests/configurator/ui/app/ConfiguratorFixture.h"
#include "tests/support/BuildTree.h"
#include "tests/support/ui/DialogRecorder.h"

namespace quarnel::test {
namespace {

// Each test points the module path into a folder of its own, puts catalog files there, and then
// calls the loader, works the locale dialog or runs the program. The outcome is read back from the
// active catalog's file name, loaded strings, message boxes and the stored locale. The active
// catalog and the module path belong to the whole process, so the fixtures clear both in TearDown,
// and the loop that loads several catalogs clears the active one after each case. The path has to
// be set and the file written before a load, because the search goes by what lies in that folder.
constexpr LCID kEnglishUS = 0x0409;
constexpr LCID kEnglishUK = 0x0809;
constexpr LCID kGerman = 0x0407;
constexpr LCID kGermanAustria = 0x0C07;
// The key under HKEY_LOCAL_MACHINE where the tests read the chosen locale back, as the value
// "Default Locale ID".
const std::string kOemInformation = "Software\\Brevant\\QuarnelConfigurator\\OEM Information";

// German loads and translates, Old is found but refused for its version, and Malformed counts as
// if the file were not there.
enum class Catalog { German, Old, Malformed };

// The bytes do not depend on the name they are stored under, so the same German catalog can be
// written as DEU, DEA or FRA and a test can tell whether the file name alone decides the search.
std::string CatalogBytes(Catalog catalog) {
  switch (catalog) {
    case Catalog::German:
      return ReadFileBytes(platform::text::ToWide(FromBuildFolder(QUARNEL_TEST_CATALOGS "/German.qm")));
    case Catalog::Old: return ReadFileBytes(platform::text::ToWide(FromBuildFolder(QUARNEL_TEST_CATALOGS "/Old.qm")));
    case Catalog::Malformed: break;
  }
  return "not a catalog at all";
}

// The active catalog's file, empty while the program's own resources serve.
std::wstring ActiveCatalogFile() {
  // The local keeps the catalog alive while the raw pointer cast from it is in use.
  const auto catalog = AfxGetResourceCatalog();
  if (catalog == nullptr) return {};
  const auto* language = dynamic_cast<const CLanguageCatalog*>(catalog.get());
  // The question mark matches no expectation: a catalog of an unexpected type makes a test fail
  // instead of passing for English, which is the empty string.
  return language != nullptr ? std::filesystem::path(language->GetPath()).filename().wstring() : L"?";
}

// Goes by the locale id kept with the line, since the text changes between English and native
// names. The result is null when the locale is not listed, so callers that use the line directly
// rely on it being there.
QListWidgetItem* LineOf(QListWidget* list, LCID locale) {
  for (int row = 0; row < list->count(); ++row)
    if (list->item(row)->data(Qt::UserRole).toUInt() == locale) return list->item(row);
  return nullptr;
}

// The program's folder is the test's: catalogs are put beside "QuarnelConfigurator" there.
class LanguageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AddConfiguratorStrings();
    SetProgramModulePath(folder_.Path("QuarnelConfigurator"));
    // Has to agree with the second part of kOemInformation, or the locale would be stored under
    // one key and looked for under another.
    app_.SetRegistryKey(L"Brevant");
  }
  // UILocale is a setting shared beyond this fixture, so it goes back to the value it had before
  // the test, along with the catalog and the path.
  void TearDown() override {
    AfxSetResourceCatalog(nullptr);
    SetProgramModulePath(L"");
    GetSettingsOpt().UILocale = locale_;
  }
  // The part before the underscore has to equal the program name given to SetProgramModulePath. A
  // test may call this while a dialog is already open and then make the list fill again.
  void Put(const std::string& lang, Catalog catalog) const {
    folder_.File("QuarnelConfigurator_" + lang + ".qm", CatalogBytes(catalog));
  }

  // Declared first, so the setting is read before the application object is constructed.
  const LCID locale_ = GetSettingsOpt().UILocale;
  // Where the chosen locale is stored: the application's machine profile.
  TempRegistry registry_;
  // Declared after registry_, so the application is constructed later and destroyed earlier than
  // the registry it stores to.
  CQuarnelConfiguratorApp app_;
  DatabaseFolder folder_;
  MessageBoxRecorder boxes_;
};

// A row separates being found from being usable: HasLanguageResources says that a catalog for the
// locale exists, LoadLanguageResources that it could be put to use. The two differ only for the
// catalog of another version. Where loading fails, the current locale is US English and no catalog
// is active.
TEST_F(LanguageTest, TheSearchStepsFindTheCatalogOfALocaleAndCheckItsVersion) {
  struct Case {
    const char* name;
    std::map<std::string, Catalog> files;
    LCID requested;
    BOOL has;
    BOOL loaded;
    LCID current;           // after the call, which started from 1033
    const wchar_t* active;  // the catalog in use after it
    bool tooOld;
  };
  // Austrian German shows the step to the primary language: the low ten bits of 0x0C07 are 7, as
  // are those of 0x0407, so the DEU file serves both. The current locale still becomes 0x0C07, the
  // one requested. With DEU absent or malformed, any third letter after DE will do, which is how
  // DEA is found; FRA fits neither step although its content is German.
  const Case cases[] = {
      {"own abbreviation", {{"DEU", Catalog::German}}, kGerman, TRUE, TRUE, kGerman, L"QuarnelConfigurator_DEU.qm", false},
      {"primary language", {{"DEU", Catalog::German}}, kGermanAustria, TRUE, TRUE, kGermanAustria,
       L"QuarnelConfigurator_DEU.qm", false},
      {"pattern DE?", {{"DEA", Catalog::German}}, kGerman, TRUE, TRUE, kGerman, L"QuarnelConfigurator_DEA.qm", false},
      {"malformed counts as missing", {{"DEU", Catalog::Malformed}, {"DEA", Catalog::German}}, kGerman, TRUE, TRUE,
       kGerman, L"QuarnelConfigurator_DEA.qm", false},
      {"another language's file", {{"FRA", Catalog::German}}, kGerman, FALSE, FALSE, kEnglishUS, L"", false},
      {"English (UK) needs no file", {}, kEnglishUK, TRUE, TRUE, kEnglishUK, L"", false},
      {"no catalog", {}, kGerman, FALSE, FALSE, kEnglishUS, L"", false},
      {"another version", {{"DEU", Catalog::Old}}, kGerman, TRUE, FALSE, kEnglishUS, L"", true},
      {"unknown locale", {{"DEU", Catalog::German}}, 0x7777, FALSE, FALSE, kEnglishUS, L"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case keeps the files of earlier rows out of the search. It is gone at
    // the end of the pass, so the module path is set again in the next one.
    DatabaseFolder folder;
    SetProgramModulePath(folder.Path("QuarnelConfigurator"));
    for (const auto& [lang, catalog] : c.files)
      folder.File("QuarnelConfigurator_" + lang + ".qm", CatalogBytes(catalog));
    // The recorder collects over all rows, so only boxes beyond this count belong to the case. The
    // two calls below add one between them for a catalog of another version and none otherwise.
    const size_t boxes = boxes_.Boxes().size();

    EXPECT_EQ(HasLanguageResources(c.requested), c.has);
    LCID current = kEnglishUS;
    EXPECT_EQ(LoadLanguageResources(c.requested, current), c.loaded);
    EXPECT_EQ(current, c.current);
    EXPECT_EQ(ActiveCatalogFile(), c.active);
    if (c.tooOld) {
      ASSERT_EQ(boxes_.Boxes().size(), boxes + 1);
      EXPECT_EQ(boxes_.Boxes().back().text,
                L"The selected language resource is too old.\nPlease obtain an updated version of the file:\n" +
                    folder.Path("QuarnelConfigurator_DEU.qm"));
    } else {
      EXPECT_EQ(boxes_.Boxes().size(), boxes);
    }
    // The next row starts from US English, and a German catalog left active would contradict that.
    AfxSetResourceCatalog(nullptr);
  }
}

// The same variable goes through all the calls because each one starts from the locale the last
// one left. It has to stay in step with the active catalog: the load is skipped when the requested
// locale equals it.
TEST_F(LanguageTest, AnActiveCatalogGoesForEnglishAndStaysForItsOwnLocale) {
  Put("DEU", Catalog::German);
  LCID current = kEnglishUS;
  ASSERT_TRUE(LoadLanguageResources(kGerman, current));
  EXPECT_EQ(LoadResString(IDS_OPTIONS), L"Optionen");

  // The locale in use loads nothing, even when its file has gone meanwhile.
  std::filesystem::remove(folder_.Path("QuarnelConfigurator_DEU.qm"));
  EXPECT_TRUE(LoadLanguageResources(kGerman, current));
  EXPECT_EQ(ActiveCatalogFile(), L"QuarnelConfigurator_DEU.qm");

  // A failed change leaves English, not the catalog that was active.
  EXPECT_FALSE(LoadLanguageResources(kGermanAustria, current));
  EXPECT_EQ(current, kEnglishUS);
  EXPECT_EQ(ActiveCatalogFile(), L"");
  EXPECT_EQ(LoadResString(IDS_OPTIONS), L"Options");

  // The file was removed above, so it is written again; the change to English then has a catalog
  // that is really active to drop.
  Put("DEU", Catalog::German);
  ASSERT_TRUE(LoadLanguageResources(kGerman, current));
  EXPECT_TRUE(LoadLanguageResources(kEnglishUS, current));
  EXPECT_EQ(current, kEnglishUS);
  EXPECT_EQ(ActiveCatalogFile(), L"");
  EXPECT_TRUE(boxes_.Boxes().empty());
}

TEST_F(LanguageTest, ThePathsAndTheHelpFileFollowTheProgramFile) {
  // A dot in a folder's name is no extension.
  const std::wstring program = folder_.Path("build.1/QuarnelConfigurator.bin");
  std::filesystem::create_directories(std::filesystem::path(program).parent_path());
  SetProgramModulePath(program);
  // The first flag drops the extension and the second drops the folder, so with both set only the
  // bare program name is left.
  EXPECT_EQ(GetModuleLongPath(FALSE, FALSE), program);
  EXPECT_EQ(GetModuleLongPath(TRUE, FALSE), folder_.Path("build.1/QuarnelConfigurator"));
  EXPECT_EQ(GetModuleLongPath(TRUE, TRUE), L"QuarnelConfigurator");
  EXPECT_EQ(GetModuleLongPath(FALSE, TRUE), L"QuarnelConfigurator.bin");

  // No help file ships: the program's own name stays; a language's help file is taken when there.
  EXPECT_FALSE(SelectHelpFile(L"QuarnelConfigurator_DEU.qm"));
  EXPECT_EQ(GetHelpFilePath(), folder_.Path("build.1/QuarnelConfigurator.chm"));
  folder_.File("build.1/QuarnelConfigurator_DEU.chm", "help");
  // The help file's name is derived from the catalog's: the path ending in _DEU.qm becomes the one
  // ending in _DEU.chm in the same folder. It is taken here because that file has just been
  // written; the earlier call failed without it.
  EXPECT_TRUE(SelectHelpFile(folder_.Path("build.1/QuarnelConfigurator_DEU.qm")));
  EXPECT_EQ(GetHelpFilePath(), folder_.Path("build.1/QuarnelConfigurator_DEU.chm"));
}

// The two types name the language part and the country part, joined by " - ": 0x1001 and 0x1002
// give the English words, 4 and 8 the native ones. An unknown locale returns FALSE but still fills
// the text, so a caller has something to show.
TEST_F(LanguageTest, LocaleNamesInEnglishNativelyOrNone) {
  const struct {
    LCID locale;
    LCTYPE first;
    LCTYPE second;
    const wchar_t* text;
    BOOL result;
  } cases[] = {
      {kGerman, 0x1001, 0x1002, L"German - Germany", TRUE},
      {kGerman, 4, 8, L"Deutsch - Deutschland", TRUE},
      {kGermanAustria, 0x1001, 0x1002, L"German - Austria", TRUE},
      {kEnglishUK, 0x1001, 0x1002, L"English - United Kingdom", TRUE},
      {0x7777, 0x1001, 0x1002, L"<No entry>", FALSE},
  };
  for (const auto& c : cases) {
    std::wstring text;
    EXPECT_EQ(FormatLocaleName(c.locale, text, {c.first, c.second, 1, FALSE}), c.result);
    EXPECT_EQ(text, c.text);
  }
}

// The label and the check box get control ids; the other two have none and can be matched only by
// their English text. Words the catalog does not know stay as they are.
TEST_F(LanguageTest, ADialogTakesItsCatalogWordsByControlIdOrEnglishText) {
  CDialog dialog(900);
  dialog.setWindowTitle("Sample");
  auto* layout = new QVBoxLayout(&dialog);
  auto* name = new QLabel("&Name:", &dialog);
  CDialog::SetControlId(name, 901);
  auto* unit = new QLabel("Unit", &dialog);
  auto* group = new QGroupBox("Group", &dialog);
  auto* other = new QCheckBox("Other", &dialog);
  CDialog::SetControlId(other, 902);
  for (QWidget* widget : std::initializer_list<QWidget*>{name, unit, group, other}) layout->addWidget(widget);

  Put("DEU", Catalog::German);
  LCID current = kEnglishUS;
  ASSERT_TRUE(LoadLanguageResources(kGerman, current));
  // Has to come after the load, as the words are taken from the catalog active at this moment.
  TranslateDialogTexts(dialog);
  EXPECT_EQ(dialog.windowTitle(), "Probe");
  EXPECT_EQ(name->text(), "&Name (de):");
  EXPECT_EQ(unit->text(), "Einheit");
  EXPECT_EQ(group->title(), "Gruppe");
  EXPECT_EQ(other->text(), "Other");  // not in the catalog

  // The options page uses the same hook: its tab and its words.
  COptionsSheet sheet(IDS_OPTIONS, nullptr, 0);
  // The sheet was constructed with German active and comes out translated, with no call to
  // TranslateDialogTexts here.
  EXPECT_EQ(sheet.windowTitle(), "Optionen");
  EXPECT_EQ(sheet.findChild<QTabWidget*>()->tabText(0), "Allgemein ");
  EXPECT_EQ(sheet.findChild<QCheckBox*>("1061")->text(), "&Hover-Auswahl aktivieren.");
}

// The dialog is constructed before the catalog exists, so the first list shows what is offered
// without any. The later clicks fill the list again, which brings in the German file put
// meanwhile.
TEST_F(LanguageTest, TheDialogListsTranslationsOnlyAndFindsTheCurrentLocale) {
  CLanguageListDlgEx dialog(nullptr, kEnglishUK, FALSE, CLanguageListDlgEx::kTemplateId);
  auto* list = dialog.findChild<QListWidget*>("1010");
  ASSERT_NE(list, nullptr);
  // No catalog: the English locales alone, the current one on the caret.
  ASSERT_GT(list->count(), 1);
  for (int row = 0; row < list->count(); ++row) EXPECT_TRUE(list->item(row)->text().startsWith("English - "));
  ASSERT_NE(list->currentItem(), nullptr);
  EXPECT_EQ(list->currentItem()->text(), "English - United Kingdom");

  Put("DEU", Catalog::German);
  // Switches the list to native names.
  dialog.findChild<QRadioButton*>("1013")->click();
  EXPECT_NE(LineOf(list, kGerman), nullptr);
  EXPECT_NE(LineOf(list, kGermanAustria), nullptr);  // through its primary language
  EXPECT_EQ(LineOf(list, kGerman)->text(), "Deutsch - Deutschland");
  // Filling the list again keeps the caret on the locale in use; the id is compared, which does
  // not depend on the form of the name.
  EXPECT_EQ(list->currentItem()->data(Qt::UserRole).toUInt(), kEnglishUK);

  // Lists the locales that have no catalog as well.
  dialog.findChild<QCheckBox*>("1015")->click();
  EXPECT_NE(LineOf(list, 0x040C), nullptr);  // French, without a catalog
}

// With no file there is one box, the refusal by OK. With an old file the box about its version
// comes first and the refusal follows. In both cases the dialog stays open for another choice.
TEST_F(LanguageTest, OkRefusesALocaleWithoutUsableResourcesAndStays) {
  const struct {
    const char* name;
    std::optional<Catalog> deu;
    std::vector<UINT> boxes;
  } cases[] = {
      {"none", std::nullopt, {40300}},
      {"another version", Catalog::Old, {40301, 40300}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DatabaseFolder folder;
    SetProgramModulePath(folder.Path("QuarnelConfigurator"));
    if (c.deu) folder.File("QuarnelConfigurator_DEU.qm", CatalogBytes(*c.deu));
    // A recorder for each case, so its boxes count from zero and can be compared by index.
    MessageBoxRecorder boxes;
    CLanguageListDlgEx dialog(nullptr, kEnglishUS, TRUE, CLanguageListDlgEx::kTemplateId);
    auto* list = dialog.findChild<QListWidget*>("1010");
    // Without this, German would have no line in the case without a file, and LineOf would return
    // null.
    dialog.findChild<QCheckBox*>("1015")->click();
    list->setCurrentItem(LineOf(list, kGerman), QItemSelectionModel::NoUpdate);  // the caret, not selected
    bool finished = false;
    QObject::connect(&dialog, &QDialog::finished, [&] { finished = true; });
    dialog.findChild<QPushButton*>("1")->click();

    EXPECT_FALSE(finished);
    ASSERT_EQ(boxes.Boxes().size(), c.boxes.size());
    // Only the beginnings are compared, because a shown text can have a path filled in that the
    // stored string lacks.
    for (size_t i = 0; i < c.boxes.size(); ++i)
      EXPECT_EQ(boxes.Boxes()[i].text.substr(0, 30), LoadResString(c.boxes[i]).substr(0, 30));
    EXPECT_EQ(ActiveCatalogFile(), L"");
    // A refused locale must not be stored, or the program would read back a language it cannot
    // load.
    EXPECT_FALSE(ReadDword(HKEY_LOCAL_MACHINE, kOemInformation, "Default Locale ID").has_value());
  }
}

TEST_F(LanguageTest, OkOnTheLocaleInUseLoadsNothingAndStillStoresIt) {
  Put("DEU", Catalog::German);
  // German is passed as the locale in use although no catalog is active. If OK loaded anything,
  // the file put above would become active, so the empty name below proves that it did not.
  CLanguageListDlgEx dialog(nullptr, kGerman, TRUE, CLanguageListDlgEx::kTemplateId);
  auto* list = dialog.findChild<QListWidget*>("1010");
  ASSERT_EQ(list->currentItem(), LineOf(list, kGerman));
  bool accepted = false;
  QObject::connect(&dialog, &QDialog::accepted, [&] { accepted = true; });
  dialog.findChild<QPushButton*>("1")->click();
  EXPECT_TRUE(accepted);
  EXPECT_EQ(dialog.GetSelectedLocale(), kGerman);
  EXPECT_EQ(ActiveCatalogFile(), L"");
  EXPECT_EQ(ReadDword(HKEY_LOCAL_MACHINE, kOemInformation, "Default Locale ID"), kGerman);
  EXPECT_TRUE(boxes_.Boxes().empty());
}

// The running program: the dialog's OK stores the locale and the window switches at once.
class LanguageProgramTest : public ConfiguratorTest {
 protected:
  void TearDown() override {
    AfxSetResourceCatalog(nullptr);
    SetProgramModulePath(L"");
  }
};

// The handler given to the recorder plays the user in the locale dialog, while the work given to
// RunWith opens that dialog by command and looks at the window before and after.
TEST_F(LanguageProgramTest, GermanFromTheDialogSwitchesMenusAndTitleAndEnglishSwitchesBack) {
  SetProgramModulePath(folder_.Path("QuarnelConfigurator"));
  folder_.File("QuarnelConfigurator_DEU.qm", CatalogBytes(Catalog::German));
  const std::wstring line1 = folder_.Database("line1.mdb");
  boxes_.Answer(IDNO);  // not made the runtime's database on the way out
  DialogRecorder dialogs;
  // Both start at the value that fails, so the checks also catch a handler that never ran or a
  // missing Help button.
  bool helpShown = false;
  bool helpOffered = true;
  dialogs.Answer([&](CDialog& dialog) {
    const auto* help = dialog.findChild<QPushButton*>("57670");
    helpShown = help != nullptr && help->text() == "&Help";
    helpOffered = help == nullptr || help->isEnabled();
    auto* list = dialog.findChild<QListWidget*>("1010");
    list->setCurrentItem(LineOf(list, kGerman));
    // OK can refuse and leave the dialog open, so the result returned depends on whether it was
    // really accepted.
    bool accepted = false;
    QObject::connect(&dialog, &QDialog::accepted, [&] { accepted = true; });
    dialog.findChild<QPushButton*>("1")->click();
    return accepted ? IDOK : IDCANCEL;
  });
  const int code = RunWith({line1}, [&] {
    auto* frame = static_cast<CMainFrame*>(app_.GetMainWnd());
    // The first column's heading, a text of the database layer's own table, once the panes the
    // switch made again are shown.
    const auto heading = [&] {
      QCoreApplication::processEvents();
      // The view is fetched on each call, since the switch makes the panes again and a pointer
      // kept from before would be stale.
      auto* list = dynamic_cast<COPCListView*>(frame->GetListView());
      return list != nullptr ? list->GetDetailsView()->model()->headerData(0, Qt::Horizontal).toString() : QString();
    };
    GetSettingsOpt().SaveRegSettings = TRUE;
    EXPECT_EQ(frame->menuBar()->actions()[0]->text(), "&File");
    EXPECT_EQ(heading(), "Name");
    // The handler runs inside this call, so the dialog has been answered and the language switched
    // when it returns.
    ASSERT_TRUE(frame->ExecuteCommand(ID_VIEW_SELECT_LANGUAGE));
    // Help is there and off, as Help Topics is: the program has no help file.
    EXPECT_TRUE(helpShown);
    EXPECT_FALSE(helpOffered);
    // Command states and the title are brought up to date on idle; the test asks for that itself
    // before looking at them.
    frame->OnIdleUpdateCmdUI();
    EXPECT_FALSE(frame->GetAction(ID_HELP_FINDER)->isEnabled());

    EXPECT_EQ(frame->GetUILanguage(), kGerman);
    EXPECT_EQ(ReadDword(HKEY_LOCAL_MACHINE, kOemInformation, "Default Locale ID"), kGerman);
    EXPECT_EQ(frame->menuBar()->actions()[0]->text(), "&Datei");
    // The index counts separators too, so an entry added higher in the File menu shifts it.
    EXPECT_EQ(frame->menuBar()->actions()[0]->menu()->actions()[7]->text(), "CSV-Export");
    EXPECT_EQ(frame->GetAction(ID_APP_EXIT)->text(), "&Beenden");
    EXPECT_EQ(frame->GetAction(ID_FILE_OPEN)->text(), "&Open...\tCtrl+O");  // not in the catalog
    EXPECT_EQ(heading(), "Bezeichnung");
    frame->OnIdleUpdateCmdUI();
    EXPECT_EQ(Title(), L"line1.mdb - QuarnelKonfigurator");

    // The stored locale read again: English, the catalog freed.
    WriteDword(HKEY_LOCAL_MACHINE, kOemInformation, "Default Locale ID", kEnglishUS);
    // Takes the locale from the registry value just written, not from the one the frame is using,
    // so no dialog is needed to switch back.
    frame->ReloadLanguage();
    EXPECT_EQ(frame->GetUILanguage(), kEnglishUS);
    EXPECT_EQ(frame->menuBar()->actions()[0]->text(), "&File");
    EXPECT_EQ(heading(), "Name");
    frame->OnIdleUpdateCmdUI();
    EXPECT_EQ(Title(), L"line1.mdb - QuarnelConfigurator");
    GetSettingsOpt().SaveRegSettings = FALSE;
  });
  EXPECT_EQ(code, 0);
  // Checked before TearDown clears the catalog, so it shows that the program itself let go of it.
  EXPECT_EQ(ActiveCatalogFile(), L"");
}

}  // namespace
}  // namespace quarnel::test
