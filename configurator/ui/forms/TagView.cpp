/*
 * Holds what the object forms share: a scrolling body with icon and name, the three buttons, the
 * watch on user changes and the path between an item and the controls. Loading goes from item to
 * members to controls, and applying goes back the same way before the document saves. The
 * document's modified flag says whether the form holds a change; UpdateButtons turns it into the
 * item's edit state and the state of the buttons. Hints and user changes count only after
 * OnInitialUpdate, and hints are passed over while ApplyChanges runs.
 */
#include "configurator/ui/forms/TagView.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QContextMenuEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <cstring>
#include <exception>
#include <utility>

#include "configurator/database/UserException.h"
#include "configurator/document/OPCDocument.h"
#include "configurator/document/TagItem.h"
#include "configurator/ui/frame/AcceleratorTable.h"
#include "configurator/ui/forms/DBExchange.h"
#include "configurator/ui/views/ObjectIconCache.h"
#include "configurator/ui/frame/OPCMainFrame.h"
#include "configurator/ui/app/Pictures.h"
#include "configurator/ui/app/resource.h"
#include "platform/kernel/text.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/DialogTexts.h"
#include "platform/ui/WaitCursor.h"
#include "platform/ui/core/CmdUI.h"
#include "platform/ui/core/MessageBox.h"
#include "platform/ui/core/StringTable.h"
#include "platform/ui/core/framework.h"

namespace {

constexpr UINT kReadOnlyMessage = 50245;
constexpr UINT kCommandNew = 40102;

// Menu 24624 "DialogPopupMenu"; 0 is a separator.
constexpr struct {
  UINT id;
  const char* text;
} kContextMenu[] = {
    {kCommandNew, "New"},
    {0, nullptr},
    {ID_EDIT_RENAME, "&Rename"},
    {ID_EDIT_MULTIPLY, "&Multiply..."},
    {0, nullptr},
    {ID_EDIT_DELETE, "&Delete"},
    {0, nullptr},
    {ID_EDIT_CUT, "Cu&t"},
    {ID_EDIT_COPY, "&Copy"},
    {ID_EDIT_PASTE, "&Paste"},
    {0, nullptr},
    {59409, "Lar&ge Icons\tF7"},
    {59408, "Sm&all Icons\tF8"},
    {59410, "&List\tF9"},
    {59411, "&Details\tF10"},
    {0, nullptr},
    {40042, "D&ialog view\tF11"},
    {40043, "&Monitor view\tF12"},
};
constexpr UINT kReloadQuestion = 50209;

// A form whose flag guards its loading for as long as it lives.
class CLoadingGuard {
 public:
  // Puts back the value it found rather than FALSE, so a guard inside another leaves the flag set
  // until the outer one ends. The flag is held by reference and must outlive the guard.
  explicit CLoadingGuard(BOOL& flag) : m_flag(flag), m_previous(flag) { m_flag = TRUE; }
  ~CLoadingGuard() { m_flag = m_previous; }
  CLoadingGuard(const CLoadingGuard&) = delete;
  CLoadingGuard& operator=(const CLoadingGuard&) = delete;

 private:
  BOOL& m_flag;
  BOOL m_previous;
};

}  // namespace

