#pragma once
// The monitor view on real widgets over a document on a template database, its connection a fake
// server that records what it is asked (as "add A#3 B#4", "remove #3", "resolve Line/Plc/F/A")
// and serves the updates a test queues. Item IDs are the names from the port joined by "."; an
// item whose name holds "NoID" has none. The view's clock is the test's.

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <array>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "configurator/document/TagLevel.h"
#include "configurator/ui/app/ConfiguratorStrings.h"
#include "configurator/ui/views/MonitorRowModel.h"
#include "configurator/ui/views/MonitorView.h"
#include "configurator/ui/app/OptionSections.h"
#include "configurator/ui/app/PositionOpt.h"
#include "configurator/ui/app/SettingsOpt.h"
#include "tests/configurator/ui/forms/FormFixture.h"

namespace quarnel::test {

struct SFakeDAServer {
  std::vector<std::string> calls;
  std::deque<SMonitorUpdate> updates;
  BOOL connects = TRUE;
  BOOL answer = TRUE;
  // FALSE: no item ID resolves, as before the runtime has loaded the items.
  BOOL resolves = TRUE;
  // Runs at every TakeNext, before it answers.
  std::function<void()> onTake;
  // Calls of one kind ("add", "remove"; "" for all), in order.
  std::vector<std::string> Of(const std::string& kind) const {
    std::vector<std::string> found;
    for (const std::string& call : calls)
      if (kind.empty() || call == kind || call.starts_with(kind + " ")) found.push_back(call);
    return found;
  }
};

class CFakeDAConnection : public IMonitorConnection {
 public:
  explicit CFakeDAConnection(SFakeDAServer& server) : server_(server) {}
  BOOL Connect(const CLSID&) override {
    server_.calls.push_back("connect");
    return server_.connects;
  }
  void Disconnect() override { server_.calls.push_back("disconnect"); }
  BOOL AddItems(const std::vector<SMonitoredItem>& items) override {
    std::string call = "add";
    for (const SMonitoredItem& item : items) call += " " + item.itemID;
    server_.calls.push_back(call);
    return server_.answer;
  }
  BOOL RemoveItems(const std::vector<DWORD>& handles) override {
    std::string call = "remove";
    for (DWORD handle : handles) call += " #" + std::to_string(handle);
    server_.calls.push_back(call);
    return server_.answer;
  }
  BOOL ResolveItemID(const std::vector<std::string>& names, std::string& itemID) override {
    itemID.clear();
    if (!server_.resolves) return FALSE;
    for (const std::string& name : names) {
      if (name.find("NoID") != std::string::npos) return FALSE;
      itemID += (itemID.empty() ? "" : ".") + name;
    }
    return TRUE;
  }
  bool TakeNext(SMonitorUpdate& update) override {
    if (server_.onTake) server_.onTake();
    if (server_.updates.empty()) return false;
    update = server_.updates.front();
    server_.updates.pop_front();
    return true;
  }
  bool TakeByHandle(DWORD, SMonitorUpdate&) override { return false; }

