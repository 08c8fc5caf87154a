/*
 * Makes calls to a DCOM server over one TCP socket, blocking the calling thread. Call holds lock_
 * from start to end: ContextFor finds or binds the interface, SendRequest cuts the stub into
 * fragments, and ReadAnswer joins the fragments of the response. The first bind also settles the
 * fragment size and carries the login, whose session then signs or seals the requests when the
 * level asks for it. Failures that leave the stream in doubt go through Break, which shuts the
 * socket down, so that a later call cannot pick up a stale answer.
 */
#include "platform/dcom/DcomClientConnection.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/kernel/text.h"
#include "platform/trace/TraceSink.h"

namespace platform::dcom {

namespace {

constexpr std::size_t kRequestFixed = 8;   // alloc hint, context id, opnum
constexpr std::size_t kResponseFixed = 8;  // alloc hint, context id, cancel count, reserved
constexpr std::size_t kVerifierAlignment = 16;
constexpr DWORD kAuthContext = 1;
static_assert(sizeof(GUID) == 16, "a GUID is copied to the wire as it lies in memory (little-endian)");

BYTE NormalisedLevel(BYTE level) {
  if (level == kAuthLevelCall || level == kAuthLevelPacket) return kAuthLevelIntegrity;
  return level;
}

// Writes the header last, over the placeholder bytes at the front, because the PDU's length is
// known only when its body is complete.
void Finish(std::vector<BYTE>& bytes, EPduType type, BYTE flags, DWORD callId, WORD authLength) {
  EncodePduHeader({type, flags, false, static_cast<WORD>(bytes.size()), authLength, callId}, bytes.data());
}

// A fault's status as the caller sees it.
HRESULT FaultResult(DWORD status) {
  // A status with the top bit set is an HRESULT already and passes unchanged. One below 0x10000 is
  // taken as a Win32 code, so 87 becomes 0x80070057; what lies between has no such mapping and
  // becomes a general server fault.
  if ((status & 0x80000000u) != 0) return static_cast<HRESULT>(status);
  if (status == kFaultAccessDenied) return E_ACCESSDENIED;
  if (status < 0x10000u) return HRESULT_FROM_WIN32(static_cast<LONG>(status));
  return RPC_E_SERVERFAULT;
}

bool SetTimeouts(int fd, DWORD timeoutMs) {
  timeval time{};
  time.tv_sec = static_cast<time_t>(timeoutMs / 1000);
  // The microseconds must stay below one million, hence the split: 2500 ms is 2 s and 500000 us.
  // Zero in both fields would mean no time-out at all to the socket.
  time.tv_usec = static_cast<suseconds_t>((timeoutMs % 1000) * 1000);
  return setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &time, sizeof(time)) == 0 &&
         setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &time, sizeof(time)) == 0;
}

// A connect that gives up after timeoutMs.
int ConnectWithin(const std::string& address, WORD port, DWORD timeoutMs) {
  sockaddr_storage storage{};
  socklen_t length = 0;
  auto& v4 = reinterpret_cast<sockaddr_in&>(storage);
  auto& v6 = reinterpret_cast<sockaddr_in6&>(storage);
  // inet_pton takes numeric addresses only, so a host name ends in -1 without a lookup.
  if (inet_pton(AF_INET, address.c_str(), &v4.sin_addr) == 1) {
    v4.sin_family = AF_INET;
    v4.sin_port = htons(port);
    length = sizeof(v4);
  } else if (inet_pton(AF_INET6, address.c_str(), &v6.sin6_addr) == 1) {
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(port);
    length = sizeof(v6);
  } else {
    return -1;
  }
  const int fd = socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  int result = connect(fd, reinterpret_cast<sockaddr*>(&storage), length);
  // The socket starts non-blocking so that poll can bound the wait. Being writable does not yet
  // mean being connected: a refused connect also ends the poll, and SO_ERROR tells the two apart.
  if (result != 0 && errno == EINPROGRESS) {
    pollfd wait{fd, POLLOUT, 0};
    int error = 0;
    socklen_t size = sizeof(error);
    result = (poll(&wait, 1, static_cast<int>(timeoutMs)) == 1 &&
              getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0)
                 ? 0
                 : -1;
  }
  const int on = 1;
  // From here on the socket blocks, and the socket time-outs bound the waiting instead of poll.
  // TCP_NODELAY keeps small requests from being held back until earlier data is acknowledged.
  if (result != 0 || fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0 || !SetTimeouts(fd, timeoutMs) ||
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on)) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

