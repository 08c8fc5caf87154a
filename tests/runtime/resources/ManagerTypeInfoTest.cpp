// The type information of the runtime's automation interfaces, as a client reads it once the
// program's registration has written the type library's keys.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "platform/com/ComBstr.h"
#include "platform/com/ComPtr.h"
#include "platform/com/ComVariant.h"
#include "platform/com/objbase.h"
#include "runtime/core/process/IKeldaManager.h"
#include "runtime/core/process/RegistryScript.h"
#include "runtime/quarnel.h"
#include "runtime/resources/QuarnelRegistryScripts.h"
#include "tests/support/TempRegistry.h"
#include "tests/support/TypeInfoText.h"

namespace quarnel::test {
namespace {

// Drives the manager object through COM's type description interfaces and checks that signatures,
// library contents and late-bound calls agree with each other. SetUp registers the type library,
// starts the runtime inside the test process, creates the manager and keeps its type information
// in m_info; the tests reach other interfaces from there by following the return types of the
// manager's methods. Calls go through one helper that can take either the object's own Invoke or
// the type information's, so both routes can be held to the same expectations. The registration
// has to precede the request for type information, and the manager is released before the runtime
// stops.
class ManagerTypeInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each step needs the one before it, so a failed ASSERT ends SetUp at once and the test body
    // is skipped. TearDown still runs then, which works because releasing an empty CComPtr does
    // nothing.
    ASSERT_EQ(RegisterScript(HKEY_CLASSES_ROOT, QuarnelRegistryScript(EQuarnelScript::kTypeLibrary), L"/opt/Quarnel"),
              S_OK);
    ASSERT_EQ(QuarnelStartInProcess(), S_OK);
    ASSERT_EQ(CoCreateInstance(CLSID_QuarnelManager, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                               reinterpret_cast<void**>(&m_manager)),
              S_OK);
    ASSERT_EQ(m_manager->GetTypeInfo(0, 0, &m_info), S_OK);
  }
  void TearDown() override {
    m_manager.Release();
    QuarnelStopInProcess();
  }

  // The type information of an interface that one of the manager's methods answers.
  ITypeInfo* AnsweredType(UINT function) {
    FUNCDESC* desc = nullptr;
    EXPECT_EQ(m_info->GetFuncDesc(function, &desc), S_OK);
    ITypeInfo* answered = nullptr;
    // The methods return a pointer to an interface, so the return type is a pointer description
    // whose target holds the reference to resolve. That description belongs to desc, so it must be
    // read before ReleaseFuncDesc.
    EXPECT_EQ(m_info->GetRefTypeInfo(desc->elemdescFunc.tdesc.lptdesc->hreftype, &answered), S_OK);
    m_info->ReleaseFuncDesc(desc);
    return answered;
  }

  // args is in rgvarg order, last argument first. The VARIANTs are shallow copies: a string in
  // them still belongs to the caller's CComVariant, which outlives the call, so nothing may be
  // cleared here. A null info selects the object's own Invoke.
  HRESULT Invoke(IDispatch* object, ITypeInfo* info, DISPID id, WORD flags, std::vector<VARIANT> args,
                 VARIANT* result, UINT* argError) {
    DISPID put = DISPID_PROPERTYPUT;
    // Automation expects the new value of a property put to be a named argument with the ID
    // DISPID_PROPERTYPUT. With no arguments there is nothing to name, so the count stays 0 and an
    // empty put can be tested for DISP_E_BADPARAMCOUNT.
    const bool named = flags == DISPATCH_PROPERTYPUT && !args.empty();
    DISPPARAMS params{args.data(), named ? &put : nullptr, static_cast<UINT>(args.size()), named ? 1u : 0u};
    if (info == nullptr) return object->Invoke(id, IID_NULL, 0, flags, &params, result, nullptr, argError);
    // ITypeInfo::Invoke takes an untyped instance pointer, so it must be exactly the interface
    // that info describes. The cast makes this branch valid for the manager only; another object's
    // type information has to be invoked directly.
    return info->Invoke(static_cast<IKeldaManager*>(static_cast<IDispatch*>(object)), id, flags, &params, result,
                        nullptr, argError);
  }

  // Declared first so that it exists before SetUp registers anything and is destroyed after the
  // two pointers below, members being destroyed in reverse order.
  TempRegistry m_registry;
  CComPtr<IDispatch> m_manager;
  CComPtr<ITypeInfo> m_info;
};

