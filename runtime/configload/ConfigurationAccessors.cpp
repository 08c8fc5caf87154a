/*
 * Builds the bindings of the device-parameters record in code rather than by a column map, so that
 * a loop can give each element of its array a column of its own.
 */
#include "runtime/configload/ConfigurationAccessors.h"

// Appends to bindings and does not clear what is already there.
void CDeviceParametersAccessor::GetColumnBindings(std::vector<DBBINDING>& bindings) {
  using platform::oledb::MakeBinding;
  using R = CDeviceParametersAccessor;
  const auto add = [&bindings](DBORDINAL ordinal, DBTYPE type, DBLENGTH size, size_t offset) {
    // DBPART_VALUE asks for the value alone. With no status bound, a NULL in these columns cannot
    // be told from 0.
    bindings.push_back(MakeBinding(ordinal, type, size, offset, 0, 0, DBPART_VALUE, DBPARAMIO_NOTPARAM));
  };
  const auto addLong = [&add](DBORDINAL ordinal, size_t offset) { add(ordinal, DBTYPE_I4, sizeof(LONG), offset); };
  const auto addBool = [&add](DBORDINAL ordinal, size_t offset) {
    add(ordinal, DBTYPE_BOOL, sizeof(VARIANT_BOOL), offset);
  };
  addLong(1, offsetof(R, m_ID));
  addLong(2, offsetof(R, m_ParentID));
  add(3, DBTYPE_STR, sizeof(R::m_Name), offsetof(R, m_Name));
  addLong(4, offsetof(R, m_Sequence));
  addLong(5, offsetof(R, m_ReadCoilStatus_MaxCoils));
  addLong(6, offsetof(R, m_ReadInputStatus_MaxInputs));
  addLong(7, offsetof(R, m_ReadHoldingRegisters_MaxRegisters));
  addLong(8, offsetof(R, m_ReadInputRegisters_MaxRegisters));
  addBool(9, offsetof(R, m_Program484_Supported));
  addBool(10, offsetof(R, m_Poll484_Supported));
  addBool(11, offsetof(R, m_ProgramGeneral_Supported));
  addBool(12, offsetof(R, m_PollGeneral_Supported));
  addLong(13, offsetof(R, m_ForceMultipleCoils_MaxCoils));
  addLong(14, offsetof(R, m_LoadMultipleRegisters_MaxRegisters));
  addLong(15, offsetof(R, m_Program_BufferSize));
  addLong(16, offsetof(R, m_ExtendedMemorySize));
  // Codes 0 to 20 take columns 17 to 37: code 5 is column 22, 10 bytes into the array. A change of
  // kDiagnosticCodeCount also shifts the two columns bound below by fixed numbers.
  for (int code = 0; code < kDiagnosticCodeCount; ++code)
    addBool(17 + code, offsetof(R, m_DiagnosticCode) + code * sizeof(VARIANT_BOOL));
  addBool(38, offsetof(R, m_WordSwap));
  addBool(39, offsetof(R, m_SwapBits));
}
