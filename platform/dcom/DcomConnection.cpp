/*
 * Serves one accepted TCP connection: reads PDUs, settles interfaces and login, joins request
 * fragments into calls, runs them through IDcomServices and writes the answers. One thread at a
 * time reads, and it runs the call it has completed itself, with the call's number in inlineCall_.
 * When that takes too long, Rescue hands the reading to a spare or new thread, and the changed
 * number tells the first one to stop reading. lock_ guards the shared state, and writeLock_ keeps
 * the bytes of an answer together on the wire; neither is held while a service's Invoke runs.
 */
#include "platform/dcom/DcomConnection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <thread>

#include "platform/kernel/text.h"
#include "platform/dcom/CallWatch.h"
#include "platform/trace/TraceSink.h"

namespace platform::dcom {

namespace {

constexpr std::size_t kRequestFixed = 8;  // alloc_hint, context id, opnum
constexpr std::size_t kResponseFixed = 8;  // alloc_hint, context id, cancel count, reserved
// A fragment carries its stub padded to this before the verifier.
constexpr std::size_t kVerifierAlignment = 16;
// A thread keeps its reply buffers between calls up to this size; larger ones go back.
constexpr std::size_t kKeptBufferBytes = 1024 * 1024;

// A buffer of the calling thread, empty, with the capacity earlier calls left it.
std::vector<BYTE> TakeBuffer(std::vector<BYTE>& kept) {
  // The swap leaves kept empty, so a further call made on the same thread while this buffer is in
  // use gets another buffer instead of overwriting it.
  std::vector<BYTE> buffer;
  buffer.swap(kept);
  buffer.clear();
  return buffer;
}

void KeepBuffer(std::vector<BYTE>& kept, std::vector<BYTE>&& buffer) {
  if (buffer.capacity() <= kKeptBufferBytes) kept = std::move(buffer);
}

thread_local std::vector<BYTE> t_keptReply;
thread_local std::vector<BYTE> t_keptPdus;

// An address of another family gives an empty text and leaves the port as it was.
void AddressOf(const sockaddr_storage& address, std::string* text, WORD* port) {
  char buffer[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    inet_ntop(AF_INET, &v4.sin_addr, buffer, sizeof(buffer));
    *port = ntohs(v4.sin_port);
  } else if (address.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    inet_ntop(AF_INET6, &v6.sin6_addr, buffer, sizeof(buffer));
    *port = ntohs(v6.sin6_port);
  }
  *text = buffer;
}

BYTE NormalisedLevel(BYTE level) {
  if (level == kAuthLevelCall || level == kAuthLevelPacket) return kAuthLevelIntegrity;
  return level;
}

}  // namespace

CDcomConnection::CDcomConnection(int fd, std::shared_ptr<IDcomServices> services, SDcomSecurity security)
    : fd_(fd), services_(std::move(services)), security_(std::move(security)), receiver_(fd) {
  sockaddr_storage address{};
  socklen_t length = sizeof(address);
  WORD port = 0;
  if (getpeername(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) AddressOf(address, &caller_.address, &port);
  // getpeername has overwritten length with the size it used, so the full size is set again.
  length = sizeof(address);
  if (getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    AddressOf(address, &caller_.localAddress, &caller_.localPort);
}

// The threads that read and answer hold a shared_ptr, so the descriptor is closed only after the
// last of them is done and its number cannot be reused under them.
CDcomConnection::~CDcomConnection() { close(fd_); }

std::shared_ptr<CDcomConnection> CDcomConnection::Start(int fd, std::shared_ptr<IDcomServices> services,
                                                        SDcomSecurity security, std::function<void()> onClosed) {
  // The order matters: onClosed_ is set before the thread starts, since that thread may reach End
  // at once, and the watch knows the connection before its first call. The thread's own shared_ptr
  // keeps the object alive even if the caller drops the result.
  std::shared_ptr<CDcomConnection> connection(new CDcomConnection(fd, std::move(services), std::move(security)));
  connection->onClosed_ = std::move(onClosed);
  CCallWatch::Instance().Add(connection);
  std::thread([connection] { connection->Serve(false); }).detach();
  return connection;
}

// Only makes the reader's read fail; the reader then goes through End, which is what WaitClosed
// waits for.
void CDcomConnection::Close() { shutdown(fd_, SHUT_RDWR); }

// Returns once finished_ is set. That can be before onClosed_ has run, and while a rescued call is
// still in Run on another thread.
void CDcomConnection::WaitClosed() {
  std::unique_lock<std::mutex> guard(lock_);
  changed_.wait(guard, [this] { return finished_; });
}

void CDcomConnection::Trace(const std::string& what) const {
  platform::trace::TraceSink::Instance().Write({}, "DCOM connection from " + caller_.address + " " + what);
}

// Alternates between reading and waiting as the spare, until the connection ends or another thread
// is the spare already. counted marks the threads that Rescue started, which have to give back
// their place in the watch's count.
void CDcomConnection::Serve(bool counted) {
  while (ReadAndRun() && AwaitReading()) {
  }
  if (counted) CCallWatch::Instance().GiveThread();
}

// False means the connection has ended; true means the reading went to another thread while this
// one was in a call.
bool CDcomConnection::ReadAndRun() {
  for (;;) {
    SReadyCall ready;
    if (!ReadCall(&ready)) {
      End();
      return false;
    }
    ULONGLONG mine = 0;
    {
      std::lock_guard<std::mutex> guard(lock_);
      // The number must be visible before Begin looks whether the watch sleeps, or the watch could
      // sleep through this call.
      mine = ++lastCall_;
      inlineCall_.store(mine);
    }
    CCallWatch::Instance().Begin();
    Run(ready.callId, std::move(ready.call));
    std::lock_guard<std::mutex> guard(lock_);
    // Rescue has put 0 here, or the new reader a number of its own: if 7 was rescued and the new
    // reader runs 8, this thread finds 8 and must not read beside it. Otherwise the 0 below tells
    // the watch that a reader waiting for data is not stuck.
    if (inlineCall_.load() != mine) return true;  // another thread reads now
    inlineCall_.store(0);
  }
}

bool CDcomConnection::AwaitReading() {
  std::unique_lock<std::mutex> guard(lock_);
  // One waiting thread per connection is enough to save starting a thread at the next rescue; a
  // second one leaves.
  if (spare_ || finished_) return false;
  spare_ = true;
  changed_.wait(guard, [this] { return handOver_ || finished_; });
  spare_ = false;
  const bool reads = handOver_;
  // Used up here, so that one hand-over lets exactly one thread read.
  handOver_ = false;
  return reads;
}

void CDcomConnection::Rescue(ULONGLONG call) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    // The watch took its sample without this lock. The call may have ended since, or another may
    // have begun, and then there is nothing to hand over.
    if (inlineCall_.load() != call || finished_) return;
    if (spare_) {
      inlineCall_.store(0);
      handOver_ = true;
      changed_.notify_all();
      return;
    }
    // When no thread is to be had the number stays as it is, so the watch finds the call again at
    // its next tick and tries once more.
    if (!CCallWatch::Instance().TakeThread()) return;
    // Cleared before the new thread starts, so that the old reader, coming back from its call,
    // cannot go on reading beside it.
    inlineCall_.store(0);
  }
  std::thread([self = shared_from_this()] { self->Serve(true); }).detach();
}

bool CDcomConnection::ReadCall(SReadyCall* ready) {
  for (;;) {
    // No fragment size is agreed before the bind, so the length field's largest value applies. The
    // limit is fetched anew for each PDU because the one just handled may have been the bind.
    WORD limit = 0xFFFF;
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (bound_) limit = maxRecvFrag_;
    }
    SPduHeader header;
    std::span<BYTE> pdu;
    std::string why;
    if (!receiver_.Next(&header, &pdu, &why, limit) || !HandlePdu(header, pdu, &why, ready)) {
      if (!why.empty()) Trace("closed: " + why);
      return false;
    }
    if (ready->ready) return true;
  }
}

