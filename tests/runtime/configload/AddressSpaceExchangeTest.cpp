// The address space following the configuration database: a full exchange builds the tree, an
// incremental one applies the rows changed and deleted since, as the configurator writes them.

#include <gtest/gtest.h>

#include "platform/com/objbase.h"
#include "runtime/addressspace/IKeldaClassBranch.h"
#include "runtime/addressspace/IKeldaMemoryAS.h"
#include "runtime/addressspace/IKeldaMemoryBranch.h"
#include "runtime/addressspace/IKeldaMemoryDataItem.h"
#include "runtime/addressspace/IKeldaMemoryFolder.h"
#include "runtime/addressspace/IKeldaMemoryLeaf.h"
#include "runtime/configload/QuarnelConfiguration.h"
#include "runtime/configload/QuarnelMemoryAS.h"
#include "runtime/modbus/IModbusItemSettings.h"
#include "runtime/modbus/IQuarnelDevice.h"
#include "runtime/modbus/IQuarnelPort.h"
#include "runtime/modbus/ITessalyParameterizedFolder.h"
#include "runtime/modbus/OPCPortClassBranch.h"
#include "runtime/modbus/QuarnelPort.h"
#include "runtime/modbus/QuarnelRangeData.h"
#include "tests/runtime/configload/ConfigurationTestSupport.h"
#include "tests/runtime/core/process/ComponentTestSupport.h"

namespace quarnel::test {
namespace {

class AddressSpaceExchangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = folder_.File("Config.mdb");
    CopyTemplate(path_);
    // Port 1 / Device 1 / Folder 1 / Folder 2 (inside 1), items in the device and in folder 2,
    // and a parameterized template with one item.
    Insert("Ports", "(ID, ParentID, Name, Sequence) VALUES (1, 1, 'COM', 0)", 1);
    Insert("Devices", "(ID, ParentID, Name, Sequence) VALUES (1, 1, 'PLC', 0)", 1);
    Insert("Folders", "(ID, ParentID, Name, Sequence) VALUES (1, 1, 'Area', 0)", 1);
    Insert("Folders", "(ID, ParentID, RecursiveParentID, Name, Sequence) VALUES (2, 1, 1, 'Line', 0)", 2);
    Insert("DataItemsRoot", "(ID, ParentID, Name, Sequence) VALUES (1, 1, 'Status', 0)", 1);
    Insert("DataItems", "(ID, ParentID, Name, Sequence, Simulate, SimulationSignal) VALUES (1, 2, 'Level', 0, -1, 106)",
           1);
    Insert("Template2FoldersRoot", "(ID, ParentID, Name, Sequence) VALUES (1, 1, 'Pump', 0)", 1);
    Insert("Template2DataItemsRoot", "(ID, ParentID, Name, Sequence) VALUES (1, 1, 'Speed', 0)", 1);
    SetText("FileName", path_, REG_SZ, "Configuration");
    ASSERT_EQ((CreateComObject<CQuarnelConfiguration, IKeldaConfiguration>(&configuration_)), S_OK);
    ASSERT_EQ((CreateComObject<CTestComponent, IKeldaComponent>(&component_)), S_OK);
    ASSERT_EQ(configuration_->SetComponent(component_), S_OK);
    ASSERT_EQ(Load(path_, FALSE), S_OK);
  }
  void TearDown() override { configuration_->SetComponent(nullptr); }

  void Insert(const std::string& table, const std::string& values, long id) {
    Write(path_, "INSERT INTO [" + table + "] " + values);
    MarkChanged(path_, table, id);
  }
  HRESULT Load(const std::string& path, BOOL incremental) {
    EXPECT_EQ(configuration_->SetIncrementalLoad(incremental), S_OK);
    CComQIPtr<IPersistFile> file(configuration_);
    return file->Load(platform::text::ToWide(path).c_str(), 0);
  }
  // Reloads what the check asks for; the answer.
  DWORD Reload() {
    DWORD answer = 0;
    EXPECT_EQ(configuration_->CheckForUpdate(&answer), S_OK);
    if (answer != 0) {
      LPWSTR path = nullptr;
      component_->GetDatabasePath(&path);
      EXPECT_EQ(Load(platform::text::ToUtf8(path), answer == 1), S_OK);
      CoTaskMemFree(path);
    }
    return answer;
  }
  CComPtr<IKeldaMemoryAS> Space() {
    CComPtr<IKeldaAddressSpace> space;
    configuration_->GetAddressSpace(&space);
    return CComQIPtr<IKeldaMemoryAS>(space);
  }
  CComPtr<IKeldaMemoryBranch> Branch(LPCWSTR itemID) {
    CComPtr<IKeldaMemoryBranch> branch;
    Space()->FindBranch(itemID, &branch);
    return branch;
  }
  CComPtr<IKeldaMemoryLeaf> Leaf(LPCWSTR itemID) {
    CComPtr<IKeldaMemoryLeaf> leaf;
    Space()->FindLeaf(itemID, &leaf);
    return leaf;
  }

