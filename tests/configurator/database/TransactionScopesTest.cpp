// Transaction scopes: nesting, which hooks run when, and pre-reserving IDs through a scope.

#include <gtest/gtest.h>

#include "configurator/database/DBConnect.h"
#include "configurator/database/IConfigurationTree.h"
#include "configurator/database/IDocumentHooks.h"
#include "configurator/database/TransactionOb.h"
#include "configurator/database/TransactionObjectsManager.h"
#include "tests/configurator/database/DatabaseTestSupport.h"

namespace quarnel::test {
namespace {

// Records the hooks the manager calls, in order.
class CRecordingDocument : public IDocumentHooks {
 public:
  // The member is already constructed when the constructor's body runs, so the manager knows its
  // document before a scope can open.
  CRecordingDocument() { manager.SetDocument(this); }

  CTransactionObjectsManager& GetTransactionManager() override { return manager; }
  // Stays null unless a test sets it; the tests of nesting and hooks need no database.
  CDBConnect* GetDBConnect() override { return connection; }
  void InitBookkeeping(const CSession&) override {}
  void ReleaseBookkeeping() override {}
  void OnTransactionBegin() override { calls.push_back("begin"); }
  void OnTransactionEnd(int total) override { calls.push_back("end " + std::to_string(total)); }
  // The log notes a scope's begin as "+" and its kind, and its end as "-", the kind and the number
  // of changes, so a paste scope that counted one change leaves "+20" and "-20 1".
  void OnScopeBegin(CTransactionOb*, int kind) override { calls.push_back("+" + std::to_string(kind)); }
  void OnScopeEnd(int count, CTransactionOb*, int kind) override {
    calls.push_back("-" + std::to_string(kind) + " " + std::to_string(count));
  }
  CComVariant EvaluateColumnDefault(const std::string&) override { return CComVariant(); }

