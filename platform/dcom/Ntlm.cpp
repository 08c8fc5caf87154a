/*
 * Builds and checks the three NTLM login messages and derives the keys that protect traffic
 * afterwards. The client's Negotiate feeds the server's Challenge, whose output feeds the client's
 * Authenticate, and that result goes to the server's Authenticate. Both ends compute the same
 * session key from the NT hash, the server challenge and the client's blob, then build mirrored
 * CNtlmSession objects from it. Within a session, messages must be opened in the order they were
 * protected, because sequence numbers and RC4 keystreams advance with each one.
 */
#include "platform/dcom/Ntlm.h"

#include <chrono>
#include <cstring>
#include <cwctype>
#include <random>

namespace platform::dcom {

namespace {

constexpr BYTE kSignature[8] = {'N', 'T', 'L', 'M', 'S', 'S', 'P', 0};
constexpr DWORD kNegotiateType = 1;
constexpr DWORD kChallengeType = 2;
constexpr DWORD kAuthenticateType = 3;
// A version field as the protocol's revision 15 expects it; the product numbers are informational.
constexpr BYTE kVersion[8] = {6, 1, 0xB1, 0x1D, 0, 0, 0, 0x0F};
// An AUTHENTICATE message has six 8-byte field descriptors from 12 to 60, then the flags up to 64.
// The version follows up to 72 and the MIC, when there is one, up to 88.
constexpr std::size_t kAuthenticateFixed = 64;
constexpr std::size_t kMicOffset = 72;
constexpr std::size_t kMicEnd = 88;

enum EAvId : WORD {
  kAvEol = 0,
  kAvNbComputerName = 1,
  kAvNbDomainName = 2,
  kAvDnsComputerName = 3,
  kAvDnsDomainName = 4,
  kAvFlags = 6,
  kAvTimestamp = 7,
};
constexpr DWORD kAvFlagMicPresent = 0x2;

// The flags this side offers in a CHALLENGE, of those the client asked for.
constexpr DWORD kOffered = kNtlmUnicode | kNtlmRequestTarget | kNtlmSign | kNtlmSeal | kNtlmNtlm | kNtlmAlwaysSign |
                           kNtlmExtendedSessionSecurity | kNtlmVersion | kNtlm128 | kNtlmKeyExchange | kNtlm56;

DWORD Get32(Bytes data, std::size_t at) {
  return static_cast<DWORD>(data[at]) | static_cast<DWORD>(data[at + 1]) << 8 |
         static_cast<DWORD>(data[at + 2]) << 16 | static_cast<DWORD>(data[at + 3]) << 24;
}
WORD Get16(Bytes data, std::size_t at) { return static_cast<WORD>(data[at] | data[at + 1] << 8); }

void Put16(std::vector<BYTE>& out, WORD v) {
  out.push_back(static_cast<BYTE>(v));
  out.push_back(static_cast<BYTE>(v >> 8));
}
void Put32(std::vector<BYTE>& out, DWORD v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<BYTE>(v >> (8 * i)));
}
void Put64(std::vector<BYTE>& out, ULONGLONG v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<BYTE>(v >> (8 * i)));
}
void Set16(std::vector<BYTE>& out, std::size_t at, WORD v) {
  out[at] = static_cast<BYTE>(v);
  out[at + 1] = static_cast<BYTE>(v >> 8);
}
void Set32(std::vector<BYTE>& out, std::size_t at, DWORD v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<BYTE>(v >> (8 * i));
}
void Append(std::vector<BYTE>& out, Bytes data) { out.insert(out.end(), data.begin(), data.end()); }

// A message being built: fixed part first, payload fields appended and pointed at.
class CMessageBuilder {
 public:
  CMessageBuilder(DWORD type, std::size_t fixedBytes) : bytes_(fixedBytes, 0) {
    std::memcpy(bytes_.data(), kSignature, 8);
    Set32(bytes_, 8, type);
  }
  // Takes the offset before appending, as it is the size the message has at that moment: in a
  // 56-byte CHALLENGE a 14-byte name lands at 56 and the next field at 70. The order of calls thus
  // sets the payload order. Lengths are stored in 16 bits, so data must stay below 65536 bytes,
  // and it must not view this message's own buffer, which may move.
  void Field(std::size_t at, Bytes data) {
    Set16(bytes_, at, static_cast<WORD>(data.size()));
    Set16(bytes_, at + 2, static_cast<WORD>(data.size()));
    Set32(bytes_, at + 4, static_cast<DWORD>(bytes_.size()));
    Append(bytes_, data);
  }
  std::vector<BYTE>& Bytes() { return bytes_; }

