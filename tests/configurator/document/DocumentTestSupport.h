#pragma once
// A document that writes rows as the product's edits do: a new row starts from the table's
// defaults, takes the values a test names, and goes through WriteItem with its ID and change number.

#include <functional>
#include <map>
#include <string>

#include "configurator/document/ClipboardOffer.h"
#include "configurator/document/DocumentUIServices.h"
#include "configurator/document/MultiplyDlg.h"
#include "configurator/document/OPCDocument.h"
#include "configurator/document/ProgressDlg.h"
#include "platform/ui/core/MessageBox.h"
#include "platform/ui/core/ViewBase.h"
#include "tests/configurator/database/DatabaseTestSupport.h"

namespace quarnel::test {

// What the progress windows were asked: their starts, every line with the position, closes; the
// window reports Cancel from the line numbered cancelAtLine on (counted from 1; 0 never). onLine
// runs at each line as the events the window lets through would.
struct SProgressLog {
  std::vector<CProgressDlgParams> starts;
  std::vector<std::string> lines;
  std::vector<DWORD> positions;
  int closes = 0;
  size_t cancelAtLine = 0;
  std::function<void()> onLine;
};

class CFakeProgressWindow : public IProgressWindow {
 public:
  explicit CFakeProgressWindow(SProgressLog& log) : log_(log) {}
  void Start(const CProgressDlgParams& params) override { log_.starts.push_back(params); }
  bool Update(const std::string& text, DWORD position) override {
    log_.lines.push_back(text);
    log_.positions.push_back(position);
    if (log_.onLine) log_.onLine();
    return log_.cancelAtLine != 0 && log_.lines.size() >= log_.cancelAtLine;
  }
  void Close() override { ++log_.closes; }

 private:
  SProgressLog& log_;
};

// The clipboard as another program reads it: every read goes to the offer on it.
class CClipboardReader : public IClipboardData {
 public:
  explicit CClipboardReader(std::shared_ptr<CClipboardOffer> offer) : offer_(std::move(offer)) {}
  std::vector<std::string> GetFormats() override { return offer_->GetFormats(); }
  bool GetData(const std::string& format, std::vector<BYTE>& bytes) override { return offer_->GetData(format, bytes); }

 private:
  std::shared_ptr<CClipboardOffer> offer_;
};

using Values = std::map<std::string, CComVariant>;

// The document's user services: boxes answered from a script (else their default button), errors
// dialogs and frame calls recorded, options kept in memory with their defaults. Without hasFrame
// the program has no main frame, so nothing is asked of one.
class CFakeDocumentServices : public IDocumentUIServices {
 public:
  struct SBox {
    std::string text;
    UINT type;
  };
  struct SErrors {
    std::string message;
    std::vector<COleDBErrorInfo> records;
  };

  CFakeDocumentServices() { SetDocumentUIServices(this); }
  ~CFakeDocumentServices() { SetDocumentUIServices(nullptr); }

  int MessageBox(const std::string& text, UINT type) override {
    boxes.push_back({text, type});
    if (onBox) onBox();
    if (answers.empty()) return DefaultMessageBoxAnswer(type);
    const int answer = answers.front();
    answers.pop_front();
    return answer;
  }
  void ShowErrorsDialog(const std::string& message, const std::vector<COleDBErrorInfo>& records) override {
    errors.push_back({message, records});
  }
  // The Yes / Yes to All / No question: recorded as "caption|message" ids, answered from its own script.
  int AskYesToAll(UINT captionId, UINT messageId) override {
    yesToAll.push_back(std::to_string(captionId) + "|" + std::to_string(messageId));
    if (yesToAllAnswers.empty()) return IDYES;
    const int answer = yesToAllAnswers.front();
    yesToAllAnswers.pop_front();
    return answer;
  }
  void BeginWaitCursor() override { ++waitCursor; }
  void EndWaitCursor() override { --waitCursor; }
  int GetSetting(EDocumentSetting setting) override { return settings[setting]; }
  void SetSetting(EDocumentSetting setting, int value) override { settings[setting] = value; }
  bool HasMainFrame() override { return hasFrame; }
  bool IsFrameBusy() override { return busy; }
  bool HasTagView() override { return static_cast<bool>(applyTagView); }
  BOOL ApplyTagViewChanges() override { return applyTagView ? applyTagView() : FALSE; }
  std::string GetRightPaneViewClass() override { return std::string(); }
  void PostShowRightPane(const std::string& upper, const std::string& lower) override {
    posts.push_back("0x8001 " + upper + "|" + lower);
  }
  void PostLevelSelected() override { posts.push_back("0x8002"); }
  void PostCommand(UINT command, ECommandTarget) override { posts.push_back(std::to_string(command)); }
  void ResetDynaMenus(const std::string& tableName, BOOL) override { posts.push_back("menus " + tableName); }
  void InitialUpdateFrame(CDocument*, BOOL) override { posts.push_back("initial update"); }
  // One clipboard: a new offer releases the one before.
  bool SetClipboard(const std::shared_ptr<CClipboardOffer>& offer) override {
    if (clipboard) clipboard->Release();
    clipboard = offer;
    return true;
  }
  std::unique_ptr<IClipboardData> GetClipboard() override {
    return clipboard ? std::make_unique<CClipboardReader>(clipboard) : nullptr;
  }
  // The Multiply dialog: the test's answer, Cancel without one.
  BOOL RunMultiplyDialog(CMultiplyDlg& dialog) override { return multiply ? multiply(dialog) : FALSE; }
  // The compact/repair dialog: the test's answer, Cancel without one.
  int RunCompactRepairDialog(SCompactRepairChoice& choice) override {
    return compactRepair ? compactRepair(choice) : IDCANCEL;
  }
  void ShowConnectionProperties(IDBInitialize* dataSource, const std::string& displayName) override {
    properties.push_back({dataSource, displayName});
  }
  std::unique_ptr<IProgressWindow> CreateProgressWindow() override {
    return std::make_unique<CFakeProgressWindow>(progress);
  }

