/*
 * Supplies version 2.2 and the identity GUID as text; 40 characters hold its 38 plus the
 * terminator.
 */
#include "configurator/database/QuarnelConfiguratorDBUpgManager.h"

#include "platform/kernel/text.h"
#include "schema/DatabaseIdentity.h"

std::string DatabaseIdentityText() {
  OLECHAR text[40] = {};
  StringFromGUID2(kQuarnelDatabaseIdentity, text, 40);
  return platform::text::ToUtf8(text);
}

void CQuarnelConfiguratorDBUpgManager::SetProgramVersion() { SetVersion(2, 2, DatabaseIdentityText()); }