 private:
  std::vector<BYTE> bytes_;
};

// A payload field of a received message; false when it points outside the message.
bool ReadField(Bytes message, std::size_t at, Bytes* field) {
  if (at + 8 > message.size()) return false;
  const WORD length = Get16(message, at);
  const DWORD offset = Get32(message, at + 4);
  // An empty field is accepted whatever its offset says.
  if (length == 0) {
    *field = {};
    return true;
  }
  // Comparing with the remainder avoids the 32-bit wrap that offset + length could have. In a
  // 100-byte message, offset 90 admits a length of at most 10. The result is a view, valid only as
  // long as the message's bytes.
  if (offset > message.size() || length > message.size() - offset) return false;
  *field = message.subspan(offset, length);
  return true;
}

bool HasHeader(Bytes message, DWORD type, std::size_t fixedBytes) {
  return message.size() >= fixedBytes && std::memcmp(message.data(), kSignature, 8) == 0 && Get32(message, 8) == type;
}

std::wstring FromUtf16Le(Bytes data) {
  std::wstring text;
  // Each 16-bit unit becomes one wchar_t, so surrogates stay separate and Utf16Le gives back the
  // same bytes, which the server's proof over the domain relies on. An odd last byte is dropped.
  for (std::size_t i = 0; i + 1 < data.size(); i += 2) text.push_back(static_cast<wchar_t>(Get16(data, i)));
  return text;
}

std::wstring Upper(const std::wstring& text) {
  std::wstring upper = text;
  for (wchar_t& c : upper) c = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
  return upper;
}

template <std::size_t N>
std::array<BYTE, N> RandomBytes() {
  std::random_device device;
  std::array<BYTE, N> bytes;
  for (BYTE& b : bytes) b = static_cast<BYTE>(device());
  return bytes;
}

ULONGLONG NowFileTime() {
  const auto since1970 = std::chrono::system_clock::now().time_since_epoch();
  // FILETIME counts 100 ns steps from 1601, and the constant moves the 1970 epoch there: one
  // second after it gives 116444736010000000.
  return static_cast<ULONGLONG>(std::chrono::duration_cast<std::chrono::nanoseconds>(since1970).count() / 100) +
         116444736000000000ull;
}

Digest16 DerivedKey(Bytes key, const char* magic) {
  CMd5 md5;
  md5.Update(key);
  // The + 1 hashes the terminating zero too; without it the keys would not match the peer's.
  md5.Update(Bytes(reinterpret_cast<const BYTE*>(magic), std::strlen(magic) + 1));
  return md5.Final();
}

// Finds an AV pair of the list; false when the list is malformed.
bool FindAvPair(Bytes pairs, WORD id, Bytes* value, bool* found) {
  *found = false;
  // Walks on to the end marker even after a match, so a list cut off later is still refused; of
  // duplicate ids the first wins. A pair with 8 bytes of value at 0 puts the next one at 12. An
  // empty list counts as malformed, since it lacks the marker.
  for (std::size_t at = 0;;) {
    if (at + 4 > pairs.size()) return false;
    const WORD pairId = Get16(pairs, at);
    const WORD length = Get16(pairs, at + 2);
    if (at + 4 + length > pairs.size()) return false;
    if (pairId == kAvEol) return true;
    if (pairId == id && !*found) {
      *value = pairs.subspan(at + 4, length);
      *found = true;
    }
    at += 4 + length;
  }
}

// Looks at every byte without an early exit, so the time taken does not tell where the first
// difference lies.
bool ConstantTimeEqual(const BYTE* a, const BYTE* b, std::size_t length) {
  BYTE difference = 0;
  for (std::size_t i = 0; i < length; ++i) difference |= a[i] ^ b[i];
  return difference == 0;
}

