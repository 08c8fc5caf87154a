// The data item forms on real widgets: what Apply stores, the address of a device's item against
// the offset of a parameterized template's item, what is refused (also in a disabled control), the
// enable rules as sequences of clicks, and the additional-properties dialog.

#include <QLineEdit>
#include <functional>

#include "configurator/ui/dialogs/DataItemAP.h"
#include "configurator/ui/forms/DataItemView.h"
#include "configurator/ui/forms/Template2DataItemView.h"
#include "platform/ui/core/FileChooser.h"
#include "tests/configurator/ui/forms/FormFixture.h"
#include "tests/support/ui/DialogRecorder.h"

namespace quarnel::test {
namespace {

using V = CDataItemView;
using AP = CDataItemAP;

class DataItemFormsTest : public FormFixture {
 protected:
  void SetUp() override {
    FormFixture::SetUp();
    CTagLevel* device = PortAndDevice();
    ASSERT_NE(device, nullptr);
    item_ = Add(device, 203, {{"Name", CComVariant(L"Flow")}});
    CTagLevel* parameterized = AddLevel(RootRow("TemplatesRoot"), 1113, {{"Name", CComVariant(L"Valves")}});
    ASSERT_NE(parameterized, nullptr);
    offsetItem_ = Add(parameterized, 1119, {{"Name", CComVariant(L"Open")}});
    ASSERT_TRUE(item_ != nullptr && offsetItem_ != nullptr);
  }

 public:
  CTagItem* ShowItem() {
    Show<CDataItemView>(item_);
    return item_;
  }
  CTagItem* ShowOffsetItem() {
    Show<CTemplate2DataItemView>(offsetItem_);
    return offsetItem_;
  }

