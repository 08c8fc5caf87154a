#pragma once
// A condition category: a category that also names the conditions whose events it carries.

#include <set>
#include <string>

#include "runtime/ae/OPCEventCategory.h"

class COPCConditionalEventCategoryBase : public COPCEventCategory {
 public:
  // The names in code-unit order; none: 0, null and S_OK.
  STDMETHOD(QueryConditionNames)(DWORD* count, LPWSTR** names) override;

  // E_FAIL when the name is there already.
  HRESULT AddConditionName(LPCWSTR name);

 private:
  std::set<std::wstring> m_conditionNames;
};