// Gives the key both sessions are built from: the base key itself, or with key exchange the
// client's random key, recovered by applying the same RC4 stream the client encrypted it with.
Digest16 ExportedKey(const Digest16& sessionBaseKey, DWORD flags, Bytes encryptedRandomKey, bool* ok) {
  *ok = true;
  if ((flags & kNtlmKeyExchange) == 0) return sessionBaseKey;
  if (encryptedRandomKey.size() != 16) {
    *ok = false;
    return {};
  }
  Digest16 exported;
  std::memcpy(exported.data(), encryptedRandomKey.data(), 16);
  CRc4(sessionBaseKey).Apply(exported.data(), exported.size());
  return exported;
}

}  // namespace

std::vector<BYTE> Utf16Le(const std::wstring& text) {
  std::vector<BYTE> bytes;
  bytes.reserve(text.size() * 2);
  for (wchar_t c : text) Put16(bytes, static_cast<WORD>(c));
  return bytes;
}

Digest16 NtHash(const std::wstring& password) { return Md4(Utf16Le(password)); }

Digest16 NtOwfV2(const Digest16& ntHash, const std::wstring& user, const std::wstring& domain) {
  // Only the user name is upper-cased. The domain enters as spelt, so "Corp" and "CORP" give
  // different keys and both ends must use one spelling.
  return HmacMd5(ntHash, {Utf16Le(Upper(user) + domain)});
}

// Both ends derive the same four keys; isServer only decides which pair sends, so one end's
// sending keys are the other's receiving keys.
CNtlmSession::CNtlmSession(const Digest16& exportedSessionKey, DWORD flags, bool isServer) : flags_(flags) {
  const Digest16 clientSign = DerivedKey(exportedSessionKey, "session key to client-to-server signing key magic constant");
  const Digest16 serverSign = DerivedKey(exportedSessionKey, "session key to server-to-client signing key magic constant");
  // The negotiated strength shortens only the input of the sealing keys, while the signing keys
  // use the whole exported key. If both strength flags are set, 16 bytes win.
  const std::size_t sealBytes = (flags & kNtlm128) != 0 ? 16 : (flags & kNtlm56) != 0 ? 7 : 5;
  const Bytes sealBase(exportedSessionKey.data(), sealBytes);
  const Digest16 clientSeal = DerivedKey(sealBase, "session key to client-to-server sealing key magic constant");
  const Digest16 serverSeal = DerivedKey(sealBase, "session key to server-to-client sealing key magic constant");
  sendSign_ = isServer ? serverSign : clientSign;
  receiveSign_ = isServer ? clientSign : serverSign;
  sendSeal_ = CRc4(isServer ? serverSeal : clientSeal);
  receiveSeal_ = CRc4(isServer ? clientSeal : serverSeal);
}

// Hashing the sequence number ahead of the message gives equal messages different checksums, so a
// replayed one does not verify.
Digest16 CNtlmSession::Checksum(const BYTE* message, std::size_t length, DWORD sequence, const Digest16& key) {
  BYTE sequenceBytes[4];
  for (int i = 0; i < 4; ++i) sequenceBytes[i] = static_cast<BYTE>(sequence >> (8 * i));
  return HmacMd5(key, {Bytes(sequenceBytes, 4), Bytes(message, length)});
}

void CNtlmSession::Assemble(const Digest16& checksum, DWORD sequence, CRc4& seal, BYTE* signature) {
  signature[0] = 1;
  signature[1] = signature[2] = signature[3] = 0;
  std::memcpy(signature + 4, checksum.data(), 8);
  // Only 8 of the checksum's 16 bytes are sent. With key exchange they use up 8 bytes of keystream
  // even when the message is signed but not sealed, so both ends must process every message to
  // stay in step.
  if ((flags_ & kNtlmKeyExchange) != 0) seal.Apply(signature + 4, 8);
  for (int i = 0; i < 4; ++i) signature[12 + i] = static_cast<BYTE>(sequence >> (8 * i));
}

void CNtlmSession::Protect(BYTE* message, std::size_t signedLength, std::size_t sealOffset, std::size_t sealLength,
                           bool seal, BYTE* signature) {
  // The checksum covers the plain text; the keystream runs over the sealed part, then the checksum.
  const Digest16 checksum = Checksum(message, signedLength, sendSequence_, sendSign_);
  if (seal) sendSeal_.Apply(message + sealOffset, sealLength);
  Assemble(checksum, sendSequence_++, sendSeal_, signature);
}

