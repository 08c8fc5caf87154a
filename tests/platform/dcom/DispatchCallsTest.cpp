// IDispatch between processes, over the local transport and over DCOM on loopback TCP: by-value
// and named arguments and the result; by-reference arguments written back through the caller's
// references; a failure's exception information (a deferred fill-in run by the callee's side) and
// argument index, with the references left alone; outputs the caller leaves out are not asked
// for. The DCOM form of Invoke byte by byte, as the automation protocol lays it out.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/dcom/DcomObjectServices.h"
#include "platform/dcom/DcomRemoteObjects.h"
#include "platform/dcom/DcomServer.h"
#include "platform/dcom/ObjectResolver.h"
#include "platform/rpc/ExportTable.h"
#include "platform/rpc/RemoteInvoke.h"
#include "platform/rpc/WireLimits.h"
#include "tests/platform/dcom/HexBytes.h"
#include "tests/platform/dcom/ScriptedDispatch.h"
#include "tests/platform/dcom/TestAccounts.h"
#include "tests/platform/rpc/RpcTestInterfaces.h"

namespace platform::dcom {
namespace {

using platform::test::CScriptedDispatch;
using platform::test::kAdd;
using platform::test::kMismatch;
using platform::test::kRaise;
using platform::test::kTouch;

const std::wstring kUser = L"automation";
const std::wstring kPassword = L"dispatch secret";
constexpr ULONGLONG kOxid = 0x0D15BA7C40000001ull;

enum class ETransport { kLocal, kDcom };

// A proxy of a scripted object over one transport.
class DispatchCallsTest : public ::testing::TestWithParam<ETransport> {
 protected:
  void SetUp() override {
    object_ = rpc_test::MakeObject<CScriptedDispatch>();
    if (GetParam() == ETransport::kLocal) {
      pair_ = std::make_unique<rpc_test::ConnectedPair>();
      proxy_ = pair_->Import<IDispatch>(static_cast<IDispatch*>(object_));
      ASSERT_TRUE(proxy_);
      return;
    }
    services_ = std::make_shared<CDcomObjectServices>(CDcomObjectServices::SSettings{});
    const SDcomSecurity security{test::OneAccount(kUser, kPassword), false};
    std::string error;
    ASSERT_EQ(server_.Start("127.0.0.1", 0, services_, security, &error), S_OK) << error;
    auto resolver = std::make_shared<CObjectResolver>(
        std::make_shared<CPingSets>(120000, [] { return ULONGLONG{1}; },
                                    [](const std::string&, const std::vector<ULONGLONG>&) {}));
    ASSERT_EQ(resolverServer_.Start("127.0.0.1", 0, resolver, security, &error), S_OK) << error;
    resolver->Register(kOxid, {server_.Port(), MakeIpid(services_->Oxid(), rpc::kRemUnknownIpid), kAuthLevelIntegrity});
    CDcomRemoteObjects::Instance().Configure({{kAuthLevelIntegrity, kUser, L"", NtHash(kPassword)}, {}, 10000, 10000, 0});
    SStdObjRef std;
    ASSERT_EQ(services_->ExportFor("automation@127.0.0.1", static_cast<IDispatch*>(object_), IID_IDispatch, &std), S_OK);
    std.oxid = kOxid;
    SObjRef objref;
    ASSERT_TRUE(ParseObjRef(StandardObjRef(IID_IDispatch, std,
                                           DualStringArray({L"127.0.0.1[" + std::to_wstring(resolverServer_.Port()) + L"]"})),
                            &objref));
    ASSERT_EQ(CDcomRemoteObjects::Instance().Unmarshal(objref, IID_IDispatch, "127.0.0.1", kAuthLevelIntegrity,
                                                       reinterpret_cast<void**>(&proxy_)),
              S_OK);
  }
  void TearDown() override {
    proxy_.Release();
    if (GetParam() == ETransport::kDcom) {
      CDcomRemoteObjects::Instance().CloseAll();
      resolverServer_.Stop();
      server_.Stop();
    }
    rpc::CExportTable::Instance().Disconnect(static_cast<IDispatch*>(object_));
  }

  HRESULT Call(DISPID member, WORD flags, std::vector<VARIANT>& arguments, VARIANT* result,
               EXCEPINFO* exception = nullptr, UINT* argError = nullptr, std::vector<DISPID> named = {}) {
    DISPPARAMS params{arguments.data(), named.data(), static_cast<UINT>(arguments.size()),
                      static_cast<UINT>(named.size())};
    return proxy_->Invoke(member, IID_NULL, 0x0409, flags, &params, result, exception, argError);
  }

