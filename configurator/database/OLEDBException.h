#pragma once
// The one failure object of the database layer. It carries the layer's own messages (string ids
// with up to three insert texts, added by each layer it passes, innermost first) and the provider's
// error records, which are taken from the thread when the exception is made, before the next OLE DB
// call replaces them.
//
// It is thrown by value (ThrowOleDbException) and caught by reference; a layer that adds its
// context calls AddError on the caught exception and rethrows it. Copies share the records.

#include <memory>
#include <string>
#include <vector>

#include "platform/com/ComPtr.h"
#include "platform/oledb/DBErrorInfo.h"
#include "platform/oledb/oledb.h"

// One provider error record as read for a message.
struct COleDBErrorInfo {
  std::string source;
  std::string description;
  DWORD helpContext = 0;
  GUID guid{};
  std::string helpFile;
};

class COLEDBException {
 public:
  // The failing interface (may be null) and the IID of the call that failed.
  COLEDBException(IUnknown* failing, const IID& iid);

  // Appends an entry; its index (0 for the first).
  int AddError(UINT messageId, std::vector<std::string> inserts = {});

  // The provider's records and their count (null and 0 when there are none).
  const CDBErrorInfo* GetErrorRecords(ULONG* count);
  // Every readable record with a source, for the locale.
  std::vector<COleDBErrorInfo> ReadErrorRecords(LCID lcid) const;

  // The entries from the last added to the first, one line each ("\r\n"), up to an entry of id 0;
  // with the provider part, "[source] description\r\n" per record and one more "\r\n".
  std::string GetFullMessage(bool includeProviderErrors) const;

  // Whether the provider gave up waiting for another connection's lock on the database.
  bool IsBusy() const;
  // Whether the database refused the statement for a relationship: a row it refers to is missing.
  bool IsForeignKeyRefusal() const;

  IUnknown* GetFailingInterface() const { return failing_; }
  const IID& GetIID() const { return iid_; }
  const std::vector<UINT>& GetMessageIds() const { return messageIds_; }

 private:
  void FetchErrorRecords();
  // Whether a provider record's code, masked, is code.
  bool HasProviderCode(DWORD code, DWORD mask) const;

  CComPtr<IUnknown> failing_;
  IID iid_;
  std::vector<UINT> messageIds_;
  std::vector<std::vector<std::string>> inserts_;
  std::shared_ptr<CDBErrorInfo> records_;
  ULONG recordCount_ = 0;
};

// Makes the exception for the interface and IID, adds the message (unless 0) with its inserts and
// throws it.
[[noreturn]] void ThrowOleDbException(IUnknown* failing, const IID& iid, UINT messageId,
                                      std::vector<std::string> inserts = {});
