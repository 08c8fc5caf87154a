/*
 * Creates a command through the session's IDBCreateCommand and gives it its text.
 */
#include "platform/oledb/CommandBase.h"

HRESULT CCommandBase::Create(const CSession& session, LPCWSTR wszCommand, REFGUID guidCommand) {
  m_spCommand.Release();
  if (!session.m_spOpenRowset) return E_UNEXPECTED;
  CComPtr<IDBCreateCommand> factory;
  HRESULT hr = session.m_spOpenRowset.QueryInterface(&factory);
  if (FAILED(hr)) return hr;
  CComPtr<ICommandText> text;
  hr = factory->CreateCommand(nullptr, IID_ICommandText, reinterpret_cast<IUnknown**>(&text));
  if (FAILED(hr)) return hr;
  hr = text->SetCommandText(guidCommand, wszCommand);
  if (FAILED(hr)) return hr;
  // Stored only once the text is set, so a failed Create leaves m_spCommand null.
  m_spCommand = text;
  return S_OK;
}
