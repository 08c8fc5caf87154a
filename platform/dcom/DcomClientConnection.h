#pragma once
// One outgoing TCP connection to a DCOM endpoint: the bind names each interface as it is first
// called (later ones by alter_context), authenticates with NTLMv2 at the asked level (none,
// connect, integrity or privacy; call and packet are integrity), and carries one call at a time,
// cut into fragments within the size both sides accept. A failed send or read, a time-out or a
// malformed answer breaks the connection: that call and every later one fail.

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/dcom/DcomChannel.h"
#include "platform/dcom/Ntlm.h"
#include "platform/dcom/Pdu.h"
#include "platform/dcom/PduReceiver.h"

namespace platform::dcom {

struct SClientAuth {
  BYTE level = kAuthLevelNone;
  std::wstring user;
  std::wstring domain;
  Digest16 ntHash{};
};

class CDcomClientConnection {
 public:
  static constexpr WORD kMaxFragment = 5840;
  // An answer larger than this breaks the connection.
  static constexpr std::size_t kMaxAnswerBytes = 64u * 1024 * 1024;
  static constexpr std::size_t kKeptSendBytes = 1024 * 1024;

  // Connects to address (numeric IPv4 or IPv6) and port within timeoutMs; every later send and
  // read must also finish within it.
  static HRESULT Connect(const std::string& address, WORD port, const SClientAuth& auth, DWORD timeoutMs,
                         std::unique_ptr<CDcomClientConnection>* connection);
  ~CDcomClientConnection();
  CDcomClientConnection(const CDcomClientConnection&) = delete;
  CDcomClientConnection& operator=(const CDcomClientConnection&) = delete;

  // A call of opnum of interface iid on object (null: none). The answer's stub data, or the
  // fault's status as an HRESULT.
  HRESULT Call(REFIID iid, WORD opnum, const GUID* object, const std::vector<BYTE>& stub, SNdrReply* reply);
  // Ends the connection; a call in progress fails at once.
  void Close();
  bool Broken();
  const std::string& Address() const { return address_; }

 private:
  CDcomClientConnection(int fd, std::string address, SClientAuth auth);
  HRESULT ContextFor(REFIID iid, WORD* context);
  HRESULT BindContext(const SSyntax& syntax, WORD context, bool first);
  HRESULT SendRequest(DWORD callId, WORD context, WORD opnum, const GUID* object, const std::vector<BYTE>& stub);
  HRESULT ReadAnswer(DWORD callId, SNdrReply* reply);
  bool Send(const std::vector<BYTE>& bytes) { return SendAll(fd_, bytes); }
  bool ReadPdu(SPduHeader* header, std::span<BYTE>* pdu);
  HRESULT Break(HRESULT why);
  bool Protected() const { return session_ != nullptr && auth_.level >= kAuthLevelIntegrity; }

  const int fd_;
  const std::string address_;
  const SClientAuth auth_;
  std::mutex lock_;  // one call at a time; guards everything below
  std::atomic<bool> broken_{false};
  std::map<IID, WORD> contexts_;
  WORD serverRecv_ = kMinFragmentBytes;
  DWORD callId_ = 0;
  std::unique_ptr<CNtlmSession> session_;
  std::vector<BYTE> sendBuffer_;  // a call's fragments; kept up to kKeptSendBytes
  CPduReceiver receiver_;
};

}  // namespace platform::dcom
