/*
 * Runs a modeless find and replace over the document's items. The constructor builds the controls,
 * then derives m_kinds, the object types with their searchable columns, which carries the user's
 * ticks between the tree, the saved settings and the document's search calls. Find fills m_results
 * and the list from the chosen start; selecting a row sets m_currentResult, the one item Replace
 * works on, while ReplaceAll goes from the start again and does not need the list. ReadControls
 * has to run before any of these use the texts or options, and m_building must be set while code
 * changes the tree.
 */
#include "configurator/ui/dialogs/SearchReplaceDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "configurator/database/DatabaseStrings.h"
#include "configurator/database/TablesDef.h"
#include "configurator/database/UserException.h"
#include "configurator/document/OPCDocument.h"
#include "configurator/document/ProgressDlg.h"
#include "configurator/document/TextSearch.h"
#include "configurator/ui/app/ConfigurationBackup.h"
#include "configurator/ui/dialogs/YesNoNeverMsgBox.h"
#include "platform/kernel/text.h"
#include "platform/ui/core/MessageBox.h"
#include "platform/ui/core/framework.h"
#include "platform/ui/core/StringTable.h"

namespace {

constexpr UINT kFoundFormat = 30116;
constexpr UINT kReplacedInSelection = 30117;
constexpr UINT kReplacedInAll = 30118;
constexpr UINT kBackupQuestion = 30119;
constexpr UINT kNameHeader = 30124;
constexpr UINT kValuesHeader = 30125;
constexpr UINT kBackupCaption = 50100;
constexpr UINT kBackupTitle = 50101;
constexpr UINT kFoldersType = 40502;

// The constructor calls this before anything else, because the headers of the result list are
// already looked up by these ids while the controls are built.
void AddFindReplaceStrings() {
  static constexpr CStringTable::Entry kStrings[] = {
      {kFoundFormat, L"%d item(s) found."},
      {kReplacedInSelection, L"%d values replaced in current selection."},
      {kReplacedInAll, L"%d values replaced in all items."},
      {kBackupQuestion, L"Replace cannot be undone. Do you want to backup your configuration into CSV file?"},
      {kNameHeader, L"Name"},
      {kValuesHeader, L"Values"},
      {kBackupCaption, L"Find And Replace Backup Configuration"},
      {kBackupTitle, L"Backup Configuration into CSV file"},
  };
  CStringTable::Instance().Add(kStrings);
}

// Puts the number in by a plain text replacement, not by a printf call, so a text without the
// placeholder comes out unchanged. "%d item(s) found." with 3 gives "3 item(s) found."
std::string Counted(UINT format, unsigned long count) {
  std::string text = DatabaseString(format);
  const size_t at = text.find("%d");
  if (at != std::string::npos) text.replace(at, 2, std::to_string(count));
  return text;
}

QString Text(const std::string& text) { return QString::fromStdString(text); }

// A control with its text and id.
template <class T>
T* Make(const char* text, int id, QWidget* parent) {
  auto* control = new T(text, parent);
  CDialog::SetControlId(control, id);
  return control;
}

// The values are offsets from kSelectAll: SetTicks gets a button's id minus that id. The four
// button ids must therefore stay consecutive and in this order.
enum ETickMode { kTickAll, kTickNone, kTickInvert, kTickStrings };

}  // namespace

