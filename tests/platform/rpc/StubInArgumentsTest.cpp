// What a stub reads of a call's [in] arguments: the method sees exactly the caller's texts, null
// and empty kept apart, however many and however long; a malformed request is refused before the
// method runs, and nothing read is left behind (LeakSanitizer checks the sanitizer build).

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tests/platform/rpc/RpcTestInterfaces.h"

namespace rpc_test {

struct STestDefinition {
  LPWSTR path;
  LPWSTR id;
  DWORD handle;
  DWORD blobSize;
  BYTE* blob;
  LONG* limit;
};

template <class F>
void VisitFields(F& f, STestDefinition& value) {
  f(value.path);
  f(value.id);
  f(value.handle);
  f(value.blobSize);
  f.Array(value.blob, value.blobSize);
  f(value.limit);
}

struct ITestDefinitions : IUnknown {
  QUARNEL_INTERFACE_ID(0x6A1C1003, 0x0000, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x03);
  STDMETHOD(Define)(DWORD count, STestDefinition* definitions) PURE;
  // Frees the caller's text and hands back a new one ending in suffix, as an [in, out] string allows.
  STDMETHOD(Replace)(LPCWSTR suffix, LPWSTR* text) PURE;

 protected:
  ~ITestDefinitions() = default;
};

}  // namespace rpc_test

using namespace platform::rpc;
using rpc_test::ITestDefinitions;
#define ITESTDEFINITIONS_METHODS(M) M(Define, In, InArray<0>) M(Replace, In, InOut)
QUARNEL_RPC_INTERFACE(ITestDefinitions, ITESTDEFINITIONS_METHODS)

namespace rpc_test {
namespace {

// One definition as the method saw it, comparable with what the caller sent.
struct SSeen {
  std::optional<std::wstring> path;
  std::optional<std::wstring> id;
  DWORD handle = 0;
  std::optional<std::vector<BYTE>> blob;
  std::optional<LONG> limit;
  bool operator==(const SSeen&) const = default;
};

std::optional<std::wstring> Text(const wchar_t* text) {
  return text != nullptr ? std::optional<std::wstring>(text) : std::nullopt;
}

SSeen Seen(const STestDefinition& definition) {
  SSeen seen{Text(definition.path), Text(definition.id), definition.handle, std::nullopt, std::nullopt};
  if (definition.blob != nullptr) seen.blob.emplace(definition.blob, definition.blob + definition.blobSize);
  if (definition.limit != nullptr) seen.limit = *definition.limit;
  return seen;
}

struct SCall {
  bool arrayNull = true;
  std::vector<SSeen> definitions;
  bool operator==(const SCall&) const = default;
};

SCall Call(DWORD count, const STestDefinition* definitions) {
  SCall call{definitions == nullptr, {}};
  for (DWORD i = 0; definitions != nullptr && i < count; ++i) call.definitions.push_back(Seen(definitions[i]));
  return call;
}

class CTestDefinitions : public CComObjectRootEx<CComMultiThreadModel>, public ITestDefinitions {
 public:
  BEGIN_COM_MAP(CTestDefinitions)
  COM_INTERFACE_ENTRY(ITestDefinitions)
  END_COM_MAP()

  Signal* destroyed = nullptr;
  void FinalRelease() {
    if (destroyed != nullptr) destroyed->Set();
  }

  std::vector<SCall> Calls() {
    std::lock_guard<std::mutex> guard(lock_);
    return calls_;
  }

  STDMETHOD(Define)(DWORD count, STestDefinition* definitions) override {
    SCall call = Call(count, definitions);
    std::lock_guard<std::mutex> guard(lock_);
    calls_.push_back(std::move(call));
    return S_OK;
  }
  STDMETHOD(Replace)(LPCWSTR suffix, LPWSTR* text) override {
    if (suffix == nullptr || text == nullptr || *text == nullptr) return E_INVALIDARG;
    const std::wstring replaced = std::wstring(*text) + suffix;
    CoTaskMemFree(*text);
    *text = static_cast<LPWSTR>(CoTaskMemAlloc((replaced.size() + 1) * sizeof(wchar_t)));
    std::wmemcpy(*text, replaced.c_str(), replaced.size() + 1);
    return S_OK;
  }

