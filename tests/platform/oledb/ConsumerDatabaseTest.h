#pragma once
// The test database opened through the consumer classes: a data source and a session on it.

#include "platform/oledb/DataSource.h"
#include "platform/oledb/Session.h"
#include "tests/platform/oledb/OleDbTestSupport.h"

namespace quarnel::test {

class ConsumerDatabaseTest : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    DBPROP prop = TextProperty(DBPROP_INIT_DATASOURCE, platform::text::ToWide(path_));
    DBPROPSET set{&prop, 1, DBPROPSET_DBINIT};
    ASSERT_EQ(ds_.Open(L"Microsoft.Jet.OLEDB.4.0", &set), S_OK);
    VariantClear(&prop.vValue);
    ASSERT_EQ(session_.Open(ds_), S_OK);
  }

  CDataSource ds_;
  CSession session_;
};

}  // namespace quarnel::test