CSearchReplaceDlg::CSearchReplaceDlg(COPCDocument& document, IConfigurationBackup* backup, QWidget* parent)
    : CDialog(kTemplateId, parent), m_document(document), m_backup(backup) {
  AddFindReplaceStrings();
  setWindowTitle("Find And Replace");
  setWindowFlag(Qt::Tool);
  // Modeless, so the user can go on working in the main window and change the current item between
  // two searches.
  setModal(false);
  setMinimumSize(kMinWidth, kMinHeight);

  auto* grid = new QGridLayout(this);
  auto* left = new QVBoxLayout;
  auto* findRow = new QGridLayout;
  findRow->addWidget(new QLabel("Fi&nd what:", this), 0, 0);
  m_findCombo = new QComboBox(this);
  m_findCombo->setEditable(true);
  SetControlId(m_findCombo, kFindText);
  findRow->addWidget(m_findCombo, 0, 1);
  findRow->addWidget(Make<QLabel>("Re&place with:", 30113, this), 1, 0);
  m_replaceCombo = new QComboBox(this);
  m_replaceCombo->setEditable(true);
  SetControlId(m_replaceCombo, kReplaceText);
  findRow->addWidget(m_replaceCombo, 1, 1);
  left->addLayout(findRow);

  auto* options = new QGridLayout;
  auto* checks = new QVBoxLayout;
  m_matchCaseBox = Make<QCheckBox>("Match &case", kMatchCase, this);
  m_wholeWordsBox = Make<QCheckBox>("&Whole words only", kWholeWords, this);
  checks->addWidget(m_matchCaseBox);
  checks->addWidget(m_wholeWordsBox);
  auto* area = Make<QGroupBox>("Start from", 31124, this);
  auto* areaLayout = new QVBoxLayout(area);
  m_selectionRadio = Make<QRadioButton>("Current se&lection", kCurrentSelection, area);
  m_allRadio = Make<QRadioButton>("&All items", kAllItems, area);
  areaLayout->addWidget(m_selectionRadio);
  areaLayout->addWidget(m_allRadio);
  checks->addWidget(area);
  auto* select = Make<QGroupBox>("Select", 31130, this);
  auto* selectLayout = new QVBoxLayout(select);
  const std::pair<const char*, int> selectButtons[] = {
      {"All", kSelectAll}, {"None", kSelectNone}, {"Invert", kSelectInvert}, {"Strings only", kStringsOnly}};
  for (const auto& [text, id] : selectButtons) {
    auto* button = Make<QPushButton>(text, id, select);
    // Without this, Enter in one of the edit fields would press a button, as push buttons in a
    // dialog are automatic defaults.
    button->setAutoDefault(false);
    selectLayout->addWidget(button);
    const int mode = id - kSelectAll;
    connect(button, &QPushButton::clicked, this, [this, mode] { SetTicks(mode); });
  }
  checks->addWidget(select);
  options->addLayout(checks, 0, 0);
  auto* treeColumn = new QVBoxLayout;
  treeColumn->addWidget(Make<QLabel>("Work with (items and attributes):", 31125, this));
  m_tree = new QTreeWidget(this);
  SetControlId(m_tree, kTree);
  m_tree->setHeaderHidden(true);
  treeColumn->addWidget(m_tree);
  options->addLayout(treeColumn, 0, 1);
  left->addLayout(options, 1);
  grid->addLayout(left, 0, 0);

  auto* buttons = new QVBoxLayout;
  const std::pair<const char*, int> commandButtons[] = {{"&Find", kFind},
                                                        {"&Replace", kReplace},
                                                        {"Replace &All", kReplaceAll},
                                                        {"&Goto Next", kGotoNext},
                                                        {"Close", kClose}};
  for (const auto& [text, id] : commandButtons) {
    auto* button = Make<QPushButton>(text, id, this);
    button->setAutoDefault(false);
    buttons->addWidget(button);
    // Kept as a member because its enabled state follows the selection in the list.
    if (id == kReplace) m_replaceButton = button;
  }
  buttons->addStretch(1);
  grid->addLayout(buttons, 0, 1);

  auto* found = new QGridLayout;
  found->addWidget(new QLabel("Found items:", this), 0, 0);
  m_count = new QLabel(this);
  SetControlId(m_count, kFoundCount);
  m_count->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  found->addWidget(m_count, 0, 1);
  m_list = new QTableWidget(0, 2, this);
  SetControlId(m_list, kResults);
  m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_list->setSelectionMode(QAbstractItemView::SingleSelection);
  m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_list->verticalHeader()->hide();
  m_list->setHorizontalHeaderLabels({Text(DatabaseString(kNameHeader)), Text(DatabaseString(kValuesHeader))});
  m_list->horizontalHeader()->setStretchLastSection(true);
  found->addWidget(m_list, 1, 0, 1, 2);
  grid->addLayout(found, 0, 2);
  grid->setColumnStretch(2, 1);

  // The buttons are fetched by object name, the control id in decimal, so this relies on
  // SetControlId having named them that way.
  connect(findChild<QPushButton*>(QString::number(kFind)), &QPushButton::clicked, this, [this] { Find(); });
  connect(m_replaceButton, &QPushButton::clicked, this, [this] { Replace(); });
  connect(findChild<QPushButton*>(QString::number(kReplaceAll)), &QPushButton::clicked, this,
          [this] { ReplaceAll(); });
  connect(findChild<QPushButton*>(QString::number(kGotoNext)), &QPushButton::clicked, this, [this] { GotoNext(); });
  // Only hides: results, ticks and texts are still there at the next Show.
  connect(findChild<QPushButton*>(QString::number(kClose)), &QPushButton::clicked, this, [this] { hide(); });
  // One connection is enough: the two radio buttons exclude each other, so this one toggles on a
  // change in either direction.
  connect(m_selectionRadio, &QRadioButton::toggled, this, [this] { OnAreaChanged(); });
  // This signal also comes when code sets a check state, which is why BuildTree and SetTicks raise
  // m_building.
  connect(m_tree, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* node) { OnTick(node); });
  connect(m_list, &QTableWidget::itemSelectionChanged, this, [this] {
    const QList<QTableWidgetItem*> selected = m_list->selectedItems();
    if (!selected.isEmpty()) SelectRow(selected.front()->row());
    UpdateReplaceButton();
  });

  // The order counts from here on: the types give the kinds, the saved settings are loaded into
  // the kinds, and the tree is built last from the loaded ticks and area.
  m_document.GetSearchObjectTypes(m_objectTypes);
  BuildKinds();
  m_settings.Load(m_kinds);
  m_matchCaseBox->setChecked(m_settings.matchCase != FALSE);
  m_wholeWordsBox->setChecked(m_settings.wholeWords != FALSE);
  (m_settings.searchArea == CFindSettings::kCurrentSelection ? m_selectionRadio : m_allRadio)->setChecked(true);
  FillHistory(m_findCombo, m_settings.findHistory);
  FillHistory(m_replaceCombo, m_settings.replaceHistory);
  m_count->clear();
  UpdateReplaceButton();
  BuildTree();
}

