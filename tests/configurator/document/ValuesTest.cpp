// Values as users and files see them: enumeration texts, the display conversions, lookups by name,
// full names and location paths, and the product's rules for names, alarm references and images.

#include <climits>

#include "tests/configurator/document/DocumentFixture.h"

namespace quarnel::test {
namespace {

// Checks how the document turns stored values into what users see and back, how it names and
// locates objects, and which names, alarm references and images it accepts or gives. The tests
// start from a port with a device below it, made in SetUp, and add items, folders or conversions
// as they need them. The conversion tests go through two helpers that mirror each other: one sets
// a raw value and reads the display text, the other enters display text and reads the raw value.
// Both work inside an edit that is cancelled, so one object can serve many cases in turn.
class ValuesTest : public DocumentFixture {
 protected:
  // The base set-up has to run first, because the port and device are made in the document it
  // prepares. A failed assertion here keeps the test body from running, so the tests use both
  // pointers without checking them.
  void SetUp() override {
    DocumentFixture::SetUp();
    device_ = PortAndDevice();
    ASSERT_NE(device_, nullptr);
    port_ = device_->GetParent();
  }
  // A stored value shown: the object's column set raw, then read in display form.
  std::string Shown(CTagItem* item, const std::string& column, const CComVariant& raw) {
    // The text is read while the edit is still open, since cancelling discards the value just set.
    // The TRUE argument marks the value as raw; Entered passes FALSE to have it taken as display
    // text.
    EXPECT_TRUE(document_.BeginItemEdit(item, nullptr));
    EXPECT_TRUE(document_.SetItemValueByName(item, column, raw, TRUE)) << column;
    const std::string text = Text(item, column);
    document_.CancelItemEdit(item, nullptr);
    return text;
  }
  // A display text entered: the raw value it gives (or "refused").
  std::string Entered(CTagItem* item, const std::string& column, const CComVariant& text) {
    EXPECT_TRUE(document_.BeginItemEdit(item, nullptr));
    const BOOL taken = document_.SetItemValueByName(item, column, text, FALSE);
    // A refused text gives the word "refused" instead of the column's old raw value, which could
    // otherwise pass for a successful conversion.
    const std::string raw = taken ? Raw(item, column) : "refused";
    document_.CancelItemEdit(item, nullptr);
    return raw;
  }

  CTagLevel* port_ = nullptr;
  CTagLevel* device_ = nullptr;
};

TEST_F(ValuesTest, CodesShowTheirTextsAndTextsGiveTheirCodes) {
  CTagItem* item = Add(device_, 203, {{"Name", CComVariant(L"Level")}});
  CTagItem* digital = Add(RootRow("AlarmDefinitionsRoot"), 40500, {{"Name", CComVariant(L"Door")}});
  ASSERT_NE(item, nullptr);
  ASSERT_NE(digital, nullptr);
  struct Case {
    CTagItem* item;
    const char* column;
    LONG code;
    const char* text;
  };
  // Code and text must agree in the reading direction. A code without a text falls back to its
  // decimal digits, so 5 and 99 show as "5" and "99". AlarmValue is looked up by magnitude: -1
  // becomes 1 and shows "True (1)". INT_MIN has no positive counterpart in 32 bits, so it has to
  // come through unchanged.
  const Case shown[] = {
      {port_, "TransmissionMode", 0, "ASCII"},
      {port_, "TransmissionMode", 1, "RTU"},
      {port_, "ParityScheme", 1, "Odd"},
      {port_, "ParityScheme", 2, "Even"},
      {port_, "StopBits", 1, "1,5"},
      {port_, "RtsControl", 3, "Toggle"},
      {device_, "Type", 9, "984"},
      {device_, "Type", 8, "Other (any)"},
      {item, "ModbusType", 8, "UDINT"},
      {item, "ModbusType", 16, "STRING"},
      {item, "LocationType", 3, "Input Register (word, ro)"},
      {item, "ModbusType", 5, "5"},            // a code without a text
      {item, "ModbusType", 99, "99"},          // beyond the table
      {item, "ModbusType", INT_MIN, "-2147483648"},  // stays the integer
      {digital, "AlarmValue", 0, "False (0)"},
      {digital, "AlarmValue", -1, "True (1)"},  // stored -1 reads as its absolute value
  };
  for (const Case& c : shown) {
    SCOPED_TRACE(std::string(c.column) + " " + std::to_string(c.code));
    EXPECT_EQ(Shown(c.item, c.column, CComVariant(c.code)), c.text);
  }
  // The entering direction ignores case ("rtu" gives 1) and also takes plain digits for a code
  // that has no text ("4" gives 4).
  const Case entered[] = {
      {port_, "TransmissionMode", 1, "rtu"},
      {device_, "Type", 7, "Micro 84"},
      {item, "ModbusType", 10, "REAL"},
      {item, "ModbusType", 4, "4"},
  };
  for (const Case& c : entered) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Entered(c.item, c.column, CComVariant(platform::text::ToWide(c.text).c_str())), std::to_string(c.code));
  }
  // A text that is neither a known label nor a number is refused rather than stored as some
  // default code.
  EXPECT_EQ(Entered(item, "ModbusType", CComVariant(L"LREAL")), "refused");
  EXPECT_EQ(Entered(digital, "AlarmValue", CComVariant(L"False (0)")), "false");  // a Boolean column
}