void CDcomConnection::End() {
  // Calls still running on other threads are not stopped; their answers just find a socket that is
  // shut down.
  shutdown(fd_, SHUT_RDWR);
  {
    std::lock_guard<std::mutex> guard(lock_);
    partial_.clear();
    finished_ = true;
    changed_.notify_all();
  }
  // Called without lock_, so that the callback may use this connection's methods.
  if (onClosed_) onClosed_();
}

bool CDcomConnection::HandlePdu(const SPduHeader& header, std::span<BYTE> pdu, std::string* why,
                                SReadyCall* ready) {
  switch (header.type) {
    case EPduType::kBind:
    case EPduType::kAlterContext:
      return HandleBind(header, pdu, why);
    case EPduType::kAuth3:
      return HandleAuth3(header, pdu, why);
    case EPduType::kRequest:
      return HandleRequest(header, pdu, why, ready);
    case EPduType::kOrphaned: {
      // Only fragments still being collected are dropped. A call that is already running has left
      // partial_ and goes on, and an unknown id changes nothing.
      std::lock_guard<std::mutex> guard(lock_);
      partial_.erase(header.callId);
      return true;
    }
    case EPduType::kCancel:
      return true;  // calls run to their end; their answers still come
    default:
      *why = "a PDU of type " + std::to_string(static_cast<int>(header.type)) + " that a client does not send";
      return false;
  }
}

