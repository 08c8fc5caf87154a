#pragma once
// The database upgrade: the structure version this program has, and the chain of steps that
// brings an older structure up to it once the user confirmed. Without a step that applies,
// Upgrade changes nothing and succeeds at once; the version check then reports the database.
// Steps already run are not undone when a later one fails (the confirmation says so).

#include <memory>
#include <string>
#include <vector>

#include "configurator/database/UpgradeDBBase.h"

class CUpgradeDBManager {
 public:
  CUpgradeDBManager() = default;
  virtual ~CUpgradeDBManager() = default;
  CUpgradeDBManager(const CUpgradeDBManager&) = delete;
  CUpgradeDBManager& operator=(const CUpgradeDBManager&) = delete;

  // Sets the program's version and the database identity; once, by the connection.
  virtual void SetProgramVersion() = 0;
  // Asks the user through the database UI services; true to go ahead.
  virtual bool ConfirmUpgrade(const std::string& dataSourceName, CDataSource& dataSource, CUpgradeDBBase* firstStep);
  // Message 50410 with the information icon.
  virtual void ReportSuccess(const std::string& dataSourceName, CDataSource& dataSource, CUpgradeDBBase* firstStep);

  void GetProgramVersion(LONG& major, LONG& minor) const {
    major = programMajor_;
    minor = programMinor_;
  }
  const std::string& GetDatabaseIdentity() const { return identity_; }
  bool IsUpgradeNeeded(CDataSource& dataSource);
  // True when no step applies or the steps ran; false when the user declined or a step failed.
  bool Upgrade(const std::string& dataSourceName, CDataSource& dataSource);
  CUpgradeDBBase* FindApplicableStep(CDataSource& dataSource, LONG& state);
  // Exact (case-sensitive) name; null for none.
  CUpgradeDBBase* FindStep(const std::string& name) const;
  void RegisterStep(std::unique_ptr<CUpgradeDBBase> step) { steps_.push_back(std::move(step)); }

 protected:
  void SetVersion(LONG major, LONG minor, std::string identity) {
    programMajor_ = major;
    programMinor_ = minor;
    identity_ = std::move(identity);
  }

 private:
  std::vector<std::unique_ptr<CUpgradeDBBase>> steps_;
  LONG programMajor_ = 0;
  LONG programMinor_ = 0;
  std::string identity_;
};
