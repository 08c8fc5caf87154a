// The product configuration loading a database made from the template: its five tables, the
// change counters and table numbers, the change check and incremental reloads.

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <utility>

#include "platform/com/objbase.h"
#include "runtime/addressspace/OPCMemoryAS.h"
#include "runtime/configload/ConfigurationSources.h"
#include "runtime/configload/QuarnelConfiguration.h"
#include "runtime/configload/QuarnelDeviceParameters.h"
#include "tests/runtime/configload/ConfigurationTestSupport.h"
#include "tests/runtime/core/process/ComponentTestSupport.h"

namespace quarnel::test {
namespace {

// An address space that opens the database itself and counts its loads; it can be told to fail.
class CCountingMemoryAS : public COPCMemoryAS {
 public:
  static std::atomic<int>& Loads() {
    static std::atomic<int> loads{0};
    return loads;
  }
  static std::atomic<HRESULT>& Result() {
    static std::atomic<HRESULT> result{S_OK};
    return result;
  }

 protected:
  HRESULT OpenDataSource(LPCWSTR path, bool dataLink, IUnknown** dataSource) override {
    CDataSource source;
    const HRESULT hr = dataLink ? OpenDataLinkDataSource(path, source) : OpenJetDataSource(path, source);
    if (FAILED(hr)) return hr;
    return source.m_spInit.CopyTo(reinterpret_cast<IDBInitialize**>(dataSource));
  }
  HRESULT DBExchange(IUnknown*, LONG, LONG, LONG) override {
    ++Loads();
    return Result();
  }
};

class CTestConfiguration : public CQuarnelConfiguration {
 protected:
  HRESULT CreateAddressSpace(IKeldaAddressSpace** addressSpace) override {
    return CreateComObject<CCountingMemoryAS>(addressSpace);
  }
};

class QuarnelConfigurationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CCountingMemoryAS::Loads() = 0;
    CCountingMemoryAS::Result() = S_OK;
    path_ = folder_.File("Config.mdb");
    CopyTemplate(path_);
    SetText("FileName", path_, REG_SZ, "Configuration");
    ASSERT_EQ((CreateComObject<CTestConfiguration, IKeldaConfiguration>(&configuration_)), S_OK);
    ASSERT_EQ((CreateComObject<CTestComponent, IKeldaComponent>(&component_)), S_OK);
    ASSERT_EQ(configuration_->SetComponent(component_), S_OK);
    tables_ = configuration_;
    quarnel_ = configuration_;
  }
  void TearDown() override { configuration_->SetComponent(nullptr); }

  // Loads as the component does: the flag, then the file.
  HRESULT LoadFile(const std::string& path, BOOL incremental) {
    EXPECT_EQ(configuration_->SetIncrementalLoad(incremental), S_OK);
    CComQIPtr<IPersistFile> file(configuration_);
    return file->Load(platform::text::ToWide(path).c_str(), 0);
  }
  DWORD Check() {
    DWORD answer = 99;
    EXPECT_EQ(configuration_->CheckForUpdate(&answer), S_OK);
    return answer;
  }
  double HighEU(LONG conversion) {
    CComPtr<IKeldaConversion> object;
    EXPECT_EQ(tables_->GetConversion(conversion, &object), S_OK);
    VARIANT raw;
    VariantInit(&raw);
    raw.vt = VT_R8;
    raw.dblVal = 10000;
    object->RawToEU(&raw, &raw);
    return raw.dblVal;
  }

  TempRegistry registry_;
  TempFolder folder_;
  std::string path_;
  CComPtr<IKeldaConfiguration> configuration_;
  CComPtr<IKeldaComponent> component_;
  CComQIPtr<IKeldaConfigurationTables> tables_;
  CComQIPtr<IQuarnelConfiguration> quarnel_;
};

