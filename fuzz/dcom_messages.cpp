// DCOM input from the network: PDU headers and bind bodies, NDR of the OPC structures and
// VARIANTs in either byte order, OBJREFs, ORPCTHIS, and NTLM NEGOTIATE and AUTHENTICATE messages.
// The first byte chooses the decoder; the rest is its input.

#include <cstddef>
#include <cstdint>

#include "platform/dcom/Ntlm.h"
#include "platform/dcom/NdrMarshal.h"
#include "platform/dcom/ObjRef.h"
#include "platform/dcom/Orpc.h"
#include "platform/dcom/Pdu.h"
#include "runtime/opc/OpcFields.h"

namespace {

using namespace platform::dcom;

template <class T>
void DecodeValue(const BYTE* data, std::size_t size, bool bigEndian) {
  CNdrReader reader(data, size, bigEndian);
  T value{};
  NdrCodec<T>::Read(reader, value);
  reader.FlushDeferred();
  platform::rpc::Codec<T>::Free(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const BYTE selector = data[0];
  const BYTE* input = data + 1;
  const std::size_t length = size - 1;
  const bool bigEndian = (selector & 0x80) != 0;
  switch (selector & 0x7F) {
    case 0: {
      SPduHeader header;
      if (length >= kPduHeaderBytes) DecodePduHeader(input, &header);
      CNdrReader reader(input, length, bigEndian);
      SBindBody bind;
      ReadBindBody(reader, &bind);
      CNdrReader ack(input, length, bigEndian);
      SBindAckBody answer;
      ReadBindAckBody(ack, &answer);
      break;
    }
    case 1:
      DecodeValue<OPCITEMSTATE>(input, length, bigEndian);
      break;
    case 2:
      DecodeValue<OPCITEMDEF>(input, length, bigEndian);
      break;
    case 3:
      DecodeValue<OPCITEMPROPERTIES>(input, length, bigEndian);
      break;
    case 4:
      DecodeValue<VARIANT>(input, length, bigEndian);
      break;
    case 5: {
      SObjRef objref;
      ParseObjRef(Bytes(input, length), &objref);
      CNdrReader reader(input, length, bigEndian);
      ReadOrpcThis(reader);
      reader.FlushDeferred();
      break;
    }
    case 6: {
      CNtlmServer server;
      std::vector<BYTE> challenge;
      server.Challenge(Bytes(input, length), &challenge);
      break;
    }
    case 7: {
      CNtlmServer server;
      std::vector<BYTE> challenge;
      server.Challenge(CNtlmClient(L"user", L"", {}).Negotiate(), &challenge);
      server.Authenticate(Bytes(input, length), [](const std::wstring&, Digest16* hash) {
        hash->fill(0);
        return true;
      });
      break;
    }
    default:
      DecodeValue<OPCBROWSEELEMENT>(input, length, bigEndian);
      break;
  }
  return 0;
}
