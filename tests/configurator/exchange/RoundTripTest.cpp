// A configuration exported as the nine per-kind files and imported into a new database comes back
// whole, under every delimiter and a decimal-comma locale; importing it again changes nothing.

#include <gtest/gtest.h>

#include <QLocale>

#include <cmath>
#include <cstdio>
#include <map>

#include "configurator/exchange/ConfigurationExchange.h"
#include "configurator/exchange/CsvImportSummary.h"
#include "configurator/exchange/CSVInfo.h"
#include "tests/configurator/document/DocumentFixture.h"
#include "tests/configurator/exchange/CsvTestSupport.h"

namespace quarnel::test {
namespace {

// The kinds in an order that has every referenced object before its referrers.
constexpr int kKinds[] = {40503, 207, 40504, 40501, 40500, 200, 201, 40502, 203};

class RoundTripTest : public DocumentFixture {
 protected:
  void SetUp() override {
    DocumentFixture::SetUp();
    AddExchangeStrings();
    SetConfigurationExchange(&exchange_);
    ui_.options.InsertNewItems = TRUE;
    ui_.options.UpdateExistingItems = TRUE;
    ui_.options.InsertMissingParentItems = TRUE;
    ui_.options.DisplayErrors = TRUE;
  }
  void TearDown() override { SetConfigurationExchange(nullptr); }

  // Every object of the open database by table and location path: its columns but the keys and
  // the order, references by the full names they refer to, numbers in all their digits.
  std::map<std::string, std::string> Snapshot() {
    std::map<std::string, std::string> objects;
    document_.LoadSubtree(document_.GetRoot());
    Collect(document_.GetRoot(), objects);
    return objects;
  }
  void Collect(CTagLevel* level, std::map<std::string, std::string>& objects) {
    std::vector<CTagItem*> children(level->GetChildLevels().begin(), level->GetChildLevels().end());
    children.insert(children.end(), level->GetChildItems().begin(), level->GetChildItems().end());
    for (CTagItem* child : children) {
      objects[child->GetTable()->GetBaseTableName() + ":" + document_.GetItemLocationPath(child)] = Columns(child);
      if (auto* childLevel = dynamic_cast<CTagLevel*>(child)) Collect(childLevel, objects);
    }
  }
  std::string Columns(CTagItem* item) {
    ULONG count = 0;
    const DAColumnDesc* columns = item->GetTable()->GetColumns(&count);
    std::string text;
    for (ULONG i = 0; i < count; ++i) {
      const std::string& name = columns[i].ColumnName;
      if (name.empty() || name == "ID" || name == "ParentID" || name == "RecursiveParentID" || name == "Sequence")
        continue;
      CComVariant value = document_.GetItemValue(item, static_cast<int>(i), columns[i].Role == kRoleLookup ? FALSE : TRUE);
      text += name + "=" + Shown(value) + "|";
    }
    return text;
  }
  static std::string Shown(CComVariant& value) {
    char digits[40];
    switch (value.vt) {
      case VT_EMPTY:
      case VT_NULL:
        return "NULL";
      case VT_R8:
        std::snprintf(digits, sizeof digits, "%.17g", value.dblVal);
        return digits;
      case VT_R4:
        std::snprintf(digits, sizeof digits, "%.9g", value.fltVal);
        return digits;
      case VT_BSTR:
        return SysStringLen(value.bstrVal) == 0 ? "NULL" : "'" + Utf8(value) + "'";  // an empty text returns as none
      default:
        if (FAILED(VariantChangeType(&value, &value, 0, VT_BSTR))) return "<vt " + std::to_string(value.vt) + ">";
        return Utf8(value);
    }
  }

