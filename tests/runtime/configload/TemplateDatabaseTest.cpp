// The template database as both programs meet it: every table read back through the runtime's
// records by position and through the COLUMNS rowset with the default texts, and every row a
// new database starts with.

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/oledb/Command.h"
#include "platform/oledb/DynamicAccessor.h"
#include "platform/oledb/Restrictions.h"
#include "runtime/configload/AddressSpaceAccessors.h"
#include "runtime/configload/ConfigurationAccessors.h"
#include "runtime/configload/ConfigurationSources.h"
#include "tests/platform/oledb/OleDbTestSupport.h"
#include "tests/support/BuildTree.h"

namespace quarnel::test {
namespace {

// Column names in stored order, each with its Jet default text after "=" when it has one.
std::string DataItemColumns(bool offset) {
  // The flag changes one column and leaves its place in the order alone: StartingAddressOffset=0
  // stands where StartingAddress=1 would. Wrapping the first literal in std::string makes the +
  // signs string concatenation, since two bare literals can't be added.
  return std::string(
             "ID=0 ParentID=0 Name=\"NewDataItem\" Sequence=0 Monitor=0 Simulate=0 SimulationSignal Vector=0 "
             "VectorLowerBound=0 VectorNumElements=20 Manual=0 ManualValue UseConversion=1 Conversion=1 EUUnits "
             "Description CloseLabel OpenLabel DefDisplay FgColor=0 BkColor=0 Blink=0 BMPFile SoundFile HTMLFile "
             "AVIFile LocationType=4 ") +
         (offset ? "StartingAddressOffset=0" : "StartingAddress=1") +
         " BitField=0 BitNumber=0 BitCount=1 ModbusType=7 DataLength=10 GenerateAlarms=0 MessagePrefix "
         "DigitalAlarmDefinition LimitAlarmDefinition";
}

std::string DeviceParameterColumns() {
  // The regular run of DiagnosticCode columns is generated below; the rest is written out. Stored
  // order matters, so WordSwap and SwapBits must be appended after that run.
  std::string columns =
      "ID=0 ParentID=0 Name=\"New Device Parameters\" Sequence=0 ReadCoilStatus_MaxCoils=0 "
      "ReadInputStatus_MaxInputs=0 ReadHoldingRegisters_MaxRegisters=0 ReadInputRegisters_MaxRegisters=0 "
      "Program484_Supported=0 Poll484_Supported=0 ProgramGeneral_Supported=0 PollGeneral_Supported=0 "
      "ForceMultipleCoils_MaxCoils=0 LoadMultipleRegisters_MaxRegisters=0 Program_BufferSize=0 "
      "ExtendedMemorySize=0";
  // Adds 21 columns with two-digit numbers: code 7 gives DiagnosticCode07=0 and code 20 gives
  // DiagnosticCode20=0.
  for (int code = 0; code <= 20; ++code) columns += " DiagnosticCode" + std::string(code < 10 ? "0" : "") + std::to_string(code) + "=0";
  return columns + " WordSwap=0 SwapBits=0";
}

const std::map<std::string, std::string>& ExpectedColumns() {
  // Built once, on the first call, and returned by reference afterwards. The map sorts its keys,
  // so tables are checked in name order whatever the order of the assignments here.
  static const std::map<std::string, std::string> tables = [] {
    std::map<std::string, std::string> t;
    for (const char* root : {"AddressSpaceRoot", "ConversionsRoot", "DeviceParametersRoot", "SimulationSignalsRoot",
                             "AlarmDefinitionsRoot", "TemplatesRoot"})
      t[root] = "ID=0 ParentID=0 Name Sequence=0";
    // After C++ unescaping, the file name default reads "\\.\COM1" with its quotation marks. They
    // belong to the default text, though not to the value a new row receives.
    t["Ports"] =
        "ID=0 ParentID=0 Name=\"NewPort\" Sequence=0 Simulate=0 TransmissionMode=1 FileName=\"\\\\.\\COM1\" "
        "BaudRate=9600 ByteSize=8 OutxCtsFlow=0 ParityChecking=0 ParityScheme=0 RtsControl=0 StopBits=2";
    // Parameters and the two template IDs carry no "=", so the column must report no default at
    // all. No and 0 aren't interchangeable here either, because texts are compared, not the values
    // they stand for.
    t["Devices"] =
        "ID=0 ParentID=0 Name=\"NewDevice\" Sequence=0 Simulate=0 Address=1 Type=7 Parameters ReadTimeout=1000 "
        "WriteTimeout=1000 TimeoutsToSuspend=3 SuspendPeriod=60000 MaxMergeBits=160 MaxMergeWords=5 "
        "UseTemplateSimple=No TemplateIDSimple UseTemplateParam=No TemplateIDParam StartingAddressBase=0";
    t["Folders"] =
        "ID=0 ParentID=0 RecursiveParentID Name=\"NewFolder\" Sequence=0 Simulate=No UseTemplateSimple=No "
        "TemplateIDSimple UseTemplateParam=No TemplateIDParam StartingAddressBase=0";
    for (const char* items : {"DataItemsRoot", "DataItems", "Template1DataItemsRoot", "Template1DataItems"})
      t[items] = DataItemColumns(false);
    // Both parameterized tables store an address offset, so they get the other variant of the data
    // item columns.
    t["Template2DataItemsRoot"] = t["Template2DataItems"] = DataItemColumns(true);
    t["Conversions"] =
        "ID=0 ParentID=0 Name=\"New Conversion\" Sequence=0 Type=1 LowEU=0 HighEU=100 LowIR=0 HighIR=10000 "
        "Clamping=1 LowClamp=0 HighClamp=100";
    t["DeviceParameters"] = DeviceParameterColumns();
    t["SimulationSignals"] =
        "ID=0 ParentID=0 Name=\"New Signal\" Sequence=0 Type=4 Position=0 Amplitude=1 Period=1 Phase=0 "
        "Ratio=0.333333333333333 NumSteps=3";
    std::string limit =
        "ID=0 ParentID=0 Name=\"New Limit Alarm Definition\" Sequence=0 UpdateRate=5 ReturnToNormalEnable=0 "
        "ReturnToNormalMessageBody=\"Return to Normal\" Deadband=1";
    // The first entry names std::tuple and so fixes the element type; the others can then be plain
    // braces. Each level appends five columns: Lo, for instance, adds LoEnable=1, LoValue=10,
    // LoMessageBody="Lo Level Alarm", LoSeverity=500 and LoAckRequired=1. The order LoLo, Lo, Hi,
    // HiHi is the stored column order.
    for (const auto& [level, value, severity] :
         {std::tuple{"LoLo", "0", "850"}, {"Lo", "10", "500"}, {"Hi", "90", "500"}, {"HiHi", "100", "850"}})
      limit += std::string(" ") + level + "Enable=1 " + level + "Value=" + value + " " + level +
               "MessageBody=\"" + level + " Level Alarm\" " + level + "Severity=" + severity + " " + level +
               "AckRequired=1";
    t["LimitAlarmDefinitions"] = limit;
    t["DigitalAlarmDefinitions"] =
        "ID=0 ParentID=0 Name=\"New Digital Alarm Definition\" Sequence=0 UpdateRate=5 ReturnToNormalEnable=0 "
        "ReturnToNormalMessageBody=\"Return to Normal\" Enable=1 AlarmValue=1 MessageBody=\"Digital Alarm\" "
        "Severity=500 AckRequired=1";
    t["Template1FoldersRoot"] = "ID=0 ParentID=0 Name=\"New Simple Template\" Sequence=0 Description";
    t["Template2FoldersRoot"] = "ID=0 ParentID=0 Name=\"New Parameterized Template\" Sequence=0 Description";
    t["Template1Folders"] = t["Template2Folders"] = "ID=0 ParentID=0 RecursiveParentID Name=\"NewFolder\" Sequence=0 Simulate=No";
    t["IntrinsicConversions"] = "ID=0 ParentID=0";
    // Now() is compared as the text of an expression. It isn't evaluated, so the expectation
    // doesn't depend on the time of the run.
    t["DeletedObjects"] = "Sequence TimeStamp=Now() TableID=0 ID=0";
    t["IDSequences"] = "SeqName ID=0";
    t["TableIDs"] = "ID TableName";
    t["DBVersions"] = "DatabaseID MajorVerNumber MinorVerNumber Description InfoOnly=0";
    return t;
  }();
  return tables;
}

// Each test gets its own fixture with the template already open. Tests that write must work on a
// copy, because the other tests expect the template's exact rows.
class TemplateDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The session is opened on the data source, so this has to succeed first. A fatal failure in
    // SetUp makes the framework skip the test body.
    ASSERT_EQ(OpenJetDataSource(platform::text::ToWide(FromBuildFolder(QUARNEL_TEMPLATE_DATABASE)), dataSource_), S_OK);
    ASSERT_EQ(session_.Open(dataSource_), S_OK);
  }