CTagView::CTagView(UINT templateId) : m_templateId(templateId) {
  setObjectName(QString::number(templateId));
  // The controls scroll when the pane is smaller than the form, so they are never squeezed onto
  // each other; the buttons stay in sight below them.
  auto* frame = new QVBoxLayout(this);
  frame->setContentsMargins(0, 0, 0, 0);
  m_pScroll = new QScrollArea(this);
  m_pScroll->setFrameShape(QFrame::NoFrame);
  m_pScroll->setWidgetResizable(true);
  // The controls take the focus; the area follows it (see the focus handling below).
  m_pScroll->setFocusPolicy(Qt::NoFocus);
  auto* content = new QWidget(m_pScroll);
  m_pScroll->setWidget(content);
  frame->addWidget(m_pScroll, 1);
  auto* outer = new QVBoxLayout(content);
  auto* top = new QGridLayout;
  m_pIcon = new QLabel(this);
  CDialog::SetControlId(m_pIcon, kIconControl);
  m_pIcon->setFixedSize(32, 32);
  top->addWidget(m_pIcon, 0, 0);
  // The icon takes column 0 of the name row: the label and edit follow it.
  AddEdit(top, 0, kNameControl, QStringLiteral("&Name:"));
  // Joining outer's layout moves the icon, caption and edit from the form to the scrolled content;
  // the wheel handling in eventFilter relies on controls being inside the viewport.
  outer->addLayout(top);
  m_pBody = new QGridLayout;
  outer->addLayout(m_pBody);
  outer->addStretch(1);
  auto* buttons = new QHBoxLayout;
  // The button row lies outside the scrolled content, so it copies the content's margins to line
  // up with it.
  buttons->setContentsMargins(outer->contentsMargins());
  const auto button = [this, buttons](int id, const char* text) {
    auto* pushButton = new QPushButton(QString::fromUtf8(text), this);
    CDialog::SetControlId(pushButton, id);
    // With autoDefault on, a focused Reset or Add New would take Enter for itself instead of
    // leaving it to Apply.
    pushButton->setAutoDefault(false);
    buttons->addWidget(pushButton);
    // A click takes the route of a command, so the handlers mapped below serve both.
    connect(pushButton, &QPushButton::clicked, this, [this, id] { OnCmdMsg(id, Call::Execute, nullptr); });
    return pushButton;
  };
  m_pApply = button(kApplyButton, "&Apply");
  m_pApply->setDefault(true);
  m_pReset = button(kResetButton, "&Reset");
  m_pAddNew = button(kAddNewButton, "A&dd New");
  buttons->addStretch(1);
  frame->addLayout(buttons);

  // The form ignores the document's hints while it applies, so the buttons are brought up to date
  // here, and only after a successful save.
  MapCommand(kApplyButton, [this] {
    if (ApplyChanges()) UpdateButtons();
  });
  MapCommand(kResetButton, [this] { CancelChanges(); });
  MapCommand(kAddNewButton, [this] { OnAddNew(); });
  MapCommand(ID_EDIT_RENAME, [this] {
    if (auto* edit = qobject_cast<QLineEdit*>(Control(GetNameControlID())); edit != nullptr) {
      edit->setFocus(Qt::OtherFocusReason);
      edit->selectAll();
    }
  });
  // Plays a Delete press and release to the focused widget, so that in a text box the command
  // deletes the selection or a character.
  MapCommand(ID_EDIT_DELETE_KEY, [] {
    QWidget* focus = QApplication::focusWidget();
    if (focus == nullptr) return;
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Delete, Qt::NoModifier);
    QApplication::sendEvent(focus, &press);
    QApplication::sendEvent(focus, &release);
  });
  MapEditCommands();
  // Both ends of the move are compared: focus passing between two controls of this form leaves its
  // activation alone, and only entering or leaving calls OnActivate.
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget* previous, QWidget* now) {
    const bool was = previous != nullptr && isAncestorOf(previous);
    const bool is = now != nullptr && isAncestorOf(now);
    if (was != is) OnActivate(is);
    // A control given the focus (a refused value, a tab) is scrolled into sight. Not one the mouse
    // is pressing: it is in sight where it was pressed, and scrolling would move it from under the
    // pointer, so that the release lands elsewhere and the click is lost.
    if (is && m_pScroll->widget()->isAncestorOf(now)) {
      // The buttons lie outside the scrolled content and are not remembered, so
      // ReturnFocusToLastControl goes back to a field.
      m_pLastControl = now;
      if (QApplication::mouseButtons() == Qt::NoButton) m_pScroll->ensureWidgetVisible(now);
    }
  });
}

CTagView::~CTagView() {
  // Cut before the children are destroyed: that can move the focus, and the handler would then run
  // on a form half taken down.
  disconnect(qApp, nullptr, this, nullptr);
  OnActivate(false);
}

// A saved table other than 0 marks the form as active. Repeated calls therefore do nothing, and
// the table kept is the one the frame had before the form, not the form's own. Focus changes,
// hiding and destruction can all call this in any order.
void CTagView::OnActivate(bool active) {
  auto* frame = dynamic_cast<COPCMainFrame*>(window());
  if (frame == nullptr) return;
  if (active && m_savedAccelerators == 0) {
    frame->SetActiveView(this);
    m_savedAccelerators = frame->SetAcceleratorTable(CAcceleratorTable::kForm);
  } else if (!active && m_savedAccelerators != 0) {
    frame->SetAcceleratorTable(m_savedAccelerators);
    m_savedAccelerators = 0;
  }
}

