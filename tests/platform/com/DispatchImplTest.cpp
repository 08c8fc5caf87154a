#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/com/ComVariant.h"
#include "tests/platform/com/CalcObject.h"
#include "tests/platform/com/TestObjects.h"

namespace {

using com_test::CCalc;
using com_test::CSample;
using com_test::ICalc;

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
  // Parameters are named after the member, by their position.
  LPOLESTR withParameters[] = {const_cast<LPOLESTR>(L"Add"), const_cast<LPOLESTR>(L"B"), const_cast<LPOLESTR>(L"a")};
  DISPID ids[3] = {};
  EXPECT_EQ(S_OK, dispatch_->GetIDsOfNames(IID_NULL, withParameters, 3, 0, ids));
  EXPECT_EQ(2, ids[0]);
  EXPECT_EQ(1, ids[1]);
  EXPECT_EQ(0, ids[2]);
  LPOLESTR wrongParameter[] = {const_cast<LPOLESTR>(L"Add"), const_cast<LPOLESTR>(L"c")};
  EXPECT_EQ(DISP_E_UNKNOWNNAME, dispatch_->GetIDsOfNames(IID_NULL, wrongParameter, 2, 0, ids));
  EXPECT_EQ(2, ids[0]);
  EXPECT_EQ(DISPID_UNKNOWN, ids[1]);
  EXPECT_EQ(DISP_E_UNKNOWNINTERFACE, dispatch_->GetIDsOfNames(IID_IUnknown, unknown, 1, 0, &id));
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
  DISPID named = 5;  // Add has no sixth parameter
  DISPPARAMS params{&arg, &named, 1, 1};
  argError = 9;
  EXPECT_EQ(DISP_E_PARAMNOTFOUND, dispatch_->Invoke(2, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, &argError));
  EXPECT_EQ(0u, argError);
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  EXPECT_EQ(DISP_E_UNKNOWNINTERFACE, dispatch_->Invoke(1, IID_IUnknown, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr));
  EXPECT_EQ(E_INVALIDARG, dispatch_->Invoke(1, IID_NULL, 0, DISPATCH_PROPERTYGET, nullptr, &result, nullptr, nullptr));
  DISPPARAMS namedWithoutIds{&arg, nullptr, 1, 1};
  EXPECT_EQ(E_INVALIDARG, dispatch_->Invoke(2, IID_NULL, 0, DISPATCH_PROPERTYPUT, &namedWithoutIds, nullptr, nullptr, nullptr));
}

TEST_F(DispatchImplTest, NamedArgumentsTakeTheirParameters) {
  // Add(b := 0.5, a := 2): the named arguments come first in rgvarg, in any order.
  CComVariant args[2] = {CComVariant(0.5), CComVariant(2)};
  DISPID names[2] = {1, 0};
  DISPPARAMS named{args, names, 2, 2};
  CComVariant sum;
  ASSERT_EQ(S_OK, dispatch_->Invoke(2, IID_NULL, 0, DISPATCH_METHOD, &named, &sum, nullptr, nullptr));
  EXPECT_DOUBLE_EQ(2.5, sum.dblVal);

  // Add(2, a := 3): the first parameter is given twice.
  CComVariant twice[2] = {CComVariant(3), CComVariant(2)};
  DISPID first = 0;
  DISPPARAMS clash{twice, &first, 2, 1};
  UINT argError = 9;
  EXPECT_EQ(DISP_E_PARAMNOTFOUND, dispatch_->Invoke(2, IID_NULL, 0, DISPATCH_METHOD, &clash, &sum, nullptr, &argError));
  EXPECT_EQ(1u, argError);

  // Add(b := 0.5): a is missing.
  DISPID second = 1;
  DISPPARAMS missing{args, &second, 1, 1};
  EXPECT_EQ(DISP_E_PARAMNOTOPTIONAL, dispatch_->Invoke(2, IID_NULL, 0, DISPATCH_METHOD, &missing, &sum, nullptr, nullptr));
}

// The described type, not the C++ one, types results: a DATE parameter takes a date's text, and a
// VARIANT_BOOL comes back as VT_BOOL.
TEST_F(DispatchImplTest, DescribedTypesConvertArgumentsAndResults) {
  CComVariant later;
  ASSERT_EQ(S_OK, Call(7, DISPATCH_METHOD, {CComVariant(L"2024-05-01")}, &later));
  EXPECT_EQ(VT_BOOL, later.vt);
  EXPECT_EQ(VARIANT_TRUE, later.boolVal);

  VARIANT_BOOL direct = VARIANT_TRUE;
  VARIANT byRef;
  byRef.vt = VT_BYREF | VT_BOOL;
  byRef.pboolVal = &direct;
  ASSERT_EQ(S_OK, Call(7, DISPATCH_METHOD, {CComVariant(1.0), byRef}, nullptr));
  EXPECT_EQ(VARIANT_FALSE, direct);
}

}  // namespace
