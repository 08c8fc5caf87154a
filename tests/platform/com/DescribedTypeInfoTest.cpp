// Type information made from a dual interface's description, and LoadRegTypeLib.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/automation/TypeDescription.h"
#include "platform/com/ComVariant.h"
#include "platform/registry/registry.h"
#include "tests/platform/com/CalcObject.h"
#include "tests/support/TempRegistry.h"

namespace {

using com_test::CalcLibDescription;
using com_test::CCalc;
using com_test::ICalc;
using com_test::kCalcLibId;

// The braced text has 32 digits, 4 hyphens and 2 braces; with the closing null that makes 39
// characters.
std::wstring GuidText(REFGUID guid) {
  wchar_t text[39];
  StringFromGUID2(guid, text, 39);
  return text;
}

// Registers a version of a library as the runtime's registration does: a file for all locales.
void RegisterLibrary(REFGUID libid, const std::wstring& version, const std::wstring& fileKey = L"0\\win64") {
  // The version is followed by a locale and a platform, so the defaults give a path ending in
  // 2.1\0\win64, where locale 0 stands for all locales.
  const std::wstring path = L"TypeLib\\" + GuidText(libid) + L"\\" + version + L"\\" + fileKey;
  HKEY key = nullptr;
  // Creates the missing parent keys as well. No value is written: for these tests it is enough
  // that the key exists.
  ASSERT_EQ(ERROR_SUCCESS,
            RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr));
  RegCloseKey(key);
}

// SetUp describes the library to the program but does not register it, so a test can still see the
// answer for an unregistered library. Tests that need type information get it through
// CalcTypeInfo, which registers version 2.1 first.
class DescribedTypeInfoTest : public testing::Test {
 protected:
  void SetUp() override {
    // Runs before each test in the same process, so describing the same library again has to be
    // accepted.
    platform::automation::RegisterTypeLibDescription(&CalcLibDescription());
    CComObject<CCalc>* object = nullptr;
    ASSERT_EQ(S_OK, CComObject<CCalc>::CreateInstance(&object));
    // The new object has no references yet. This one protects it during the query, and the Release
    // below leaves calc_ as its only holder.
    object->AddRef();
    object->QueryInterface(&calc_);
    object->Release();
  }

  ITypeInfo* CalcTypeInfo() {
    RegisterLibrary(kCalcLibId, L"2.1");
    ITypeInfo* info = nullptr;
    // An ASSERT cannot be used in a function that returns a value. After a failure the result may
    // be null, so callers check it before use.
    EXPECT_EQ(S_OK, calc_->GetTypeInfo(0, 0, &info));
    return info;
  }

  // Declared before calc_, so it is destroyed after it: the object goes away while the test
  // registry still stands.
  quarnel::test::TempRegistry registry_;
  CComPtr<ICalc> calc_;
};

