#pragma once
// Exports every object of the listed types into one CSV file the user picks; the exchange code
// implements it. A cancelled file dialog is no failure.

#include <vector>

#include "platform/kernel/types.h"

class QWidget;

class IConfigurationBackup {
 public:
  virtual void ExportAll(const std::vector<UINT>& objectTypes, UINT titleId, QWidget* parent) = 0;

 protected:
  ~IConfigurationBackup() = default;
};
