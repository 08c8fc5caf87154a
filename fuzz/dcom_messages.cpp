// DCOM input from the network: PDU headers and bind bodies, NDR of the OPC structures and
// VARIANTs (by-reference ones too, as rgVarRef holds them) in either byte order, OBJREFs, ORPCTHIS, NTLM NEGOTIATE and AUTHENTICATE messages, the
// string bindings of a reference (and each endpoint in them), and answers to calls this process
// makes, read by the interfaces' proxies (type information's among them). The first byte chooses the decoder; the rest is its input.

#include <cstddef>
#include <cstdint>

#include "opc/OpcFields.h"
#include "opc/OpcInterfaces.h"
#include "opc/opcda.h"
#include "platform/automation/typeinfo.h"
#include "platform/dcom/DcomChannel.h"
#include "platform/dcom/NdrMarshal.h"
#include "platform/dcom/Ntlm.h"
#include "platform/dcom/ObjRef.h"
#include "platform/dcom/ObjectResolver.h"
#include "platform/dcom/Orpc.h"
#include "platform/dcom/Pdu.h"
#include "platform/rpc/InterfaceDescription.h"

namespace {

using namespace platform::dcom;

// Reads one T as NDR and releases it again. NdrCodec and Codec have to know T, for an OPC
// structure through its VisitFields overload in opc/OpcFields.h.
template <class T>
void DecodeValue(const BYTE* data, std::size_t size, bool bigEndian) {
  CNdrReader reader(data, size, bigEndian);
  // Zeroed first, so that members which a short or refused input never reaches are null when Free
  // walks the value.
  T value{};
  NdrCodec<T>::Read(reader, value);
  // NDR puts what a pointer refers to after the structure that holds the pointer, so pointees are
  // read only here. Free has to come after this step to release them too.
  reader.FlushDeferred();
  platform::rpc::Codec<T>::Free(value);
}

// Takes the input through three stages, the raw array, its bindings and each binding's endpoint. A
// stage runs only on what the one before it accepted.
void DecodeBindings(const BYTE* data, std::size_t size, bool bigEndian) {
  CNdrReader reader(data, size, bigEndian);
  SDualStringArray array;
  if (!ReadDualStringArray(reader, &array)) return;
  std::vector<SStringBinding> bindings;
  std::vector<WORD> authn;
  if (!ParseDualStringArray(array, &bindings, &authn)) return;
  for (const SStringBinding& binding : bindings) {
    std::string address;
    WORD port = 0;
    // 135 is the well-known port of the RPC endpoint mapper. The results are dropped, as only the
    // parsing matters here.
    SplitEndpoint(binding.address, 135, &address, &port);
  }
}

// A channel whose every answer is the input.
class CAnsweringChannel : public IDcomChannel {
 public:
  CAnsweringChannel(const BYTE* data, std::size_t size, bool bigEndian) : answer_{{data, data + size}, bigEndian} {}
  // The interface, the method and the request are ignored. S_OK makes the proxy go on to decode
  // the reply, where a failure code would end the call early.
  HRESULT Call(const platform::rpc::CInterfaceProxyBase&, DWORD, CNdrWriter&, SNdrReply* reply) override {
    *reply = answer_;
    return S_OK;
  }
  CObjRefContext* ObjRefs() override { return nullptr; }

