/*
 * Builds a popup of entries that a derived class supplies through GetLastIndex and GetEntry, and
 * records which menu owns each command id. Attach puts the popup in front of its anchor, Build
 * fills it, and Clear empties it and takes its ids out of the entry registry. The ids, string ids
 * and data of the entries lie in three parallel vectors that FindEntry searches. Both registries
 * hold plain pointers, so the destructor takes this menu out of them. A built popup stays as it is
 * until Clear, even when the current object has changed.
 */
#include "configurator/ui/frame/DynaMenuBase.h"

#include <QAction>
#include <QMenu>

#include <algorithm>

#include "configurator/database/DatabaseStrings.h"
#include "configurator/ui/frame/OPCMainFrame.h"
#include "platform/ui/WinApp.h"

namespace {

std::map<UINT, CDynaMenuBase*>& EntryRegistry() {
  static std::map<UINT, CDynaMenuBase*> registry;
  return registry;
}

std::map<UINT, CDynaMenuBase*>& KnownIdRegistry() {
  static std::map<UINT, CDynaMenuBase*> registry;
  return registry;
}

UINT g_poolCursor = CDynaMenuBase::kFirstPooledId;

// The item with the id and the menu that holds it: from the last item to the first, a popup
// searched before the item in front of it.
QAction* FindAnchor(QMenu* menu, UINT id, QMenu*& holder) {
  const QList<QAction*> actions = menu->actions();
  for (auto at = actions.rbegin(); at != actions.rend(); ++at) {
    // An item that opens a popup is searched inside but not matched itself, so an anchor has to be
    // a plain command.
    if (QMenu* popup = (*at)->menu(); popup != nullptr) {
      if (QAction* found = FindAnchor(popup, id, holder); found != nullptr) return found;
    } else if (!(*at)->isSeparator() && (*at)->data().toUInt() == id) {
      holder = menu;
      return *at;
    }
  }
  return nullptr;
}

// The main window when it is the configurator's main frame, which hears of every build and clear.
COPCMainFrame* MainFrame() {
  CWinApp* app = AfxGetApp();
  return app != nullptr ? dynamic_cast<COPCMainFrame*>(app->GetMainWnd()) : nullptr;
}

}  // namespace

CDynaMenuBase::CDynaMenuBase() { CreatePopup(); }

CDynaMenuBase::~CDynaMenuBase() {
  UnregisterIds();
  DestroyPopup();
  // A known id must not lead to a menu that is gone.
  auto& known = KnownIdRegistry();
  std::erase_if(known, [this](const auto& entry) { return entry.second == this; });
}

bool CDynaMenuBase::LoadText(UINT id, std::string& text) { return LoadDatabaseString(id, text); }

void CDynaMenuBase::SetTableName(const char* tableName) {
  m_tableName = tableName != nullptr ? tableName : "";
  if (!m_knownIds) RegisterKnownIds();
}

void CDynaMenuBase::RegisterKnownIds() {
  std::vector<UINT> ids;
  // A refusal leaves m_knownIds unset, so the next SetTableName asks again; after a success
  // SetTableName no longer asks.
  if (!GetKnownIds(ids)) return;
  m_knownIds = TRUE;
  // emplace keeps the first menu that claimed an id, and an id already offered as a built entry is
  // left out.
  for (UINT id : ids)
    if (EntryRegistry().count(id) == 0) KnownIdRegistry().emplace(id, this);
}

BOOL CDynaMenuBase::GetKnownIds(std::vector<UINT>& ids) const {
  ids.clear();
  return FALSE;
}

BOOL CDynaMenuBase::GetEntry(int, std::string& text, void*& data, UINT& commandId, UINT& stringId) {
  text.clear();
  data = nullptr;
  commandId = stringId = 0;
  return FALSE;
}

BOOL CDynaMenuBase::Attach(QMenu* menu) {
  if (menu == nullptr || !m_popup) return FALSE;
  QMenu* holder = nullptr;
  QAction* anchor = FindAnchor(menu, GetAnchorId(), holder);
  if (anchor == nullptr) return FALSE;
  // The anchor stays, grayed and hidden, so that the next attach after a reload finds it again.
  anchor->setEnabled(false);
  anchor->setVisible(false);
  m_popup->setTitle(anchor->text());
  holder->insertMenu(anchor, m_popup.get());
  m_attached = TRUE;
  return TRUE;
}