// Saved here and not on Close, which merely hides the dialog. The kinds go along because they hold
// the ticks.
CSearchReplaceDlg::~CSearchReplaceDlg() { m_settings.Save(m_kinds); }

void CSearchReplaceDlg::BuildKinds() {
  m_kinds.clear();
  // A shrinking copy of the wanted types. Each entry is used up by the first schema table of that
  // type, so further tables with the same type are passed over, the kinds come out in schema
  // order, and the loop can stop as soon as the copy is empty.
  std::vector<UINT> left = m_objectTypes;
  for (CDataAccessBase* table : m_document.GetDBAccess().GetSchema().Tables) {
    if (left.empty()) break;
    auto type = std::find(left.begin(), left.end(), static_cast<UINT>(table->ObjectTypeId));
    if (type == left.end()) continue;
    CSearchItem kind;
    kind.objectTypeId = *type;
    kind.table = table;
    m_document.GetSearchableColumns(table, kind);
    m_kinds.push_back(kind);
    left.erase(type);
  }
}

// Copies the controls into the members that the search and replace calls read. Changes made in the
// boxes have no effect on those calls until this has run.
void CSearchReplaceDlg::ReadControls() {
  m_findText = m_findCombo->currentText().toStdString();
  m_replaceText = m_replaceCombo->currentText().toStdString();
  m_settings.matchCase = m_matchCaseBox->isChecked() ? TRUE : FALSE;
  m_settings.wholeWords = m_wholeWordsBox->isChecked() ? TRUE : FALSE;
  m_settings.searchArea = m_selectionRadio->isChecked() ? CFindSettings::kCurrentSelection : CFindSettings::kAllItems;
}