 private:
  // Copied out on each call and never consumed, so two calls in a row, such as GetTypeAttr and
  // then GetNames, both read the input from its start.
  const SNdrReply answer_;
};

template <class I>
I* ProxyOn(CAnsweringChannel& channel, std::unique_ptr<platform::rpc::CInterfaceProxyBase>* proxy) {
  const platform::rpc::CInterfaceDescription* description = platform::rpc::FindInterfaceDescription(uuidof<I>());
  proxy->reset(description->createProxy());
  (*proxy)->channel = &channel;
  return static_cast<I*>((*proxy)->Interface());
}

// Releases what each element owns and then the block itself. A null array is accepted whatever the
// count, since CoTaskMemFree ignores null.
template <class T>
void FreeArray(T* values, DWORD count) {
  for (DWORD i = 0; values != nullptr && i < count; ++i) platform::rpc::Codec<T>::Free(values[i]);
  CoTaskMemFree(values);
}

// Answers to a call of each of a few methods, as their proxies read them.
void DecodeAnswer(BYTE method, const BYTE* data, std::size_t size, bool bigEndian) {
  // A static initialiser runs once per process, so the descriptions are registered before the
  // first lookup and not again for later inputs.
  static const bool registered = (RegisterOpcInterfaceDescriptions(), true);
  (void)registered;
  CAnsweringChannel channel(data, size, bigEndian);
  // Declared after the channel and so destroyed before it, which keeps the proxy's channel pointer
  // valid for the proxy's whole life.
  std::unique_ptr<platform::rpc::CInterfaceProxyBase> proxy;
  constexpr DWORD kCount = 3;
  OPCHANDLE handles[kCount] = {1, 2, 3};
  HRESULT* errors = nullptr;
  // Remainders 2 and 5 have no case of their own and go to AddItems: method 8 gives 8 % 6 = 2.
  switch (method % 6) {
    case 0: {
      OPCSERVERSTATUS* status = nullptr;
      if (SUCCEEDED(ProxyOn<IOPCServer>(channel, &proxy)->GetStatus(&status))) FreeArray(status, 1);
      break;
    }
    case 1: {
      OPCITEMSTATE* states = nullptr;
      if (SUCCEEDED(ProxyOn<IOPCSyncIO>(channel, &proxy)->Read(OPC_DS_CACHE, kCount, handles, &states, &errors))) {
        FreeArray(states, kCount);
        CoTaskMemFree(errors);
      }
      break;
    }
    case 3: {
      ITypeInfo* info = ProxyOn<ITypeInfo>(channel, &proxy);
      FUNCDESC* desc = nullptr;
      // By the ITypeInfo contract a description goes back through the object that gave it out, not
      // through CoTaskMemFree.
      if (SUCCEEDED(info->GetFuncDesc(0, &desc))) info->ReleaseFuncDesc(desc);
      break;
    }
    case 4: {
      ITypeInfo* info = ProxyOn<ITypeInfo>(channel, &proxy);
      TYPEATTR* attr = nullptr;
      if (SUCCEEDED(info->GetTypeAttr(&attr))) info->ReleaseTypeAttr(attr);
      BSTR names[kCount] = {};
      UINT count = 0;
      if (SUCCEEDED(info->GetNames(0, names, kCount, &count))) {
        // Fewer than kCount names may be filled in. The rest are still null from the initialiser,
        // and SysFreeString accepts null.
        for (BSTR name : names) SysFreeString(name);
      }
      break;
    }
    default: {
      OPCITEMDEF definitions[kCount] = {};
      OPCITEMRESULT* results = nullptr;
      if (SUCCEEDED(ProxyOn<IOPCItemMgt>(channel, &proxy)->AddItems(kCount, definitions, &results, &errors))) {
        FreeArray(results, kCount);
        CoTaskMemFree(errors);
      }
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const BYTE selector = data[0];
  const BYTE* input = data + 1;
  const std::size_t length = size - 1;
  // The top bit is the byte order and the low seven bits are the decoder: 0x83 reads an
  // OPCITEMPROPERTIES (case 3) as big-endian.
  const bool bigEndian = (selector & 0x80) != 0;
  switch (selector & 0x7F) {
    case 0: {
      SPduHeader header;
      // DecodePduHeader gets no length, so the check has to be made here.
      if (length >= kPduHeaderBytes) DecodePduHeader(input, &header);
      CNdrReader reader(input, length, bigEndian);
      SBindBody bind;
      ReadBindBody(reader, &bind);
      // A second reader, because the first has already moved through the bytes. The same input is
      // tried as a bind and as its acknowledgement.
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
      // NTLM runs negotiate, challenge, authenticate. A well-formed first message brings the
      // server to the point where the input can stand as the third.
      server.Challenge(CNtlmClient(L"user", L"", {}).Negotiate(), &challenge);
      // Reports every user name as known, so a name taken from the input does not end decoding at
      // the lookup.
      server.Authenticate(Bytes(input, length), [](const std::wstring&, Digest16* hash) {
        hash->fill(0);
        return true;
      });
      break;
    }
    case 8:
      DecodeBindings(input, length, bigEndian);
      break;
    case 9:
      if (length >= 1) DecodeAnswer(input[0], input + 1, length - 1, bigEndian);
      break;
    case 10: {
      CNdrReader reader(input, length, bigEndian);
      VARIANT value;
      ReadVariantRef(reader, value);
      reader.FlushDeferred();
      // VariantClear does not free what a by-reference VARIANT points to, so the memory made by
      // the read needs this counterpart.
      ClearVariantRef(value);
      break;
    }
    // Selectors 11 to 127 all end here.
    default:
      DecodeValue<OPCBROWSEELEMENT>(input, length, bigEndian);
      break;
  }
  return 0;
}
