/*
 * Supplies the ids and names that the category tables and the alarm classes share, so that both
 * sides use one value. Categories declare their attributes with these ids; the limit alarm item
 * uses the same ids to find its category and to set attribute values. The constants are inline
 * constexpr, so including the header in several sources defines each of them once.
 */
#pragma once
// The ids of the standard event categories and of the attributes their events carry.

#include "platform/kernel/types.h"

inline constexpr DWORD kCategoryDeviceFailure = 0xEC000005;
inline constexpr DWORD kCategoryBatchStatus = 0xEC000006;
inline constexpr DWORD kCategorySystemMessage = 0xEC000007;
inline constexpr DWORD kCategoryOperatorProcessChange = 0xEC000008;
inline constexpr DWORD kCategorySystemConfiguration = 0xEC000009;
inline constexpr DWORD kCategoryAdvancedControl = 0xEC00000A;
inline constexpr DWORD kCategoryLimit = 0xEC000100;
inline constexpr DWORD kCategoryDigital = 0xEC000101;
inline constexpr DWORD kCategoryAlarmActive = 0xEC000102;

// The numbers have gaps, so an id cannot serve as an array index or be counted up in a loop.
inline constexpr DWORD kAttributeAckComment = 0xEA000000;
inline constexpr DWORD kAttributeCurrentValue = 0xEA000002;
inline constexpr DWORD kAttributeLimitValueExceeded = 0xEA000003;
inline constexpr DWORD kAttributeNextLimit = 0xEA000004;
inline constexpr DWORD kAttributePreviousLimit = 0xEA000005;
inline constexpr DWORD kAttributeDeadband = 0xEA000006;
inline constexpr DWORD kAttributeLoopDescription = 0xEA000007;
inline constexpr DWORD kAttributeNormalState = 0xEA000008;
inline constexpr DWORD kAttributeDeviceName = 0xEA00000B;
inline constexpr DWORD kAttributeErrorCodeString = 0xEA00000C;
inline constexpr DWORD kAttributeBatchID = 0xEA00000D;
inline constexpr DWORD kAttributePreviousValue = 0xEA00000F;
inline constexpr DWORD kAttributeNewValue = 0xEA000010;
inline constexpr DWORD kAttributeNameOfParameter = 0xEA000011;
inline constexpr DWORD kAttributeComment = 0xEA000012;

// The standard conditions and their sub-conditions.
inline constexpr wchar_t kConditionAlarmActive[] = L"ALARM_ACTIVE";
// Listed by both the limit and the digital category.
inline constexpr wchar_t kConditionDigitalException[] = L"DIGITAL_EXCEPTION";
inline constexpr wchar_t kConditionLimitExceeded[] = L"LIMIT_EXCEEDED";
inline constexpr wchar_t kSubConditionDefault[] = L"Default";
// The sub-conditions of LIMIT_EXCEEDED, in the order of a limit definition's records.
inline constexpr const wchar_t* kLimitSubConditions[] = {L"LO_LO", L"LO", L"HI", L"HI_HI"};