 private:
  SFakeDAServer& server_;
};

class CDAServices : public CFakeDocumentServices {
 public:
  std::unique_ptr<IMonitorConnection> CreateMonitorConnection() override {
    return std::make_unique<CFakeDAConnection>(server);
  }
  SFakeDAServer server;
};

// A right click on the list's rows at the viewport point at, and the entry of command id chosen in
// the menu that comes up (closed when it has none); answers the menu's name, empty when none came.
inline std::string ChooseFromRowMenu(QTreeView* list, QPoint at, UINT id) {
  std::string opened;
  // Gone with the call, so it never fires later.
  QTimer chooser;
  chooser.setSingleShot(true);
  QObject::connect(&chooser, &QTimer::timeout, [&] {
    auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (popup == nullptr) return;
    opened = popup->objectName().toStdString();
    if (auto* entry = popup->findChild<QAction*>(QString::number(id), Qt::FindDirectChildrenOnly)) {
      popup->setActiveAction(entry);
      QTest::keyClick(popup, Qt::Key_Return);
    } else {
      popup->close();
    }
  });
  chooser.start(0);
  QContextMenuEvent click(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
  QApplication::sendEvent(list->viewport(), &click);
  return opened;
}

// The view with the cells it repaints recorded as "row:column".
class CProbeMonitorView : public CMonitorView {
 public:
  std::vector<std::string> invalidated;

 protected:
  void InvalidateCell(int row, int column) override {
    invalidated.push_back(std::to_string(row) + ":" + std::to_string(column));
    CMonitorView::InvalidateCell(row, column);
  }
};

class MonitorViewFixture : public FormFixture {
 protected:
  void SetUp() override {
    FormFixture::SetUp();
    monitor_.hasFrame = true;
    CSettingsOpt& settings = GetSettingsOpt();
    savedRates_ = {settings.UpdateRate, settings.DBUpdateRate};
    settings.UpdateRate = 500;
    settings.DBUpdateRate = 10000;
    CPositionOpt& position = GetPositionOpt();
    widths_ = {position.ItemIDWidth, position.ValueWidth, position.TimestampWidth, position.QualityWidth,
               position.SubQualityWidth, position.LimitBFWidth};
    position.ItemIDWidth = 245;
    position.ValueWidth = 140;
    position.TimestampWidth = 141;
    position.QualityWidth = 70;
    position.SubQualityWidth = 105;
    position.LimitBFWidth = 106;
  }
  void TearDown() override {
    view_.reset();
    document_.DisconnectMonitor();
    GetSettingsOpt().UpdateRate = savedRates_.first;
    GetSettingsOpt().DBUpdateRate = savedRates_.second;
    CPositionOpt& position = GetPositionOpt();
    position.ItemIDWidth = widths_[0];
    position.ValueWidth = widths_[1];
    position.TimestampWidth = widths_[2];
    position.QualityWidth = widths_[3];
    position.SubQualityWidth = widths_[4];
    position.LimitBFWidth = widths_[5];
    FormFixture::TearDown();
  }

  // Line/Plc/F with a subfolder S and the items of names (Monitor as given), saved.
  CTagLevel* Folder(const std::vector<std::pair<const wchar_t*, int>>& items) {
    CTagLevel* device = PortAndDevice();
    CTagLevel* folder = FolderAndSubfolder(device)->GetParent();
    for (const auto& [name, monitored] : items)
      Add(folder, 203, {{"Name", CComVariant(name)}, {"Monitor", CComVariant(monitored)}}, TRUE);
    return folder;
  }
  // The view, shown and told of its first contents, on the clock now_.
  CProbeMonitorView* Show(int height = 400) {
    view_ = std::make_unique<CProbeMonitorView>();
    view_->SetTickSource([this] { return now_; });
    view_->SetDocument(&document_);
    view_->resize(900, height);
    view_->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(view_.get()));
    view_->OnInitialUpdate();
    return view_.get();
  }
  CMonitorRowModel& Model() const { return view_->GetModel(); }
  QTreeView* List() const { return view_->GetListControl(); }
  // The rows as "text" or "[x] text" when checked.
  std::vector<std::string> Shown() const {
    std::vector<std::string> rows;
    for (int row = 0; row < Model().GetRowCount(); ++row)
      rows.push_back((Model().IsChecked(row) ? "[x] " : "[ ] ") + Model().GetText(row).toStdString());
    return rows;
  }
  int RowOf(const char* text) const {
    for (int row = 0; row < Model().GetRowCount(); ++row)
      if (Model().GetText(row).toStdString() == text) return row;
    ADD_FAILURE() << "no row " << text;
    return -1;
  }
  CTagItem* ItemAt(int row) { return document_.GetDBAccess().FindItem(Model().GetHandle(row)); }
  // The stored Monitor flag of the named item: "1" or "0".
  std::string Stored(const char* name) {
    return Rows("SELECT Monitor <> 0 FROM DataItems WHERE Name = '" + std::string(name) + "'");
  }
  // A user's press of the space bar on the row's check box.
  void Toggle(int row) {
    List()->setFocus();
    List()->setCurrentIndex(Model().index(row, 0));
    QTest::keyClick(List(), Qt::Key_Space);
  }
  // The server's calls of a kind (all without one) since the last look, each "#handle" written as
  // the item's name.
  std::vector<std::string> Calls(const std::string& kind = "") {
    std::vector<std::string> named;
    for (std::string call : server_.Of(kind)) {
      for (size_t at = call.find('#'); at != std::string::npos; at = call.find('#', at)) {
        const size_t end = call.find(' ', at);
        const DWORD handle = std::stoul(call.substr(at + 1, end - at - 1));
        std::string name = "?";
        if (CTagItem* item = document_.GetDBAccess().FindItem(handle)) document_.GetItemName(item, name, TRUE);
        call.replace(at, end == std::string::npos ? std::string::npos : end - at, name);
      }
      named.push_back(call);
    }
    return named;
  }
  void Queue(CTagItem* item, CComVariant value, WORD quality, FILETIME timestamp) {
    SMonitorUpdate update;
    update.clientHandle = item->GetHandle();
    update.value = value;
    update.quality = quality;
    update.timestamp = timestamp;
    server_.updates.push_back(update);
  }

  CDAServices monitor_;
  SFakeDAServer& server_ = monitor_.server;
  std::unique_ptr<CProbeMonitorView> view_;
  DWORD now_ = 1000;
  std::pair<DWORD, DWORD> savedRates_;
  std::array<LONG, 6> widths_{};
};

}  // namespace quarnel::test