void CSearchReplaceDlg::FillHistory(QComboBox* box, const CSearchStringList& history) {
  // Refilling also replaces what stands in the edit field, so Find and PrepareReplace take the
  // typed text through ReadControls beforehand.
  box->clear();
  for (const std::string& text : history.GetStrings()) box->addItem(Text(text));
  box->setCurrentIndex(box->count() > 0 ? 0 : -1);
}

// The table that limits which kinds the tree offers, or null for no limit, which is the answer for
// all items and also when nothing is current.
CDataAccessBase* CSearchReplaceDlg::ScopeTable() const {
  if (m_settings.searchArea != CFindSettings::kCurrentSelection) return nullptr;
  CTagItem* current = m_document.GetCurrentItem();
  if (current == nullptr) return nullptr;
  // A level, or an item without a parent, counts by its own table; any other item counts by the
  // table of the level that holds it.
  if (current->IsLevel() || current->GetParent() == nullptr) return current->GetTable();
  return current->GetParent()->GetTable();
}

namespace {

// Whether the kind's table has a table of the scope's type among its ancestors in the schema; a
// recursive table (folders in folders) lies below its own type too.
bool LiesBelow(COPCDocument& document, CDataAccessBase* kindTable, const CDataAccessBase* scope) {
  if (kindTable == nullptr || scope == nullptr) return false;
  // The same type is not below itself unless its table can nest, which a recursive parent column
  // shows.
  if (kindTable->ObjectTypeId == scope->ObjectTypeId) return kindTable->GetRecursiveParentIDColumn() != nullptr;
  CTablesDef& schema = document.GetDBAccess().GetSchema();
  const CDataAccessBase* table = kindTable;
  // Climbs by parent table name until the scope's type turns up or a table names no parent. The
  // limit of 64 steps ends the walk even if the names form a circle.
  for (int depth = 0; table != nullptr && !table->ParentTableName.empty() && depth < 64; ++depth) {
    table = schema.FindTable(table->ParentTableName);
    if (table != nullptr && table->ObjectTypeId == scope->ObjectTypeId) return true;
  }
  return false;
}

}  // namespace

bool CSearchReplaceDlg::InScope(const CSearchItem& kind) const {
  if (m_settings.searchArea != CFindSettings::kCurrentSelection) return true;
  CTagItem* current = m_document.GetCurrentItem();
  // With no current item there is nothing to limit by, so every kind is in scope.
  return current == nullptr || LiesBelow(m_document, kind.table, current->GetTable());
}

void CSearchReplaceDlg::Show() {
  show();
  raise();
}

// Rebuilds the nodes from m_kinds, which stays the master copy: a kind left out by the scope loses
// its node but keeps its ticks, and shows them again when the scope allows it.
void CSearchReplaceDlg::BuildTree() {
  m_building = true;
  m_tree->clear();
  CDataAccessBase* scope = ScopeTable();
  for (CSearchItem& kind : m_kinds) {
    // clear() has deleted the old nodes, so the pointers are reset even for kinds that get no new
    // node; OnTick and SetTicks would otherwise meet dangling ones.
    kind.treeItem = nullptr;
    for (CItemColumn& column : kind.columns) column.treeItem = nullptr;
    if (scope != nullptr && !LiesBelow(m_document, kind.table, scope)) continue;
    auto* root = new QTreeWidgetItem(m_tree, {Text(LoadObjectTypeName(kind.objectTypeId))});
    root->setCheckState(0, kind.ticked ? Qt::Checked : Qt::Unchecked);
    kind.treeItem = root;
    for (CItemColumn& column : kind.columns) {
      auto* node = new QTreeWidgetItem(root, {Text(LoadObjectTypeName(column.captionId))});
      node->setCheckState(0, column.ticked ? Qt::Checked : Qt::Unchecked);
      column.treeItem = node;
    }
  }
  m_building = false;
}

