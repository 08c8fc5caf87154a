#pragma once
// The base of every object form below the list: which item the form shows and when it reads it
// again, telling a user's change from the form's own loading, the Apply, Reset and Add New
// buttons, and handing the edit to the document and back. The form never writes the database:
// it fills the item's edit buffer and the document saves the row (SaveItemEdit).
//
// A derived form builds its controls in its constructor (each named by its control id), lists its
// column exchanges in DBExchange, moves members to and from the controls in DoDataExchange with
// its limits, and keeps its enable rules. Only user input counts as a change: controls report the
// signals that only the user raises (an edit's textEdited, a button's clicked, a combo's
// activated), and the form's loading runs with a guard besides. The wheel turns a combo box only
// while it has the keyboard focus; over one without it, the wheel scrolls the form, so scrolling
// down a form never changes a setting on the way.

#include <QPoint>
#include <QPointer>
#include <QString>
#include <functional>
#include <initializer_list>
#include <memory>
#include <utility>

#include "configurator/document/RowKey.h"
#include "configurator/ui/frame/DMInsertList.h"
#include "platform/ui/ImageList.h"
#include "platform/ui/View.h"

class CDBExchange;
class CDataExchange;
class COPCDocument;
class CTagItem;
class QCheckBox;
class QComboBox;
class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QScrollArea;
class QAction;

class CTagView : public CView {
 public:
  enum : int {
    kNameControl = 1299,
    kIconControl = 50354,
    kApplyButton = 40200,
    kResetButton = 40201,
    kAddNewButton = 40202,
  };

  explicit CTagView(UINT templateId = 0);
  ~CTagView() override;

  UINT GetTemplateId() const { return m_templateId; }
  // The handle of the item the form holds, 0 for none.
  DWORD GetShownItem() const { return m_shownItem; }
  // The class name the schema gives its tables' form; the base is the form of none.
  virtual const char* GetFormClassName() const { return ""; }

  BOOL ApplyChanges();
  void CancelChanges();
  void UpdateButtons();

  virtual void Refresh();
  virtual void OnControlChanged();
  virtual void DBExchange(CDBExchange&) {}
  virtual int GetNameControlID() { return kNameControl; }
  virtual void OnButtonsUpdated(BOOL, BOOL) {}
  // Members to controls (save FALSE) or back with validation; FALSE when a value was refused.
  virtual BOOL UpdateFormData(BOOL save);
  virtual BOOL UseLargeIcons() { return FALSE; }
  virtual BOOL UseSelectedImage() { return FALSE; }
  virtual BOOL FocusNewItem() { return TRUE; }
  virtual BOOL IsFormForItem(CTagItem* item, COPCDocument* document);
  virtual void OnSaveFailed() {}

  void OnInitialUpdate() override;
  void OnUpdate(CViewBase* sender, LONG_PTR hint, CObject* hintObject) override;

  // The context menu (24624) at point of the form, (-1, -1) from the keyboard; its commands go to
  // the main frame. Tracking is replaceable (tests choose an entry or none).
  void ShowContextMenu(QPoint point);
  using MenuTracker = std::function<QAction*(QMenu&, QPoint)>;
  void SetMenuTracker(MenuTracker tracker) { m_tracker = std::move(tracker); }

  // ---- building the form ----
  // Where a form puts its controls, below the name.
  QGridLayout* GetBody() const { return m_pBody; }
  QWidget* Control(int id) const;
  QLineEdit* AddEdit(QGridLayout* layout, int row, int id, const QString& label);
  QCheckBox* AddCheck(QGridLayout* layout, int row, int id, const QString& text);
  QComboBox* AddCombo(QGridLayout* layout, int row, int id, const QString& label);
  // A titled group of radio buttons (id, text), one under the other; a long group goes on in
  // further columns of at most rows buttons (0: one column).
  QGroupBox* AddRadioGroup(const QString& title, std::initializer_list<std::pair<int, const char*>> buttons,
                           int rows = 0);
  // Makes control's user changes count as changes of the form; a combo box takes the wheel only
  // while it has the focus (and no longer takes the focus from the wheel).
  void Watch(QWidget* control);
  // Runs rule after each click on the buttons of ids (after the click counted as a change).
  void OnClicks(std::initializer_list<int> ids, const std::function<void()>& rule);

  // ---- enable rules ----
  bool IsChecked(int id) const;
  // Sets a check box or radio button as the form's own doing: no change of the form.
  void SetChecked(int id, bool checked);
  void EnableControl(int id, bool enabled);

 protected:
  virtual void DoDataExchange(CDataExchange*) {}
  // Hands the wheel over a watched control that lacks the focus to the form's scroll area.
  bool eventFilter(QObject* watched, QEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  COPCDocument* GetOPCDocument() const;

 private:
  BOOL ExchangeWithItem(BOOL save, BOOL fillPass);
  void ShowSelectedItem();
  void OnItemSaved(CTagItem* item, BOOL changed);
  void OnAddNew();
  void OnUserChange();
  void FocusFirstControl();
  CTagItem* GetShownTagItem() const;
  void MapEditCommands();
  // The focus came into the form (or left it): the form is the frame's active view and its key
  // table stands in for the frame's, which comes back when the focus leaves.
  void OnActivate(bool active);
  // The shown object's picture in the icon control.
  void UpdateIcon();
  // A button going off with the focus on it gives the focus back to the control the user was in,
  // the form staying where it is: left to itself, the focus would move on to the form's first
  // control and scroll the form there.
  void ReturnFocusToLastControl();

  UINT m_templateId;
  QScrollArea* m_pScroll = nullptr;
  QGridLayout* m_pBody = nullptr;
  QLabel* m_pIcon = nullptr;
  std::unique_ptr<CImageList> m_pImages;
  QPushButton* m_pApply = nullptr;
  QPushButton* m_pReset = nullptr;
  QPushButton* m_pAddNew = nullptr;
  // The control of the form that last had the focus.
  QPointer<QWidget> m_pLastControl;
  BOOL m_bInitialised = FALSE;
  DWORD m_shownItem = 0;
  // The row of the object last shown: its handle goes when the tree is read again, its location path
  // with a rename or a move, here or elsewhere.
  SRowKey m_shownRow;
  BOOL m_bApplying = FALSE;
  BOOL m_bReadOnlyNoticeShown = FALSE;
  // Set while the form itself writes its controls.
  BOOL m_bLoading = FALSE;
  CDMInsertList m_insertMenu;
  MenuTracker m_tracker;
  // The frame's key table while the form's is in force; 0 otherwise.
  UINT m_savedAccelerators = 0;
};
