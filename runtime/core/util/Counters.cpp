/*
 * Turns counter ids into item names, picks the instance count of a counted class, and keeps an
 * array of counters that are added to, read and cleared. The names come from static tables which
 * BuildCounterNames joins into one vector indexed by id, on the first GetCounterName call. The
 * values live apart from the names: a CCounterArray holds its own entries and clearing time. The
 * id is the only link between a name and its value, so the tables and the id enums must change
 * together.
 */
#include "runtime/core/util/Counters.h"

#include <string>
#include <vector>

#include "runtime/core/scheduling/FileTimeClock.h"

namespace {

// The call counters: one row per interface, its name prefix and its methods in id order.
struct SCallCounterRow {
  // Id of the first method; methods[i] has id firstId + i, so a method added inside a row moves
  // those after it and may run into the next row's ids.
  DWORD firstId;
  const wchar_t* prefix;
  std::vector<const wchar_t*> methods;  // empty: the name is the prefix alone
};

// Rows must cover the ids without gap or overlap: each firstId is the previous one plus that row's
// method count, a row without methods taking one id. For example 44 with six methods is followed
// by 50, and 27 with none by 28. The last row, 153 with four, ends at 156, just before
// kCounterOnDataChangeItems.
const std::vector<SCallCounterRow>& CallCounterRows() {
  static const std::vector<SCallCounterRow> rows = {
      {0, L"OPCEventServer_IOPCEventServer_",
       {L"GetStatus", L"CreateEventSubscription", L"QueryAvailableFilters", L"QueryEventCategories",
        L"QueryConditionNames", L"QuerySubConditionNames", L"QuerySourceConditions", L"QueryEventAttributes",
        L"TranslateToItemIDs", L"GetConditionState", L"EnableConditionByArea", L"EnableConditionBySource",
        L"DisableConditionByArea", L"DisableConditionBySource", L"AckCondition", L"CreateAreaBrowser"}},
      {16, L"OPCEventServer_IOPCEventServer2_",
       {L"EnableConditionByArea2", L"EnableConditionBySource2", L"DisableConditionByArea2",
        L"DisableConditionBySource2", L"GetEnableStateByArea", L"GetEnableStateBySource"}},
      {22, L"OPCEventServer_IOPCCommon_",
       {L"SetLocaleID", L"GetLocaleID", L"QueryAvailableLocaleIDs", L"GetErrorString", L"SetClientName"}},
      {27, L"OPCEventServer_IConnectionPointContainer_", {}},
      {28, L"OPCEventServer_IOPCShutdown_", {}},
      {29, L"OPCEventSubscription_IOPCEventSubscriptionMgt_",
       {L"SetFilter", L"GetFilter", L"SelectReturnedAttributes", L"GetReturnedAttributes", L"Refresh",
        L"CancelRefresh", L"GetState", L"SetState"}},
      {37, L"OPCEventSubscription_IOPCEventSubscriptionMgt2_", {L"SetKeepAlive", L"GetKeepAlive"}},
      {39, L"OPCEventSubscription_IOPCEventSink_", {L"OnEvent"}},
      {40, L"OPCEventAreaBrowser_IOPCEventAreaBrowser_",
       {L"ChangeBrowsePosition", L"BrowseOPCAreas", L"GetQualifiedAreaName", L"GetQualifiedSourceName"}},
      {44, L"OPCServer_IOPCServer_",
       {L"AddGroup", L"GetErrorString", L"GetGroupByName", L"GetStatus", L"RemoveGroup", L"CreateGroupEnumerator"}},
      {50, L"OPCServer_IOPCCommon_",
       {L"SetLocaleID", L"GetLocaleID", L"QueryAvailableLocaleIDs", L"GetErrorString", L"SetClientName"}},
      {55, L"OPCServer_IOPCServerPublicGroups_", {L"GetPublicGroupByName", L"RemovePublicGroup"}},
      {57, L"OPCServer_IOPCBrowseServerAddressSpace_",
       {L"QueryOrganization", L"ChangeBrowsePosition", L"BrowseOPCItemIDs", L"GetItemID", L"BrowseAccessPaths"}},
      {62, L"OPCServer_IPersistFile_",
       {L"GetClassID", L"IsDirty", L"Load", L"Save", L"SaveCompleted", L"GetCurFile"}},
      {68, L"OPCServer_IOPCItemProperties_", {L"QueryAvailableProperties", L"GetItemProperties", L"LookupItemIDs"}},
      {71, L"OPCServer_IOPCBrowse_", {L"GetProperties", L"Browse"}},
      {73, L"OPCServer_IOPCItemIO_", {L"Read", L"WriteVQT"}},
      {75, L"OPCServer_IConnectionPointContainer_", {L"EnumConnectionPoints", L"FindConnectionPoint"}},
      {77, L"OPCServer_IOPCShutdown_", {L"ShutdownRequest"}},
      {78, L"OPCEnumGroup_IEnumUnknown_", {L"Next", L"Skip", L"Reset", L"Clone"}},
      {82, L"OPCEnumGroup_IEnumString_", {L"Next", L"Skip", L"Reset", L"Clone"}},
      {86, L"OPCEnumItemID_IEnumString_", {L"Next", L"Skip", L"Reset", L"Clone"}},
      {90, L"OPCGroup_IOPCItemMgt_",
       {L"AddItems", L"ValidateItems", L"RemoveItems", L"SetActiveState", L"SetClientHandles", L"SetDatatypes",
        L"CreateEnumerator"}},
      {97, L"OPCGroup_IOPCGroupStateMgt_", {L"GetState", L"SetState", L"SetName", L"CloneGroup"}},
      {101, L"OPCGroup_IOPCPublicGroupStateMgt_", {L"GetState", L"MoveToPublic"}},
      {103, L"OPCGroup_IOPCSyncIO_", {L"Read", L"Write"}},
      {105, L"OPCGroup_IOPCAsyncIO_", {L"Read", L"Write", L"Refresh", L"Cancel"}},
      {109, L"OPCGroup_IDataObject_",
       {L"DAdvise", L"DUnadvise", L"EnumDAdvise", L"GetData", L"QueryGetData", L"GetDataHere",
        L"GetCanonicalFormatEtc", L"SetData", L"EnumFormatEtc"}},
      {118, L"OPCGroup_IOPCAsyncIO2_", {L"Read", L"Write", L"Refresh2", L"Cancel2", L"SetEnable", L"GetEnable"}},
      {124, L"OPCGroup_IConnectionPointContainer_", {L"EnumConnectionPoints", L"FindConnectionPoint"}},
      {126, L"OPCGroup_IDataAdviseHolder_", {L"Advise", L"Unadvise", L"EnumAdvise", L"SendOnDataChange"}},
      {130, L"OPCGroup_IOPCDataCallback_", {L"OnDataChange", L"OnReadComplete", L"OnWriteComplete", L"OnCancelComplete"}},
      {134, L"OPCGroup_IOPCGroupStateMgt2_", {L"SetKeepAlive", L"GetKeepAlive"}},
      {136, L"OPCGroup_IOPCSyncIO2_", {L"ReadMaxAge", L"WriteVQT"}},
      {138, L"OPCGroup_IOPCAsyncIO3_", {L"ReadMaxAge", L"WriteVQT", L"RefreshMaxAge"}},
      {141, L"OPCGroup_IOPCItemDeadbandMgt_", {L"SetItemDeadband", L"GetItemDeadband", L"ClearItemDeadband"}},
      {144, L"OPCGroup_IOPCItemSamplingMgt_",
       {L"SetItemSamplingRate", L"GetItemSamplingRate", L"ClearItemSamplingRate", L"SetItemBufferEnable",
        L"GetItemBufferEnable"}},
      {149, L"OPCEnumItem_IEnumOPCItemAttributes_", {L"Next", L"Skip", L"Reset", L"Clone"}},
      {153, L"OPCEnumAccessPath_IEnumString_", {L"Next", L"Skip", L"Reset", L"Clone"}},
  };
  return rows;
}

// Counters 157-190 and 233-234 by their full names.
const wchar_t* const kOtherCounterNames[] = {
    L"Performance_OPCGroup_IOPCDataCallback_OnDataChange_CPCount",
    L"ItemAdd(Total)", L"ItemAddAccepted", L"ItemAddRejected", L"SchedulerTask", L"SchedulerTask(Total)",
    L"RequestedTag(Total)", L"ReleasedTag(Total)", L"ComponentNumThreads", L"DAComponentNumThreads",
    L"AEComponentNumThreads", L"ScheduledComponentTasks", L"ScheduledDAComponentTasks", L"ScheduledAEComponentTasks",
    L"RunningComponentTasks", L"RunningDAComponentTasks", L"RunningAEComponentTasks", L"CompletedComponentTasks",
    L"CompletedDAComponentTasks", L"CompletedAEComponentTasks", L"TagDeviceReads", L"TagDeviceWrite",
    L"TagCacheUpdates", L"DormantTags", L"RequestedTags", L"ExpiredTags", L"GoodTags", L"BadTags",
    L"BackgroundExpiredTags", L"Tags", L"ForegroundOnlyTags", L"BackgroundOnlyTags", L"ForegroundTags",
    L"BackgroundTags"};

// Indexed by EObjectCounter, so the order must follow that enum. The bound rejects a surplus name
// at compile time, but a missing one would leave a null pointer, from which no std::wstring can be
// built.
const wchar_t* const kObjectClassNames[kObjectCounterCount] = {
    L"COPCServer", L"COPCGroup", L"COPCSubscriptionGroup", L"COPCItem", L"COPCMemoryNode", L"COPCMemoryBranch",
    L"COPCMemoryLeaf", L"COPCClassBranch", L"COPCProperty", L"COPCScanner", L"COPCTag", L"COPCReadOperation",
    L"COPCWriteOperation", L"COPCChannel", L"COPCAsyncRequest", L"CReadLock", L"CWriteLock", L"COPCLeafPos",
    L"COPCBranchPos", L"COPCEventServer", L"COPCEventSubscription"};

std::vector<std::wstring> BuildCounterNames() {
  std::vector<std::wstring> names(kCounterLastId + 1);
  for (const auto& row : CallCounterRows()) {
    if (row.methods.empty()) names[row.firstId] = row.prefix;
    // Id 46 is row 44 with i = 2 and becomes OPCServer_IOPCServer_GetGroupByName.
    for (size_t i = 0; i < row.methods.size(); ++i) names[row.firstId + i] = std::wstring(row.prefix) + row.methods[i];
  }
  // The 34 names fill 157 to 190; index 20, for instance, gives 177, TagDeviceReads. One more name
  // would land on 191 and be overwritten by the object loop below.
  for (size_t i = 0; i < std::size(kOtherCounterNames); ++i) names[kCounterOnDataChangeItems + i] = kOtherCounterNames[i];
  // Each class gets two names 21 ids apart: COPCScanner, class 9, is 200 for the live count and
  // 221 for the total.
  for (DWORD i = 0; i < kObjectCounterCount; ++i) {
    names[kCounterFirstObjectLive + i] = kObjectClassNames[i];
    names[kCounterFirstObjectTotal + i] = std::wstring(kObjectClassNames[i]) + L"(Total)";
  }
  names[kCounterClearCounters] = L"_ClearCounters";
  names[kCounterCountersClearedDateTime] = L"_CountersClearedDateTime";
  return names;
}

CInstanceCount g_objectCounts[kObjectCounterCount];

}  // namespace