void CTagView::contextMenuEvent(QContextMenuEvent* event) {
  // The point (-1, -1) marks a menu asked for by keyboard, which has no pointer position to open
  // at.
  ShowContextMenu(event->reason() == QContextMenuEvent::Keyboard ? QPoint(-1, -1) : event->pos());
}

void CTagView::ShowContextMenu(QPoint point) {
  COPCDocument* document = GetOPCDocument();
  CTagItem* item = GetShownTagItem();
  auto* frame = dynamic_cast<CFrameWnd*>(window());
  if (document == nullptr || item == nullptr || item->GetTable() == nullptr || frame == nullptr) return;
  QMenu menu;
  for (const auto& entry : kContextMenu) {
    if (entry.id == 0) {
      menu.addSeparator();
      continue;
    }
    QAction* action = menu.addAction(QString::fromUtf8(entry.text));
    action->setData(entry.id);
    action->setObjectName(QString::number(entry.id));
    // The frame is asked for the state of each command because it is also the frame that runs the
    // chosen one.
    CCmdUI ui(entry.id);
    ui.DoUpdate(frame, TRUE);
    action->setEnabled(ui.m_bEnabled != FALSE);
  }
  // m_insertMenu outlives the local menu it was attached to on an earlier call. It is taken apart
  // and made anew each time, with the table and schema of the item shown now set before Build.
  m_insertMenu.UnregisterIds();
  m_insertMenu.DestroyPopup();
  m_insertMenu.CreatePopup();
  m_insertMenu.Attach(&menu);
  m_insertMenu.SetTableName(item->GetTable()->TableName.c_str());
  m_insertMenu.SetSchema(&document->GetDBAccess().GetSchema());
  m_insertMenu.Build();
  const QPoint at = mapToGlobal(point == QPoint(-1, -1) ? QPoint(0, 0) : point);
  // A tracker, when set, takes the place of exec and returns the chosen action itself.
  QAction* chosen = m_tracker ? m_tracker(menu, at) : menu.exec(at);
  // A menu closed without a choice gives null, and an action without data names no command;
  // neither runs anything.
  if (chosen != nullptr && chosen->data().isValid()) frame->ExecuteCommand(chosen->data().toUInt());
}

void CTagView::keyPressEvent(QKeyEvent* event) {
  // Enter in a control that leaves it alone presses the default button, as in a dialog.
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  // Enter on the keypad carries KeypadModifier, which is masked out here; Enter with Shift, Ctrl
  // or Alt goes on to CView. Plain Enter ends here even while Apply is disabled.
  if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    if (m_pApply->isEnabled()) m_pApply->click();
    return;
  }
  CView::keyPressEvent(event);
}

void CTagView::hideEvent(QHideEvent* event) {
  // The accelerators go back on hiding, without waiting for the focus to move elsewhere.
  OnActivate(false);
  CView::hideEvent(event);
}

// ---- building ----

QWidget* CTagView::Control(int id) const { return FindControl(this, id); }

QLineEdit* CTagView::AddEdit(QGridLayout* layout, int row, int id, const QString& label) {
  auto* edit = new QLineEdit(this);
  CDialog::SetControlId(edit, id);
  auto* caption = new QLabel(label, this);
  caption->setBuddy(edit);
  // In the name row the icon holds column 0, so caption and edit go to columns 1 and 2; in a row
  // still empty they go to 0 and 1.
  const int column = layout->itemAtPosition(row, 0) != nullptr ? 1 : 0;
  layout->addWidget(caption, row, column);
  layout->addWidget(edit, row, column + 1);
  Watch(edit);
  return edit;
}

QCheckBox* CTagView::AddCheck(QGridLayout* layout, int row, int id, const QString& text) {
  auto* check = new QCheckBox(text, this);
  CDialog::SetControlId(check, id);
  // A check box carries its own text, so it spans the caption and edit columns.
  layout->addWidget(check, row, 0, 1, 2);
  Watch(check);
  return check;
}

