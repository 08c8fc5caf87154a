// Digests and NTLMv2 against the published test vectors (RFC 1320, 1321, 2202 and the NTLM
// protocol's own examples), the server's refusals, and logins that are never reflected: this
// process's own challenge is not answered, and its context then takes no answer at all.

#include <gtest/gtest.h>

#include "tests/platform/dcom/HexBytes.h"

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/dcom/Digest.h"
#include "platform/dcom/Ntlm.h"

namespace platform::dcom {
namespace {

using test::Hex;

std::string ToHex(Bytes bytes) {
  static const char* digits = "0123456789abcdef";
  std::string text;
  for (BYTE b : bytes) {
    text.push_back(digits[b >> 4]);
    text.push_back(digits[b & 15]);
  }
  return text;
}

Bytes Text(const std::string& text) { return Bytes(reinterpret_cast<const BYTE*>(text.data()), text.size()); }

TEST(DigestTest, PublishedVectors) {
  const std::string digits = "12345678901234567890123456789012345678901234567890123456789012345678901234567890";
  struct Case {
    std::string input;
    std::string md4;
    std::string md5;
  } cases[] = {
      {"", "31d6cfe0d16ae931b73c59d7e0c089c0", "d41d8cd98f00b204e9800998ecf8427e"},
      {"abc", "a448017aaf21d8525fc10ae87aa6729d", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "d9130a8164549fe818874806e1c7014b", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "d79e1c308aa5bbcdeea8ed63df412da9", "c3fcd3d76192e4007dfb496cca67e13b"},
      {digits, "e33b4ddc9c38f2199c3e7b164fcc0536", "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ToHex(Md4(Text(c.input))), c.md4) << c.input;
    EXPECT_EQ(ToHex(Md5(Text(c.input))), c.md5) << c.input;
  }
  // Fed in uneven pieces, MD5 answers the same.
  CMd5 pieces;
  for (std::size_t at = 0; at < digits.size(); at += 7) pieces.Update(Text(digits.substr(at, 7)));
  EXPECT_EQ(ToHex(pieces.Final()), "57edf4a22be3c955ac49da2e2107b67a");

  const std::vector<BYTE> key1(16, 0x0b);
  EXPECT_EQ(ToHex(HmacMd5(key1, {Text("Hi There")})), "9294727a3638bb1c13f48ef8158bfc9d");
  EXPECT_EQ(ToHex(HmacMd5(Text("Jefe"), {Text("what do ya "), Text("want for nothing?")})),
            "750c783e6ab0b503eaa86e310a5db738");
  const std::vector<BYTE> longKey(80, 0xaa);
  EXPECT_EQ(ToHex(HmacMd5(longKey, {Text("Test Using Larger Than Block-Size Key - Hash Key First")})),
            "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd");
}

// The NTLMv2 example: user "User", domain "Domain", password "Password", server challenge
// 0123456789abcdef, client challenge aa.., time 0, random session key 55...
const std::vector<BYTE> kExampleChallenge = Hex(
    "4e544c4d53535000020000000c000c003800000033828ae20123456789abcdef00000000000000002400240044000000"
    "06007017000000 0f53006500720076006500720002000c0044006f006d00610069006e0001000c0053006500720076"
    "0065007200 00000000");

CNtlmClient::SOptions ExampleClientOptions() {
  CNtlmClient::SOptions options;
  options.clientChallenge = std::array<BYTE, 8>{0xaa, 0xaa, 0xaa, 0xaa, 0xaa, 0xaa, 0xaa, 0xaa};
  options.timestamp = 0;
  Digest16 random;
  random.fill(0x55);
  options.randomSessionKey = random;
  return options;
}

// A field (length, offset) of a message, as bytes.
Bytes Field(const std::vector<BYTE>& message, std::size_t at) {
  const WORD length = static_cast<WORD>(message[at] | message[at + 1] << 8);
  DWORD offset = 0;
  std::memcpy(&offset, message.data() + at + 4, 4);
  return Bytes(message.data() + offset, length);
}

TEST(NtlmTest, ClientMatchesThePublishedExample) {
  const Digest16 ntHash = NtHash(L"Password");
  EXPECT_EQ(ToHex(ntHash), "a4f49c406510bdcab6824ee7c30fd852");
  EXPECT_EQ(ToHex(NtOwfV2(ntHash, L"User", L"Domain")), "0c868a403bfd7a93a3001ef22ef02e3f");

  CNtlmClient client(L"User", L"Domain", ntHash, ExampleClientOptions());
  std::vector<BYTE> authenticate;
  ASSERT_EQ(client.Authenticate(kExampleChallenge, &authenticate), S_OK);
  EXPECT_EQ(ToHex(Field(authenticate, 20).first(16)), "68cd0ab851e51c96aabc927bebef6a1c");
  EXPECT_EQ(ToHex(Field(authenticate, 52)), "c5dad2544fc9799094ce1ce90bc9d03e");

  // Sealing "Plaintext" with the first sequence number.
  std::unique_ptr<CNtlmSession> session = client.TakeSession();
  std::vector<BYTE> message = Utf16Le(L"Plaintext");
  BYTE signature[kNtlmSignatureBytes];
  session->Protect(message.data(), message.size(), 0, message.size(), true, signature);
  EXPECT_EQ(ToHex(message), "54e50165bf1936dc996020c1811b0f06fb5f");
  EXPECT_EQ(ToHex(Bytes(signature, 16)), "010000007fb38ec5c55d497600000000");
}

// A login on a peer's machine: this process's challenges are not its own.
CNtlmClient::SOptions Elsewhere() {
  CNtlmClient::SOptions options;
  options.challenges = std::make_shared<CNtlmChallenges>();
  return options;
}

struct SAccounts {
  std::wstring user = L"Operator";
  Digest16 hash = NtHash(L"right password");
  FindNtHash Find() const {
    return [this](const std::wstring& name, Digest16* found) {
      if (name != user) return false;
      *found = hash;
      return true;
    };
  }
};

// One server and client exchange; the server's answer to the client's AUTHENTICATE.
HRESULT Exchange(CNtlmServer& server, CNtlmClient& client, const SAccounts& accounts,
                 std::unique_ptr<CNtlmSession>* clientSession = nullptr) {
  std::vector<BYTE> challenge;
  EXPECT_EQ(server.Challenge(client.Negotiate(), &challenge), S_OK);
  std::vector<BYTE> authenticate;
  EXPECT_EQ(client.Authenticate(challenge, &authenticate), S_OK);
  if (clientSession != nullptr) *clientSession = client.TakeSession();
  return server.Authenticate(authenticate, accounts.Find());
}

TEST(NtlmTest, ServerAdmitsOnlyAKnownUserWithTheRightNtlmV2Proof) {
  const SAccounts accounts;
  struct Case {
    const char* name;
    std::wstring user;
    std::wstring password;
    bool ntlmV1;
    HRESULT expected;
  } cases[] = {
      {"right password", L"Operator", L"right password", false, S_OK},
      {"wrong password", L"Operator", L"wrong password", false, E_ACCESSDENIED},
      {"unknown user", L"Stranger", L"right password", false, E_ACCESSDENIED},
      {"NTLMv1 response", L"Operator", L"right password", true, E_ACCESSDENIED},
  };
  for (const Case& c : cases) {
    CNtlmServer server;
    CNtlmClient::SOptions options = Elsewhere();
    options.ntlmV1 = c.ntlmV1;
    CNtlmClient client(c.user, L"ANY", NtHash(c.password), options);
    EXPECT_EQ(Exchange(server, client, accounts), c.expected) << c.name;
    EXPECT_EQ(server.TakeSession() != nullptr, c.expected == S_OK) << c.name;
  }
}

TEST(NtlmTest, AnAnonymousClientIsToldApartWithoutKeys) {
  CNtlmServer server;
  std::vector<BYTE> challenge;
  ASSERT_EQ(server.Challenge(CNtlmClient(L"", L"", {}).Negotiate(), &challenge), S_OK);
  std::vector<BYTE> anonymous(72, 0);
  std::memcpy(anonymous.data(), "NTLMSSP\0\3\0\0\0", 12);
  for (std::size_t field = 12; field < 60; field += 8) anonymous[field + 4] = 72;
  anonymous[60] = 0x01;  // Unicode
  EXPECT_EQ(server.Authenticate(anonymous, SAccounts().Find()), S_FALSE);
  EXPECT_EQ(server.TakeSession(), nullptr);
}

TEST(NtlmTest, MalformedMessagesAreRefused) {
  CNtlmServer server;
  std::vector<BYTE> challenge;
  EXPECT_EQ(server.Challenge(Hex("4e544c4d5353500001000000"), &challenge), E_INVALIDARG);
  // OEM only.
  EXPECT_EQ(server.Challenge(Hex("4e544c4d535350000100000002020000"), &challenge), E_INVALIDARG);
  ASSERT_EQ(server.Challenge(CNtlmClient(L"a", L"", {}).Negotiate(), &challenge), S_OK);
  std::vector<BYTE> authenticate;
  CNtlmClient client(L"Operator", L"", NtHash(L"right password"), Elsewhere());
  ASSERT_EQ(client.Authenticate(challenge, &authenticate), S_OK);
  // The NT response's field pointing past the end of the message.
  std::vector<BYTE> broken = authenticate;
  broken[24] = 0xF0;
  broken[25] = 0xFF;
  EXPECT_EQ(server.Authenticate(broken, SAccounts().Find()), E_ACCESSDENIED);
  EXPECT_EQ(server.Authenticate(Bytes(authenticate).first(40), SAccounts().Find()), E_ACCESSDENIED);
}

TEST(NtlmTest, SessionsCheckEveryMessageAndItsSequence) {
  const SAccounts accounts;
  CNtlmServer server;
  CNtlmClient client(L"Operator", L"WORKGROUP", accounts.hash, Elsewhere());
  std::unique_ptr<CNtlmSession> clientSession;
  ASSERT_EQ(Exchange(server, client, accounts, &clientSession), S_OK);
  std::unique_ptr<CNtlmSession> serverSession = server.TakeSession();
  ASSERT_NE(clientSession, nullptr);
  ASSERT_NE(serverSession, nullptr);

  for (bool seal : {false, true, true, false}) {
    std::vector<BYTE> message = {'h', 'e', 'a', 'd', 1, 2, 3, 4, 5, 6, 7, 8};
    const std::vector<BYTE> plain = message;
    BYTE signature[kNtlmSignatureBytes];
    clientSession->Protect(message.data(), message.size(), 4, 8, seal, signature);
    EXPECT_EQ(message != plain, seal);
    ASSERT_TRUE(serverSession->Open(message.data(), message.size(), 4, 8, seal, signature));
    EXPECT_EQ(message, plain);
    // And back the other way, with the server's own keys.
    serverSession->Protect(message.data(), message.size(), 4, 8, seal, signature);
    ASSERT_TRUE(clientSession->Open(message.data(), message.size(), 4, 8, seal, signature));
    EXPECT_EQ(message, plain);
  }

  std::vector<BYTE> message = {1, 2, 3, 4};
  BYTE signature[kNtlmSignatureBytes];
  clientSession->Protect(message.data(), message.size(), 0, 0, false, signature);
  std::vector<BYTE> tampered = message;
  tampered[2] ^= 1;
  EXPECT_FALSE(serverSession->Open(tampered.data(), tampered.size(), 0, 0, false, signature));
  // The server has now moved past that sequence number: the original, replayed, fails too.
  EXPECT_FALSE(serverSession->Open(message.data(), message.size(), 0, 0, false, signature));
}

// A peer holds a connection to this process's endpoint (its challenge waits there) and hands that
// challenge to a login this process makes as an account the endpoint admits: the login does not
// answer, and the connection's context then refuses even a right answer. The process's ordinary
// logins, to a peer's own challenge, are answered all the while.
void ExpectAReflectedLoginRefusedOnBothSides(const SAccounts& accounts) {
  CNtlmServer endpoint;
  std::vector<BYTE> challenge;
  ASSERT_EQ(endpoint.Challenge(CNtlmClient(L"", L"", {}).Negotiate(), &challenge), S_OK);

  CNtlmClient callback(accounts.user, L"", accounts.hash);
  std::vector<BYTE> answer;
  EXPECT_EQ(callback.Authenticate(challenge, &answer), E_ACCESSDENIED);
  EXPECT_TRUE(answer.empty());
  EXPECT_EQ(callback.TakeSession(), nullptr);

  CNtlmServer::SOptions peerOptions;
  peerOptions.challenges = std::make_shared<CNtlmChallenges>();
  CNtlmServer peer(peerOptions);
  CNtlmClient ordinary(accounts.user, L"", accounts.hash);
  EXPECT_EQ(Exchange(peer, ordinary, accounts), S_OK);

  // A right answer made elsewhere: another waiting context of the endpoint (another connection)
  // cannot be fed it, and the one whose challenge was handed on refuses it.
  CNtlmClient elsewhere(accounts.user, L"", accounts.hash, Elsewhere());
  ASSERT_EQ(elsewhere.Authenticate(challenge, &answer), S_OK);
  CNtlmServer another;
  std::vector<BYTE> anotherChallenge;
  ASSERT_EQ(another.Challenge(CNtlmClient(L"", L"", {}).Negotiate(), &anotherChallenge), S_OK);
  EXPECT_EQ(another.Authenticate(answer, accounts.Find()), E_ACCESSDENIED);
  EXPECT_EQ(endpoint.Authenticate(answer, accounts.Find()), E_ACCESSDENIED);
  EXPECT_TRUE(endpoint.Reflected());
  EXPECT_EQ(endpoint.TakeSession(), nullptr);
}

TEST(NtlmTest, ALoginFedThisProcesssOwnChallengeIsRefusedOnBothSides) {
  ExpectAReflectedLoginRefusedOnBothSides(SAccounts());
}

TEST(NtlmTest, ManyConnectionsAndLoginsAtOnceKeepTheirChallengesApart) {
  const SAccounts accounts;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&accounts] {
      for (int round = 0; round < 20; ++round) ExpectAReflectedLoginRefusedOnBothSides(accounts);
    });
  }
  for (std::thread& thread : threads) thread.join();
}