HRESULT CDcomClientConnection::Connect(const std::string& address, WORD port, const SClientAuth& auth,
                                       DWORD timeoutMs, std::unique_ptr<CDcomClientConnection>* connection) {
  // Cleared first, so that the caller holds null after any failure below.
  connection->reset();
  SClientAuth normalised = auth;
  // Default becomes connect, and call and packet become integrity, before the range check; later
  // tests can then compare levels with >= alone.
  normalised.level = NormalisedLevel(auth.level == kAuthLevelDefault ? BYTE{kAuthLevelConnect} : auth.level);
  if (normalised.level > kAuthLevelPrivacy) return E_INVALIDARG;
  const int fd = ConnectWithin(address, port, timeoutMs);
  if (fd < 0) return RPC_S_SERVER_UNAVAILABLE;
  connection->reset(new CDcomClientConnection(fd, address, std::move(normalised)));
  return S_OK;
}

CDcomClientConnection::CDcomClientConnection(int fd, std::string address, SClientAuth auth)
    : fd_(fd), address_(std::move(address)), auth_(std::move(auth)), receiver_(fd) {}

CDcomClientConnection::~CDcomClientConnection() { close(fd_); }

// Takes no lock, so that another thread can end a call that is holding lock_: the shutdown makes
// its blocked read return. The descriptor itself stays open until the destructor, or its number
// could be reused while a read is still using it.
void CDcomClientConnection::Close() {
  broken_ = true;
  shutdown(fd_, SHUT_RDWR);
}

bool CDcomClientConnection::Broken() { return broken_; }

HRESULT CDcomClientConnection::Break(HRESULT why) {
  Close();
  return why;
}

bool CDcomClientConnection::ReadPdu(SPduHeader* header, std::span<BYTE>* pdu) {
  std::string why;
  return receiver_.Next(header, pdu, &why);
}

