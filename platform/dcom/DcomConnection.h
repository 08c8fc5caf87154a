#pragma once
// One TCP connection of a DCOM endpoint, server side. The thread that holds the reader's role takes
// PDUs off the socket: binds and alter_contexts set up presentation contexts (NDR 2.0 only) and
// NTLM security contexts (one per auth_context_id, each with its own keys and sequence numbers),
// auth3 completes them, request fragments are checked and reassembled by call id. The reader runs a
// complete call itself, so that no hand-off to another thread lies on the way of an answer; the
// call watch gives the reading to a new thread when a call runs long (see CCallWatch). Answers are
// fragmented within the negotiated size, protected at the caller's level and sent at once.
//
// A malformed PDU, an unknown or mismatched call id, a fragment over the negotiated size, a call
// over kMaxCallBytes, a failed signature or a replayed sequence number, or a failed
// authentication ends this connection only, with one trace line naming the peer.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "platform/dcom/DcomServices.h"
#include "platform/dcom/Ntlm.h"
#include "platform/dcom/PduReceiver.h"

namespace platform::dcom {

// How this endpoint admits callers.
struct SDcomSecurity {
  FindNtHash findAccount;      // the accounts allowed in; none when empty
  bool allowAnonymous = false;  // "AllowAnonymousRemote": unauthenticated callers reach everything
  // Where this endpoint's challenges wait, for the logins of the same process to refuse.
  std::shared_ptr<CNtlmChallenges> challenges = CNtlmChallenges::Process();
};

class CDcomConnection : public std::enable_shared_from_this<CDcomConnection> {
 public:
  static constexpr std::size_t kMaxCallBytes = 64u * 1024 * 1024;
  static constexpr WORD kMaxFragment = 5840;
  static constexpr std::size_t kMaxContexts = 1024;
  static constexpr std::size_t kMaxPendingCalls = 64;

  // Takes over a connected socket and starts reading; onClosed runs once when it has ended.
  static std::shared_ptr<CDcomConnection> Start(int fd, std::shared_ptr<IDcomServices> services,
                                                SDcomSecurity security, std::function<void()> onClosed);
  ~CDcomConnection();
  CDcomConnection(const CDcomConnection&) = delete;
  CDcomConnection& operator=(const CDcomConnection&) = delete;

  const std::string& PeerAddress() const { return caller_.address; }
  void Close();
  void WaitClosed();
  // The call the reader runs itself (a number of its own), 0 while it reads.
  ULONGLONG InlineCall() const { return inlineCall_.load(); }
  // That call still runs: a new thread takes over the reading.
  void Rescue(ULONGLONG call);

 private:
  struct SAuthContext {
    explicit SAuthContext(CNtlmServer::SOptions options) : ntlm(std::move(options)) {}
    CNtlmServer ntlm;
    std::unique_ptr<CNtlmSession> session;
    BYTE level = kAuthLevelNone;
    bool established = false;
    bool refused = false;
    std::wstring user;
  };
  struct SPartialCall {
    WORD contextId = 0;
    WORD opnum = 0;
    bool hasObject = false;
    bool bigEndian = false;
    GUID object{};
    DWORD authContextId = 0;
    bool authenticated = false;
    std::vector<BYTE> stub;
  };

  struct SReadyCall {
    DWORD callId = 0;
    SPartialCall call;
    bool ready = false;
  };

  CDcomConnection(int fd, std::shared_ptr<IDcomServices> services, SDcomSecurity security);
  // Reads and runs calls; a thread whose call ran long waits to read again as the connection's
  // spare (one is kept). counted: a thread the call watch gave.
  void Serve(bool counted);
  // false when the connection ended; true when this thread's call ran long and another reads.
  bool ReadAndRun();
  bool AwaitReading();
  // Reads until a call is complete; false when the connection ends (after its trace line).
  bool ReadCall(SReadyCall* ready);
  void End();
  // false: the connection ends; why says what for the trace line.
  bool HandlePdu(const SPduHeader& header, std::span<BYTE> pdu, std::string* why, SReadyCall* ready);
  bool HandleBind(const SPduHeader& header, std::span<BYTE> pdu, std::string* why);
  bool HandleAuth3(const SPduHeader& header, std::span<BYTE> pdu, std::string* why);
  bool HandleRequest(const SPduHeader& header, std::span<BYTE> pdu, std::string* why, SReadyCall* ready);
  void Run(DWORD callId, SPartialCall call);
  void SendResponse(DWORD callId, WORD contextId, DWORD authContextId, const std::vector<BYTE>& stub);
  void SendFault(DWORD callId, WORD contextId, DWORD authContextId, DWORD status);
  bool WriteAll(const std::vector<BYTE>& bytes);
  void Trace(const std::string& what) const;

  const int fd_;
  const std::shared_ptr<IDcomServices> services_;
  const SDcomSecurity security_;
  SDcomCaller caller_;
  std::function<void()> onClosed_;

  CPduReceiver receiver_;  // only the reader touches it

  std::mutex writeLock_;  // one PDU sequence at a time; the sending sequence numbers follow it

  std::mutex lock_;  // guards what follows; never held while calling out
  bool bound_ = false;
  WORD maxRecvFrag_ = kMinFragmentBytes;
  WORD maxXmitFrag_ = kMinFragmentBytes;
  std::map<WORD, SSyntax> contexts_;
  std::map<DWORD, std::unique_ptr<SAuthContext>> auth_;
  std::map<DWORD, SPartialCall> partial_;
  std::vector<BYTE> spareStub_;  // a stub buffer a call is done with, for the next call's fragments
  ULONGLONG lastCall_ = 0;
  std::atomic<ULONGLONG> inlineCall_{0};  // written under lock_
  bool spare_ = false;     // a thread waits to read again
  bool handOver_ = false;  // ... and is to read now
  bool finished_ = false;  // reading has ended
  std::condition_variable changed_;
};

}  // namespace platform::dcom