TEST_F(DescribedTypeInfoTest, LoadRegTypeLibFindsARegisteredVersionThatThisProgramDescribes) {
  // This id gets a registry key but no description, which separates "registered but not loadable"
  // from "not registered".
  constexpr GUID kUndescribed = {0x6A1C03FF, 0x0000, 0x4000, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0xFF}};
  RegisterLibrary(kUndescribed, L"1.0");
  RegisterLibrary(kCalcLibId, L"2.1");
  RegisterLibrary(kCalcLibId, L"3.0", L"9\\win32");  // neither this locale's nor all locales' 64-bit file
  // The major version must match exactly, while the minor one is a minimum. With 2.1 registered, a
  // request for 2.0 succeeds, 2.2 asks for too much, and 1.0 finds no such major version. Version
  // 3.0 has a key, but only with a win32 file for locale 9, so it counts as not registered. The
  // last id is that of an interface, which has no library key.
  struct SCase {
    const GUID* libid;
    WORD major;
    WORD minor;
    LCID lcid;
    HRESULT expected;
  } cases[] = {
      {&kCalcLibId, 2, 0, 0, S_OK},       // a higher minor version serves
      {&kCalcLibId, 2, 1, 0x409, S_OK},   // the locale-neutral file serves every locale
      {&kCalcLibId, 2, 2, 0, TYPE_E_LIBNOTREGISTERED},
      {&kCalcLibId, 1, 0, 0, TYPE_E_LIBNOTREGISTERED},
      {&kCalcLibId, 3, 0, 9, TYPE_E_LIBNOTREGISTERED},
      {&kUndescribed, 1, 0, 0, TYPE_E_CANTLOADLIBRARY},
      {&ICalc::kIid, 1, 0, 0, TYPE_E_LIBNOTREGISTERED},
  };
  for (const SCase& c : cases) {
    // A bogus non-null start value, never dereferenced, so the check below proves that each
    // failure sets the output to null.
    ITypeLib* library = reinterpret_cast<ITypeLib*>(this);
    EXPECT_EQ(c.expected, LoadRegTypeLib(*c.libid, c.major, c.minor, c.lcid, &library)) << c.major << "." << c.minor;
    EXPECT_EQ(c.expected == S_OK, library != nullptr);
    if (library == nullptr) continue;
    TLIBATTR* attr = nullptr;
    ASSERT_EQ(S_OK, library->GetLibAttr(&attr));
    EXPECT_EQ(kCalcLibId, attr->guid);
    // The attributes name the version found, not the one asked for: a request for 2.0 also reads
    // 2.1 here.
    EXPECT_EQ(2, attr->wMajorVerNum);
    EXPECT_EQ(1, attr->wMinorVerNum);
    // The attribute block belongs to the library that gave it, so it goes back before the library
    // is released.
    library->ReleaseTLibAttr(attr);
    library->Release();
  }
  EXPECT_EQ(E_INVALIDARG, LoadRegTypeLib(kCalcLibId, 2, 1, 0, nullptr));
}

TEST_F(DescribedTypeInfoTest, DispatchAnswersTheRegisteredLibrarysTypeInformationForEveryLocale) {
  UINT count = 0;
  ASSERT_EQ(S_OK, calc_->GetTypeInfoCount(&count));
  // The count is 1 even though the library is not registered yet; only fetching the information
  // depends on the registry.
  EXPECT_EQ(1u, count);
  ITypeInfo* info = reinterpret_cast<ITypeInfo*>(this);
  // This must come before CalcTypeInfo, which registers the library and would make the call
  // succeed.
  EXPECT_EQ(TYPE_E_LIBNOTREGISTERED, calc_->GetTypeInfo(0, 0, &info));
  EXPECT_EQ(nullptr, info);

  info = CalcTypeInfo();
  ASSERT_NE(nullptr, info);
  ITypeInfo* german = nullptr;
  ASSERT_EQ(S_OK, calc_->GetTypeInfo(0, 0x407, &german));
  EXPECT_EQ(info, german);  // shared, and the same for every locale
  // An IDispatch object has one type information at most, so 0 is the only valid index. The
  // failure must also overwrite the pointer left by the call before.
  EXPECT_EQ(DISP_E_BADINDEX, calc_->GetTypeInfo(1, 0, &german));
  EXPECT_EQ(nullptr, german);

  ITypeLib* library = nullptr;
  // Starts at a wrong value so that the expected 0 has to be written by the call.
  UINT index = 9;
  ASSERT_EQ(S_OK, info->GetContainingTypeLib(&library, &index));
  EXPECT_EQ(0u, index);
  EXPECT_EQ(1u, library->GetTypeInfoCount());
  ITypeInfo* byGuid = nullptr;
  ASSERT_EQ(S_OK, library->GetTypeInfoOfGuid(ICalc::kIid, &byGuid));
  EXPECT_EQ(info, byGuid);
  // The calculator type builds on IDispatch, but the library does not list IDispatch as a type of
  // its own.
  EXPECT_EQ(TYPE_E_ELEMENTNOTFOUND, library->GetTypeInfoOfGuid(IID_IDispatch, &byGuid));
  EXPECT_EQ(nullptr, byGuid);
}

