#pragma once
// Marshalling of the published OPC interfaces: a process that calls them in another process, or
// serves them to one, registers their descriptions once.

void RegisterOpcInterfaceDescriptions();
