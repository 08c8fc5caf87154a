/*
 * Describes the standard event categories as compile-time tables and turns each table row into a
 * category class. Attribute and condition arrays are collected into SStandardCategory rows, and
 * COPCStandardEventCategory takes a row as its template argument. The row's event type picks the
 * base class during compilation, so a further category needs its arrays, a row and an alias. The
 * order of an array is the order in which its entries are added.
 */
#pragma once
// The nine standard categories, one class each, made from one table row: the constructor sets
// id, event type and description; FinalConstruct adds the attributes, then the condition names,
// then "ACK COMMENT", and its first failure fails the creation.

#include <span>
#include <type_traits>

#include "runtime/ae/OPCConditionalEventCategoryBase.h"
#include "runtime/ae/StandardEventIds.h"

struct SStandardAttribute {
  DWORD id;
  LPCWSTR name;
  VARTYPE type;
};

// Spans and pointers own nothing, so a row has to refer to data of static storage duration, as the
// inline constexpr arrays below do.
struct SStandardCategory {
  DWORD id;
  DWORD eventType;
  LPCWSTR description;
  std::span<const SStandardAttribute> attributes;  // all but "ACK COMMENT", which every category adds last
  std::span<const LPCWSTR> conditionNames;
};

namespace standard_categories {

// Kept out of the rows' arrays; FinalConstruct adds it after them, so listing it in a row would
// add it twice.
inline constexpr SStandardAttribute kAckComment{kAttributeAckComment, L"ACK COMMENT", VT_BSTR};
inline constexpr SStandardAttribute kDeviceFailureAttributes[] = {
    {kAttributeDeviceName, L"DEVICE NAME", VT_BSTR}, {kAttributeErrorCodeString, L"ERROR CODE/STRING", VT_BSTR}};
inline constexpr SStandardAttribute kBatchStatusAttributes[] = {{kAttributeBatchID, L"BATCHID", VT_R8}};
// The order matters: kChangeAttributes takes the first three entries, so "COMMENT" has to stay
// last, and a new entry in front would shift what the other two categories get.
inline constexpr SStandardAttribute kOperatorChangeAttributes[] = {
    {kAttributePreviousValue, L"PREV VALUE", VT_R8},
    {kAttributeNewValue, L"NEW VALUE", VT_R8},
    {kAttributeNameOfParameter, L"NAME OF PARAMETER", VT_BSTR},
    {kAttributeComment, L"COMMENT", VT_BSTR}};
// The other two tracking categories have the operator change's attributes without "COMMENT".
inline constexpr std::span<const SStandardAttribute> kChangeAttributes{kOperatorChangeAttributes, 3};
// COPCLimitAlarmItem sets the first five when the class of its value changes and then calls
// SetLoopDescription; the three limit attributes can be empty.
inline constexpr SStandardAttribute kLimitAttributes[] = {
    {kAttributeCurrentValue, L"CV", VT_R8},         {kAttributeLimitValueExceeded, L"LIMIT VALUE EXCEEDED", VT_R8},
    {kAttributeNextLimit, L"NEXT LIM", VT_R8},      {kAttributePreviousLimit, L"PREV LIM", VT_R8},
    {kAttributeDeadband, L"DEADBAND", VT_R8},       {kAttributeLoopDescription, L"LOOP DESC", VT_BSTR}};
// Shares the ids for "CV" and "LOOP DESC" with the limit category, yet "CV" is VT_BOOL here and
// VT_R8 there, so the id alone does not tell the type.
inline constexpr SStandardAttribute kDigitalAttributes[] = {{kAttributeNormalState, L"NORMAL STATE", VT_BOOL},
                                                            {kAttributeCurrentValue, L"CV", VT_BOOL},
                                                            {kAttributeLoopDescription, L"LOOP DESC", VT_BSTR}};
// The limit category also lists the conditions of the digital and alarm active categories, so a
// condition name does not identify one category.
inline constexpr LPCWSTR kLimitConditions[] = {kConditionAlarmActive, kConditionDigitalException,
                                               kConditionLimitExceeded};
inline constexpr LPCWSTR kDigitalConditions[] = {kConditionDigitalException};
inline constexpr LPCWSTR kAlarmActiveConditions[] = {kConditionAlarmActive};

inline constexpr SStandardCategory kDeviceFailure{kCategoryDeviceFailure, kEventTypeSimple, L"Device Failure",
                                                  kDeviceFailureAttributes, {}};
inline constexpr SStandardCategory kBatchStatus{kCategoryBatchStatus, kEventTypeSimple, L"Batch Status",
                                                kBatchStatusAttributes, {}};
// With both spans empty the category still gets "ACK COMMENT", its sole attribute from this table.
inline constexpr SStandardCategory kSystemMessage{kCategorySystemMessage, kEventTypeSimple, L"System Message", {}, {}};
inline constexpr SStandardCategory kOperatorProcessChange{kCategoryOperatorProcessChange, kEventTypeTracking,
                                                          L"Operator Process Change", kOperatorChangeAttributes, {}};
inline constexpr SStandardCategory kSystemConfiguration{kCategorySystemConfiguration, kEventTypeTracking,
                                                        L"System Configuration", kChangeAttributes, {}};
inline constexpr SStandardCategory kAdvancedControl{kCategoryAdvancedControl, kEventTypeTracking,
                                                    L"Advanced Control", kChangeAttributes, {}};
inline constexpr SStandardCategory kLimit{kCategoryLimit, kEventTypeCondition, L"Limit", kLimitAttributes,
                                          kLimitConditions};
inline constexpr SStandardCategory kDigital{kCategoryDigital, kEventTypeCondition, L"Digital", kDigitalAttributes,
                                            kDigitalConditions};
inline constexpr SStandardCategory kAlarmActive{kCategoryAlarmActive, kEventTypeCondition, L"Alarm Active", {},
                                                kAlarmActiveConditions};

}  // namespace standard_categories