// What GetTypeInfo answers is the dispinterface: the members as Invoke calls them, an [out, retval]
// parameter as the result; IDispatch is its implemented type 0, the interface form its -1.
TEST_F(DescribedTypeInfoTest, TheDispinterfaceListsTheMembersAsInvokeCallsThem) {
  ITypeInfo* info = CalcTypeInfo();
  ASSERT_NE(nullptr, info);
  TYPEATTR* attr = nullptr;
  ASSERT_EQ(S_OK, info->GetTypeAttr(&attr));
  EXPECT_EQ(ICalc::kIid, attr->guid);
  EXPECT_EQ(TKIND_DISPATCH, attr->typekind);
  // Only the interface's own members count; those inherited from IDispatch are left out.
  EXPECT_EQ(8, attr->cFuncs);
  EXPECT_EQ(1, attr->cImplTypes);
  EXPECT_EQ(TYPEFLAG_FDUAL | TYPEFLAG_FDISPATCHABLE, attr->wTypeFlags);
  // Seven slots are the three of IUnknown and the four of IDispatch. A dispinterface adds none,
  // since its members are reached through Invoke.
  EXPECT_EQ(7 * sizeof(void*), attr->cbSizeVft);
  info->ReleaseTypeAttr(attr);

  // Twice(ICalc* other) -> LONG and Self() -> ICalc*.
  FUNCDESC* twice = nullptr;
  // The argument is a position in the list, while memid is the dispatch id. In this interface both
  // happen to be 5 for Twice.
  ASSERT_EQ(S_OK, info->GetFuncDesc(5, &twice));
  EXPECT_EQ(5, twice->memid);
  EXPECT_EQ(FUNC_DISPATCH, twice->funckind);
  // The method's LONG output has become the return type, which leaves only the other parameter in
  // the list.
  EXPECT_EQ(VT_I4, twice->elemdescFunc.tdesc.vt);
  ASSERT_EQ(1, twice->cParams);
  EXPECT_EQ(VT_PTR, twice->lprgelemdescParam[0].tdesc.vt);
  info->ReleaseFuncDesc(twice);
  FUNCDESC* self = nullptr;
  ASSERT_EQ(S_OK, info->GetFuncDesc(6, &self));
  EXPECT_EQ(0, self->cParams);
  EXPECT_EQ(nullptr, self->lprgelemdescParam);
  // ICalc* is described in two steps: a pointer, and behind it a user-defined type given as a
  // reference number. Only the type information that issued the number can resolve it.
  ASSERT_EQ(VT_PTR, self->elemdescFunc.tdesc.vt);
  ASSERT_EQ(VT_USERDEFINED, self->elemdescFunc.tdesc.lptdesc->vt);
  ITypeInfo* referenced = nullptr;
  ASSERT_EQ(S_OK, info->GetRefTypeInfo(self->elemdescFunc.tdesc.lptdesc->hreftype, &referenced));
  // The reference leads back to the very same object, not to a copy.
  EXPECT_EQ(info, referenced);
  info->ReleaseFuncDesc(self);
  FUNCDESC* status = nullptr;  // Status(out LONG* state, out BSTR* vendor): outputs that are no result
  ASSERT_EQ(S_OK, info->GetFuncDesc(4, &status));
  EXPECT_EQ(2, status->cParams);
  EXPECT_EQ(VT_VOID, status->elemdescFunc.tdesc.vt);
  info->ReleaseFuncDesc(status);
  BSTR names[4] = {};
  UINT count = 0;
  ASSERT_EQ(S_OK, info->GetNames(2, names, 4, &count));  // Add(a, b) -> DOUBLE
  // The member's name and its two parameters. The output is the result here, so its name is
  // missing; the vtable view below gives four names for the same member.
  ASSERT_EQ(3u, count);
  EXPECT_STREQ(L"b", names[2]);
  // The caller owns the returned strings and must free each one that was filled in.
  for (UINT i = 0; i < count; ++i) SysFreeString(names[i]);

  HREFTYPE base = 0;
  ASSERT_EQ(S_OK, info->GetRefTypeOfImplType(0, &base));
  ITypeInfo* dispatch = nullptr;
  ASSERT_EQ(S_OK, info->GetRefTypeInfo(base, &dispatch));
  ASSERT_EQ(S_OK, dispatch->GetTypeAttr(&attr));
  EXPECT_EQ(IID_IDispatch, attr->guid);
  EXPECT_EQ(TKIND_INTERFACE, attr->typekind);
  EXPECT_EQ(0, attr->cImplTypes);
  dispatch->ReleaseTypeAttr(attr);
  CComBSTR dispatchName;
  // Outputs that are not wanted may be null.
  ASSERT_EQ(S_OK, dispatch->GetDocumentation(MEMBERID_NIL, &dispatchName, nullptr, nullptr, nullptr));
  EXPECT_STREQ(L"IDispatch", dispatchName);
  // The chain ends here: IDispatch reports no base, although it derives from IUnknown.
  EXPECT_EQ(TYPE_E_ELEMENTNOTFOUND, dispatch->GetRefTypeOfImplType(0, &base));

  HREFTYPE vtable = 0;
  // The index -1 is the agreed way to get from the dispinterface of a dual interface to its vtable
  // form.
  ASSERT_EQ(S_OK, info->GetRefTypeOfImplType(static_cast<UINT>(-1), &vtable));
  ITypeInfo* interfaceForm = nullptr;
  ASSERT_EQ(S_OK, info->GetRefTypeInfo(vtable, &interfaceForm));
  EXPECT_NE(info, interfaceForm);
  ASSERT_EQ(S_OK, interfaceForm->GetTypeAttr(&attr));
  EXPECT_EQ(TKIND_INTERFACE, attr->typekind);
  interfaceForm->ReleaseTypeAttr(attr);
  // The step works in one direction only: the vtable form has no -1 of its own.
  EXPECT_EQ(TYPE_E_ELEMENTNOTFOUND, interfaceForm->GetRefTypeOfImplType(static_cast<UINT>(-1), &vtable));
  ASSERT_EQ(S_OK, interfaceForm->GetRefTypeOfImplType(0, &base));
  ITypeInfo* sameBase = nullptr;
  ASSERT_EQ(S_OK, interfaceForm->GetRefTypeInfo(base, &sameBase));
  // Both forms refer to one shared description of IDispatch.
  EXPECT_EQ(dispatch, sameBase);
  // IDispatch at 0 is the only ordinary base, so 1 is already past the end.
  EXPECT_EQ(TYPE_E_ELEMENTNOTFOUND, info->GetRefTypeOfImplType(1, &base));
}

