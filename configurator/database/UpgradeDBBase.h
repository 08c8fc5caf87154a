#pragma once
// One step of a database upgrade: it recognises the structure it can upgrade, changes it, and
// records the version reached. Steps form a chain by their successors' names.

#include <string>

#include "platform/kernel/types.h"

class CDataSource;
class CUpgradeDBManager;

// A structure version: minor, major and the database identity.
struct SDBVersionRecord {
  LONG minor = 0;
  LONG major = 0;
  std::string identity;
};

class CUpgradeDBBase {
 public:
  CUpgradeDBBase(CUpgradeDBManager* manager, std::string name, std::string successor)
      : manager_(manager), name_(std::move(name)), successor_(std::move(successor)) {}
  virtual ~CUpgradeDBBase() = default;
  CUpgradeDBBase(const CUpgradeDBBase&) = delete;
  CUpgradeDBBase& operator=(const CUpgradeDBBase&) = delete;

  // Whether the step can upgrade the database as it is; may set the state (it starts at -1),
  // which the step's other operations receive.
  virtual bool Applies(CDataSource& dataSource, LONG& state) = 0;
  virtual bool Execute(CDataSource& dataSource, LONG state) = 0;
  virtual bool WriteVersion(CDataSource& dataSource, LONG state, const SDBVersionRecord& version,
                            const std::string& description) = 0;
  virtual void GetDescription(std::string& description, CUpgradeDBManager& manager) = 0;
  // The version at which the step starts.
  virtual void GetVersion(SDBVersionRecord& version) = 0;

  const std::string& Name() const { return name_; }
  // The successor; null for the last step (and for a successor nobody registered).
  CUpgradeDBBase* GetNextStep() const;
  // Executes the step and records the version it reaches.
  bool Run(CDataSource& dataSource, LONG state, CUpgradeDBManager& manager);

 private:
  CUpgradeDBManager* manager_;
  std::string name_;
  std::string successor_;
};
