#pragma once
// The modeless Find And Replace window of a document: a text, the object kinds and columns to
// search, the found items, Goto Next, and replacing in one found item or in all of them. Its
// choices and histories are kept in the "Find" settings while it lives.

#include <string>
#include <vector>

#include "configurator/document/DocumentUIServices.h"
#include "configurator/document/FindSettings.h"
#include "configurator/document/SearchKinds.h"
#include "platform/ui/Dialog.h"

class COPCDocument;
class CDataAccessBase;
class CProgressDlg;
class CTagLevel;
class IConfigurationBackup;
class QCheckBox;
class QComboBox;
class QLabel;
class QRadioButton;
class QTreeWidget;
class QTreeWidgetItem;
class QTableWidget;
class QPushButton;

class CSearchReplaceDlg : public CDialog, public IFindReplaceWindow {
 public:
  static constexpr UINT kTemplateId = 30100;
  static constexpr int kMinWidth = 520;
  static constexpr int kMinHeight = 301;
  enum EControl {
    kFindText = 30105,
    kReplaceText = 30106,
    kMatchCase = 30107,
    kWholeWords = 30108,
    kCurrentSelection = 30109,
    kAllItems = 30110,
    kFind = 30101,
    kReplace = 30102,
    kReplaceAll = 30103,
    kClose = 30104,
    kGotoNext = 31111,
    kFoundCount = 30114,
    kResults = 30115,
    kTree = 31120,
    kSelectAll = 31126,
    kSelectNone = 31127,
    kSelectInvert = 31128,
    kStringsOnly = 31129,
  };

  // backup may be null: a Yes then exports nothing.
  CSearchReplaceDlg(COPCDocument& document, IConfigurationBackup* backup, QWidget* parent = nullptr);
  ~CSearchReplaceDlg() override;

  // IFindReplaceWindow
  void Show() override;
  void Hide() override { hide(); }
  // The tree again, for the document's new current level.
  void OnLevelChanged() override { BuildTree(); }

  void Find();
  void Replace();
  void ReplaceAll();
  void GotoNext();

  const CSearchResultList& GetResults() const { return m_results; }
  const CSearchItemList& GetKinds() const { return m_kinds; }

 protected:
  // Yes (6), No (7), Never (4) or Cancel (2).
  virtual int AskBackup();

 private:
  void BuildKinds();
  void ReadControls();
  static void FillHistory(QComboBox* box, const CSearchStringList& history);
  void BuildTree();
  void FillResults();
  void SelectRow(int row);
  void UpdateReplaceButton();
  bool PrepareReplace();
  void OnAreaChanged();
  void OnTick(QTreeWidgetItem* node);
  void SetTicks(int mode);
  bool InScope(const CSearchItem& kind) const;
  // The table a kind must lie below to be shown; null for none.
  CDataAccessBase* ScopeTable() const;
  // The level a walk starts from, or null when the current item alone is searched.
  CTagLevel* StartLevel(bool& itemAlone) const;

  COPCDocument& m_document;
  IConfigurationBackup* m_backup;
  QComboBox* m_findCombo;
  QComboBox* m_replaceCombo;
  QCheckBox* m_matchCaseBox;
  QCheckBox* m_wholeWordsBox;
  QRadioButton* m_selectionRadio;
  QRadioButton* m_allRadio;
  QTreeWidget* m_tree;
  QTableWidget* m_list;
  QLabel* m_count;
  QPushButton* m_replaceButton;
  std::string m_findText;
  std::string m_replaceText;
  CFindSettings m_settings;
  std::vector<UINT> m_objectTypes;
  CSearchResultList m_results;
  DWORD m_currentResult = 0;
  CSearchItemList m_kinds;
  BOOL m_askBackup = TRUE;
  bool m_building = false;
};