// The vtable view: the interface's own methods after IDispatch's seven slots, outputs as pointers.
TEST_F(DescribedTypeInfoTest, FunctionsDescribeEachMemberAsItsMethodIsDeclared) {
  // Only the static type of the null pointer is used, to choose the description; nothing is
  // dereferenced. This path also skips the registry, so no library has to be registered.
  ITypeInfo* info = platform::automation::InterfaceTypeInfoOf(TypeDescriptionOf(static_cast<ICalc*>(nullptr)));
  TYPEATTR* attr = nullptr;
  ASSERT_EQ(S_OK, info->GetTypeAttr(&attr));
  EXPECT_EQ(ICalc::kIid, attr->guid);
  EXPECT_EQ(TKIND_INTERFACE, attr->typekind);
  EXPECT_EQ(8, attr->cFuncs);
  EXPECT_EQ(1, attr->cImplTypes);
  EXPECT_EQ(TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDISPATCHABLE, attr->wTypeFlags);
  // Seven inherited slots and eight members make 15. The dispinterface reported 7.
  EXPECT_EQ(15 * sizeof(void*), attr->cbSizeVft);
  info->ReleaseTypeAttr(attr);

  // Twice(ICalc* other, [out, retval] LONG* value) and Self([out, retval] ICalc** self).
  FUNCDESC* twice = nullptr;
  ASSERT_EQ(S_OK, info->GetFuncDesc(5, &twice));
  EXPECT_EQ(5, twice->memid);
  EXPECT_EQ(INVOKE_FUNC, twice->invkind);
  EXPECT_EQ(FUNC_PUREVIRTUAL, twice->funckind);
  // Twice is member 5 after seven inherited slots, so it sits in slot 12, which is byte offset 96
  // with 8-byte pointers.
  EXPECT_EQ(12 * static_cast<SHORT>(sizeof(void*)), twice->oVft);
  // In this view the return value is the method's HRESULT, and the result stays in the list as a
  // second parameter.
  EXPECT_EQ(VT_HRESULT, twice->elemdescFunc.tdesc.vt);
  ASSERT_EQ(2, twice->cParams);
  const ELEMDESC& other = twice->lprgelemdescParam[0];
  EXPECT_EQ(PARAMFLAG_FIN, other.paramdesc.wParamFlags);
  ASSERT_EQ(VT_PTR, other.tdesc.vt);
  ASSERT_EQ(VT_USERDEFINED, other.tdesc.lptdesc->vt);
  ITypeInfo* referenced = nullptr;
  ASSERT_EQ(S_OK, info->GetRefTypeInfo(other.tdesc.lptdesc->hreftype, &referenced));
  // Even from the vtable view, a parameter of type ICalc* refers to the dispinterface form and not
  // to the form being read.
  EXPECT_EQ(platform::automation::TypeInfoOf(TypeDescriptionOf(static_cast<ICalc*>(nullptr))), referenced);
  const ELEMDESC& value = twice->lprgelemdescParam[1];
  EXPECT_EQ(PARAMFLAG_FOUT | PARAMFLAG_FRETVAL, value.paramdesc.wParamFlags);
  // An output is passed by address, so its type is a pointer to LONG where the dispinterface shows
  // LONG itself.
  ASSERT_EQ(VT_PTR, value.tdesc.vt);
  EXPECT_EQ(VT_I4, value.tdesc.lptdesc->vt);
  info->ReleaseFuncDesc(twice);

  FUNCDESC* self = nullptr;
  ASSERT_EQ(S_OK, info->GetFuncDesc(6, &self));
  ASSERT_EQ(1, self->cParams);
  const TYPEDESC& selfType = self->lprgelemdescParam[0].tdesc;
  // ICalc** takes two pointer steps before the user-defined type.
  ASSERT_EQ(VT_PTR, selfType.vt);
  ASSERT_EQ(VT_PTR, selfType.lptdesc->vt);
  EXPECT_EQ(VT_USERDEFINED, selfType.lptdesc->lptdesc->vt);
  info->ReleaseFuncDesc(self);

  FUNCDESC* missing = reinterpret_cast<FUNCDESC*>(this);
  // Eight functions have the positions 0 to 7, so 8 is the first invalid one. The bogus start
  // value shows that the output is cleared.
  EXPECT_EQ(TYPE_E_ELEMENTNOTFOUND, info->GetFuncDesc(8, &missing));
  EXPECT_EQ(nullptr, missing);
  BSTR names[4] = {};
  UINT count = 0;
  ASSERT_EQ(S_OK, info->GetNames(2, names, 4, &count));
  // The member, its inputs a and b, and the output sum, which the vtable view keeps as a
  // parameter. All four places are filled, so the loop below can free the whole array.
  ASSERT_EQ(4u, count);
  EXPECT_STREQ(L"sum", names[3]);
  for (BSTR name : names) SysFreeString(name);
}

