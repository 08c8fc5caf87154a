// IDispatch between processes, over the local transport and over DCOM on loopback TCP: by-value
// and named arguments and the result; by-reference arguments written back through the caller's
// references; a failure's exception information (a deferred fill-in run by the callee's side) and
// argument index, with the references left alone; outputs the caller leaves out are not asked
// for. The DCOM form of Invoke byte by byte, as the automation protocol lays it out. A dual
// interface's type information read through its proxy, the same as in its own process.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/dcom/DcomObjectServices.h"
#include "platform/dcom/DcomRemoteObjects.h"
#include "platform/dcom/DcomServer.h"
#include "platform/dcom/ObjectResolver.h"
#include "platform/rpc/ExportTable.h"
#include "platform/rpc/RemoteInvoke.h"
#include "platform/rpc/TypeInfoParams.h"
#include "platform/rpc/WireLimits.h"
#include "platform/automation/TypeDescription.h"
#include "platform/registry/registry.h"
#include "tests/platform/com/CalcObject.h"
#include "tests/platform/dcom/DcomWireClient.h"
#include "tests/platform/dcom/HexBytes.h"
#include "tests/platform/dcom/ScriptedDispatch.h"
#include "tests/platform/dcom/TestAccounts.h"
#include "tests/platform/rpc/RpcTestInterfaces.h"
#include "tests/support/TempRegistry.h"
#include "tests/support/TypeInfoText.h"

namespace platform::dcom {
namespace {

using platform::test::CScriptedDispatch;
using platform::test::kAdd;
using platform::test::kMismatch;
using platform::test::kRaise;
using platform::test::kTouch;

const std::wstring kUser = L"automation";
const std::wstring kPassword = L"dispatch secret";

enum class ETransport { kLocal, kDcom };

// A proxy of a scripted object over one transport.
class DispatchCallsTest : public ::testing::TestWithParam<ETransport> {
 protected:
  void SetUp() override {
    target_ = MakeTarget();
    if (GetParam() == ETransport::kLocal) {
      pair_ = std::make_unique<rpc_test::ConnectedPair>();
      proxy_ = pair_->Import<IDispatch>(target_.p);
      ASSERT_TRUE(proxy_);
      return;
    }
    // Objects the calls answer are found through the resolver, as the first one is.
    const SDcomSecurity security = test::PeerSecurity(kUser, kPassword);
    std::string error;
    auto resolver = std::make_shared<CObjectResolver>(
        std::make_shared<CPingSets>(120000, [] { return ULONGLONG{1}; },
                                    [](const std::string&, const std::vector<ULONGLONG>&) {}));
    ASSERT_EQ(resolverServer_.Start("127.0.0.1", 0, resolver, security, &error), S_OK) << error;
    CDcomObjectServices::SSettings settings;
    settings.resolverPort = resolverServer_.Port();
    services_ = std::make_shared<CDcomObjectServices>(settings);
    ASSERT_EQ(server_.Start("127.0.0.1", 0, services_, security, &error), S_OK) << error;
    resolver->Register(services_->Oxid(),
                       {server_.Port(), MakeIpid(services_->Oxid(), rpc::kRemUnknownIpid), kAuthLevelIntegrity});
    CDcomRemoteObjects::Instance().Configure({{kAuthLevelIntegrity, kUser, L"", NtHash(kPassword)}, {}, 10000, 10000, 0});
    SStdObjRef std;
    ASSERT_EQ(services_->ExportFor("automation@127.0.0.1", target_, IID_IDispatch, &std), S_OK);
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
    rpc::CExportTable::Instance().Disconnect(target_);
  }

  // The object the proxy calls.
  virtual CComPtr<IDispatch> MakeTarget() {
    object_ = rpc_test::MakeObject<CScriptedDispatch>();
    return CComPtr<IDispatch>(static_cast<IDispatch*>(object_));
  }

