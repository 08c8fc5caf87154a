// The consumer's data source and session, used as the loading and connection code uses them.

#include <fstream>

#include "platform/oledb/DataSource.h"
#include "platform/oledb/Session.h"
#include "tests/platform/oledb/OleDbTestSupport.h"

namespace quarnel::test {
namespace {

// Opens the test database by provider name and by data-link file and runs a transaction in a
// session. The order is fixed: a session opens only on an opened data source, and a transaction
// starts only on an opened session. The tests also check what failed calls leave behind in the
// wrapper objects.
class ConsumerTest : public DatabaseTest {
 protected:
  HRESULT OpenJet(CDataSource& ds, const std::string& path) {
    DBPROP props[2] = {TextProperty(DBPROP_AUTH_USERID, L"Admin"),
                       TextProperty(DBPROP_INIT_DATASOURCE, platform::text::ToWide(path))};
    DBPROPSET set{props, 2, DBPROPSET_DBINIT};
    const HRESULT hr = ds.Open(L"Microsoft.Jet.OLEDB.4.0", &set);
    // Cleared only after Open has read the values, and whether or not it succeeded; the result is
    // kept in hr meanwhile.
    for (auto& prop : props) VariantClear(&prop.vValue);
    return hr;
  }
};

TEST_F(ConsumerTest, OpensByProviderNameAndReadsProperties) {
  CDataSource ds;
  ASSERT_EQ(OpenJet(ds, path_), S_OK);
  VARIANT value;
  VariantInit(&value);
  ASSERT_EQ(ds.GetProperty(DBPROPSET_DBINIT, DBPROP_INIT_DATASOURCE, &value), S_OK);
  EXPECT_EQ(platform::text::ToUtf8(value.bstrVal), path_);
  // An ID the set does not answer fails and leaves the variant empty, not with the path read
  // before.
  EXPECT_EQ(ds.GetProperty(DBPROPSET_DBINIT, 0x7777, &value), E_FAIL);
  EXPECT_EQ(value.vt, VT_EMPTY);

  CDataSource other;
  EXPECT_EQ(other.Open(L"Other.Provider.1"), CO_E_CLASSSTRING);
  // The provider lookup failed before there was an object to hold, in contrast to the failed
  // Initialize below.
  EXPECT_FALSE(other.m_spInit);
  // A failed Initialize leaves the provider object held, for its records and properties.
  EXPECT_EQ(OpenJet(other, folder_.File("absent.mdb")), STG_E_FILENOTFOUND);
  EXPECT_TRUE(other.m_spInit);
}

TEST_F(ConsumerTest, SessionsRunTransactions) {
  CDataSource ds;
  ASSERT_EQ(OpenJet(ds, path_), S_OK);
  CSession session;
  // There is no session object to ask before Open.
  EXPECT_EQ(session.StartTransaction(), E_UNEXPECTED);
  ASSERT_EQ(session.Open(ds), S_OK);
  XACTTRANSINFO info{};
  EXPECT_EQ(session.GetTransactionInfo(&info), XACT_E_NOTRANSACTION);
  ASSERT_EQ(session.StartTransaction(), S_OK);
  EXPECT_EQ(session.GetTransactionInfo(&info), S_OK);
  CComPtr<IDBCreateCommand> commands;
  // The command must come from the session object the transaction was started on; only then is the
  // insert part of it.
  ASSERT_EQ(session.m_spOpenRowset.QueryInterface(&commands), S_OK);
  ASSERT_EQ(Exec(commands, L"INSERT INTO TableIDs (TableName) VALUES ('Ports')"), S_OK);
  ASSERT_EQ(session.Commit(), S_OK);
  // Read by path, outside the session, so the row is seen only because Commit has ended the
  // transaction.
  EXPECT_EQ(QueryDirect(path_, "SELECT TableName FROM TableIDs"), "Ports");
}

TEST_F(ConsumerTest, OpensFromADataLinkFile) {
  const std::string link = folder_.File("config.udl");
  // The stream is a temporary, closed at the end of the statement, so the file is complete before
  // it is opened. It is written as plain bytes without a byte order mark.
  std::ofstream(link) << "[oledb]\n; initialisation string\nProvider=Microsoft.Jet.OLEDB.4.0;Data Source=" << path_
                      << "\n";
  CDataSource ds;
  ASSERT_EQ(ds.OpenFromFileName(platform::text::ToWide(link).c_str()), S_OK);
  CSession session;
  EXPECT_EQ(session.Open(ds), S_OK);
}

}  // namespace
}  // namespace quarnel::test
