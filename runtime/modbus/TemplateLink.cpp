/*
 * Chooses at most one template from a row's link columns, links or unlinks it through the branch's
 * owner address space, then stores the address base that goes with the choice.
 */
#include "runtime/modbus/TemplateLink.h"

#include "platform/com/ComPtr.h"
#include "runtime/addressspace/AddressSpaceLock.h"
#include "runtime/addressspace/IKeldaMemoryAS.h"
#include "runtime/addressspace/IKeldaMemoryNode.h"
#include "runtime/core/util/WriteLock.h"

void ApplyTemplateLink(IKeldaMemoryBranch* branch, const STemplateLinkRecord& link, WORD* base) {
  CComPtr<IKeldaMemoryAS> owner;
  CComQIPtr<IKeldaMemoryNode> node(branch);
  if (node) node->GetAddressSpace(&owner);
  // An id of 0 counts as no template even with its flag set; with both flags set and ids 5 and 7,
  // simple template 5 wins.
  const bool simple = link.useTemplateSimple == kDatabaseTrue && link.templateIDSimple != 0;
  const bool parameterized = !simple && link.useTemplateParam == kDatabaseTrue && link.templateIDParam != 0;
  if (simple) {
    if (owner) owner->LinkClassBranch(branch, kSimpleTemplateClass, link.templateIDSimple);
    return;
  }
  if (parameterized) {
    if (owner) owner->LinkClassBranch(branch, kParameterizedTemplateClass, link.templateIDParam);
  } else if (owner) {
    owner->UnlinkClassBranch(branch);
  }
  // Taken only for the store, after the link calls have returned.
  CWriteLock lock(GetAddressSpaceLock());
  *base = parameterized ? static_cast<WORD>(link.startingAddressBase) : 0;
}