  // Every row of a table through a record, in ID order.
  template <class TRecord>
  std::vector<TRecord> ReadAll(const char* table, const char* order = "ID") {
    // The checks in this function are EXPECT, not ASSERT: a fatal assertion needs a function
    // returning void, and this one returns the rows. Callers therefore assert the size themselves
    // before they index into the result.
    std::vector<TRecord> rows;
    CCommand<CAccessor<TRecord>> command;
    // The brackets let any table or column name through, even one that is also an SQL word.
    // Ordering the rows makes the exact comparisons in the tests repeatable; tables without a
    // unique ID per row pass another column.
    const std::string text = std::string("SELECT * FROM [") + table + "] ORDER BY [" + order + "]";
    EXPECT_EQ(command.Open(session_, text.c_str()), S_OK) << table;
    // Kept outside the loop so that the reason for stopping can be checked afterwards. The cast
    // copies just the record part of the command, because the next MoveNext fills the same buffer
    // again.
    HRESULT hr;
    while ((hr = command.MoveNext()) == S_OK) rows.push_back(static_cast<const TRecord&>(command));
    // Any other result means the read broke off early, and the rows gathered so far would look
    // like a complete table.
    EXPECT_EQ(hr, DB_S_ENDOFROWSET) << table;
    return rows;
  }