bool CDcomConnection::HandleBind(const SPduHeader& header, std::span<BYTE> pdu, std::string* why) {
  const bool alter = header.type == EPduType::kAlterContext;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // A bind needs bound_ to be false and an alter_context needs it to be true, so one comparison
    // catches both wrong orders.
    if (alter != bound_) {
      *why = alter ? "an alter_context before the bind" : "a second bind";
      return false;
    }
  }
  const std::size_t verifier = header.authLength == 0 ? 0 : kSecTrailerBytes + header.authLength;
  CNdrReader reader(pdu.data() + kPduHeaderBytes, pdu.size() - kPduHeaderBytes - verifier, header.bigEndian);
  SBindBody bind;
  if (!ReadBindBody(reader, &bind)) {
    *why = "a malformed bind";
    return false;
  }
  SSecTrailer trailer;
  std::vector<BYTE> challenge;
  bool answerAuth = false;
  // 0xFFFF stands for no refusal; any other value is the reason to send in the bind_nak.
  WORD nak = 0xFFFF;
  if (header.authLength != 0) {
    CNdrReader trailerReader(pdu.data() + pdu.size() - verifier, kSecTrailerBytes, header.bigEndian);
    ReadSecTrailer(trailerReader, &trailer);
    const BYTE level = NormalisedLevel(trailer.authLevel);
    std::lock_guard<std::mutex> guard(lock_);
    const auto known = auth_.find(trailer.contextId);
    if (trailer.authType != kAuthTypeNtlm || level < kAuthLevelConnect || level > kAuthLevelPrivacy) {
      nak = kNakAuthenticationTypeNotRecognized;
    } else if (known == auth_.end() || !known->second->established) {
      CNtlmServer::SOptions options;
      options.challenges = security_.challenges;
      auto context = std::make_unique<SAuthContext>(std::move(options));
      const Bytes token(pdu.data() + pdu.size() - header.authLength, header.authLength);
      if (FAILED(context->ntlm.Challenge(token, &challenge))) {
        nak = kNakAuthenticationTypeNotRecognized;
      } else if (auth_.size() >= kMaxContexts) {
        nak = kNakLocalLimitExceeded;
      } else {
        context->level = level;
        auth_[trailer.contextId] = std::move(context);
        answerAuth = true;
      }
    }
  }
  if (nak != 0xFFFF) {
    // A bind_nak answers a bind only, so the same trouble in an alter_context ends the connection
    // without an answer.
    if (alter) {
      *why = "an alter_context with an authentication this side does not speak";
      return false;
    }
    std::vector<BYTE> bytes(kPduHeaderBytes, 0);
    CNdrWriter body;
    body.Put<WORD>(nak);
    body.Put<BYTE>(1);  // one protocol version: 5.0
    body.Put<BYTE>(5);
    body.Put<BYTE>(0);
    bytes.insert(bytes.end(), body.Bytes().begin(), body.Bytes().end());
    SPduHeader answer{EPduType::kBindNak, kPfcFirstFragment | kPfcLastFragment, false,
                      static_cast<WORD>(bytes.size()), 0, header.callId};
    EncodePduHeader(answer, bytes.data());
    std::lock_guard<std::mutex> guard(writeLock_);
    // Written before the false below ends the connection, so that the client still learns the
    // reason.
    WriteAll(bytes);
    *why = "a bind with an authentication this side does not speak";
    return false;
  }
  SBindAckBody ack;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Only the bind settles the sizes; the answer to an alter_context repeats them. The directions
    // cross: the most the client transmits bounds what this side receives, so a client that sends
    // at most 4280 never makes recv larger than that.
    if (!alter) {
      const WORD recv = std::min(bind.maxXmitFrag, kMaxFragment);
      const WORD xmit = std::min(bind.maxRecvFrag, kMaxFragment);
      if (recv < kMinFragmentBytes || xmit < kMinFragmentBytes) {
        *why = "a bind with fragments under the least size";
        return false;
      }
      maxRecvFrag_ = recv;
      maxXmitFrag_ = xmit;
      bound_ = true;
    }
    ack.maxXmitFrag = maxXmitFrag_;
    ack.maxRecvFrag = maxRecvFrag_;
    // A client that names a group gets it back. Otherwise the group is made from the local port
    // and is never 0: port 135 gives 0x00010087.
    ack.assocGroupId = bind.assocGroupId != 0 ? bind.assocGroupId : 0x00010000u | (caller_.localPort & 0xFFFF);
    ack.secondaryAddress = std::to_string(caller_.localPort);
    // The results go out in the order of the client's elements, one for each, because the client
    // matches them by position. A rejected element does not spoil the others or the connection.
    for (const SContextElement& element : bind.contexts) {
      SContextResult result{kProviderRejection, kAbstractSyntaxNotSupported, SSyntax{}};
      const bool negotiation = element.transferSyntaxes.size() == 1 &&
                               IsBindTimeFeatureNegotiation(element.transferSyntaxes.front());
      const bool ndr20 = std::find(element.transferSyntaxes.begin(), element.transferSyntaxes.end(), kNdr20) !=
                         element.transferSyntaxes.end();
      // This element offers features instead of an interface. It is acknowledged with 0, so none
      // of them is taken up, and it uses no place in contexts_.
      if (negotiation) {
        result = {kNegotiateAck, 0, SSyntax{}};
      } else if (!services_->Serves(element.abstractSyntax)) {
        result.reason = kAbstractSyntaxNotSupported;
      } else if (!ndr20) {
        result.reason = kTransferSyntaxesNotSupported;
      } else if (contexts_.size() >= kMaxContexts && contexts_.count(element.id) == 0) {
        result.reason = kLocalLimitExceeded;
      } else {
        result = {kAcceptance, 0, kNdr20};
        contexts_[element.id] = element.abstractSyntax;
      }
      ack.results.push_back(result);
    }
  }
  CNdrWriter writer;
  writer.PutRaw(std::vector<BYTE>(kPduHeaderBytes, 0).data(), kPduHeaderBytes);
  WriteBindAckBody(writer, ack);
  if (answerAuth) {
    writer.Align(4);
    // Names the level as the client sent it, not the one it was mapped to, so a client that asked
    // for packet reads packet here.
    WriteSecTrailer(writer, {kAuthTypeNtlm, trailer.authLevel, 0, trailer.contextId});
    writer.PutRaw(challenge.data(), challenge.size());
  }
  std::vector<BYTE>& bytes = writer.Bytes();
  SPduHeader answer{alter ? EPduType::kAlterContextResponse : EPduType::kBindAck,
                    static_cast<BYTE>(kPfcFirstFragment | kPfcLastFragment | (header.flags & kPfcSupportHeaderSign)),
                    false, static_cast<WORD>(bytes.size()), static_cast<WORD>(answerAuth ? challenge.size() : 0),
                    header.callId};
  EncodePduHeader(answer, bytes.data());
  std::lock_guard<std::mutex> guard(writeLock_);
  return WriteAll(bytes);
}

