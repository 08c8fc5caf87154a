#pragma once
// A condition: its name and its sub-conditions (definition, severity, description), by name in
// code-unit order. Filled when the A&E component registers it and only read afterwards, so it
// takes no lock.

#include <map>
#include <string>

#include "platform/com/ComObject.h"
#include "runtime/ae/IKeldaEventCondition.h"
#include "runtime/core/util/StatisticsCounts.h"

class COPCEventCondition : public CComObjectRootEx<CComMultiThreadModel>, public IKeldaEventCondition {
 public:
  BEGIN_COM_MAP(COPCEventCondition)
  COM_INTERFACE_ENTRY(IKeldaEventCondition)
  END_COM_MAP()

  COPCEventCondition();
  ~COPCEventCondition() override;

  STDMETHOD(AddSubCondition)(LPCWSTR name) override;
  STDMETHOD(GetName)(LPWSTR* name) override;
  STDMETHOD(GetSubCondition)(LPCWSTR name, LPWSTR* definition, DWORD* severity, LPWSTR* description) override;
  STDMETHOD(QuerySubConditionNames)(DWORD* count, LPWSTR** names) override;
  STDMETHOD(SetName)(LPCWSTR name) override;
  STDMETHOD(SetSubCondition)(LPCWSTR name, LPCWSTR definition, DWORD severity, LPCWSTR description) override;

  static CInstanceCount& Count();

 private:
  struct SSubCondition {
    std::wstring definition;
    DWORD severity;
    std::wstring description;
  };

  std::wstring m_name;
  std::map<std::wstring, SSubCondition> m_subConditions;
};