QComboBox* CTagView::AddCombo(QGridLayout* layout, int row, int id, const QString& label) {
  auto* combo = new QComboBox(this);
  CDialog::SetControlId(combo, id);
  // Without a label column 0 stays empty and the combo box still lines up with the others in
  // column 1.
  if (!label.isEmpty()) {
    auto* caption = new QLabel(label, this);
    caption->setBuddy(combo);
    layout->addWidget(caption, row, 0);
  }
  layout->addWidget(combo, row, 1);
  Watch(combo);
  return combo;
}

// Fills column by column: with 4 rows, the button at index 5 lands in row 1 of column 1. With rows
// at 0 or below, all buttons form one column. Having the group box as parent makes the radios
// exclusive within this group only. The caller still has to place the returned group in a layout.
QGroupBox* CTagView::AddRadioGroup(const QString& title, std::initializer_list<std::pair<int, const char*>> buttons,
                                   int rows) {
  auto* group = new QGroupBox(title, this);
  auto* layout = new QGridLayout(group);
  const int perColumn = rows > 0 ? rows : static_cast<int>(buttons.size());
  int index = 0;
  for (const auto& [id, text] : buttons) {
    auto* radio = new QRadioButton(QString::fromUtf8(text), group);
    CDialog::SetControlId(radio, id);
    layout->addWidget(radio, index % perColumn, index / perColumn);
    ++index;
    Watch(radio);
  }
  return group;
}

// Line edits, buttons and combo boxes are watched through signals that setText, setChecked and
// setCurrentIndex do not set off, so filling them from code does not count as a user's change.
void CTagView::Watch(QWidget* control) {
  if (auto* edit = qobject_cast<QLineEdit*>(control)) {
    connect(edit, &QLineEdit::textEdited, this, [this] { OnUserChange(); });
  } else if (auto* text = qobject_cast<QPlainTextEdit*>(control)) {
    // A plain text edit has no user-only signal: the loading guard tells the form's own writes.
    connect(text, &QPlainTextEdit::textChanged, this, [this] { OnUserChange(); });
  } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
    connect(button, &QAbstractButton::clicked, this, [this] { OnUserChange(); });
  } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
    connect(combo, &QComboBox::activated, this, [this] { OnUserChange(); });
    // The wheel changes a combo box wherever the pointer passes over it, and by default gives it
    // the focus as it turns; clicks and Tab still give it the focus.
    combo->setFocusPolicy(Qt::StrongFocus);
    combo->installEventFilter(this);
  }
}

// Turns the wheel over a watched control without the focus into scrolling of the form, so that
// passing over a combo box does not change its value. A control with the focus keeps the wheel.
bool CTagView::eventFilter(QObject* watched, QEvent* event) {
  auto* control = qobject_cast<QWidget*>(watched);
  QWidget* viewport = m_pScroll->viewport();
  if (event->type() != QEvent::Wheel || control == nullptr || control->hasFocus() || !viewport->isAncestorOf(control))
    return CView::eventFilter(watched, event);
  // Sent on rather than ignored: Qt passes an ignored wheel event to the parents only when it came
  // from the window system.
  const auto* wheel = static_cast<QWheelEvent*>(event);
  // The position is translated to the viewport's coordinates, since the viewport is the new
  // receiver; the rest is copied unchanged.
  QWheelEvent scroll(control->mapTo(viewport, wheel->position()), wheel->globalPosition(), wheel->pixelDelta(),
                     wheel->angleDelta(), wheel->buttons(), wheel->modifiers(), wheel->phase(), wheel->inverted(),
                     wheel->source(), wheel->pointingDevice());
  QCoreApplication::sendEvent(viewport, &scroll);
  // True ends the event here, so the control under the pointer does not see it.
  return true;
}

// Qt calls slots in the order they were connected. A button made by the Add methods was watched
// first, so OnUserChange has run before the rule reads the buttons, and on a read-only document it
// has already reloaded them. Ids without a button are skipped.
void CTagView::OnClicks(std::initializer_list<int> ids, const std::function<void()>& rule) {
  for (const int id : ids) {
    if (auto* button = qobject_cast<QAbstractButton*>(Control(id))) connect(button, &QAbstractButton::clicked, this, rule);
  }
}

// An id without a button counts as unchecked.
bool CTagView::IsChecked(int id) const {
  const auto* button = qobject_cast<const QAbstractButton*>(Control(id));
  return button != nullptr && button->isChecked();
}