  TempRegistry registry_;
  TempFolder folder_;
  std::string path_;
  CComPtr<IKeldaConfiguration> configuration_;
  CComPtr<IKeldaComponent> component_;
};

TEST_F(AddressSpaceExchangeTest, AFullExchangeBuildsTheTreeAndRegistersTemplateRoots) {
  EXPECT_TRUE(Branch(L"COM.PLC.Area.Line"));
  EXPECT_TRUE(Leaf(L"COM.PLC.Status"));
  CComQIPtr<IKeldaMemoryDataItem> level(Leaf(L"COM.PLC.Area.Line.Level"));
  ASSERT_TRUE(level);
  CComPtr<IKeldaSignal> signal;
  EXPECT_EQ(level->GetSimulationSignal(&signal), S_OK);
  EXPECT_NE(signal, nullptr);
  CComPtr<IKeldaClassBranch> pump;
  EXPECT_EQ(Space()->GetClassBranch(L"Template2FoldersRoot", 1, &pump), S_OK);

  // A full reload of the same address space registers its template roots again.
  EXPECT_EQ(Load(path_, FALSE), S_OK);
  EXPECT_TRUE(Leaf(L"COM.PLC.Area.Line.Level"));
  pump.Release();
  EXPECT_EQ(Space()->GetClassBranch(L"Template2FoldersRoot", 1, &pump), S_OK);
}

TEST_F(AddressSpaceExchangeTest, ChangedRowsRefreshInPlaceAndARenameKeepsTheSubtree) {
  CComPtr<IKeldaMemoryBranch> area = Branch(L"COM.PLC.Area");
  CComPtr<IKeldaMemoryBranch> device = Branch(L"COM.PLC");
  ASSERT_TRUE(area && device);

  // Same name, other columns: the same node. Only the parent changed: it stays where it was.
  Write(path_, "INSERT INTO Devices (ID, ParentID, Name, Sequence) VALUES (2, 1, 'Other', 0)");
  MarkChanged(path_, "Devices", 2);
  Write(path_, "UPDATE Folders SET Simulate = -1, ParentID = 2 WHERE ID = 1");
  MarkChanged(path_, "Folders", 1);
  EXPECT_EQ(Reload(), 1u);
  EXPECT_EQ(Branch(L"COM.PLC.Area"), area);
  CComQIPtr<IKeldaMemoryFolder> folder(area);
  LONG simulate = 0;
  folder->GetSimulate(&simulate);
  EXPECT_EQ(simulate, 1);
  EXPECT_FALSE(Branch(L"COM.Other.Area"));

  // A renamed device: a new node that carries the whole subtree; the old path is gone.
  Write(path_, "UPDATE Devices SET Name = 'Boiler' WHERE ID = 1");
  MarkChanged(path_, "Devices", 1);
  EXPECT_EQ(Reload(), 1u);
  CComPtr<IKeldaMemoryBranch> renamed = Branch(L"COM.Boiler");
  ASSERT_TRUE(renamed);
  EXPECT_NE(renamed, device);
  EXPECT_FALSE(Branch(L"COM.PLC"));
  EXPECT_EQ(Branch(L"COM.Boiler.Area"), area);
  EXPECT_TRUE(Leaf(L"COM.Boiler.Status"));
  EXPECT_TRUE(Leaf(L"COM.Boiler.Area.Line.Level"));
  // Rows added later under the renamed device find it.
  Write(path_, "INSERT INTO DataItemsRoot (ID, ParentID, Name, Sequence) VALUES (2, 1, 'Alarm', 0)");
  MarkChanged(path_, "DataItemsRoot", 2);
  EXPECT_EQ(Reload(), 1u);
  EXPECT_TRUE(Leaf(L"COM.Boiler.Alarm"));
}

