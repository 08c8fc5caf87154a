#pragma once
// How a generated INSERT or UPDATE carries its values: as the layer writes a statement run once
// (texts, reals and dates as "?" parameters of a ParameterList, everything else as a literal), or
// every value bound (for the prepared statements of CRowStatements, whose text then depends only on
// the columns written).

#include <string>
#include <vector>

#include "platform/com/ComVariant.h"
#include "platform/oledb/oledb.h"

class ParameterList;

class CStatementValues {
 public:
  // With a list: the mixed form, parameters added to it. Without: every value bound.
  explicit CStatementValues(ParameterList* parameters) : m_parameters(parameters) {}

  // The text standing for a column's value: "?" or its literal.
  std::string Mark(const VARIANT& value, DBTYPE type);
  // The text standing for the row's ID in a condition: "?" when every value is bound, else its literal.
  std::string Key(const VARIANT& value);
  // The bound values in the order of their marks; shallow copies that live as long as the row's values.
  const std::vector<VARIANT>& Bound() const { return m_bound; }

  // The values that the mixed form writes as parameters: dates, reals and non-empty texts.
  static bool IsParameterValue(const VARIANT& value);

 private:
  std::string Bind(const VARIANT& value);

  ParameterList* m_parameters;
  std::vector<VARIANT> m_bound;
};
