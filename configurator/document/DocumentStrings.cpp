#include "configurator/document/DocumentStrings.h"

#include "platform/ui/core/StringTable.h"

void AddDocumentStrings() {
  static constexpr CStringTable::Entry kStrings[] = {
      {IDS_CANT_CONNECT_DATA_SOURCE, L"Can't connect to data source '%1'."},
  };
  CStringTable::Instance().Add(kStrings);
}
