// Loads running while other threads look objects up and browse, as the configuration check does
// on its worker while clients are served.

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "platform/com/objbase.h"
#include "runtime/addressspace/IKeldaMemoryAS.h"
#include "runtime/addressspace/IKeldaMemoryLeaf.h"
#include "runtime/configload/QuarnelConfiguration.h"
#include "tests/runtime/configload/ConfigurationTestSupport.h"
#include "tests/runtime/core/process/ComponentTestSupport.h"

namespace quarnel::test {
namespace {

// One thread keeps reading tables and searching the address space while this one edits the
// database and loads it again. Conversion 103 must be found at every moment, so a reload may not
// leave a gap in which the table is seen empty.
TEST(ConfigurationConcurrencyTest, LookupsAndBrowsingGoOnWhileTheDatabaseIsReloaded) {
  TempRegistry registry;
  TempFolder folder;
  const std::string path = folder.File("Config.mdb");
  CopyTemplate(path);
  Write(path,
        "INSERT INTO Ports (ID, ParentID, Name, Sequence) VALUES (1, 1, 'COM', 1);"
        "INSERT INTO Devices (ID, ParentID, Name, Sequence) VALUES (1, 1, 'PLC', 1);"
        "INSERT INTO DataItemsRoot (ID, ParentID, Name, Sequence) VALUES (1, 1, 'Status', 1);"
        "UPDATE IDSequences SET ID = 2 WHERE SeqName IN ('$Ports', '$Devices', '$DataItemsRoot');");
  CComPtr<IKeldaConfiguration> configuration;
  CComPtr<IKeldaComponent> component;
  // The extra parentheses keep the comma between the template arguments from splitting the macro's
  // argument.
  ASSERT_EQ((CreateComObject<CQuarnelConfiguration, IKeldaConfiguration>(&configuration)), S_OK);
  ASSERT_EQ((CreateComObject<CTestComponent, IKeldaComponent>(&component)), S_OK);
  ASSERT_EQ(configuration->SetComponent(component), S_OK);
  CComQIPtr<IPersistFile> file(configuration);
  const std::wstring widePath = platform::text::ToWide(path);
  ASSERT_EQ(file->Load(widePath.c_str(), 0), S_OK);

  // Atomic because one thread sets it while the other polls it.
  std::atomic<bool> done{false};
  // Holds the first reload back until the reader is running, so that the two really overlap.
  std::promise<void> started;
  std::thread reader([&] {
    CComQIPtr<IKeldaConfigurationTables> tables(configuration);
    started.set_value();
    while (!done) {
      CComPtr<IKeldaConversion> conversion;
      EXPECT_EQ(tables->GetConversion(103, &conversion), S_OK);
      DWORD count = 0;
      LONG* ids = nullptr;
      EXPECT_EQ(tables->GetLimitAlarmDefinitionIDs(&count, &ids), S_OK);
      CoTaskMemFree(ids);
      CComPtr<IKeldaAddressSpace> space;
      configuration->GetAddressSpace(&space);
      CComQIPtr<IKeldaMemoryAS> memory(space);
      CComPtr<IKeldaMemoryLeaf> leaf;
      // The result is not checked: the item is called Status2 after even rounds and Status after
      // odd ones, so not finding it is a valid answer.
      if (memory) memory->FindLeaf(L"COM.PLC.Status", &leaf);
    }
  });
  started.get_future().wait();
  for (int round = 0; round < 10; ++round) {
    Write(path, "UPDATE Conversions SET HighEU = " + std::to_string(100 + round) + " WHERE ID = 103");
    // The row needs a new change number after the edit, otherwise an incremental load would pass
    // over it.
    MarkChanged(path, "Conversions", 103);
    Write(path, "UPDATE DataItemsRoot SET Name = 'Status" + std::string(round % 2 ? "" : "2") + "' WHERE ID = 1");
    MarkChanged(path, "DataItemsRoot", 1);
    // Rounds 0, 3, 6 and 9 load everything; the others load only the changes.
    EXPECT_EQ(configuration->SetIncrementalLoad(round % 3 != 0), S_OK);
    EXPECT_EQ(file->Load(widePath.c_str(), 0), S_OK);
  }
  // Must come before the join, which would otherwise wait forever for the reader's loop.
  done = true;
  reader.join();
  configuration->SetComponent(nullptr);
}

}  // namespace
}  // namespace quarnel::test