// Carries a user's click from the node back to the kind or column it stands for. The ticks are
// independent: unticking a kind folds its columns away but leaves their own ticks as they were.
void CSearchReplaceDlg::OnTick(QTreeWidgetItem* node) {
  if (m_building) return;
  const BOOL ticked = node->checkState(0) == Qt::Checked ? TRUE : FALSE;
  if (!ticked) node->setExpanded(false);
  for (CSearchItem& kind : m_kinds) {
    if (kind.treeItem == node) kind.ticked = ticked;
    for (CItemColumn& column : kind.columns)
      if (column.treeItem == node) column.ticked = ticked;
  }
}

// Changes the ticks in m_kinds first and then mirrors them into whatever nodes exist, with
// m_building raised so that OnTick does not answer each change.
void CSearchReplaceDlg::SetTicks(int mode) {
  m_building = true;
  for (CSearchItem& kind : m_kinds) {
    if (!InScope(kind)) continue;
    // In the strings mode the tick becomes the isText flag. Kinds are passed as text and so are
    // always ticked, while a column is ticked only if its type is a text type: a kind with a
    // string and an integer column ends with the kind and the string ticked.
    const auto apply = [mode](BOOL& tick, bool isText) {
      switch (mode) {
        case kTickAll: tick = TRUE; break;
        case kTickNone: tick = FALSE; break;
        case kTickInvert: tick = !tick; break;
        default: tick = isText ? TRUE : FALSE; break;
      }
    };
    apply(kind.ticked, true);
    if (auto* root = static_cast<QTreeWidgetItem*>(kind.treeItem))
      root->setCheckState(0, kind.ticked ? Qt::Checked : Qt::Unchecked);
    DAColumnDesc* columns = kind.table->GetColumns();
    for (CItemColumn& column : kind.columns) {
      // A column's position is its index in the table's own column array, not in kind.columns,
      // which holds only the searchable ones.
      apply(column.ticked, IsTextVarType(columns[column.position].wType) != FALSE);
      if (auto* node = static_cast<QTreeWidgetItem*>(column.treeItem))
        node->setCheckState(0, column.ticked ? Qt::Checked : Qt::Unchecked);
    }
  }
  m_building = false;
}

void CSearchReplaceDlg::OnAreaChanged() {
  const int area = m_selectionRadio->isChecked() ? CFindSettings::kCurrentSelection : CFindSettings::kAllItems;
  // The constructor's setChecked also arrives here, with the area already loaded; leaving then
  // avoids building the tree twice.
  if (area == m_settings.searchArea) return;
  m_settings.searchArea = area;
  BuildTree();
}

// Has three outcomes: a level to search downwards from; null with itemAlone set, when the current
// item is no level and is to be handled by itself; null without it, when there is nothing to work
// on.
CTagLevel* CSearchReplaceDlg::StartLevel(bool& itemAlone) const {
  itemAlone = false;
  if (m_settings.searchArea == CFindSettings::kAllItems) return m_document.GetRoot();
  CTagItem* current = m_document.GetCurrentItem();
  if (current == nullptr) return nullptr;
  if (!current->IsLevel()) {
    itemAlone = true;
    return nullptr;
  }
  return dynamic_cast<CTagLevel*>(current);
}

void CSearchReplaceDlg::Find() {
  ReadControls();
  // An empty text leaves the earlier results standing.
  if (m_findText.empty()) return;
  m_settings.findHistory.AddString(m_findText);
  FillHistory(m_findCombo, m_settings.findHistory);
  const std::vector<std::string> patterns{m_findText};
  CSearchResultList results;
  {
    // The block ends the progress before the list is filled, so the dialog's owner is usable again
    // by then.
    CProgressDlg progress;
    m_document.StartProgress(COPCDocument::kProgressSearch, progress, 0);
    bool itemAlone = false;
    CTagLevel* start = StartLevel(itemAlone);
    if (itemAlone) {
      CTagItem* item = m_document.GetCurrentItem();
      std::vector<int> hits;
      // Cancel arrives as CUserException and skips AddSearchResult, so a cancelled search of a
      // single item yields an empty list.
      try {
        m_document.SearchItems(&progress, item, patterns, hits, m_settings.matchCase, m_settings.wholeWords,
                               &m_kinds);
        m_document.AddSearchResult(results, item->GetHandle(), hits);
      } catch (const CUserException&) {
      }
    } else if (start != nullptr) {
      m_document.SearchLevels(&progress, start, patterns, results, m_settings.matchCase, m_settings.wholeWords,
                              &m_kinds);
    }
    progress.Close();
  }
  // The old results are replaced only now, after the search, and also when nothing was found.
  m_results = std::move(results);
  FillResults();
}

