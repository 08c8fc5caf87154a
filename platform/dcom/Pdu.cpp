/*
 * Translates the connection-oriented RPC packet parts between bytes and structures: the fixed
 * header, the bind and bind-ack bodies, and the trailer that goes with an authentication verifier.
 * DecodePduHeader comes first on input, because it finds the sender's byte order and fragment
 * length, which reading the rest depends on. The body readers check each count against the bytes
 * left before they resize, and on failure may leave the structure partly filled. The header is
 * written little-endian, whatever the peer uses.
 */
#include "platform/dcom/Pdu.h"

namespace platform::dcom {

namespace {

bool IsKnownType(BYTE type) {
  switch (static_cast<EPduType>(type)) {
    case EPduType::kRequest:
    case EPduType::kResponse:
    case EPduType::kFault:
    case EPduType::kBind:
    case EPduType::kBindAck:
    case EPduType::kBindNak:
    case EPduType::kAlterContext:
    case EPduType::kAlterContextResponse:
    case EPduType::kAuth3:
    case EPduType::kShutdown:
    case EPduType::kCancel:
    case EPduType::kOrphaned:
      return true;
  }
  return false;
}

bool ReadSyntax(CNdrReader& reader, SSyntax* syntax) {
  return reader.GetGuid(syntax->uuid) && reader.Get(syntax->major) && reader.Get(syntax->minor);
}

void WriteSyntax(CNdrWriter& writer, const SSyntax& syntax) {
  writer.PutGuid(syntax.uuid);
  writer.Put<WORD>(syntax.major);
  writer.Put<WORD>(syntax.minor);
}

constexpr std::size_t kSyntaxBytes = 20;

}  // namespace

bool IsBindTimeFeatureNegotiation(const SSyntax& syntax) {
  // Data4 is not compared, since in this pseudo transfer syntax it carries the feature bits on
  // offer.
  return syntax.uuid.Data1 == 0x6cb71c2c && syntax.uuid.Data2 == 0x9812 && syntax.uuid.Data3 == 0x4540 &&
         syntax.major == 1 && syntax.minor == 0;
}

bool DecodePduHeader(const BYTE* bytes, SPduHeader* header) {
  // bytes must hold the full 16-byte header, as no length is passed in. Minor versions 0 and 1 of
  // version 5 are accepted.
  if (bytes[0] != 5 || bytes[1] > 1 || !IsKnownType(bytes[2])) return false;
  const BYTE integerAndCharacters = bytes[4];
  const BYTE floats = bytes[5];
  // The high half of the first byte is the integer order, 0 big-endian and 1 little-endian; the
  // low half and the second byte must be 0, for ASCII and IEEE floats.
  if ((integerAndCharacters & 0x0F) != 0 || (integerAndCharacters >> 4) > 1 || floats != 0) return false;
  CNdrReader reader(bytes + 8, 8, (integerAndCharacters >> 4) == 0);
  header->type = static_cast<EPduType>(bytes[2]);
  header->flags = bytes[3];
  header->bigEndian = reader.BigEndian();
  reader.Get(header->fragLength);
  reader.Get(header->authLength);
  reader.Get(header->callId);
  // A fragment with a verifier must have room for the header, the trailer and authLength bytes;
  // without one there is no trailer either.
  const std::size_t verifier = header->authLength == 0 ? 0 : kSecTrailerBytes + header->authLength;
  return header->fragLength >= kPduHeaderBytes + verifier;
}

void EncodePduHeader(const SPduHeader& header, BYTE* bytes) {
  bytes[0] = 5;
  bytes[1] = 0;
  bytes[2] = static_cast<BYTE>(header.type);
  bytes[3] = header.flags;
  // Marks the packet little-endian with ASCII text, so the fields below go out lowest byte first:
  // a fragLength of 0x0123 becomes 0x23, 0x01.
  bytes[4] = 0x10;
  bytes[5] = bytes[6] = bytes[7] = 0;
  bytes[8] = static_cast<BYTE>(header.fragLength);
  bytes[9] = static_cast<BYTE>(header.fragLength >> 8);
  bytes[10] = static_cast<BYTE>(header.authLength);
  bytes[11] = static_cast<BYTE>(header.authLength >> 8);
  for (int i = 0; i < 4; ++i) bytes[12 + i] = static_cast<BYTE>(header.callId >> (8 * i));
}

bool ReadBindBody(CNdrReader& reader, SBindBody* body) {
  BYTE count = 0;
  BYTE reserved = 0;
  WORD reserved2 = 0;
  if (!reader.Get(body->maxXmitFrag) || !reader.Get(body->maxRecvFrag) || !reader.Get(body->assocGroupId) ||
      !reader.Get(count) || !reader.Get(reserved) || !reader.Get(reserved2))
    return false;
  // Each element takes at least its id, count and two syntaxes' worth of bytes.
  if (count > reader.Remaining() / (4 + 2 * kSyntaxBytes)) return reader.Fail();
  // The least element is 44 bytes, so with 100 bytes left a count of 3 has been refused and at
  // most two are allocated.
  body->contexts.resize(count);
  for (SContextElement& element : body->contexts) {
    BYTE syntaxes = 0;
    if (!reader.Get(element.id) || !reader.Get(syntaxes) || !reader.Get(reserved) ||
        !ReadSyntax(reader, &element.abstractSyntax))
      return false;
    // A context without a transfer syntax offers nothing to accept and is refused.
    if (syntaxes == 0 || syntaxes > reader.Remaining() / kSyntaxBytes) return reader.Fail();
    element.transferSyntaxes.resize(syntaxes);
    for (SSyntax& syntax : element.transferSyntaxes) {
      if (!ReadSyntax(reader, &syntax)) return false;
    }
  }
  return true;
}

void WriteBindBody(CNdrWriter& writer, const SBindBody& body) {
  writer.Put<WORD>(body.maxXmitFrag);
  writer.Put<WORD>(body.maxRecvFrag);
  writer.Put<DWORD>(body.assocGroupId);
  writer.Put<BYTE>(static_cast<BYTE>(body.contexts.size()));
  writer.Put<BYTE>(0);
  writer.Put<WORD>(0);
  for (const SContextElement& element : body.contexts) {
    writer.Put<WORD>(element.id);
    writer.Put<BYTE>(static_cast<BYTE>(element.transferSyntaxes.size()));
    writer.Put<BYTE>(0);
    WriteSyntax(writer, element.abstractSyntax);
    for (const SSyntax& syntax : element.transferSyntaxes) WriteSyntax(writer, syntax);
  }
}

bool ReadBindAckBody(CNdrReader& reader, SBindAckBody* body) {
  WORD addressLength = 0;
  if (!reader.Get(body->maxXmitFrag) || !reader.Get(body->maxRecvFrag) || !reader.Get(body->assocGroupId) ||
      !reader.Get(addressLength) || addressLength > reader.Remaining())
    return reader.Fail();
  body->secondaryAddress.resize(addressLength);
  if (!reader.GetRaw(body->secondaryAddress.data(), addressLength) || !reader.Align(4)) return false;
  // The length counts the terminator, which is dropped here to match what WriteBindAckBody adds.
  if (!body->secondaryAddress.empty() && body->secondaryAddress.back() == '\0') body->secondaryAddress.pop_back();
  BYTE count = 0;
  BYTE reserved = 0;
  WORD reserved2 = 0;
  if (!reader.Get(count) || !reader.Get(reserved) || !reader.Get(reserved2)) return false;
  if (count > reader.Remaining() / (4 + kSyntaxBytes)) return reader.Fail();
  body->results.resize(count);
  for (SContextResult& result : body->results) {
    if (!reader.Get(result.result) || !reader.Get(result.reason) || !ReadSyntax(reader, &result.transferSyntax))
      return false;
  }
  return true;
}

void WriteBindAckBody(CNdrWriter& writer, const SBindAckBody& body) {
  writer.Put<WORD>(body.maxXmitFrag);
  writer.Put<WORD>(body.maxRecvFrag);
  writer.Put<DWORD>(body.assocGroupId);
  // An empty address still goes out as length 1 and a single zero. With "135" the ten bytes before
  // it and its four make 14, so two pad bytes follow.
  writer.Put<WORD>(static_cast<WORD>(body.secondaryAddress.size() + 1));
  writer.PutRaw(body.secondaryAddress.c_str(), body.secondaryAddress.size() + 1);
  writer.Align(4);
  writer.Put<BYTE>(static_cast<BYTE>(body.results.size()));
  writer.Put<BYTE>(0);
  writer.Put<WORD>(0);
  for (const SContextResult& result : body.results) {
    writer.Put<WORD>(result.result);
    writer.Put<WORD>(result.reason);
    WriteSyntax(writer, result.transferSyntax);
  }
}

// Eight bytes in all, with the reserved byte keeping contextId on a four-byte boundary within the
// trailer.
bool ReadSecTrailer(CNdrReader& reader, SSecTrailer* trailer) {
  BYTE reserved = 0;
  return reader.Get(trailer->authType) && reader.Get(trailer->authLevel) && reader.Get(trailer->padLength) &&
         reader.Get(reserved) && reader.Get(trailer->contextId);
}

void WriteSecTrailer(CNdrWriter& writer, const SSecTrailer& trailer) {
  writer.Put<BYTE>(trailer.authType);
  writer.Put<BYTE>(trailer.authLevel);
  writer.Put<BYTE>(trailer.padLength);
  writer.Put<BYTE>(0);
  writer.Put<DWORD>(trailer.contextId);
}

}  // namespace platform::dcom
