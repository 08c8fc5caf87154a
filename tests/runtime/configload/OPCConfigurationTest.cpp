// The configuration owns the address space from the moment it receives its component.
#include <gtest/gtest.h>

#include "runtime/addressspace/IKeldaMemoryAS.h"
#include "runtime/addressspace/IKeldaMemoryFolder.h"
#include "runtime/configload/OPCConfiguration.h"
#include "tests/runtime/core/process/ComponentTestSupport.h"

namespace quarnel::test {
namespace {

// Each test starts with a configuration that has not yet been given its component, so the tests
// decide when the address space comes into being.
class OPCConfigurationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ((CreateComObject<COPCConfiguration, IKeldaConfiguration>(&m_configuration)), S_OK);
    ASSERT_EQ((CreateComObject<CTestComponent, IKeldaComponent>(&m_component)), S_OK);
  }
  void TearDown() override {
    // Clearing the component breaks the reference cycle between configuration and address space,
    // which would otherwise keep both alive after the test. The pointer is checked because
    // TearDown also runs when SetUp failed to create the object.
    if (m_configuration) m_configuration->SetComponent(nullptr);
  }

  TempRegistry m_registry;
  CComPtr<IKeldaConfiguration> m_configuration;
  CComPtr<IKeldaComponent> m_component;
};

TEST_F(OPCConfigurationTest, TheComponentBringsAnInitialisedAddressSpaceThatKnowsItsConfiguration) {
  CComPtr<IKeldaAddressSpace> space;
  EXPECT_EQ(m_configuration->GetAddressSpace(&space), S_OK);
  // Having no address space yet is not an error: the call succeeds with a null pointer.
  EXPECT_EQ(space, nullptr);

  ASSERT_EQ(m_configuration->SetComponent(m_component), S_OK);
  ASSERT_EQ(m_configuration->GetAddressSpace(&space), S_OK);
  ASSERT_NE(space, nullptr);
  CComPtr<IKeldaConfiguration> owner;
  EXPECT_EQ(space->GetConfiguration(&owner), S_OK);
  EXPECT_EQ(owner, m_configuration);
  // Gives the reference back so that the pointer is empty when it receives the second answer
  // below.
  owner.Release();
  CComQIPtr<IKeldaMemoryAS> memory(space);
  ASSERT_TRUE(memory);
  CComPtr<IKeldaMemoryRoot> root;
  EXPECT_EQ(memory->GetRoot(&root), S_OK);
  EXPECT_NE(root, nullptr);

  // Clearing the component breaks the cycle between the two.
  EXPECT_EQ(m_configuration->SetComponent(nullptr), S_OK);
  EXPECT_EQ(space->GetConfiguration(&owner), S_OK);
  EXPECT_EQ(owner, nullptr);
}

TEST_F(OPCConfigurationTest, ANewComponentReplacesTheAddressSpaceAndTheOldOneLetsGo) {
  ASSERT_EQ(m_configuration->SetComponent(m_component), S_OK);
  CComPtr<IKeldaAddressSpace> first;
  ASSERT_EQ(m_configuration->GetAddressSpace(&first), S_OK);
  // Even the same component given again makes a new address space. The old one lives on only
  // through the test's own pointer, which is why it can still be asked for its owner.
  ASSERT_EQ(m_configuration->SetComponent(m_component), S_OK);
  CComPtr<IKeldaAddressSpace> second;
  ASSERT_EQ(m_configuration->GetAddressSpace(&second), S_OK);
  EXPECT_NE(first, second);
  CComPtr<IKeldaConfiguration> owner;
  EXPECT_EQ(first->GetConfiguration(&owner), S_OK);
  EXPECT_EQ(owner, nullptr);
}

TEST_F(OPCConfigurationTest, LoadingGoesThroughTheAddressSpaceAndAFailureLetsTheStartGoOn) {
  ASSERT_EQ(m_configuration->SetComponent(m_component), S_OK);
  EXPECT_EQ(m_configuration->SetIncrementalLoad(TRUE), S_OK);
  CComQIPtr<IPersistFile> file(m_configuration);
  ASSERT_TRUE(file);
  // S_FALSE is a success code, so a caller testing with FAILED carries on. The path is remembered
  // although nothing was loaded from it.
  EXPECT_EQ(file->Load(L"/nonexistent/config.mdb", 0), S_FALSE);
  LPOLESTR name = nullptr;
  EXPECT_EQ(file->GetCurFile(&name), S_OK);
  EXPECT_STREQ(name, L"/nonexistent/config.mdb");
  CoTaskMemFree(name);
}

}  // namespace
}  // namespace quarnel::test
