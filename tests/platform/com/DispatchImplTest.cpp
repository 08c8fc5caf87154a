#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/com/ComBstr.h"
#include "platform/com/ComObject.h"
#include "platform/com/ComVariant.h"
#include "platform/com/DispatchImpl.h"
#include "tests/platform/com/TestObjects.h"

namespace {

using com_test::CSample;

struct ICalc : IDispatch {
  QUARNEL_INTERFACE_ID(0x6A1C0301, 0x0000, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x01);
  STDMETHOD(get_Value)(LONG* pVal) PURE;
  STDMETHOD(put_Value)(LONG value) PURE;
  STDMETHOD(Add)(LONG a, DOUBLE b, DOUBLE* sum) PURE;
  STDMETHOD(Describe)(BSTR prefix, BSTR* text) PURE;
  STDMETHOD(Status)(LONG* state, BSTR* vendor) PURE;
  STDMETHOD(Twice)(ICalc* other, LONG* value) PURE;
  STDMETHOD(Self)(ICalc** self) PURE;

 protected:
  ~ICalc() = default;
};

class CCalc : public CComObjectRootEx<CComMultiThreadModel>, public IDispatchImpl<CCalc, ICalc> {
 public:
  BEGIN_COM_MAP(CCalc)
  COM_INTERFACE_ENTRY(ICalc)
  COM_INTERFACE_ENTRY2(IDispatch, ICalc)
  END_COM_MAP()

  BEGIN_DISPATCH_MAP(ICalc)
  DISP_PROPGET(L"Value", 1, get_Value)
  DISP_PROPPUT(L"Value", 1, put_Value)
  DISP_METHOD(L"Add", 2, Add)
  DISP_METHOD(L"Describe", 3, Describe)
  DISP_METHOD(L"Status", 4, Status)
  DISP_METHOD(L"Twice", 5, Twice)
  DISP_METHOD(L"Self", 6, Self)
  END_DISPATCH_MAP()

  STDMETHOD(get_Value)(LONG* pVal) override {
    if (pVal == nullptr) return E_INVALIDARG;
    *pVal = value_;
    return S_OK;
  }
  STDMETHOD(put_Value)(LONG value) override {
    value_ = value;
    return S_OK;
  }
  STDMETHOD(Add)(LONG a, DOUBLE b, DOUBLE* sum) override {
    *sum = a + b;
    return S_OK;
  }
  STDMETHOD(Describe)(BSTR prefix, BSTR* text) override {
    CComBSTR joined(prefix);
    joined.Append(L"-calc");
    *text = joined.Detach();
    return S_OK;
  }
  STDMETHOD(Status)(LONG* state, BSTR* vendor) override {
    *state = 3;
    *vendor = SysAllocString(L"Brevant");
    return S_OK;
  }
  STDMETHOD(Twice)(ICalc* other, LONG* value) override {
    LONG single = 0;
    const HRESULT hr = other->get_Value(&single);
    *value = 2 * single;
    return hr;
  }
  STDMETHOD(Self)(ICalc** self) override {
    AddRef();
    *self = this;
    return S_OK;
  }

 private:
  LONG value_ = 0;
};

class DispatchImplTest : public testing::Test {
 protected:
  void SetUp() override {
    CComObject<CCalc>* object = nullptr;
    ASSERT_EQ(S_OK, CComObject<CCalc>::CreateInstance(&object));
    object->AddRef();
    object->QueryInterface(&dispatch_);
    object->Release();
  }

  DISPID IdOf(const wchar_t* name) {
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    DISPID id = 0;
    EXPECT_EQ(S_OK, dispatch_->GetIDsOfNames(IID_NULL, names, 1, 0, &id));
    return id;
  }

