#include "configurator/document/TagItem.h"

#include <algorithm>
#include <strings.h>

#include "configurator/database/ColumnDefaults.h"
#include "configurator/database/DABLeaf.h"
#include "configurator/database/UserException.h"
#include "configurator/database/ValueConversion.h"
#include "configurator/document/DBAccess.h"
#include "configurator/document/OPCDocument.h"
#include "configurator/document/TagLevel.h"
#include "platform/automation/oleauto.h"
#include "platform/kernel/text.h"

namespace {

// Converts in place to the column's type, with the conversion message on failure (the value
// then stays as it was); false then.
bool ConvertToColumn(CComVariant& value, const DAColumnDesc& column) {
  try {
    ConvertVariant(&value, DbTypeToVarType(column.wType), true);
    return true;
  } catch (const CUserException&) {
    return false;
  }
}

}  // namespace

CTagItem::~CTagItem() {
  COPCDocument* document = GetCurrentDocument();
  if (m_cutMark && document != nullptr) document->SetItemCutMark(this, FALSE);
  RemoveFromParentNameIndex();
  UnregisterID();
  if (m_handleMap != nullptr && m_handle != 0) m_handleMap->RemoveHandle(m_handle);
  if (m_parent != nullptr) m_parent->RemoveChild(this);
  m_values.clear();
  m_edit.reset();
  // The bulk loader reads the table again: it no longer holds every row in memory.
  if (!m_deleted && m_table != nullptr) m_table->SetUpToDate(false);
  m_monitor.reset();
}

CRowValues CTagItem::DefaultValues(CDataAccessBase& table, bool evaluate) {
  ULONG count = 0;
  const DAColumnDesc* columns = table.GetColumns(&count);
  CRowValues values(count);
  COPCDocument* document = GetCurrentDocument();
  table.KnownDefaults.resize(count);
  for (ULONG i = 0; columns != nullptr && i < count; ++i) {
    const DAColumnDesc& column = columns[i];
    if (!column.HasDefault) {
      if (column.ColumnName.empty()) values[i].vt = VT_NULL;
      continue;
    }
    if (!evaluate || document == nullptr) continue;
    CDataAccessBase::SKnownDefault& known = table.KnownDefaults[i];
    if (known.known && known.type == column.wType && known.text == column.DefaultText) {
      values[i] = known.value;
      continue;
    }
    values[i] = document->EvaluateColumnDefault(column.DefaultText);
    if (column.DefaultIsResource && values[i].vt == VT_BSTR) {
      const std::string text = platform::text::ToUtf8(std::wstring_view(values[i].bstrVal, SysStringLen(values[i].bstrVal)));
      values[i] = CComVariant(platform::text::ToWide(CDataAccessBase::ExpandResourceText(text)).c_str());
    }
    const bool converted = values[i].vt == VT_EMPTY || ConvertToColumn(values[i], column);
    // A resource's text follows the language, the time keywords the clock, and a failed
    // conversion shows its message each time: those are worked out anew for every row.
    if (converted && !column.DefaultIsResource && !IsCurrentTimeDefault(column.DefaultText))
      known = {true, column.DefaultText, column.wType, values[i]};
  }
  return values;
}

BOOL CTagItem::Create(CTagLevel* parent, CDataAccessBase* table, CRowValues* row, CItemHandleMap* handleMap,
                      BOOL evaluateDefaults) {
  Init(parent, table, row, handleMap, evaluateDefaults);
  OnInit();
  AddToParentNameIndex();
  return TRUE;
}

BOOL CTagItem::CreateAsCopy(CTagItem& source, CTagLevel* parent) {
  InitAsCopy(source, parent);
  OnInit();
  AddToParentNameIndex();
  return TRUE;
}

void CTagItem::Init(CTagLevel* parent, CDataAccessBase* table, CRowValues* row, CItemHandleMap* handleMap,
                    BOOL evaluateDefaults) {
  m_state = kStored;
  m_cutMark = FALSE;
  m_itemIDValid = FALSE;
  m_monitor.reset();
  m_nameColumn = -1;
  m_parent = parent;
  m_handleMap = handleMap;
  m_handle = handleMap != nullptr ? handleMap->AllocateHandle(this) : 0;
  m_table = table;
  m_shown = table != nullptr ? table->ItemFlag : TRUE;
  if (row != nullptr) {
    m_values = std::move(*row);
    row->clear();
    RegisterID();
  } else if (table != nullptr) {
    m_values = DefaultValues(*table, evaluateDefaults != FALSE);
    BeginNew();
  }
  COPCDocument* document = GetCurrentDocument();
  if (table != nullptr && document != nullptr) m_nameColumn = document->GetNameColumn(*table);
}