void CTagView::SetChecked(int id, bool checked) {
  if (auto* button = qobject_cast<QAbstractButton*>(Control(id))) button->setChecked(checked);
}

void CTagView::EnableControl(int id, bool enabled) {
  if (QWidget* control = Control(id)) control->setEnabled(enabled);
}

// Changes made before OnInitialUpdate, or by either exchange while its guard is alive, are the
// form's own and are dropped.
void CTagView::OnUserChange() {
  if (m_bInitialised && !m_bLoading) OnControlChanged();
}

// ---- the shown item ----

COPCDocument* CTagView::GetOPCDocument() const { return dynamic_cast<COPCDocument*>(GetDocument()); }

// The item is kept as a handle and looked up on each call, with 0 for no item, so no pointer is
// held between calls. Callers must be ready for null.
CTagItem* CTagView::GetShownTagItem() const {
  COPCDocument* document = GetOPCDocument();
  return document != nullptr && m_shownItem != 0 ? document->GetDBAccess().FindItem(m_shownItem) : nullptr;
}

BOOL CTagView::IsFormForItem(CTagItem* item, COPCDocument*) {
  // A table names its form by class name. The comparison is exact, case included, so the text must
  // equal what GetFormClassName returns.
  return item != nullptr && item->GetTable() != nullptr && item->GetTable()->FormViewClass != nullptr &&
                 std::strcmp(item->GetTable()->FormViewClass, GetFormClassName()) == 0
             ? TRUE
             : FALSE;
}

void CTagView::OnInitialUpdate() {
  // Forms are made again when the language changes, so this is where their texts switch.
  TranslateDialogTexts(*this);
  // Hints that came earlier were ignored, which is why the selected item is fetched right after
  // this.
  m_bInitialised = TRUE;
  ShowSelectedItem();
}

void CTagView::OnUpdate(CViewBase*, LONG_PTR hint, CObject* hintObject) {
  // A hint from the form's own save would otherwise reload the controls while ApplyChanges is
  // still at work.
  if (!m_bInitialised || m_bApplying) return;
  switch (hint) {
    case COPCDocument::kHintCurrentItemChanged:
    case COPCDocument::kHintFrame:
      ShowSelectedItem();
      break;
    case COPCDocument::kHintItemSaved:
    case COPCDocument::kHintNothingWritten:
      OnItemSaved(dynamic_cast<CTagItem*>(hintObject), hint == COPCDocument::kHintItemSaved ? TRUE : FALSE);
      break;
    default:
      break;
  }
}

void CTagView::ShowSelectedItem() {
  const DWORD previous = m_shownItem;
  // Cleared first, so that an early return, with nothing selected or an item of another form,
  // leaves the form showing no item.
  m_shownItem = 0;
  m_bReadOnlyNoticeShown = FALSE;
  COPCDocument* document = GetOPCDocument();
  CTagItem* item = document != nullptr ? document->GetSelectedItem() : nullptr;
  if (item == nullptr || !IsFormForItem(item, document)) return;
  m_shownItem = item->GetHandle();
  // The object the controls hold a change of, shown again with the change still pending: the views
  // arranged anew, its subtree read again, or the whole tree, after which the document edits the
  // object read again. The controls keep what was typed.
  const SRowKey row = document->GetRowKey(item);
  // Either match means the same object: the handle while the item stays in the tree, the row key
  // when it was read again under another handle. An invalid key is not compared, as objects
  // without a row would otherwise pass for one another.
  const bool pending = m_pApply->isEnabled() && document->IsModified() && item->GetState() == CTagItem::kEdited &&
                       (m_shownItem == previous || (row.IsValid() && row == m_shownRow));
  m_shownRow = row;
  if (pending) {
    UpdateButtons();
    UpdateIcon();
    return;
  }
  // Another item's form opens at its top, not where the form was left for the one before; the focus
  // given below scrolls only to a control out of sight.
  if (m_shownItem != previous) {
    m_pScroll->horizontalScrollBar()->setValue(0);
    m_pScroll->verticalScrollBar()->setValue(0);
  }
  Refresh();
  // A new object can be typed into at once, unless the form declines through FocusNewItem or is
  // not visible.
  if (FocusNewItem() && item->GetState() == CTagItem::kNew && isVisible()) {
    if (auto* frame = dynamic_cast<CFrameWnd*>(window()); frame != nullptr) frame->SetActiveView(this);
    FocusFirstControl();
  }
}