TEST_F(ValuesTest, BooleansFlagsRatesAndResourceTextsHaveTheirDisplayForms) {
  CTagItem* limit = Add(RootRow("AlarmDefinitionsRoot"), 40501, {{"Name", CComVariant(L"Tank")}});
  ASSERT_NE(limit, nullptr);
  EXPECT_EQ(Text(limit, "UpdateRate"), "5000");
  // The shown rate is a thousand times the stored one: 250 entered is stored as 250 / 1000 = 0.25.
  EXPECT_EQ(Entered(limit, "UpdateRate", CComVariant(L"250")), "0.25");
  EXPECT_EQ(Shown(port_, "Simulate", CComVariant(true)), "Yes");
  EXPECT_EQ(Shown(port_, "Simulate", CComVariant(false)), "No");
  EXPECT_EQ(Entered(port_, "Simulate", CComVariant(L"Yes")), "true");
  EXPECT_EQ(Entered(port_, "Simulate", CComVariant(L"No")), "false");
  // The template flags of devices and folders are integers -1 and 0.
  EXPECT_EQ(Shown(device_, "UseTemplateSimple", CComVariant(SHORT{-1})), "Yes");
  EXPECT_EQ(Shown(device_, "UseTemplateSimple", CComVariant(SHORT{0})), "No");
  // Just -1 and 0 have a text here; another non-zero integer such as 3 shows as blank, not as
  // "Yes".
  EXPECT_EQ(Shown(device_, "UseTemplateSimple", CComVariant(SHORT{3})), "");
  EXPECT_EQ(Entered(device_, "UseTemplateParam", CComVariant(L"YES")), "-1");
  // Unlike an enumeration column, which refuses an unknown text, this flag accepts it and stores
  // 0.
  EXPECT_EQ(Entered(device_, "UseTemplateParam", CComVariant(L"maybe")), "0");
  // A root row's name is a string resource.
  EXPECT_EQ(Raw(AddressSpace(), "Name"), "%RESOURCE_ID%=40508");
  EXPECT_EQ(Text(AddressSpace(), "Name"), "Address Space");
}

TEST_F(ValuesTest, ReferencesShowTheFullNameOfWhatTheyReferTo) {
  CTagLevel* conversions = RootRow("ConversionsRoot");
  ASSERT_NE(Add(conversions, 40503, {{"Name", CComVariant(L"Tank.Level")}}), nullptr);
  // A name holding the separator resolves whole: its table lies right below its root.
  CTagItem* item = Add(device_, 203, {{"Name", CComVariant(L"Level")}, {"Conversion", CComVariant(L"Tank.Level")}});
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(Text(item, "Conversion"), "Tank.Level");
  // The row holds the key of the conversion, not its name; the name is looked up again when the
  // value is shown.
  EXPECT_EQ(Rows("SELECT Conversion FROM DataItemsRoot"), "105;");
  EXPECT_EQ(Entered(device_, "Parameters", CComVariant(L"ideal")), "2");
  // An unknown name is not refused: the edit succeeds and leaves the reference empty.
  EXPECT_EQ(Entered(device_, "Parameters", CComVariant(L"Nothing like it")), "EMPTY");
  // Zero means no reference and shows blank, as an empty value does, while a key with no row
  // behind it (4711) shows "Lookup Error". The two must stay distinguishable.
  EXPECT_EQ(Shown(item, "Conversion", CComVariant(LONG{0})), "");
  EXPECT_EQ(Shown(item, "Conversion", CComVariant(LONG{103})), "Default Linear");
  EXPECT_EQ(Shown(item, "Conversion", CComVariant(LONG{4711})), "Lookup Error");
  EXPECT_EQ(Shown(item, "SimulationSignal", CComVariant()), "");
}