TEST_F(AddressSpaceExchangeTest, DeletionsAreAllAppliedAlsoPastRowsTheRuntimeNeverLoaded) {
  // Created and deleted between two checks, then two real deletions in the same window.
  Write(path_, "INSERT INTO DataItemsRoot (ID, ParentID, Name, Sequence) VALUES (5, 1, 'Brief', 0)");
  MarkChanged(path_, "DataItemsRoot", 5);
  DeleteRow(path_, "DataItemsRoot", 5);
  DeleteRow(path_, "DataItemsRoot", 1);
  DeleteRow(path_, "Template2FoldersRoot", 1);
  CComPtr<IKeldaMemoryLeaf> status = Leaf(L"COM.PLC.Status");
  ASSERT_TRUE(status);
  EXPECT_EQ(Reload(), 1u);
  EXPECT_FALSE(Leaf(L"COM.PLC.Status"));
  EXPECT_FALSE(Leaf(L"COM.PLC.Brief"));
  CComPtr<IKeldaClassBranch> pump;
  EXPECT_EQ(Space()->GetClassBranch(L"Template2FoldersRoot", 1, &pump), E_FAIL);

  // A deleted device takes its subtree out of the browsable tree at once.
  RunDirect(path_, "PRAGMA foreign_keys=ON; DELETE FROM Devices WHERE ID = 1;"
                   "INSERT INTO DeletedObjects (TableID, ID) VALUES (6, 1);"
                   "UPDATE IDSequences SET ID = (SELECT MAX(Sequence) + 1 FROM DeletedObjects) "
                   "WHERE SeqName = '$Del$Devices';");
  EXPECT_EQ(Reload(), 1u);
  EXPECT_FALSE(Branch(L"COM.PLC"));
  EXPECT_FALSE(Leaf(L"COM.PLC.Area.Line.Level"));
  EXPECT_TRUE(Branch(L"COM"));
}

TEST_F(AddressSpaceExchangeTest, AFolderWhoseEnclosingFolderComesLaterInTheWindowWaitsForIt) {
  // The enclosing folder is created after its child (higher change number), then a missing one.
  Write(path_,
        "INSERT INTO Folders (ID, ParentID, Name, Sequence) VALUES (9, 1, 'Outer', 0);"
        "INSERT INTO Folders (ID, ParentID, RecursiveParentID, Name, Sequence) VALUES (8, 1, 9, 'Inner', 0);");
  MarkChanged(path_, "Folders", 8);
  MarkChanged(path_, "Folders", 9);
  EXPECT_EQ(Reload(), 1u);
  EXPECT_TRUE(Branch(L"COM.PLC.Outer.Inner"));

  // An enclosing folder that never comes skips the row alone: the tables after it load, and the
  // next check finds nothing left to do.
  RunDirect(path_,
            "PRAGMA foreign_keys=OFF;"
            "INSERT INTO Folders (ID, ParentID, RecursiveParentID, Name, Sequence) VALUES (7, 1, 99, 'Lost', 0);");
  MarkChanged(path_, "Folders", 7);
  Insert("DataItems", "(ID, ParentID, Name, Sequence) VALUES (2, 9, 'Flow', 0)", 2);
  EXPECT_EQ(Reload(), 1u);
  EXPECT_FALSE(Branch(L"COM.PLC.Lost"));
  EXPECT_TRUE(Leaf(L"COM.PLC.Outer.Flow"));
  EXPECT_EQ(Reload(), 0u);
}

