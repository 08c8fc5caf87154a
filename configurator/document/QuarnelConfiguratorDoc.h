#pragma once
// The configurator's document, so far the connection to the configuration database it edits.
//
// OnOpenDocument connects to the database a path names: a data-link file by its ".udl" extension
// (the provider and properties it names), else a configuration database file through the
// configuration provider, for reading and writing, with one session. When that fails the user is
// told in one message box: the path, then the provider's reasons, one a line; the document is then
// unconnected and the file untouched. OnNewDocument leaves the document empty and unconnected.

#include <string>

#include "platform/oledb/DataSource.h"
#include "platform/oledb/Session.h"
#include "platform/ui/core/Document.h"

class CQuarnelConfiguratorDoc : public CDocument {
 public:
  BOOL OnOpenDocument(LPCWSTR pathName) override;
  void DeleteContents() override;

  BOOL IsConnected() const { return m_session.m_spOpenRowset != nullptr; }
  const CSession& GetSession() const { return m_session; }

 private:
  HRESULT Connect(const std::wstring& path);
  void ReportConnectFailure(const std::wstring& path, HRESULT hr);

  CDataSource m_dataSource;
  CSession m_session;
};