bool CDcomConnection::HandleAuth3(const SPduHeader& header, std::span<BYTE> pdu, std::string* why) {
  if (header.authLength == 0) {
    *why = "an auth3 without a verifier";
    return false;
  }
  const std::size_t verifier = kSecTrailerBytes + header.authLength;
  CNdrReader trailerReader(pdu.data() + pdu.size() - verifier, kSecTrailerBytes, header.bigEndian);
  SSecTrailer trailer;
  ReadSecTrailer(trailerReader, &trailer);
  SAuthContext* context = nullptr;
  {
    std::lock_guard<std::mutex> guard(lock_);
    const auto found = auth_.find(trailer.contextId);
    // The pointer is used below without lock_. That works because only the reading thread adds or
    // replaces logins, and this is that thread.
    if (found != auth_.end() && !found->second->established && !found->second->refused) context = found->second.get();
  }
  if (context == nullptr) {
    *why = "an auth3 for no pending authentication";
    return false;
  }
  const Bytes token(pdu.data() + pdu.size() - header.authLength, header.authLength);
  const FindNtHash none = [](const std::wstring&, Digest16*) { return false; };
  const HRESULT hr = context->ntlm.Authenticate(token, security_.findAccount ? security_.findAccount : none);
  std::lock_guard<std::mutex> guard(lock_);
  if (hr == S_OK) {
    context->established = true;
    context->user = context->ntlm.User();
    context->session = context->ntlm.TakeSession();
  } else if (hr == S_FALSE && security_.allowAnonymous && context->level == kAuthLevelConnect) {
    context->established = true;
  } else {
    context->refused = true;
    platform::trace::TraceSink::Instance().Write(
        {}, "DCOM connection from " + caller_.address + ": authentication refused for user \"" +
                platform::text::ToUtf8(context->ntlm.User()) + "\"" +
                (context->ntlm.Reflected() ? ": its challenge was handed to a login this process made" : ""));
  }
  // An auth3 has no answer, so a refused login leaves the connection open for now; the next
  // request gets an access-denied fault, and then the connection ends.
  return true;
}

