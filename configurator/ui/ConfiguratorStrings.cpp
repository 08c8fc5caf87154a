/*
 * Adds the configurator's title, main frame and OLE failure texts to the shared string table under
 * their resource IDs.
 */
#include "configurator/ui/ConfiguratorStrings.h"

#include "configurator/ui/resource.h"
#include "platform/ui/core/StringTable.h"
#include "platform/ui/core/framework.h"

void AddConfiguratorStrings() {
  // The fields of the main frame text count by position, so the empty ones must stay.
  static constexpr CStringTable::Entry kStrings[] = {
      {AFX_IDS_APP_TITLE, L"QuarnelConfigurator"},
      {IDR_MAINFRAME,
       L"QuarnelConfigurator\n\nQuarnelConfigurator\n\n\nQuarnelConfigurator.Document\nQuarnelConfigurator Document"},
      {IDP_OLE_INIT_FAILED, L"OLE initialization failed. Make sure that the OLE libraries are the correct version."},
  };
  CStringTable::Instance().Add(kStrings);
}
