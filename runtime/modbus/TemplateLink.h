#pragma once
// The template that a device or user folder shows as its children, from the template columns of its row.

#include "runtime/addressspace/IKeldaMemoryBranch.h"
#include "runtime/modbus/QuarnelNodeRecords.h"

inline constexpr const wchar_t* kSimpleTemplateClass = L"Template1FoldersRoot";
inline constexpr const wchar_t* kParameterizedTemplateClass = L"Template2FoldersRoot";

// Links the simple template when it is used, else the parameterized one with its starting address base
// (base, under the address-space lock), else unlinks any template and sets the base to 0, so that items
// of a template the node no longer uses are neither browsed nor polled. A template that is not
// registered leaves the link as it was. The branch's owner address space must be set.
void ApplyTemplateLink(IKeldaMemoryBranch* branch, const STemplateLinkRecord& link, WORD* base);
