/*
 * Speaks the client side of DCE RPC over one loopback TCP connection, building each PDU by hand
 * and reading the replies back. Connect must succeed before Bind, and Bind before Call, because
 * each leaves state the next one uses: the socket and its receiver, then the server's fragment
 * limit and, after a login, the NTLM session. Once that session exists, RequestFragment seals what
 * it builds and Call opens what it receives; without it, stubs travel in plain form. Failures come
 * back as false, and the destructor closes the socket.
 */
#include "tests/platform/dcom/DcomWireClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace platform::dcom::test {

namespace {

constexpr std::size_t kRequestFixed = 8;   // alloc hint, context id, opnum
constexpr std::size_t kResponseFixed = 8;  // alloc hint, context id, cancel count, reserved
constexpr std::size_t kSealAlignment = 16;
constexpr DWORD kAuthContext = 1;

// Writes the header last, over the room the caller left at the front, because it carries the PDU's
// total length. authLength counts the authentication token alone, not the security trailer before
// it.
std::vector<BYTE> Finished(EPduType type, BYTE flags, DWORD callId, std::vector<BYTE> bytes, WORD authLength) {
  EncodePduHeader({type, flags, false, static_cast<WORD>(bytes.size()), authLength, callId}, bytes.data());
  return bytes;
}

std::vector<BYTE> HeaderRoom() { return std::vector<BYTE>(kPduHeaderBytes, 0); }

}  // namespace

// The prefix is 2+2+4+4+16+4 = 32 bytes, so arguments marshalled on their own from offset 0 keep
// their NDR alignment behind it.
std::vector<BYTE> OrpcStub(const std::vector<BYTE>& in) {
  CNdrWriter stub;
  stub.Put<WORD>(5);
  stub.Put<WORD>(7);
  stub.Put<DWORD>(0);
  stub.Put<DWORD>(0);
  stub.PutGuid(GUID{});
  stub.Put<DWORD>(0);
  stub.PutRaw(in.data(), in.size());
  return stub.Bytes();
}

CDcomWireClient::~CDcomWireClient() {
  if (fd_ >= 0) close(fd_);
}

bool CDcomWireClient::Connect(WORD port) {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) return false;
  receiver_ = std::make_unique<CPduReceiver>(fd_);
  const int on = 1;
  // Sends small fragments at once instead of letting them wait for earlier data to be
  // acknowledged.
  setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
  return true;
}

