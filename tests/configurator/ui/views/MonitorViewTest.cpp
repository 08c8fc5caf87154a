// The monitor view: its rows of the current level and their check boxes stored with the items,
// the group calls, the commands over the selection in
// one transaction, the timer on the test's clock, the cells a drain repaints, and the cell texts.

#include <QHeaderView>
#include <QMenu>
#include <clocale>
#include <cstdlib>
#include <ctime>

#include "configurator/database/TransactionOb.h"
#include "configurator/ui/views/MonitorCellTexts.h"
#include "configurator/ui/app/PositionOpt.h"
#include "tests/configurator/ui/views/MonitorViewFixture.h"

namespace quarnel::test {
namespace {

constexpr WORD kGood = 0xC0;
constexpr FILETIME kNoon{0x7e9a8150, 0x1dd8c9a};  // 2026-12-15 13:45:06.789 UTC

FILETIME Later(FILETIME time, DWORD units) {
  const ULONGLONG value = ((static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime) + units;
  return {static_cast<DWORD>(value), static_cast<DWORD>(value >> 32)};
}

using MonitorViewTest = MonitorViewFixture;

TEST_F(MonitorViewTest, ALevelShowsItsItemsSortedWithTheirStoredChecksAndAddsTheCheckedOnesOnce) {
  CTagLevel* folder = Folder({{L"Gamma", 1}, {L"alpha", 1}, {L"Beta", 0}, {L"NoID", 1}});
  ASSERT_TRUE(document_.ConnectMonitor());
  Show();
  server_.calls.clear();
  Select(folder);
  // Items only (the subfolder gets no row), ordered by ID without regard to case; an ID the
  // server does not know shows the name.
  EXPECT_EQ(Shown(), (std::vector<std::string>{"[x] Line.Plc.F.alpha", "[ ] Line.Plc.F.Beta",
                                               "[x] Line.Plc.F.Gamma", "[x] NoID (not available)"}));
  EXPECT_EQ(Calls("add"), (std::vector<std::string>{"add Line.Plc.F.Gamma Line.Plc.F.alpha"}));
  EXPECT_TRUE(Calls("remove").empty());
  // The columns and their widths come from the options.
  QHeaderView* header = List()->header();
  ASSERT_EQ(Model().columnCount(), 6);
  const char* headings[] = {"Item ID", "Value", "Timestamp", "Quality", "Subquality", "Limit"};
  const LONG CPositionOpt::*widths[] = {&CPositionOpt::ItemIDWidth,    &CPositionOpt::ValueWidth,
                                       &CPositionOpt::TimestampWidth, &CPositionOpt::QualityWidth,
                                       &CPositionOpt::SubQualityWidth, &CPositionOpt::LimitBFWidth};
  for (int column = 0; column < 6; ++column) {
    EXPECT_EQ(Model().headerData(column, Qt::Horizontal, Qt::DisplayRole).toString().toStdString(), headings[column]);
    EXPECT_EQ(header->sectionSize(column), GetPositionOpt().*widths[column]) << column;
  }

  // Changed options show the level anew: out of the group and back in.
  server_.calls.clear();
  document_.UpdateAllViews(nullptr, COPCDocument::kHintOptionsChanged, nullptr);
  EXPECT_EQ(Calls("remove"), (std::vector<std::string>{"remove alpha Gamma NoID"}));
  EXPECT_EQ(Calls("add"), (std::vector<std::string>{"add Line.Plc.F.Gamma Line.Plc.F.alpha"}));
  EXPECT_EQ(Model().GetRowCount(), 4);

  // Another level: the checked rows leave the group, pending values are dropped.
  server_.calls.clear();
  Queue(ItemAt(0), CComVariant(1), kGood, kNoon);
  Select(folder->GetParent());
  EXPECT_EQ(Calls("remove"), (std::vector<std::string>{"remove alpha Gamma NoID"}));
  EXPECT_TRUE(server_.updates.empty());
  // The device's own items would be listed; it has none.
  EXPECT_TRUE(Shown().empty());
}

TEST_F(MonitorViewTest, ALevelOutsideTheAddressSpaceListsNothing) {
  Add(RootRow("ConversionsRoot"), 40503, {{"Name", CComVariant(L"Scale")}});
  ASSERT_TRUE(document_.ConnectMonitor());
  Show();
  server_.calls.clear();
  Select(RootRow("ConversionsRoot"));
  EXPECT_EQ(Model().GetRowCount(), 0);
  EXPECT_TRUE(server_.calls.empty());
}

TEST_F(MonitorViewTest, OnlyACheckBoxChangeIsStoredAndAppliedToTheGroup) {
  CTagLevel* folder = Folder({{L"A", 1}, {L"B", 0}});
  ASSERT_TRUE(document_.ConnectMonitor());
  Show();
  Select(folder);
  server_.calls.clear();
  const int a = RowOf("Line.Plc.F.A");
  // Selecting and focusing a checked row by the mouse: nothing stored, nothing asked.
  const QRect cell = List()->visualRect(Model().index(a, 1));
  QTest::mouseClick(List()->viewport(), Qt::LeftButton, {}, cell.center());
  EXPECT_EQ(List()->currentIndex().row(), a);
  EXPECT_TRUE(server_.calls.empty());
  EXPECT_EQ(Stored("A"), "1;");

  // Unchecked by the user: stored (the save's refresh takes the item out and back in, as for any
  // save), then out of the group.
  Toggle(a);
  EXPECT_FALSE(Model().IsChecked(RowOf("Line.Plc.F.A")));
  EXPECT_EQ(Stored("A"), "0;");
  EXPECT_EQ(Calls(), (std::vector<std::string>{"remove A", "add Line.Plc.F.A", "remove A"}));

  // Checked again: stored, then in the group.
  server_.calls.clear();
  Toggle(RowOf("Line.Plc.F.A"));
  EXPECT_TRUE(Model().IsChecked(RowOf("Line.Plc.F.A")));
  EXPECT_EQ(Stored("A"), "1;");
  EXPECT_EQ(Calls(), (std::vector<std::string>{"remove A", "add Line.Plc.F.A", "add Line.Plc.F.A"}));
  EXPECT_TRUE(monitor_.boxes.empty()) << monitor_.Shown();
}

TEST_F(MonitorViewTest, ARefusedToggleKeepsTheCheckBoxAndSaysWhy) {
  CTagLevel* folder = Folder({{L"A", 1}, {L"B", 0}});
  Show();
  Select(folder);
  const int a = RowOf("A (not available)");
  // No connection: no ID, nothing live.
  EXPECT_EQ(view_->GetCellText(a, 1), "NA");

  // The flag is stored, but the group cannot be left: the row stays checked.
  Toggle(a);
  EXPECT_EQ(Stored("A"), "0;");
  ASSERT_EQ(monitor_.boxes.size(), 1u);
  EXPECT_EQ(monitor_.boxes[0].text,
            "Can't add/remove the Data Item '\\\\Address Space\\Line\\Plc\\F\\A' into/from OPC DA group.");
  EXPECT_EQ(monitor_.boxes[0].type, UINT(MB_OK | MB_ICONERROR));
  EXPECT_TRUE(Model().IsChecked(RowOf("A (not available)")));

  // A store that fails: the document's error, then ours; the row and the item stay as they were.
  monitor_.boxes.clear();
  Write("CREATE TRIGGER refuse BEFORE UPDATE ON DataItems BEGIN SELECT RAISE(ABORT, 'refused'); END");
  const int b = RowOf("B (not available)");
  Toggle(b);
  EXPECT_EQ(Stored("B"), "0;");
  EXPECT_FALSE(Model().IsChecked(b));
  ASSERT_EQ(monitor_.boxes.size(), 1u) << monitor_.Shown();
  EXPECT_EQ(monitor_.boxes[0].text,
            "Can't update monitor state for the Data Item '\\\\Address Space\\Line\\Plc\\F\\B'.");
  EXPECT_FALSE(monitor_.errors.empty());
  EXPECT_EQ(ItemAt(b)->GetState(), CTagItem::kStored);
}

TEST_F(MonitorViewTest, TheCommandsSwitchTheSelectionInOneTransactionAddingCheckedRowsAgain) {
  CTagLevel* folder = Folder({{L"A", 1}, {L"B", 0}, {L"C", 0}, {L"D", 1}});
  ASSERT_TRUE(document_.ConnectMonitor());
  Show();
  Select(folder);
  auto select = [&](std::initializer_list<const char*> names) {
    List()->clearSelection();
    for (const char* name : names)
      List()->selectionModel()->select(Model().index(RowOf(name), 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
  };
  // A checked, B and C unchecked.
  select({"Line.Plc.F.A", "Line.Plc.F.B", "Line.Plc.F.C"});
  server_.calls.clear();
  log_.hints.clear();
  ASSERT_TRUE(view_->OnCmdMsg(COPCMonitorView::kCommandEnableMonitoring, CCmdTarget::Call::Execute, nullptr));
  EXPECT_EQ(Shown(), (std::vector<std::string>{"[x] Line.Plc.F.A", "[x] Line.Plc.F.B", "[x] Line.Plc.F.C",
                                               "[x] Line.Plc.F.D"}));
  EXPECT_EQ(Rows("SELECT Name, Monitor <> 0 FROM DataItems ORDER BY Name"), "A|1;B|1;C|1;D|1;");
  // One removal of the stored (so re-resolved) items, one addition; A, checked already, is added
  // again, which gives it a fresh item in the server.
  EXPECT_EQ(Calls(), (std::vector<std::string>{"remove B C", "add Line.Plc.F.A Line.Plc.F.B Line.Plc.F.C"}));
  ASSERT_EQ(monitor_.progress.starts.size(), 1u);
  EXPECT_EQ(monitor_.progress.starts[0].kind, COPCDocument::kProgressUpdate);
  EXPECT_EQ(monitor_.progress.starts[0].total, 3u);
  EXPECT_EQ(monitor_.progress.lines,
            (std::vector<std::string>{"Updating '\\\\Address Space\\Line\\Plc\\F\\A'", "Updating '\\\\Address Space\\Line\\Plc\\F\\B'",
                                      "Updating '\\\\Address Space\\Line\\Plc\\F\\C'"}));
  EXPECT_EQ(log_.Of(COPCDocument::kHintTransactionBegin).size(), 1u);
  EXPECT_EQ(log_.Of(COPCDocument::kHintTransactionEnd).size(), 1u);

  // Off for two: one removal.
  select({"Line.Plc.F.A", "Line.Plc.F.D"});
  server_.calls.clear();
  ASSERT_TRUE(view_->OnCmdMsg(COPCMonitorView::kCommandDisableMonitoring, CCmdTarget::Call::Execute, nullptr));
  EXPECT_EQ(Rows("SELECT Name, Monitor <> 0 FROM DataItems ORDER BY Name"), "A|0;B|1;C|1;D|0;");
  // The saves forgot the IDs: the transaction's end resolves them again and re-adds the items,
  // checked or not (their rows say "NA").
  EXPECT_EQ(Calls(), (std::vector<std::string>{"remove A D", "remove A D", "add Line.Plc.F.A Line.Plc.F.D"}));

  // Cancel at the second line: the first is switched and applied, the rest left.
  select({"Line.Plc.F.A", "Line.Plc.F.D"});
  server_.calls.clear();
  monitor_.progress = {};
  monitor_.progress.cancelAtLine = 2;
  view_->SetSelectionMonitoring(TRUE);
  EXPECT_EQ(Rows("SELECT Name, Monitor <> 0 FROM DataItems ORDER BY Name"), "A|1;B|1;C|1;D|0;");
  EXPECT_EQ(Calls("add"), (std::vector<std::string>{"add Line.Plc.F.A"}));

  // Nothing selected: nothing at all.
  List()->clearSelection();
  server_.calls.clear();
  monitor_.progress = {};
  view_->SetSelectionMonitoring(TRUE);
  EXPECT_TRUE(server_.calls.empty());
  EXPECT_TRUE(monitor_.progress.starts.empty());
}

TEST_F(MonitorViewTest, ARefreshReaddsEveryRowWhoseIDWasForgottenCheckedOrNot) {
  CTagLevel* folder = Folder({{L"A", 1}, {L"B", 0}, {L"C", 1}});
  ASSERT_TRUE(document_.ConnectMonitor());
  Show();
  Select(folder);
  CTagItem* a = ItemAt(RowOf("Line.Plc.F.A"));
  CTagItem* b = ItemAt(RowOf("Line.Plc.F.B"));
  server_.calls.clear();
  // Renamed elsewhere (a form): the save forgets the cached ID and tells the views (hint 4).
  ASSERT_TRUE(Edit(a, {{"Name", CComVariant(L"A2")}}));
  EXPECT_EQ(Calls("remove"), (std::vector<std::string>{"remove A2"}));
  EXPECT_EQ(Calls("add"), (std::vector<std::string>{"add Line.Plc.F.A2"}));
  server_.calls.clear();
  ASSERT_TRUE(Edit(b, {{"Name", CComVariant(L"B2")}}));
  EXPECT_EQ(Calls(), (std::vector<std::string>{"remove B2", "add Line.Plc.F.B2"}));
  EXPECT_EQ(Shown(), (std::vector<std::string>{"[x] Line.Plc.F.A2", "[ ] Line.Plc.F.B2", "[x] Line.Plc.F.C"}));
}

TEST_F(MonitorViewTest, ARowWhoseIDResolvesLateRepaintsAllItsCells) {
  CTagLevel* folder = Folder({{L"A", 1}});
  ASSERT_TRUE(document_.ConnectMonitor());
  server_.resolves = FALSE;
  Show();
  Select(folder);
  ASSERT_EQ(Shown(), (std::vector<std::string>{"[x] A (not available)"}));
  // A value kept from before (the item was watched under its former ID): the cells say "NA".
  Queue(ItemAt(0), CComVariant(7), kGood, kNoon);
  view_->DrainUpdates();
  EXPECT_EQ(view_->GetCellText(0, COPCMonitorView::kQualityColumn), "NA");

  server_.resolves = TRUE;
  std::vector<std::pair<QModelIndex, QModelIndex>> changed;
  QObject::connect(&Model(), &QAbstractItemModel::dataChanged, List(),
                   [&](const QModelIndex& from, const QModelIndex& to) { changed.emplace_back(from, to); });
  now_ += GetSettingsOpt().DBUpdateRate + 1;
  view_->OnTimer();
  EXPECT_EQ(Shown(), (std::vector<std::string>{"[x] Line.Plc.F.A"}));
  EXPECT_EQ(view_->GetCellText(0, COPCMonitorView::kQualityColumn), "Good");
  // The next update has the same quality, so only the ID's change can repaint the quality cells.
  const bool repainted = std::any_of(changed.begin(), changed.end(), [](const auto& range) {
    return range.first.row() <= 0 && range.second.row() >= 0 && range.first.column() <= 1 &&
           range.second.column() >= COPCMonitorView::kColumnCount - 1;
  });
  EXPECT_TRUE(repainted);
}

TEST_F(MonitorViewTest, TheTimerDrainsAfterTheUpdateRateAndRefreshesAfterTheDatabaseRate) {
  CTagLevel* folder = Folder({{L"A", 1}, {L"BNoID", 1}});
  ASSERT_TRUE(document_.ConnectMonitor());
  Show();
  Select(folder);  // both tick counts are now_
  CTagItem* a = ItemAt(RowOf("Line.Plc.F.A"));
  struct Case {
    const char* name;
    DWORD last;  // both tick counts
    DWORD now;
    bool drained;
    bool refreshed;
  } cases[] = {
      {"at the update rate", 1000, 1500, false, false},
      {"past the update rate", 1000, 1501, true, false},
      {"at the database rate", 1000, 11000, true, false},
      {"past the database rate", 1000, 11001, true, true},
      {"the counter wrapped", 0xFFFFFF00u, 0x100, true, false},
      {"wrapped, not yet", 0xFFFFFF00u, 0xF4, false, false},
      {"clock behind the last tick", 1000, 999, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    now_ = c.last;
    view_->SelectLevel(folder, FALSE);
    server_.calls.clear();
    Queue(a, CComVariant(1), kGood, kNoon);
    now_ = c.now;
    view_->OnTimer();
    EXPECT_EQ(server_.updates.empty(), c.drained);
    // A refresh retries the row without an ID.
    EXPECT_EQ(!Calls("remove").empty(), c.refreshed);
    server_.updates.clear();
  }
}

TEST_F(MonitorViewTest, ADrainRepaintsOnlyTheChangedCellsOfVisibleRows) {
  std::vector<std::pair<const wchar_t*, int>> names;
  const wchar_t* all[] = {L"I0", L"I1", L"I2", L"I3", L"I4", L"I5", L"I6", L"I7", L"I8", L"I9"};
  for (const wchar_t* name : all) names.push_back({name, 1});
  CTagLevel* folder = Folder(names);
  ASSERT_TRUE(document_.ConnectMonitor());
  Show(140);
  Select(folder);
  CTagItem* first = ItemAt(0);
  const FILETIME later = Later(kNoon, 10000);
  struct Case {
    const char* name;
    WORD quality;
    FILETIME timestamp;
    std::vector<std::string> cells;  // columns: 1 value, 2 timestamp, 3 quality, 4 subquality, 5 limit
  } cases[] = {
      {"first value", kGood, kNoon, {"0:1", "0:2", "0:3", "0:4", "0:5"}},
      {"same time and quality", kGood, kNoon, {"0:1"}},
      {"new time", kGood, later, {"0:1", "0:2"}},
      {"new quality", 0x18, later, {"0:1", "0:3", "0:4", "0:5"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    view_->invalidated.clear();
    Queue(first, CComVariant(7), c.quality, c.timestamp);
    view_->DrainUpdates();
    EXPECT_EQ(view_->invalidated, c.cells);
  }

  // A row below the page: its value is kept, nothing repainted; it shows once scrolled in.
  const int last = Model().GetRowCount() - 1;
  ASSERT_EQ(view_->FindVisibleRow(ItemAt(last)), -1);
  view_->invalidated.clear();
  Queue(ItemAt(last), CComVariant(42), kGood, kNoon);
  view_->DrainUpdates();
  EXPECT_TRUE(view_->invalidated.empty());
  List()->scrollToBottom();
  EXPECT_EQ(view_->FindVisibleRow(ItemAt(last)), last);
  EXPECT_EQ(Model().data(Model().index(last, 1), Qt::DisplayRole).toString().toStdString(), "42 (VT_I4)");
  EXPECT_EQ(view_->FindVisibleRow(first), -1);

  // Updates of objects that are gone are dropped.
  SMonitorUpdate stray;
  stray.clientHandle = 0x7FFFFFFF;
  server_.updates.push_back(stray);
  view_->DrainUpdates();
  EXPECT_TRUE(server_.updates.empty());
}

TEST_F(MonitorViewTest, CellsAreEdgedByGridLines) {
  CTagLevel* folder = Folder({{L"A", 0}, {L"B", 0}});
  Show();
  Select(folder);
  ASSERT_EQ(Model().GetRowCount(), 2);
  const QImage image = List()->viewport()->grab().toImage();
  for (int column = 0; column < COPCMonitorView::kColumnCount; ++column) {
    const QRect cell = List()->visualRect(Model().index(0, column));
    // Inside the cell, above its text and right of it: the row's own background.
    const QRgb inside = image.pixel(cell.right() - 2, cell.top() + 1);
    EXPECT_NE(image.pixel(cell.right(), cell.center().y()), inside) << "right edge of column " << column;
    EXPECT_NE(image.pixel(cell.right() - 2, cell.bottom()), inside) << "bottom edge of column " << column;
  }
}

TEST_F(MonitorViewTest, CellsSayWhatIsKnown) {
  CTagLevel* folder = Folder({{L"A", 1}, {L"B", 0}});
  ASSERT_TRUE(document_.ConnectMonitor());
  Show();
  Select(folder);
  const int a = RowOf("Line.Plc.F.A");
  CTagItem* item = ItemAt(a);
  // Before the first value "???"; an unchecked row "NA".
  EXPECT_EQ(view_->GetCellText(a, 1), "???");
  EXPECT_EQ(view_->GetCellText(RowOf("Line.Plc.F.B"), 1), "NA");

  SAFEARRAY* shorts = SafeArrayCreateVector(VT_I2, 0, 3);
  SAFEARRAY* fromOne = SafeArrayCreateVector(VT_I2, 1, 3);
  for (LONG i = 0; i < 3; ++i) {
    SHORT value = static_cast<SHORT>(i + 1);
    LONG at = i;
    SafeArrayPutElement(shorts, &at, &value);
    at = i + 1;
    SafeArrayPutElement(fromOne, &at, &value);
  }
  SAFEARRAYBOUND bounds[2] = {{2, 0}, {2, 0}};
  SAFEARRAY* square = SafeArrayCreate(VT_R8, 2, bounds);
  SAFEARRAY* mixed = SafeArrayCreateVector(VT_VARIANT, 0, 2);
  {
    LONG at = 0;
    CComVariant one(1);
    SafeArrayPutElement(mixed, &at, &one);
    at = 1;
    CComVariant text(L"x");
    SafeArrayPutElement(mixed, &at, &text);
  }
  auto array = [](VARTYPE type, SAFEARRAY* data) {
    CComVariant value;
    value.vt = VT_ARRAY | type;
    value.parray = data;
    return value;
  };
  CComVariant big;
  big.vt = VT_I8;
  big.llVal = 1234567890123LL;
  CComVariant yes;
  yes.vt = VT_BOOL;
  yes.boolVal = VARIANT_TRUE;
  struct Case {
    const char* name;
    CComVariant value;
    WORD quality;
    const char* text;
  } cases[] = {
      {"string", CComVariant(L"abc"), kGood, "\"abc\" (VT_BSTR)"},
      {"array from 0", array(VT_I2, shorts), kGood, "[ 1; 2; 3 ] (VT_ARRAY | VT_I2)"},
      {"array from 1", array(VT_I2, fromOne), kGood, "[ 1; 2; 3 ] LowerBound = 1 (VT_ARRAY | VT_I2)"},
      {"two dimensions", array(VT_R8, square), kGood, "Multidimensional Array (VT_ARRAY | VT_R8)"},
      {"variants", array(VT_VARIANT, mixed), kGood, "[ 1; \"x\" ] (VT_ARRAY | VT_VARIANT)"},
      {"64-bit integer", big, kGood, "1234567890123 (20)"},
      {"boolean", yes, kGood, "1 (VT_BOOL)"},
      {"double", CComVariant(2.5), kGood, "2.5 (VT_R8)"},
      {"uncertain is usable", CComVariant(3), 0x40, "3 (VT_I4)"},
      {"bad, last known value", CComVariant(4), 0x14, "4 (VT_I4)"},
      {"bad, waiting for data", CComVariant(5), 0x20, "???"},
      {"bad, comm failure", CComVariant(6), 0x18, "???"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Queue(item, c.value, c.quality, kNoon);
    view_->DrainUpdates();
    EXPECT_EQ(view_->GetCellText(a, 1), c.text);
  }
  // A value that does not convert keeps only its type.
  CComVariant dispatch;
  dispatch.vt = VT_DISPATCH;
  dispatch.pdispVal = nullptr;
  std::string text;
  EXPECT_FALSE(GetVariantText(dispatch, text));
  EXPECT_EQ(GetVarTypeText(VT_DISPATCH), "VT_DISPATCH");
  EXPECT_EQ(GetVarTypeText(VT_ARRAY | VT_UI4), "VT_ARRAY | VT_UI4");
}

TEST_F(MonitorViewTest, QualityTexts) {
  CMonitorView view;
  AddConfiguratorStrings();
  struct Case {
    WORD quality;
    const char* quality_;
    const char* subquality;
    const char* limit;
  } cases[] = {
      {0x14, "Bad", "Last Known Value", "Not Limited"},
      {0x20, "Bad", "N/A", "Not Limited"},
      {0x00, "Bad", "Non-specific", "Not Limited"},
      {0x04, "Bad", "Configuration Error", "Not Limited"},
      {0x08, "Bad", "Not Connected", "Not Limited"},
      {0x0D, "Bad", "Device Failure", "Low Limited"},
      {0x12, "Bad", "Sensor Failure", "High Limited"},
      {0x18, "Bad", "Comm Failure", "Not Limited"},
      {0x1F, "Bad", "Out of Service", "Constant"},
      {0x40, "Uncertain", "Non-specific", "Not Limited"},
      {0x44, "Uncertain", "Last Usable Value", "Not Limited"},
      {0x50, "Uncertain", "Sensor not Accurate", "Not Limited"},
      {0x55, "Uncertain", "Engineering Units Exceeded", "Low Limited"},
      {0x58, "Uncertain", "Sub-normal", "Not Limited"},
      {0x60, "Uncertain", "N/A", "Not Limited"},
      {0xC0, "Good", "Non-specific", "Not Limited"},
      {0xD8, "Good", "Local Override", "Not Limited"},
      {0xC3, "Good", "Non-specific", "Constant"},
      {0x80, "N/A", "Non-specific", "Not Limited"},
      {0x84, "N/A", "N/A", "Not Limited"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.quality);
    EXPECT_EQ(view.GetQualityText(c.quality), c.quality_);
    EXPECT_EQ(view.GetSubqualityText(c.quality), c.subquality);
    EXPECT_EQ(view.GetLimitText(c.quality), c.limit);
  }
}

// The C library's local time in the C locale, for as long as it lives.
class CUtcInCLocale {
 public:
  CUtcInCLocale() {
    const char* tz = std::getenv("TZ");
    if (tz != nullptr) tz_ = tz;
    hadTz_ = tz != nullptr;
    locale_ = std::setlocale(LC_TIME, nullptr);
    setenv("TZ", "UTC", 1);
    tzset();
    std::setlocale(LC_TIME, "C");
  }
  ~CUtcInCLocale() {
    if (hadTz_) {
      setenv("TZ", tz_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
    std::setlocale(LC_TIME, locale_.c_str());
  }

 private:
  std::string tz_;
  bool hadTz_ = false;
  std::string locale_;
};

TEST_F(MonitorViewTest, TimestampTexts) {
  CMonitorView view;
  AddConfiguratorStrings();
  const CUtcInCLocale utc;
  struct Case {
    const char* name;
    FILETIME time;
    const char* text;
  } cases[] = {
      {"milliseconds", kNoon, "12/15/26 13:45:06.789"},
      {"before 1970", {0xd4f234c0, 0x19db1de}, "12/31/69 23:59:59.500"},
      {"whole second", Later(kNoon, 2110000), "12/15/26 13:45:07.000"},
      {"out of range", {0xFFFFFFFF, 0xFFFFFFFF}, "Bad timestamp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(view.GetTimestampText(c.time), c.text);
  }
}

TEST_F(MonitorViewTest, ATransactionIsAppliedAtItsEnd) {
  CTagLevel* folder = Folder({{L"A", 1}, {L"B", 1}});
  ASSERT_TRUE(document_.ConnectMonitor());
  Show();
  Select(folder);
  CTagItem* b = ItemAt(RowOf("Line.Plc.F.B"));
  server_.calls.clear();
  {
    CTransactionOb scope(&document_, CTransactionOb::kPaste);
    Add(folder, 203, {{"Name", CComVariant(L"C")}, {"Monitor", CComVariant(1)}}, TRUE);
    Add(folder, 203, {{"Name", CComVariant(L"D")}, {"Monitor", CComVariant(0)}}, TRUE);
    // A subfolder gets no row.
    AddLevel(folder, 40502, {{"Name", CComVariant(L"T")}});
    ASSERT_TRUE(document_.DeleteItem(b, nullptr, FALSE));
    // Collected only: the rows are as they were.
    EXPECT_EQ(Model().GetRowCount(), 2);
    EXPECT_TRUE(Calls("add").empty());
  }
  EXPECT_EQ(Shown(), (std::vector<std::string>{"[x] Line.Plc.F.A", "[x] Line.Plc.F.C", "[ ] Line.Plc.F.D"}));
  EXPECT_EQ(Calls("add"), (std::vector<std::string>{"add Line.Plc.F.C"}));
  EXPECT_EQ(server_.Of("remove").size(), 1u);

  // Outside a transaction each change applies at once. A new object's row shows its flag as it
  // was inserted (before its values were set); its save's refresh puts it into the group all the same.
  server_.calls.clear();
  Add(folder, 203, {{"Name", CComVariant(L"E")}, {"Monitor", CComVariant(1)}}, TRUE);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"remove E", "add Line.Plc.F.E"}));
  server_.calls.clear();
  ASSERT_TRUE(document_.DeleteItem(ItemAt(RowOf("Line.Plc.F.A")), nullptr, FALSE));
  EXPECT_EQ(server_.Of("remove").size(), 1u);
  EXPECT_EQ(Shown(), (std::vector<std::string>{"[x] Line.Plc.F.C", "[ ] Line.Plc.F.D", "[ ] Line.Plc.F.E"}));
}

TEST_F(MonitorViewTest, TheContextMenuNeedsASelectedRow) {
  CTagLevel* folder = Folder({{L"A", 1}, {L"B", 0}});
  ASSERT_TRUE(document_.ConnectMonitor());
  Show();
  Select(folder);
  QPoint keyboard(-1, -1);
  EXPECT_EQ(view_->MakeContextMenu(keyboard), nullptr);
  List()->selectionModel()->select(Model().index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  std::unique_ptr<QMenu> menu = view_->MakeContextMenu(keyboard);
  ASSERT_NE(menu, nullptr);
  std::vector<std::string> entries;
  for (QAction* action : menu->actions())
    entries.push_back(action->isSeparator() ? "-" : action->text().toStdString() + (action->isEnabled() ? "" : " (off)"));
  EXPECT_EQ(entries, (std::vector<std::string>{"&Enable Monitoring", "&Disable Monitoring", "-", "&Select All",
                                               "&Invert Selection"}));
  // From the keyboard it opens on the selected row.
  EXPECT_EQ(List()->indexAt(List()->viewport()->mapFromGlobal(keyboard)).row(), 1);

  // A right click on the rows opens menu 24625; its Enable Monitoring switches the selection on.
  EXPECT_EQ(ChooseFromRowMenu(List(), List()->visualRect(Model().index(1, 1)).center(),
                              COPCMonitorView::kCommandEnableMonitoring),
            "24625");
  EXPECT_EQ(Stored("B"), "1;");
  EXPECT_TRUE(Model().IsChecked(1));
}

}  // namespace
}  // namespace quarnel::test
