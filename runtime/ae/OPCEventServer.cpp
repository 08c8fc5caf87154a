#include "runtime/ae/OPCEventServer.h"

#include "runtime/core/Counters.h"

COPCEventServer::COPCEventServer() { ObjectCount(kObjectEventServer).Raise(); }

COPCEventServer::~COPCEventServer() { ObjectCount(kObjectEventServer).Lower(); }

HRESULT COPCEventServer::FinalConstruct() { return AttachClient(kClientKindAE, L"COPCEventServer::FinalConstruct"); }

void COPCEventServer::FinalRelease() { DetachClient(); }

HRESULT COPCEventServer::SendShutdownRequest(LPCWSTR reason) { return NotifyShutdown(GetConnectionPoint(), reason); }