bool CDcomWireClient::Send(const std::vector<BYTE>& bytes) {
  // A partial send counts as failure, and a closed peer gives an error here rather than a SIGPIPE
  // that would end the process.
  return send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

bool CDcomWireClient::ReadPdu(SPduHeader* header, std::vector<BYTE>* pdu) {
  std::span<BYTE> next;
  std::string why;
  if (!receiver_ || !receiver_->Next(header, &next, &why)) return false;
  pdu->assign(next.begin(), next.end());
  return true;
}

// With a user this takes three legs: bind, bind ack, auth3. The server does not answer an auth3,
// so true then means only that it was sent; a refused login shows up in a later call.
bool CDcomWireClient::Bind(const SSyntax& syntax, const std::wstring& user, const std::wstring& password) {
  CNdrWriter bind;
  bind.PutRaw(HeaderRoom().data(), kPduHeaderBytes);
  WriteBindBody(bind, {kMaxFragment, kMaxFragment, 0, {{0, syntax, {kNdr20}}}});
  std::unique_ptr<CNtlmClient> ntlm;
  std::vector<BYTE> negotiate;
  if (!user.empty()) {
    CNtlmClient::SOptions elsewhere;  // a peer's login: the endpoint's challenges are not its own
    elsewhere.challenges = std::make_shared<CNtlmChallenges>();
    ntlm = std::make_unique<CNtlmClient>(user, L"", NtHash(password), std::move(elsewhere));
    negotiate = ntlm->Negotiate();
    WriteSecTrailer(bind, {kAuthTypeNtlm, kAuthLevelPrivacy, 0, kAuthContext});
    bind.PutRaw(negotiate.data(), negotiate.size());
  }
  if (!Send(Finished(EPduType::kBind, kPfcFirstFragment | kPfcLastFragment, NextCallId(), bind.Bytes(),
                     static_cast<WORD>(negotiate.size()))))
    return false;
  SPduHeader header;
  std::vector<BYTE> ack;
  if (!ReadPdu(&header, &ack) || header.type != EPduType::kBindAck) return false;
  // The ack's body ends before the trailer and token, so both are kept away from the reader.
  // Without a token there is no trailer either.
  const std::size_t verifier = header.authLength == 0 ? 0 : kSecTrailerBytes + header.authLength;
  CNdrReader reader(ack.data() + kPduHeaderBytes, ack.size() - kPduHeaderBytes - verifier);
  SBindAckBody body;
  if (!ReadBindAckBody(reader, &body) || body.results.size() != 1 || body.results[0].result != kAcceptance)
    return false;
  serverRecv_ = body.maxRecvFrag;
  if (!ntlm) return true;
  std::vector<BYTE> authenticate;
  // The server's challenge is the token at the very end of the ack.
  if (FAILED(ntlm->Authenticate(Bytes(ack).last(header.authLength), &authenticate))) return false;
  session_ = ntlm->TakeSession();
  CNdrWriter auth3;
  // An auth3 has four padding bytes between its header and the trailer.
  auth3.PutRaw(std::vector<BYTE>(kPduHeaderBytes + 4, 0).data(), kPduHeaderBytes + 4);
  WriteSecTrailer(auth3, {kAuthTypeNtlm, kAuthLevelPrivacy, 0, kAuthContext});
  auth3.PutRaw(authenticate.data(), authenticate.size());
  return Send(Finished(EPduType::kAuth3, kPfcFirstFragment | kPfcLastFragment, NextCallId(), auth3.Bytes(),
                       static_cast<WORD>(authenticate.size())));
}

std::size_t CDcomWireClient::FragmentRoom(bool hasObject) const {
  // A sealed fragment reserves a full alignment unit for padding. Rounding down means full
  // fragments need none: at a limit of 5840, an unsealed request without an object has 5840 - 24 =
  // 5816 bytes left, which becomes 5808.
  const std::size_t overhead = kPduHeaderBytes + kRequestFixed + (hasObject ? 16 : 0) +
                               (session_ ? kSecTrailerBytes + kNtlmSignatureBytes + kSealAlignment : 0);
  const std::size_t room = serverRecv_ - overhead;
  return room - room % kSealAlignment;
}

std::vector<BYTE> CDcomWireClient::RequestFragment(DWORD callId, WORD opnum, const GUID* object, const BYTE* stub,
                                                   std::size_t length, std::size_t stubBytes, BYTE flags) {
  CNdrWriter pdu;
  pdu.PutRaw(HeaderRoom().data(), kPduHeaderBytes);
  // Call passes the stub bytes still to send, this fragment's included, so the hint shrinks from
  // one fragment to the next.
  pdu.Put<DWORD>(static_cast<DWORD>(stubBytes));
  pdu.Put<WORD>(0);
  pdu.Put<WORD>(opnum);
  if (object != nullptr) pdu.PutGuid(*object);
  const std::size_t stubStart = pdu.Bytes().size();
  pdu.PutRaw(stub, length);
  if (object != nullptr) flags |= kPfcObjectUuid;
  if (!session_) return Finished(EPduType::kRequest, flags, callId, pdu.Bytes(), 0);
  // A length of 20 gets 12 bytes of padding; 32 gets none.
  const std::size_t pad = (kSealAlignment - length % kSealAlignment) % kSealAlignment;
  pdu.PutRaw(std::vector<BYTE>(pad, 0).data(), pad);
  WriteSecTrailer(pdu, {kAuthTypeNtlm, kAuthLevelPrivacy, static_cast<BYTE>(pad), kAuthContext});
  // The signature's room is added before the header is written, so the signed header already holds
  // the final length.
  pdu.PutRaw(std::vector<BYTE>(kNtlmSignatureBytes, 0).data(), kNtlmSignatureBytes);
  std::vector<BYTE> bytes = Finished(EPduType::kRequest, flags, callId, pdu.Bytes(), kNtlmSignatureBytes);
  const std::size_t signedLength = bytes.size() - kNtlmSignatureBytes;
  // The signature covers everything before it, but only stub and padding are sealed; header,
  // object id and trailer stay readable.
  session_->Protect(bytes.data(), signedLength, stubStart, length + pad, true, bytes.data() + signedLength);
  return bytes;
}

// True means the server answered, with a result or a fault. A result leaves *fault untouched, so
// the caller should set it beforehand to tell the two apart.
bool CDcomWireClient::Call(WORD opnum, const GUID* object, const std::vector<BYTE>& stub, std::vector<BYTE>* answer,
                           DWORD* fault) {
  const DWORD callId = NextCallId();
  const std::size_t room = FragmentRoom(object != nullptr);
  std::size_t offset = 0;
  // The body runs at least once, so an empty stub still sends one fragment, flagged both first and
  // last.
  do {
    const std::size_t length = std::min(room, stub.size() - offset);
    BYTE flags = 0;
    if (offset == 0) flags |= kPfcFirstFragment;
    if (offset + length == stub.size()) flags |= kPfcLastFragment;
    if (!Send(RequestFragment(callId, opnum, object, stub.data() + offset, length, stub.size() - offset, flags)))
      return false;
    offset += length;
  } while (offset < stub.size());
  answer->clear();
  for (;;) {
    SPduHeader header;
    std::vector<BYTE> pdu;
    if (!ReadPdu(&header, &pdu) || header.callId != callId) return false;
    // A fault the caller gave no place for, or one too short to hold a status, falls through to
    // the type check and fails the call.
    if (header.type == EPduType::kFault && fault != nullptr && pdu.size() >= kPduHeaderBytes + kResponseFixed + 4) {
      CNdrReader reader(pdu.data() + kPduHeaderBytes + kResponseFixed, 4);
      return reader.Get(*fault);
    }
    if (header.type != EPduType::kResponse) return false;
    std::size_t end = pdu.size();
    if (session_) {
      const std::size_t verifier = kSecTrailerBytes + header.authLength;
      const std::size_t signedAt = pdu.size() - header.authLength;
      const std::size_t start = kPduHeaderBytes + kResponseFixed;
      if (!session_->Open(pdu.data(), signedAt, start, pdu.size() - verifier - start, true, pdu.data() + signedAt))
        return false;
      // The trailer's third byte is the padding length. A 96-byte PDU with a 16-byte signature and
      // 8-byte trailer has 48 sealed bytes from offset 24; with 4 of padding, end is 68 and 44
      // stub bytes remain.
      end = pdu.size() - verifier - pdu[pdu.size() - verifier + 2];
    }
    answer->insert(answer->end(), pdu.begin() + kPduHeaderBytes + kResponseFixed,
                   pdu.begin() + static_cast<std::ptrdiff_t>(end));
    if ((header.flags & kPfcLastFragment) != 0) return true;
  }
}

}  // namespace platform::dcom::test
