#pragma once
// A configuration row of fixed values, handed to the factories as the loader will hand its rows.

#include <map>
#include <string>

#include "runtime/core/interfaces/IConfigurationRecord.h"

namespace quarnel::test {

class CTestRecord : public IConfigurationRecord {
 public:
  CTestRecord& Set(const std::wstring& column, double value) {
    m_values[column] = value;
    return *this;
  }

  HRESULT GetLong(LPCWSTR column, LONG* value) const override {
    double number = 0.0;
    const HRESULT hr = GetDouble(column, &number);
    *value = static_cast<LONG>(number);
    return hr;
  }
  HRESULT GetDouble(LPCWSTR column, double* value) const override {
    const auto found = m_values.find(column);
    *value = found != m_values.end() ? found->second : 0.0;
    return found != m_values.end() ? S_OK : E_INVALIDARG;
  }

 private:
  std::map<std::wstring, double> m_values;
};

}  // namespace quarnel::test