bool CNtlmSession::Open(BYTE* message, std::size_t signedLength, std::size_t sealOffset, std::size_t sealLength,
                        bool sealed, const BYTE* signature) {
  // Unsealing comes first because the checksum covers the plain text. The message is therefore
  // already changed in place when false is returned.
  if (sealed) receiveSeal_.Apply(message + sealOffset, sealLength);
  BYTE expected[kNtlmSignatureBytes];
  Assemble(Checksum(message, signedLength, receiveSequence_, receiveSign_), receiveSequence_, receiveSeal_, expected);
  // Advances after a mismatch too, as the keystream already has. A message altered without
  // changing its length leaves the next one readable, but a lost one puts both ends out of step
  // for good.
  ++receiveSequence_;
  return ConstantTimeEqual(expected, signature, kNtlmSignatureBytes);
}

CNtlmServer::CNtlmServer() = default;
CNtlmServer::CNtlmServer(SOptions options) : options_(std::move(options)) {}

CNtlmServer::~CNtlmServer() { EndChallenge(); }

// Clearing pending_ makes sure one issued challenge is withdrawn only once, whether by an answer,
// a new Challenge or the destructor.
bool CNtlmServer::EndChallenge() {
  if (!pending_) return false;
  pending_ = false;
  return options_.challenges->Withdraw(serverChallenge_);
}

HRESULT CNtlmServer::Challenge(Bytes negotiate, std::vector<BYTE>* challenge) {
  challenge->clear();
  EndChallenge();
  if (!HasHeader(negotiate, kNegotiateType, 16)) return E_INVALIDARG;
  const DWORD asked = Get32(negotiate, 12);
  if ((asked & kNtlmUnicode) == 0) return E_INVALIDARG;
  // Keeps what the client asked for among the offered flags, then adds those set regardless.
  // Asking for 0xA0000001 gives 0xA28A0201, and 0x228A0201 once the 56-bit flag is dropped in
  // favour of 128.
  flags_ = (asked & kOffered) | kNtlmUnicode | kNtlmNtlm | kNtlmTargetInfo | kNtlmTargetTypeServer |
           kNtlmExtendedSessionSecurity | kNtlmVersion;
  // Only one key length is kept: the strongest asked for.
  if ((flags_ & kNtlm128) != 0) flags_ &= ~static_cast<DWORD>(kNtlm56);
  serverChallenge_ = options_.challenge ? *options_.challenge : RandomBytes<8>();
  const std::vector<BYTE> name = Utf16Le(options_.computerName);
  std::vector<BYTE> targetInfo;
  // One name fills all four pairs. With the default name each takes 4 + 14 bytes, so the list has
  // 72 bytes, plus 12 for the timestamp and 4 for the end: 88.
  for (WORD id : {kAvNbDomainName, kAvNbComputerName, kAvDnsDomainName, kAvDnsComputerName}) {
    Put16(targetInfo, id);
    Put16(targetInfo, static_cast<WORD>(name.size()));
    Append(targetInfo, name);
  }
  Put16(targetInfo, kAvTimestamp);
  Put16(targetInfo, 8);
  Put64(targetInfo, options_.timestamp ? *options_.timestamp : NowFileTime());
  Put32(targetInfo, 0);  // end of the list
  CMessageBuilder message(kChallengeType, 56);
  std::vector<BYTE>& bytes = message.Bytes();
  Set32(bytes, 20, flags_);
  std::memcpy(bytes.data() + 24, serverChallenge_.data(), 8);
  std::memcpy(bytes.data() + 48, kVersion, 8);
  message.Field(12, name);
  message.Field(40, targetInfo);
  // Both messages are kept byte for byte, because the MIC in the client's answer covers them.
  negotiate_.assign(negotiate.begin(), negotiate.end());
  challenge_ = bytes;
  // Registered before it leaves, so that no login of this process can be fed it unnoticed.
  options_.challenges->Issue(serverChallenge_);
  pending_ = true;
  reflected_ = false;
  *challenge = bytes;
  return S_OK;
}