  HRESULT Call(DISPID member, WORD flags, std::vector<VARIANT>& arguments, VARIANT* result,
               EXCEPINFO* exception = nullptr, UINT* argError = nullptr, std::vector<DISPID> named = {}) {
    DISPPARAMS params{arguments.data(), named.data(), static_cast<UINT>(arguments.size()),
                      static_cast<UINT>(named.size())};
    return proxy_->Invoke(member, IID_NULL, 0x0409, flags, &params, result, exception, argError);
  }

  CComPtr<CScriptedDispatch> object_;
  CComPtr<IDispatch> target_;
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
  EXPECT_EQ(count, 8);
  EXPECT_STREQ(name, L"Ventil!");
  EXPECT_EQ(empty.vt, VT_R8);
  EXPECT_EQ(empty.dblVal, 2.5);
  if (GetParam() == ETransport::kLocal) {
    // The local form carries values: the callee sees references of their own types, one to an
    // empty VARIANT a VARIANT's.
    EXPECT_EQ(object_->Seen().types, (std::vector<VARTYPE>{VT_BYREF | VT_I4, VT_I4, VT_BYREF | VT_BSTR,
                                                           VT_BYREF | VT_VARIANT, VT_BYREF | VT_BSTR}));
    ASSERT_EQ(text.vt, VT_BSTR);
    EXPECT_STREQ(text.bstrVal, L"x!");
  } else {
    // DCOM's carries the references themselves: the callee sees what the caller passed.
    EXPECT_EQ(object_->Seen().types, (std::vector<VARTYPE>{VT_BYREF | VT_I4, VT_I4, VT_BYREF | VT_BSTR,
                                                           VT_BYREF | VT_VARIANT, VT_BYREF | VT_VARIANT}));
    EXPECT_EQ(text.vt, VT_R8);
  }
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

std::string TransportName(const ::testing::TestParamInfo<ETransport>& info) {
  return info.param == ETransport::kLocal ? "Local" : "Dcom";
}

INSTANTIATE_TEST_SUITE_P(Transports, DispatchCallsTest, ::testing::Values(ETransport::kLocal, ETransport::kDcom),
                         TransportName);

// A dual object with its registered type library.
class TypeInfoCallsTest : public DispatchCallsTest {
 protected:
  void SetUp() override {
    automation::RegisterTypeLibDescription(&com_test::CalcLibDescription());
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, L"TypeLib\\{6A1C0300-0000-4000-8000-000000000300}\\2.1\\0\\win64", 0,
                              nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
    DispatchCallsTest::SetUp();
  }
  CComPtr<IDispatch> MakeTarget() override {
    calc_ = rpc_test::MakeObject<com_test::CCalc>();
    return CComPtr<IDispatch>(static_cast<com_test::ICalc*>(calc_));
  }

