#pragma once
// One TCP connection of a DCOM endpoint, server side. A reader thread takes PDUs off the socket:
// binds and alter_contexts set up presentation contexts (NDR 2.0 only) and NTLM security contexts
// (one per auth_context_id, each with its own keys and sequence numbers), auth3 completes them,
// request fragments are checked, reassembled by call id and run on the call pool; answers are
// fragmented within the negotiated size and protected at the caller's level.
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
#include <string>
#include <vector>

#include "platform/dcom/DcomServices.h"
#include "platform/dcom/Ntlm.h"

namespace platform::dcom {

// How this endpoint admits callers.
struct SDcomSecurity {
  FindNtHash findAccount;      // the accounts allowed in; none when empty
  bool allowAnonymous = false;  // "AllowAnonymousRemote": unauthenticated callers reach everything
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

 private:
  struct SAuthContext {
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

  CDcomConnection(int fd, std::shared_ptr<IDcomServices> services, SDcomSecurity security);
  void ReadLoop();
  // false: the connection ends; why says what for the trace line.
  bool HandlePdu(const SPduHeader& header, std::vector<BYTE>& pdu, std::string* why);
  bool HandleBind(const SPduHeader& header, std::vector<BYTE>& pdu, std::string* why);
  bool HandleAuth3(const SPduHeader& header, std::vector<BYTE>& pdu, std::string* why);
  bool HandleRequest(const SPduHeader& header, std::vector<BYTE>& pdu, std::string* why);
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

  std::mutex writeLock_;  // one PDU sequence at a time; the sending sequence numbers follow it

  std::mutex lock_;  // guards what follows; never held while calling out
  bool bound_ = false;
  WORD maxRecvFrag_ = kMinFragmentBytes;
  WORD maxXmitFrag_ = kMinFragmentBytes;
  std::map<WORD, SSyntax> contexts_;
  std::map<DWORD, std::unique_ptr<SAuthContext>> auth_;
  std::map<DWORD, SPartialCall> partial_;
  std::atomic<bool> closed_{false};
  bool finished_ = false;
  std::condition_variable changed_;
};

}  // namespace platform::dcom