// A skipped row is read again once it changes; a folder that comes back brings the subtree that
// was skipped with it, although none of those rows changed.
TEST_F(AddressSpaceExchangeTest, ASkippedFolderMadeGoodBringsItsSubtreeBack) {
  Insert("Folders", "(ID, ParentID, Name, Sequence) VALUES (3, 1, 'Zone#2', 0)", 3);
  Insert("Folders", "(ID, ParentID, RecursiveParentID, Name, Sequence) VALUES (4, 1, 3, 'Pump', 0)", 4);
  Insert("DataItems", "(ID, ParentID, Name, Sequence) VALUES (2, 4, 'Speed', 0)", 2);
  EXPECT_EQ(Reload(), 1u);
  EXPECT_FALSE(Branch(L"COM.PLC.Zone#2"));
  EXPECT_EQ(Reload(), 0u);

  Write(path_, "UPDATE Folders SET Name = 'Zone 2' WHERE ID = 3");
  MarkChanged(path_, "Folders", 3);
  EXPECT_EQ(Reload(), 1u);
  EXPECT_TRUE(Leaf(L"COM.PLC.Zone 2.Pump.Speed"));
  EXPECT_TRUE(Leaf(L"COM.PLC.Area.Line.Level")) << "what was loaded stays";
}

// A change counter left NULL (a database edited by hand) reads as 0, nothing handed out: the table loads in
// full, and once the counter is written again the rows it numbers load as changes.
TEST_F(AddressSpaceExchangeTest, ATableWhoseChangeCounterIsNullLoadsAndLaterChangesFollow) {
  RunDirect(path_, "UPDATE IDSequences SET ID = NULL WHERE SeqName = '$DataItemsRoot'");
  ASSERT_EQ(Load(path_, FALSE), S_OK);
  EXPECT_TRUE(Leaf(L"COM.PLC.Status"));
  EXPECT_EQ(Reload(), 0u);

  Write(path_, "UPDATE IDSequences SET ID = 1 WHERE SeqName = '$DataItemsRoot'");
  Insert("DataItemsRoot", "(ID, ParentID, Name, Sequence) VALUES (2, 1, 'Alarm', 0)", 2);
  EXPECT_EQ(Reload(), 1u);
  EXPECT_TRUE(Leaf(L"COM.PLC.Alarm"));
  Write(path_, "UPDATE DataItemsRoot SET Name = 'Trip' WHERE ID = 2");
  MarkChanged(path_, "DataItemsRoot", 2);
  EXPECT_EQ(Reload(), 1u);
  EXPECT_TRUE(Leaf(L"COM.PLC.Trip"));
}

TEST_F(AddressSpaceExchangeTest, AnotherDatabaseNamedByFileNameReloadsEverything) {
  const std::string other = folder_.File("Other.mdb");
  CopyTemplate(other);
  Write(other, "INSERT INTO Ports (ID, ParentID, Name, Sequence) VALUES (1, 1, 'Serial', 1)");
  SetText("FileName", other, REG_SZ, "Configuration");
  EXPECT_EQ(Reload(), 2u);
  EXPECT_TRUE(Branch(L"Serial"));
  EXPECT_FALSE(Branch(L"COM"));
  EXPECT_FALSE(Leaf(L"COM.PLC.Status"));
  EXPECT_EQ(Reload(), 0u);
}

TEST_F(AddressSpaceExchangeTest, ThePortSettingsBranchIsRegisteredOnceAndOutlivesFullReloads) {
  for (int load = 0; load < 2; ++load) {
    CComPtr<IKeldaClassBranch> settings;
    ASSERT_EQ(Space()->GetClassBranch(L"", kPortSettingsClassId, &settings), S_OK) << load;
    EXPECT_TRUE(CComQIPtr<IKeldaPortClassBranch>(settings)) << load;
    CComPtr<IKeldaClassBranch> other;
    EXPECT_EQ(Space()->GetClassBranch(L"", kPortSettingsClassId - 1, &other), E_FAIL);
    EXPECT_EQ(Space()->GetClassBranch(L"Ports", kPortSettingsClassId, &other), E_FAIL);
    EXPECT_TRUE(Leaf(L"COM.BaudRate")) << load;
    EXPECT_EQ(Load(path_, FALSE), S_OK);
  }
}

