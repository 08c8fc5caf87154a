/*
 * Describes the two test interfaces for remote calls and joins two connections inside one process.
 * ConnectedPair registers the descriptions first, then starts one connection on each end of a
 * socket pair.
 */
#include "tests/platform/rpc/RpcTestInterfaces.h"

#include <unistd.h>

using namespace platform::rpc;
using rpc_test::ITestCallback;
using rpc_test::ITestServer;

// After the method's name comes one direction per parameter, in declaration order; InArray<0> and
// OutArray<0> take their length from parameter 0.
#define ITESTCALLBACK_METHODS(M) M(Notify, In)
QUARNEL_RPC_INTERFACE(ITestCallback, ITESTCALLBACK_METHODS)

#define ITESTSERVER_METHODS(M)                                                                      \
  M(Echo, In, Out) M(EchoVariants, In, InArray<0>, OutArray<0>) M(EchoText, In, Out) M(Advise, In) \
  M(Fire, In) M(Identity, In, Out)
QUARNEL_RPC_INTERFACE(ITestServer, ITESTSERVER_METHODS)

namespace rpc_test {

void RegisterTestInterfaces() {
  RegisterInterfaceDescription(&quarnel_rpc_ITestCallback::kDescription);
  RegisterInterfaceDescription(&quarnel_rpc_ITestServer::kDescription);
}

namespace {

SPeerCredentials Self() {
  SPeerCredentials self;
  self.pid = getpid();
  self.uid = getuid();
  self.gid = getgid();
  return self;
}

}  // namespace

ConnectedPair::ConnectedPair() : ConnectedPair(Self()) {}

ConnectedPair::ConnectedPair(const SPeerCredentials& clientPeer) {
  RegisterTestInterfaces();
  int fds[2];
  socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds);
  server = CRpcConnection::Start(fds[0], clientPeer);
  client = CRpcConnection::Start(fds[1], Self());
}

ConnectedPair::~ConnectedPair() {
  // Both ends are closed before either wait, so no wait depends on an end that is still open.
  client->Close();
  server->Close();
  client->WaitClosed();
  server->WaitClosed();
}

}  // namespace rpc_test