TEST_F(DescribedTypeInfoTest, NamesAndDocumentationOfTheLibraryTheTypeAndItsMembers) {
  ITypeInfo* info = CalcTypeInfo();
  ASSERT_NE(nullptr, info);
  BSTR names[4] = {};
  UINT count = 0;
  ASSERT_EQ(S_OK, info->GetNames(2, names, 4, &count));
  ASSERT_EQ(3u, count);
  EXPECT_STREQ(L"Add", names[0]);
  EXPECT_STREQ(L"a", names[1]);
  EXPECT_STREQ(L"b", names[2]);
  for (UINT i = 0; i < count; ++i) SysFreeString(names[i]);
  // With room for two names the call still succeeds: it fills what fits and reports 2, leaving out
  // b.
  ASSERT_EQ(S_OK, info->GetNames(2, names, 2, &count));
  EXPECT_EQ(2u, count);
  for (UINT i = 0; i < count; ++i) SysFreeString(names[i]);
  EXPECT_EQ(TYPE_E_ELEMENTNOTFOUND, info->GetNames(42, names, 4, &count));
  EXPECT_EQ(0u, count);

  // The first entry is a member and the rest are its parameters. Both are spelled in the wrong
  // case on purpose, as names are matched without regard to case.
  LPOLESTR parts[] = {const_cast<LPOLESTR>(L"twice"), const_cast<LPOLESTR>(L"OTHER")};
  MEMBERID ids[2] = {};
  ASSERT_EQ(S_OK, info->GetIDsOfNames(parts, 2, ids));
  EXPECT_EQ(5, ids[0]);
  // A parameter's id is its position, and other is the first parameter of Twice.
  EXPECT_EQ(0, ids[1]);

  // MEMBERID_NIL asks for the type itself instead of one of its members.
  struct SCase {
    MEMBERID memid;
    const wchar_t* name;
    const wchar_t* help;
  } cases[] = {{MEMBERID_NIL, L"ICalc", L"A calculator"}, {1, L"Value", L"The value"}, {7, L"Stamp", L"Whether the time is after 2000"}};
  for (const SCase& c : cases) {
    CComBSTR name;
    CComBSTR help;
    // Starts at a wrong value to prove that the call writes 0 when there is no help context.
    DWORD context = 9;
    CComBSTR file;
    ASSERT_EQ(S_OK, info->GetDocumentation(c.memid, &name, &help, &context, &file));
    EXPECT_STREQ(c.name, name);
    EXPECT_STREQ(c.help, help);
    EXPECT_EQ(0u, context);
    EXPECT_EQ(nullptr, file.m_str);
  }
  CComBSTR none;
  EXPECT_EQ(TYPE_E_ELEMENTNOTFOUND, info->GetDocumentation(99, &none, nullptr, nullptr, nullptr));
  EXPECT_EQ(nullptr, none.m_str);

  ITypeLib* library = nullptr;
  ASSERT_EQ(S_OK, info->GetContainingTypeLib(&library, nullptr));
  CComBSTR libraryName;
  CComBSTR libraryHelp;
  // For a library the index -1 means the library itself, not one of its types.
  ASSERT_EQ(S_OK, library->GetDocumentation(-1, &libraryName, &libraryHelp, nullptr, nullptr));
  EXPECT_STREQ(L"CalcLib", libraryName);
  EXPECT_STREQ(L"Calc 2.1 Type Library", libraryHelp);

  // A writable array, since IsName replaces the text with the declared spelling when it finds the
  // name.
  wchar_t spelled[] = L"DESCRIBE";
  BOOL isName = FALSE;
  ASSERT_EQ(S_OK, library->IsName(spelled, 0, &isName));
  EXPECT_TRUE(isName);
  EXPECT_STREQ(L"Describe", spelled);
  wchar_t unknown[] = L"Subtract";
  ASSERT_EQ(S_OK, library->IsName(unknown, 0, &isName));
  EXPECT_FALSE(isName);
  ITypeInfo* found[2] = {};
  MEMBERID memids[2] = {};
  // Goes in as the room in both arrays and comes back as the number of matches, here 2 and then 1.
  USHORT foundCount = 2;
  wchar_t member[] = L"stamp";
  ASSERT_EQ(S_OK, library->FindName(member, 0, found, memids, &foundCount));
  ASSERT_EQ(1, foundCount);
  EXPECT_EQ(info, found[0]);
  EXPECT_EQ(7, memids[0]);
}