  // Members are destroyed in reverse order: the session goes before its data source, and the
  // registry outlives both.
  TempRegistry registry_;
  CDataSource dataSource_;
  CSession session_;
};

TEST_F(TemplateDatabaseTest, EveryTableHasItsColumnsInStoredOrderWithTheirDefaultTexts) {
  for (const auto& [table, expected] : ExpectedColumns()) {
    CColumns columns;
    const std::wstring name = platform::text::ToWide(table);
    // The two null restrictions leave catalog and schema open; only the table name narrows the
    // rowset.
    ASSERT_EQ(columns.Open(session_, nullptr, nullptr, name.c_str()), S_OK) << table;
    // Keyed by ordinal, so the joined text follows the stored order even if the rowset delivers
    // its rows in another one.
    std::map<LONG, std::string> byOrdinal;
    while (columns.MoveNext() == S_OK) {
      std::string column = platform::text::ToUtf8(columns.m_szColumnName);
      // The flag tells a column without a default from one whose default is empty: the first
      // yields the bare name, the second the name followed by "=".
      if (columns.m_bColumnHasDefault) column += "=" + platform::text::ToUtf8(columns.m_szColumnDefault);
      byOrdinal[columns.m_nOrdinalPosition] = column;
    }
    std::string actual;
    for (const auto& [ordinal, column] : byOrdinal) actual += (actual.empty() ? "" : " ") + column;
    // One comparison covers names, order, defaults and count. A missing or additional column
    // changes the text, as would a read that stopped early.
    EXPECT_EQ(actual, expected) << table;
  }
}

