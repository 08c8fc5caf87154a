/*
 * Finds the first registered step that fits the database, asks the user, then follows the
 * successor names until a step has none. Each step changes the database and records its version
 * before the next one is tested. The state that Applies may set travels through the loop into Run
 * and on to the following Applies.
 */
#include "configurator/database/UpgradeDBManager.h"

#include "configurator/database/DatabaseStrings.h"
#include "configurator/database/DatabaseUIServices.h"

CUpgradeDBBase* CUpgradeDBBase::GetNextStep() const {
  return successor_.empty() ? nullptr : manager_->FindStep(successor_);
}

// A step ends where its successor starts, so the version to record comes from the next step, or
// from the program when there is none. Nothing is recorded when Execute fails.
bool CUpgradeDBBase::Run(CDataSource& dataSource, LONG state, CUpgradeDBManager& manager) {
  if (!Execute(dataSource, state)) return false;
  SDBVersionRecord version;
  if (CUpgradeDBBase* next = GetNextStep()) {
    next->GetVersion(version);
  } else {
    manager.GetProgramVersion(version.major, version.minor);
    version.identity = manager.GetDatabaseIdentity();
  }
  std::string description;
  GetDescription(description, manager);
  return WriteVersion(dataSource, state, version, description);
}

bool CUpgradeDBManager::ConfirmUpgrade(const std::string& dataSourceName, CDataSource&, CUpgradeDBBase*) {
  IDatabaseUIServices* services = GetDatabaseUIServices();
  // Without UI services nobody can agree, so the answer is no and Upgrade returns false.
  return services != nullptr && services->ConfirmDatabaseUpgrade(dataSourceName);
}

void CUpgradeDBManager::ReportSuccess(const std::string& dataSourceName, CDataSource&, CUpgradeDBBase*) {
  DatabaseMessageBox(FormatDatabaseString(50410, {dataSourceName}), MB_OK | MB_ICONINFORMATION);
}

bool CUpgradeDBManager::IsUpgradeNeeded(CDataSource& dataSource) {
  LONG state = -1;
  return FindApplicableStep(dataSource, state) != nullptr;
}

CUpgradeDBBase* CUpgradeDBManager::FindApplicableStep(CDataSource& dataSource, LONG& state) {
  CDatabaseWaitCursor wait;
  // Registration order decides when several steps apply.
  for (const auto& step : steps_) {
    if (step->Applies(dataSource, state)) return step.get();
  }
  return nullptr;
}

CUpgradeDBBase* CUpgradeDBManager::FindStep(const std::string& name) const {
  for (const auto& step : steps_) {
    if (step->Name() == name) return step.get();
  }
  return nullptr;
}

bool CUpgradeDBManager::Upgrade(const std::string& dataSourceName, CDataSource& dataSource) {
  LONG state = -1;
  CUpgradeDBBase* first = FindApplicableStep(dataSource, state);
  if (first == nullptr) return true;
  if (!ConfirmUpgrade(dataSourceName, dataSource, first)) return false;
  CDatabaseWaitCursor wait;
  for (CUpgradeDBBase* step = first;;) {
    if (!step->Run(dataSource, state, *this)) return false;
    CUpgradeDBBase* next = step->GetNextStep();
    if (next == nullptr) {
      ReportSuccess(dataSourceName, dataSource, first);
      return true;
    }
    // The chain is linked by name only, so the successor must still accept the database as the
    // previous step left it.
    if (!next->Applies(dataSource, state)) {
      DatabaseMessageBox(DatabaseString(50413), MB_OK | MB_ICONSTOP);
      return false;
    }
    step = next;
  }
}