HRESULT CDcomClientConnection::BindContext(const SSyntax& syntax, WORD context, bool first) {
  CNdrWriter bind;
  bind.PutRaw(std::vector<BYTE>(kPduHeaderBytes, 0).data(), kPduHeaderBytes);
  WriteBindBody(bind, {kMaxFragment, kMaxFragment, 0, {{context, syntax, {kNdr20}}}});
  // Only the first bind logs in. An alter_context leaves negotiate empty, so its authLength is 0
  // and the function returns before the login steps.
  const bool authenticate = first && auth_.level >= kAuthLevelConnect;
  std::unique_ptr<CNtlmClient> ntlm;
  std::vector<BYTE> negotiate;
  if (authenticate) {
    ntlm = std::make_unique<CNtlmClient>(auth_.user, auth_.domain, auth_.ntHash);
    negotiate = ntlm->Negotiate();
    bind.Align(4);
    WriteSecTrailer(bind, {kAuthTypeNtlm, auth_.level, 0, kAuthContext});
    bind.PutRaw(negotiate.data(), negotiate.size());
  }
  const DWORD callId = ++callId_;
  Finish(bind.Bytes(), first ? EPduType::kBind : EPduType::kAlterContext, kPfcFirstFragment | kPfcLastFragment,
         callId, static_cast<WORD>(negotiate.size()));
  if (!Send(bind.Bytes())) return Break(RPC_E_DISCONNECTED);
  SPduHeader header;
  std::span<BYTE> ack;
  if (!ReadPdu(&header, &ack) || header.callId != callId) return Break(RPC_E_DISCONNECTED);
  if (header.type == EPduType::kBindNak) return Break(E_ACCESSDENIED);
  if (header.type != (first ? EPduType::kBindAck : EPduType::kAlterContextResponse)) return Break(RPC_E_INVALID_DATA);
  // The verifier is the trailer plus the token, behind the body. The size is compared before
  // anything is subtracted, because the sizes are unsigned and would wrap to a huge body length.
  const std::size_t verifier = header.authLength == 0 ? 0 : kSecTrailerBytes + header.authLength;
  if (ack.size() < kPduHeaderBytes + verifier) return Break(RPC_E_INVALID_DATA);
  CNdrReader reader(ack.data() + kPduHeaderBytes, ack.size() - kPduHeaderBytes - verifier, header.bigEndian);
  SBindAckBody body;
  if (!ReadBindAckBody(reader, &body) || body.results.size() != 1) return Break(RPC_E_INVALID_DATA);
  if (body.results[0].result != kAcceptance) return E_NOINTERFACE;
  if (first) {
    // SendRequest subtracts the header and the verifier from this size, so too small a value could
    // leave no room for stub bytes. The smaller limit wins: a server that takes 4280 gives 4280,
    // one that takes 65535 gives 5840.
    if (body.maxRecvFrag < kMinFragmentBytes) return Break(RPC_E_INVALID_DATA);
    serverRecv_ = std::min(body.maxRecvFrag, kMaxFragment);
  }
  if (!authenticate) return S_OK;
  if (header.authLength == 0) return Break(E_ACCESSDENIED);
  std::vector<BYTE> token;
  const HRESULT answered = ntlm->Authenticate(ack.last(header.authLength), &token);
  if (answered == E_ACCESSDENIED) {
    platform::trace::TraceSink::Instance().Write(
        {}, "DCOM connection to " + address_ + ": login as \"" + platform::text::ToUtf8(auth_.user) +
                "\" refused: the peer sent a challenge of this process's own endpoint (a reflected login)");
  }
  if (FAILED(answered)) return Break(E_ACCESSDENIED);
  session_ = ntlm->TakeSession();
  // Four filler bytes stand between header and trailer in an auth3. No answer comes to this PDU,
  // so a login that the server refuses at this point shows only when a request fails.
  CNdrWriter auth3;
  auth3.PutRaw(std::vector<BYTE>(kPduHeaderBytes + 4, 0).data(), kPduHeaderBytes + 4);
  WriteSecTrailer(auth3, {kAuthTypeNtlm, auth_.level, 0, kAuthContext});
  auth3.PutRaw(token.data(), token.size());
  Finish(auth3.Bytes(), EPduType::kAuth3, kPfcFirstFragment | kPfcLastFragment, ++callId_,
         static_cast<WORD>(token.size()));
  return Send(auth3.Bytes()) ? S_OK : Break(RPC_E_DISCONNECTED);
}

HRESULT CDcomClientConnection::ContextFor(REFIID iid, WORD* context) {
  const auto found = contexts_.find(iid);
  if (found != contexts_.end()) {
    *context = found->second;
    return S_OK;
  }
  *context = static_cast<WORD>(contexts_.size());
  const HRESULT hr = BindContext({iid, 0, 0}, *context, contexts_.empty());
  if (hr == S_OK) contexts_.emplace(iid, *context);
  return hr;
}