TEST_F(TemplateDatabaseTest, NewRowsTakeTheDefaultsAtTheOrdinalsTheRuntimeBinds) {
  // A copy of the template, with rows inserted as the configurator does: only the columns it names.
  TempFolder folder;
  const std::string copy = folder.File("Copy.mdb");
  ASSERT_EQ(platform::oledb::CDatabaseFile::Copy(platform::text::ToWide(FromBuildFolder(QUARNEL_TEMPLATE_DATABASE)),
                                                 platform::text::ToWide(copy)),
            S_OK);
  RunDirect(copy,
            "PRAGMA foreign_keys=ON;"
            "INSERT INTO Ports (ID, ParentID, Name, Sequence) VALUES (1, 1, 'P', 1);"
            "INSERT INTO Devices (ID, ParentID, Name, Sequence) VALUES (1, 1, 'D', 1);"
            "INSERT INTO Folders (ID, ParentID, Name, Sequence) VALUES (1, 1, 'F', 1);"
            "INSERT INTO DataItems (ID, ParentID, Name, Sequence) VALUES (1, 1, 'I', 1);"
            "INSERT INTO Template2FoldersRoot (ID, ParentID, Name, Sequence) VALUES (1, 1, 'T', 1);"
            "INSERT INTO Template2DataItemsRoot (ID, ParentID, Name, Sequence) VALUES (1, 1, 'I', 1);");
  // SetUp left the fixture on the template. Both data source and session must move to the copy, or
  // ReadAll would go on reading the template, where these tables are empty.
  dataSource_.Close();
  ASSERT_EQ(OpenJetDataSource(platform::text::ToWide(copy), dataSource_), S_OK);
  ASSERT_EQ(session_.Open(dataSource_), S_OK);

  const auto ports = ReadAll<CPortsAccessor>("Ports");
  // Fatal, because the lines below index the first row.
  ASSERT_EQ(ports.size(), 1u);
  // The value has lost the quotation marks that the default text carries in the COLUMNS rowset.
  EXPECT_STREQ(ports[0].m_FileName, "\\\\.\\COM1");
  EXPECT_EQ(ports[0].m_TransmissionMode, 1);
  EXPECT_EQ(ports[0].m_BaudRate, 9600);
  EXPECT_EQ(ports[0].m_ByteSize, 8);
  EXPECT_EQ(ports[0].m_StopBits, 2);

  const auto devices = ReadAll<CDevicesAccessor>("Devices");
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0].m_Type, 7);
  // Parameters has no default, so a row that doesn't name it holds null. Null shows in the status
  // member, not in the value.
  EXPECT_EQ(devices[0].m_ParametersStatus, DBSTATUS_S_ISNULL);
  EXPECT_EQ(devices[0].m_SuspendPeriod, 60000);
  EXPECT_EQ(devices[0].m_MaxMergeBits, 160);
  EXPECT_EQ(devices[0].m_MaxMergeWords, 5);
  // The default text No arrives as 0 in the record.
  EXPECT_EQ(devices[0].m_UseTemplateSimple, 0);

  const auto folders = ReadAll<CRecursiveTemplateFoldersAccessor>("Folders");
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_EQ(folders[0].m_RecursiveParentIDStatus, DBSTATUS_S_ISNULL);
  EXPECT_EQ(folders[0].m_TemplateIDSimpleStatus, DBSTATUS_S_ISNULL);
  EXPECT_EQ(folders[0].m_TemplateIDParamStatus, DBSTATUS_S_ISNULL);

  const auto items = ReadAll<CDataItemsAccessor>("DataItems");
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].m_SimulationSignalStatus, DBSTATUS_S_ISNULL);
  // The default text is 1, yet the record reads VARIANT_TRUE, which is -1. Comparing with 1 would
  // fail.
  EXPECT_EQ(items[0].m_UseConversion, VARIANT_TRUE);
  EXPECT_EQ(items[0].m_Conversion, 1);
  // Value and status are both checked: 1 is a real reference to the conversion with that ID,
  // whereas the simulation signal and limit alarm references start as null.
  EXPECT_EQ(items[0].m_ConversionStatus, DBSTATUS_S_OK);
  EXPECT_EQ(items[0].m_VectorNumElements, 20);
  EXPECT_EQ(items[0].m_LocationType, 4);
  EXPECT_EQ(items[0].m_Address.m_StartingAddress, 1);
  EXPECT_EQ(items[0].m_BitCount, 1);
  EXPECT_EQ(items[0].m_ModbusType, 7);
  EXPECT_EQ(items[0].m_DataLength, 10);
  EXPECT_EQ(items[0].m_LimitAlarmDefinitionStatus, DBSTATUS_S_ISNULL);

  // Same column position as in DataItems but a different record, whose address part is an offset.
  // Its default is 0, where a plain data item starts at 1.
  const auto offsets = ReadAll<CTessalyClassBranch2DataItemsAccessor>("Template2DataItemsRoot");
  ASSERT_EQ(offsets.size(), 1u);
  EXPECT_EQ(offsets[0].m_Address.m_StartingAddressOffset, 0);
  EXPECT_EQ(offsets[0].m_LocationType, 4);
}