void CTagView::FocusFirstControl() {
  // The focus chain is a ring, so the walk ends when it comes back to the form. It also passes
  // through widgets of other views, which isAncestorOf rules out.
  for (QWidget* widget = nextInFocusChain(); widget != nullptr && widget != this; widget = widget->nextInFocusChain()) {
    if (!isAncestorOf(widget) || !widget->isEnabled() || !widget->isVisibleTo(this) ||
        (widget->focusPolicy() & Qt::TabFocus) == 0)
      continue;
    widget->setFocus(Qt::TabFocusReason);
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) edit->selectAll();
    return;
  }
}

void CTagView::Refresh() {
  COPCDocument* document = GetOPCDocument();
  if (document == nullptr) return;
  // The flag must be cleared before UpdateButtons, which then cancels the item's edit in the
  // document; the exchange below reads the item after that.
  document->SetModifiedFlag(FALSE);
  UpdateButtons();
  UpdateIcon();
  // The item fills the members, the members fill the controls, and a second pass over the item
  // runs with fillPass set once the controls have their values. A failed step stops the rest.
  if (ExchangeWithItem(FALSE, FALSE) && UpdateFormData(FALSE)) ExchangeWithItem(FALSE, TRUE);
}

void CTagView::UpdateIcon() {
  COPCDocument* document = GetOPCDocument();
  CTagItem* item = GetShownTagItem();
  if (document == nullptr) return;
  // The image list is loaded on first use and kept for the life of the form.
  if (m_pImages == nullptr) {
    const CBitmapDef& pictures = document->GetBitmapDef();
    if (UseLargeIcons())
      LoadImageListBitmap(m_pImages, pictures.LargeBitmapId, pictures.LargeImageWidth, pictures.LargeMaskColor);
    else
      LoadImageListBitmap(m_pImages, pictures.SmallBitmapId, pictures.SmallImageWidth, pictures.SmallMaskColor);
  }
  QPixmap picture;
  if (item != nullptr && m_pImages != nullptr) {
    const auto [image, selected] = CObjectIconCache::ImagesOf(*document, *item);
    // A negative selected index means there is no separate picture for the selected state, and the
    // plain one is used. Without an item the empty pixmap clears the label.
    picture = m_pImages->GetImage(UseSelectedImage() && selected >= 0 ? selected : image);
  }
  m_pIcon->setPixmap(picture);
}

// Runs DBExchange between the item and the members, in the direction given by save. Without an
// item, or when an exception ends the exchange, it returns FALSE and callers go no further;
// members exchanged before the exception keep their new values.
BOOL CTagView::ExchangeWithItem(BOOL save, BOOL fillPass) {
  CLoadingGuard guard(m_bLoading);
  CDBExchange exchange(GetOPCDocument(), save, fillPass, GetShownTagItem());
  if (exchange.m_pItem == nullptr) return FALSE;
  try {
    DBExchange(exchange);
    return TRUE;
  } catch (const CUserException&) {
    // No message is shown from here, unlike for the other exceptions below.
    return FALSE;
  } catch (const std::exception& error) {
    const std::string text = error.what();
    AfxMessageBox(text.empty() ? std::wstring(L"Internal application error.") : platform::text::ToWide(text),
                  MB_ICONEXCLAMATION);
    return FALSE;
  }
}

BOOL CTagView::UpdateFormData(BOOL save) {
  // Plain text edits report writes by code too, so without the guard loading one would mark the
  // document as modified.
  CLoadingGuard guard(m_bLoading);
  return RunDataExchange(this, save, [this](CDataExchange* pDX) { DoDataExchange(pDX); });
}

// ---- changes and buttons ----

void CTagView::OnControlChanged() {
  COPCDocument* document = GetOPCDocument();
  // Only the first change has work to do; once the flag is set, the edit has begun and the buttons
  // are right.
  if (document == nullptr || document->IsModified()) return;
  if (document->IsReadOnly()) {
    if (!m_bReadOnlyNoticeShown) {
      // Set before the box opens, so that a further change while it is up does not open another.
      // ShowSelectedItem clears it, so the notice can come once for each showing of an item.
      m_bReadOnlyNoticeShown = TRUE;
      AfxMessageBox(kReadOnlyMessage, MB_ICONERROR);
    }
    // For a stored item this reloads the controls, which undoes what was typed.
    CancelChanges();
    return;
  }
  document->SetModifiedFlag(TRUE);
  UpdateButtons();
}

