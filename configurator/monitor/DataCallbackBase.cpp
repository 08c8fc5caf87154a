#include "configurator/monitor/DataCallbackBase.h"

STDMETHODIMP CDataCallbackBase::OnDataChange(DWORD, OPCHANDLE, HRESULT, HRESULT, DWORD count,
                                             OPCHANDLE* clientHandles, VARIANT* values, WORD* qualities,
                                             FILETIME* timestamps, HRESULT*) {
  if (!m_queue || count == 0) return S_OK;
  if (clientHandles == nullptr || values == nullptr || qualities == nullptr || timestamps == nullptr)
    return E_INVALIDARG;
  // Per-item errors are not looked at: the value and quality go on as sent.
  for (DWORD i = 0; i < count; ++i) m_queue->PutValue(clientHandles[i], &values[i], qualities[i], timestamps[i]);
  return S_OK;
}
