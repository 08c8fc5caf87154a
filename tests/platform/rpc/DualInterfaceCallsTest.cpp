// A dual interface's vtable calls between two connection ends, described by the same member list
// as its type information and dispatch table.

#include <gtest/gtest.h>

#include "platform/rpc/AutomationParams.h"
#include "tests/platform/com/CalcObject.h"
#include "tests/platform/rpc/RpcTestInterfaces.h"

using namespace platform::rpc;
using com_test::ICalc;

#define ICALC_RPC_METHODS(M) IDISPATCH_METHODS(M) ICALC_MEMBERS(QUARNEL_RPC_DUAL_ENTRY, M)
QUARNEL_RPC_INTERFACE(ICalc, ICALC_RPC_METHODS)

namespace rpc_test {
namespace {

// Serves a proxy's DCOM form of each call with the description's own stubs, without a network.
class CLoopbackChannel : public platform::dcom::IDcomChannel {
 public:
  explicit CLoopbackChannel(ICalc* object) : object_(object) {}
  HRESULT Call(const CInterfaceProxyBase&, DWORD method, platform::dcom::CNdrWriter& request,
               platform::dcom::SNdrReply* reply) override {
    platform::dcom::CNdrReader in(request.Bytes().data(), request.Bytes().size());
    platform::dcom::CNdrWriter out;
    platform::dcom::WriteOrpcThat(out);
    if (!platform::dcom::ReadOrpcThis(in) || !quarnel_rpc_ICalc::kNdrStubs[method](object_, in, out))
      return RPC_E_INVALID_DATA;
    reply->bytes = out.Bytes();
    return S_OK;
  }
  platform::dcom::CObjRefContext* ObjRefs() override { return nullptr; }

 private:
  ICalc* object_;
};

class DualInterfaceCallsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterInterfaceDescription(&quarnel_rpc_ICalc::kDescription);
    object_ = MakeObject<com_test::CCalc>();
    proxy_ = pair_.Import<ICalc>(static_cast<ICalc*>(object_));
    ASSERT_TRUE(proxy_);
  }
  void TearDown() override {
    proxy_.Release();
    object_.Release();
  }

  ConnectedPair pair_;
  CComPtr<com_test::CCalc> object_;
  CComPtr<ICalc> proxy_;
};

// The values of every described type, through a proxy of either form. BSTRs arrive as BSTRs,
// with their length, on both sides.
void ExpectValuesTravel(ICalc* calc) {
  ASSERT_EQ(calc->put_Value(21), S_OK);
  LONG value = 0;
  ASSERT_EQ(calc->get_Value(&value), S_OK);
  EXPECT_EQ(value, 21);
  DOUBLE sum = 0;
  ASSERT_EQ(calc->Add(2, 0.5, &sum), S_OK);
  EXPECT_DOUBLE_EQ(sum, 2.5);
  for (DATE when : {45000.0, 100.0}) {
    VARIANT_BOOL later = VARIANT_FALSE;
    ASSERT_EQ(calc->Stamp(when, &later), S_OK);
    EXPECT_EQ(later, when > 36526.0 ? VARIANT_TRUE : VARIANT_FALSE);
  }
  BSTR prefix = SysAllocString(L"opc");
  BSTR text = nullptr;
  ASSERT_EQ(calc->Describe(prefix, &text), S_OK);
  EXPECT_EQ(SysStringLen(text), 8u);
  EXPECT_STREQ(text, L"opc-calc");
  SysFreeString(text);
  SysFreeString(prefix);
  LONG state = 0;
  BSTR vendor = nullptr;
  ASSERT_EQ(calc->Status(&state, &vendor), S_OK);
  EXPECT_EQ(state, 3);
  EXPECT_STREQ(vendor, L"Brevant");
  EXPECT_EQ(SysStringLen(vendor), 7u);
  SysFreeString(vendor);
}

TEST_F(DualInterfaceCallsTest, DescribedMethodsCarryTheirTypes) {
  ExpectValuesTravel(proxy_);

  // Interfaces travel both ways: the object's own answer comes back as the same proxy.
  CComPtr<ICalc> self;
  ASSERT_EQ(proxy_->Self(&self), S_OK);
  EXPECT_EQ(self.p, proxy_.p);
  LONG value = 0;
  ASSERT_EQ(proxy_->Twice(self, &value), S_OK);
  EXPECT_EQ(value, 42);
}

// The same calls in their DCOM form: BSTRs as wire blobs, outputs as reference pointers.
TEST_F(DualInterfaceCallsTest, TheDcomFormCarriesTheSameValues) {
  CLoopbackChannel channel(object_);
  quarnel_rpc_ICalc::Proxy proxy;
  proxy.manager = object_->GetUnknown();
  proxy.channel = &channel;
  ExpectValuesTravel(&proxy);
  BSTR vendor = nullptr;
  EXPECT_EQ(proxy.Status(nullptr, &vendor), platform::rpc::kNullRefPointer);
}

TEST_F(DualInterfaceCallsTest, TheDispatchSlotsComeFirst) {
  UINT count = 9;
  ASSERT_EQ(proxy_->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 1u);
  LPOLESTR name = const_cast<LPOLESTR>(L"Describe");
  DISPID id = 0;
  ASSERT_EQ(proxy_->GetIDsOfNames(IID_NULL, &name, 1, 0, &id), S_OK);
  EXPECT_EQ(id, 3);
}

}  // namespace
}  // namespace rpc_test
