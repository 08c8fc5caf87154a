#pragma once
// The rows that fill the product's nodes, as the address-space row handlers hand them over: the columns
// a node reads, by their names, with text columns as ANSI text and booleans as stored (any non-zero is
// true; the two template switches count only with the database's true, -1). Objects that a row names
// by id (device parameters, conversion, simulation signal, alarm definitions) are looked up by the row
// handler through the configuration and arrive resolved, null when there is none.

#include <string>

#include "platform/com/ComPtr.h"
#include "runtime/core/signals/IKeldaConversion.h"
#include "runtime/core/signals/IKeldaSignal.h"
#include "runtime/core/process/SettingsKey.h"
#include "runtime/modbus/IQuarnelDeviceParameters.h"

// A text column, from the thread's ANSI code page.
inline std::wstring RecordText(const std::string& text) { return AnsiToWide(text.data(), text.size()); }

// The database's true in the template switches.
inline constexpr SHORT kDatabaseTrue = -1;

// A row of "Ports".
struct SPortRecord {
  std::string name;
  LONG simulate = 0;
  std::string fileName;
  LONG baudRate = 0;
  LONG byteSize = 0;
  LONG outxCtsFlow = 0;
  LONG parityChecking = 0;
  LONG parityScheme = 0;
  LONG rtsControl = 0;
  LONG stopBits = 0;
  LONG transmissionMode = 0;
  LONG sequence = 0;
};

// The template columns that rows of "Devices" and "Folders" share.
struct STemplateLinkRecord {
  SHORT useTemplateSimple = 0;
  LONG templateIDSimple = 0;
  SHORT useTemplateParam = 0;
  LONG templateIDParam = 0;
  LONG startingAddressBase = 0;
};

// A row of "Devices"; parameters is the object named by "Parameters" (looked up only when it is not 0).
struct SDeviceRecord {
  std::string name;
  LONG simulate = 0;
  LONG address = 0;
  LONG type = 0;
  CComPtr<IQuarnelDeviceParameters> parameters;
  LONG readTimeout = 0;
  LONG writeTimeout = 0;
  LONG timeoutsToSuspend = 0;
  LONG suspendPeriod = 0;
  LONG maxMergeBits = 0;
  LONG maxMergeWords = 0;
  STemplateLinkRecord link;
  LONG sequence = 0;
};

// A row of "Folders".
struct SFolderRecord {
  std::string name;
  LONG simulate = 0;
  STemplateLinkRecord link;
  LONG sequence = 0;
};

// A row of an item table ("DataItemsRoot", "DataItems" and their template twins). startingAddress is
// "StartingAddressOffset" in the parameterized-template tables. conversion, digitalAlarmDefinition and
// limitAlarmDefinition are looked up only for non-zero ids; simulationSignal is looked up for every row,
// id 0 included: no signal has that id, so the lookup answers E_FAIL and the item gets none.
struct SDataItemRecord {
  std::string name;
  LONG locationType = 0;
  LONG bitField = 0;
  LONG vector = 0;
  LONG vectorLowerBound = 0;
  LONG vectorNumElements = 0;
  LONG useConversion = 0;
  CComPtr<IKeldaConversion> conversion;
  LONG simulate = 0;
  CComPtr<IKeldaSignal> simulationSignal;
  LONG startingAddress = 0;
  LONG bitNumber = 0;
  LONG bitCount = 0;
  LONG dataLength = 0;
  LONG modbusType = 0;
  LONG manual = 0;
  std::string manualValue;
  LONG generateAlarms = 0;
  std::string messagePrefix;
  CComPtr<IUnknown> digitalAlarmDefinition;
  CComPtr<IUnknown> limitAlarmDefinition;
  LONG sequence = 0;
};

// A row of "Template1FoldersRoot" or "Template2FoldersRoot".
struct STemplateRootRecord {
  std::string name;
  LONG sequence = 0;
};

// A row of "Template1Folders" or "Template2Folders".
struct STemplateFolderRecord {
  std::string name;
  LONG simulate = 0;
  LONG sequence = 0;
};