TEST_F(ValuesTest, FullNamesPathsAndTheirSplits) {
  CTagLevel* folder = AddLevel(device_, 40502, {{"Name", CComVariant(L"F")}});
  ASSERT_NE(folder, nullptr);
  CTagLevel* subfolder = AddLevel(folder, 40502, {{"Name", CComVariant(L"S")}});
  ASSERT_NE(subfolder, nullptr);
  CTagItem* item = Add(subfolder, 203, {{"Name", CComVariant(L"Item")}});
  ASSERT_NE(item, nullptr);
  CTagItem* conversion = Add(RootRow("ConversionsRoot"), 40503, {{"Name", CComVariant(L"Tank.Level")}});
  ASSERT_NE(conversion, nullptr);
  EXPECT_EQ(document_.GetItemFullName(item), "Line.Plc.F.S.Item");
  // The full name leaves out the top level, be it the address space or the conversions, whereas
  // the location path keeps it. The dot inside "Tank.Level" is not escaped, so a full name alone
  // does not tell where one component ends.
  EXPECT_EQ(document_.GetItemFullName(conversion), "Tank.Level");
  EXPECT_EQ(document_.GetItemLocationPath(item), "\\\\Address Space\\Line\\Plc\\F\\S\\Item");
  // With both flags set the path starts below the top level: "Address Space" is dropped and the
  // leading double backslash stays.
  EXPECT_EQ(document_.BuildLocationPath(item, TRUE, TRUE), "\\\\Line\\Plc\\F\\S\\Item");
  EXPECT_EQ(document_.GetItemLocationPath(conversion), "\\\\Conversions\\Tank.Level");
  CTagItem* unnamed = New(subfolder, 203, {{"Name", CComVariant(L"")}});
  EXPECT_EQ(document_.GetItemFullName(unnamed), "Line.Plc.F.S.<empty>");
  EXPECT_EQ(document_.GetItemLocationPath(unnamed), "\\\\Address Space\\Line\\Plc\\F\\S\\<empty>");
  // The root's path is the bare prefix, so a child's path must be joined to it without a further
  // separator.
  EXPECT_EQ(document_.GetItemLocationPath(document_.GetRoot()), "\\\\");
  // Made from the parent's path, the same path: below the hidden top level too, and unnamed.
  CTagItem* const children[] = {item, conversion, unnamed, AddressSpace(), folder};
  for (CTagItem* child : children)
    EXPECT_EQ(document_.GetChildLocationPath(document_.GetItemLocationPath(child->GetParent()), child),
              document_.GetItemLocationPath(child));

  using Names = std::vector<std::string>;
  // Empty components are kept: "a." splits into "a" and an empty name, and an empty text gives one
  // empty name, not none.
  const std::pair<std::string, Names> fullNames[] = {
      {"a.b.c", {"a", "b", "c"}}, {"a.", {"a", ""}}, {"", {""}}, {".a", {"", "a"}}};
  for (const auto& [text, expected] : fullNames) {
    Names names;
    EXPECT_TRUE(document_.SplitFullName(text, names));
    EXPECT_EQ(names, expected) << text;
  }
  // Paths split differently from full names: a doubled separator between two names yields no empty
  // name, and the bare prefix gives an empty list.
  const std::pair<std::string, Names> paths[] = {
      {"\\\\A\\\\B", {"A", "B"}}, {"\\\\Address Space\\Line", {"Address Space", "Line"}}, {"\\\\", {}}};
  for (const auto& [text, expected] : paths) {
    Names names;
    EXPECT_TRUE(document_.SplitLocationPath(text, names)) << text;
    EXPECT_EQ(names, expected) << text;
  }
  // The leading double backslash is required. One backslash, none at all or an empty text makes
  // the split fail.
  for (const std::string text : {"A\\\\B", "\\A", ""}) {
    Names names;
    EXPECT_FALSE(document_.SplitLocationPath(text, names)) << text;
  }
}