void CTagItem::InitAsCopy(CTagItem& source, CTagLevel* parent) {
  m_parent = parent != nullptr ? parent : source.m_parent;
  m_shown = source.m_shown;
  m_handleMap = source.m_handleMap;
  m_table = source.m_table;
  m_handle = m_handleMap != nullptr ? m_handleMap->AllocateHandle(this) : 0;
  ULONG count = 0;
  const DAColumnDesc* columns = m_table != nullptr ? m_table->GetColumns(&count) : nullptr;
  m_values.assign(count, CComVariant());
  for (ULONG i = 0; columns != nullptr && i < count; ++i) {
    if (columns[i].ColumnName.empty()) m_values[i].vt = VT_NULL;
  }
  m_nameColumn = source.m_nameColumn;
  BeginNew();
  for (ULONG i = 0; columns != nullptr && i < count && i < source.m_values.size(); ++i)
    ConvertColumnValue(&(*m_edit)[i], source.m_values[i], columns[i]);
}

CTagItem* CTagItem::GetNextItemSibling(CTagItem* previous) {
  if (m_parent == nullptr) return nullptr;
  const std::vector<CTagItem*>& list = m_parent->GetChildItems();
  if (previous == nullptr) return list.empty() ? nullptr : list.front();
  const auto at = std::find(list.begin(), list.end(), previous);
  return at == list.end() || at + 1 == list.end() ? nullptr : *(at + 1);
}

CTagLevel* CTagItem::GetNextLevelSibling(CTagLevel* previous) {
  if (m_parent == nullptr) return nullptr;
  const std::vector<CTagLevel*>& list = m_parent->GetChildLevels();
  if (previous == nullptr) return list.empty() ? nullptr : list.front();
  const auto at = std::find(list.begin(), list.end(), previous);
  return at == list.end() || at + 1 == list.end() ? nullptr : *(at + 1);
}

void CTagItem::ResetItemIDCache() {
  m_itemIDValid = FALSE;
  m_itemID.clear();
}

BOOL CTagItem::BeginNew() {
  if (m_state != kStored) return FALSE;
  return SetState(kNew);
}

BOOL CTagItem::BeginEdit() {
  if (m_state != kStored) return FALSE;
  return SetState(kEdited);
}

BOOL CTagItem::CancelEdit() {
  if (m_state == kStored) return FALSE;
  return SetState(kStored);
}

BOOL CTagItem::SetState(int state) {
  if (state == m_state) return TRUE;
  m_state = state;
  if (state == kStored) {
    m_edit.reset();
  } else {
    m_edit = std::make_unique<CRowValues>(m_values);
  }
  return TRUE;
}

void CTagItem::CopyValues(int direction) {
  if (!m_edit) return;
  if (direction != 0) {
    *m_edit = m_values;
    return;
  }
  ULONG count = 0;
  const DAColumnDesc* columns = m_table != nullptr ? m_table->GetColumns(&count) : nullptr;
  for (ULONG i = 0; columns != nullptr && i < count && i < m_values.size() && i < m_edit->size(); ++i) {
    if (columns[i].ColumnName.empty()) continue;
    m_values[i] = (*m_edit)[i];
    if (m_values[i].vt != VT_EMPTY) ConvertToColumn(m_values[i], columns[i]);
  }
}

BOOL CTagItem::Save() {
  if (m_state == kStored || m_table == nullptr) return FALSE;
  COPCDocument* document = GetCurrentDocument();
  if (document == nullptr) return FALSE;
  const bool insert = m_state == kNew;
  const std::string oldName = insert ? std::string() : GetNameText(false);
  if (!document->SaveRowInScope(*m_table, m_values, *m_edit, insert)) {
    SetState(kStored);
    return FALSE;
  }
  if (m_parent != nullptr) {
    if (insert) {
      m_parent->AddToNameIndex(this, GetNameText(true));
    } else {
      m_parent->RenameInNameIndex(this, oldName, GetNameText(true));
    }
  }
  CopyValues(0);
  if (insert) RegisterID();
  ResetItemIDCache();
  SetState(kStored);
  return TRUE;
}