// Every row becomes the product's node of its table, filled from its columns and the objects they name.
TEST_F(AddressSpaceExchangeTest, RowsBecomeProductNodesWithTheirSettings) {
  Write(path_,
        "UPDATE Ports SET TransmissionMode = 1, FileName = '/dev/ttyS4', BaudRate = 9600 WHERE ID = 1;"
        "UPDATE Devices SET Address = 17, Type = 0, Parameters = 2, ReadTimeout = 750, UseTemplateParam = -1,"
        " TemplateIDParam = 1, StartingAddressBase = 100 WHERE ID = 1;"
        "UPDATE DataItemsRoot SET LocationType = 4, ModbusType = 4, StartingAddress = 7, UseConversion = -1,"
        " Conversion = 1 WHERE ID = 1;"
        "UPDATE Template2DataItemsRoot SET LocationType = 3, ModbusType = 3, StartingAddressOffset = 5 WHERE ID = 1;");
  ASSERT_EQ(Load(path_, FALSE), S_OK);

  CComQIPtr<IQuarnelPort> port(Branch(L"COM"));
  ASSERT_TRUE(port);
  LONG mode = 0;
  EXPECT_EQ(port->GetTransmissionMode(&mode), S_OK);
  EXPECT_EQ(mode, 1);

  CComQIPtr<IQuarnelDevice> device(Branch(L"COM.PLC"));
  ASSERT_TRUE(device);
  BYTE address = 0;
  LONG timeout = 0;
  WORD count = 0, gap = 0, block = 0;
  EXPECT_EQ(device->GetSlaveAddress(&address), S_OK);
  EXPECT_EQ(address, 17);
  EXPECT_EQ(device->GetReadTimeout(&timeout), S_OK);
  EXPECT_EQ(timeout, 750);
  // A custom model reads its limits from the "Ideal" parameters row.
  EXPECT_EQ(device->GetReadLimits(kRegisterHoldingRegisters, &count, &gap, &block), S_OK);
  EXPECT_EQ(count, 127);

  CComQIPtr<IQuarnelDataItem> status(Leaf(L"COM.PLC.Status"));
  ASSERT_TRUE(status);
  WORD start = 0;
  DWORD registers = 0;
  EXPECT_EQ(status->GetStartingAddress(&start), S_OK);
  EXPECT_EQ(start, 7);
  EXPECT_EQ(status->GetRegisterCount(&registers), S_OK);
  EXPECT_EQ(registers, 2u);
  CComPtr<IKeldaConversion> conversion;
  EXPECT_EQ(CComQIPtr<IKeldaMemoryDataItem>(status)->GetConversion(&conversion), S_OK);
  EXPECT_TRUE(conversion);

  // The device shows the parameterized template, counted from its base.
  CComQIPtr<ITessalyClassBranch2DataItem> speed(Leaf(L"COM.PLC.Speed"));
  ASSERT_TRUE(speed);
  WORD base = 0;
  EXPECT_EQ(CComQIPtr<ITessalyParameterizedFolder>(device)->GetStartingAddressBase(&base), S_OK);
  EXPECT_EQ(base, 100);
  EXPECT_EQ(speed->GetStartingAddress(&start), S_OK);
  EXPECT_EQ(start, 5);
}

// A NULL reads as zero, also where the column has a default: a NULL Conversion is no conversion (a
// default of 1 would make the item convert to float), a NULL ReadTimeout waits 0 ms.
TEST_F(AddressSpaceExchangeTest, ANullReadsAsZeroNotAsTheColumnsDefault) {
  Write(path_,
        "UPDATE Devices SET ReadTimeout = NULL, Parameters = NULL WHERE ID = 1;"
        "UPDATE DataItemsRoot SET UseConversion = -1, Conversion = NULL WHERE ID = 1;");
  ASSERT_EQ(Load(path_, FALSE), S_OK);
  CComQIPtr<IQuarnelDevice> device(Branch(L"COM.PLC"));
  ASSERT_TRUE(device);
  LONG timeout = -1;
  EXPECT_EQ(device->GetReadTimeout(&timeout), S_OK);
  EXPECT_EQ(timeout, 0);
  CComQIPtr<IKeldaMemoryDataItem> status(Leaf(L"COM.PLC.Status"));
  ASSERT_TRUE(status);
  CComPtr<IKeldaConversion> conversion;
  status->GetConversion(&conversion);
  EXPECT_FALSE(conversion);
}

}  // namespace
}  // namespace quarnel::test
