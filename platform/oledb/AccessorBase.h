#pragma once
// What every consumer accessor holds: the accessor handles it made on a rowset for its columns
// and on a command for its parameters, and how the values it owns in its record are freed.
//
// The accessor classes (CNoAccessor, CAccessor, CDynamicAccessor, CManualAccessor) share one
// shape, which the rowset and command templates call:
//   BindColumns(rowset)        make the column accessor on a rowset that has just opened;
//   BindParameters(command, p) make the parameter accessor and fill p (hAccessor 0: none);
//   FreeRecordMemory()         free what the provider handed over for the current row;
//   ReleaseAccessors(rowset)   release the column accessors, before the rowset goes;
//   GetBuffer()                the record the handles bind.

#include <vector>

#include "platform/com/ComPtr.h"
#include "platform/oledb/oledb.h"

class CAccessorBase {
 public:
  CAccessorBase() = default;
  CAccessorBase(const CAccessorBase&) = delete;
  CAccessorBase& operator=(const CAccessorBase&) = delete;

  ULONG GetNumAccessors() const { return static_cast<ULONG>(m_columnAccessors.size()); }
  // DB_NULL_HACCESSOR for an accessor that was not made.
  HACCESSOR GetHAccessor(ULONG nAccessor = 0) const {
    return nAccessor < m_columnAccessors.size() ? m_columnAccessors[nAccessor] : DB_NULL_HACCESSOR;
  }
  void* GetBuffer() const { return m_pBuffer; }
  HACCESSOR GetParameterAccessor() const { return m_hParameterAccessor; }

  void ReleaseAccessors(IUnknown* pRowset);
  // Frees the VARIANTs and interfaces that the current row placed in the record, leaving them
  // empty; other values stay as they are.
  void FreeRecordMemory();
  // Before the command goes; the parameter accessor lives on it.
  void ReleaseParameterAccessor(IUnknown* pCommand);

 protected:
  ~CAccessorBase() = default;

  // One accessor over the bindings on object's IAccessor; its handle goes to *pHandle.
  static HRESULT MakeAccessor(IUnknown* object, DBACCESSORFLAGS flags, const std::vector<DBBINDING>& bindings,
                              DBLENGTH rowSize, HACCESSOR* pHandle);
  HRESULT AddColumnAccessor(IUnknown* pRowset, const std::vector<DBBINDING>& bindings, DBLENGTH rowSize);
  // The parameter accessor over bindings into the record at pRecord, made once per command;
  // pParams gets the record.
  HRESULT SetParameters(ICommand* pCommand, const std::vector<DBBINDING>& bindings, void* pRecord,
                        DBLENGTH rowSize, DBPARAMS* pParams);

  void* m_pBuffer = nullptr;

 private:
  std::vector<HACCESSOR> m_columnAccessors;
  std::vector<DBBINDING> m_columnBindings;  // of every column accessor, for FreeRecordMemory
  HACCESSOR m_hParameterAccessor = DB_NULL_HACCESSOR;
};

// For commands that return no rows and take no parameters.
class CNoAccessor : public CAccessorBase {
 public:
  HRESULT BindColumns(IUnknown*) { return S_OK; }
  HRESULT BindParameters(ICommand*, DBPARAMS* pParams) {
    *pParams = DBPARAMS{};
    return S_OK;
  }
};
