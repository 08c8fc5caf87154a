// The database layer's failure object: its own messages, newest first, and the provider's records
// taken from the thread when it is made.

#include <gtest/gtest.h>

#include "configurator/database/ISSHelper.h"
#include "configurator/database/OLEDBException.h"
#include "platform/oledb/Command.h"
#include "tests/configurator/database/DatabaseTestSupport.h"

namespace quarnel::test {
namespace {

// An error object with only IErrorInfo (no records), with a source of the test's choosing.
class CPlainErrorInfo : public IErrorInfo {
 public:
  // The source is the test's choice because an empty one changes what the exception prints.
  explicit CPlainErrorInfo(std::wstring source) : source_(std::move(source)) {}
  virtual ~CPlainErrorInfo() = default;
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    *ppv = nullptr;
    // Refusing every other interface, IErrorRecords among them, is what makes this a plain error
    // object.
    if (riid != IID_IUnknown && riid != IID_IErrorInfo) return E_NOINTERFACE;
    *ppv = static_cast<IErrorInfo*>(this);
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
  STDMETHODIMP_(ULONG) Release() override {
    // The count is kept in a local because refs_ must not be read once the object has deleted
    // itself.
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  STDMETHODIMP GetGUID(GUID* guid) override {
    *guid = GUID{};
    return S_OK;
  }
  // The string is newly allocated on each call, and by COM's rules the caller frees it.
  STDMETHODIMP GetSource(BSTR* source) override {
    *source = SysAllocString(source_.c_str());
    return S_OK;
  }
  STDMETHODIMP GetDescription(BSTR* description) override {
    *description = SysAllocString(L"The plain failure.");
    return S_OK;
  }
  STDMETHODIMP GetHelpFile(BSTR* file) override {
    *file = nullptr;
    return S_OK;
  }
  STDMETHODIMP GetHelpContext(DWORD* context) override {
    *context = 0;
    return S_OK;
  }

 private:
  std::wstring source_;
  ULONG refs_ = 0;
};

void PostPlainError(const std::wstring& source) {
  // The object starts with a count of 0 and the smart pointer takes the first reference.
  // SetErrorInfo adds the thread's own, so the object outlives this function until an exception
  // collects it or the thread's error is cleared.
  CComPtr<IErrorInfo> info(new CPlainErrorInfo(source));
  SetErrorInfo(0, info);
}

class OLEDBExceptionTest : public ::testing::Test {
 protected:
  TempRegistry registry_;
};

TEST_F(OLEDBExceptionTest, EntriesReadNewestFirstWithTheirInserts) {
  COLEDBException exception(nullptr, GUID_NULL);
  // AddError returns the index of the new entry, counted in the order of adding. The text runs the
  // other way, so the entry added last, with index 1, comes first.
  EXPECT_EQ(exception.AddError(50013), 0);
  EXPECT_EQ(exception.AddError(50002, {"/data/plant.mdb"}), 1);
  EXPECT_EQ(exception.GetFullMessage(false),
            "Can't connect to data source '/data/plant.mdb'.\r\nCan't open rowset.\r\n");
}

TEST_F(OLEDBExceptionTest, AThrowWithoutMessageCarriesNoText) {
  try {
    // A message ID of 0 adds no entry at all, which is why the list of IDs is empty as well as the
    // text.
    ThrowOleDbException(nullptr, GUID_NULL, 0);
  } catch (const COLEDBException& exception) {
    EXPECT_TRUE(exception.GetMessageIds().empty());
    EXPECT_EQ(exception.GetFullMessage(false), "");
    return;
  }
  FAIL() << "nothing was thrown";
}

TEST_F(OLEDBExceptionTest, ProviderRecordsOfAFailedStatementFollowTheMessages) {
  TempFolder folder;
  const std::string path = folder.File("Records.mdb");
  CopyTemplateFile(path);
  CDataSource dataSource;
  CSession session;
  ASSERT_EQ(OpenTestSession(path, dataSource, session), S_OK);
  CCommand<CNoAccessor, CNoRowset> command;
  ASSERT_TRUE(FAILED(command.Open(session, "SELECT * FROM NoSuchTable", nullptr, nullptr, DBGUID_DBSQL, false)));
  // The exception takes the provider's records from the thread in its constructor, so it has to be
  // made before another call can replace them. The layer's message may be added afterwards.
  COLEDBException exception(command.m_spCommand, IID_ICommand);
  exception.AddError(50013);
  ULONG count = 0;
  EXPECT_NE(exception.GetErrorRecords(&count), nullptr);
  EXPECT_EQ(count, 1u);
  const std::string message = exception.GetFullMessage(true);
  EXPECT_EQ(message.rfind("Can't open rowset.\r\n[SQLite] no such table: NoSuchTable", 0), 0u) << message;
  EXPECT_EQ(message.substr(message.size() - 4), "\r\n\r\n");
}

TEST_F(OLEDBExceptionTest, WhichErrorObjectsCountAsRecords) {
  // The error on the thread is ignored when the failing object does not declare that it reports
  // errors, since it may stem from some other call. The count starts at 7 to show that it is
  // really set to 0.
  CISSHelper notReporting;  // offers no ISupportErrorInfo
  PostPlainError(L"Elsewhere");
  COLEDBException withoutSupport(&notReporting, IID_ISequentialStream);
  ULONG count = 7;
  EXPECT_EQ(withoutSupport.GetErrorRecords(&count), nullptr);
  EXPECT_EQ(count, 0u);
  // Clear the thread's error, so that nothing from this part reaches the next.
  SetErrorInfo(0, nullptr);

  // An error object without IErrorRecords is one record.
  PostPlainError(L"Plain");
  // Without an interface to ask, the support check does not apply and the thread's error is taken
  // as it is.
  COLEDBException plain(nullptr, GUID_NULL);
  EXPECT_NE(plain.GetErrorRecords(&count), nullptr);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(plain.GetFullMessage(true), "[Plain] The plain failure.\r\n\r\n");

  // A record without a source says nothing, not even its description.
  PostPlainError(L"");
  COLEDBException nameless(nullptr, GUID_NULL);
  // Only the line break that closes the provider's part is left.
  EXPECT_EQ(nameless.GetFullMessage(true), "\r\n");
}

}  // namespace
}  // namespace quarnel::test
