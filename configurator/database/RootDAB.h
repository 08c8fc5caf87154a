#pragma once
// The definition of the virtual table Root, the top of the configuration tree: no database table,
// no rows, always up to date. Its two descriptors have no name and no binding.

#include "configurator/database/DataAccessBase.h"

class CRootDAB : public CDataAccessBase {
 public:
  CRootDAB();

  std::unique_ptr<CDataAccessBase> Clone(const std::string& parentTableName, const std::string& suffix) override;
  const char* GetTypeTag() const override { return "CRootDAB"; }
  HRESULT GetColumnInfo(ULONG* count, DAColumnDesc* columns) override;
};