void CSearchReplaceDlg::FillResults() {
  m_count->setText(Text(Counted(kFoundFormat, m_results.size())));
  m_list->clearSelection();
  m_list->setRowCount(0);
  for (const CSearchResult& result : m_results) {
    CTagItem* item = m_document.GetDBAccess().FindItem(result.handle);
    // A handle that no longer leads to an item gets no row, so row numbers need not match the
    // indexes in m_results.
    if (item == nullptr) continue;
    const std::string name = m_document.BuildLocationPath(item, TRUE, FALSE);
    ULONG count = 0;
    DAColumnDesc* columns = item->GetTable()->GetColumns(&count);
    const CSearchItem* kind = nullptr;
    for (const CSearchItem& candidate : m_kinds)
      if (candidate.table != nullptr && candidate.objectTypeId == static_cast<UINT>(item->GetTable()->ObjectTypeId))
        kind = &candidate;
    std::string values;
    // Builds the list of captions for the hit columns. The kind's own caption comes first, then
    // the table's header string, then the bare position: hits 1 and 4, where only 1 has the
    // caption "Name", give "Name, Column #4".
    for (int position : result.hits) {
      if (position < 0 || static_cast<ULONG>(position) >= count) continue;
      std::string caption;
      if (kind != nullptr)
        for (const CItemColumn& column : kind->columns)
          if (column.position == position) LoadDatabaseString(column.captionId, caption);
      if (caption.empty() && columns[position].HeaderStringId > 0)
        LoadDatabaseString(static_cast<UINT>(columns[position].HeaderStringId), caption);
      if (caption.empty()) caption = "Column #" + std::to_string(position);
      values += caption + ", ";
    }
    // Takes off the last ", ". The test matters, as with no captions the size minus 2 would wrap
    // to a huge number.
    if (!values.empty()) values.resize(values.size() - 2);
    const int row = m_list->rowCount();
    m_list->insertRow(row);
    auto* nameCell = new QTableWidgetItem(Text(name));
    // The row carries its handle, so SelectRow finds the item without going through m_results.
    nameCell->setData(Qt::UserRole, static_cast<uint>(result.handle));
    m_list->setItem(row, 0, nameCell);
    m_list->setItem(row, 1, new QTableWidgetItem(Text(values)));
  }
  m_list->resizeColumnToContents(0);
  UpdateReplaceButton();
}

// Replace works on the selected result, so without a selection it is disabled.
void CSearchReplaceDlg::UpdateReplaceButton() { m_replaceButton->setEnabled(!m_list->selectedItems().isEmpty()); }

void CSearchReplaceDlg::SelectRow(int row) {
  QTableWidgetItem* cell = m_list->item(row, 0);
  if (cell == nullptr) return;
  // Remembers the handle and not a pointer; Replace looks the item up again and does nothing if it
  // has gone.
  m_currentResult = cell->data(Qt::UserRole).toUInt();
  m_document.SelectHandle(m_currentResult, nullptr);
  UpdateReplaceButton();
}

void CSearchReplaceDlg::GotoNext() {
  const int rows = m_list->rowCount();
  if (rows == 0) return;
  const QList<QTableWidgetItem*> selected = m_list->selectedItems();
  // Starts at the top without a selection and wraps at the end: with 3 rows, row 2 leads to (2 +
  // 1) % 3 = 0.
  const int next = selected.isEmpty() ? 0 : (selected.front()->row() + 1) % rows;
  m_list->selectRow(next);
  m_list->scrollToItem(m_list->item(next, 0));
  // selectRow already gets here through the selection signal, but not when the row was selected
  // before. With a single row, next is that same row and no signal comes, so the call is made
  // directly.
  SelectRow(next);
}