// What IDispatch::GetTypeInfo answers is the dispinterface, as automation clients call it: an
// [out, retval] parameter is the member's result.
TEST_F(ManagerTypeInfoTest, EveryInterfaceListsItsMethodsAsDeclared) {
  EXPECT_EQ(Signatures(m_info), (std::vector<std::wstring>{
                                    L"method 1 GetComponentManager() -> IKeldaComponentManager*",
                                    L"propget 2 HoldDA() -> LONG",
                                    L"propput 2 HoldDA(in LONG)",
                                    L"propget 3 HoldAE() -> LONG",
                                    L"propput 3 HoldAE(in LONG)",
                                    L"method 4 GetDAComponentManager() -> IKeldaDAComponentManager*",
                                    L"method 5 GetAEComponentManager() -> IKeldaAEComponentManager*",
                                }));
  CComPtr<ITypeInfo> component(AnsweredType(0));
  ASSERT_TRUE(component);
  EXPECT_EQ(Signatures(component),
            (std::vector<std::wstring>{
                L"method 1 ClearCounters()",
                L"method 2 ClearCounters2(in ULONG First, in ULONG Count)",
                L"propget 3 Counter(in LONG Index) -> ULONG",
                L"propget 4 CountersClearedDateTime() -> DATE",
                L"propget 5 BandWidth() -> ULONG",
                L"method 6 ClearTagPerformanceCounts()",
                L"method 7 ConfigurationChanged()",
                L"method 8 ShutdownOPCServerRequest(in BSTR Reason)",
                L"method 9 GetServerStatus(out ULONG* pdwServerState, out DATE* pdtCurrentTime, out DATE* pdtStartTime, "
                L"out ULONG* pdwBandWidth, out USHORT* pwMajorVersion, out USHORT* pwMinorVersion, out USHORT* "
                L"pwBuildNumber, out BSTR* pbstrVendorInfo)",
                L"method 10 GetCompanyName() -> BSTR",
                L"method 11 GetApplicationName() -> BSTR",
            }));
  // The interface form, the dispinterface's implemented type -1, declares the vtable's methods.
  HREFTYPE vtable = 0;
  ASSERT_EQ(component->GetRefTypeOfImplType(static_cast<UINT>(-1), &vtable), S_OK);
  CComPtr<ITypeInfo> interfaceForm;
  ASSERT_EQ(component->GetRefTypeInfo(vtable, &interfaceForm), S_OK);
  const std::vector<std::wstring> methods = Signatures(interfaceForm);
  ASSERT_EQ(methods.size(), 11u);
  // The same getter returns ULONG in the dispinterface list above; in the vtable form the result
  // is an explicit trailing pointer parameter.
  EXPECT_EQ(methods[2], L"propget 3 Counter(in LONG Index, retval ULONG* pVal)");
  EXPECT_EQ(methods[10], L"method 11 GetApplicationName(retval BSTR* ApplicationName)");
  for (UINT function : {5u, 6u}) {
    CComPtr<ITypeInfo> side(AnsweredType(function));
    ASSERT_TRUE(side);
    EXPECT_TRUE(Signatures(side).empty());
  }

  CComPtr<ITypeLib> library;
  // Starts at a value that cannot be right, so the 3 expected below proves that the call wrote it.
  // The manager is the last of the four interfaces, at 0 to 3.
  UINT index = 9;
  ASSERT_EQ(m_info->GetContainingTypeLib(&library, &index), S_OK);
  EXPECT_EQ(index, 3u);
  CComBSTR name;
  CComBSTR help;
  ASSERT_EQ(library->GetDocumentation(-1, &name, &help, nullptr, nullptr), S_OK);
  EXPECT_STREQ(name, L"QuarnelLib");
  EXPECT_STREQ(help, L"Quarnel 1.0 Type Library");
  TLIBATTR* attr = nullptr;
  ASSERT_EQ(library->GetLibAttr(&attr), S_OK);
  EXPECT_EQ(attr->guid, LIBID_QuarnelLib);
  library->ReleaseTLibAttr(attr);
  CComBSTR memberHelp;
  // GetDocumentation takes a member ID, so 2 means HoldDA, whose getter and setter share it. As a
  // position, 2 would be the setter alone.
  ASSERT_EQ(m_info->GetDocumentation(2, nullptr, &memberHelp, nullptr, nullptr), S_OK);
  EXPECT_STREQ(memberHelp, L"Non-zero while the manager holds the Data Access side running");
}