TEST_F(QuarnelConfigurationTest, AFullLoadReadsTheFiveTablesTheCountersAndTheTableNumbers) {
  ASSERT_EQ(LoadFile(path_, FALSE), S_OK);
  EXPECT_EQ(CCountingMemoryAS::Loads(), 1);

  for (LONG id : {1, 103, 104}) {
    CComPtr<IKeldaConversion> conversion;
    EXPECT_EQ(tables_->GetConversion(id, &conversion), S_OK) << id;
  }
  CComPtr<IKeldaSignal> signal;
  EXPECT_EQ(tables_->GetSimulationSignal(106, &signal), S_OK);
  // No signal (0) answers a failure and makes nothing; an unknown ID leaves the out-value alone.
  IKeldaSignal* untouched = reinterpret_cast<IKeldaSignal*>(0x1);
  EXPECT_EQ(tables_->GetSimulationSignal(0, &untouched), E_FAIL);
  EXPECT_EQ(tables_->GetSimulationSignal(112, &untouched), E_FAIL);
  EXPECT_EQ(untouched, reinterpret_cast<IKeldaSignal*>(0x1));

  DWORD count = 0;
  LONG* ids = nullptr;
  ASSERT_EQ(tables_->GetLimitAlarmDefinitionIDs(&count, &ids), S_OK);
  ASSERT_EQ(count, 3u);
  EXPECT_EQ((std::vector<LONG>(ids, ids + count)), (std::vector<LONG>{1, 99, 100}));
  CoTaskMemFree(ids);
  CComPtr<IKeldaDigitalAlarmDefinition> digital;
  ASSERT_EQ(tables_->GetDigitalAlarmDefinition(99, &digital), S_OK);
  LPWSTR message = nullptr;
  ASSERT_EQ(digital->GetMessageText(&message), S_OK);
  EXPECT_STREQ(message, L"Demo Digital Alarm");
  CoTaskMemFree(message);
  CComQIPtr<IKeldaAlarmDefinition> returnToNormal(digital);
  BOOL enable = FALSE;
  ASSERT_EQ(returnToNormal->GetReturnToNormalEnable(&enable), S_OK);
  EXPECT_EQ(enable, TRUE);

  CComPtr<IQuarnelDeviceParameters> parameters;
  ASSERT_EQ(quarnel_->GetDeviceParameters(4, &parameters), S_OK);
  DeviceModelLimits limits{};
  parameters->GetModelLimits(&limits);
  EXPECT_EQ(limits.readCoilStatusMaxCoils, 800);
  EXPECT_EQ(limits.readHoldingRegistersMaxRegisters, 100);
  EXPECT_EQ(limits.forceMultipleCoilsMaxCoils, 800);
  LONG swapBits = 0;
  LONG wordSwap = 1;
  parameters->GetSwapBits(&swapBits);
  parameters->GetWordSwap(&wordSwap);
  EXPECT_EQ(swapBits, -1);
  EXPECT_EQ(wordSwap, 0);
  EXPECT_EQ(quarnel_->GetDeviceParameters(3, &parameters), E_FAIL);

  LONG value = 0;
  EXPECT_EQ(tables_->GetSequence(L"$Conversions", &value), S_OK);
  EXPECT_EQ(value, 104);
  EXPECT_EQ(tables_->GetSequence(L"$Del$Ports", &value), S_OK);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(tables_->GetSequence(L"Conversions", &value), E_FAIL);  // not a counter
  EXPECT_EQ(tables_->GetTableID(L"Ports", &value), S_OK);
  EXPECT_EQ(value, 19);
  EXPECT_EQ(tables_->GetTableID(L"ports", &value), E_INVALIDARG);
}

// The tables hold digital and limit definitions only: the list of further definitions stays empty
// and no ID, not even one of a digital or limit definition, finds one.
TEST_F(QuarnelConfigurationTest, TheListOfFurtherAlarmDefinitionsIsEmptyWhateverTheDatabaseHolds) {
  const auto expectNone = [&](const char* when) {
    SCOPED_TRACE(when);
    DWORD count = 7;
    LONG* ids = reinterpret_cast<LONG*>(1);
    EXPECT_EQ(tables_->GetAlarmDefinitionIDs(&count, &ids), S_OK);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(ids, nullptr);
    for (LONG id : {0, 1, 99, 100}) {
      auto* untouched = reinterpret_cast<IKeldaAlarmDefinitionBase*>(1);
      EXPECT_EQ(tables_->GetAlarmDefinition(id, &untouched), E_FAIL) << id;
      EXPECT_EQ(untouched, reinterpret_cast<IKeldaAlarmDefinitionBase*>(1));
    }
  };
  expectNone("before a load");
  ASSERT_EQ(LoadFile(path_, FALSE), S_OK);
  DWORD count = 0;
  LONG* ids = nullptr;
  ASSERT_EQ(tables_->GetDigitalAlarmDefinitionIDs(&count, &ids), S_OK);
  EXPECT_EQ(count, 3u);
  CoTaskMemFree(ids);
  expectNone("after a load");
}