void CTagView::UpdateButtons() {
  COPCDocument* document = GetOPCDocument();
  CTagItem* item = GetShownTagItem();
  if (document == nullptr || item == nullptr) return;
  const BOOL isNew = item->GetState() == CTagItem::kNew ? TRUE : FALSE;
  const BOOL changed = document->IsModified();
  // A stored item with a change begins an edit, and an edited one without a change gives it up. A
  // new item matches neither branch: it stays new until it is saved or cancelled.
  if (changed && item->GetState() == CTagItem::kStored) {
    document->BeginItemEdit(item, this);
  } else if (!changed && item->GetState() == CTagItem::kEdited) {
    document->CancelItemEdit(item, this);
  }
  const bool pending = changed || isNew;
  const bool readOnly = document->IsReadOnly() != FALSE;
  // An unchanged stored item enables Add New alone; a changed or new one enables Apply and Reset;
  // a read-only document enables none of them.
  const std::pair<QPushButton*, bool> states[] = {
      {m_pApply, !readOnly && pending}, {m_pReset, !readOnly && pending}, {m_pAddNew, !readOnly && !pending}};
  for (const auto& [button, enabled] : states) {
    // Qt passes the focus on when a focused widget is disabled, so it is moved to the last field
    // used before that happens.
    if (!enabled && button->hasFocus()) ReturnFocusToLastControl();
    button->setEnabled(enabled);
  }
  OnButtonsUpdated(isNew, changed);
}

void CTagView::ReturnFocusToLastControl() {
  if (m_pLastControl == nullptr || !m_pLastControl->isEnabled() || !m_pLastControl->isVisible()) return;
  QScrollBar* horizontal = m_pScroll->horizontalScrollBar();
  QScrollBar* vertical = m_pScroll->verticalScrollBar();
  const int x = horizontal->value();
  const int y = vertical->value();
  m_pLastControl->setFocus(Qt::OtherFocusReason);
  // Taking the focus can make the focusChanged handler scroll the field into sight; putting the
  // positions back keeps the form where the user had it.
  horizontal->setValue(x);
  vertical->setValue(y);
}

BOOL CTagView::ApplyChanges() {
  CWaitCursor wait;
  COPCDocument* document = GetOPCDocument();
  CTagItem* item = GetShownTagItem();
  if (document == nullptr || item == nullptr) return FALSE;
  // The controls go to the members and the members to the item. If either step refuses, nothing is
  // saved and the controls are left as they are.
  if (!UpdateFormData(TRUE) || !ExchangeWithItem(TRUE, FALSE)) return FALSE;
  m_bApplying = TRUE;
  const BOOL saved = document->SaveItemEdit(item, this, TRUE);
  BOOL result = FALSE;
  if (saved) {
    // A new object has its row once stored; the saved hint passes the form by while it applies.
    m_shownRow = document->GetRowKey(GetShownTagItem());
    // Read back from the item, so that the controls show what it holds after the save.
    result = ExchangeWithItem(FALSE, FALSE) && UpdateFormData(FALSE) ? TRUE : FALSE;
    UpdateIcon();
  } else {
    // Only the members are read again; the controls are not refilled, so what was typed can be
    // corrected and applied again.
    ExchangeWithItem(FALSE, FALSE);
    OnSaveFailed();
  }
  m_bApplying = FALSE;
  return result;
}

void CTagView::CancelChanges() {
  COPCDocument* document = GetOPCDocument();
  CTagItem* item = GetShownTagItem();
  if (document == nullptr || item == nullptr) return;
  // A new item has no stored values to return to, so it is withdrawn as a whole; a stored or
  // edited one is loaded again.
  if (item->GetState() == CTagItem::kNew) {
    document->SetModifiedFlag(FALSE);
    document->CancelItemEdit(item, nullptr);
  } else {
    Refresh();
  }
}

