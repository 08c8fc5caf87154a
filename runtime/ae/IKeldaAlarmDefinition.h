#pragma once
// Alarm definitions: the runtime form of one row of the digital or limit alarm definition tables.
// The configuration keeps one object per row and configures it again in place on a reload, so
// whoever holds a definition sees the new values. Each definition has one lock: every getter copies
// under it, and Configure applies a whole row under it, so no reader sees half a row.
//
// Limit definitions keep four sub-condition records, indexed 0 "LO_LO", 1 "LO", 2 "HI", 3 "HI_HI";
// an index outside 0 to 3 answers E_INVALIDARG. Texts out come from the COM task allocator.

#include <string>

#include "platform/com/unknown.h"

struct IKeldaAlarmGroupBase;

inline constexpr LONG kLimitLevelCount = 4;

// A row's values, texts already wide.
struct SAlarmDefinitionSettings {
  std::wstring name;
  double updateRate = 0;  // seconds
  BOOL returnToNormalEnable = FALSE;
  std::wstring returnToNormalMessage;
};

struct SDigitalAlarmSettings : SAlarmDefinitionSettings {
  BOOL enable = FALSE;
  BOOL alarmValue = FALSE;
  std::wstring message;
  DWORD severity = 0;
  BOOL ackRequired = FALSE;
};

struct SLimitAlarmLevelSettings {
  BOOL enable = FALSE;
  double limit = 0;
  std::wstring message;
  DWORD severity = 0;
  BOOL ackRequired = FALSE;
};

struct SLimitAlarmSettings : SAlarmDefinitionSettings {
  double deadband = 0;  // percent
  SLimitAlarmLevelSettings levels[kLimitLevelCount];
};

// What an evaluation reads of the four records, taken in one copy.
struct SLimitAlarmLevels {
  struct SLevel {
    BOOL enable;
    double limit;
    BOOL ackRequired;
  } levels[kLimitLevelCount];
};

struct IKeldaAlarmDefinitionBase : IUnknown {
  QUARNEL_INTERFACE_ID(0x6B1D2E47, 0x3C57, 0x4A0E, 0x9F, 0x21, 0x5A, 0x7E, 0x10, 0xC3, 0x4E, 0x20);
  STDMETHOD(SetName)(LPCWSTR name) PURE;
  STDMETHOD(SetUpdateRate)(double seconds) PURE;
  STDMETHOD(GetDeadband)(double* percent) PURE;
  STDMETHOD(GetUpdateRate)(double* seconds) PURE;
  STDMETHOD(GetName)(LPWSTR* name) PURE;
  STDMETHOD(GetID)(LONG* id) PURE;
  STDMETHOD(SetDeadband)(double percent) PURE;
  STDMETHOD(SetID)(LONG id) PURE;
  // The alarm group of the definition's kind; E_FAIL for a definition of no kind.
  STDMETHOD(CreateAlarmGroup)(IKeldaAlarmGroupBase** group) PURE;
  // "DIGITAL_EXCEPTION" or "LIMIT_EXCEEDED", set when the definition is made.
  STDMETHOD(GetConditionName)(LPWSTR* name) PURE;

 protected:
  ~IKeldaAlarmDefinitionBase() = default;
};
inline constexpr const IID& IID_IKeldaAlarmDefinitionBase = IKeldaAlarmDefinitionBase::kIid;

struct IKeldaAlarmDefinition : IUnknown {
  QUARNEL_INTERFACE_ID(0x6B1D2E47, 0x3C57, 0x4A0E, 0x9F, 0x21, 0x5A, 0x7E, 0x10, 0xC3, 0x4E, 0x21);
  STDMETHOD(SetReturnToNormalEnable)(BOOL enable) PURE;
  STDMETHOD(GetReturnToNormalEnable)(BOOL* enable) PURE;
  STDMETHOD(SetReturnToNormalMessage)(LPCWSTR message) PURE;
  STDMETHOD(GetReturnToNormalMessage)(LPWSTR* message) PURE;

 protected:
  ~IKeldaAlarmDefinition() = default;
};
inline constexpr const IID& IID_IKeldaAlarmDefinition = IKeldaAlarmDefinition::kIid;

struct IKeldaDigitalAlarmDefinition : IUnknown {
  QUARNEL_INTERFACE_ID(0x6B1D2E47, 0x3C57, 0x4A0E, 0x9F, 0x21, 0x5A, 0x7E, 0x10, 0xC3, 0x4E, 0x22);
  STDMETHOD(GetAckRequired)(BOOL* required) PURE;
  // The value at which an item is in alarm.
  STDMETHOD(GetAlarmValue)(BOOL* value) PURE;
  STDMETHOD(GetEnable)(BOOL* enable) PURE;
  STDMETHOD(GetMessageText)(LPWSTR* message) PURE;
  STDMETHOD(GetSeverity)(DWORD* severity) PURE;
  STDMETHOD(SetAckRequired)(BOOL required) PURE;
  STDMETHOD(SetAlarmValue)(BOOL value) PURE;
  STDMETHOD(SetEnable)(BOOL enable) PURE;
  STDMETHOD(SetMessageText)(LPCWSTR message) PURE;
  STDMETHOD(SetSeverity)(DWORD severity) PURE;
  // Every value of a row at once (the id stays).
  STDMETHOD(Configure)(const SDigitalAlarmSettings* settings) PURE;

 protected:
  ~IKeldaDigitalAlarmDefinition() = default;
};
inline constexpr const IID& IID_IKeldaDigitalAlarmDefinition = IKeldaDigitalAlarmDefinition::kIid;

struct IKeldaLimitAlarmDefinition : IUnknown {
  QUARNEL_INTERFACE_ID(0x6B1D2E47, 0x3C57, 0x4A0E, 0x9F, 0x21, 0x5A, 0x7E, 0x10, 0xC3, 0x4E, 0x23);
  STDMETHOD(GetAckRequired)(LONG index, BOOL* required) PURE;
  STDMETHOD(GetMessageText)(LONG index, LPWSTR* message) PURE;
  STDMETHOD(GetSeverity)(LONG index, DWORD* severity) PURE;
  STDMETHOD(GetLimit)(LONG index, double* limit) PURE;
  STDMETHOD(GetEnable)(LONG index, BOOL* enable) PURE;
  STDMETHOD(SetAckRequired)(LONG index, BOOL required) PURE;
  STDMETHOD(SetEnable)(LONG index, BOOL enable) PURE;
  STDMETHOD(SetMessageText)(LONG index, LPCWSTR message) PURE;
  STDMETHOD(SetSeverity)(LONG index, DWORD severity) PURE;
  STDMETHOD(SetLimit)(LONG index, double limit) PURE;
  // Enable, limit and acknowledgement flag of all four records, as one row set them.
  STDMETHOD(GetLevels)(SLimitAlarmLevels* levels) PURE;
  // Every value of a row at once (the id stays).
  STDMETHOD(Configure)(const SLimitAlarmSettings* settings) PURE;

 protected:
  ~IKeldaLimitAlarmDefinition() = default;
};
inline constexpr const IID& IID_IKeldaLimitAlarmDefinition = IKeldaLimitAlarmDefinition::kIid;
