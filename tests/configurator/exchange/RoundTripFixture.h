/*
 * Fills a database with a varied object tree and flattens such a tree into a text map, so two
 * databases can be compared by comparing two maps. Build creates the objects through the helpers
 * of the base fixture. Snapshot loads the tree and hands it to Collect, which walks it and has
 * Columns turn each object into one string, with Shown formatting the single values. All of them
 * work on document_, so a snapshot describes the database open at the time of the call.
 */
#pragma once
// The configuration the round trips through the exchange files build (every object kind, folders
// three deep, numbers in all their digits, hostile texts, references set on every other item),
// and a snapshot of every object of the open database to compare it by.

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "tests/configurator/document/DocumentFixture.h"
#include "tests/configurator/exchange/CsvTestSupport.h"

namespace quarnel::test {

class RoundTripFixture : public DocumentFixture {
 protected:
  // Every object of the open database by table and location path: its columns but the keys and
  // the order, references by the full names they refer to, numbers in all their digits.
  std::map<std::string, std::string> Snapshot() {
    std::map<std::string, std::string> objects;
    // Loads the whole tree first, because Collect reads only the child lists the levels already
    // hold.
    document_.LoadSubtree(document_.GetRoot());
    Collect(document_.GetRoot(), objects);
    return objects;
  }
  // Recurses depth first. The table name in the key keeps objects of different tables apart when
  // their paths are equal; a second object with the same table and path would overwrite the first.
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
      // Keys and Sequence may differ between databases with equal content, so a changed order of
      // siblings does not show up as a difference.
      if (name.empty() || name == "ID" || name == "ParentID" || name == "RecursiveParentID" || name == "Sequence")
        continue;
      CComVariant value = document_.GetItemValue(item, static_cast<int>(i), columns[i].Role == kRoleLookup ? FALSE : TRUE);
      text += name + "=" + Shown(value) + "|";
    }
    return text;
  }
  // Takes the value by non-const reference because the default case converts it in place.
  static std::string Shown(CComVariant& value) {
    char digits[40];
    switch (value.vt) {
      case VT_EMPTY:
      case VT_NULL:
        return "NULL";
      case VT_R8:
        // 17 significant digits identify a double exactly, and 9 do so for a float: 0.1 shows as
        // 0.10000000000000001, so a change in the last bit is visible.
        std::snprintf(digits, sizeof digits, "%.17g", value.dblVal);
        return digits;
      case VT_R4:
        std::snprintf(digits, sizeof digits, "%.9g", value.fltVal);
        return digits;
      case VT_BSTR:
        // The quotes keep a text that reads NULL distinct from a missing value.
        return SysStringLen(value.bstrVal) == 0 ? "NULL" : "'" + Utf8(value) + "'";  // an empty text returns as none
      default:
        if (FAILED(VariantChangeType(&value, &value, 0, VT_BSTR))) return "<vt " + std::to_string(value.vt) + ">";
        return Utf8(value);
    }
  }

  // The ASSERT macros return from Build only, so a calling test runs on after a failure here
  // unless it checks for one.
  void Build() {
    CTagLevel* conversions = RootRow("ConversionsRoot");
    // 1E+20 exceeds any 64-bit integer, and negating -2147483648.0 for LowEU gives 2147483648, one
    // more than a LONG holds.
    const double numbers[] = {0.1, 1.0 / 3, M_PI / 2, 1E+20, -2147483648.0};
    for (int i = 0; i < 5; ++i)
      Add(conversions, 40503, {{"Name", quarnel::test::Text("c" + std::to_string(i))}, {"HighEU", CComVariant(numbers[i])},
                               {"LowEU", CComVariant(-numbers[i])}}, TRUE);
    Add(RootRow("DeviceParametersRoot"), 207, {{"Name", quarnel::test::Text("dp1")}, {"ReadCoilStatus_MaxCoils", CComVariant(static_cast<LONG>(7))}}, TRUE);
    Add(RootRow("SimulationSignalsRoot"), 40504, {{"Name", quarnel::test::Text("s1")}, {"Amplitude", CComVariant(1.0 / 3)}}, TRUE);
    // The alarm definitions, like the objects above, are created before the device and its items,
    // whose edits below refer to them by name.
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
      // Deals the seven items out in turn: i0 and i4 go to the device, i1 and i5 to F1, i2 and i6
      // to G, i3 to H_2.
      CTagLevel* parent = places[n % 4];
      CTagItem* item = Add(parent, 203, {{"Name", quarnel::test::Text("i" + std::to_string(n))}, {"ModbusType", CComVariant(format)},
                                         {"StartingAddress", CComVariant(static_cast<LONG>(100 + n))},
                                         {"Description", quarnel::test::Text(kHostileText)},
                                         {"Vector", CComVariant(static_cast<LONG>(n % 2 == 0 ? -1 : 0))},
                                         {"VectorNumElements", CComVariant(static_cast<LONG>(3 + n))},
                                         {"EUUnits", quarnel::test::Text("\xC2\xB0" "C")}},
                           TRUE);
      ASSERT_NE(item, nullptr);
      if (n % 2 == 0) {  // lookups set on every other item, unset on the rest
        // The items i0, i2, i4 and i6 get c0, c2, c4 and c1, as 6 % 5 is 1.
        ASSERT_TRUE(Edit(item, {{"Conversion", quarnel::test::Text("c" + std::to_string(n % 5))},
                                {"SimulationSignal", quarnel::test::Text("s1")},
                                {"GenerateAlarms", CComVariant(true)},
                                {"LimitAlarmDefinition", quarnel::test::Text("la1")},
                                {"DigitalAlarmDefinition", quarnel::test::Text("da1")}}))
            << document_.GetLastErrorText();
      }
      ++n;
    }
  }

  // Mixes common separators, quotes, a tab, CRLF, a lone LF and non-ASCII UTF-8. The literal is
  // split before C because C is a hex digit and would otherwise be read as part of the \xB0
  // escape.
  static constexpr const char* kHostileText = "a,b;c|d\te \"q\" \r\ncrlf\nlf \xC2\xB0" "C \xE2\x82\xAC";
};

}  // namespace quarnel::test