int CSearchReplaceDlg::AskBackup() { return ShowYesNoNeverMessageBox(kBackupCaption, kBackupQuestion, this); }

// The common start of both replace commands; false means that nothing may be replaced, either
// because the user cancelled the backup question or because one of the two texts is empty. An
// empty replacement is thus refused, not taken as a deletion.
bool CSearchReplaceDlg::PrepareReplace() {
  if (m_askBackup) {
    switch (AskBackup()) {
      case IDCANCEL:
        return false;
      case IDYES: {
        if (m_backup != nullptr) {
          // Folders first, and once.
          std::vector<UINT> types{kFoldersType};
          // Types 5, 40502, 7 are exported as 40502, 5, 7; a list without folders gets them added
          // in front.
          for (UINT type : m_objectTypes)
            if (type != kFoldersType) types.push_back(type);
          m_backup->ExportAll(types, kBackupTitle, this);
        }
        break;
      }
      case 4:  // Never
        // Goes on without a backup, as No does, and keeps later replacements in this dialog from
        // asking.
        m_askBackup = FALSE;
        break;
      default:
        break;
    }
  }
  ReadControls();
  if (m_findText.empty() || m_replaceText.empty()) return false;
  m_settings.findHistory.AddString(m_findText);
  m_settings.replaceHistory.AddString(m_replaceText);
  FillHistory(m_findCombo, m_settings.findHistory);
  FillHistory(m_replaceCombo, m_settings.replaceHistory);
  return true;
}

void CSearchReplaceDlg::Replace() {
  if (!PrepareReplace()) return;
  // The item comes from the list's selection, not from the document's current item, and the chosen
  // area plays no part.
  CTagItem* item = m_document.GetDBAccess().FindItem(m_currentResult);
  if (item == nullptr) return;
  std::vector<DWORD> counts;
  CProgressDlg progress;
  m_document.StartProgress(COPCDocument::kProgressReplace, progress, 0);
  try {
    m_document.ReplaceItems(&progress, item, {m_findText}, {m_replaceText}, counts, m_settings.matchCase,
                            m_settings.wholeWords, &m_kinds, TRUE);
  } catch (const CUserException&) {
    // Cancelled in the progress: the item is left as it was found.
  }
  // Moves on to the next found row, so pressing Replace repeatedly walks through the results. This
  // also happens after a cancelled replacement.
  GotoNext();
  progress.Close();
}

// Replaces from the start given by the chosen area, so no Find is needed first. The result list is
// left as it was.
void CSearchReplaceDlg::ReplaceAll() {
  if (!PrepareReplace()) return;
  std::vector<DWORD> counts;
  {
    // The block makes sure the progress is gone, and its owner enabled again, before the message
    // box opens.
    CProgressDlg progress;
    m_document.StartProgress(COPCDocument::kProgressReplace, progress, 0);
    bool itemAlone = false;
    CTagLevel* start = StartLevel(itemAlone);
    const std::vector<std::string> patterns{m_findText};
    const std::vector<std::string> replacements{m_replaceText};
    if (itemAlone) {
      try {
        m_document.ReplaceItems(&progress, m_document.GetCurrentItem(), patterns, replacements, counts,
                                m_settings.matchCase, m_settings.wholeWords, &m_kinds, TRUE);
      } catch (const CUserException&) {
      }
    } else if (start != nullptr) {
      m_document.ReplaceLevels(&progress, start, patterns, replacements, counts, m_settings.matchCase,
                               m_settings.wholeWords, &m_kinds, TRUE);
    }
    progress.Close();
  }
  // With nothing to work on, counts stays empty and the message reports 0 values.
  unsigned long sum = 0;
  for (DWORD count : counts) sum += count;
  const UINT format = m_settings.searchArea == CFindSettings::kCurrentSelection ? kReplacedInSelection : kReplacedInAll;
  AfxMessageBox(platform::text::ToWide(Counted(format, sum)), MB_OK | MB_ICONINFORMATION);
}
