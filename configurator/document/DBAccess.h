#pragma once
// The document's data-access object: its handle registries and its connection. The connection
// part goes first when it is destroyed.

#include "configurator/database/DBConnect.h"
#include "configurator/document/ItemHandleMap.h"

class CDBAccess : public CItemHandleMap, public CDBConnect {};
