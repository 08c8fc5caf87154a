// The forms of ports, devices, folders and templates on real widgets: what Apply stores, what it
// refuses and where it puts the focus, the port's line and rate as stored by other means, and the
// enable rules as sequences of clicks.

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QLabel>
#include <functional>
#include <memory>
#include <set>

#include "configurator/ui/forms/DeviceView.h"
#include "configurator/ui/forms/Folder1View.h"
#include "configurator/ui/forms/PortView.h"
#include "configurator/ui/forms/TemplateControls.h"
#include "configurator/ui/forms/TemplateFolderRootView.h"
#include "configurator/ui/forms/TemplateFolderView.h"
#include "configurator/ui/views/ObjectIconCache.h"
#include "configurator/ui/app/Pictures.h"
#include "platform/ui/core/ResourceCatalog.h"
#include "tests/configurator/ui/views/IconProbe.h"
#include "tests/configurator/ui/forms/FormFixture.h"

namespace quarnel::test {
namespace {

using T = CTemplateControls;

enum class EForm { kPort, kDevice, kFolder, kTemplate, kTemplateFolder };

class AddressSpaceFormsTest : public FormFixture {
 protected:
  void SetUp() override {
    FormFixture::SetUp();
    CTagLevel* templates = RootRow("TemplatesRoot");
    simple_ = AddLevel(templates, 1112, {{"Name", CComVariant(L"Pumps")}});
    parameterized_ = AddLevel(templates, 1113, {{"Name", CComVariant(L"Valves")}});
    AddLevel(templates, 1113, {{"Name", CComVariant(L"!Early")}});
    templateFolder_ = AddLevel(simple_, 40502, {{"Name", CComVariant(L"Inner")}});
    device_ = PortAndDevice();
    ASSERT_NE(device_, nullptr);
    port_ = device_->GetParent();
    folder_ = AddLevel(device_, 40502, {{"Name", CComVariant(L"F")}});
  }

  // The object of the kind, shown in its form.
  CTagItem* ShowForm(EForm form) {
    switch (form) {
      case EForm::kPort:
        Show<CPortView>(port_);
        return port_;
      case EForm::kDevice:
        Show<CDeviceView>(device_);
        return device_;
      case EForm::kFolder:
        Show<CFolder1View>(folder_);
        return folder_;
      case EForm::kTemplate:
        Show<CTemplateFolderRootView>(parameterized_);
        return parameterized_;
      case EForm::kTemplateFolder:
        Show<CTemplateFolderView>(templateFolder_);
        return templateFolder_;
    }
    return nullptr;
  }

 public:
  std::string Id(const std::string& table, const std::string& name) {
    return Rows("SELECT ID FROM " + table + " WHERE Name = '" + name + "'");
  }

