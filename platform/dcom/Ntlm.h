#pragma once
// NTLM authentication as the RPC runtime uses it (NTLMv2 only, with extended session security):
// the server's side checks a client's AUTHENTICATE message against the NT hash of its account, the
// client's side answers a CHALLENGE; both then hold a CNtlmSession that signs, seals and checks
// every later message with its own sequence numbers and keystreams per direction.
//
// Refused: LM and NTLMv1 responses (an NT response of 24 bytes or less), OEM-only peers, a wrong
// proof, an unknown user, a MIC that does not match, signing or sealing without extended session
// security, a second answer to one challenge. An anonymous AUTHENTICATE (no user, no NT response)
// answers S_FALSE and carries no keys: the caller decides whether anonymous peers are admitted.
//
// A login is never reflected: the client's side refuses a CHALLENGE that a server context of this
// process issued and still waits on, and that context then refuses any answer (see CNtlmChallenges).

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dcom/Digest.h"
#include "platform/dcom/NtlmChallenges.h"
#include "platform/dcom/Rc4.h"
#include "platform/kernel/winerror.h"

namespace platform::dcom {

enum ENtlmFlags : DWORD {
  kNtlmUnicode = 0x00000001,
  kNtlmOem = 0x00000002,
  kNtlmRequestTarget = 0x00000004,
  kNtlmSign = 0x00000010,
  kNtlmSeal = 0x00000020,
  kNtlmLmKey = 0x00000080,
  kNtlmNtlm = 0x00000200,
  kNtlmAnonymous = 0x00000800,
  kNtlmAlwaysSign = 0x00008000,
  kNtlmTargetTypeServer = 0x00020000,
  kNtlmExtendedSessionSecurity = 0x00080000,
  kNtlmTargetInfo = 0x00800000,
  kNtlmVersion = 0x02000000,
  kNtlm128 = 0x20000000,
  kNtlmKeyExchange = 0x40000000,
  kNtlm56 = 0x80000000,
};

inline constexpr std::size_t kNtlmSignatureBytes = 16;

// MD4 of the password in UTF-16LE.
Digest16 NtHash(const std::wstring& password);
// HMAC-MD5 of the NT hash over the upper-cased user name and the domain, in UTF-16LE.
Digest16 NtOwfV2(const Digest16& ntHash, const std::wstring& user, const std::wstring& domain);
std::vector<BYTE> Utf16Le(const std::wstring& text);

// The keys of an established context and the state of both directions.
class CNtlmSession {
 public:
  CNtlmSession(const Digest16& exportedSessionKey, DWORD flags, bool isServer);

  // Signs message[0, signedLength) with the next outgoing sequence number; seals [sealOffset,
  // sealOffset + sealLength) in place first when seal is set (the signature covers the plain text).
  void Protect(BYTE* message, std::size_t signedLength, std::size_t sealOffset, std::size_t sealLength, bool seal,
               BYTE* signature);
  // The reverse for what the peer sent: false for a wrong signature or an unexpected sequence number.
  bool Open(BYTE* message, std::size_t signedLength, std::size_t sealOffset, std::size_t sealLength, bool sealed,
            const BYTE* signature);
  DWORD Flags() const { return flags_; }

 private:
  static Digest16 Checksum(const BYTE* message, std::size_t length, DWORD sequence, const Digest16& key);
  void Assemble(const Digest16& checksum, DWORD sequence, CRc4& seal, BYTE* signature);

  const DWORD flags_;
  Digest16 sendSign_{};
  Digest16 receiveSign_{};
  CRc4 sendSeal_;
  CRc4 receiveSeal_;
  DWORD sendSequence_ = 0;
  DWORD receiveSequence_ = 0;
};

// The NT hash of an account, by user name (compared without regard to case); false: no such user.
using FindNtHash = std::function<bool(const std::wstring& user, Digest16* ntHash)>;

class CNtlmServer {
 public:
  struct SOptions {
    std::optional<std::array<BYTE, 8>> challenge;  // random unless given (tests)
    std::optional<ULONGLONG> timestamp;            // now unless given, as FILETIME
    std::wstring computerName = L"QUARNEL";
    std::shared_ptr<CNtlmChallenges> challenges = CNtlmChallenges::Process();  // where the challenge waits
  };
  CNtlmServer();
  explicit CNtlmServer(SOptions options);
  ~CNtlmServer();
  CNtlmServer(const CNtlmServer&) = delete;
  CNtlmServer& operator=(const CNtlmServer&) = delete;

  // The CHALLENGE for a client's NEGOTIATE; E_INVALIDARG for a malformed or unusable one. A
  // challenge issued before is withdrawn.
  HRESULT Challenge(Bytes negotiate, std::vector<BYTE>* challenge);
  // S_OK for a known user with the right proof, S_FALSE for an anonymous client, E_ACCESSDENIED
  // otherwise: also without a challenge waiting (none issued, or already answered) and when a
  // login of this process was fed the challenge. Whatever it answers, the challenge is spent.
  HRESULT Authenticate(Bytes authenticate, const FindNtHash& find);
  // The last Authenticate was refused because its challenge had been fed to a login of this process.
  bool Reflected() const { return reflected_; }

  const std::wstring& User() const { return user_; }
  const std::wstring& Domain() const { return domain_; }
  // The session after S_OK; null before, and for anonymous clients.
  std::unique_ptr<CNtlmSession> TakeSession() { return std::move(session_); }

 private:
  // Ends the wait of the challenge issued, if one waits; true when it was reflected.
  bool EndChallenge();

  SOptions options_;
  std::vector<BYTE> negotiate_;
  std::vector<BYTE> challenge_;
  CNtlmChallenges::Challenge serverChallenge_{};
  bool pending_ = false;  // serverChallenge_ is issued in options_.challenges
  bool reflected_ = false;
  DWORD flags_ = 0;
  std::wstring user_;
  std::wstring domain_;
  std::unique_ptr<CNtlmSession> session_;
};

class CNtlmClient {
 public:
  struct SOptions {
    std::optional<std::array<BYTE, 8>> clientChallenge;
    std::optional<ULONGLONG> timestamp;
    std::optional<Digest16> randomSessionKey;
    // Sends an NTLMv1-sized NT response (24 bytes), for tests of the refusal.
    bool ntlmV1 = false;
    // The challenges this login must not answer: those of this process's server contexts.
    std::shared_ptr<CNtlmChallenges> challenges = CNtlmChallenges::Process();
  };
  CNtlmClient(std::wstring user, std::wstring domain, const Digest16& ntHash);
  CNtlmClient(std::wstring user, std::wstring domain, const Digest16& ntHash, SOptions options);

  std::vector<BYTE> Negotiate();
  // The AUTHENTICATE for the server's CHALLENGE; E_INVALIDARG for a malformed one, E_ACCESSDENIED
  // for one that a server context of this process issued and still waits on (a reflected login).
  HRESULT Authenticate(Bytes challenge, std::vector<BYTE>* authenticate);
  std::unique_ptr<CNtlmSession> TakeSession() { return std::move(session_); }

 private:
  std::wstring user_;
  std::wstring domain_;
  Digest16 ntHash_;
  SOptions options_;
  std::unique_ptr<CNtlmSession> session_;
};

}  // namespace platform::dcom