TEST_F(QuarnelConfigurationTest, TheCheckAnswersByCountersAndPathAndAReloadRefreshesObjectsInPlace) {
  ASSERT_EQ(LoadFile(path_, FALSE), S_OK);
  EXPECT_EQ(Check(), 0u);
  CComPtr<IKeldaConversion> before;
  ASSERT_EQ(tables_->GetConversion(103, &before), S_OK);
  EXPECT_DOUBLE_EQ(HighEU(103), 100);

  // The configurator edits a conversion, adds a signal and deletes a limit alarm definition.
  Write(path_, "UPDATE Conversions SET HighEU = 50 WHERE ID = 103");
  MarkChanged(path_, "Conversions", 103);
  Write(path_, "INSERT INTO SimulationSignals (ID, ParentID, Name, Sequence) VALUES (138, 1, 'Mine', 0)");
  MarkChanged(path_, "SimulationSignals", 138);
  DeleteRow(path_, "LimitAlarmDefinitions", 99);
  EXPECT_EQ(Check(), 1u);
  ASSERT_EQ(LoadFile(path_, TRUE), S_OK);
  EXPECT_EQ(Check(), 0u);

  CComPtr<IKeldaConversion> after;
  ASSERT_EQ(tables_->GetConversion(103, &after), S_OK);
  EXPECT_EQ(before, after);
  EXPECT_DOUBLE_EQ(HighEU(103), 50);
  CComPtr<IKeldaSignal> added;
  EXPECT_EQ(tables_->GetSimulationSignal(138, &added), S_OK);
  CComPtr<IKeldaLimitAlarmDefinition> deleted;
  EXPECT_EQ(tables_->GetLimitAlarmDefinition(99, &deleted), S_OK);  // stays until a full load
  deleted.Release();

  // The same path in other letters is no change; another database is.
  std::string upper = path_;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  SetText("FileName", upper, REG_SZ, "Configuration");
  EXPECT_EQ(Check(), 0u);
  const std::string other = folder_.File("Other.mdb");
  CopyTemplate(other);
  SetText("FileName", other, REG_SZ, "Configuration");
  EXPECT_EQ(Check(), 2u);
  ASSERT_EQ(LoadFile(other, FALSE), S_OK);
  EXPECT_EQ(Check(), 0u);
  EXPECT_EQ(tables_->GetLimitAlarmDefinition(99, &deleted), S_OK);
  CComPtr<IKeldaSignal> gone;
  EXPECT_EQ(tables_->GetSimulationSignal(138, &gone), E_FAIL);
  EXPECT_DOUBLE_EQ(HighEU(103), 100);
}

TEST_F(QuarnelConfigurationTest, AFailingPassKeepsWhatWasReadAndTheNextCheckAsksAgain) {
  ASSERT_EQ(LoadFile(path_, FALSE), S_OK);
  // A signal table whose columns no longer fit the record.
  Write(path_, "UPDATE Conversions SET HighEU = 50 WHERE ID = 103");
  MarkChanged(path_, "Conversions", 103);
  RunDirect(path_, "PRAGMA foreign_keys=OFF; ALTER TABLE SimulationSignals RENAME TO Old;"
                   "CREATE TABLE SimulationSignals (ID INTEGER PRIMARY KEY, Name TEXT);"
                   "UPDATE IDSequences SET ID = ID + 1 WHERE SeqName = '$SimulationSignals';");
  // A full load refuses the database before it empties anything.
  EXPECT_EQ(LoadFile(path_, FALSE), S_FALSE);
  // No error object is left on the thread: it would hold the server's module for the thread's life.
  CComPtr<IErrorInfo> error;
  EXPECT_EQ(GetErrorInfo(0, &error), S_FALSE);
  EXPECT_DOUBLE_EQ(HighEU(103), 100);
  EXPECT_EQ(CCountingMemoryAS::Loads(), 1);
  // An incremental load keeps what the passes before the failing one read.
  EXPECT_EQ(LoadFile(path_, TRUE), S_FALSE);
  EXPECT_DOUBLE_EQ(HighEU(103), 50);
  EXPECT_EQ(CCountingMemoryAS::Loads(), 1);
  CComPtr<IKeldaLimitAlarmDefinition> limit;
  EXPECT_EQ(Check(), 1u);

  // A failing address space leaves the configuration loaded and the loaded total where it was.
  RunDirect(path_, "DROP TABLE SimulationSignals; ALTER TABLE Old RENAME TO SimulationSignals;");
  CCountingMemoryAS::Result() = E_FAIL;
  EXPECT_EQ(LoadFile(path_, FALSE), S_FALSE);
  EXPECT_EQ(tables_->GetLimitAlarmDefinition(1, &limit), S_OK);
  EXPECT_EQ(Check(), 1u);
  CCountingMemoryAS::Result() = S_OK;
  EXPECT_EQ(LoadFile(path_, TRUE), S_OK);
  EXPECT_EQ(Check(), 0u);

  EXPECT_EQ(LoadFile(folder_.File("None.mdb"), FALSE), S_FALSE);
  EXPECT_EQ(GetErrorInfo(0, &error), S_FALSE);
}