HRESULT CNtlmServer::Authenticate(Bytes authenticate, const FindNtHash& find) {
  session_.reset();
  user_.clear();
  domain_.clear();
  if (!pending_) return E_ACCESSDENIED;
  // Ends the wait before the message is examined, so a malformed answer uses the challenge up too
  // and another attempt needs a new one.
  reflected_ = EndChallenge();
  if (reflected_ || !HasHeader(authenticate, kAuthenticateType, kAuthenticateFixed)) return E_ACCESSDENIED;
  Bytes lmResponse, ntResponse, domain, user, workstation, encryptedKey;
  if (!ReadField(authenticate, 12, &lmResponse) || !ReadField(authenticate, 20, &ntResponse) ||
      !ReadField(authenticate, 28, &domain) || !ReadField(authenticate, 36, &user) ||
      !ReadField(authenticate, 44, &workstation) || !ReadField(authenticate, 52, &encryptedKey))
    return E_ACCESSDENIED;
  // Flags the client adds beyond those of the CHALLENGE are dropped here.
  const DWORD flags = Get32(authenticate, 60) & flags_;
  if ((flags & kNtlmUnicode) == 0) return E_ACCESSDENIED;
  // Filled in before the proof is checked: after E_ACCESSDENIED these hold the name that was
  // claimed, not one that was proven.
  user_ = FromUtf16Le(user);
  domain_ = FromUtf16Le(domain);
  if (ntResponse.empty() && user.empty() && lmResponse.size() <= 1) return S_FALSE;
  // An NTLMv2 response is the 16-byte proof and a blob of at least its fixed 28 bytes.
  if (ntResponse.size() < 16 + 28 + 4 || user.empty()) return E_ACCESSDENIED;
  Digest16 ntHash;
  if (!find(user_, &ntHash)) return E_ACCESSDENIED;
  const Digest16 responseKey = NtOwfV2(ntHash, user_, domain_);
  // The size check above leaves the blob at least 32 bytes: 28 fixed ones and room for the end
  // marker of the AV list that follows them.
  const Bytes blob = ntResponse.subspan(16);
  if (blob[0] != 1 || blob[1] != 1) return E_ACCESSDENIED;
  const Digest16 proof = HmacMd5(responseKey, {Bytes(serverChallenge_), blob});
  if (!ConstantTimeEqual(proof.data(), ntResponse.data(), 16)) return E_ACCESSDENIED;
  const Digest16 sessionBaseKey = HmacMd5(responseKey, {ntResponse.first(16)});
  bool keyOk = false;
  const Digest16 exported = ExportedKey(sessionBaseKey, flags, encryptedKey, &keyOk);
  if (!keyOk) return E_ACCESSDENIED;
  Bytes avFlags;
  bool hasFlags = false;
  if (!FindAvPair(blob.subspan(28), kAvFlags, &avFlags, &hasFlags)) return E_ACCESSDENIED;
  // The flag lies inside the blob that the proof covers, so it cannot be removed to skip this
  // check without breaking the proof. Clients that do not set it need no MIC.
  if (hasFlags && avFlags.size() == 4 && (Get32(avFlags, 0) & kAvFlagMicPresent) != 0) {
    if (authenticate.size() < kMicEnd) return E_ACCESSDENIED;
    // The sender computed the MIC while its own 16 bytes were zero, so they are cleared in a copy
    // before hashing.
    std::vector<BYTE> zeroed(authenticate.begin(), authenticate.end());
    std::memset(zeroed.data() + kMicOffset, 0, 16);
    const Digest16 mic = HmacMd5(exported, {Bytes(negotiate_), Bytes(challenge_), Bytes(zeroed)});
    if (!ConstantTimeEqual(mic.data(), authenticate.data() + kMicOffset, 16)) return E_ACCESSDENIED;
  }
  if ((flags & (kNtlmSign | kNtlmSeal)) != 0 && (flags & kNtlmExtendedSessionSecurity) == 0) return E_ACCESSDENIED;
  session_ = std::make_unique<CNtlmSession>(exported, flags, true);
  return S_OK;
}

CNtlmClient::CNtlmClient(std::wstring user, std::wstring domain, const Digest16& ntHash)
    : CNtlmClient(std::move(user), std::move(domain), ntHash, SOptions{}) {}

CNtlmClient::CNtlmClient(std::wstring user, std::wstring domain, const Digest16& ntHash, SOptions options)
    : user_(std::move(user)), domain_(std::move(domain)), ntHash_(ntHash), options_(std::move(options)) {}

std::vector<BYTE> CNtlmClient::Negotiate() {
  CMessageBuilder message(kNegotiateType, 40);
  Set32(message.Bytes(), 12, kOffered | kNtlmTargetInfo);
  std::memcpy(message.Bytes().data() + 32, kVersion, 8);
  return message.Bytes();
}