// Every fragment is made in one buffer kept between calls and sent at once.
HRESULT CDcomClientConnection::SendRequest(DWORD callId, WORD context, WORD opnum, const GUID* object,
                                           const std::vector<BYTE>& stub) {
  const std::size_t stubStart = kPduHeaderBytes + kRequestFixed + (object != nullptr ? 16 : 0);
  const std::size_t verifier = Protected() ? kSecTrailerBytes + kNtlmSignatureBytes : 0;
  // Room for stub bytes in a fragment, rounded down to a multiple of 16 so that only the last
  // fragment can need padding. With a limit of 5840, an object id and protection it is 5840 - 40 -
  // 24 - 16 = 5760; unprotected it is 5800, rounded to 5792.
  std::size_t room = serverRecv_ - stubStart - verifier - (Protected() ? kVerifierAlignment : 0);
  room -= room % kVerifierAlignment;
  const std::size_t fragments = std::max<std::size_t>(1, (stub.size() + room - 1) / room);
  std::vector<BYTE>& bytes = sendBuffer_;
  bytes.clear();
  bytes.reserve(stub.size() + fragments * (stubStart + verifier + kVerifierAlignment));
  std::size_t offset = 0;
  // Runs once even for an empty stub: a call without parameters still needs one fragment, which is
  // then both first and last.
  do {
    const std::size_t length = std::min(room, stub.size() - offset);
    BYTE flags = object != nullptr ? kPfcObjectUuid : 0;
    if (offset == 0) flags |= kPfcFirstFragment;
    if (offset + length == stub.size()) flags |= kPfcLastFragment;
    // The padding fills the stub up to the next multiple of 16: 100 bytes get 12, 96 get none.
    const std::size_t pad = Protected() ? (kVerifierAlignment - length % kVerifierAlignment) % kVerifierAlignment : 0;
    const std::size_t pduLength = stubStart + length + pad + verifier;
    const std::size_t at = bytes.size();
    bytes.resize(at + pduLength, 0);
    BYTE* pdu = bytes.data() + at;
    const WORD authLength = Protected() ? static_cast<WORD>(kNtlmSignatureBytes) : 0;
    EncodePduHeader({EPduType::kRequest, flags, false, static_cast<WORD>(pduLength), authLength, callId}, pdu);
    // The hint counts the stub bytes still to come, this fragment's included.
    const DWORD allocHint = static_cast<DWORD>(stub.size() - offset);
    std::memcpy(pdu + kPduHeaderBytes, &allocHint, sizeof(allocHint));
    std::memcpy(pdu + kPduHeaderBytes + 4, &context, sizeof(context));
    std::memcpy(pdu + kPduHeaderBytes + 6, &opnum, sizeof(opnum));
    if (object != nullptr) std::memcpy(pdu + kPduHeaderBytes + kRequestFixed, object, sizeof(GUID));
    if (length != 0) std::memcpy(pdu + stubStart, stub.data() + offset, length);
    if (Protected()) {
      BYTE* trailer = pdu + stubStart + length + pad;
      trailer[0] = kAuthTypeNtlm;
      trailer[1] = auth_.level;
      trailer[2] = static_cast<BYTE>(pad);
      trailer[3] = 0;
      std::memcpy(trailer + 4, &kAuthContext, sizeof(kAuthContext));
      // Header, padding and trailer must be in place before this: all that precedes the signature
      // is signed, while the range given for sealing is only the stub with its padding.
      const std::size_t signedLength = pduLength - kNtlmSignatureBytes;
      session_->Protect(pdu, signedLength, stubStart, length + pad, auth_.level == kAuthLevelPrivacy,
                        pdu + signedLength);
    }
    offset += length;
  } while (offset < stub.size());
  const bool sent = Send(bytes);
  // Swapping with an empty vector gives the memory back, which clear would not do; one huge call
  // does not hold its buffer for the connection's life.
  if (bytes.capacity() > kKeptSendBytes) std::vector<BYTE>().swap(bytes);
  return sent ? S_OK : Break(RPC_E_DISCONNECTED);
}