// Switching databases: the table numbers are the new database's, and a database that could not be
// loaded stays "another database" until it loads, whatever its counters total.
TEST_F(QuarnelConfigurationTest, AnotherDatabaseIsTakenWholeOnceItLoads) {
  ASSERT_EQ(LoadFile(path_, FALSE), S_OK);
  const std::string other = folder_.File("Other.mdb");
  SetText("FileName", other, REG_SZ, "Configuration");
  EXPECT_EQ(Check(), 2u);
  EXPECT_EQ(LoadFile(other, FALSE), S_FALSE);  // not there yet
  CopyTemplate(other);
  Write(other, "UPDATE TableIDs SET ID = 77 WHERE TableName = 'Ports'");
  EXPECT_EQ(Check(), 2u) << "the same counters as the database served, but not the database served";
  ASSERT_EQ(LoadFile(other, FALSE), S_OK);
  EXPECT_EQ(Check(), 0u);
  LONG ports = 0;
  EXPECT_EQ(tables_->GetTableID(L"Ports", &ports), S_OK);
  EXPECT_EQ(ports, 77) << "deletions are looked up under this database's numbers";
}

// The database holds the next number to hand out; a counter left NULL reads as 0 like any
// unbound NULL, so it stands one below it.
TEST_F(QuarnelConfigurationTest, ACounterIsTheNumberBeforeTheOneStored) {
  Write(path_, "UPDATE IDSequences SET ID = 1 WHERE SeqName = '$Ports';"
               "UPDATE IDSequences SET ID = NULL WHERE SeqName = '$Devices'");
  ASSERT_EQ(LoadFile(path_, FALSE), S_OK);
  struct Case {
    const wchar_t* name;
    LONG value;
  };
  for (const Case& c : {Case{L"$Ports", 0}, Case{L"$Devices", -1}}) {
    LONG value = 99;
    EXPECT_EQ(tables_->GetSequence(c.name, &value), S_OK) << c.name;
    EXPECT_EQ(value, c.value) << c.name;
  }
  EXPECT_EQ(Check(), 0u);
}

TEST_F(QuarnelConfigurationTest, CountersNearTheLimitAddUpWithoutWrapping) {
  // The template's counters total 445; "$Ports" brings the total to the largest 32-bit number.
  Write(path_, "UPDATE IDSequences SET ID = 2147483203 WHERE SeqName = '$Ports'");
  ASSERT_EQ(LoadFile(path_, FALSE), S_OK);
  EXPECT_EQ(Check(), 0u);
  Write(path_, "UPDATE IDSequences SET ID = 2 WHERE SeqName = '$Devices'");
  EXPECT_EQ(Check(), 1u);
}

// What GetCurFile answers, and its text.
template <class TPersist>
std::pair<HRESULT, std::wstring> CurFile(TPersist* persist) {
  LPOLESTR name = nullptr;
  const HRESULT hr = persist->GetCurFile(&name);
  std::pair<HRESULT, std::wstring> answer{hr, name != nullptr ? name : L"<null>"};
  CoTaskMemFree(name);
  return answer;
}