  CTagLevel* simple_ = nullptr;
  CTagLevel* parameterized_ = nullptr;
  CTagLevel* templateFolder_ = nullptr;
  CTagLevel* port_ = nullptr;
  CTagLevel* device_ = nullptr;
  CTagLevel* folder_ = nullptr;
};

TEST_F(AddressSpaceFormsTest, ApplyStoresWhatTheControlsStandFor) {
  const struct {
    EForm form;
    std::function<void(AddressSpaceFormsTest&)> act;
    std::string query;
    std::function<std::string(AddressSpaceFormsTest&)> expected;
  } cases[] = {
      {EForm::kPort, [](auto& t) { t.Type(CPortView::kFileName, "12"); }, "SELECT FileName FROM Ports",
       [](auto&) { return "\\\\.\\COM12;"; }},
      {EForm::kPort, [](auto& t) { t.Click(CPortView::kAscii); }, "SELECT TransmissionMode, ByteSize FROM Ports",
       [](auto&) { return "0|7;"; }},
      {EForm::kPort,
       [](auto& t) {
         t.Click(CPortView::kAscii);
         t.Click(CPortView::kRtu);
       },
       "SELECT TransmissionMode, ByteSize FROM Ports", [](auto&) { return "1|8;"; }},
      {EForm::kPort, [](auto& t) { t.Click(CPortView::kParityEven); }, "SELECT ParityScheme FROM Ports",
       [](auto&) { return "2;"; }},
      {EForm::kPort, [](auto& t) { t.Click(CPortView::kParityOdd); }, "SELECT ParityScheme FROM Ports",
       [](auto&) { return "1;"; }},
      {EForm::kPort,
       [](auto& t) {
         t.Click(CPortView::kStopBits15);
         t.Click(CPortView::kRtsToggle);
         t.Choose(CPortView::kBaudRate, "19200");
       },
       "SELECT StopBits, RtsControl, BaudRate FROM Ports", [](auto&) { return "1|3|19200;"; }},
      {EForm::kDevice, [](auto& t) { t.Click(1018); }, "SELECT Type FROM Devices", [](auto&) { return "9;"; }},
      {EForm::kDevice, [](auto& t) { t.Click(1012); }, "SELECT Type FROM Devices", [](auto&) { return "8;"; }},
      {EForm::kDevice, [](auto& t) { t.Type(CDeviceView::kSuspendPeriod, "3600000"); },
       "SELECT SuspendPeriod FROM Devices", [](auto&) { return "3600000;"; }},
      {EForm::kDevice,
       [](auto& t) {
         t.Click(T::kUseTemplate);
         t.Click(T::kParameterized);
         t.Choose(T::kParameterizedCombo, "Valves");
         t.Type(T::kBaseEdit, "400");
       },
       "SELECT UseTemplateSimple, UseTemplateParam, TemplateIDParam, StartingAddressBase FROM Devices",
       [](auto& t) { return "0|-1|" + t.Id("Template2FoldersRoot", "Valves").substr(0, 1) + "|400;"; }},
      {EForm::kFolder,
       [](auto& t) {
         t.Click(T::kUseTemplate);
         t.Click(T::kSimple);
         t.Choose(T::kSimpleCombo, "Pumps");
       },
       "SELECT UseTemplateSimple, UseTemplateParam, TemplateIDSimple FROM Folders",
       [](auto& t) { return "-1|0|" + t.Id("Template1FoldersRoot", "Pumps"); }},
      {EForm::kTemplate, [](auto& t) { t.Type(CTemplateFolderRootView::kDescription, "Two words"); },
       "SELECT Description FROM Template2FoldersRoot WHERE Name = 'Valves'", [](auto&) { return "Two words;"; }},
      // Check boxes are stored as the database's yes.
      {EForm::kTemplateFolder, [](auto& t) { t.Click(1083); }, "SELECT Simulate FROM Template1Folders",
       [](auto&) { return "-1;"; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    CTagItem* item = ShowForm(c.form);
    ExpectApplied(item, [&] { c.act(*this); }, c.query, c.expected(*this));
  }
}

TEST_F(AddressSpaceFormsTest, ARefusalNamesTheLimitFocusesTheControlAndStoresNothing) {
  const struct {
    EForm form;
    std::function<void(AddressSpaceFormsTest&)> act;
    std::wstring message;
    int focus;
  } cases[] = {
      {EForm::kPort, [](auto& t) { t.Type(CPortView::kFileName, "0"); }, L"Enter an integer between 1 and 999.",
       CPortView::kFileName},
      {EForm::kPort, [](auto& t) { t.Type(CPortView::kFileName, "1000"); }, L"Enter an integer between 1 and 999.",
       CPortView::kFileName},
      {EForm::kPort, [](auto& t) { t.Type(CPortView::kFileName, "ttyS0"); }, L"Enter an integer between 1 and 999.",
       CPortView::kFileName},
      {EForm::kDevice, [](auto& t) { t.Type(CDeviceView::kAddress, "0"); }, L"Enter an integer between 1 and 247.",
       CDeviceView::kAddress},
      {EForm::kDevice, [](auto& t) { t.Type(CDeviceView::kSuspendPeriod, "3600001"); },
       L"Enter an integer between 0 and 3600000.", CDeviceView::kSuspendPeriod},
      {EForm::kDevice, [](auto& t) { t.Type(CDeviceView::kSuspendPeriod, "-1"); }, L"Enter a positive integer.",
       CDeviceView::kSuspendPeriod},
      {EForm::kDevice, [](auto& t) { t.Type(CDeviceView::kReadTimeout, "abc"); }, L"Enter an integer.",
       CDeviceView::kReadTimeout},
      {EForm::kDevice, [](auto& t) { t.Type(CDeviceView::kMaxMergeWords, "128"); },
       L"Enter an integer between 0 and 127.", CDeviceView::kMaxMergeWords},
      {EForm::kDevice,
       [](auto& t) {
         t.Click(T::kUseTemplate);
         t.Click(T::kParameterized);
       },
       L"No template is selected. Please choose a template and try again.", T::kParameterizedCombo},
      {EForm::kFolder,
       [](auto& t) {
         t.Click(T::kUseTemplate);
         t.Click(T::kSimple);
       },
       L"No template is selected. Please choose a template and try again.", T::kSimpleCombo},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(platform::text::ToUtf8(c.message));
    CTagItem* item = ShowForm(c.form);
    ExpectRefused(item, [&] { c.act(*this); }, c.message, c.focus);
  }
}

TEST_F(AddressSpaceFormsTest, ATemplatesDescriptionStopsAtItsLimitTypedOrPasted) {
  using D = CTemplateFolderRootView;
  CTagItem* item = ShowForm(EForm::kTemplate);
  ExpectApplied(
      item,
      [&] {
        Type(D::kDescription, QString(256, 'd'));
        EXPECT_EQ(Shown(D::kDescription), QString(255, 'd'));
        QApplication::clipboard()->setText(QStringLiteral("Tank ") + QString(300, 'p'));
        auto* description = ControlAs<QPlainTextEdit>(D::kDescription);
        description->moveCursor(QTextCursor::Start);
        description->moveCursor(QTextCursor::End, QTextCursor::KeepAnchor);
        QTest::keyClick(description, Qt::Key_Delete);
        QTest::keyClick(description, Qt::Key_V, Qt::ControlModifier);
      },
      "SELECT Description FROM Template2FoldersRoot WHERE Name = 'Valves'",
      ("Tank " + std::string(250, 'p') + ";"));
}

TEST_F(AddressSpaceFormsTest, ANameLongerThanItsColumnCannotBeTypedNorApplied) {
  Show<CPortView>(port_);
  Type(CTagView::kNameControl, QString(51, 'n'));
  EXPECT_EQ(Shown(CTagView::kNameControl), QString(50, 'n'));
  // Text put there past the keyboard is refused on Apply.
  ControlAs<QLineEdit>(CTagView::kNameControl)->setMaxLength(60);
  Type(CTagView::kNameControl, QString(51, 'n'));
  const std::string before = Everything();
  Click(CTagView::kApplyButton);
  EXPECT_EQ(LastBox(), L"Enter no more than 50 characters.");
  EXPECT_EQ(FocusId(), CTagView::kNameControl);
  EXPECT_EQ(Everything(), before);
}

TEST_F(AddressSpaceFormsTest, AStoredValueOutOfRangeInADisabledControlIsShownWhereItCanBeCorrected) {
  // Another program stored a base the form refuses, and no template is used, so its edit is off.
  Write("UPDATE Devices SET StartingAddressBase = 70000");
  CTagLevel* device = ReloadFirstDevice();
  ASSERT_NE(device, nullptr);
  Show<CDeviceView>(device);
  ASSERT_FALSE(Enabled(T::kBaseEdit));
  Type(CDeviceView::kAddress, "3");
  Click(CTagView::kApplyButton);
  EXPECT_EQ(LastBox(), L"Enter an integer between 0 and 65535.");
  EXPECT_TRUE(Enabled(T::kBaseEdit));
  EXPECT_EQ(FocusId(), T::kBaseEdit);
  Type(T::kBaseEdit, "7");
  Click(CTagView::kApplyButton);
  EXPECT_EQ(Rows("SELECT Address, StartingAddressBase FROM Devices"), "3|7;");
  EXPECT_FALSE(Enabled(T::kBaseEdit)) << "the rule holds again once applied";
}

TEST_F(AddressSpaceFormsTest, StoredTemplateFlagsChooseTheKindAndTheParameterizedOneWins) {
  const struct {
    LONG simple, parameterized;
    bool use, simpleChosen, parameterizedChosen;
  } cases[] = {{0, 0, false, false, false}, {-1, 0, true, true, false}, {0, -1, true, false, true},
               {-1, -1, true, false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.simple) + " " + std::to_string(c.parameterized));
    ASSERT_TRUE(Edit(folder_,
                     {{"UseTemplateSimple", CComVariant(c.simple)}, {"UseTemplateParam", CComVariant(c.parameterized)}},
                     TRUE));
    Show<CFolder1View>(folder_);
    EXPECT_EQ(Checked(T::kUseTemplate), c.use);
    EXPECT_EQ(Checked(T::kSimple), c.simpleChosen);
    EXPECT_EQ(Checked(T::kParameterized), c.parameterizedChosen);
  }
}

TEST_F(AddressSpaceFormsTest, ATemplateIsRefusedOnlyForNotAssignedWhereverItSorts) {
  Show<CDeviceView>(device_);
  Click(T::kUseTemplate);
  Click(T::kParameterized);
  auto* combo = ControlAs<QComboBox>(T::kParameterizedCombo);
  ASSERT_EQ(combo->itemText(0), "!Early") << "a name may sort before \"<\"";
  ASSERT_TRUE(Choose(T::kParameterizedCombo, "!Early"));
  Click(CTagView::kApplyButton);
  EXPECT_TRUE(boxes_.Boxes().empty()) << platform::text::ToUtf8(LastBox());
  EXPECT_EQ(Rows("SELECT UseTemplateParam, TemplateIDParam FROM Devices"),
            "-1|" + Id("Template2FoldersRoot", "!Early").substr(0, 1) + ";");
}

TEST_F(AddressSpaceFormsTest, ThePortLineIsShownAsItsNumberAndAnUntouchedFieldKeepsTheStoredText) {
  const struct {
    const wchar_t* stored;
    const char* shown;
    const char* typed;  // null: left alone
    const char* kept;
  } cases[] = {
      {L"\\\\.\\COM7", "7", "12", "\\\\.\\COM12;"},
      {L"COM3", "3", nullptr, "COM3;"},
      {L"/dev/ttyUSB0", "/dev/ttyUSB0", nullptr, "/dev/ttyUSB0;"},
      {L"\\\\.\\COM2", "2", "/dev/ttyS5", "/dev/ttyS5;"},
      {L"LPT1", "1", nullptr, "LPT1;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    ASSERT_TRUE(Edit(port_, {{"FileName", CComVariant(c.stored)}}, TRUE));
    Show<CPortView>(port_);
    EXPECT_EQ(Shown(CPortView::kFileName).toStdString(), c.shown);
    if (c.typed != nullptr) {
      Type(CPortView::kFileName, c.typed);
    } else {
      Click(CPortView::kSimulate);
    }
    Click(CTagView::kApplyButton);
    EXPECT_EQ(Rows("SELECT FileName FROM Ports"), c.kept) << platform::text::ToUtf8(LastBox());
  }
}

TEST_F(AddressSpaceFormsTest, ARateOutsideTheListShowsNoChoiceAndIsKeptUntilOneIsChosen) {
  ASSERT_TRUE(Edit(port_, {{"BaudRate", CComVariant(LONG{12345})}}, TRUE));
  Show<CPortView>(port_);
  EXPECT_EQ(ControlAs<QComboBox>(CPortView::kBaudRate)->currentIndex(), -1);
  Click(CPortView::kSimulate);
  Click(CTagView::kApplyButton);
  EXPECT_EQ(Rows("SELECT BaudRate, Simulate FROM Ports"), "12345|-1;");
  ASSERT_TRUE(Choose(CPortView::kBaudRate, "9600"));
  Click(CTagView::kApplyButton);
  EXPECT_EQ(Rows("SELECT BaudRate FROM Ports"), "9600;");
}

TEST_F(AddressSpaceFormsTest, ParityCheckingIsOfferedOnlyWithAParityAndKeepsItsValueWhenNot) {
  ASSERT_TRUE(Edit(port_, {{"ParityScheme", CComVariant(LONG{2})}, {"ParityChecking", CComVariant(LONG{1})}}, TRUE));
  Show<CPortView>(port_);
  const std::string checking = Rows("SELECT ParityChecking FROM Ports");
  EXPECT_TRUE(Checked(CPortView::kParityChecking));
  EXPECT_TRUE(Checked(CPortView::kParityEven));
  const struct {
    int click;
    bool enabled;
  } steps[] = {{CPortView::kParityNo, false}, {CPortView::kParityOdd, true}, {CPortView::kParityEven, true},
               {CPortView::kParityNo, false}};
  for (const auto& step : steps) {
    Click(step.click);
    EXPECT_EQ(Enabled(CPortView::kParityChecking), step.enabled) << step.click;
  }
  Click(CTagView::kApplyButton);
  EXPECT_EQ(Rows("SELECT ParityScheme FROM Ports"), "0;");
  EXPECT_EQ(Rows("SELECT ParityChecking FROM Ports"), checking);
  EXPECT_FALSE(Enabled(CPortView::kParityChecking)) << "after loading too";
}

TEST_F(AddressSpaceFormsTest, TheModelDecidesTheParametersAndTheTemplateChoicesTheirControls) {
  ASSERT_TRUE(Edit(device_, {{"Type", CComVariant(LONG{10})}}, TRUE));
  Show<CDeviceView>(device_);
  EXPECT_TRUE(Checked(1020)) << "Type 10 is Quantum";
  EXPECT_FALSE(Enabled(CDeviceView::kParameters));
  Click(CDeviceView::kCustom);
  EXPECT_TRUE(Enabled(CDeviceView::kParameters));
  Click(1018);
  EXPECT_FALSE(Enabled(CDeviceView::kParameters));

  // Enabled: the two kinds, the simple combo, the parameterized combo, the base edit.
  const auto state = [this] {
    return EnabledStates({T::kSimple, T::kParameterized, T::kSimpleCombo, T::kParameterizedCombo, T::kBaseEdit});
  };
  EXPECT_EQ(state(), "00000");
  const struct {
    int click;
    const char* expected;
  } steps[] = {{T::kUseTemplate, "11011"},
               {T::kSimple, "11100"},
               {T::kParameterized, "11011"},
               {T::kUseTemplate, "00000"},
               {T::kUseTemplate, "11011"}};
  for (const auto& step : steps) {
    Click(step.click);
    EXPECT_EQ(state(), step.expected) << step.click;
  }
}

// A form made while a catalog is installed (as the frame makes them anew after a language change)
// shows the catalog's words, by control id or by English text.
TEST_F(AddressSpaceFormsTest, AFormMadeUnderACatalogShowsItsWords) {
  struct Catalog : IResourceCatalog {
    BOOL Translate(std::string_view resource, std::string_view key, std::wstring& text) const override {
      if (resource != "DIALOG 132") return FALSE;
      if (key == "&File name:") text = L"&Dateiname:";
      else if (key == std::to_string(CPortView::kSimulate)) text = L"&Simulieren";
      else return FALSE;
      return TRUE;
    }
  };
  const auto previous = AfxSetResourceCatalog(std::make_shared<Catalog>());
  Show<CPortView>(port_);
  AfxSetResourceCatalog(previous);
  const auto* file = Control(CPortView::kFileName);
  QString label;
  for (const auto* text : file->parentWidget()->findChildren<QLabel*>())
    if (text->buddy() == file) label = text->text();
  EXPECT_EQ(label, "&Dateiname:");
  EXPECT_EQ(ControlAs<QAbstractButton>(CPortView::kSimulate)->text(), "&Simulieren");
}

// The icon control shows the object's large picture, the one its kind has in the tree.
TEST_F(AddressSpaceFormsTest, TheIconShowsTheObjectsLargePicture) {
  std::unique_ptr<CImageList> large;
  const CBitmapDef& pictures = document_.GetBitmapDef();
  LoadImageListBitmap(large, pictures.LargeBitmapId, pictures.LargeImageWidth, pictures.LargeMaskColor);
  ASSERT_NE(large, nullptr);
  std::set<int> shown;
  for (const EForm form : {EForm::kPort, EForm::kDevice, EForm::kFolder, EForm::kTemplate}) {
    CTagItem* object = ShowForm(form);
    const int image = CObjectIconCache::ImagesOf(document_, *object).first;
    SCOPED_TRACE(image);
    shown.insert(image);
    const QPixmap icon = ControlAs<QLabel>(CTagView::kIconControl)->pixmap();
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(Pixels(icon), Pixels(large->GetImage(image)));
  }
  EXPECT_EQ(shown.size(), 4u) << "each kind its own picture";
}

}  // namespace
}  // namespace quarnel::test