  void Build() {
    CTagLevel* conversions = RootRow("ConversionsRoot");
    const double numbers[] = {0.1, 1.0 / 3, M_PI / 2, 1E+20, -2147483648.0};
    for (int i = 0; i < 5; ++i)
      Add(conversions, 40503, {{"Name", quarnel::test::Text("c" + std::to_string(i))}, {"HighEU", CComVariant(numbers[i])},
                               {"LowEU", CComVariant(-numbers[i])}}, TRUE);
    Add(RootRow("DeviceParametersRoot"), 207, {{"Name", quarnel::test::Text("dp1")}, {"ReadCoilStatus_MaxCoils", CComVariant(static_cast<LONG>(7))}}, TRUE);
    Add(RootRow("SimulationSignalsRoot"), 40504, {{"Name", quarnel::test::Text("s1")}, {"Amplitude", CComVariant(1.0 / 3)}}, TRUE);
    CTagLevel* alarms = RootRow("AlarmDefinitionsRoot");
    Add(alarms, 40501, {{"Name", quarnel::test::Text("la1")}, {"HiHiValue", CComVariant(M_PI / 2)}, {"HiHiMessageBody", quarnel::test::Text(kHostileText)}},
        TRUE);
    Add(alarms, 40500, {{"Name", quarnel::test::Text("da1")}, {"MessageBody", quarnel::test::Text("say \"on\"; \xE2\x82\xAC")}}, TRUE);

    CTagLevel* device = PortAndDevice();
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(Edit(device, {{"Parameters", quarnel::test::Text("dp1")}}));
    ASSERT_NE(AddLevel(static_cast<CTagLevel*>(device->GetParent()), 201, {{"Name", quarnel::test::Text("Plc2")}}), nullptr);
    CTagLevel* f1 = AddLevel(device, 40502, {{"Name", quarnel::test::Text("F1")}});
    CTagLevel* g = AddLevel(f1, 40502, {{"Name", quarnel::test::Text("G")}});
    CTagLevel* h = AddLevel(g, 40502, {{"Name", quarnel::test::Text("H_2")}});
    ASSERT_NE(h, nullptr);
    CTagLevel* places[] = {device, f1, g, h};
    const LONG formats[] = {1, 3, 4, 7, 8, 10, 16};
    int n = 0;
    for (LONG format : formats) {
      CTagLevel* parent = places[n % 4];
      CTagItem* item = Add(parent, 203, {{"Name", quarnel::test::Text("i" + std::to_string(n))}, {"ModbusType", CComVariant(format)},
                                         {"StartingAddress", CComVariant(static_cast<LONG>(100 + n))},
                                         {"Description", quarnel::test::Text(kHostileText)},
                                         {"Vector", CComVariant(static_cast<LONG>(n % 2 == 0 ? -1 : 0))},
                                         {"VectorNumElements", CComVariant(static_cast<LONG>(3 + n))},
                                         {"EUUnits", quarnel::test::Text("\xC2\xB0" "C")}},
                           TRUE);
      ASSERT_NE(item, nullptr);
      if (n % 2 == 0)  // lookups set on every other item, unset on the rest
        ASSERT_TRUE(Edit(item, {{"Conversion", quarnel::test::Text("c" + std::to_string(n % 5))},
                                {"SimulationSignal", quarnel::test::Text("s1")},
                                {"GenerateAlarms", CComVariant(true)},
                                {"LimitAlarmDefinition", quarnel::test::Text("la1")},
                                {"DigitalAlarmDefinition", quarnel::test::Text("da1")}}))
            << document_.GetLastErrorText();
      ++n;
    }
  }

  // The nine files of the open database exported into the folder, or imported from it, with the delimiter.
  void RunAll(bool import, const std::string& folder, LONG type, const std::string& delimiter, BOOL lineBreaks) {
    ui_.options.DelimiterType = type;
    ui_.options.Delimiter = delimiter;
    ui_.options.ExcelCompatibleLineBreaks = lineBreaks;
    for (int kind : kKinds) {
      ui_.answer = folder + "/" + std::to_string(kind) + ".csv";
      IConfigurationExchange* exchange = GetConfigurationExchange();
      ASSERT_TRUE(import ? exchange->ImportTable(document_, kind) : exchange->ExportTable(document_, kind));
    }
  }

  static constexpr const char* kHostileText = "a,b;c|d\te \"q\" \r\ncrlf\nlf \xC2\xB0" "C \xE2\x82\xAC";
  CConfigurationExchange exchange_;
  CFakeExchangeUI ui_;
};

TEST_F(RoundTripTest, NineFilesIntoANewDatabaseUnderEveryDelimiter) {
  GermanNumbers german;
  const QLocale saved;
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  Build();
  const std::map<std::string, std::string> original = Snapshot();
  ASSERT_GT(original.size(), 20u);
  // Tab, comma, ";" and "|"; then "|" with cells' line breaks as LF, where a bare LF returns as CR LF.
  struct Form {
    LONG type;
    std::string delimiter;
    BOOL lineBreaks;
  };
  const Form forms[] = {{0, "", FALSE}, {1, "", FALSE}, {2, ";", FALSE}, {2, "|", FALSE}, {2, "|", TRUE}};
  std::vector<std::string> folders;
  for (const Form& form : forms) {
    folders.push_back(folder_.File("d" + std::to_string(folders.size())));
    std::filesystem::create_directory(folders.back());
    RunAll(false, folders.back(), form.type, form.delimiter, form.lineBreaks);
  }
  std::map<std::string, std::string> crlf = original;
  for (auto& [key, columns] : crlf)
    for (size_t at = 0; (at = columns.find('\n', at)) != std::string::npos; ++at)
      if (at == 0 || columns[at - 1] != '\r') columns.insert(at++, 1, '\r');
  for (size_t i = 0; i < folders.size(); ++i) {
    SCOPED_TRACE("form " + std::to_string(i));
    const std::string target = folder_.File("new" + std::to_string(i) + ".mdb");
    database_.files.push_back(target);
    ASSERT_TRUE(document_.CreateNewDatabase()) << services_.Shown();
    document_.ResetDocument(FALSE);
    const Form& form = forms[i];
    const std::map<std::string, std::string>& expected = form.lineBreaks ? crlf : original;
    RunAll(true, folders[i], form.type, form.delimiter, form.lineBreaks);
    EXPECT_EQ(Snapshot(), expected) << services_.Shown();
    if (i == 0) {  // again: nothing added, nothing changed
      RunAll(true, folders[i], form.type, form.delimiter, form.lineBreaks);
      EXPECT_EQ(Snapshot(), expected);
    }
  }
  QLocale::setDefault(saved);
}

}  // namespace
}  // namespace quarnel::test