  // Invoke with the arguments in call order (reversed here as the caller must).
  HRESULT Call(DISPID id, WORD flags, std::vector<VARIANT> args, VARIANT* result) {
    std::reverse(args.begin(), args.end());
    DISPID named = DISPID_PROPERTYPUT;
    const bool put = (flags & DISPATCH_PROPERTYPUT) != 0;
    DISPPARAMS params{args.data(), put ? &named : nullptr, static_cast<UINT>(args.size()), put ? 1u : 0u};
    return dispatch_->Invoke(id, IID_NULL, 0, flags, &params, result, nullptr, nullptr);
  }

  CComPtr<IDispatch> dispatch_;
};

TEST_F(DispatchImplTest, NamesAreFoundWithoutRegardToCase) {
  EXPECT_EQ(1, IdOf(L"value"));
  EXPECT_EQ(2, IdOf(L"ADD"));
  EXPECT_EQ(3, IdOf(L"Describe"));

  LPOLESTR unknown[] = {const_cast<LPOLESTR>(L"Subtract")};
  DISPID id = 0;
  EXPECT_EQ(DISP_E_UNKNOWNNAME, dispatch_->GetIDsOfNames(IID_NULL, unknown, 1, 0, &id));
  EXPECT_EQ(DISPID_UNKNOWN, id);
  LPOLESTR withParameter[] = {const_cast<LPOLESTR>(L"Add"), const_cast<LPOLESTR>(L"a")};
  DISPID ids[2] = {};
  EXPECT_EQ(DISP_E_UNKNOWNNAME, dispatch_->GetIDsOfNames(IID_NULL, withParameter, 2, 0, ids));
  EXPECT_EQ(2, ids[0]);
  EXPECT_EQ(DISPID_UNKNOWN, ids[1]);
  EXPECT_EQ(DISP_E_UNKNOWNINTERFACE, dispatch_->GetIDsOfNames(IID_IUnknown, unknown, 1, 0, &id));

  UINT count = 9;
  EXPECT_EQ(S_OK, dispatch_->GetTypeInfoCount(&count));
  EXPECT_EQ(0u, count);
  ITypeInfo* info = reinterpret_cast<ITypeInfo*>(this);
  EXPECT_EQ(E_NOTIMPL, dispatch_->GetTypeInfo(0, 0, &info));
  EXPECT_EQ(nullptr, info);
}

TEST_F(DispatchImplTest, PropertyPutConvertsAndGetReads) {
  CComVariant text(L"42");
  ASSERT_EQ(S_OK, Call(1, DISPATCH_PROPERTYPUT, {text}, nullptr));
  CComVariant result;
  ASSERT_EQ(S_OK, Call(1, DISPATCH_PROPERTYGET, {}, &result));
  EXPECT_EQ(VT_I4, result.vt);
  EXPECT_EQ(42, result.lVal);
  CComVariant viaMethod;  // script engines ask for a property with both flags
  ASSERT_EQ(S_OK, Call(1, DISPATCH_METHOD | DISPATCH_PROPERTYGET, {}, &viaMethod));
  EXPECT_EQ(42, viaMethod.lVal);
}

TEST_F(DispatchImplTest, MethodsTakeArgumentsAndAnswerResults) {
  CComVariant sum;
  ASSERT_EQ(S_OK, Call(2, DISPATCH_METHOD, {CComVariant(2), CComVariant(0.5)}, &sum));
  EXPECT_EQ(VT_R8, sum.vt);
  EXPECT_DOUBLE_EQ(2.5, sum.dblVal);

  CComVariant text;
  ASSERT_EQ(S_OK, Call(3, DISPATCH_METHOD, {CComVariant(L"opc")}, &text));
  ASSERT_EQ(VT_BSTR, text.vt);
  EXPECT_STREQ(L"opc-calc", text.bstrVal);
  EXPECT_EQ(S_OK, Call(3, DISPATCH_METHOD, {CComVariant(L"no result wanted")}, nullptr));

  // Outputs by reference: of their exact type, or of VARIANT.
  LONG state = 0;
  CComVariant vendor;
  VARIANT stateRef;
  stateRef.vt = VT_BYREF | VT_I4;
  stateRef.plVal = &state;
  VARIANT vendorRef;
  vendorRef.vt = VT_BYREF | VT_VARIANT;
  vendorRef.pvarVal = &vendor;
  ASSERT_EQ(S_OK, Call(4, DISPATCH_METHOD, {stateRef, vendorRef}, nullptr));
  EXPECT_EQ(3, state);
  ASSERT_EQ(VT_BSTR, vendor.vt);
  EXPECT_STREQ(L"Brevant", vendor.bstrVal);
}

TEST_F(DispatchImplTest, InterfacesPassBothWays) {
  CComVariant self;
  ASSERT_EQ(S_OK, Call(6, DISPATCH_METHOD, {}, &self));
  ASSERT_EQ(VT_DISPATCH, self.vt);
  EXPECT_EQ(dispatch_.p, self.pdispVal);

  ASSERT_EQ(S_OK, Call(1, DISPATCH_PROPERTYPUT, {CComVariant(21)}, nullptr));
  CComVariant twice;
  ASSERT_EQ(S_OK, Call(5, DISPATCH_METHOD, {self}, &twice));
  EXPECT_EQ(42, twice.lVal);

  CComObject<CSample>* other = nullptr;  // answers neither IDispatch nor ICalc
  ASSERT_EQ(S_OK, CComObject<CSample>::CreateInstance(&other));
  CComVariant unknown(other->GetUnknown());
  EXPECT_EQ(DISP_E_TYPEMISMATCH, Call(5, DISPATCH_METHOD, {unknown}, &twice));
}

TEST_F(DispatchImplTest, ErrorsOfInvoke) {
  CComVariant result;
  EXPECT_EQ(DISP_E_MEMBERNOTFOUND, Call(99, DISPATCH_METHOD, {}, &result));
  EXPECT_EQ(DISP_E_MEMBERNOTFOUND, Call(2, DISPATCH_PROPERTYPUT, {CComVariant(1)}, nullptr));
  EXPECT_EQ(DISP_E_BADPARAMCOUNT, Call(2, DISPATCH_METHOD, {CComVariant(1)}, &result));
  EXPECT_EQ(DISP_E_BADPARAMCOUNT, Call(2, DISPATCH_METHOD, {CComVariant(1), CComVariant(1), CComVariant(1), CComVariant(1)}, &result));
  CComVariant args[2] = {CComVariant(1.0), CComVariant(L"abc")};  // Add(L"abc", 1.0), reversed
  DISPPARAMS mismatched{args, nullptr, 2, 0};
  UINT argError = 9;
  EXPECT_EQ(DISP_E_TYPEMISMATCH, dispatch_->Invoke(2, IID_NULL, 0, DISPATCH_METHOD, &mismatched, &result, nullptr, &argError));
  EXPECT_EQ(1u, argError);
  CComVariant notByReference(1);
  EXPECT_EQ(DISP_E_TYPEMISMATCH, Call(4, DISPATCH_METHOD, {notByReference, notByReference}, nullptr));

  CComVariant arg(1);
  DISPID named = 1;
  DISPPARAMS params{&arg, &named, 1, 1};
  EXPECT_EQ(DISP_E_NONAMEDARGS, dispatch_->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr));
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  EXPECT_EQ(DISP_E_UNKNOWNINTERFACE, dispatch_->Invoke(1, IID_IUnknown, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr));
  EXPECT_EQ(E_INVALIDARG, dispatch_->Invoke(1, IID_NULL, 0, DISPATCH_PROPERTYGET, nullptr, &result, nullptr, nullptr));
  DISPPARAMS namedWithoutIds{&arg, nullptr, 1, 1};
  EXPECT_EQ(E_INVALIDARG, dispatch_->Invoke(2, IID_NULL, 0, DISPATCH_PROPERTYPUT, &namedWithoutIds, nullptr, nullptr, nullptr));
}

}  // namespace