// A challenge takes one answer; once its context has authenticated, failed or ended, this
// process's logins answer that value again (the registry keeps only challenges that wait).
TEST(NtlmTest, AChallengeTakesOneAnswerAndIsHeldOnlyWhileItWaits) {
  const SAccounts accounts;
  const auto challengeOf = [](CNtlmServer& server) {
    std::vector<BYTE> challenge;
    EXPECT_EQ(server.Challenge(CNtlmClient(L"", L"", {}).Negotiate(), &challenge), S_OK);
    return challenge;
  };
  const auto answeredHere = [&accounts](const std::vector<BYTE>& challenge) {
    std::vector<BYTE> answer;
    return CNtlmClient(accounts.user, L"", accounts.hash).Authenticate(challenge, &answer) == S_OK;
  };
  struct Case {
    const char* name;
    std::wstring password;
    HRESULT first;
  } cases[] = {
      {"authenticated", L"right password", S_OK},
      {"failed", L"wrong password", E_ACCESSDENIED},
  };
  for (const Case& c : cases) {
    CNtlmServer server;
    const std::vector<BYTE> challenge = challengeOf(server);
    std::vector<BYTE> answer;
    ASSERT_EQ(CNtlmClient(accounts.user, L"", NtHash(c.password), Elsewhere()).Authenticate(challenge, &answer), S_OK);
    EXPECT_EQ(server.Authenticate(answer, accounts.Find()), c.first) << c.name;
    EXPECT_EQ(server.Authenticate(answer, accounts.Find()), E_ACCESSDENIED) << c.name << ": a second answer";
    EXPECT_FALSE(server.Reflected()) << c.name;
    EXPECT_TRUE(answeredHere(challenge)) << c.name;
  }
  CNtlmServer renewed;
  const std::vector<BYTE> replaced = challengeOf(renewed);
  challengeOf(renewed);
  EXPECT_TRUE(answeredHere(replaced)) << "a challenge issued anew by its context";
  std::vector<BYTE> ofAnEndedContext;
  {
    CNtlmServer ended;
    ofAnEndedContext = challengeOf(ended);
  }
  EXPECT_TRUE(answeredHere(ofAnEndedContext)) << "a context that ended";
}

}  // namespace
}  // namespace platform::dcom