 private:
  std::mutex lock_;  // the stub runs on the server end's threads
  std::vector<SCall> calls_;
};

// Definitions that own their texts and blobs; Raw() points into them.
struct SDefinitions {
  struct SOwned {
    std::optional<std::wstring> path;
    std::optional<std::wstring> id;
    std::optional<std::vector<BYTE>> blob;
    std::optional<LONG> limit;
  };
  std::vector<SOwned> owned;
  std::vector<STestDefinition> raw;
  bool nullArray = false;

  SDefinitions& Add(std::optional<std::wstring> path, std::optional<std::wstring> id,
                    std::optional<std::vector<BYTE>> blob = std::nullopt, std::optional<LONG> limit = std::nullopt) {
    owned.push_back({std::move(path), std::move(id), std::move(blob), limit});
    return *this;
  }
  STestDefinition* Raw() {
    raw.clear();
    for (SOwned& item : owned) {
      const auto text = [](std::optional<std::wstring>& from) { return from ? from->data() : nullptr; };
      raw.push_back({text(item.path), text(item.id), static_cast<DWORD>(raw.size() + 1),
                     item.blob ? static_cast<DWORD>(item.blob->size()) : 0, item.blob ? item.blob->data() : nullptr,
                     item.limit ? &*item.limit : nullptr});
    }
    // A non-null array even when empty, unless the case asks for a null one.
    if (raw.empty()) raw.push_back({});
    return nullArray ? nullptr : raw.data();
  }
  DWORD Count() const { return static_cast<DWORD>(owned.size()); }
};

std::wstring Repeated(std::size_t length, wchar_t first) {
  std::wstring text(length, L' ');
  for (std::size_t i = 0; i < length; ++i) text[i] = static_cast<wchar_t>(first + i % 26);
  return text;
}

SDefinitions Many(int count) {
  SDefinitions definitions;
  for (int i = 0; i < count; ++i) {
    // Lengths from empty to past a few hundred characters, so that texts straddle block ends.
    std::wstring id = L"Channel" + std::to_wstring(i) + L"." + Repeated(static_cast<std::size_t>(i * 37 % 301), L'a');
    std::optional<std::vector<BYTE>> blob;
    if (i % 5 == 0) blob = std::vector<BYTE>(static_cast<std::size_t>(i % 7), static_cast<BYTE>(i));
    definitions.Add(i % 3 == 0 ? std::optional<std::wstring>() : std::optional<std::wstring>(std::to_wstring(i)),
                    std::move(id), std::move(blob), i % 4 == 0 ? std::optional<LONG>(-i) : std::nullopt);
  }
  return definitions;
}

struct SDefinitionCase {
  const char* name;
  SDefinitions (*make)();
};
void PrintTo(const SDefinitionCase& test, std::ostream* out) { *out << test.name; }

class StubInArgumentsTest : public ::testing::TestWithParam<SDefinitionCase> {
 protected:
  void SetUp() override {
    RegisterInterfaceDescription(&quarnel_rpc_ITestDefinitions::kDescription);
    object_ = MakeObject<CTestDefinitions>();
    object_->destroyed = &destroyed_;
    proxy_ = pair_.Import<ITestDefinitions>(static_cast<ITestDefinitions*>(object_));
    ASSERT_TRUE(proxy_);
  }
  void TearDown() override {
    proxy_.Release();
    object_.Release();
    EXPECT_TRUE(destroyed_.Wait());
  }

  Signal destroyed_;
  ConnectedPair pair_;
  CComPtr<CTestDefinitions> object_;
  CComPtr<ITestDefinitions> proxy_;
};

TEST_P(StubInArgumentsTest, TheMethodSeesWhatTheCallerSent) {
  SDefinitions definitions = GetParam().make();
  STestDefinition* raw = definitions.Raw();
  ASSERT_EQ(proxy_->Define(definitions.Count(), raw), S_OK);
  const std::vector<SCall> calls = object_->Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], Call(definitions.Count(), raw));
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, StubInArgumentsTest,
    ::testing::Values(
        SDefinitionCase{"NullTexts", [] { return std::move(SDefinitions().Add(std::nullopt, std::nullopt)); }},
        SDefinitionCase{"EmptyTexts", [] { return std::move(SDefinitions().Add(L"", L"").Add(L"", std::nullopt)); }},
        SDefinitionCase{"OutsideTheBasicPlane",
                        [] { return std::move(SDefinitions().Add(L"\U0001F600", L"\U0001F600\U0001F601x\xD800")); }},
        // Each far longer than any block, between short ones.
        SDefinitionCase{"LongerThanABlock",
                        [] {
                          return std::move(SDefinitions()
                                               .Add(L"a", L"b")
                                               .Add(Repeated(70000, L'A'), Repeated(120000, L'a'), std::vector<BYTE>(90000, 7))
                                               .Add(L"c", L"d", std::vector<BYTE>{1, 2}, 5));
                        }},
        SDefinitionCase{"Many", [] { return Many(3000); }},
        SDefinitionCase{"EmptyArray", [] { return SDefinitions(); }},
        SDefinitionCase{"NullArray",
                        [] {
                          SDefinitions none;
                          none.nullArray = true;
                          return none;
                        }}),
    [](const ::testing::TestParamInfo<SDefinitionCase>& info) { return info.param.name; });

