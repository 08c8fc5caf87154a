#pragma once
// A menu whose entries depend on the current object: its popup takes the place of one fixed item
// (the anchor) of a menu and offers entries whose command ids are fixed or taken from a pool of
// ids 2000..3000. Two process-wide registries map command ids to the menu that offers them: the
// entries built now, and the fixed ids a menu can offer even while it does not (so that a toolbar
// button finds its prompt). The menu only offers; its owner routes the commands.

#include <QString>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/kernel/types.h"

class QAction;
class QMenu;

class CDynaMenuBase {
 public:
  static constexpr UINT kFirstPooledId = 2000;
  static constexpr UINT kLastPooledId = 3000;
  static constexpr UINT kNothingId = 40014;
  static constexpr UINT kNothingTextId = 40015;

  CDynaMenuBase();
  virtual ~CDynaMenuBase();
  CDynaMenuBase(const CDynaMenuBase&) = delete;
  CDynaMenuBase& operator=(const CDynaMenuBase&) = delete;

  virtual UINT GetAnchorId() const { return 0; }
  virtual UINT GetMenuResourceId() const { return 0; }
  // The anchor's prompt with %1 the entry's text: status-bar part, "\n", tooltip part.
  virtual BOOL GetItemPrompt(UINT commandId, std::string& text) const;
  virtual BOOL GetKnownIds(std::vector<UINT>& ids) const;
  virtual int GetLastIndex() const { return -1; }
  virtual BOOL GetEntry(int index, std::string& text, void*& data, UINT& commandId, UINT& stringId);

  void SetTableName(const char* tableName);
  const std::string& GetTableName() const { return m_tableName; }
  void RegisterKnownIds();
  // Replaces the anchor item found in menu (searched from the last item, popups depth first).
  BOOL Attach(QMenu* menu);
  BOOL IsAttached() const { return m_attached; }
  // The number of popup items.
  int Build();
  void Clear();
  void CreatePopup();
  void DestroyPopup();
  void UnregisterIds();
  BOOL FindEntry(UINT commandId, void*& data, UINT& stringId) const;
  QMenu* GetPopup() const { return m_popup.get(); }

  static UINT NewCommandId();
  // The menus that offer an id: built entries first, then known ids; null when none.
  static CDynaMenuBase* FindEntryMenu(UINT commandId);
  static CDynaMenuBase* FindKnownIdMenu(UINT commandId);
  // The cursor of the pool (for a test of its wrap).
  static void SetPoolCursor(UINT cursor);

 protected:
  // Loads a string of the program's tables; false when it has none.
  static bool LoadText(UINT id, std::string& text);

 private:
  std::unique_ptr<QMenu> m_popup;
  BOOL m_attached = FALSE;
  BOOL m_built = FALSE;
  BOOL m_knownIds = FALSE;
  std::vector<UINT> m_commandIds;
  std::vector<UINT> m_stringIds;
  std::vector<void*> m_data;
  std::string m_tableName;
};
