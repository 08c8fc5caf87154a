// The data source: provider lookup, initialisation properties, what initialising refuses, and
// the information it gives about itself.

#include <fstream>

#include "platform/oledb/SQLiteConnection.h"
#include "tests/platform/oledb/OleDbTestSupport.h"

namespace quarnel::test {
namespace {

using platform::oledb::CreateProvider;

// Follows a data source from the provider lookup through its properties and Initialize to its
// sessions and Uninitialize. Properties are set before Initialize and are fixed afterwards, and an
// open session blocks Uninitialize. Several tests therefore release the fixture's session_ and
// init_ first or create a data source of their own. Refused calls are checked for side effects
// too, such as files created or changed.
TEST(ProviderLookupTest, OnlyTheSystemsProviderNameIsFound) {
  for (const wchar_t* name : {L"Microsoft.Jet.OLEDB.4.0", L"microsoft.jet.oledb.4.0"}) {
    CComPtr<IDBInitialize> init;
    EXPECT_EQ(CreateProvider(name, IID_IDBInitialize, reinterpret_cast<void**>(&init)), S_OK) << name;
    EXPECT_TRUE(init);
  }
  // An empty name and one with a trailing blank fail as well: the name is compared whole, with
  // only its case ignored.
  for (const wchar_t* name : {L"Other.Provider.1", L"", L"Microsoft.Jet.OLEDB.4.0 "}) {
    // Starts as a non-null value so that the check below proves the failing call resets it.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(CreateProvider(name, IID_IDBInitialize, &object), CO_E_CLASSSTRING) << name;
    EXPECT_EQ(object, nullptr);
  }
}

class DataSourceTest : public DatabaseTest {
 protected:
  // One property's value as the data source answers it.
  HRESULT ReadProperty(IUnknown* object, REFGUID set, DBPROPID id, VARIANT* value) {
    CComPtr<IDBProperties> properties;
    object->QueryInterface(&properties);
    DBPROPIDSET idSet{&id, 1, set};
    ULONG count = 0;
    DBPROPSET* sets = nullptr;
    const HRESULT hr = properties->GetProperties(1, &idSet, &count, &sets);
    // Set before the answer is looked at, so the caller gets an empty variant when no property
    // came back.
    VariantInit(value);
    // The count decides and not hr, because GetProperties can return sets together with an error
    // code.
    if (count == 1 && sets[0].cProperties == 1) {
      *value = sets[0].rgProperties[0].vValue;
      // Only the array is freed. The variant was copied as it is, so a string in it now belongs to
      // the caller, who clears it.
      CoTaskMemFree(sets[0].rgProperties);
    }
    CoTaskMemFree(sets);
    return hr;
  }
};

TEST_F(DataSourceTest, InitialisingRefusesWhatIsNoDatabaseAndCreatesNothing) {
  const std::string missing = folder_.File("missing.mdb");
  HRESULT hr = S_OK;
  OpenDataSource(missing, DB_MODE_READWRITE, &hr);
  EXPECT_EQ(hr, STG_E_FILENOTFOUND);
  // The error text names the file, so a user can tell which one is missing.
  EXPECT_NE(LastErrorDescription().find(L"missing.mdb"), std::wstring::npos);
  EXPECT_FALSE(std::filesystem::exists(missing));

  const std::string text = folder_.File("notes.mdb");
  std::ofstream(text) << "Not a database at all, but long enough to have a header.";
  const std::string empty = folder_.File("empty.mdb");
  // Creates a file of zero bytes. SQLite by itself would accept one as a new, empty database, so
  // the provider has to refuse it explicitly.
  std::ofstream{empty};
  for (const std::string& path : {text, empty}) {
    const auto before = std::filesystem::file_size(path);
    OpenDataSource(path, DB_MODE_READWRITE, &hr);
    EXPECT_EQ(hr, E_FAIL) << path;
    // An unchanged size shows that no database header was written into the refused file.
    EXPECT_EQ(std::filesystem::file_size(path), before);
  }
  EXPECT_FALSE(std::filesystem::exists(empty + "-journal"));
}

TEST_F(DataSourceTest, LoginIsAcceptedAndThePasswordNeverKept) {
  CComPtr<IDBInitialize> init;
  ASSERT_EQ(CreateProvider(platform::oledb::kJetProviderName, IID_IDBInitialize, reinterpret_cast<void**>(&init)),
            S_OK);
  CComPtr<IDBProperties> properties;
  init.QueryInterface(&properties);
  DBPROP props[3] = {TextProperty(DBPROP_AUTH_USERID, L"Admin"), TextProperty(DBPROP_AUTH_PASSWORD, L"secret"),
                      TextProperty(DBPROP_INIT_DATASOURCE, platform::text::ToWide(path_))};
  DBPROPSET set{props, 3, DBPROPSET_DBINIT};
  ASSERT_EQ(properties->SetProperties(1, &set), S_OK);
  // Cleared before Initialize runs, so the data source must have kept copies of its own; the user
  // ID read back below comes from them.
  for (auto& prop : props) VariantClear(&prop.vValue);
  ASSERT_EQ(init->Initialize(), S_OK);

  VARIANT value;
  EXPECT_EQ(ReadProperty(init, DBPROPSET_DBINIT, DBPROP_AUTH_USERID, &value), S_OK);
  EXPECT_STREQ(value.bstrVal, L"Admin");
  VariantClear(&value);
  EXPECT_EQ(ReadProperty(init, DBPROPSET_DBINIT, DBPROP_AUTH_PASSWORD, &value), S_OK);
  // The password is still answered as a property, with S_OK, but its text is empty and not what
  // was set.
  EXPECT_STREQ(value.bstrVal, L"");
  VariantClear(&value);
}

TEST_F(DataSourceTest, TellsItIsSQLiteOnceInitialised) {
  VARIANT value;
  EXPECT_EQ(ReadProperty(init_, DBPROPSET_DATASOURCEINFO, DBPROP_PROVIDERFRIENDLYNAME, &value), S_OK);
  EXPECT_STREQ(value.bstrVal, L"SQLite");
  VariantClear(&value);
  EXPECT_EQ(ReadProperty(init_, DBPROPSET_DATASOURCEINFO, DBPROP_PROVIDERVER, &value), S_OK);
  // The version is that of the SQLite library the program runs with, so the expected text is asked
  // for and not written down.
  EXPECT_EQ(platform::text::ToUtf8(value.bstrVal), sqlite3_libversion());
  VariantClear(&value);

  CComPtr<IDBInitialize> fresh;
  CreateProvider(platform::oledb::kJetProviderName, IID_IDBInitialize, reinterpret_cast<void**>(&fresh));
  // Before Initialize this property cannot be answered, and the call reports that as an error.
  EXPECT_EQ(ReadProperty(fresh, DBPROPSET_DATASOURCEINFO, DBPROP_PROVIDERVER, &value), DB_E_ERRORSOCCURRED);
}

TEST_F(DataSourceTest, PropertyInfoDescribesTheInitialisationProperties) {
  CComPtr<IDBProperties> properties;
  init_.QueryInterface(&properties);
  ULONG count = 0;
  DBPROPINFOSET* sets = nullptr;
  OLECHAR* descriptions = nullptr;
  // Without a restriction to certain sets, two sets are answered, the initialisation set first.
  ASSERT_EQ(properties->GetPropertyInfo(0, nullptr, &count, &sets, &descriptions), S_OK);
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(sets[0].guidPropertySet, DBPROPSET_DBINIT);
  bool sawDataSource = false;
  for (ULONG i = 0; i < sets[0].cPropertyInfos; ++i) {
    const DBPROPINFO& info = sets[0].rgPropertyInfos[i];
    // The mask picks out two flags that must both be set; other flags may be set as well.
    EXPECT_EQ(info.dwFlags & (DBPROPFLAGS_DBINIT | DBPROPFLAGS_READ), DBPROPFLAGS_DBINIT | DBPROPFLAGS_READ);
    if (info.dwPropertyID == DBPROP_INIT_DATASOURCE) {
      sawDataSource = true;
      EXPECT_STREQ(info.pwszDescription, L"Data Source");
    }
  }
  EXPECT_TRUE(sawDataSource);
  // Each set's array is freed before the array of sets that points to it. The description texts
  // all lie in one block, so they are freed together by the last call and never one by one through
  // pwszDescription.
  for (ULONG i = 0; i < count; ++i) CoTaskMemFree(sets[i].rgPropertyInfos);
  CoTaskMemFree(sets);
  CoTaskMemFree(descriptions);
}

TEST_F(DataSourceTest, InitialisationIsFixedWhileInitialisedAndSessionsKeepItOpen) {
  CComPtr<IDBProperties> properties;
  init_.QueryInterface(&properties);
  DBPROP prop{};
  prop.dwPropertyID = DBPROP_INIT_MODE;
  prop.vValue.vt = VT_I4;
  prop.vValue.lVal = DB_MODE_READ;
  DBPROPSET set{&prop, 1, DBPROPSET_DBINIT};
  EXPECT_EQ(properties->SetProperties(1, &set), DB_E_ERRORSOCCURRED);
  // The call's result only says that something failed; the reason is written into the caller's own
  // property.
  EXPECT_EQ(prop.dwStatus, DBPROPSTATUS_NOTSETTABLE);
  EXPECT_EQ(init_->Initialize(), DB_E_ALREADYINITIALIZED);

  // The fixture's session still counts as an open object, and releasing it is enough to let the
  // next call succeed.
  EXPECT_EQ(init_->Uninitialize(), DB_E_OBJECTOPEN);
  session_.Release();
  EXPECT_EQ(init_->Uninitialize(), S_OK);
  // The properties survive Uninitialize: the data source opens again without being given the path
  // anew.
  EXPECT_EQ(init_->Initialize(), S_OK);
}

// The file is opened once for a data source and its first session, and closed with the last.
TEST_F(DataSourceTest, TheFirstSessionTakesOverTheConnectionInitializeOpened) {
  using platform::oledb::CSQLiteConnection;
  // The fixture's own connection would be counted too, so it goes first and the counts start at
  // zero.
  session_.Release();
  init_.Release();
  ASSERT_EQ(CSQLiteConnection::OpenCount(path_), 0);
  CComPtr<IDBInitialize> init = OpenDataSource(path_);
  EXPECT_EQ(CSQLiteConnection::OpenCount(path_), 1);
  CComPtr<IDBCreateCommand> first = OpenSession(init);
  // Still one: the session uses the connection that Initialize opened to check the file.
  EXPECT_EQ(CSQLiteConnection::OpenCount(path_), 1);
  EXPECT_EQ(Exec(first, L"INSERT INTO TableIDs (TableName) VALUES ('Ports')"), S_OK);
  CComPtr<IDBCreateCommand> second = OpenSession(init);
  // That connection is taken, so the second session opens another.
  EXPECT_EQ(CSQLiteConnection::OpenCount(path_), 2);
  first.Release();
  second.Release();
  // The data source is still initialised but holds no connection, since it gave its own to the
  // first session.
  EXPECT_EQ(CSQLiteConnection::OpenCount(path_), 0);
  // Without a session, Uninitialize closes what Initialize opened.
  EXPECT_EQ(init->Uninitialize(), S_OK);
  EXPECT_EQ(init->Initialize(), S_OK);
  // Initialising again opens a connection that, with no session to take it, stays with the data
  // source.
  EXPECT_EQ(CSQLiteConnection::OpenCount(path_), 1);
  EXPECT_EQ(init->Uninitialize(), S_OK);
  EXPECT_EQ(CSQLiteConnection::OpenCount(path_), 0);
}

TEST_F(DataSourceTest, AReadOnlyOpenRefusesWrites) {
  CComPtr<IDBInitialize> readOnly = OpenDataSource(path_, DB_MODE_READ);
  CComPtr<IDBCreateCommand> session = OpenSession(readOnly);
  EXPECT_EQ(Exec(session, L"INSERT INTO TableIDs (TableName) VALUES ('Ports')"), DB_SEC_E_PERMISSIONDENIED);
  // The text is SQLite's own message, passed on beside the translated result code.
  EXPECT_NE(LastErrorDescription().find(L"readonly"), std::wstring::npos);
  HRESULT hr = S_OK;
  Query(session, L"SELECT * FROM Ports", &hr);
  EXPECT_EQ(hr, S_OK);
}

TEST_F(DataSourceTest, CreatedFilesCarryTheApplicationId) {
  EXPECT_EQ(QueryDirect(path_, "PRAGMA application_id"), std::to_string(platform::oledb::kQuarnelApplicationId));
  // In this mode SQLite keeps a rollback journal beside the file during a write and deletes it
  // when the transaction ends.
  EXPECT_EQ(QueryDirect(path_, "PRAGMA journal_mode"), "delete");
  // Create never replaces a file: the fixture's database is in the way and stays.
  EXPECT_EQ(platform::oledb::CDatabaseFile::Create(platform::text::ToWide(path_)),
            platform::oledb::STG_E_FILEALREADYEXISTS);
}

}  // namespace
}  // namespace quarnel::test
