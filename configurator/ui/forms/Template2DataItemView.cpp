/*
 * Passes the inherited data item form the settings for an address offset.
 */
#include "configurator/ui/forms/Template2DataItemView.h"

CTemplate2DataItemView::CTemplate2DataItemView()
    : CDataItemView({163, "StartingAddressOffset", "Starting address offset:", 0, 65530}) {}