  CTagItem* item_ = nullptr;
  CTagItem* offsetItem_ = nullptr;
};

TEST_F(DataItemFormsTest, ApplyStoresWhatTheControlsStandFor) {
  const char* const kItem = " FROM DataItemsRoot WHERE Name = 'Flow'";
  const struct {
    bool offset;
    std::function<void(DataItemFormsTest&)> act;
    std::string columns;
    std::string expected;
  } cases[] = {
      // One item throughout: the cases leaving a bit location or a string come last.
      {false, [](auto& t) { t.Type(V::kAddress, "65536"); }, "StartingAddress", "65536;"},
      {false,
       [](auto& t) {
         t.Choose(V::kConversion, "Default Linear");
         t.Click(V::kVector);
         t.Type(V::kVectorElements, "8");
       },
       "Conversion, Vector, VectorNumElements", "103|-1|8;"},
      {false,
       [](auto& t) {
         t.Click(V::kBitField);
         t.Type(V::kBitNumber, "15");
         t.Type(V::kBitCount, "16");
       },
       "BitField, BitNumber, BitCount", "-1|15|16;"},
      {false,
       [](auto& t) {
         t.Click(V::kManual);
         t.Type(V::kManualValue, "7.5");
         t.Click(V::kGenerateAlarms);
         t.Type(V::kMessagePrefix, "Tank:");
       },
       "Manual, ManualValue, GenerateAlarms, MessagePrefix", "-1|7.5|-1|Tank:;"},
      {false,
       [](auto& t) {
         t.Click(V::kReal);
         t.Click(V::kCoil);
       },
       "LocationType, ModbusType, UseConversion", "0|1|0;"},
      {false, [](auto& t) { t.Click(V::kInputRegister); }, "LocationType", "3;"},
      {false,
       [](auto& t) {
         t.Click(V::kString);
         t.Type(V::kDataLength, "254");
       },
       "ModbusType, DataLength", "16|254;"},
      {true, [](auto& t) { t.Type(V::kAddress, "0"); }, "StartingAddressOffset", "0;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.columns);
    CTagItem* item = c.offset ? ShowOffsetItem() : ShowItem();
    const std::string query = "SELECT " + c.columns +
                              (c.offset ? std::string(" FROM Template2DataItemsRoot WHERE Name = 'Open'") : kItem);
    ExpectApplied(item, [&] { c.act(*this); }, query, c.expected);
  }
}

TEST_F(DataItemFormsTest, ARefusalNamesTheLimitFocusesTheControlAndStoresNothing) {
  const struct {
    bool offset;
    std::function<void(DataItemFormsTest&)> act;
    std::wstring message;
    int focus;
  } cases[] = {
      {false, [](auto& t) { t.Type(V::kAddress, "0"); }, L"Enter an integer between 1 and 65536.", V::kAddress},
      {false, [](auto& t) { t.Type(V::kAddress, "65537"); }, L"Enter an integer between 1 and 65536.", V::kAddress},
      {true, [](auto& t) { t.Type(V::kAddress, "65531"); }, L"Enter an integer between 0 and 65530.", V::kAddress},
      {false,
       [](auto& t) {
         t.Click(V::kString);
         t.Type(V::kDataLength, "255");
       },
       L"Enter an integer between 1 and 254.", V::kDataLength},
      {false,
       [](auto& t) {
         t.Click(V::kVector);
         t.Type(V::kVectorElements, "abc");
       },
       L"Enter an integer.", V::kVectorElements},
      {false,
       [](auto& t) {
         t.Click(V::kBitField);
         t.Type(V::kBitNumber, "16");
       },
       L"Enter an integer between 0 and 15.", V::kBitNumber},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(platform::text::ToUtf8(c.message));
    CTagItem* item = c.offset ? ShowOffsetItem() : ShowItem();
    ExpectRefused(item, [&] { c.act(*this); }, c.message, c.focus);
  }
}

TEST_F(DataItemFormsTest, AStoredDataLengthOutOfRangeOnANumericItemIsShownWhereItCanBeCorrected) {
  Write("UPDATE DataItemsRoot SET DataLength = 0");
  CTagLevel* device = ReloadFirstDevice();
  ASSERT_NE(device, nullptr);
  ASSERT_TRUE(document_.LoadSubItems(device));
  ASSERT_FALSE(device->GetChildItems().empty());
  item_ = device->GetChildItems().front();
  ShowItem();
  ASSERT_FALSE(Enabled(V::kDataLength));
  Click(V::kSimulate);
  Click(CTagView::kApplyButton);
  EXPECT_EQ(LastBox(), L"Enter an integer between 1 and 254.");
  EXPECT_TRUE(Enabled(V::kDataLength));
  EXPECT_EQ(FocusId(), V::kDataLength);
  Type(V::kDataLength, "10");
  Click(CTagView::kApplyButton);
  EXPECT_EQ(Rows("SELECT DataLength, Simulate FROM DataItemsRoot"), "10|-1;");
  EXPECT_FALSE(Enabled(V::kDataLength));
}

TEST_F(DataItemFormsTest, LocationAndTypeDecideWhatElseMayBeChosen) {
  ShowItem();
  ASSERT_TRUE(Checked(V::kHoldingRegister) && Checked(V::kUint) && Checked(V::kUseConversion));
  // Enabled: INT, data length, vector, elements, bit field, bit number, use conversion, conversion,
  // generate alarms, limit alarm, digital alarm; then checked: BOOL, vector, bit field, use
  // conversion, generate alarms.
  const auto state = [this] {
    return EnabledStates({V::kInt, V::kDataLength, V::kVector, V::kVectorElements, V::kBitField, V::kBitNumber,
                          V::kUseConversion, V::kConversion, V::kGenerateAlarms, V::kLimitAlarm, V::kDigitalAlarm}) +
           " " +
           std::string{Checked(V::kBool) ? '1' : '0', Checked(V::kVector) ? '1' : '0', Checked(V::kBitField) ? '1' : '0',
                       Checked(V::kUseConversion) ? '1' : '0', Checked(V::kGenerateAlarms) ? '1' : '0'};
  };
  EXPECT_EQ(state(), "10101011100 00010");
  const struct {
    int click;
    const char* expected;
  } steps[] = {
      {V::kGenerateAlarms, "10101011110 00011"},
      {V::kReal, "10100011110 00011"},          // no bit field for REAL
      {V::kCoil, "00000000101 10001"},          // BOOL forced; the digital alarm instead of the limit alarm
      {V::kHoldingRegister, "10001000101 10001"},
      {V::kUint, "10101010110 00001"},
      {V::kBitField, "10101110110 00101"},
      {V::kVector, "10111010110 01001"},        // the vector clears the bit field
      {V::kBitField, "10101110110 00101"},      // and the other way round
      {V::kInt, "10100010110 00001"},           // no bit field for INT
      {V::kString, "11000000000 00000"},        // a string: its length, no alarms
      {V::kInput, "00000000100 10000"},
  };
  for (const auto& step : steps) {
    Click(step.click);
    EXPECT_EQ(state(), step.expected) << step.click;
  }
  EXPECT_FALSE(Enabled(V::kManualValue));
  Click(V::kManual);
  EXPECT_TRUE(Enabled(V::kManualValue));
}

// Answers file dialogs with a path and keeps the filter asked for.
class RecordingFileChooser : public IFileChooser {
 public:
  RecordingFileChooser() : previous_(SetFileChooser(this)) {}
  ~RecordingFileChooser() override { SetFileChooser(previous_); }
  BOOL ChooseFileToOpen(const std::wstring&, const std::wstring&, std::wstring&) override { return FALSE; }
  BOOL ChooseFile(CFileDialogRequest& request) override {
    filter = request.filter;
    save = request.save;
    request.path = answer;
    return answer.empty() ? FALSE : TRUE;
  }
  std::wstring answer;
  std::wstring filter;
  BOOL save = TRUE;

 private:
  IFileChooser* previous_;
};

TEST_F(DataItemFormsTest, AdditionalPropertiesReachTheItemOnlyThroughApply) {
  ShowItem();
  DialogRecorder dialogs;
  dialogs.Answer(IDCANCEL);
  Click(V::kAdditionalProperties);
  ASSERT_EQ(dialogs.Dialogs().size(), 1u);
  EXPECT_EQ(dialogs.Dialogs().back().title, L"Data Item - Additional Properties");
  EXPECT_EQ(Buttons(), "001") << "Cancel changes nothing";

  // OK counts as a change even with nothing changed.
  dialogs.Answer([](CDialog& dialog) {
    FindControl(&dialog, IDOK)->setFocus();
    qobject_cast<QAbstractButton*>(FindControl(&dialog, IDOK))->click();
    return dialog.result();
  });
  Click(V::kAdditionalProperties);
  EXPECT_EQ(Buttons(), "110");
  Click(CTagView::kResetButton);

  RecordingFileChooser files;
  const struct {
    int browse, edit;
    const wchar_t* filter;
  } browsing[] = {{AP::kBrowseDefDisplay, AP::kDefDisplay, L"Display files (*.*)"},
                  {AP::kBrowseBMPFile, AP::kBMPFile, L"BMP files (*.bmp);;All files (*.*)"},
                  {AP::kBrowseHTMLFile, AP::kHTMLFile, L"HTML files (*.htm);;All files (*.*)"},
                  {AP::kBrowseSoundFile, AP::kSoundFile, L"Sound files (*.*)"},
                  {AP::kBrowseAVIFile, AP::kAVIFile, L"AVI files (*.avi);;All files (*.*)"}};
  dialogs.Answer([&](CDialog& dialog) {
    qobject_cast<QLineEdit*>(FindControl(&dialog, AP::kEUUnits))->setText("bar");
    for (const auto& b : browsing) {
      files.answer = L"/srv/media/" + std::to_wstring(b.edit);
      qobject_cast<QAbstractButton*>(FindControl(&dialog, b.browse))->click();
      EXPECT_EQ(files.filter, b.filter);
      EXPECT_FALSE(files.save);
    }
    // Nothing chosen keeps the text.
    files.answer.clear();
    qobject_cast<QAbstractButton*>(FindControl(&dialog, AP::kBrowseAVIFile))->click();
    qobject_cast<QAbstractButton*>(FindControl(&dialog, IDOK))->click();
    return dialog.result();
  });
  const std::string query = "SELECT EUUnits, DefDisplay, BMPFile, HTMLFile, SoundFile, AVIFile FROM DataItemsRoot";
  const std::string before = Rows(query);
  Click(V::kAdditionalProperties);
  EXPECT_EQ(Rows(query), before);
  Click(CTagView::kApplyButton);
  EXPECT_EQ(Rows(query), "bar|/srv/media/1038|/srv/media/1039|/srv/media/1042|/srv/media/1041|/srv/media/1040;");

  // The dialog shows what the item holds.
  dialogs.Answer(IDCANCEL);
  Click(V::kAdditionalProperties);
  EXPECT_EQ(dialogs.Dialogs().back().texts.at(AP::kEUUnits), L"bar");
}

TEST_F(DataItemFormsTest, AChosenPathLongerThanTheFieldIsRefusedNotCut) {
  ShowItem();
  DialogRecorder dialogs;
  RecordingFileChooser files;
  files.answer = L"/" + std::wstring(300, L'p');
  std::wstring shown;
  bool stayed = false;
  dialogs.Answer([&](CDialog& dialog) {
    qobject_cast<QAbstractButton*>(FindControl(&dialog, AP::kBrowseBMPFile))->click();
    shown = qobject_cast<QLineEdit*>(FindControl(&dialog, AP::kBMPFile))->text().toStdWString();
    qobject_cast<QAbstractButton*>(FindControl(&dialog, IDOK))->click();
    stayed = dialog.result() != IDOK;
    return IDCANCEL;
  });
  Click(V::kAdditionalProperties);
  EXPECT_EQ(shown, files.answer);
  EXPECT_TRUE(stayed);
  EXPECT_EQ(LastBox(), L"Enter no more than 255 characters.");
  EXPECT_EQ(Buttons(), "001");
}

}  // namespace
}  // namespace quarnel::test
