// A move from another window of this database, stored here: the window that made it shows its result,
// so the objects it has loaded at their old place leave it. Their rows are the source's to delete.

#include "configurator/database/TablesDef.h"
#include "configurator/document/CutNotifier.h"
#include "configurator/document/DataStorage.h"
#include "configurator/document/OPCDocument.h"
#include "platform/kernel/text.h"

bool COPCDocument::IsFromThisDatabase(const CDataStorage& storage) const {
  return platform::text::ToUtf8(GetPathName()) == storage.GetSourcePath();
}

void COPCDocument::ForgetMovedSources(const CDataStorage& storage, const std::string& sourceSocket) {
  // A source in this process deletes its objects itself, by their handles; one in another database
  // has no objects here, only rows that may share their IDs.
  CCutNotifier& notifier = CCutNotifier::Instance();
  if (!IsFromThisDatabase(storage) || (notifier.GetListeningSocket() >= 0 && sourceSocket == notifier.GetSocketName()))
    return;
  const auto forget = [this](const CDataItem& copy) {
    // Looked up one by one: forgetting one object also forgets what was loaded below it.
    const SRowKey row = GetSourceRowKey(copy);
    CTagItem* old = row.IsValid() ? FindLoadedItemByRow(row) : nullptr;
    if (old == nullptr) return;
    CTagItem* current = GetCurrentItem();
    // A pending edit of an object whose row goes cannot be stored.
    if (current != nullptr && current->IsWithin(old) && IsModified()) SetModifiedFlag(FALSE);
    RemoveSubtreeFromViews(old, nullptr);
  };
  for (const auto& item : storage.GetItems()) forget(*item);
  for (const auto& level : storage.GetLevels()) forget(*level);
}

SRowKey COPCDocument::GetSourceRowKey(const CDataItem& copy) {
  CDataAccessBase* table = m_dbAccess.GetSchema().FindTable(copy.GetTableName());
  const char* idColumn = table != nullptr ? table->GetIDColumn() : nullptr;
  const int position = idColumn != nullptr ? copy.FindColumnIndex(idColumn) : -1;
  CComVariant id;
  if (position < 0 || FAILED(VariantChangeType(&id, &copy.GetValues()[static_cast<size_t>(position)], 0, VT_I4)))
    return {};
  return {copy.GetBaseTableName(), id.lVal};
}