HRESULT CNtlmClient::Authenticate(Bytes challenge, std::vector<BYTE>* authenticate) {
  authenticate->clear();
  session_.reset();
  if (!HasHeader(challenge, kChallengeType, 48)) return E_INVALIDARG;
  CNtlmChallenges::Challenge serverChallenge;
  std::memcpy(serverChallenge.data(), challenge.data() + 24, serverChallenge.size());
  if (options_.challenges->Reflect(serverChallenge)) return E_ACCESSDENIED;
  Bytes targetInfo;
  if (!ReadField(challenge, 40, &targetInfo)) return E_INVALIDARG;
  const DWORD flags = Get32(challenge, 20);
  if ((flags & kNtlmUnicode) == 0 || (flags & kNtlmExtendedSessionSecurity) == 0) return E_INVALIDARG;
  Bytes serverTime;
  bool hasTime = false;
  // FindAvPair would call an empty list malformed, so a CHALLENGE without target info skips it.
  if (!targetInfo.empty() && !FindAvPair(targetInfo, kAvTimestamp, &serverTime, &hasTime)) return E_INVALIDARG;
  ULONGLONG timestamp = options_.timestamp ? *options_.timestamp : NowFileTime();
  // The server's time replaces the local clock, so the two clocks need not agree; a timestamp
  // given in the options beats both.
  if (hasTime && serverTime.size() == 8 && !options_.timestamp) {
    timestamp = static_cast<ULONGLONG>(Get32(serverTime, 0)) | static_cast<ULONGLONG>(Get32(serverTime, 4)) << 32;
  }
  const std::array<BYTE, 8> clientChallenge = options_.clientChallenge ? *options_.clientChallenge : RandomBytes<8>();
  // The blob is 8 bytes of header, 8 of time, 8 of client challenge and 4 zeros, then the server's
  // list and 4 more zeros. An 88-byte list makes it 120 bytes, and the NT response with its
  // 16-byte proof 136.
  std::vector<BYTE> blob = {1, 1, 0, 0, 0, 0, 0, 0};
  Put64(blob, timestamp);
  Append(blob, clientChallenge);
  Put32(blob, 0);
  Append(blob, targetInfo);
  Put32(blob, 0);
  const Digest16 responseKey = NtOwfV2(ntHash_, user_, domain_);
  const Digest16 proof = HmacMd5(responseKey, {Bytes(serverChallenge), Bytes(blob)});
  std::vector<BYTE> ntResponse(proof.begin(), proof.end());
  Append(ntResponse, blob);
  // Cut to 24 bytes, the response falls below the 48 the server demands.
  if (options_.ntlmV1) ntResponse.resize(24);
  const Digest16 lmProof = HmacMd5(responseKey, {Bytes(serverChallenge), Bytes(clientChallenge)});
  std::vector<BYTE> lmResponse(lmProof.begin(), lmProof.end());
  Append(lmResponse, clientChallenge);
  const Digest16 sessionBaseKey = HmacMd5(responseKey, {Bytes(proof)});
  Digest16 exported = sessionBaseKey;
  std::vector<BYTE> encryptedKey;
  if ((flags & kNtlmKeyExchange) != 0) {
    exported = options_.randomSessionKey ? *options_.randomSessionKey : RandomBytes<16>();
    encryptedKey.assign(exported.begin(), exported.end());
    // Encrypts a copy: exported stays plain for this side's session, and ExportedKey recovers it
    // on the server.
    CRc4(sessionBaseKey).Apply(encryptedKey.data(), encryptedKey.size());
  }
  // The fixed part ends after the version, with no MIC, so the payload starts at 72: the LM
  // response takes 24 bytes there and the NT response follows at 96. The list from CNtlmServer
  // carries no flags pair and is echoed unchanged, so that server does not look for a MIC.
  CMessageBuilder message(kAuthenticateType, 72);
  std::vector<BYTE>& bytes = message.Bytes();
  message.Field(12, lmResponse);
  message.Field(20, ntResponse);
  message.Field(28, Utf16Le(domain_));
  message.Field(36, Utf16Le(user_));
  message.Field(44, {});
  message.Field(52, encryptedKey);
  Set32(bytes, 60, flags);
  std::memcpy(bytes.data() + 64, kVersion, 8);
  *authenticate = bytes;
  session_ = std::make_unique<CNtlmSession>(exported, flags, false);
  return S_OK;
}

}  // namespace platform::dcom