// The reference parameter gives each row its own class and needs a row with static storage.
// Condition rows derive from COPCConditionalEventCategoryBase, simple and tracking ones from
// COPCEventCategory.
template <const SStandardCategory& Definition>
class COPCStandardEventCategory
    : public std::conditional_t<Definition.eventType == kEventTypeCondition, COPCConditionalEventCategoryBase,
                                COPCEventCategory> {
 public:
  COPCStandardEventCategory() {
    // The base depends on the template parameter, so its members have to be named through this->
    // to be found.
    this->SetID(Definition.id);
    this->SetEventType(Definition.eventType);
    this->SetDescription(Definition.description);
  }

  HRESULT FinalConstruct() {
    // For kDigital the calls add "NORMAL STATE", "CV" and "LOOP DESC", then the condition
    // "DIGITAL_EXCEPTION", then "ACK COMMENT".
    for (const SStandardAttribute& attribute : Definition.attributes) {
      const HRESULT hr = this->AddAttribute(attribute.id, attribute.name, attribute.type);
      if (FAILED(hr)) return hr;
    }
    // Has to be if constexpr: the block is discarded for other event types, so COPCEventCategory
    // need not have AddConditionName.
    if constexpr (Definition.eventType == kEventTypeCondition) {
      for (LPCWSTR name : Definition.conditionNames) {
        const HRESULT hr = this->AddConditionName(name);
        if (FAILED(hr)) return hr;
      }
    }
    const SStandardAttribute& ack = standard_categories::kAckComment;
    return this->AddAttribute(ack.id, ack.name, ack.type);
  }
};

using COPCDeviceFailureEventCategory = COPCStandardEventCategory<standard_categories::kDeviceFailure>;
using COPCBatchStatusEventCategory = COPCStandardEventCategory<standard_categories::kBatchStatus>;
using COPCSystemMessageEventCategory = COPCStandardEventCategory<standard_categories::kSystemMessage>;
using COPCOperatorProcessChangeEventCategory = COPCStandardEventCategory<standard_categories::kOperatorProcessChange>;
using COPCSystemConfigurationEventCategory = COPCStandardEventCategory<standard_categories::kSystemConfiguration>;
using COPCAdvancedControlEventCategory = COPCStandardEventCategory<standard_categories::kAdvancedControl>;
using COPCLimitEventCategory = COPCStandardEventCategory<standard_categories::kLimit>;
using COPCDigitalEventCategory = COPCStandardEventCategory<standard_categories::kDigital>;
using COPCAlarmActiveEventCategory = COPCStandardEventCategory<standard_categories::kAlarmActive>;