// The library declares the three creatable classes by their class ids after the interfaces, the
// manager's with its interface as the default; every dual interface's base is IDispatch.
TEST_F(ManagerTypeInfoTest, TheLibraryDeclaresTheClassesAndTheInterfacesBase) {
  CComPtr<ITypeLib> library;
  ASSERT_EQ(m_info->GetContainingTypeLib(&library, nullptr), S_OK);
  // Four interfaces at 0 to 3 and three classes at 4 to 6, which is why the loop below adds 4 to
  // its index.
  ASSERT_EQ(library->GetTypeInfoCount(), 7u);
  struct SClass {
    const CLSID* clsid;
    const wchar_t* name;
    bool managerInterface;
  } classes[] = {{&CLSID_QuarnelServer, L"QuarnelServer", false},
                 {&CLSID_QuarnelEventServer, L"QuarnelEventServer", false},
                 {&CLSID_QuarnelManager, L"QuarnelManager", true}};
  for (UINT i = 0; i < std::size(classes); ++i) {
    const SClass& c = classes[i];
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.name)));
    // Preset to a kind the class cannot have, so a call that leaves it untouched fails the check.
    TYPEKIND kind = TKIND_ENUM;
    ASSERT_EQ(library->GetTypeInfoType(4 + i, &kind), S_OK);
    EXPECT_EQ(kind, TKIND_COCLASS);
    CComPtr<ITypeInfo> info;
    ASSERT_EQ(library->GetTypeInfoOfGuid(*c.clsid, &info), S_OK);
    CComPtr<ITypeInfo> byIndex;
    ASSERT_EQ(library->GetTypeInfo(4 + i, &byIndex), S_OK);
    // Compares addresses, not contents: looking a type up by GUID and by index must give the same
    // object.
    EXPECT_EQ(info.p, byIndex.p);
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->guid, *c.clsid);
    EXPECT_EQ(attr->typekind, TKIND_COCLASS);
    EXPECT_EQ(attr->cImplTypes, c.managerInterface ? 1 : 0);
    info->ReleaseTypeAttr(attr);
    CComBSTR name;
    ASSERT_EQ(info->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr), S_OK);
    EXPECT_STREQ(name, c.name);
    HREFTYPE implemented = 0;
    INT flags = 0;
    // A class declared without an interface has no implemented type 0, so the lookup must fail and
    // the remaining checks do not apply.
    if (!c.managerInterface) {
      EXPECT_EQ(info->GetRefTypeOfImplType(0, &implemented), TYPE_E_ELEMENTNOTFOUND);
      continue;
    }
    ASSERT_EQ(info->GetRefTypeOfImplType(0, &implemented), S_OK);
    ASSERT_EQ(info->GetImplTypeFlags(0, &flags), S_OK);
    EXPECT_EQ(flags, IMPLTYPEFLAG_FDEFAULT);
    CComPtr<ITypeInfo> manager;
    ASSERT_EQ(info->GetRefTypeInfo(implemented, &manager), S_OK);
    EXPECT_EQ(manager.p, m_info.p);
  }

  // Here 0 stands for the manager's own type information, while 5 and 6 are positions passed to
  // AnsweredType.
  for (UINT function : {0u, 5u, 6u}) {
    CComPtr<ITypeInfo> dual(function == 0 ? m_info.p : AnsweredType(function));
    HREFTYPE base = 0;
    ASSERT_EQ(dual->GetRefTypeOfImplType(0, &base), S_OK);
    CComPtr<ITypeInfo> dispatch;
    ASSERT_EQ(dual->GetRefTypeInfo(base, &dispatch), S_OK);
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(dispatch->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->guid, IID_IDispatch);
    EXPECT_EQ(attr->typekind, TKIND_INTERFACE);
    dispatch->ReleaseTypeAttr(attr);
    CComBSTR name;
    ASSERT_EQ(dispatch->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr), S_OK);
    EXPECT_STREQ(name, L"IDispatch");
  }
}

