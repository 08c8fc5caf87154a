#pragma once
// A consumer command: a statement text run on a session, its "?" parameters taken from the
// accessor's parameter map (input only), its rows read through the accessor by ordinal.
//
//   CCommand<CAccessor<CPortsRecord>> ports;
//   HRESULT hr = ports.Open(session, L"SELECT * FROM [Ports] ORDER BY [Ports].[ID]");
//   while (SUCCEEDED(hr) && (hr = ports.MoveNext()) == S_OK) { ... ports.m_ID ... }
//
// Open creates the command, runs it and, when bBind is true and a rowset came back, binds the
// columns. Commands take no properties: a property set is refused with DB_E_NOTSUPPORTED.
// A failed Open keeps the command, so that its error records can be asked for through it.
// Close ends the rowset and keeps the command; the destructor releases both.

#include "platform/oledb/Accessor.h"
#include "platform/oledb/AccessorRowset.h"
#include "platform/oledb/CommandBase.h"

template <class TAccessor = CNoAccessor, template <class> class TRowset = CRowset,
          class TMultiple = CNoMultipleResults>
class CCommand : public CAccessorRowset<TAccessor, TRowset>, public CCommandBase {
 public:
  ~CCommand() {
    this->Close();
    ReleaseCommand();
  }

  HRESULT Open(const CSession& session, LPCWSTR wszCommand, DBPROPSET* pPropSet = nullptr,
               DBROWCOUNT* pRowsAffected = nullptr, REFGUID guidCommand = DBGUID_DEFAULT, bool bBind = true,
               ULONG ulPropSets = 0) {
    if (pRowsAffected != nullptr) *pRowsAffected = 0;
    this->Close();
    ReleaseCommand();
    if (pPropSet != nullptr && ulPropSets > 0) return DB_E_NOTSUPPORTED;
    if (wszCommand == nullptr) return E_INVALIDARG;
    HRESULT hr = Create(session, wszCommand, guidCommand);
    if (FAILED(hr)) return hr;
    DBPARAMS params{};
    hr = this->BindParameters(m_spCommand, &params);
    if (FAILED(hr)) return hr;
    hr = m_spCommand->Execute(nullptr, this->GetIID(), params.hAccessor != DB_NULL_HACCESSOR ? &params : nullptr,
                              pRowsAffected, this->GetInterfacePtr());
    if (FAILED(hr) || !bBind || this->GetInterface() == nullptr) return hr;
    const HRESULT bound = this->Bind();
    return FAILED(bound) ? bound : hr;
  }
  HRESULT Open(const CSession& session, const char* szCommand, DBPROPSET* pPropSet = nullptr,
               DBROWCOUNT* pRowsAffected = nullptr, REFGUID guidCommand = DBGUID_DEFAULT, bool bBind = true,
               ULONG ulPropSets = 0) {
    if (szCommand == nullptr) return E_INVALIDARG;
    return Open(session, ToWideCommand(szCommand).c_str(), pPropSet, pRowsAffected, guidCommand, bBind, ulPropSets);
  }

  // Releases the parameter accessor and the command (after Close).
  void ReleaseCommand() {
    this->ReleaseParameterAccessor(m_spCommand);
    m_spCommand.Release();
  }
};