// The [in] text before it is read into the stub's arena; the [in, out] one must still be task
// memory, which the method frees.
TEST_F(StubInArgumentsTest, AnInOutTextIsTheMethodsToReplace) {
  LPWSTR text = static_cast<LPWSTR>(CoTaskMemAlloc(6 * sizeof(wchar_t)));
  std::wmemcpy(text, L"first", 6);
  ASSERT_EQ(proxy_->Replace(L" replaced", &text), S_OK);
  EXPECT_STREQ(text, L"first replaced");
  CoTaskMemFree(text);
}

// Requests the stub is handed directly, as a connection hands it a frame's body.
class MalformedDefinitionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterInterfaceDescription(&quarnel_rpc_ITestDefinitions::kDescription);
    object_ = MakeObject<CTestDefinitions>();
  }
  static std::vector<BYTE> Request(DWORD count, SDefinitions& definitions) {
    CRpcWriter writer;
    writer.Put<DWORD>(count);
    WriteArray<STestDefinition>(writer, definitions.Raw(), definitions.Count());
    return writer.Bytes();
  }
  bool Serve(const std::vector<BYTE>& request) {
    CRpcReader reader(request.data(), request.size());
    CRpcWriter reply;
    ITestDefinitions* itf = object_;
    return quarnel_rpc_ITestDefinitions::kStubs[quarnel_rpc_ITestDefinitions::kDefine](itf, reader, reply);
  }

  CComPtr<CTestDefinitions> object_;
};

// Cut at every byte of a dozen short definitions, then at a stride through one longer than a block.
TEST_F(MalformedDefinitionsTest, ARequestCutShortAnywhereIsRefused) {
  SDefinitions definitions = Many(12);
  const std::size_t everyByte = Request(definitions.Count(), definitions).size();
  definitions.Add(Repeated(40000, L'x'), L"last", std::vector<BYTE>{9, 8, 7}, 3);
  const std::vector<BYTE> whole = Request(definitions.Count(), definitions);
  ASSERT_TRUE(Serve(whole));
  for (std::size_t length = 0; length < whole.size(); length += length < everyByte ? 1 : 997) {
    const std::vector<BYTE> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
    EXPECT_FALSE(Serve(cut)) << length;
  }
  EXPECT_EQ(object_->Calls().size(), 1u);
}

TEST_F(MalformedDefinitionsTest, CountsThatLieAreRefused) {
  SDefinitions two;
  two.Add(Repeated(300, L'p'), Repeated(400, L'q'), std::vector<BYTE>{1, 2, 3}).Add(L"p", Repeated(500, L'r'));
  const std::vector<BYTE> whole = Request(2, two);
  const auto patched = [&whole](std::size_t offset, DWORD value) {
    std::vector<BYTE> bytes = whole;
    std::memcpy(bytes.data() + offset, &value, sizeof(value));
    return bytes;
  };
  // After the count parameter and the array's count: the first path's length, its text, the id's
  // length, its text, the handle, the blob's size field, the blob's own count.
  const std::size_t blobCount = 8 + 4 + 300 * 2 + 4 + 400 * 2 + 4 + 4;
  const struct {
    const char* name;
    std::vector<BYTE> request;
  } cases[] = {
      {"CountParameterAboveTheArray", patched(0, 3)},
      {"CountParameterBelowTheArray", patched(0, 1)},
      {"ArrayLongerThanItsElements", patched(4, 3)},
      {"ArrayShorterThanItsElements", patched(4, 1)},
      {"BlobOtherThanItsSizeField", patched(blobCount, 2)},
      {"TextLongerThanTheRequest", patched(8, 100000)},
  };
  for (const auto& test : cases) EXPECT_FALSE(Serve(test.request)) << test.name;
  EXPECT_TRUE(object_->Calls().empty());
}

}  // namespace
}  // namespace rpc_test