// ITypeInfo::Invoke and IDispatch::Invoke are one path: the same answers, errors and error index.
TEST_F(DescribedTypeInfoTest, InvokeThroughTheTypeInformationCallsTheObject) {
  ITypeInfo* info = CalcTypeInfo();
  ASSERT_NE(nullptr, info);
  // Invoke takes the object as an untyped pointer, so no conversion happens there. The pointer
  // must already be an ICalc* when it is passed.
  ICalc* instance = calc_;
  CComVariant value(21);
  // In a property put the new value is a named argument, marked with this id. That is why the
  // parameters count one argument and one name.
  DISPID put = DISPID_PROPERTYPUT;
  DISPPARAMS putParams{&value, &put, 1, 1};
  ASSERT_EQ(S_OK, info->Invoke(instance, 1, DISPATCH_PROPERTYPUT, &putParams, nullptr, nullptr, nullptr));
  LONG read = 0;
  // Read through the vtable, so the check does not rely on the Invoke path that is being tested.
  ASSERT_EQ(S_OK, calc_->get_Value(&read));
  EXPECT_EQ(21, read);

  // Dispatch arguments are stored last first: args[0] is b and args[1] is a.
  CComVariant args[2] = {CComVariant(L"x"), CComVariant(2)};  // Add(2, "x")
  DISPPARAMS mismatched{args, nullptr, 2, 0};
  CComVariant result;
  UINT throughInfo = 9;
  UINT throughDispatch = 9;
  EXPECT_EQ(DISP_E_TYPEMISMATCH, info->Invoke(instance, 2, DISPATCH_METHOD, &mismatched, &result, nullptr, &throughInfo));
  EXPECT_EQ(DISP_E_TYPEMISMATCH,
            calc_->Invoke(2, IID_NULL, 0, DISPATCH_METHOD, &mismatched, &result, nullptr, &throughDispatch));
  // The index counts in the stored order, so 0 points at "x", the second argument as written in a
  // call. Both variables start at 9 to show that each path sets its own.
  EXPECT_EQ(0u, throughInfo);
  EXPECT_EQ(throughInfo, throughDispatch);
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  // The call itself is valid, so the error comes from the missing object alone.
  EXPECT_EQ(E_INVALIDARG, info->Invoke(nullptr, 1, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr));
}

