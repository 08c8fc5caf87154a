// Hostile input on a live endpoint: each case ends its own connection (and nothing else) in
// bounded time and memory; the endpoint's connection bounds.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/dcom/DcomServer.h"
#include "platform/dcom/ObjectResolver.h"
#include "tests/support/Eventually.h"

namespace platform::dcom {
namespace {

// Plays raw bytes over loopback sockets to a running CDcomServer and watches how each connection
// ends. Bind and request bodies are encoded first, then wrapped in a common header whose length
// can be made to differ from the real one, and the cases join such PDUs into one stream. Reading
// until the server closes tells an ended connection from a stalled one, and a fresh connection
// that binds and gets a response shows that the endpoint goes on. The server's connection count is
// polled, since it can change after the client's own calls return.
int Connect(WORD port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    close(fd);
    return -1;
  }
  // A back-stop only: every case expects the server to answer or close long before.
  timeval limit{quarnel::test::kBackstopMs / 1000, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
  return fd;
}

// A PDU of the given type: header, body, and the lengths the header claims (0: the real ones).
std::vector<BYTE> Pdu(EPduType type, BYTE flags, DWORD callId, const std::vector<BYTE>& body, WORD claimed = 0) {
  // Room for the header is set aside first and filled last, because the length it carries is known
  // only once the body is in place.
  std::vector<BYTE> bytes(kPduHeaderBytes);
  bytes.insert(bytes.end(), body.begin(), body.end());
  SPduHeader header{type, flags, false, claimed != 0 ? claimed : static_cast<WORD>(bytes.size()), 0, callId};
  EncodePduHeader(header, bytes.data());
  return bytes;
}

// Contexts get the ids 0, 1, 2 and so on. RequestBody names id 0, so a bind of one context is
// enough for it.
std::vector<BYTE> BindBody(std::size_t contexts) {
  SBindBody bind{4280, 4280, 0, {}};
  for (std::size_t i = 0; i < contexts; ++i)
    bind.contexts.push_back({static_cast<WORD>(i), kObjectExporterSyntax, {kNdr20}});
  CNdrWriter writer;
  WriteBindBody(writer, bind);
  return writer.Bytes();
}

std::vector<BYTE> RequestBody(std::size_t stubBytes) {
  CNdrWriter writer;
  writer.Put<DWORD>(static_cast<DWORD>(stubBytes));
  writer.Put<WORD>(0);
  writer.Put<WORD>(CObjectResolver::kServerAlive);
  writer.PutRaw(std::vector<BYTE>(stubBytes, 0).data(), stubBytes);
  return writer.Bytes();
}

// Reads answers until the server closes; the bytes it sent before.
std::vector<BYTE> UntilClosed(int fd) {
  std::vector<BYTE> received;
  BYTE buffer[4096];
  for (;;) {
    const ssize_t got = recv(fd, buffer, sizeof(buffer), 0);
    // Zero means the server closed in order. A negative result, such as the receive limit running
    // out, replaces what was gathered with a marker that the caller can tell from a close.
    if (got <= 0) {
      if (got < 0) received.assign({'t', 'i', 'm', 'e', 'o', 'u', 't'});
      return received;
    }
    received.insert(received.end(), buffer, buffer + got);
  }
}

class HostilePduTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The clock stands still at zero, so no time passes for the ping sets during a test.
    auto pings = std::make_shared<CPingSets>(CPingSets::kDefaultPeriodMs, [] { return ULONGLONG{0}; },
                                             [](const std::string&, const std::vector<ULONGLONG>&) {});
    std::string error;
    ASSERT_EQ(server_.Start("127.0.0.1", 0, std::make_shared<CObjectResolver>(pings), {{}, true}, &error), S_OK);
  }
  // A bound connection still answers ServerAlive.
  bool Serves() {
    const int fd = Connect(server_.Port());
    // Flags of 3 mark a PDU as first and last fragment at once. Both PDUs go out in one send,
    // without waiting for the bind_ack, so the server has to part them by their lengths.
    std::vector<BYTE> bytes = Pdu(EPduType::kBind, 3, 1, BindBody(1));
    const std::vector<BYTE> request = Pdu(EPduType::kRequest, 3, 2, RequestBody(0));
    bytes.insert(bytes.end(), request.begin(), request.end());
    send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    BYTE answer[256];
    std::size_t have = 0;
    bool response = false;
    while (!response) {
      // Answers may come in pieces or together, so the bytes pile up and each round scans again
      // from the first PDU. With the buffer full, recv is asked for no bytes and returns 0, which
      // ends the loop.
      const ssize_t got = recv(fd, answer + have, sizeof(answer) - have, 0);
      if (got <= 0) break;
      have += static_cast<std::size_t>(got);
      // The bind_ack (68 bytes for one context and a 5-character address) then the response.
      for (std::size_t at = 0; at + kPduHeaderBytes <= have;) {
        SPduHeader header;
        if (!DecodePduHeader(answer + at, &header) || at + header.fragLength > have) break;
        response = response || header.type == EPduType::kResponse;
        at += header.fragLength;
      }
    }
    close(fd);
    return response;
  }
  CDcomServer server_;
};