CInstanceCount& ObjectCount(EObjectCounter counter) {
  if (counter == kObjectReadLock) return g_readLockCount;
  if (counter == kObjectWriteLock) return g_writeLockCount;
  // A reference must refer to something, so a value past the enum falls back to slot 0 instead of
  // indexing outside the array.
  return g_objectCounts[counter < kObjectCounterCount ? static_cast<DWORD>(counter) : 0u];
}

LPCWSTR GetCounterName(DWORD id) {
  // Built once, on the first call, with thread-safe initialisation, and not changed afterwards, so
  // the returned pointers stay valid while the process runs and callers must not free them.
  static const std::vector<std::wstring> names = BuildCounterNames();
  if (id >= names.size() || names[id].empty()) return nullptr;
  return names[id].c_str();
}

CCounterArray::CCounterArray() {
  for (auto& counter : m_counters) counter.store(0, std::memory_order_relaxed);
  // Construction counts as a clearing, so ClearedTime has a real time before the first Clear.
  m_cleared.store(GetCurrentFileTimeValue(), std::memory_order_relaxed);
}

void CCounterArray::Add(DWORD id, LONG delta) {
  if (id >= kCounterCount) return;
  // The cast makes a negative delta wrap: -1 becomes 0xFFFFFFFF, and 5 plus that is 4 modulo 2^32.
  // A count taken below zero wraps to the top in the same way.
  m_counters[id].fetch_add(static_cast<DWORD>(delta), std::memory_order_relaxed);
}

DWORD CCounterArray::Get(DWORD id) const {
  return id < kCounterCount ? m_counters[id].load(std::memory_order_relaxed) : 0;
}

bool CCounterArray::Clear(DWORD first, DWORD count) {
  // Comparing count with the room left avoids computing first + count, which could wrap: first 10
  // with count 0xFFFFFFFF would sum to 9. Testing first beforehand keeps the subtraction from
  // going below zero.
  if (count == 0 || first >= kCounterCount || count > kCounterCount - first) return false;
  // Entries are cleared one at a time, so a concurrent reader can see some already zero and others
  // not, and an Add that comes after its entry's store survives.
  for (DWORD id = first; id < first + count; ++id) m_counters[id].store(0, std::memory_order_relaxed);
  // One time serves the whole array, so clearing even a single entry moves it.
  m_cleared.store(GetCurrentFileTimeValue(), std::memory_order_relaxed);
  return true;
}

FILETIME CCounterArray::ClearedTime() const { return FileTimeFromValue(m_cleared.load(std::memory_order_relaxed)); }