TEST_F(ValuesTest, NamesBelowTheAddressSpaceAreItemIdNames) {
  CTagLevel* conversions = RootRow("ConversionsRoot");
  struct Case {
    CTagLevel* parent;
    int type;
    const char* name;
    BOOL valid;
  };
  // Below the device a name starts with a letter or underscore and goes on with letters, digits,
  // underscores or blanks. Conversions also take a leading digit, a hyphen and a dot, but not the
  // backslash, which separates path components. An empty name passes this check.
  const Case cases[] = {
      {device_, 203, "_a b1", TRUE},    {device_, 203, "Level 2", TRUE}, {device_, 203, "", TRUE},
      {device_, 203, "2nd", FALSE},     {device_, 203, " a", FALSE},     {device_, 203, "a.b", FALSE},
      {device_, 203, "a-b", FALSE},     {device_, 203, "caf\xC3\xA9", FALSE}, {device_, 203, "a\\b", FALSE},
      {conversions, 40503, "2nd-stage.x", TRUE}, {conversions, 40503, "a\\b", FALSE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The name is checked on an object that has not been saved, and the edit is cancelled
    // afterwards, so even the valid names are not committed.
    CTagItem* item = New(c.parent, c.type, {{"Name", CComVariant(platform::text::ToWide(c.name).c_str())}});
    EXPECT_EQ(document_.ValidateItemName(item), c.valid);
    document_.CancelItemEdit(item, nullptr);
  }
  // The heading and detail take a name as typed, "%s" and "%1" included.
  CTagItem* odd = New(conversions, 40503, {{"Name", CComVariant(L"%1 50%s\\")}});
  // The trailing backslash is what makes the save fail; the percent sequences are there to show
  // that the message inserts the name without expanding it again.
  EXPECT_FALSE(document_.SaveItemEdit(odd, nullptr, TRUE));
  EXPECT_EQ(services_.boxes.back().text,
            "Can't insert Conversion '\\\\Conversions\\%1 50%s\\'. Conversion name contain invalid character(s).");
}

TEST_F(ValuesTest, ADataItemKeepsOnlyTheAlarmDefinitionItsFormatCanUse) {
  struct Case {
    const char* format;
    const char* generate;
    const char* digital;  // raw values after the save
    const char* limit;
  };
  // Each round enters both definitions, and the save keeps the one that fits: BOOL keeps the
  // digital one, INT the limit one. With alarms switched off both are cleared, whatever the
  // format.
  const Case cases[] = {
      {"BOOL", "Yes", "1", "EMPTY"},
      {"INT", "Yes", "EMPTY", "1"},
      {"REAL", "No", "EMPTY", "EMPTY"},
      {"BOOL", "No", "EMPTY", "EMPTY"},
  };
  CTagItem* item = Add(device_, 203, {{"Name", CComVariant(L"Alarmed")}});
  ASSERT_NE(item, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.format) + " " + c.generate);
    // Both definitions are set again in each round because the previous save cleared at least one
    // of them on this same item.
    ASSERT_TRUE(Edit(item, {{"ModbusType", CComVariant(platform::text::ToWide(c.format).c_str())},
                            {"GenerateAlarms", CComVariant(platform::text::ToWide(c.generate).c_str())},
                            {"DigitalAlarmDefinition", CComVariant(L"Default Digital Alarm (on TRUE)")},
                            {"LimitAlarmDefinition", CComVariant(L"Default Limit Alarm (0-10-90-100)")}}))
        << document_.GetLastErrorText();
    EXPECT_EQ(Raw(item, "DigitalAlarmDefinition"), c.digital);
    EXPECT_EQ(Raw(item, "LimitAlarmDefinition"), c.limit);
  }
  // The last round had alarms off, so the references it cleared must be stored as NULL, not as 0.
  EXPECT_EQ(Rows("SELECT DigitalAlarmDefinition, LimitAlarmDefinition FROM DataItemsRoot"), "NULL|NULL;");
}

TEST_F(ValuesTest, DataItemsShowTheImageOfTheirFormat) {
  CTagItem* item = Add(device_, 203, {{"Name", CComVariant(L"Level")}});
  ASSERT_NE(item, nullptr);
  // Format 5 expects 99, the value preset below: a format without an image leaves both outputs
  // untouched.
  const std::pair<LONG, int> images[] = {{1, 16}, {3, 3}, {4, 3}, {7, 3}, {8, 3}, {10, 3}, {16, 15}, {5, 99}};
  for (const auto& [format, image] : images) {
    ASSERT_TRUE(document_.BeginItemEdit(item, nullptr));
    ASSERT_TRUE(document_.SetItemValueByName(item, "ModbusType", CComVariant(format), TRUE));
    int shown = 99, selected = 99;
    // The image follows the format of the open edit, before anything is saved, so it has to be
    // asked for ahead of the cancel.
    document_.GetItemImages(item, shown, selected);
    EXPECT_EQ(shown, image) << format;
    EXPECT_EQ(selected, image) << format;
    document_.CancelItemEdit(item, nullptr);
  }
  int shown = 99, selected = 99;
  // An object that is not a data item gets no format image, so the preset value must survive.
  document_.GetItemImages(device_, shown, selected);
  EXPECT_EQ(shown, 99);
}

}  // namespace
}  // namespace quarnel::test
