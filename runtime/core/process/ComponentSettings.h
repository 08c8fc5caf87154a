#pragma once
// The component's settings block: every tuning value of the settings key with its default.

#include <string>

#include "platform/kernel/types.h"

class CSettingsKey;
class CWatch;

struct SComponentSettings {
  DWORD alwaysForceUpdate = 0;
  DWORD alwaysUpdateTimestamp = 1;
  DWORD showPropertyNodes = 0;
  std::wstring defaultAlarmMessageFormat = L"%s %s";
  DWORD dormantTime = 600000;
  DWORD dormantCollectionRate = 10000;
  DWORD scannerStopDelay = 15000;
  DWORD scanRate = 50;
  DWORD backgroundMinIdle = 200;
  DWORD backgroundPoll = 0;
  DWORD backgroundPollRate = 500;
  DWORD backgroundPollDelay = 1000;
  DWORD periodicConfigurationUpdate = 1;
  DWORD configurationUpdateRate = 10000;
  DWORD conversionStrictness = 5;
  DWORD componentNumThreads = 5;
  DWORD daComponentNumThreads = 13;
  DWORD aeComponentNumThreads = 3;
  DWORD channelMaxTags = 1000;
  DWORD subscriptionUpdateMethod = 0;
  DWORD writeAutoUpdateCache = 1;
  DWORD trackingWrites = 0;
  DWORD createCounters = 0;
  DWORD showCounters = 0;
  DWORD initialUpdateDelay = 0;
  DWORD defaultPeriod = 1000;  // no registry value changes it
};

// Reads every value in the settings key's order; a failed read keeps the value in *settings.
// "NamesCaseSensitive" goes to the process-wide names flag and "DebugWatchEnable" to the watch
// (when given), each 0 when its value is missing.
void ReadComponentSettings(const CSettingsKey& key, SComponentSettings* settings, CWatch* watch);
