#pragma once
// The product scanner as a node reaches it: its owner address space's configuration, the
// configuration's component, the component's scanner.

#include "runtime/addressspace/IKeldaMemoryNode.h"
#include "runtime/modbus/IQuarnelScanner.h"

HRESULT GetNodeScanner(IKeldaMemoryNode* node, IQuarnelScanner** scanner);
