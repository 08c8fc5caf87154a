/*
 * Creates, keeps and releases a consumer's accessor handles and frees what a row left in its
 * record. Column handles are stored with a copy of their bindings, which later tell
 * FreeRecordMemory where owned values lie. FreeRecordMemory therefore has to run before
 * ReleaseAccessors, which empties both lists. The parameter handle is kept apart, because it
 * belongs to the command and not to the rowset.
 */
#include "platform/oledb/AccessorBase.h"

#include "platform/automation/oleauto.h"

HRESULT CAccessorBase::MakeAccessor(IUnknown* object, DBACCESSORFLAGS flags, const std::vector<DBBINDING>& bindings,
                                    DBLENGTH rowSize, HACCESSOR* pHandle) {
  *pHandle = DB_NULL_HACCESSOR;
  if (object == nullptr) return E_UNEXPECTED;
  CComPtr<IAccessor> accessor;
  const HRESULT hr = object->QueryInterface(&accessor);
  if (FAILED(hr)) return hr;
  return accessor->CreateAccessor(flags, bindings.size(), bindings.data(), rowSize, pHandle, nullptr);
}

HRESULT CAccessorBase::AddColumnAccessor(IUnknown* pRowset, const std::vector<DBBINDING>& bindings,
                                         DBLENGTH rowSize) {
  HACCESSOR handle = DB_NULL_HACCESSOR;
  const HRESULT hr = MakeAccessor(pRowset, DBACCESSOR_ROWDATA, bindings, rowSize, &handle);
  // A failed call adds neither handle nor bindings, so the two lists stay in step.
  if (FAILED(hr)) return hr;
  m_columnAccessors.push_back(handle);
  m_columnBindings.insert(m_columnBindings.end(), bindings.begin(), bindings.end());
  return hr;
}

HRESULT CAccessorBase::SetParameters(ICommand* pCommand, const std::vector<DBBINDING>& bindings, void* pRecord,
                                     DBLENGTH rowSize, DBPARAMS* pParams) {
  *pParams = DBPARAMS{};
  // pParams keeps a null accessor here, which CCommand::Open turns into a null parameter pointer
  // for Execute.
  if (bindings.empty()) return S_OK;
  // Once a handle exists, bindings and rowSize are ignored; a different layout needs
  // ReleaseParameterAccessor first.
  if (m_hParameterAccessor == DB_NULL_HACCESSOR) {
    const HRESULT hr = MakeAccessor(pCommand, DBACCESSOR_PARAMETERDATA, bindings, rowSize, &m_hParameterAccessor);
    if (FAILED(hr)) return hr;
  }
  *pParams = DBPARAMS{pRecord, 1, m_hParameterAccessor};
  return S_OK;
}

void CAccessorBase::ReleaseAccessors(IUnknown* pRowset) {
  CComPtr<IAccessor> accessor;
  if (pRowset != nullptr && SUCCEEDED(pRowset->QueryInterface(&accessor))) {
    for (const HACCESSOR handle : m_columnAccessors) accessor->ReleaseAccessor(handle, nullptr);
  }
  m_columnAccessors.clear();
  m_columnBindings.clear();
}

void CAccessorBase::ReleaseParameterAccessor(IUnknown* pCommand) {
  CComPtr<IAccessor> accessor;
  if (m_hParameterAccessor != DB_NULL_HACCESSOR && pCommand != nullptr &&
      SUCCEEDED(pCommand->QueryInterface(&accessor)))
    accessor->ReleaseAccessor(m_hParameterAccessor, nullptr);
  m_hParameterAccessor = DB_NULL_HACCESSOR;
}

void CAccessorBase::FreeRecordMemory() {
  auto* record = static_cast<BYTE*>(m_pBuffer);
  if (record == nullptr) return;
  for (const DBBINDING& binding : m_columnBindings) {
    // Without a value part obValue names no place in the record, so nothing may be freed there.
    if ((binding.dwPart & DBPART_VALUE) == 0) continue;
    if (binding.wType == DBTYPE_VARIANT) {
      VariantClear(reinterpret_cast<VARIANT*>(record + binding.obValue));
    } else if (binding.wType == DBTYPE_IUNKNOWN) {
      auto*& object = *reinterpret_cast<IUnknown**>(record + binding.obValue);
      if (object != nullptr) object->Release();
      // The null keeps a second call from releasing the same reference again.
      object = nullptr;
    }
  }
}