TEST_F(QuarnelConfigurationTest, ADataLinkIsCheckedByItsCountersAndReloadedIncrementally) {
  const std::string link = folder_.File("Config.udl");
  const std::wstring wideLink = platform::text::ToWide(link);
  std::ofstream(link) << "[oledb]\nProvider=Microsoft.Jet.OLEDB.4.0;Data Source=" << path_ << "\n";
  SetText("FileName", link, REG_SZ, "Configuration");
  CComQIPtr<IPersistFile> file(configuration_);
  CComQIPtr<IPersistLinkFile> linkFile(configuration_);
  EXPECT_EQ(CurFile(linkFile.p), std::make_pair(S_FALSE, std::wstring(L"*.udl")));
  ASSERT_EQ(file->Load(wideLink.c_str(), 0), S_OK);
  EXPECT_EQ(CurFile(file.p), std::make_pair(S_OK, wideLink));
  EXPECT_EQ(CurFile(linkFile.p), std::make_pair(S_OK, wideLink));
  EXPECT_EQ(Check(), 0u);

  CComPtr<IKeldaConversion> before;
  ASSERT_EQ(tables_->GetConversion(103, &before), S_OK);
  Write(path_, "UPDATE Conversions SET HighEU = 50 WHERE ID = 103");
  MarkChanged(path_, "Conversions", 103);
  EXPECT_EQ(Check(), 1u);
  // Through the data-link interface, as a configured "DataLinkFile" is loaded.
  ASSERT_EQ(linkFile->Load(wideLink.c_str(), 0), S_OK);
  CComPtr<IKeldaConversion> after;
  ASSERT_EQ(tables_->GetConversion(103, &after), S_OK);
  EXPECT_EQ(before, after);  // refreshed in place: an incremental load
  EXPECT_DOUBLE_EQ(HighEU(103), 50);
  EXPECT_EQ(Check(), 0u);

  // A data link that does not open is not remembered; given as the file to load, it is the
  // current file all the same, while the check still compares with the data link that loaded.
  const std::wstring none = platform::text::ToWide(folder_.File("None.udl"));
  EXPECT_TRUE(FAILED(linkFile->Load(none.c_str(), 0)));
  EXPECT_EQ(CurFile(linkFile.p), std::make_pair(S_OK, wideLink));
  EXPECT_EQ(file->Load(none.c_str(), 0), S_FALSE);
  EXPECT_EQ(CurFile(file.p), std::make_pair(S_OK, none));
  EXPECT_EQ(CurFile(linkFile.p), std::make_pair(S_OK, wideLink));
  SetText("FileName", folder_.File("None.udl"), REG_SZ, "Configuration");
  EXPECT_EQ(Check(), 2u);
}

TEST_F(QuarnelConfigurationTest, ADataLinkLoadedFromDataLinkFileIsComparedWithTheSettingAtEveryCheck) {
  const std::string link = folder_.File("Config.udl");
  const std::string other = folder_.File("Other.udl");
  for (const std::string& file : {link, other})
    std::ofstream(file) << "[oledb]\nProvider=Microsoft.Jet.OLEDB.4.0;Data Source=" << path_ << "\n";
  SetText("FileName", path_, REG_SZ, "Configuration");
  SetText("DataLinkFile", link, REG_SZ, "Configuration");
  CComQIPtr<IPersistLinkFile> linkFile(configuration_);
  ASSERT_EQ(linkFile->Load(platform::text::ToWide(link).c_str(), 0), S_OK);
  EXPECT_EQ(Check(), 0u) << "the configured data link is the loaded one";

  SetText("DataLinkFile", other, REG_SZ, "Configuration");
  EXPECT_EQ(Check(), 2u) << "another data link configured";
  SetText("DataLinkFile", link, REG_SZ, "Configuration");
  EXPECT_EQ(Check(), 0u);
  SetText("DataLinkFile", "", REG_SZ, "Configuration");
  EXPECT_EQ(Check(), 2u) << "no data link configured: the database file is loaded instead";
}

TEST_F(QuarnelConfigurationTest, ADeviceParameterRowEditedIsRefilledInPlace) {
  ASSERT_EQ(LoadFile(path_, FALSE), S_OK);
  CComPtr<IQuarnelDeviceParameters> before;
  ASSERT_EQ(quarnel_->GetDeviceParameters(2, &before), S_OK);
  Write(path_, "UPDATE DeviceParameters SET WordSwap = -1, DiagnosticCode20 = -1, Program_BufferSize = 7 WHERE ID = 2");
  MarkChanged(path_, "DeviceParameters", 2);
  ASSERT_EQ(LoadFile(path_, TRUE), S_OK);
  CComPtr<IQuarnelDeviceParameters> after;
  ASSERT_EQ(quarnel_->GetDeviceParameters(2, &after), S_OK);
  EXPECT_EQ(before, after);
  LONG wordSwap = 0;
  after->GetWordSwap(&wordSwap);
  EXPECT_EQ(wordSwap, -1);
  DeviceDiagnosticCodes codes{};
  after->GetDiagnosticCodes(&codes);
  EXPECT_EQ(codes.codes[20], -1);
  EXPECT_EQ(codes.codes[0], 0);
  DeviceModelLimits limits{};
  after->GetModelLimits(&limits);
  EXPECT_EQ(limits.programBufferSize, 7);
  EXPECT_EQ(limits.modelCode, 0);
}

}  // namespace
}  // namespace quarnel::test
