/*
 * Fills the component's settings from a table that pairs each value name with the way it is read.
 * One loop walks the table: number rows write straight into a member of the settings block, one
 * row fills its text, and two rows bypass the block, going to the process-wide names flag and to
 * the watch.
 */
#include "runtime/core/process/ComponentSettings.h"

#include "runtime/core/util/NamesCaseSensitivity.h"
#include "runtime/core/process/SettingsKey.h"
#include "runtime/core/process/Watch.h"

namespace {

// Selects the branch of the switch in ReadComponentSettings; a new kind needs a case there.
enum ESettingKind { kDword, kText, kNamesCase, kDebugWatch };

struct SSettingRead {
  LPCWSTR name;
  ESettingKind kind;
  // The member that a kDword row fills. It is null in rows of the other kinds, whose branches do
  // not use it.
  DWORD SComponentSettings::*field;
};

// Row order is reading order. A kDword row must name its member, since that branch uses the
// pointer unchecked.
constexpr SSettingRead kSettingReads[] = {
    {L"AlwaysForceUpdate", kDword, &SComponentSettings::alwaysForceUpdate},
    {L"AlwaysUpdateTimestamp", kDword, &SComponentSettings::alwaysUpdateTimestamp},
    {L"ShowPropertyNodes", kDword, &SComponentSettings::showPropertyNodes},
    {L"DefaultAlarmMessageFormat", kText, nullptr},
    {L"DormantTime", kDword, &SComponentSettings::dormantTime},
    {L"DormantCollectionRate", kDword, &SComponentSettings::dormantCollectionRate},
    {L"ScannerStopDelay", kDword, &SComponentSettings::scannerStopDelay},
    {L"ScanRate", kDword, &SComponentSettings::scanRate},
    {L"BackgroundMinIdle", kDword, &SComponentSettings::backgroundMinIdle},
    {L"BackgroundPoll", kDword, &SComponentSettings::backgroundPoll},
    {L"BackgroundPollRate", kDword, &SComponentSettings::backgroundPollRate},
    {L"BackgroundPollDelay", kDword, &SComponentSettings::backgroundPollDelay},
    {L"PeriodicConfigurationUpdate", kDword, &SComponentSettings::periodicConfigurationUpdate},
    {L"ConfigurationUpdateRate", kDword, &SComponentSettings::configurationUpdateRate},
    {L"NamesCaseSensitive", kNamesCase, nullptr},
    {L"ConversionStrictness", kDword, &SComponentSettings::conversionStrictness},
    {L"ComponentNumThreads", kDword, &SComponentSettings::componentNumThreads},
    {L"DAComponentNumThreads", kDword, &SComponentSettings::daComponentNumThreads},
    {L"AEComponentNumThreads", kDword, &SComponentSettings::aeComponentNumThreads},
    {L"ChannelMaxTags", kDword, &SComponentSettings::channelMaxTags},
    {L"SubscriptionUpdateMethod", kDword, &SComponentSettings::subscriptionUpdateMethod},
    {L"DebugWatchEnable", kDebugWatch, nullptr},
    {L"WriteAutoUpdateCache", kDword, &SComponentSettings::writeAutoUpdateCache},
    {L"TrackingWrites", kDword, &SComponentSettings::trackingWrites},
    {L"CreateCounters", kDword, &SComponentSettings::createCounters},
    {L"ShowCounters", kDword, &SComponentSettings::showCounters},
    {L"InitialUpdateDelay", kDword, &SComponentSettings::initialUpdateDelay},
};

}  // namespace

void ReadComponentSettings(const CSettingsKey& key, SComponentSettings* settings, CWatch* watch) {
  for (const auto& read : kSettingReads) {
    // Starts at 0 for each row, so nothing carries over from an earlier one.
    DWORD value = 0;
    switch (read.kind) {
      case kDword:
        // Reads in place, so the member's present value serves as the default: without "ScanRate"
        // a fresh block keeps 50.
        key.ReadDword(read.name, &(settings->*read.field));
        break;
      case kText:
        key.ReadString(nullptr, read.name, CSettingsKey::kSettingsTextBytes, &settings->defaultAlarmMessageFormat);
        break;
      case kNamesCase:
        key.ReadDword(read.name, &value);
        SetNamesCaseSensitive(value);
        break;
      case kDebugWatch:
        key.ReadDword(read.name, &value);
        // Without a watch the value is still read, then dropped.
        if (watch != nullptr) watch->SetEnabled(value);
        break;
    }
  }
}
