// The component's registry settings, database path and registry reads.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include "platform/com/objbase.h"
#include "runtime/core/util/NamesCaseSensitivity.h"
#include "tests/runtime/core/process/ComponentTestSupport.h"

namespace quarnel::test {
namespace {

// Tests write the registry before they make a component, because the settings are taken over when
// ReadSettings runs. The database path is different: each GetDatabasePath call looks at the
// registry again, so one component can answer differently after a change.
class ComponentSettingsTest : public ComponentFixture {
 protected:
  // A component made and its settings read, as the first client's start does first.
  CComPtr<IKeldaComponent> MakeWithSettings() {
    CComPtr<IKeldaComponent> component;
    EXPECT_EQ(m_module.CreateComponent(0, &component), S_OK);
    EXPECT_EQ(AsTestComponent(component)->ReadSettings(), S_OK);
    return component;
  }

  // The component allocates the path with the COM task allocator and the caller frees it, so it is
  // copied into a string first.
  static std::wstring DatabasePath(IKeldaComponent* component) {
    LPWSTR path = nullptr;
    EXPECT_EQ(component->GetDatabasePath(&path), S_OK);
    std::wstring result = path != nullptr ? path : L"";
    CoTaskMemFree(path);
    return result;
  }

  // Derives the expected default from the running test binary: /opt/t/tests is cut after its last
  // slash to /opt/t/, and the product name of the test component with .mdb is added. readlink
  // writes no terminating zero, so its returned length bounds the text.
  static std::wstring ProgramFolderDatabase() {
    char exe[PATH_MAX] = {};
    const ssize_t length = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    std::string folder(exe, length > 0 ? static_cast<size_t>(length) : 0);
    folder.erase(folder.rfind('/') + 1);
    return std::wstring(folder.begin(), folder.end()) + L"Testproduct.mdb";
  }
};

// The expected numbers are written out, so that a changed default in SComponentSettings fails here
// instead of being compared with itself.
TEST_F(ComponentSettingsTest, WithoutTheKeyEverySettingKeepsItsDefaultAndTheDatabaseIsInTheProgramFolder) {
  CComPtr<IKeldaComponent> component = MakeWithSettings();
  const SComponentSettings defaults;
  const SComponentSettings& read = AsTestComponent(component)->Settings();
  EXPECT_EQ(read.componentNumThreads, 5u);
  EXPECT_EQ(read.daComponentNumThreads, 13u);
  EXPECT_EQ(read.aeComponentNumThreads, 3u);
  EXPECT_EQ(read.configurationUpdateRate, 10000u);
  EXPECT_EQ(read.alwaysUpdateTimestamp, 1u);
  EXPECT_EQ(read.dormantTime, 600000u);
  EXPECT_EQ(read.defaultAlarmMessageFormat, L"%s %s");
  EXPECT_EQ(read.defaultPeriod, defaults.defaultPeriod);
  EXPECT_EQ(DatabasePath(component), ProgramFolderDatabase());
}

// The member pointers let one loop write the values and a second one compare them, both in table
// order.
TEST_F(ComponentSettingsTest, EveryDwordIsReadAndOnlyARegDwordCounts) {
  struct Case {
    const char* name;
    DWORD SComponentSettings::*field;
  };
  const Case cases[] = {
      {"AlwaysForceUpdate", &SComponentSettings::alwaysForceUpdate},
      {"ShowPropertyNodes", &SComponentSettings::showPropertyNodes},
      {"DormantCollectionRate", &SComponentSettings::dormantCollectionRate},
      {"ScannerStopDelay", &SComponentSettings::scannerStopDelay},
      {"ScanRate", &SComponentSettings::scanRate},
      {"BackgroundPoll", &SComponentSettings::backgroundPoll},
      {"ConfigurationUpdateRate", &SComponentSettings::configurationUpdateRate},
      {"ConversionStrictness", &SComponentSettings::conversionStrictness},
      {"DAComponentNumThreads", &SComponentSettings::daComponentNumThreads},
      {"ChannelMaxTags", &SComponentSettings::channelMaxTags},
      {"TrackingWrites", &SComponentSettings::trackingWrites},
      {"InitialUpdateDelay", &SComponentSettings::initialUpdateDelay},
  };
  // Each name gets its own number, 70000 to 70011, so two swapped fields would show. The numbers
  // are above 65535, so a read cut to 16 bits would show too.
  DWORD value = 70000;
  for (const auto& c : cases) SetDword(c.name, value++);
  SetText("ComponentNumThreads", "8");  // the wrong type: ignored
  CComPtr<IKeldaComponent> component = MakeWithSettings();
  const SComponentSettings& read = AsTestComponent(component)->Settings();
  value = 70000;
  for (const auto& c : cases) EXPECT_EQ(read.*(c.field), value++) << c.name;
  EXPECT_EQ(read.componentNumThreads, 5u);
}

// %TEMP% must come back unexpanded although the value is a REG_EXPAND_SZ. The length limit
// includes the terminating zero: 1023 characters make 1024 bytes and are taken, 1024 characters
// make 1025 bytes and leave the default.
TEST_F(ComponentSettingsTest, TextSettingIsTakenLiterallyAndATooLongOneKeepsTheDefault) {
  SetText("DefaultAlarmMessageFormat", "%TEMP% at %s", REG_EXPAND_SZ);
  EXPECT_EQ(AsTestComponent(MakeWithSettings())->Settings().defaultAlarmMessageFormat, L"%TEMP% at %s");
  SetText("DefaultAlarmMessageFormat", std::string(1023, 'x'));
  EXPECT_EQ(AsTestComponent(MakeWithSettings())->Settings().defaultAlarmMessageFormat, std::wstring(1023, L'x'));
  SetText("DefaultAlarmMessageFormat", std::string(1024, 'x'));
  EXPECT_EQ(AsTestComponent(MakeWithSettings())->Settings().defaultAlarmMessageFormat, L"%s %s");
}

// The flag is read through a free function, not from a component, so the second component has to
// clear what the first one set.
TEST_F(ComponentSettingsTest, NamesFlagFollowsTheRegistryAndAMissingValueClearsIt) {
  SetDword("NamesCaseSensitive", 1);
  MakeWithSettings();
  EXPECT_EQ(GetNamesCaseSensitive(), 1u);
  DeleteValue("NamesCaseSensitive");
  MakeWithSettings();
  EXPECT_EQ(GetNamesCaseSensitive(), 0u);
}

// Both components report to the one watch of the module, so the second must switch it off again
// when the value is gone.
TEST_F(ComponentSettingsTest, DebugWatchEnableReachesTheModulesWatch) {
  SetDword("DebugWatchEnable", 1);
  MakeWithSettings();
  EXPECT_EQ(m_module.GetWatch()->IsEnabled(), 1u);
  DeleteValue("DebugWatchEnable");
  MakeWithSettings();
  EXPECT_EQ(m_module.GetWatch()->IsEnabled(), 0u);
}

// The path has 6 + 253 = 259 bytes, 260 with its terminating zero. One more character sends the
// same component back to the program folder.
TEST_F(ComponentSettingsTest, FileNameOfAtMost259BytesNamesTheDatabase) {
  const std::string fits = "/data/" + std::string(253, 'f');
  ASSERT_EQ(fits.size(), 259u);
  SetText("FileName", fits, REG_SZ, "Configuration");
  CComPtr<IKeldaComponent> component = MakeWithSettings();
  EXPECT_EQ(DatabasePath(component), std::wstring(fits.begin(), fits.end()));
  SetText("FileName", fits + "g", REG_EXPAND_SZ, "Configuration");
  EXPECT_EQ(DatabasePath(component), ProgramFolderDatabase());
}

TEST_F(ComponentSettingsTest, FileNameIsIgnoredWhenOtherUsersCanWriteTheMachineHive) {
  SetText("FileName", "/data/plant.mdb", REG_SZ, "Configuration");
  CComPtr<IKeldaComponent> component = MakeWithSettings();
  ASSERT_EQ(DatabasePath(component), L"/data/plant.mdb");
  // Mode 0666 lets group and others write the hive file. The component that just returned the
  // configured path now returns the default, so the file's mode counts at each query.
  ASSERT_EQ(chmod((m_registry.Path() + "/HKLM.reg").c_str(), 0666), 0);
  EXPECT_EQ(DatabasePath(component), ProgramFolderDatabase());
}

// A failed read must leave the output as it was, because callers put their default there
// beforehand: 42 survives the missing value, and 7 survives the value of the wrong type.
TEST_F(ComponentSettingsTest, RegistryReadsKeepTheCallersDefaultOnFailure) {
  CComPtr<IKeldaComponent> component = MakeWithSettings();
  DWORD value = 42;
  EXPECT_EQ(component->ReadRegistryDword(L"MinUpdateRate", &value), E_FAIL);
  EXPECT_EQ(value, 42u);
  SetDword("MinUpdateRate", 7);
  EXPECT_EQ(component->ReadRegistryDwordKeep(L"MinUpdateRate", &value), S_OK);
  EXPECT_EQ(value, 7u);
  SetText("MinUpdateRate", "9");
  EXPECT_EQ(component->ReadRegistryDword(L"MinUpdateRate", &value), E_FAIL);
  EXPECT_EQ(value, 7u);

  // The buffer holds 8 characters: "hello" needs 6 with its zero, "too long!" needs 10. The
  // comparison after the failure also shows that no part of the longer text was written.
  wchar_t buffer[8] = L"default";
  SetText("Greeting", "hello");
  EXPECT_EQ(component->ReadRegistryString(L"Greeting", buffer, 8), S_OK);
  EXPECT_STREQ(buffer, L"hello");
  SetText("Greeting", "too long!");
  EXPECT_EQ(component->ReadRegistryString(L"Greeting", buffer, 8), E_FAIL);
  EXPECT_STREQ(buffer, L"hello");
  EXPECT_EQ(component->ReadRegistryString(L"Missing", buffer, 8), E_FAIL);
  EXPECT_STREQ(buffer, L"hello");
}

// A text without its terminating zero is refused, however short, and the default stays.
TEST_F(ComponentSettingsTest, UnterminatedTextIsRefusedAndTheDefaultStays) {
  // The 11 bytes are the characters of the path alone, without the zero that SetText would store.
  SetRegistryValue("Configuration", "FileName", REG_SZ, "/data/a.mdb", 11);
  EXPECT_EQ(DatabasePath(MakeWithSettings()), ProgramFolderDatabase());
  // This text fills the whole size allowed for a configuration text, which leaves no room for a
  // terminating zero.
  const std::string full(CSettingsKey::kConfigurationTextBytes, 'a');
  SetRegistryValue("Configuration", "FileName", REG_SZ, full.c_str(), static_cast<DWORD>(full.size()));
  EXPECT_EQ(DatabasePath(MakeWithSettings()), ProgramFolderDatabase());
  SetRegistryValue(nullptr, "DefaultAlarmMessageFormat", REG_EXPAND_SZ, "%s", 2);
  EXPECT_EQ(AsTestComponent(MakeWithSettings())->Settings().defaultAlarmMessageFormat, L"%s %s");
  // A stored value of zero bytes is not a missing one: the path becomes empty and the program
  // folder is not used.
  SetRegistryValue("Configuration", "FileName", REG_SZ, "", 0);
  EXPECT_EQ(DatabasePath(MakeWithSettings()), L"") << "an empty value is an empty text";
}

}  // namespace
}  // namespace quarnel::test