TEST_F(HostilePduTest, EachHostileInputEndsOnlyItsOwnConnection) {
  const std::vector<BYTE> bind = Pdu(EPduType::kBind, 3, 1, BindBody(1));
  // Puts a valid bind in front, so that what follows meets a bound connection and is judged for
  // itself.
  auto after = [&bind](std::vector<BYTE> more) {
    std::vector<BYTE> bytes = bind;
    bytes.insert(bytes.end(), more.begin(), more.end());
    return bytes;
  };
  // A hundred calls are begun under different ids and none carries the last-fragment flag, so no
  // call here is ever complete.
  std::vector<BYTE> flood;
  for (DWORD call = 1; call <= 100; ++call) {
    const std::vector<BYTE> first = Pdu(EPduType::kRequest, kPfcFirstFragment, call, RequestBody(8));
    flood.insert(flood.end(), first.begin(), first.end());
  }
  // The lengths at work: 0x4000 claims 16,384 bytes where a bind of one context has 72, and a stub
  // of 5,000 makes a fragment of 16 + 8 + 5,000 = 5,024 bytes, over the 4,280 the bind offers.
  struct Case {
    const char* name;
    std::vector<BYTE> bytes;
    bool endSending = false;  // the server then sees the stream end in the middle of a PDU
  } cases[] = {
      {"a header that is not DCE RPC", std::vector<BYTE>(16, 0xFF)},
      {"a length past the end of what is sent", Pdu(EPduType::kBind, 3, 1, BindBody(1), 0x4000), true},
      {"255 contexts claimed in a bind of one", Pdu(EPduType::kBind, 3, 1, [] {
         std::vector<BYTE> body = BindBody(1);
         // The context count is the byte after two 16-bit fragment sizes and the 32-bit group id,
         // hence offset 8.
         body[8] = 0xFF;
         return body;
       }())},
      {"a request before the bind", Pdu(EPduType::kRequest, 3, 1, RequestBody(0))},
      {"a second bind", after(bind)},
      {"a fragment over the negotiated size", after(Pdu(EPduType::kRequest, 3, 2, RequestBody(5000)))},
      {"a continuation of an unknown call id", after(Pdu(EPduType::kRequest, kPfcLastFragment, 9, RequestBody(4)))},
      {"a flood of first fragments", after(flood)},
      {"a response sent to the server", after(Pdu(EPduType::kResponse, 3, 2, RequestBody(0)))},
  };
  for (const Case& c : cases) {
    const int fd = Connect(server_.Port());
    ASSERT_GE(fd, 0);
    // The server may close while bytes are still on their way; without MSG_NOSIGNAL a send to a
    // closed connection could end the test process by SIGPIPE.
    send(fd, c.bytes.data(), c.bytes.size(), MSG_NOSIGNAL);
    // Only the sending half is shut, so the server's close can still be read.
    if (c.endSending) shutdown(fd, SHUT_WR);
    const std::vector<BYTE> received = UntilClosed(fd);
    EXPECT_NE(std::string(received.begin(), received.end()), "timeout") << c.name;
    close(fd);
    EXPECT_TRUE(Serves()) << "after " << c.name;
  }
  EXPECT_TRUE(quarnel::test::Eventually([this] { return server_.ConnectionCount() == 0; }));
}

TEST_F(HostilePduTest, OneAddressHoldsAtMostItsShareOfConnections) {
  std::vector<int> open;
  for (std::size_t i = 0; i < CDcomServer::kMaxPerAddress; ++i) open.push_back(Connect(server_.Port()));
  // connect can succeed before the server has accepted the connection, so the test waits until all
  // are counted before it tries one more.
  ASSERT_TRUE(quarnel::test::Eventually([this] { return server_.ConnectionCount() == CDcomServer::kMaxPerAddress; }));
  const int refused = Connect(server_.Port());
  EXPECT_TRUE(UntilClosed(refused).empty());
  close(refused);
  EXPECT_EQ(server_.ConnectionCount(), CDcomServer::kMaxPerAddress);
  close(open.back());
  open.pop_back();
  // Serves needs a place of its own, so the server must first have noticed the close.
  ASSERT_TRUE(quarnel::test::Eventually([this] { return server_.ConnectionCount() < CDcomServer::kMaxPerAddress; }));
  EXPECT_TRUE(Serves());
  for (int fd : open) close(fd);
}

}  // namespace
}  // namespace platform::dcom