bool CDcomConnection::HandleRequest(const SPduHeader& header, std::span<BYTE> pdu, std::string* why,
                                    SReadyCall* ready) {
  const std::size_t verifier = header.authLength == 0 ? 0 : kSecTrailerBytes + header.authLength;
  const bool hasObject = (header.flags & kPfcObjectUuid) != 0;
  const std::size_t stubStart = kPduHeaderBytes + kRequestFixed + (hasObject ? 16 : 0);
  // Tested first, because the subtractions from pdu.size() below would wrap on a shorter PDU.
  if (pdu.size() < stubStart + verifier) {
    *why = "a request shorter than its header";
    return false;
  }
  CNdrReader fixed(pdu.data() + kPduHeaderBytes, stubStart - kPduHeaderBytes, header.bigEndian);
  DWORD allocHint = 0;
  WORD contextId = 0;
  WORD opnum = 0;
  GUID object{};
  fixed.Get(allocHint);
  fixed.Get(contextId);
  fixed.Get(opnum);
  if (hasObject) fixed.GetGuid(object);
  std::size_t stubEnd = pdu.size() - verifier;
  SAuthContext* context = nullptr;
  DWORD authContextId = 0;
  bool refused = false;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (!bound_) {
      *why = "a request before the bind";
      return false;
    }
    if (header.authLength != 0) {
      CNdrReader trailerReader(pdu.data() + stubEnd, kSecTrailerBytes, header.bigEndian);
      SSecTrailer trailer;
      ReadSecTrailer(trailerReader, &trailer);
      const auto found = auth_.find(trailer.contextId);
      // A login that still waits for its auth3 cannot carry a request. A refused one passes here,
      // so that it is answered with a fault further down.
      if (found == auth_.end() || (!found->second->established && !found->second->refused) ||
          trailer.padLength > stubEnd - stubStart) {
        *why = "a request for an unknown security context";
        return false;
      }
      context = found->second.get();
      authContextId = trailer.contextId;
      refused = context->refused;
      if (!refused && context->level >= kAuthLevelIntegrity) {
        if (header.authLength != kNtlmSignatureBytes || !context->session) {
          *why = "a request with a malformed verifier";
          return false;
        }
      }
      stubEnd -= trailer.padLength;
    } else {
      // Without a verifier the request is put down to the first established login at connect
      // level. One refused login on the connection is enough to refuse it, and an established one
      // at integrity or above demands a signature.
      for (const auto& [id, known] : auth_) {
        if (known->refused) refused = true;
        if (known->established && known->level >= kAuthLevelIntegrity) {
          *why = "an unprotected request on a protected connection";
          return false;
        }
        if (known->established && context == nullptr) {
          context = known.get();
          authContextId = id;
        }
      }
    }
  }
  if (refused) {
    // The fault goes out before the connection ends, so the client sees a denial and not just a
    // lost connection.
    SendFault(header.callId, contextId, 0, kFaultAccessDenied);
    *why = "a request after a refused authentication";
    return false;
  }
  if (context != nullptr && context->level >= kAuthLevelIntegrity && header.authLength != 0) {
    const std::size_t signedLength = pdu.size() - header.authLength;
    // Counts the padding, unlike stubEnd, which has already moved in front of it: the client
    // protected the stub and its padding as one range.
    const std::size_t sealLength = pdu.size() - verifier - stubStart;
    // Called by the reading thread alone, so fragments are opened in the order of their arrival,
    // which the sequence numbers require.
    if (!context->session->Open(pdu.data(), signedLength, stubStart, sealLength, context->level == kAuthLevelPrivacy,
                                pdu.data() + signedLength)) {
      *why = "a failed signature or a replayed sequence number";
      return false;
    }
  }
  std::lock_guard<std::mutex> guard(lock_);
  const bool first = (header.flags & kPfcFirstFragment) != 0;
  auto found = partial_.find(header.callId);
  if (first) {
    if (found != partial_.end()) {
      *why = "call id " + std::to_string(header.callId) + " already in progress";
      return false;
    }
    if (partial_.size() >= kMaxPendingCalls) {
      *why = "more than " + std::to_string(kMaxPendingCalls) + " calls in progress";
      return false;
    }
    SPartialCall call;
    // Takes over the memory that Run put aside from an earlier call, which saves growing a new
    // buffer fragment by fragment.
    call.stub.swap(spareStub_);
    call.stub.clear();
    call.contextId = contextId;
    call.opnum = opnum;
    call.hasObject = hasObject;
    call.object = object;
    call.bigEndian = header.bigEndian;
    call.authContextId = authContextId;
    call.authenticated = context != nullptr && context->established;
    // A later fragment has to continue a known call with the same context and operation; the
    // values kept from the first fragment then hold for the whole call.
    found = partial_.emplace(header.callId, std::move(call)).first;
  } else if (found == partial_.end() || found->second.contextId != contextId || found->second.opnum != opnum) {
    *why = "a fragment of unknown or mismatched call id " + std::to_string(header.callId);
    return false;
  }
  SPartialCall& call = found->second;
  // Tested against the joined size before the bytes are added, so a call cut into many small
  // fragments meets the same limit.
  if (call.stub.size() + (stubEnd - stubStart) > kMaxCallBytes) {
    *why = "a call over " + std::to_string(kMaxCallBytes) + " bytes";
    return false;
  }
  call.stub.insert(call.stub.end(), pdu.begin() + static_cast<std::ptrdiff_t>(stubStart),
                   pdu.begin() + static_cast<std::ptrdiff_t>(stubEnd));
  if ((header.flags & kPfcLastFragment) != 0) {
    ready->callId = header.callId;
    // call refers into partial_, so it is moved out before the entry is erased. After that the
    // client may use the id again.
    ready->call = std::move(call);
    ready->ready = true;
    partial_.erase(found);
  }
  return true;
}