  CComPtr<CScriptedDispatch> object_;
  CComPtr<IDispatch> proxy_;
  std::unique_ptr<rpc_test::ConnectedPair> pair_;
  std::shared_ptr<CDcomObjectServices> services_;
  CDcomServer server_;
  CDcomServer resolverServer_;
};

VARIANT Int(LONG value) {
  VARIANT made;
  VariantInit(&made);
  made.vt = VT_I4;
  made.lVal = value;
  return made;
}

VARIANT Text(const wchar_t* value) {
  VARIANT made;
  VariantInit(&made);
  made.vt = VT_BSTR;
  made.bstrVal = SysAllocString(value);
  return made;
}

VARIANT Reference(VARTYPE vt, void* target) {
  VARIANT made;
  VariantInit(&made);
  made.vt = VT_BYREF | vt;
  made.byref = target;
  return made;
}

TEST_P(DispatchCallsTest, NamesByValueAndNamedArgumentsAndTheResultTravel) {
  LPOLESTR names[] = {const_cast<LPOLESTR>(L"Touch"), const_cast<LPOLESTR>(L"Valve")};
  DISPID ids[2] = {0, 0};
  EXPECT_EQ(proxy_->GetIDsOfNames(IID_NULL, names, 1, 0, ids), S_OK);
  EXPECT_EQ(ids[0], kTouch);
  EXPECT_EQ(proxy_->GetIDsOfNames(IID_NULL, names, 2, 0, ids), DISP_E_UNKNOWNNAME);
  if (GetParam() == ETransport::kDcom) {
    EXPECT_EQ(ids[0], kTouch) << "a DCOM caller learns the names that are known";
    EXPECT_EQ(ids[1], DISPID_UNKNOWN);
  }

  std::vector<VARIANT> arguments = {Text(L"2"), Int(40)};  // reversed: Add(40, "2")
  VARIANT result;
  EXCEPINFO exception{};
  UINT argError = 7;
  ASSERT_EQ(Call(kAdd, DISPATCH_METHOD, arguments, &result, &exception, &argError), S_OK);
  EXPECT_EQ(result.vt, VT_I4);
  EXPECT_EQ(result.lVal, 42);
  CScriptedDispatch::SSeen seen = object_->Seen();
  EXPECT_EQ(seen.flags, DISPATCH_METHOD);
  EXPECT_EQ(seen.types, (std::vector<VARTYPE>{VT_BSTR, VT_I4}));
  EXPECT_TRUE(seen.result && seen.exception && seen.argError);

  // A put is named, and has no result to ask for; outputs left out are not asked for.
  ASSERT_EQ(Call(kAdd, DISPATCH_PROPERTYPUT, arguments, &result, nullptr, nullptr, {DISPID_PROPERTYPUT}), S_OK);
  seen = object_->Seen();
  EXPECT_EQ(seen.flags, DISPATCH_PROPERTYPUT);
  EXPECT_EQ(seen.named, std::vector<DISPID>{DISPID_PROPERTYPUT});
  EXPECT_FALSE(seen.result || seen.exception || seen.argError);
  EXPECT_EQ(result.vt, VT_EMPTY);
  for (VARIANT& argument : arguments) VariantClear(&argument);
}

TEST_P(DispatchCallsTest, ByReferenceArgumentsComeBackThroughTheCallersReferences) {
  LONG count = 7;
  BSTR name = SysAllocString(L"Ventil");
  VARIANT empty, text;
  VariantInit(&empty);
  text = Text(L"x");
  // Reversed: Touch(&text, &empty, &name, 5, &count).
  std::vector<VARIANT> arguments = {Reference(VT_I4, &count), Int(5), Reference(VT_BSTR, &name),
                                    Reference(VT_VARIANT, &empty), Reference(VT_VARIANT, &text)};
  VARIANT result;
  ASSERT_EQ(Call(kTouch, DISPATCH_METHOD, arguments, &result), S_OK);
  EXPECT_STREQ(result.bstrVal, L"touched");
  // The callee sees references of the values' own types; one to an empty VARIANT stays a VARIANT's.
  EXPECT_EQ(object_->Seen().types, (std::vector<VARTYPE>{VT_BYREF | VT_I4, VT_I4, VT_BYREF | VT_BSTR,
                                                         VT_BYREF | VT_VARIANT, VT_BYREF | VT_BSTR}));
  EXPECT_EQ(count, 8);
  EXPECT_STREQ(name, L"Ventil!");
  EXPECT_EQ(empty.vt, VT_R8);
  EXPECT_EQ(empty.dblVal, 2.5);
  ASSERT_EQ(text.vt, VT_BSTR);
  EXPECT_STREQ(text.bstrVal, L"x!");
  VariantClear(&result);
  VariantClear(&text);
  SysFreeString(name);
}

TEST_P(DispatchCallsTest, FailuresBringTheirExceptionAndArgumentIndexAndLeaveReferencesAlone) {
  LONG count = 7;
  std::vector<VARIANT> arguments = {Reference(VT_I4, &count)};
  VARIANT result;
  EXCEPINFO exception{};
  UINT argError = 0;
  ASSERT_EQ(Call(kRaise, DISPATCH_METHOD, arguments, &result, &exception, &argError), DISP_E_EXCEPTION);
  EXPECT_EQ(exception.wCode, 1001);
  EXPECT_STREQ(exception.bstrSource, L"Kessel");
  EXPECT_STREQ(exception.bstrDescription, L"\u00dcberdruck") << "the deferred fill-in runs before the answer goes";
  EXPECT_EQ(exception.pfnDeferredFillIn, nullptr);
  EXPECT_EQ(count, 7);
  EXPECT_EQ(result.vt, VT_EMPTY);
  SysFreeString(exception.bstrSource);
  SysFreeString(exception.bstrDescription);

  ASSERT_EQ(Call(kMismatch, DISPATCH_METHOD, arguments, &result, &exception, &argError), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(argError, 1u);
  EXPECT_EQ(Call(99, DISPATCH_METHOD, arguments, &result), DISP_E_MEMBERNOTFOUND);

  // What cannot be a call fails before it is sent.
  EXPECT_EQ(proxy_->Invoke(kAdd, IID_NULL, 0, DISPATCH_METHOD, nullptr, &result, nullptr, nullptr), E_INVALIDARG);
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS tooManyNames{arguments.data(), &named, 0, 1};
  EXPECT_EQ(proxy_->Invoke(kAdd, IID_NULL, 0, DISPATCH_METHOD, &tooManyNames, &result, nullptr, nullptr), E_INVALIDARG);
  VARIANT dangling = Reference(VT_I4, nullptr);
  DISPPARAMS nullReference{&dangling, nullptr, 1, 0};
  EXPECT_EQ(proxy_->Invoke(kAdd, IID_NULL, 0, DISPATCH_METHOD, &nullReference, &result, nullptr, nullptr), E_INVALIDARG);
}

INSTANTIATE_TEST_SUITE_P(Transports, DispatchCallsTest, ::testing::Values(ETransport::kLocal, ETransport::kDcom),
                         [](const ::testing::TestParamInfo<ETransport>& info) {
                           return info.param == ETransport::kLocal ? std::string("Local") : std::string("Dcom");
                         });

// Touch(5) with its first argument by reference (41), the exception and argument error not
// wanted: the request laid out by hand after the automation protocol's Invoke, and the answer the
// stub gives, the same way. Referent ids and a wireVARIANT's size are the writer's own choice.
TEST(DispatchNdrTest, InvokeRequestAndAnswerByteByByte) {
  using test::Hex;
  const std::vector<BYTE> request = Hex(
      "02000000 | 00000000 00000000 00000000 00000000 | 09040000 | 01000c00 |"  // member, riid, lcid, flags
      "00000200 00000000 02000000 00000000 |"                          // DISPPARAMS: rgvarg, no names, counts
      "02000000 04000200 08000200 |"                                   // rgvarg: conformance, two VARIANT pointers
      "03000000 00000000 0000 0000 0000 0000 00000000 | 00000000 |"    // VT_EMPTY where the reference was, padding
      "03000000 00000000 0300 0000 0000 0000 03000000 05000000 |"      // VT_I4 5
      "01000000 | 01000000 00000000 |"                                 // cVarRef, rgVarRefIdx {0}
      "01000000 0c000200 00000000 | 03000000 00000000 0300 0000 0000 0000 03000000 29000000");  // rgVarRef {VT_I4 41}
  const CComPtr<CScriptedDispatch> object = rpc_test::MakeObject<CScriptedDispatch>();
  CNdrReader reader(request.data(), request.size());
  CNdrWriter reply;
  ASSERT_TRUE(rpc::InvokeNdrStub(static_cast<IDispatch*>(object.p), reader, reply));
  EXPECT_TRUE(reader.AtEnd());
  const CScriptedDispatch::SSeen seen = object->Seen();
  EXPECT_EQ(seen.flags, DISPATCH_METHOD);
  EXPECT_EQ(seen.types, (std::vector<VARTYPE>{VT_BYREF | VT_I4, VT_I4}));
  EXPECT_TRUE(seen.result);
  EXPECT_FALSE(seen.exception || seen.argError);
  EXPECT_EQ(reply.Bytes(),
            Hex("00000200 00000000 | 03000000 00000000 0800 0000 0000 0000 08000000 04000200 |"  // pVarResult: VT_BSTR
                "07000000 0e000000 07000000 7400 6f00 7500 6300 6800 6500 6400 | 0000 |"    // "touched", padding
                "0000 0000 00000000 00000000 00000000 00000000 00000000 00000000 00000000 |"  // an empty EXCEPINFO
                "00000000 |"                                                                // pArgErr
                "01000000 08000200 | 03000000 00000000 0300 0000 0000 0000 03000000 2a000000 |"  // rgVarRef {VT_I4 42}
                "00000000"));                                                               // S_OK

  // Requests that cannot be served: malformed ones end the connection (false), the rest are
  // answered E_INVALIDARG; none reaches the object.
  struct SCase {
    const char* name;
    std::size_t at;  // the byte changed, or where the request is cut when value is negative
    int value;
    HRESULT answer;  // S_FALSE: malformed
  } cases[] = {
      {"rgvarg longer than cArgs", 44, 3, S_FALSE},
      {"cut in rgVarRef", 140, -1, S_FALSE},
      {"a by-reference value that is a reference", 137, 0x40, S_FALSE},
      {"an index outside rgvarg", 112, 2, E_INVALIDARG},
      {"cVarRef unlike its arrays", 104, 2, E_INVALIDARG},
  };
  for (const SCase& c : cases) {
    std::vector<BYTE> bad = request;
    if (c.value < 0) bad.resize(c.at);
    else bad[c.at] = static_cast<BYTE>(c.value);
    CNdrReader badReader(bad.data(), bad.size());
    CNdrWriter answer;
    const bool served = rpc::InvokeNdrStub(static_cast<IDispatch*>(object.p), badReader, answer);
    EXPECT_EQ(served, c.answer != S_FALSE) << c.name;
    if (served) {
      HRESULT answered = S_OK;
      ASSERT_GE(answer.Bytes().size(), 4u) << c.name;
      std::memcpy(&answered, answer.Bytes().data() + answer.Bytes().size() - 4, 4);
      EXPECT_EQ(answered, c.answer) << c.name;
    }
  }
  EXPECT_EQ(object->Seen().calls, 1);
}

TEST(DispatchNdrTest, ExceptionInformationByteByByte) {
  using test::Hex;
  EXCEPINFO exception{};
  exception.wCode = 1001;
  exception.bstrSource = SysAllocString(L"K");
  exception.dwHelpContext = 5;
  // wCode, wReserved, three BSTR pointers (the description and help file null), the help context,
  // the two pointer-sized fields sent 0, scode; then the source's FLAGGED_WORD_BLOB.
  const std::vector<BYTE> expected =
      Hex("e903 0000 00000200 00000000 00000000 05000000 00000000 00000000 00000000 | 01000000 02000000 01000000 4b00");
  CNdrWriter writer;
  NdrCodec<EXCEPINFO>::Write(writer, exception);
  writer.FlushDeferred();
  EXPECT_EQ(writer.Bytes(), expected);
  EXCEPINFO read{};
  CNdrReader reader(expected.data(), expected.size());
  ASSERT_TRUE(NdrCodec<EXCEPINFO>::Read(reader, read) && reader.FlushDeferred() && reader.AtEnd());
  EXPECT_EQ(read.wCode, 1001);
  EXPECT_STREQ(read.bstrSource, L"K");
  EXPECT_EQ(read.bstrDescription, nullptr);
  EXPECT_EQ(read.dwHelpContext, 5u);
  SysFreeString(read.bstrSource);
  SysFreeString(exception.bstrSource);
}

}  // namespace
}  // namespace platform::dcom