void CTagView::OnAddNew() {
  COPCDocument* document = GetOPCDocument();
  CTagItem* item = GetShownTagItem();
  if (document == nullptr || item == nullptr || item->GetTable() == nullptr) return;
  // The new object becomes a sibling of the shown one, with the same parent and type.
  CTagItem* created = document->InsertNewItem(item->GetParent(), item->GetTable()->ObjectTypeId);
  // If the document does not move to the new object, it is withdrawn rather than left behind
  // unshown.
  if (created != nullptr && !document->SetCurrentLevel(created->GetHandle(), nullptr, TRUE))
    document->CancelItemEdit(created, nullptr);
}

void CTagView::OnItemSaved(CTagItem* item, BOOL changed) {
  COPCDocument* document = GetOPCDocument();
  if (document == nullptr || item == nullptr || item->GetHandle() != m_shownItem || !isVisible()) return;
  m_shownRow = document->GetRowKey(item);
  // Apply's state tells whether the form holds unsaved values, since the document's flag no longer
  // does.
  const bool pending = m_pApply->isEnabled();
  // Without unsaved values the reload needs no question; with them the user decides, because
  // Refresh overwrites the controls.
  if (changed && (!pending || AfxMessageBox(kReloadQuestion, MB_YESNO | MB_ICONQUESTION) == IDYES)) {
    Refresh();
  } else if (pending && item->GetState() == CTagItem::kStored) {
    // The form's unsaved values stay an edit of the item, which leaving the form asks for: the
    // save cleared the document's flag.
    document->BeginItemEdit(item, this);
    document->SetModifiedFlag(TRUE);
  }
}

// ---- edit commands ----

namespace {

// Runs act on the focused control of form when it holds text the user edits (a box of one line or
// of many, the edit part of a combo box); false, nothing run, when the focus is in no such control.
// The focus is the window's own, which stays where it was while a menu of the window is open.
template <typename Act>
bool ActOnFocusedText(const QWidget* form, Act act) {
  QWidget* focus = form->window()->focusWidget();
  if (focus == nullptr || !form->isAncestorOf(focus)) return false;
  // An editable combo box holds the focus on behalf of its line edit. One that cannot be edited
  // has a null lineEdit, both casts below then fail and the result is false.
  if (auto* combo = qobject_cast<QComboBox*>(focus)) focus = combo->lineEdit();
  if (auto* line = qobject_cast<QLineEdit*>(focus)) {
    act(*line);
    return true;
  }
  if (auto* lines = qobject_cast<QPlainTextEdit*>(focus)) {
    act(*lines);
    return true;
  }
  return false;
}

}  // namespace

void CTagView::MapEditCommands() {
  for (const UINT id : {ID_EDIT_COPY, ID_EDIT_CUT, ID_EDIT_PASTE}) {
    MapCommand(id, [this, id] {
      // The lambda is generic because QLineEdit and QPlainTextEdit both have copy, cut and paste
      // but share no base class that declares them.
      const bool done = ActOnFocusedText(this, [id](auto& text) {
        if (id == ID_EDIT_COPY) text.copy();
        if (id == ID_EDIT_CUT) text.cut();
        if (id == ID_EDIT_PASTE) text.paste();
      });
      if (done) return;
      auto* frame = dynamic_cast<COPCMainFrame*>(window());
      // With no text box in focus the command is meant for the object, and the tree view receives
      // it.
      if (frame != nullptr && frame->GetTreeView() != nullptr) frame->PostCommandTo(frame->GetTreeView(), id);
    });
    // Makes the same focus test as the command, so the state shown belongs to the target that
    // would act. A text box with nothing selected disables Copy even if the object could be
    // copied.
    MapUpdate(id, [this, id](CCmdUI& ui) {
      const bool text = ActOnFocusedText(this, [&ui, id](const QWidget& control) {
        const QMimeData* clipboard = QApplication::clipboard()->mimeData();
        // Paste needs text on the clipboard; Copy and Cut need a selection, asked for through
        // inputMethodQuery because it works alike for both kinds of text box.
        ui.Enable(id == ID_EDIT_PASTE ? clipboard != nullptr && clipboard->hasText()
                                      : !control.inputMethodQuery(Qt::ImCurrentSelection).toString().isEmpty());
      });
      if (text) return;
      COPCDocument* document = GetOPCDocument();
      CTagItem* item = GetShownTagItem();
      const BOOL allowed = document != nullptr && item != nullptr &&
                           (id == ID_EDIT_PASTE ? document->CanPaste(item) : document->CanCopyItem(item));
      ui.Enable(allowed);
    });
  }
}