  quarnel::test::TempRegistry registry_;
  CComPtr<com_test::CCalc> calc_;
};

// The members, their DISPIDs, parameters (types, flags, names) and help strings read through the
// proxy are those the object's process reads; so are the type's attributes and its library's.
TEST_P(TypeInfoCallsTest, TheProxyListsTheMembersAsTheObjectsProcessDoes) {
  ITypeInfo* local = automation::TypeInfoOf(TypeDescriptionOf(static_cast<com_test::ICalc*>(nullptr)));
  UINT count = 0;
  ASSERT_EQ(proxy_->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 1u);
  CComPtr<ITypeInfo> info;
  ASSERT_EQ(proxy_->GetTypeInfo(0, 0x0409, &info), S_OK);
  ASSERT_TRUE(info);
  EXPECT_NE(info.p, local);
  EXPECT_EQ(quarnel::test::Signatures(info), quarnel::test::Signatures(local));
  EXPECT_EQ(quarnel::test::Signatures(info).size(), 8u);
  EXPECT_EQ(quarnel::test::HelpStrings(info), quarnel::test::HelpStrings(local));

  TYPEATTR* attr = nullptr;
  ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
  EXPECT_EQ(attr->guid, com_test::ICalc::kIid);
  EXPECT_EQ(attr->typekind, TKIND_DISPATCH);
  EXPECT_EQ(attr->wTypeFlags, TYPEFLAG_FDUAL | TYPEFLAG_FDISPATCHABLE);
  EXPECT_EQ(attr->memidConstructor, MEMBERID_NIL);
  EXPECT_EQ(attr->wMajorVerNum, 2);
  info->ReleaseTypeAttr(attr);
  // The dispinterface's implemented types, IDispatch and the interface form, resolve through
  // the proxy as they do in the object's process.
  const struct {
    UINT index;
    TYPEKIND kind;
    IID guid;
  } implemented[] = {{0, TKIND_INTERFACE, IID_IDispatch}, {static_cast<UINT>(-1), TKIND_INTERFACE, com_test::ICalc::kIid}};
  for (const auto& type : implemented) {
    HREFTYPE reference = 0;
    ASSERT_EQ(info->GetRefTypeOfImplType(type.index, &reference), S_OK);
    CComPtr<ITypeInfo> referenced;
    ASSERT_EQ(info->GetRefTypeInfo(reference, &referenced), S_OK);
    ASSERT_EQ(referenced->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->typekind, type.kind);
    EXPECT_EQ(attr->guid, type.guid);
    referenced->ReleaseTypeAttr(attr);
  }
  // The outputs the caller leaves out stay out; those it asks for come.
  CComBSTR name;
  DWORD context = 7;
  CComBSTR file;
  ASSERT_EQ(info->GetDocumentation(MEMBERID_NIL, &name, nullptr, &context, &file), S_OK);
  EXPECT_STREQ(name, L"ICalc");
  EXPECT_EQ(context, 0u);
  EXPECT_EQ(file.m_str, nullptr);

  CComPtr<ITypeLib> library;
  UINT index = 9;
  ASSERT_EQ(info->GetContainingTypeLib(&library, &index), S_OK);
  EXPECT_EQ(index, 0u);
  EXPECT_EQ(library->GetTypeInfoCount(), 1u);
  TLIBATTR* libAttr = nullptr;
  ASSERT_EQ(library->GetLibAttr(&libAttr), S_OK);
  EXPECT_EQ(libAttr->guid, com_test::kCalcLibId);
  EXPECT_EQ(libAttr->syskind, SYS_WIN64);
  EXPECT_EQ(libAttr->wMinorVerNum, 1);
  library->ReleaseTLibAttr(libAttr);
  CComBSTR help;
  ASSERT_EQ(library->GetDocumentation(-1, nullptr, &help, nullptr, nullptr), S_OK);
  EXPECT_STREQ(help, L"Calc 2.1 Type Library");
  CComPtr<ITypeInfo> byGuid;
  ASSERT_EQ(library->GetTypeInfoOfGuid(com_test::ICalc::kIid, &byGuid), S_OK);
  EXPECT_EQ(quarnel::test::Signatures(byGuid), quarnel::test::Signatures(local));
  TYPEKIND kind = TKIND_ENUM;
  EXPECT_EQ(library->GetTypeInfoType(0, &kind), S_OK);
  EXPECT_EQ(kind, TKIND_DISPATCH);
}

// Failures travel with their outputs empty; what never reaches the wire the proxy answers itself:
// names through the type information, Invoke through the dual interface's IDispatch.
TEST_P(TypeInfoCallsTest, FailuresAndTheProxysOwnAnswers) {
  CComPtr<ITypeInfo> info;
  ASSERT_EQ(proxy_->GetTypeInfo(0, 0, &info), S_OK);
  FUNCDESC* desc = reinterpret_cast<FUNCDESC*>(this);
  EXPECT_EQ(info->GetFuncDesc(99, &desc), TYPE_E_ELEMENTNOTFOUND);
  EXPECT_EQ(desc, nullptr);
  BSTR names[3] = {};
  UINT found = 9;
  EXPECT_EQ(info->GetNames(99, names, 3, &found), TYPE_E_ELEMENTNOTFOUND);
  EXPECT_EQ(found, 0u);
  ASSERT_EQ(info->GetNames(2, names, 2, &found), S_OK);  // Add(a, b, sum): the buffer holds two
  ASSERT_EQ(found, 2u);
  EXPECT_STREQ(names[0], L"Add");
  EXPECT_STREQ(names[1], L"a");
  for (BSTR& text : names) SysFreeString(text);
  CComBSTR help;
  EXPECT_EQ(info->GetDocumentation(99, nullptr, &help, nullptr, nullptr), TYPE_E_ELEMENTNOTFOUND);
  EXPECT_EQ(help.m_str, nullptr);
  CComPtr<ITypeInfo> unknownRef;
  EXPECT_EQ(info->GetRefTypeInfo(42, &unknownRef), TYPE_E_ELEMENTNOTFOUND);
  EXPECT_FALSE(unknownRef);
  ITypeComp* comp = reinterpret_cast<ITypeComp*>(this);
  EXPECT_EQ(info->GetTypeComp(&comp), E_NOTIMPL);
  EXPECT_EQ(comp, nullptr);
  VARDESC* variable = reinterpret_cast<VARDESC*>(this);
  EXPECT_EQ(info->GetVarDesc(0, &variable), TYPE_E_ELEMENTNOTFOUND);
  EXPECT_EQ(variable, nullptr);

  LPOLESTR members[] = {const_cast<LPOLESTR>(L"add"), const_cast<LPOLESTR>(L"B"), const_cast<LPOLESTR>(L"c")};
  MEMBERID ids[3] = {};
  EXPECT_EQ(info->GetIDsOfNames(members, 2, ids), S_OK);
  EXPECT_EQ(ids[0], 2);
  EXPECT_EQ(ids[1], 1);
  EXPECT_EQ(info->GetIDsOfNames(members, 3, ids), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(ids[2], MEMBERID_NIL);
  LPOLESTR unknown[] = {const_cast<LPOLESTR>(L"Subtract")};
  EXPECT_EQ(info->GetIDsOfNames(unknown, 1, ids), DISP_E_UNKNOWNNAME);

  std::vector<VARIANT> arguments = {VARIANT{}, Int(2)};  // reversed: Add(2, 0.5)
  arguments[0].vt = VT_R8;
  arguments[0].dblVal = 0.5;
  DISPPARAMS params{arguments.data(), nullptr, 2, 0};
  VARIANT sum;
  VariantInit(&sum);
  ASSERT_EQ(info->Invoke(proxy_.p, 2, DISPATCH_METHOD, &params, &sum, nullptr, nullptr), S_OK);
  EXPECT_EQ(sum.vt, VT_R8);
  EXPECT_DOUBLE_EQ(sum.dblVal, 2.5);
  void* address = this;
  EXPECT_EQ(info->AddressOfMember(2, INVOKE_FUNC, &address), E_NOTIMPL);
  EXPECT_EQ(address, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Transports, TypeInfoCallsTest, ::testing::Values(ETransport::kLocal, ETransport::kDcom),
                         TransportName);

// GetFuncDesc(0) of ICalc, the Value property's get, answered in the automation protocol's form:
// the FUNCDESC behind its pointer, its parameter array and the type its parameter points at after
// it, then the cleanup value. A TYPEDESC's union has a 16-bit copy of vt before its arm, and an
// arm only for a pointer or a reference.
TEST(TypeInfoNdrTest, FuncDescAnswerByteByByte) {
  using test::Hex;
  ITypeInfo* info = automation::InterfaceTypeInfoOf(TypeDescriptionOf(static_cast<com_test::ICalc*>(nullptr)));
  const std::vector<BYTE> request = Hex("00000000");  // index
  CNdrReader reader(request.data(), request.size());
  CNdrWriter reply;
  ASSERT_TRUE(rpc::FindInterfaceDescription(IID_ITypeInfo)->ndrStubs[2](info, reader, reply));
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_EQ(reply.Bytes(),
            Hex("00000200 |"                                     // ppFuncDesc
                "01000000 00000000 04000200 |"                   // memid 1, no scodes, the parameters
                "01000000 02000000 04000000 |"                   // pure virtual, property get, stdcall
                "0100 0000 3800 0000 |"                          // cParams, cParamsOpt, oVft, cScodes
                "1900 1900 00000000 0000 | 0000 |"               // the result: VT_HRESULT; wFuncFlags
                "01000000 | 1a00 0000 08000200 1a00 0000 00000000 0a00 | 0000 |"  // [out, retval] VT_PTR
                "0300 0300 |"                                    // to VT_I4
                "00000000 | 00000000"));                         // the cleanup value, S_OK
}

// A chain of pointer types deeper than a reader follows is refused, in either form, with nothing
// left allocated.
TEST(TypeInfoNdrTest, TooDeepATypeIsRefused) {
  std::vector<TYPEDESC> chain(80);
  for (std::size_t i = 0; i + 1 < chain.size(); ++i) {
    chain[i].vt = VT_PTR;
    chain[i].lptdesc = &chain[i + 1];
  }
  chain.back().vt = VT_I4;
  CNdrWriter ndr;
  NdrCodec<TYPEDESC>::Write(ndr, chain[0]);
  ndr.FlushDeferred();
  CNdrReader ndrReader(ndr.Bytes().data(), ndr.Bytes().size());
  TYPEDESC read{};
  EXPECT_FALSE(NdrCodec<TYPEDESC>::Read(ndrReader, read) && ndrReader.FlushDeferred());
  rpc::Codec<TYPEDESC>::Free(read);
  rpc::CRpcWriter local;
  rpc::Codec<TYPEDESC>::Write(local, chain[0]);
  rpc::CRpcReader localReader(local.Bytes().data(), local.Bytes().size());
  EXPECT_FALSE(rpc::Codec<TYPEDESC>::Read(localReader, read));
  EXPECT_EQ(read.vt, VT_EMPTY);
}

// Touch(5) with its first argument by reference (41), the exception and argument error not
// wanted, laid out by hand after the automation protocol's Invoke: the call up to rgVarRef, then
// rgVarRef's one VARIANT by value or, as automation clients send it, as a VT_BYREF | VT_I4 whose
// plVal points at the value. The answers the stub gives, the same way, send the value back in
// the form it came. Referent ids and a wireVARIANT's size are the writer's own choice.
const char kTouchHead[] =
    "02000000 | 00000000 00000000 00000000 00000000 | 09040000 | 01000c00 |"  // member, riid, lcid, flags
    "00000200 00000000 02000000 00000000 |"                          // DISPPARAMS: rgvarg, no names, counts
    "02000000 04000200 08000200 |"                                   // rgvarg: conformance, two VARIANT pointers
    "03000000 00000000 0000 0000 0000 0000 00000000 | 00000000 |"    // VT_EMPTY where the reference was, padding
    "03000000 00000000 0300 0000 0000 0000 03000000 05000000 |"      // VT_I4 5
    "01000000 | 01000000 00000000 |"                                 // cVarRef, rgVarRefIdx {0}
    "01000000 0c000200 00000000 |";                                  // rgVarRef: one VARIANT pointer, padding
const char kByValue41[] = "03000000 00000000 0300 0000 0000 0000 03000000 29000000";
const char kByReference41[] = "03000000 00000000 0340 0000 0000 0000 03400000 10000200 | 29000000";
const char kTouchedHead[] =
    "00000200 00000000 | 03000000 00000000 0800 0000 0000 0000 08000000 04000200 |"  // pVarResult: VT_BSTR
    "07000000 0e000000 07000000 7400 6f00 7500 6300 6800 6500 6400 | 0000 |"    // "touched", padding
    "0000 0000 00000000 00000000 00000000 00000000 00000000 00000000 00000000 |"  // an empty EXCEPINFO
    "00000000 |"                                                                // pArgErr
    "01000000 08000200 |";                                                      // rgVarRef: one VARIANT pointer
const char kByValue42[] = "03000000 00000000 0300 0000 0000 0000 03000000 2a000000 | 00000000";  // then S_OK
const char kByReference42[] = "03000000 00000000 0340 0000 0000 0000 03400000 0c000200 | 2a000000 | 00000000";

std::vector<BYTE> Concat(const char* head, const char* tail) { return test::Hex(std::string(head) + tail); }

// A 16- or 32-bit value as the little-endian hex that Hex reads.
std::string Hex16(WORD value) {
  char text[8];
  std::snprintf(text, sizeof(text), "%02x%02x ", value & 0xFF, value >> 8);
  return text;
}
std::string Hex32(DWORD value) { return Hex16(static_cast<WORD>(value)) + Hex16(static_cast<WORD>(value >> 16)); }

TEST(DispatchNdrTest, InvokeRequestAndAnswerByteByByte) {
  for (const bool byReference : {false, true}) {
    SCOPED_TRACE(byReference ? "rgVarRef by reference" : "rgVarRef by value");
    const std::vector<BYTE> request = Concat(kTouchHead, byReference ? kByReference41 : kByValue41);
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
    EXPECT_EQ(reply.Bytes(), Concat(kTouchedHead, byReference ? kByReference42 : kByValue42));
  }
}

// Requests that cannot be served: malformed ones are refused (false: the call's fault), the rest
// are answered E_INVALIDARG; none reaches the object.
TEST(DispatchNdrTest, InvokeRequestsThatCannotBeServed) {
  const std::vector<BYTE> request = Concat(kTouchHead, kByValue41);
  const std::vector<BYTE> byReference = Concat(kTouchHead, kByReference41);
  const CComPtr<CScriptedDispatch> object = rpc_test::MakeObject<CScriptedDispatch>();
  struct SCase {
    const char* name;
    bool reference;    // changes the request by reference, else the one by value
    std::size_t at;
    const char* with;  // the bytes written there; null: the request is cut there
    HRESULT answer;    // S_FALSE: malformed
  } cases[] = {
      {"rgvarg longer than cArgs", false, 44, "03", S_FALSE},
      {"cut in rgVarRef", false, 140, nullptr, S_FALSE},
      {"a reference whose arm is a value's", false, 137, "40", S_FALSE},
      {"a reference to nothing", true, 148, "00000000", S_FALSE},
      {"a reference to VT_EMPTY", true, 136, "0040 0000 0000 0000 00400000", S_FALSE},
      {"a reference to a record", true, 136, "2440 0000 0000 0000 24400000", S_FALSE},
      {"cut in a reference's referent", true, 154, nullptr, S_FALSE},
      {"an index outside rgvarg", false, 112, "02", E_INVALIDARG},
      {"cVarRef unlike its arrays", false, 104, "02", E_INVALIDARG},
  };
  for (const SCase& c : cases) {
    std::vector<BYTE> bad = c.reference ? byReference : request;
    if (c.with == nullptr) {
      bad.resize(c.at);
    } else {
      const std::vector<BYTE> with = test::Hex(c.with);
      std::copy(with.begin(), with.end(), bad.begin() + static_cast<std::ptrdiff_t>(c.at));
    }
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
  EXPECT_EQ(object->Seen().calls, 0);
}

// Every VT_BYREF arm of the wireVARIANT, written and read back: the arm is a unique pointer to
// the value, which stands behind it as it stands alone (a BSTR, an interface, a VARIANT and a
// SAFEARRAY reference point at that type's own pointer). A VARIANT that one refers to is a value;
// a reference outside rgVarRef is no VARIANT a peer sends.
TEST(DispatchNdrTest, EveryByReferenceArmByteByByte) {
  using test::Hex;
  struct SArm {
    const char* name;
    VARTYPE vt;
    std::function<void(void*)> fill;  // the referent's value
    const char* referent;
  };
  const auto bytes = [](std::vector<BYTE> value) {
    return [value](void* referent) { std::memcpy(referent, value.data(), value.size()); };
  };
  const std::vector<SArm> arms = {
      {"UI1", VT_UI1, bytes({0x7f}), "7f"},
      {"I1", VT_I1, bytes({0xfe}), "fe"},
      {"I2", VT_I2, bytes({0xfd, 0xff}), "fdff"},
      {"UI2", VT_UI2, bytes({0x34, 0x12}), "3412"},
      {"BOOL", VT_BOOL, bytes({0xff, 0xff}), "ffff"},
      {"I4", VT_I4, bytes({0x29, 0, 0, 0}), "29000000"},
      {"UI4", VT_UI4, bytes({4, 3, 2, 1}), "04030201"},
      {"INT", VT_INT, bytes({0xff, 0xff, 0xff, 0xff}), "ffffffff"},
      {"UINT", VT_UINT, bytes({7, 0, 0, 0}), "07000000"},
      {"ERROR", VT_ERROR, bytes({9, 0, 2, 0x80}), "09000280"},
      {"R4", VT_R4, bytes({0, 0, 0xc0, 0x3f}), "0000c03f"},
      {"I8", VT_I8, bytes({8, 7, 6, 5, 4, 3, 2, 1}), "0807060504030201"},
      {"UI8", VT_UI8, bytes({1, 0, 0, 0, 0, 0, 0, 0x80}), "0100000000000080"},
      {"R8", VT_R8, bytes({0, 0, 0, 0, 0, 0, 4, 0x40}), "0000000000000440"},
      {"CY", VT_CY, bytes({0xa8, 0x61, 0, 0, 0, 0, 0, 0}), "a861000000000000"},
      {"DATE", VT_DATE, bytes({0, 0, 0, 0, 0, 0, 0xf0, 0x3f}), "000000000000f03f"},
      {"DECIMAL", VT_DECIMAL,
       [](void* referent) {
         auto* decimal = static_cast<DECIMAL*>(referent);
         decimal->scale = 2, decimal->sign = 0x80, decimal->Hi32 = 1, decimal->Lo64 = 5;
       },
       "0000 02 80 01000000 0500000000000000"},  // wReserved, scale, sign, Hi32, Lo64
      {"BSTR", VT_BSTR, [](void* referent) { *static_cast<BSTR*>(referent) = SysAllocString(L"ab"); },
       "08000200 | 02000000 04000000 02000000 6100 6200"},  // the BSTR's pointer, then its FLAGGED_WORD_BLOB
      {"null BSTR", VT_BSTR, [](void*) {}, "00000000"},
      {"null IUnknown", VT_UNKNOWN, [](void*) {}, "00000000"},
      {"null IDispatch", VT_DISPATCH, [](void*) {}, "00000000"},
      {"VARIANT", VT_VARIANT,
       [](void* referent) {
         auto* value = static_cast<VARIANT*>(referent);
         value->vt = VT_I4;
         value->lVal = 7;
       },
       "08000200 00000000 | 03000000 00000000 0300 0000 0000 0000 03000000 07000000"},  // its pointer, padding, VT_I4 7
      {"SAFEARRAY of VT_I4", VT_ARRAY | VT_I4,
       [](void* referent) {
         SAFEARRAYBOUND bound{1, 0};
         SAFEARRAY* array = SafeArrayCreate(VT_I4, 1, &bound);
         static_cast<LONG*>(array->pvData)[0] = 5;
         *static_cast<SAFEARRAY**>(referent) = array;
       },
       "08000200 | 0c000200 |"                                    // PSAFEARRAY, the SAFEARRAY pointer
       "01000000 0100 8000 04000000 00000300 03000000 |"          // cDims; cDims, FADF_HAVEVARTYPE, 4, VT_I4, SF_I4
       "01000000 10000200 01000000 00000000 | 01000000 05000000"},  // the elements' count and pointer, bounds, {5}
      {"null SAFEARRAY", VT_ARRAY | VT_I4, [](void*) {}, "00000000"},
  };
  for (const SArm& arm : arms) {
    SCOPED_TRACE(arm.name);
    const VARTYPE vt = VT_BYREF | arm.vt;
    alignas(8) BYTE storage[sizeof(VARIANT) + sizeof(DECIMAL)] = {};
    arm.fill(storage);
    VARIANT reference;
    VariantInit(&reference);
    reference.vt = vt;
    reference.byref = storage;
    const std::vector<BYTE> expected = Hex(
        "00000200 00000000 | 03000000 00000000" + Hex16(vt) + "0000 0000 0000" + Hex32(vt) + "04000200 |" + arm.referent);
    CNdrWriter writer;
    WriteVariantRef(writer, reference);
    writer.FlushDeferred();
    EXPECT_EQ(writer.Error(), S_OK);
    EXPECT_EQ(writer.Bytes(), expected);
    VARIANT owned;
    TakeVariantRef(reference, &owned);  // what the caller's storage held, freed below
    VariantClear(&owned);

    VARIANT read;
    CNdrReader reader(expected.data(), expected.size());
    ASSERT_TRUE(ReadVariantRef(reader, read) && reader.FlushDeferred() && reader.AtEnd());
    EXPECT_EQ(read.vt, vt);
    CNdrWriter again;
    WriteVariantRef(again, read);
    again.FlushDeferred();
    EXPECT_EQ(again.Bytes(), expected) << "read back as it was written";
    ClearVariantRef(read);
    EXPECT_EQ(read.vt, VT_EMPTY);

    VARIANT byValue;
    CNdrReader valueReader(expected.data(), expected.size());
    EXPECT_FALSE(ReadVariant(valueReader, byValue) && valueReader.FlushDeferred()) << "not where a value is";
    VariantClear(&byValue);
  }

  // A VARIANT that a reference refers to is one by value.
  const std::vector<BYTE> nested = Hex(
      "00000200 00000000 | 03000000 00000000 0c40 0000 0000 0000 0c400000 04000200 | 08000200 00000000 |"
      "03000000 00000000 0340 0000 0000 0000 03400000 0c000200 | 29000000");
  VARIANT read;
  CNdrReader reader(nested.data(), nested.size());
  EXPECT_FALSE(ReadVariantRef(reader, read) && reader.FlushDeferred());
  ClearVariantRef(read);
}

// Over TCP, to a client that writes its own bytes: the call with its by-reference value as a
// reference is answered with the value back as one, and a malformed VARIANT (a reference to
// nothing) is refused with a fault for that call alone: the connection serves the next call.
TEST(DispatchNdrTest, AMalformedVariantIsRefusedForItsCallAndTheConnectionServesOn) {
  const auto services = std::make_shared<CDcomObjectServices>(CDcomObjectServices::SSettings{});
  CDcomServer server;
  std::string error;
  ASSERT_EQ(server.Start("127.0.0.1", 0, services, {{}, true}, &error), S_OK) << error;
  const CComPtr<CScriptedDispatch> object = rpc_test::MakeObject<CScriptedDispatch>();
  const CComPtr<IDispatch> target(static_cast<IDispatch*>(object.p));
  SStdObjRef std;
  ASSERT_EQ(services->ExportFor("@127.0.0.1", target, IID_IDispatch, &std), S_OK);
  test::CDcomWireClient client;
  ASSERT_TRUE(client.Connect(server.Port()));
  ASSERT_TRUE(client.Bind({IID_IDispatch, 0, 0}));
  constexpr WORD kInvoke = 6;
  const std::vector<BYTE> good = test::OrpcStub(Concat(kTouchHead, kByReference41));
  std::vector<BYTE> bad = Concat(kTouchHead, kByReference41);
  std::fill_n(bad.begin() + 148, 4, BYTE{0});  // plVal null
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    std::vector<BYTE> answer;
    DWORD fault = 0;
    ASSERT_TRUE(client.Call(kInvoke, &std.ipid, good, &answer, &fault));
    EXPECT_EQ(fault, 0u);
    EXPECT_EQ(answer, Concat((std::string("00000000 00000000 |") + kTouchedHead).c_str(), kByReference42));
    ASSERT_TRUE(client.Call(kInvoke, &std.ipid, test::OrpcStub(bad), &answer, &fault));
    EXPECT_EQ(fault, kFaultBadStubData);
  }
  EXPECT_EQ(object->Seen().calls, 2);
  server.Stop();
  rpc::CExportTable::Instance().Disconnect(target);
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