TEST_F(TemplateDatabaseTest, TheRelationshipsRefuseWhatTheyProtectAndCascadeDeletions) {
  TempFolder folder;
  const std::string copy = folder.File("Copy.mdb");
  ASSERT_EQ(platform::oledb::CDatabaseFile::Copy(platform::text::ToWide(FromBuildFolder(QUARNEL_TEMPLATE_DATABASE)),
                                                 platform::text::ToWide(copy)),
            S_OK);
  const auto refused = [&copy](const std::string& sql) {
    sqlite3* db = nullptr;
    sqlite3_open(copy.c_str(), &db);
    const int rc = sqlite3_exec(db, ("PRAGMA foreign_keys=ON;" + sql).c_str(), nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return rc != SQLITE_OK;
  };
  // The template has no data items, so none of them can be what protects conversion 1.
  // IntrinsicConversions holds a row with ID 1 and none for 103, which may be deleted.
  EXPECT_TRUE(refused("DELETE FROM Conversions WHERE ID = 1"));
  EXPECT_FALSE(refused("DELETE FROM Conversions WHERE ID = 103"));
  // The only possible parent is root row 1, so parent 7 has nothing to refer to.
  EXPECT_TRUE(refused("INSERT INTO Ports (ID, ParentID, Name, Sequence) VALUES (1, 7, 'P', 1)"));
  // This and the next check use a valid parent and a free ID, leaving the name as the reason for
  // refusal: first empty, then 51 characters long.
  EXPECT_TRUE(refused("INSERT INTO Ports (ID, ParentID, Name, Sequence) VALUES (1, 1, '', 1)"));
  EXPECT_TRUE(refused("INSERT INTO Ports (ID, ParentID, Name, Sequence) VALUES (1, 1, '" + std::string(51, 'x') +
                      "', 1)"));
  // Sets up the rows for the checks that follow. Device 1 uses parameters 2, folder 2 lies inside
  // folder 1 under the same name F, and item 1 belongs to folder 2. All five inserts must succeed
  // for the result to be false.
  EXPECT_FALSE(refused(
      "INSERT INTO Ports (ID, ParentID, Name, Sequence) VALUES (1, 1, 'P', 1);"
      "INSERT INTO Devices (ID, ParentID, Name, Sequence, Parameters) VALUES (1, 1, 'NewDevice', 1, 2);"
      "INSERT INTO Folders (ID, ParentID, Name, Sequence) VALUES (1, 1, 'F', 1);"
      "INSERT INTO Folders (ID, ParentID, RecursiveParentID, Name, Sequence) VALUES (2, 1, 1, 'F', 2);"
      "INSERT INTO DataItems (ID, ParentID, Name, Sequence) VALUES (1, 2, 'I', 1);"));
  // The ID is new and the parent exists; what collides is the name, already taken by device 1
  // under the same port.
  EXPECT_TRUE(refused("INSERT INTO Devices (ID, ParentID, Name, Sequence) VALUES (2, 1, 'NewDevice', 2)"));
  // Refused because device 1 refers to these parameters.
  EXPECT_TRUE(refused("DELETE FROM DeviceParameters WHERE ID = 2"));
  // Folder 2 exists, but signal 112 doesn't: the template's signal IDs go from 111 to 114.
  EXPECT_TRUE(refused("INSERT INTO DataItems (ID, ParentID, Name, Sequence, SimulationSignal) VALUES (2, 2, 'J', 2, 112)"));
  // Deleting the port has to reach down through the device and both nested folders to the item.
  EXPECT_FALSE(refused("DELETE FROM Ports WHERE ID = 1"));
  // Counts can't be negative, so a sum of 0 proves all three tables empty. Before the deletion it
  // was 1 + 2 + 1 = 4.
  EXPECT_EQ(QueryDirect(copy, "SELECT (SELECT COUNT(*) FROM Devices) + (SELECT COUNT(*) FROM Folders) + "
                              "(SELECT COUNT(*) FROM DataItems)"),
            "0");
}

TEST_F(TemplateDatabaseTest, TheConfigurationTablesHoldTheTemplateRows) {
  const auto conversions = ReadAll<CConversionsAccessor>("Conversions");
  ASSERT_EQ(conversions.size(), 3u);
  std::ostringstream text;
  for (const auto& c : conversions)
    text << c.m_ID << ' ' << c.m_Name << ' ' << c.m_Sequence << ' ' << c.m_Type << ' ' << c.m_LowEU << ' '
         << c.m_HighEU << ' ' << c.m_LowIR << ' ' << c.m_HighIR << ' ' << c.m_Clamping << ' ' << c.m_LowClamp << ' '
         << c.m_HighClamp << ';';
  EXPECT_EQ(text.str(),
            "1 None (to/from float) 1 0 0 100 0 10000 0 0 100;103 Default Linear 103 1 0 100 0 10000 1 0 100;"
            "104 Default Square Root 104 2 0 100 0 10000 1 0 100;");

  const auto signals = ReadAll<CSimulationSignalsAccessor>("SimulationSignals");
  // IDs 102 to 137 would make 36 rows; 112 and 113 are absent, which leaves 34.
  ASSERT_EQ(signals.size(), 34u);
  std::ostringstream signalText;
  // Columns with the same value in every row are checked here one by one; those that vary go into
  // the text.
  for (const auto& s : signals) {
    EXPECT_EQ(s.m_Sequence, s.m_ID);
    EXPECT_EQ(s.m_ParentID, 1);
    EXPECT_EQ(s.m_Position, 0);
    EXPECT_EQ(s.m_Phase, 0);
    EXPECT_DOUBLE_EQ(s.m_Ratio, 0.333333333333333);
    EXPECT_EQ(s.m_NumSteps, 3);
    signalText << s.m_ID << ':' << s.m_Name << ':' << s.m_Type << ':' << s.m_Amplitude << ':' << s.m_Period << ' ';
  }
  // Amplitude and period mirror the name: 100*Ramp(T/10) ends in 100:10. The trailing space
  // belongs to the expected text, as every row appends one.
  EXPECT_EQ(signalText.str(),
            "102:ReadCount:0:1:1 103:WriteCount:1:1:1 104:Random:2:1:1 105:Ramp(T):3:1:1 106:Sine(T):4:1:1 "
            "107:Square(T):5:1:1 108:Triangle(T):6:1:1 109:Step(T):7:1:1 110:100*Ramp(T):3:100:1 "
            "111:100*Random:4:100:1 114:100*Sine(T):4:100:1 115:100*Square(T):5:100:1 116:100*Step(T):7:100:1 "
            "117:100*Triangle(T):6:100:1 118:100*Sine(T/10):4:100:10 119:Square(T/10):5:1:10 "
            "120:100*Sine(T/100):4:100:100 121:100*Ramp(T/10):3:100:10 122:100*Ramp(T/100):3:100:100 "
            "123:100*Square(T/10):5:100:10 124:100*Square(T/100):5:100:100 125:100*Step(T/10):7:100:10 "
            "126:100*Step(T/100):7:100:100 127:100*Triangle(T/10):6:100:10 128:100*Triangle(T/100):6:100:100 "
            "129:Ramp(T/10):3:1:10 130:Ramp(T/100):3:1:100 131:Sine(T/10):4:1:10 132:Sine(T/100):4:1:100 "
            "133:Square(T/100):5:1:100 134:Step(T/10):7:1:10 135:Step(T/100):7:1:100 136:Triangle(T/10):6:1:10 "
            "137:Triangle(T/100):6:1:100 ");

  const auto limits = ReadAll<CLimitAlarmDefinitionsAccessor>("LimitAlarmDefinitions");
  ASSERT_EQ(limits.size(), 3u);
  std::ostringstream limitText;
  for (const auto& l : limits) {
    limitText << l.m_ID << ' ' << l.m_Name << ' ' << l.m_UpdateRate << ' ' << l.m_ReturnToNormalEnable << ' '
              << l.m_ReturnToNormalMessageBody << ' ' << l.m_DeadBand;
    // Pointers to the four level members let one loop print them all, each introduced by a comma.
    for (const auto* level : {&l.m_LoLo, &l.m_Lo, &l.m_Hi, &l.m_HiHi})
      limitText << ',' << level->m_Enable << ' ' << level->m_Value << ' ' << level->m_MessageBody << ' '
                << level->m_Severity << ' ' << level->m_AckRequired;
    limitText << ';';
  }
  // Flags print as numbers, true being -1. In the first row, "Return to Normal 1" is the message
  // followed by a dead band of 1, and "-1 0 LoLo Level Alarm 850 0" is an enabled level at value 0
  // with severity 850 and no acknowledgement required.
  EXPECT_EQ(limitText.str(),
            "1 Default Limit Alarm (0-10-90-100) 2 0 Return to Normal 1,-1 0 LoLo Level Alarm 850 0,"
            "-1 10 Lo Level Alarm 500 0,-1 90 Hi Level Alarm 500 0,-1 100 HiHi Level Alarm 850 0;"
            "99 Demo Limit Alarm 1 -1 Demo Limit - Normal 1,-1 -90 Demo LoLo 850 -1,-1 -80 Demo Lo 500 -1,"
            "-1 80 Demo Hi 500 -1,-1 90 Demo HiHi 850 -1;"
            "100 Faster Limit Alarm (0-10-90-100) 1 -1 Return to Normal 1,-1 0 LoLo Level Alarm 850 0,"
            "-1 10 Lo Level Alarm 500 0,-1 90 Hi Level Alarm 500 0,-1 100 HiHi Level Alarm 850 0;");

  const auto digitals = ReadAll<CDigitalAlarmDefinitionsAccessor>("DigitalAlarmDefinitions");
  std::ostringstream digitalText;
  for (const auto& d : digitals)
    digitalText << d.m_ID << ' ' << d.m_Name << ' ' << d.m_UpdateRate << ' ' << d.m_ReturnToNormalEnable << ' '
                << d.m_ReturnToNormalMessageBody << ' ' << d.m_Enable << ' ' << d.m_AlarmValue << ' '
                << d.m_MessageBody << ' ' << d.m_Severity << ' ' << d.m_AckRequired << ';';
  // No separate size check is needed: a missing or additional row would change this text.
  EXPECT_EQ(digitalText.str(),
            "1 Default Digital Alarm (on TRUE) 2 0 Return to Normal -1 -1 Digital Alarm 500 -1;"
            "99 Demo Digital Alarm 1 -1 Demo Digital - Normal -1 -1 Demo Digital Alarm 500 -1;"
            "100 Faster Digital Alarm (on TRUE) 1 -1 Return to Normal -1 -1 Digital Alarm 500 -1;");

  const auto parameters = ReadAll<CDeviceParametersAccessor>("DeviceParameters");
  std::ostringstream parameterText;
  for (const auto& p : parameters) {
    parameterText << p.m_ID << ' ' << p.m_Name << ' ' << p.m_ReadCoilStatus_MaxCoils << ' '
                  << p.m_ReadInputStatus_MaxInputs << ' ' << p.m_ReadHoldingRegisters_MaxRegisters << ' '
                  << p.m_ReadInputRegisters_MaxRegisters << ' ' << p.m_ForceMultipleCoils_MaxCoils << ' '
                  << p.m_LoadMultipleRegisters_MaxRegisters << ' ' << p.m_WordSwap << ' ' << p.m_SwapBits << ';';
    // Checked apart from the text, which would otherwise grow by 21 zeros per row.
    for (VARIANT_BOOL code : p.m_DiagnosticCode) EXPECT_EQ(code, 0);
  }
  EXPECT_EQ(parameterText.str(),
            "1 Simple 0 0 0 0 0 0 0 0;2 Ideal 2040 2040 127 127 2040 127 0 0;4 SwapBits 800 800 100 100 800 100 0 -1;");
}

TEST_F(TemplateDatabaseTest, TheBookkeepingAndGroupRootRowsStartTheChangeProtocol) {
  std::map<std::string, LONG> sequences;
  // In this table ID is the counter itself, not a row key, hence the ordering by SeqName.
  for (const auto& row : ReadAll<CIDSequencesAccessor>("IDSequences", "SeqName")) sequences[row.m_SeqName] = row.m_ID;
  // Three counters for each of 18 tables make 54. The size is checked before the lookups below,
  // since operator[] would add an entry for a missing name.
  EXPECT_EQ(sequences.size(), 54u);
  // Each is one above the highest ID in the template rows: conversions end at 104, device
  // parameters at 4, alarm definitions at 100 and signals at 137.
  const std::map<std::string, LONG> filled = {{"Conversions", 105}, {"DeviceParameters", 5},
                                              {"DigitalAlarmDefinitions", 101}, {"LimitAlarmDefinitions", 101},
                                              {"SimulationSignals", 138}};
  // The order is part of the expectation: a table's position plus one is its ID in TableIDs, so
  // Conversions is 1 and Ports, out of alphabetical order, is 19.
  const std::vector<std::string> tableIDs = {
      "Conversions", "DataItems", "DataItemsRoot", "DeletedObjects", "DeviceParameters", "Devices",
      "DigitalAlarmDefinitions", "Folders", "LimitAlarmDefinitions", "SimulationSignals", "Template1DataItems",
      "Template1DataItemsRoot", "Template1Folders", "Template1FoldersRoot", "Template2DataItems",
      "Template2DataItemsRoot", "Template2Folders", "Template2FoldersRoot", "Ports"};
  for (const auto& table : tableIDs) {
    // DeletedObjects has a table ID but no counters of its own.
    if (table == "DeletedObjects") continue;
    const LONG next = filled.contains(table) ? filled.at(table) : 1;
    // A missing counter reads as 0 through operator[], which never matches, because the expected
    // values start at 1.
    EXPECT_EQ(sequences[table], next) << table;
    EXPECT_EQ(sequences["$" + table], next) << table;
    // The deletion counter starts at 1 even for tables that already hold rows.
    EXPECT_EQ(sequences["$Del$" + table], 1) << table;
  }
  const auto ids = ReadAll<CTableIDsAccessor>("TableIDs");
  // Fatal, because the loop uses the same index for both lists.
  ASSERT_EQ(ids.size(), tableIDs.size());
  for (size_t i = 0; i < ids.size(); ++i) {
    EXPECT_EQ(ids[i].m_ID, static_cast<LONG>(i + 1));
    EXPECT_EQ(ids[i].m_TableName, tableIDs[i]);
  }
  EXPECT_TRUE(ReadAll<CDeletedObjectsAccessor>("DeletedObjects", "Sequence").empty());

  // Tables without a runtime record, read by position through the dynamic accessor.
  const auto rows = [this](const char* sql) {
    CCommand<CDynamicAccessor> command;
    EXPECT_EQ(command.Open(session_, sql), S_OK) << sql;
    std::string text;
    while (command.MoveNext() == S_OK) {
      // Ordinals count from 1; in OLE DB, 0 is reserved for the bookmark column.
      for (DBORDINAL column = 1; column <= command.GetColumnCount(); ++column) {
        VARIANT value;
        // VariantChangeType clears its destination first, so it must be a valid variant. If the
        // conversion fails, as it does for a null, the type stays empty and the text below becomes
        // "null".
        VariantInit(&value);
        VariantChangeType(&value, command.GetValue(column), 0, VT_BSTR);
        text += (column == 1 ? "" : "|") + (value.vt == VT_BSTR ? platform::text::ToUtf8(value.bstrVal) : "null");
        // Frees the string that the conversion allocated for this column.
        VariantClear(&value);
      }
      text += ";";
    }
    return text;
  };
  // The fields are ID, ParentID, Name and Sequence. The name is compared as stored, with its
  // %RESOURCE_ID% text unexpanded.
  EXPECT_EQ(rows("SELECT * FROM AddressSpaceRoot"), "1|1|%RESOURCE_ID%=40508|0;");
  EXPECT_EQ(rows("SELECT * FROM ConversionsRoot"), "1|2|%RESOURCE_ID%=40505|0;");
  EXPECT_EQ(rows("SELECT * FROM DeviceParametersRoot"), "1|3|%RESOURCE_ID%=480|0;");
  EXPECT_EQ(rows("SELECT * FROM SimulationSignalsRoot"), "1|4|%RESOURCE_ID%=40506|0;");
  EXPECT_EQ(rows("SELECT * FROM AlarmDefinitionsRoot"), "1|2|%RESOURCE_ID%=40507|0;");
  EXPECT_EQ(rows("SELECT * FROM TemplatesRoot"), "1|1|%RESOURCE_ID%=40509|0;");
  EXPECT_EQ(rows("SELECT * FROM IntrinsicConversions"), "1|1;");
  EXPECT_EQ(rows("SELECT * FROM DBVersions"), "{3F6A9C21-5B7D-4E18-8C2A-610D94B73E10}|2|2|Quarnel configuration database|0;");
  // Every row adds at least a semicolon, so an empty text means the table has no rows.
  for (const char* empty : {"Ports", "Devices", "Folders", "DataItemsRoot", "DataItems", "Template1FoldersRoot",
                            "Template1Folders", "Template1DataItemsRoot", "Template1DataItems", "Template2FoldersRoot",
                            "Template2Folders", "Template2DataItemsRoot", "Template2DataItems"})
    EXPECT_EQ(rows((std::string("SELECT * FROM ") + empty).c_str()), "") << empty;
}

}  // namespace
}  // namespace quarnel::test