int CDynaMenuBase::Build() {
  if (!m_popup) CreatePopup();
  if (m_built) return static_cast<int>(m_popup->actions().size());
  const int last = GetLastIndex();
  Clear();
  for (int index = 0; index <= last && last > 0; ++index) {
    std::string text;
    void* data = nullptr;
    UINT commandId = 0, stringId = 0;
    // A refused index leaves no gap, so a position in the three vectors can differ from the index
    // given to GetEntry: with index 0 refused, index 1 lands at position 0.
    if (!GetEntry(index, text, data, commandId, stringId)) continue;
    QAction* action = m_popup->addAction(QString::fromStdString(text));
    action->setData(commandId);
    m_commandIds.push_back(commandId);
    m_stringIds.push_back(stringId);
    m_data.push_back(data);
    EntryRegistry().emplace(commandId, this);
  }
  if (COPCMainFrame* frame = MainFrame()) frame->OnDynaMenuBuilt(this, m_popup.get());
  if (m_popup->actions().isEmpty()) {
    std::string nothing;
    LoadText(kNothingTextId, nothing);
    // Nothing handles it: it says there is nothing to insert, and cannot be chosen.
    QAction* none = m_popup->addAction(QString::fromStdString(nothing));
    none->setData(kNothingId);
    none->setEnabled(false);
  }
  m_built = TRUE;
  return static_cast<int>(m_popup->actions().size());
}

void CDynaMenuBase::Clear() {
  if (m_popup) {
    // The frame hears of the clearing while the items still exist; after the loop below, pointers
    // to them are dangling.
    if (COPCMainFrame* frame = MainFrame()) frame->OnDynaMenuClearing(this, m_popup.get());
    const QList<QAction*> actions = m_popup->actions();
    for (auto at = actions.rbegin(); at != actions.rend(); ++at) {
      const UINT id = (*at)->data().toUInt();
      if (id != kNothingId) {
        const auto entry = EntryRegistry().find(id);
        // Another menu may have registered the same fixed id first, and its entry must survive
        // this clear.
        if (entry != EntryRegistry().end() && entry->second == this) EntryRegistry().erase(entry);
      }
      m_popup->removeAction(*at);
      delete *at;
    }
  }
  m_commandIds.clear();
  m_stringIds.clear();
  m_data.clear();
  m_built = FALSE;
}

void CDynaMenuBase::CreatePopup() { m_popup = std::make_unique<QMenu>(); }

// The entry vectors keep their contents here; the next Build makes a new popup and clears them.
// The new popup is in no menu until Attach is called again.
void CDynaMenuBase::DestroyPopup() {
  // Deleting the popup also takes its item out of the menu it was put in.
  m_popup.reset();
  m_attached = FALSE;
  m_built = FALSE;
}

void CDynaMenuBase::UnregisterIds() {
  std::erase_if(EntryRegistry(), [this](const auto& entry) { return entry.second == this; });
}

BOOL CDynaMenuBase::FindEntry(UINT commandId, void*& data, UINT& stringId) const {
  data = nullptr;
  stringId = 0;
  const auto at = std::find(m_commandIds.begin(), m_commandIds.end(), commandId);
  if (at == m_commandIds.end()) return FALSE;
  const auto index = static_cast<size_t>(at - m_commandIds.begin());
  data = m_data[index];
  stringId = m_stringIds[index];
  return TRUE;
}

BOOL CDynaMenuBase::GetItemPrompt(UINT commandId, std::string& text) const {
  void* data = nullptr;
  UINT stringId = 0;
  // An entry that is not found, or has no string id of its own, uses the command id as the string
  // id.
  if (!FindEntry(commandId, data, stringId) || stringId == 0) stringId = commandId;
  std::string entry;
  LoadText(stringId, entry);
  // Mnemonic marks and key labels have no place in a prompt: "&New\tCtrl+N" becomes "New".
  std::erase(entry, '&');
  entry = entry.substr(0, entry.find('\t'));
  std::string anchor;
  LoadText(GetAnchorId(), anchor);
  text = FormatInserts(anchor, {entry});
  return TRUE;
}

UINT CDynaMenuBase::NewCommandId() {
  for (int tries = 0; tries < 1000; ++tries) {
    const UINT candidate = g_poolCursor;
    // The cursor wraps from 3000 to 2000 and moves on even when the id is taken. The id is not
    // reserved until Build registers it; the moving cursor keeps two calls in a row apart.
    g_poolCursor = g_poolCursor >= kLastPooledId ? kFirstPooledId : g_poolCursor + 1;
    if (EntryRegistry().count(candidate) == 0) return candidate;
  }
  // A run of 1000 taken candidates gives 0, which lies outside the pool.
  return 0;
}

CDynaMenuBase* CDynaMenuBase::FindEntryMenu(UINT commandId) {
  const auto at = EntryRegistry().find(commandId);
  return at != EntryRegistry().end() ? at->second : nullptr;
}

CDynaMenuBase* CDynaMenuBase::FindKnownIdMenu(UINT commandId) {
  const auto at = KnownIdRegistry().find(commandId);
  return at != KnownIdRegistry().end() ? at->second : nullptr;
}

void CDynaMenuBase::SetPoolCursor(UINT cursor) { g_poolCursor = cursor; }
