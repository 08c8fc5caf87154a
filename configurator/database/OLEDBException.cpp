#include "configurator/database/OLEDBException.h"

#include "configurator/database/DatabaseStrings.h"
#include "configurator/database/DatabaseUIServices.h"
#include "platform/automation/oleauto.h"
#include "platform/kernel/system.h"
#include "platform/kernel/text.h"

namespace {

std::string FromBstr(BSTR text) {
  return text != nullptr ? platform::text::ToUtf8(std::wstring_view(text, SysStringLen(text))) : std::string();
}

// The locale of provider texts: the interface's when it runs, else the user's default.
LCID ErrorTextLocale() {
  IDatabaseUIServices* services = GetDatabaseUIServices();
  return services != nullptr ? services->GetLocaleId() : LOCALE_USER_DEFAULT;
}

}  // namespace

COLEDBException::COLEDBException(IUnknown* failing, const IID& iid) : failing_(failing), iid_(iid) {
  FetchErrorRecords();
}

void COLEDBException::FetchErrorRecords() {
  auto records = std::make_shared<CDBErrorInfo>();
  ULONG count = 0;
  if (SUCCEEDED(records->GetErrorRecords(failing_, iid_, &count)) && count > 0) {
    records_ = std::move(records);
    recordCount_ = count;
  }
}

int COLEDBException::AddError(UINT messageId, std::vector<std::string> inserts) {
  messageIds_.push_back(messageId);
  inserts_.push_back(std::move(inserts));
  return static_cast<int>(messageIds_.size()) - 1;
}

const CDBErrorInfo* COLEDBException::GetErrorRecords(ULONG* count) {
  if (!records_) FetchErrorRecords();
  if (count != nullptr) *count = recordCount_;
  return records_.get();
}

std::vector<COleDBErrorInfo> COLEDBException::ReadErrorRecords(LCID lcid) const {
  std::vector<COleDBErrorInfo> read;
  for (ULONG i = 0; records_ && i < recordCount_; ++i) {
    BSTR description = nullptr, source = nullptr, helpFile = nullptr;
    COleDBErrorInfo record;
    const HRESULT hr =
        records_->GetAllErrorInfo(i, lcid, &description, &source, &record.guid, &record.helpContext, &helpFile);
    record.description = FromBstr(description);
    record.source = FromBstr(source);
    record.helpFile = FromBstr(helpFile);
    SysFreeString(description);
    SysFreeString(source);
    SysFreeString(helpFile);
    if (SUCCEEDED(hr) && !record.source.empty()) read.push_back(std::move(record));
  }
  return read;
}

std::string COLEDBException::GetFullMessage(bool includeProviderErrors) const {
  std::string message;
  for (size_t i = messageIds_.size(); i-- > 0;) {
    if (messageIds_[i] == 0) break;
    message += FormatInserts(DatabaseString(messageIds_[i]), inserts_[i]) + "\r\n";
  }
  if (includeProviderErrors && records_) {
    for (const COleDBErrorInfo& record : ReadErrorRecords(ErrorTextLocale()))
      message += "[" + record.source + "] " + record.description + "\r\n";
    message += "\r\n";
  }
  return message;
}

void ThrowOleDbException(IUnknown* failing, const IID& iid, UINT messageId, std::vector<std::string> inserts) {
  COLEDBException exception(failing, iid);
  if (messageId != 0) exception.AddError(messageId, std::move(inserts));
  throw exception;
}

bool COLEDBException::HasProviderCode(DWORD code, DWORD mask) const {
  for (ULONG i = 0; records_ && i < recordCount_; ++i) {
    ERRORINFO info{};
    if (SUCCEEDED(records_->GetBasicErrorInfo(i, &info)) && (info.dwMinor & mask) == code) return true;
  }
  return false;
}

bool COLEDBException::IsBusy() const {
  constexpr DWORD kBusy = 5;  // the provider's code for a lock another connection holds, in any of its forms
  return HasProviderCode(kBusy, 0xFF);
}

bool COLEDBException::IsForeignKeyRefusal() const {
  constexpr DWORD kForeignKey = 787;  // the provider's code for a statement that breaks a relationship
  return HasProviderCode(kForeignKey, ~DWORD{0});
}