// The type information's Invoke and the object's are one: the same answers and the same errors,
// with the same argument error index.
TEST_F(ManagerTypeInfoTest, InvokeThroughTheTypeInformationEqualsTheObjectsInvoke) {
  // The first pass has a null info and calls the object, the second goes through m_info. Both use
  // the same manager, so each pass has to leave its properties as it found them.
  for (ITypeInfo* info : {static_cast<ITypeInfo*>(nullptr), m_info.p}) {
    SCOPED_TRACE(info == nullptr ? "IDispatch::Invoke" : "ITypeInfo::Invoke");
    UINT argError = 9;
    // The string "7" is converted to the LONG that HoldAE takes, so the getter below answers VT_I4
    // with 7 and not a string.
    ASSERT_EQ(Invoke(m_manager, info, 3, DISPATCH_PROPERTYPUT, {CComVariant(L"7")}, nullptr, &argError), S_OK);
    CComVariant hold;
    ASSERT_EQ(Invoke(m_manager, info, 3, DISPATCH_PROPERTYGET, {}, &hold, &argError), S_OK);
    EXPECT_EQ(hold.vt, VT_I4);
    EXPECT_EQ(hold.lVal, 7);
    CComVariant component;
    ASSERT_EQ(Invoke(m_manager, info, 1, DISPATCH_METHOD, {}, &component, &argError), S_OK);
    EXPECT_EQ(component.vt, VT_DISPATCH);
    // Puts HoldAE back to 0 before the error cases and the next pass.
    ASSERT_EQ(Invoke(m_manager, info, 3, DISPATCH_PROPERTYPUT, {CComVariant(0)}, nullptr, &argError), S_OK);

    CComVariant result;
    EXPECT_EQ(Invoke(m_manager, info, 99, DISPATCH_METHOD, {}, &result, &argError), DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(Invoke(m_manager, info, 2, DISPATCH_PROPERTYPUT, {}, nullptr, &argError), DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(Invoke(m_manager, info, 1, DISPATCH_METHOD, {CComVariant(1), CComVariant(2)}, &result, &argError),
              DISP_E_BADPARAMCOUNT);
    // Reset because the expected index is 0, which an earlier call could have left behind.
    argError = 9;
    EXPECT_EQ(Invoke(m_manager, info, 2, DISPATCH_PROPERTYPUT, {CComVariant(L"many")}, nullptr, &argError),
              DISP_E_TYPEMISMATCH);
    EXPECT_EQ(argError, 0u);
    LONG read = -1;
    // A value that fails conversion must not reach the setter, so HoldDA still reads 0. This reads
    // it through the vtable, independent of both Invoke routes.
    EXPECT_EQ(static_cast<IKeldaManager*>(static_cast<IDispatch*>(m_manager))->get_HoldDA(&read), S_OK);
    EXPECT_EQ(read, 0);
  }
}

// ClearCounters2 ("x", 5): the first argument, last in rgvarg, is the one that cannot be converted.
TEST_F(ManagerTypeInfoTest, TheArgumentErrorIndexNamesTheArgumentInRgvarg) {
  ASSERT_EQ(Invoke(m_manager, nullptr, 2, DISPATCH_PROPERTYPUT, {CComVariant(1)}, nullptr, nullptr), S_OK);
  CComVariant component;
  ASSERT_EQ(Invoke(m_manager, nullptr, 1, DISPATCH_METHOD, {}, &component, nullptr), S_OK);
  CComPtr<ITypeInfo> info;
  // Asks with locale 0x409 where SetUp used 0, and still expects the very object that the
  // manager's method description leads to.
  ASSERT_EQ(component.pdispVal->GetTypeInfo(0, 0x409, &info), S_OK);
  CComPtr<ITypeInfo> expected(AnsweredType(0));
  EXPECT_EQ(info.p, expected.p);

  // Arguments are stored in reverse: args[0] is Count = 5 and args[1] is First = "x". The
  // conversion of "x" fails, so the reported index is 1 although First is the first declared
  // parameter.
  CComVariant args[2] = {CComVariant(5), CComVariant(L"x")};
  DISPPARAMS params{args, nullptr, 2, 0};
  UINT argError = 9;
  EXPECT_EQ(component.pdispVal->Invoke(2, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, &argError),
            DISP_E_TYPEMISMATCH);
  EXPECT_EQ(argError, 1u);
  CComVariant counter;
  CComVariant index(165);
  DISPPARAMS one{&index, nullptr, 1, 0};
  // Bypasses the Invoke helper, which would cast the object to IKeldaManager. The instance must be
  // the component manager here because info describes that interface.
  ASSERT_EQ(info->Invoke(static_cast<IKeldaComponentManager*>(component.pdispVal), 3, DISPATCH_PROPERTYGET, &one,
                         &counter, nullptr, nullptr),
            S_OK);
  EXPECT_EQ(counter.vt, VT_UI4);
  EXPECT_EQ(counter.ulVal, 5u);
  // Drops the component reference before HoldDA goes back to 0, undoing the test's first two steps
  // in reverse order.
  component.Clear();
  ASSERT_EQ(Invoke(m_manager, nullptr, 2, DISPATCH_PROPERTYPUT, {CComVariant(0)}, nullptr, nullptr), S_OK);
}

}  // namespace
}  // namespace quarnel::test
