#pragma once
// Connection-oriented DCE RPC PDUs (DCE 1.1 RPC, with the RPC protocol extensions): the common
// header and the bodies of the presentation-context PDUs. Every PDU this side sends is
// little-endian with ASCII characters and IEEE floats; PDUs of either integer byte order are read.

#include <string>
#include <vector>

#include "platform/dcom/NdrReader.h"
#include "platform/dcom/NdrWriter.h"

namespace platform::dcom {

enum class EPduType : BYTE {
  kRequest = 0,
  kResponse = 2,
  kFault = 3,
  kBind = 11,
  kBindAck = 12,
  kBindNak = 13,
  kAlterContext = 14,
  kAlterContextResponse = 15,
  kAuth3 = 16,
  kShutdown = 17,
  kCancel = 18,
  kOrphaned = 19,
};

enum EPfcFlags : BYTE {
  kPfcFirstFragment = 0x01,
  kPfcLastFragment = 0x02,
  kPfcPendingCancel = 0x04,
  kPfcSupportHeaderSign = 0x04,  // in bind and bind_ack only
  kPfcConcurrentMultiplex = 0x10,
  kPfcDidNotExecute = 0x20,
  kPfcMaybe = 0x40,
  kPfcObjectUuid = 0x80,
};

inline constexpr std::size_t kPduHeaderBytes = 16;
inline constexpr std::size_t kSecTrailerBytes = 8;
inline constexpr std::size_t kRequestHeaderBytes = 24;   // without the object uuid
inline constexpr std::size_t kResponseHeaderBytes = 24;
// The least fragment size every peer must accept.
inline constexpr WORD kMinFragmentBytes = 1432;

struct SPduHeader {
  EPduType type = EPduType::kRequest;
  BYTE flags = 0;
  bool bigEndian = false;
  WORD fragLength = 0;
  WORD authLength = 0;
  DWORD callId = 0;
};

// False for a version other than 5.0 or 5.1, a type this side does not speak, EBCDIC characters,
// floats other than IEEE, or lengths that cannot fit (fragment shorter than its header and verifier).
bool DecodePduHeader(const BYTE* bytes, SPduHeader* header);
void EncodePduHeader(const SPduHeader& header, BYTE* bytes);

struct SSyntax {
  GUID uuid{};
  WORD major = 0;
  WORD minor = 0;
  bool operator==(const SSyntax&) const = default;
};

// NDR 2.0, the one transfer syntax spoken; NDR64 is refused in the bind answer.
inline constexpr SSyntax kNdr20 = {{0x8a885d04, 0x1ceb, 0x11c9, {0x9f, 0xe8, 0x08, 0x00, 0x2b, 0x10, 0x48, 0x60}}, 2, 0};
inline constexpr SSyntax kNdr64 = {{0x71710533, 0xbeba, 0x4937, {0x83, 0x19, 0xb5, 0xdb, 0xef, 0x9c, 0xcc, 0x36}}, 1, 0};
// A proposed transfer syntax that only asks which bind-time features this side supports.
bool IsBindTimeFeatureNegotiation(const SSyntax& syntax);

struct SContextElement {
  WORD id = 0;
  SSyntax abstractSyntax;
  std::vector<SSyntax> transferSyntaxes;
};

struct SBindBody {
  WORD maxXmitFrag = 0;
  WORD maxRecvFrag = 0;
  DWORD assocGroupId = 0;
  std::vector<SContextElement> contexts;
};

enum EContextResult : WORD { kAcceptance = 0, kUserRejection = 1, kProviderRejection = 2, kNegotiateAck = 3 };
enum EContextReason : WORD {
  kReasonNotSpecified = 0,
  kAbstractSyntaxNotSupported = 1,
  kTransferSyntaxesNotSupported = 2,
  kLocalLimitExceeded = 3,
};

struct SContextResult {
  WORD result = kAcceptance;
  WORD reason = 0;
  SSyntax transferSyntax;
};

struct SBindAckBody {
  WORD maxXmitFrag = 0;
  WORD maxRecvFrag = 0;
  DWORD assocGroupId = 0;
  std::string secondaryAddress;
  std::vector<SContextResult> results;
};

// The bodies after the common header of bind and alter_context, and of their answers.
bool ReadBindBody(CNdrReader& reader, SBindBody* body);
void WriteBindBody(CNdrWriter& writer, const SBindBody& body);
bool ReadBindAckBody(CNdrReader& reader, SBindAckBody* body);
void WriteBindAckBody(CNdrWriter& writer, const SBindAckBody& body);

enum EBindNakReason : WORD {
  kNakNotSpecified = 0,
  kNakTemporaryCongestion = 1,
  kNakLocalLimitExceeded = 2,
  kNakProtocolVersionNotSupported = 4,
  kNakAuthenticationTypeNotRecognized = 8,
  kNakInvalidChecksum = 9,
};

// The 8 bytes before an authentication value.
struct SSecTrailer {
  BYTE authType = 0;
  BYTE authLevel = 0;
  BYTE padLength = 0;
  DWORD contextId = 0;
};
bool ReadSecTrailer(CNdrReader& reader, SSecTrailer* trailer);
void WriteSecTrailer(CNdrWriter& writer, const SSecTrailer& trailer);

inline constexpr BYTE kAuthTypeNone = 0;
inline constexpr BYTE kAuthTypeNtlm = 10;
enum EAuthLevel : BYTE {
  kAuthLevelDefault = 0,
  kAuthLevelNone = 1,
  kAuthLevelConnect = 2,
  kAuthLevelCall = 3,
  kAuthLevelPacket = 4,
  kAuthLevelIntegrity = 5,
  kAuthLevelPrivacy = 6,
};

// Fault statuses this side answers.
inline constexpr DWORD kFaultOperationRange = 0x1c010002;
inline constexpr DWORD kFaultUnknownInterface = 0x1c010003;
inline constexpr DWORD kFaultProtocolError = 0x1c01000b;
inline constexpr DWORD kFaultAccessDenied = 0x00000005;
inline constexpr DWORD kFaultBadStubData = 0x000006f7;
inline constexpr DWORD kFaultContextMismatch = 0x1c00001a;
inline constexpr DWORD kFaultOutOfMemory = 0x1c00001b;

}  // namespace platform::dcom