void CDcomConnection::Run(DWORD callId, SPartialCall call) {
  SSyntax syntax;
  SDcomCaller caller;
  bool known = false;
  {
    // Run works on copies of the interface and the caller, because once the reading is handed over
    // another thread may change the maps with an alter_context.
    std::lock_guard<std::mutex> guard(lock_);
    const auto found = contexts_.find(call.contextId);
    known = found != contexts_.end();
    if (known) syntax = found->second;
    caller = caller_;
    const auto auth = auth_.find(call.authContextId);
    if (auth != auth_.end() && auth->second->established) {
      caller.user = auth->second->user;
      caller.authLevel = auth->second->level;
    }
  }
  if (!known) {
    SendFault(callId, call.contextId, call.authContextId, kFaultContextMismatch);
    return;
  }
  // A login that does not make the caller Authenticated counts no more than no login: both are
  // admitted only with allowAnonymous. The service can still open single operations to them
  // through AllowsUnauthenticated.
  const bool admitted = (call.authenticated && (caller.Authenticated() || security_.allowAnonymous)) ||
                        (!call.authenticated && security_.allowAnonymous);
  if (!admitted && !services_->AllowsUnauthenticated(syntax, call.opnum)) {
    SendFault(callId, call.contextId, call.authContextId, kFaultAccessDenied);
    return;
  }
  SDcomCall invocation{&syntax, call.opnum, call.hasObject ? &call.object : nullptr, &caller};
  CNdrReader in(call.stub.data(), call.stub.size(), call.bigEndian);
  CNdrWriter out(TakeBuffer(t_keptReply));
  DWORD fault = 0;
  if (!services_->Invoke(invocation, in, out, &fault)) {
    // The call's PDUs were whole and checked: only this call is refused, the connection serves on.
    Trace("refused a call: malformed stub data for operation " + std::to_string(call.opnum));
    SendFault(callId, call.contextId, call.authContextId, kFaultBadStubData);
  } else if (fault != 0) {
    SendFault(callId, call.contextId, call.authContextId, fault);
  } else {
    SendResponse(callId, call.contextId, call.authContextId, out.Bytes());
  }
  KeepBuffer(t_keptReply, std::move(out.Bytes()));
  std::lock_guard<std::mutex> guard(lock_);
  // The larger of the two buffers is kept for a later call's first fragment, unless it has grown
  // beyond the limit.
  if (call.stub.capacity() > spareStub_.capacity() && call.stub.capacity() <= kKeptBufferBytes)
    spareStub_.swap(call.stub);
}