// Read-only and shared: threads read and call through the same objects at once.
TEST_F(DescribedTypeInfoTest, ThreadsShareOneTypeInformation) {
  // Done once before the threads start, so that each of their calls finds the library registered.
  RegisterLibrary(kCalcLibId, L"2.1");
  constexpr int kThreads = 4;
  // Each thread writes only its own slot in these arrays, and they are read after the joins, so no
  // lock is needed.
  ITypeInfo* seen[kThreads] = {};
  double sums[kThreads] = {};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this, t, &seen, &sums] {
      for (int round = 0; round < 50; ++round) {
        ITypeInfo* info = nullptr;
        // On failure the thread just stops. Its slot then lacks a pointer or a sum, and the checks
        // after the joins report it.
        if (FAILED(calc_->GetTypeInfo(0, static_cast<LCID>(t), &info))) return;
        FUNCDESC* desc = nullptr;
        // Fifty rounds modulo 8 visit each of the eight functions several times.
        if (SUCCEEDED(info->GetFuncDesc(round % 8, &desc))) info->ReleaseFuncDesc(desc);
        // Stored last first, this is Add(t, 0.5). Thread 3 must get 3.5, so a result that slipped
        // over from another thread would show.
        CComVariant args[2] = {CComVariant(0.5), CComVariant(t)};
        DISPPARAMS params{args, nullptr, 2, 0};
        CComVariant sum;
        if (FAILED(info->Invoke(static_cast<ICalc*>(calc_), 2, DISPATCH_METHOD, &params, &sum, nullptr, nullptr))) return;
        seen[t] = info;
        // The member is read without checking the variant's type; this relies on Add giving a
        // DOUBLE.
        sums[t] = sum.dblVal;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(seen[0], seen[t]);
    EXPECT_DOUBLE_EQ(t + 0.5, sums[t]);
  }
  // If all threads had failed early, the pointers would still be equal, all of them null. This
  // check rules that out.
  EXPECT_NE(nullptr, seen[0]);
}

}  // namespace