  CTransactionObjectsManager manager;
  CDBConnect* connection = nullptr;
  std::vector<std::string> calls;
};

using Calls = std::vector<std::string>;

// A change is counted for the innermost open scope. Here the inner one gets 2 and the outer 1;
// each reports its own number, and the transaction ends with the sum, 3.
TEST(TransactionScopesTest, OnlyTheOutermostScopeBeginsAndEndsTheTransaction) {
  CRecordingDocument document;
  {
    CTransactionOb paste(&document, CTransactionOb::kPaste);
    EXPECT_TRUE(document.manager.CountChange());
    {
      CTransactionOb remove(&document, CTransactionOb::kDelete);
      remove.Begin(&document);  // open already: not registered twice
      document.manager.CountChange();
      document.manager.CountChange();
      // One open kind out of the list is enough: kDelete is open, kMonitor is not.
      const int kinds[] = {CTransactionOb::kMonitor, CTransactionOb::kDelete};
      EXPECT_TRUE(document.manager.IsKindOpen(kinds, 2));
    }
  }
  EXPECT_EQ(document.calls, (Calls{"begin", "+20", "+30", "-30 2", "-20 1", "end 3"}));
  // With the last scope gone there is nothing to count the change for, and the call says so.
  EXPECT_FALSE(document.manager.CountChange());
  const int monitor = CTransactionOb::kMonitor;
  EXPECT_FALSE(document.manager.IsKindOpen(&monitor, 1));
}

// Nesting holds even when the scopes are ended out of order: ending the outer one, kind 40, logs
// -10 before -40.
TEST(TransactionScopesTest, EndingAnOuterScopeEndsTheInnerOnesFirst) {
  CRecordingDocument document;
  CTransactionOb outer(&document, CTransactionOb::kCsvImport);
  CTransactionOb inner(&document, CTransactionOb::kMultiply);
  inner.Begin(&document);
  outer.End();
  EXPECT_EQ(document.calls, (Calls{"begin", "+40", "+10", "-10 0", "-40 0", "end 0"}));
  EXPECT_FALSE(inner.IsRegistered());
  inner.End();  // not open: nothing
  EXPECT_EQ(document.calls.size(), 6u);
}

// Unwinding destroys the scope before the handler runs, and its destructor calls the same hooks as
// a normal end.
TEST(TransactionScopesTest, AnExceptionLeavingTheOperationEndsItsScope) {
  CRecordingDocument document;
  try {
    CTransactionOb scope(&document, CTransactionOb::kXmlImport);
    throw std::runtime_error("import failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(document.calls, (Calls{"begin", "+50", "-50 0", "end 0"}));
}

TEST(TransactionScopesTest, ClosingRunsTheHooksDestroyingDoesNot) {
  CRecordingDocument document;
  CTransactionOb first(&document, CTransactionOb::kPaste);
  CTransactionOb second(&document, CTransactionOb::kDelete);
  document.manager.CloseAll(true);
  EXPECT_EQ(document.calls, (Calls{"begin", "+20", "+30", "-30 0", "-20 0", "end 0"}));
  // The object is still on the stack, but the manager has let go of it, so its destructor must
  // find nothing left to end.
  EXPECT_FALSE(first.IsRegistered());

  auto silent = std::make_unique<CRecordingDocument>();
  {
    CTransactionOb scope(silent.get(), CTransactionOb::kPaste);
    // Removes what opening the scope logged, so that an entry found later can come only from
    // closing.
    silent->calls.clear();
    silent->manager.CloseAll(false);
    EXPECT_TRUE(silent->calls.empty());
  }
  // By now the destructor of the dropped scope has run too, and it must not have called a hook
  // either.
  EXPECT_TRUE(silent->calls.empty());
}

// An item of the configuration tree for the reservations.
class CItem : public IConfigurationItem {
 public:
  // The pointer is borrowed: the schema that holds the table has to outlive the item.
  explicit CItem(CDataAccessBase* table) : table_(table) {}
  CDataAccessBase* GetTableDefinition() const override { return table_; }
  size_t GetChildCount() const override { return 0; }
  IConfigurationItem* GetChild(size_t) const override { return nullptr; }

 private:
  CDataAccessBase* table_;
};

TEST(TransactionScopesTest, ScopesReserveTheIDsOfTheRowsTheyWillInsert) {
  TempRegistry registry;
  TempFolder folder;
  CFakeUIServices services;
  const std::string path = folder.File("Scopes.mdb");
  CopyTemplateFile(path);
  CDBConnect connection;
  ASSERT_TRUE(connection.OpenFileWithDefaultLogin(path)) << services.BoxTexts();
  CRecordingDocument document;
  document.connection = &connection;
  // Declared after the connection and the document, so it is destroyed before them and its end
  // still finds both alive.
  CTransactionOb scope(&document, CTransactionOb::kMultiply);
  CItem device(connection.GetSchema().FindTable("Devices"));
  EXPECT_TRUE(scope.ReserveChildIDs(&device, 203, 10));
  // Reserving 10 leaves the sequence at 11, just as reserving 5 leaves Ports at 6 below.
  EXPECT_EQ(Rows(path, "SELECT ID FROM IDSequences WHERE SeqName = 'DataItemsRoot'"), "11;");
  EXPECT_TRUE(scope.ReserveChildIDs(&device, 40502, 0));
  EXPECT_FALSE(scope.ReserveChildIDs(&device, 200, 3));  // devices hold no ports
  EXPECT_TRUE(scope.ReserveIDs("Ports", 5));
  EXPECT_EQ(Rows(path, "SELECT ID FROM IDSequences WHERE SeqName = 'Ports'"), "6;");
  // Without a connection the two calls answer differently: ReserveIDs reports failure,
  // ReserveChildIDs success. A true from the latter therefore does not prove that IDs were set
  // aside.
  document.connection = nullptr;
  EXPECT_FALSE(scope.ReserveIDs("Ports", 5));
  EXPECT_TRUE(scope.ReserveChildIDs(&device, 203, 10));  // no connection: nothing to reserve
}

}  // namespace
}  // namespace quarnel::test