// Every fragment is made in one buffer and sent at once: the sending sequence numbers follow the
// order of the fragments on the wire, so the buffer is made under the write lock.
void CDcomConnection::SendResponse(DWORD callId, WORD contextId, DWORD authContextId, const std::vector<BYTE>& stub) {
  // Stays null unless the answers have to be signed. The pointer is used after lock_ is released,
  // which the rule in HandleBind about established logins permits.
  const SAuthContext* auth = nullptr;
  WORD maxXmit = 0;
  {
    std::lock_guard<std::mutex> guard(lock_);
    maxXmit = maxXmitFrag_;
    const auto found = auth_.find(authContextId);
    if (found != auth_.end() && found->second->established && found->second->level >= kAuthLevelIntegrity &&
        found->second->session)
      auth = found->second.get();
  }
  const std::size_t verifier = auth != nullptr ? kSecTrailerBytes + kNtlmSignatureBytes : 0;
  const std::size_t stubStart = kPduHeaderBytes + kResponseFixed;
  // With a limit of 5840 and protection the room is 5840 - 24 - 24 = 5792, already a multiple of
  // 16. A stub of 6004 bytes then goes out as 5792 without padding and 212 with 12 bytes of it.
  std::size_t room = maxXmit - stubStart - verifier;
  if (auth != nullptr) room -= room % kVerifierAlignment;
  const std::size_t fragments = std::max<std::size_t>(1, (stub.size() + room - 1) / room);
  std::vector<BYTE> bytes = TakeBuffer(t_keptPdus);
  bytes.reserve(stub.size() + fragments * (stubStart + verifier + kVerifierAlignment));
  std::lock_guard<std::mutex> guard(writeLock_);
  std::size_t offset = 0;
  // An empty stub still makes one fragment, both first and last, or the client would wait for an
  // answer that never comes.
  do {
    const std::size_t chunk = std::min(room, stub.size() - offset);
    const std::size_t pad = auth != nullptr ? (kVerifierAlignment - chunk % kVerifierAlignment) % kVerifierAlignment : 0;
    const std::size_t at = bytes.size();
    const std::size_t length = stubStart + chunk + pad + verifier;
    bytes.resize(at + length, 0);
    BYTE* pdu = bytes.data() + at;
    BYTE flags = 0;
    if (offset == 0) flags |= kPfcFirstFragment;
    if (offset + chunk == stub.size()) flags |= kPfcLastFragment;
    EncodePduHeader({EPduType::kResponse, flags, false, static_cast<WORD>(length),
                     static_cast<WORD>(auth != nullptr ? kNtlmSignatureBytes : 0), callId},
                    pdu);
    const DWORD allocHint = static_cast<DWORD>(stub.size() - offset);
    std::memcpy(pdu + kPduHeaderBytes, &allocHint, sizeof(allocHint));
    std::memcpy(pdu + kPduHeaderBytes + 4, &contextId, sizeof(contextId));
    if (chunk != 0) std::memcpy(pdu + stubStart, stub.data() + offset, chunk);
    if (auth != nullptr) {
      CNdrWriter trailer;
      WriteSecTrailer(trailer, {kAuthTypeNtlm, auth->level, static_cast<BYTE>(pad), authContextId});
      std::memcpy(pdu + stubStart + chunk + pad, trailer.Bytes().data(), kSecTrailerBytes);
      const std::size_t signedLength = length - kNtlmSignatureBytes;
      // Done last for each fragment, because the signature covers the header, stub, padding and
      // trailer written above; only the stub and its padding are given as the range to seal.
      auth->session->Protect(pdu, signedLength, stubStart, chunk + pad, auth->level == kAuthLevelPrivacy,
                             pdu + signedLength);
    }
    offset += chunk;
  } while (offset < stub.size());
  WriteAll(bytes);
  KeepBuffer(t_keptPdus, std::move(bytes));
}

void CDcomConnection::SendFault(DWORD callId, WORD contextId, DWORD, DWORD status) {
  CNdrWriter pdu;
  pdu.PutRaw(std::vector<BYTE>(kPduHeaderBytes, 0).data(), kPduHeaderBytes);
  // The first eight bytes are laid out like a response's fixed part, so the status follows at the
  // place where a response has its stub data, and the client reads it there.
  pdu.Put<DWORD>(0);
  pdu.Put<WORD>(contextId);
  pdu.Put<BYTE>(0);
  pdu.Put<BYTE>(0);
  pdu.Put<DWORD>(status);
  pdu.Put<DWORD>(0);
  std::vector<BYTE>& bytes = pdu.Bytes();
  SPduHeader header{EPduType::kFault, kPfcFirstFragment | kPfcLastFragment | kPfcDidNotExecute, false,
                    static_cast<WORD>(bytes.size()), 0, callId};
  EncodePduHeader(header, bytes.data());
  std::lock_guard<std::mutex> guard(writeLock_);
  WriteAll(bytes);
}

bool CDcomConnection::WriteAll(const std::vector<BYTE>& bytes) { return SendAll(fd_, bytes); }

}  // namespace platform::dcom
