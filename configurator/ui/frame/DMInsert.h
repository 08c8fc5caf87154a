#pragma once
// The "New" menu: the object kinds that can be made under an object of the table, in table
// number order, under their object type ids (the main menu's entries are also the accelerators'
// and the toolbar's commands); in a context menu under pooled ids.

#include "configurator/ui/frame/DynaMenuBase.h"

class CTablesDef;

class CDMInsert : public CDynaMenuBase {
 public:
  static constexpr UINT kAnchorId = 40102;
  static constexpr UINT kMainMenuId = 128;

  UINT GetAnchorId() const override { return kAnchorId; }
  UINT GetMenuResourceId() const override { return kMainMenuId; }
  BOOL GetKnownIds(std::vector<UINT>& ids) const override;
  int GetLastIndex() const override;
  BOOL GetEntry(int index, std::string& text, void*& data, UINT& commandId, UINT& stringId) override;

  void SetSchema(CTablesDef* schema) { m_schema = schema; }

 private:
  CTablesDef* m_schema = nullptr;
};