HRESULT CDcomClientConnection::ReadAnswer(DWORD callId, SNdrReply* reply) {
  reply->bytes.clear();
  std::span<BYTE> pdu;
  for (bool first = true;; first = false) {
    SPduHeader header;
    // The receive time-out shows as EAGAIN. The connection is given up then too, because the late
    // answer would still arrive ahead of the next call's.
    if (!ReadPdu(&header, &pdu)) return Break(errno == EAGAIN || errno == EWOULDBLOCK ? RPC_E_TIMEOUT : RPC_E_DISCONNECTED);
    if (header.callId != callId) return Break(RPC_E_INVALID_DATA);
    const std::size_t start = kPduHeaderBytes + kResponseFixed;
    if (header.type == EPduType::kFault) {
      CNdrReader reader(pdu.data() + kPduHeaderBytes + kResponseFixed, pdu.size() - start, header.bigEndian);
      DWORD status = 0;
      if (pdu.size() < start + 4 || !reader.Get(status)) return Break(RPC_E_INVALID_DATA);
      // A fault is a whole answer and the stream stands at the next PDU, so the connection is not
      // broken.
      return FaultResult(status);
    }
    if (header.type != EPduType::kResponse || first != ((header.flags & kPfcFirstFragment) != 0))
      return Break(RPC_E_INVALID_DATA);
    std::size_t end = pdu.size();
    if (Protected()) {
      const std::size_t verifier = kSecTrailerBytes + header.authLength;
      if (header.authLength != kNtlmSignatureBytes || pdu.size() < start + verifier) return Break(RPC_E_INVALID_DATA);
      const std::size_t signedAt = pdu.size() - header.authLength;
      if (!session_->Open(pdu.data(), signedAt, start, pdu.size() - verifier - start,
                          auth_.level == kAuthLevelPrivacy, pdu.data() + signedAt))
        return Break(E_ACCESSDENIED);
      // The pad count is used only after Open has accepted the PDU, and must fit between header
      // and verifier: with 64 bytes there and a pad of 12, 52 are stub data.
      const BYTE pad = pdu[pdu.size() - verifier + 2];
      if (pad > pdu.size() - verifier - start) return Break(RPC_E_INVALID_DATA);
      end = pdu.size() - verifier - pad;
    } else if (header.authLength != 0) {
      // Without signing a verifier may still be attached. It is cut off, and its pad count is held
      // to the bytes present.
      const std::size_t verifier = kSecTrailerBytes + header.authLength;
      if (pdu.size() < start + verifier) return Break(RPC_E_INVALID_DATA);
      end = pdu.size() - verifier - std::min<std::size_t>(pdu[pdu.size() - verifier + 2], pdu.size() - verifier - start);
    }
    // The limit holds for the joined answer, not for one fragment. Testing end against start first
    // keeps the difference from wrapping when a PDU is shorter than its fixed part.
    if (end < start || reply->bytes.size() + (end - start) > kMaxAnswerBytes) return Break(RPC_E_INVALID_DATA);
    reply->bytes.insert(reply->bytes.end(), pdu.begin() + static_cast<std::ptrdiff_t>(start),
                        pdu.begin() + static_cast<std::ptrdiff_t>(end));
    reply->bigEndian = header.bigEndian;
    if ((header.flags & kPfcLastFragment) != 0) return S_OK;
  }
}

HRESULT CDcomClientConnection::Call(REFIID iid, WORD opnum, const GUID* object, const std::vector<BYTE>& stub,
                                    SNdrReply* reply) {
  std::lock_guard<std::mutex> guard(lock_);
  if (broken_) return RPC_E_DISCONNECTED;
  WORD context = 0;
  HRESULT hr = ContextFor(iid, &context);
  if (FAILED(hr)) return hr;
  // Taken after ContextFor, since binding uses up ids as well: on a fresh connection with a login
  // the bind is 1, the auth3 is 2 and this request is 3.
  const DWORD callId = ++callId_;
  hr = SendRequest(callId, context, opnum, object, stub);
  return FAILED(hr) ? hr : ReadAnswer(callId, reply);
}

}  // namespace platform::dcom