  // The texts of the boxes and errors dialogs so far, joined by " | ".
  std::string Shown() const {
    std::string joined;
    for (const SBox& box : boxes) joined += (joined.empty() ? "" : " | ") + box.text;
    for (const SErrors& dialog : errors) joined += (joined.empty() ? "" : " | ") + dialog.message;
    return joined;
  }

  std::vector<SBox> boxes;
  std::deque<int> answers;
  std::vector<std::string> yesToAll;
  std::deque<int> yesToAllAnswers;
  // Runs while a box is up (a view reacting to it).
  std::function<void()> onBox;
  std::vector<SErrors> errors;
  std::vector<std::string> posts;
  std::map<EDocumentSetting, int> settings = {{EDocumentSetting::kDetailsView, 1},
                                              {EDocumentSetting::kListView, 1},
                                              {EDocumentSetting::kAutoApplyChanges, 0},
                                              {EDocumentSetting::kItemHashTableSize, 5003},
                                              {EDocumentSetting::kLevelHashTableSize, 2111}};
  int waitCursor = 0;
  bool hasFrame = false;
  // The form below the list, when a test shows one.
  std::function<BOOL()> applyTagView;
  bool busy = false;
  SProgressLog progress;
  std::shared_ptr<CClipboardOffer> clipboard;
  std::function<BOOL(CMultiplyDlg&)> multiply;
  std::function<int(SCompactRepairChoice&)> compactRepair;
  std::vector<std::pair<IDBInitialize*, std::string>> properties;
};

// A view that keeps the hints it hears, with the name of the object each concerns.
class CHintLog : public CViewBase {
 public:
  explicit CHintLog(COPCDocument& document) : document_(document) { document_.AddView(this); }
  ~CHintLog() override { document_.RemoveView(this); }
  void OnUpdate(CViewBase*, LONG_PTR hint, CObject* object) override {
    std::string name;
    if (auto* item = dynamic_cast<CTagItem*>(object)) document_.GetItemName(item, name, TRUE);
    hints.push_back(std::to_string(hint) + (name.empty() ? "" : " " + name));
  }
  // The hints of one number, with their names.
  std::vector<std::string> Of(LONG_PTR hint) const {
    std::vector<std::string> found;
    const std::string prefix = std::to_string(hint);
    for (const std::string& entry : hints)
      if (entry == prefix || entry.starts_with(prefix + " ")) found.push_back(entry);
    return found;
  }

  std::vector<std::string> hints;

 private:
  COPCDocument& document_;
};

class CTestDocument : public COPCDocument {
 public:
  bool Open(const std::string& path) { return GetDBAccess().OpenFileWithDefaultLogin(path); }
  CDataAccessBase& Table(const char* name) { return *GetDBAccess().GetSchema().FindTable(name); }
  const CSession& Session() { return GetDBAccess().GetSession(); }

  // base with the named columns set.
  CRowValues Row(const char* table, const CRowValues& base, const Values& values) {
    CRowValues row = base;
    for (const auto& [column, value] : values) {
      int position = -1;
      EXPECT_NE(Table(table).FindColumn(column, &position), nullptr) << column;
      if (position >= 0) row[position] = value;
    }
    return row;
  }
  // A new row with the values; the row as written (with its ID and change number).
  CRowValues Insert(const char* table, const Values& values) {
    const CRowValues defaults = NewRowValues(Table(table));
    CRowValues row = Row(table, defaults, values);
    WriteRow(Table(table), defaults, row, true);
    return row;
  }
  // The stored row with the values changed; the row as written.
  CRowValues Update(const char* table, const CRowValues& stored, const Values& values) {
    CRowValues row = Row(table, stored, values);
    WriteRow(Table(table), stored, row, false);
    return row;
  }
};

}  // namespace quarnel::test
