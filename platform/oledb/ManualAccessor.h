#pragma once
// An accessor whose bindings the caller adds one by one over buffers of its own: for columns
// (CreateAccessor, then AddBindEntry per column) and for "?" parameters (CreateParameterAccessor,
// then AddParameterEntry per parameter, in the order of the marks). The value, length and status
// pointers must lie inside the buffer given; an entry outside it makes binding fail with
// DB_E_BADBINDINFO. A DBTYPE_IUNKNOWN entry binds an ISequentialStream.

#include <vector>

#include "platform/com/persist.h"
#include "platform/oledb/AccessorBase.h"

class CManualAccessor : public CAccessorBase {
 public:
  HRESULT CreateAccessor(DBCOUNTITEM nBindEntries, void* pBuffer, DBLENGTH nBufferSize);
  void AddBindEntry(DBORDINAL nOrdinal, DBTYPE wType, DBLENGTH nColumnSize, void* pData, void* pLength = nullptr,
                    void* pStatus = nullptr);
  HRESULT CreateParameterAccessor(DBCOUNTITEM nBindEntries, void* pBuffer, DBLENGTH nBufferSize);
  void AddParameterEntry(DBORDINAL nOrdinal, DBTYPE wType, DBLENGTH nColumnSize, void* pData,
                         void* pLength = nullptr, void* pStatus = nullptr, DBPARAMIO eParamIO = DBPARAMIO_INPUT);

  HRESULT BindColumns(IUnknown* pRowset);
  HRESULT BindParameters(ICommand* pCommand, DBPARAMS* pParams);

 private:
  struct Entries {
    void* buffer = nullptr;
    DBLENGTH size = 0;
    std::vector<DBBINDING> bindings;
    bool bad = false;  // an entry pointed outside the buffer
  };
  void Add(Entries& entries, DBORDINAL ordinal, DBTYPE type, DBLENGTH size, void* data, void* length, void* status,
           DBPARAMIO io);

  Entries m_columns;
  Entries m_parameters;
  DBOBJECT m_stream{STGM_READ, IID_ISequentialStream};
};
