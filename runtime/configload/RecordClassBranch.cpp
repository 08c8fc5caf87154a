/*
 * Gives a template root's class branch its row's name; SetName's result decides whether the row
 * succeeds.
 */
#include "runtime/configload/RecordClassBranch.h"

#include "platform/kernel/text.h"

HRESULT CRecordClassBranch::InitFromRecord(const CTemplateFoldersRootAccessor& record, IKeldaConfiguration*) {
  return SetName(platform::text::ToWide(record.m_Name).c_str());
}
