#pragma once
// A minimal DCOM client on this side's PDU, NDR and NTLM code, for tests and benchmarks: one
// loopback connection, one presentation context, requests cut into fragments within the size the
// server accepts, answers put together again; unauthenticated, or at packet privacy with NTLMv2
// (every fragment sealed and signed).

#include <memory>
#include <string>
#include <vector>

#include "platform/dcom/Ntlm.h"
#include "platform/dcom/Pdu.h"
#include "platform/dcom/PduReceiver.h"

namespace platform::dcom::test {

class CDcomWireClient {
 public:
  CDcomWireClient() = default;
  ~CDcomWireClient();
  CDcomWireClient(const CDcomWireClient&) = delete;
  CDcomWireClient& operator=(const CDcomWireClient&) = delete;

  bool Connect(WORD port);
  // Binds context 0 to syntax; with a user, authenticates at packet privacy.
  bool Bind(const SSyntax& syntax, const std::wstring& user = {}, const std::wstring& password = {});
  // A call of opnum on object (null: none): its answer's stub data, or the status of its fault.
  bool Call(WORD opnum, const GUID* object, const std::vector<BYTE>& stub, std::vector<BYTE>* answer,
            DWORD* fault = nullptr);
  // One fragment of a request of stubBytes in all, at the connection's level.
  std::vector<BYTE> RequestFragment(DWORD callId, WORD opnum, const GUID* object, const BYTE* stub,
                                    std::size_t length, std::size_t stubBytes, BYTE flags);
  // The most stub bytes one request fragment carries.
  std::size_t FragmentRoom(bool hasObject) const;
  DWORD NextCallId() { return ++callId_; }

  bool Send(const std::vector<BYTE>& bytes);
  bool ReadPdu(SPduHeader* header, std::vector<BYTE>* pdu);
  int Fd() const { return fd_; }

 private:
  static constexpr WORD kMaxFragment = 5840;
  int fd_ = -1;
  std::unique_ptr<CPduReceiver> receiver_;
  WORD serverRecv_ = kMinFragmentBytes;
  DWORD callId_ = 1;
  std::unique_ptr<CNtlmSession> session_;
};

// The stub of an object call: ORPCTHIS (version 5.7, no causality, no extensions), then in.
std::vector<BYTE> OrpcStub(const std::vector<BYTE>& in);

}  // namespace platform::dcom::test