BOOL CTagItem::DeleteFromDatabase() {
  if (m_state == kNew || m_table == nullptr || m_handleMap == nullptr) return FALSE;
  const CSession& session = static_cast<CDBAccess*>(m_handleMap)->GetSession();
  if (!m_table->ExecuteCommand(session, m_table->BuildDelete(&m_values))) return FALSE;
  const CDABLeaf* node = FindTableLeaf(m_table->TableName);
  if (node != nullptr && node->IsBranch() && IsLevel()) {
    const auto* level = static_cast<const CTagLevel*>(this);
    for (CTagItem* child : level->GetChildItems()) child->SetDeleted(TRUE);
    for (CTagLevel* child : level->GetChildLevels()) child->SetDeleted(TRUE);
  }
  m_deleted = TRUE;
  return TRUE;
}

std::string CTagItem::GetNameText(bool preferEdited) const {
  if (m_nameColumn < 0) return std::string();
  const CRowValues& values = preferEdited && m_edit ? *m_edit : m_values;
  if (static_cast<size_t>(m_nameColumn) >= values.size()) return std::string();
  CComVariant value = values[m_nameColumn];
  if (value.vt == VT_NULL || value.vt == VT_EMPTY) return std::string();
  if (value.vt != VT_BSTR && FAILED(VariantChangeType(&value, &value, 0, VT_BSTR))) return std::string();
  return platform::text::ToUtf8(std::wstring_view(value.bstrVal, SysStringLen(value.bstrVal)));
}

int CTagItem::GetIDColumn() const {
  int position = -1;
  if (m_table != nullptr) m_table->GetIDColumn(&position);
  return position;
}

int CTagItem::GetParentIDColumn() const {
  int position = -1;
  if (m_table != nullptr) m_table->GetParentIDColumn(&position);
  return position;
}

int CTagItem::GetRecursiveParentIDColumn() const {
  int position = -1;
  if (m_table != nullptr) m_table->GetRecursiveParentIDColumn(&position);
  return position;
}

int CTagItem::FindColumn(const std::string& name) const {
  int position = -1;
  if (m_table == nullptr || m_table->FindColumn(name, &position) == nullptr) return -1;
  return position;
}

int CTagItem::GetObjectType() const { return m_table != nullptr ? m_table->ObjectTypeId : 0; }

std::string CTagItem::GetTypeName() const { return LoadObjectTypeName(static_cast<UINT>(GetObjectType())); }

BOOL CTagItem::IsWithin(const CTagItem* other) const {
  for (const CTagItem* item = this; item != nullptr; item = item->m_parent) {
    if (item == other) return TRUE;
  }
  return FALSE;
}

BOOL CTagItem::HasAncestorTable(const std::string& tableName) const {
  for (const CTagItem* item = this; item != nullptr; item = item->m_parent) {
    if (item->m_table != nullptr && strcasecmp(item->m_table->TableName.c_str(), tableName.c_str()) == 0) return TRUE;
  }
  return FALSE;
}

void CTagItem::SetMonitorValue(const VARIANT& value, WORD quality, const FILETIME& timestamp) {
  if (!m_monitor) m_monitor = std::make_unique<CTagItemValue>();
  m_monitor->value = value;
  m_monitor->quality = quality;
  m_monitor->timestamp = timestamp;
}

void CTagItem::AddToParentNameIndex() {
  if (m_parent != nullptr && m_state == kStored) m_parent->AddToNameIndex(this, GetNameText(false));
}

void CTagItem::RemoveFromParentNameIndex() {
  if (m_parent != nullptr && (m_state == kStored || m_state == kEdited))
    m_parent->RemoveFromNameIndex(this, GetNameText(false));
}

bool CTagItem::StoredID(LONG& id) const {
  const int column = GetIDColumn();
  if (column < 0 || static_cast<size_t>(column) >= m_values.size()) return false;
  CComVariant number;
  if (FAILED(VariantChangeType(&number, &m_values[column], 0, VT_I4))) return false;
  id = number.lVal;
  return true;
}

void CTagItem::RegisterID() {
  LONG id = 0;
  if (m_handleMap != nullptr && m_table != nullptr && StoredID(id)) m_handleMap->RegisterID(m_table->TableName, id, this);
}

void CTagItem::UnregisterID() {
  LONG id = 0;
  if (m_handleMap != nullptr && m_table != nullptr && StoredID(id))
    m_handleMap->UnregisterID(m_table->TableName, id, this);
}
