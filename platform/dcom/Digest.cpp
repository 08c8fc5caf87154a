/*
 * Computes MD4, MD5 and HMAC-MD5 digests of 16 bytes. Md4 takes its whole input at once, while
 * CMd5 accepts it in pieces: Update compresses full 64-byte blocks and keeps the remainder in a
 * buffer, and Final pads that remainder and writes out the state. Md5 and HmacMd5 are built on
 * CMd5. Both algorithms share the little-endian conversions and the padding.
 */
#include "platform/dcom/Digest.h"

#include <cstring>
#include <utility>

namespace platform::dcom {

namespace {

// n must lie between 1 and 31, as a shift by 32 is undefined for a 32-bit value; the rotation
// tables stay within 3 to 23.
DWORD Rotl(DWORD x, int n) { return (x << n) | (x >> (32 - n)); }

// Assembles the word byte by byte, so the result depends on neither the host's byte order nor the
// alignment of p.
DWORD Load32(const BYTE* p) {
  return static_cast<DWORD>(p[0]) | static_cast<DWORD>(p[1]) << 8 | static_cast<DWORD>(p[2]) << 16 |
         static_cast<DWORD>(p[3]) << 24;
}

void Store32(BYTE* p, DWORD v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
}

// Both digests pad alike: 0x80, zeros, the bit length as 64 bits little-endian.
template <class BlockFn>
void Pad(std::array<BYTE, 64>& buffer, ULONGLONG length, BlockFn block) {
  // length is the whole message in bytes, and the buffer already holds its last length % 64 bytes.
  std::size_t used = length % 64;
  buffer[used++] = 0x80;
  // The length needs the last 8 bytes of a block. A 55-byte message just fits: the marker takes
  // byte 55 and one block suffices. With 56 bytes the marker takes byte 56, so this block is
  // filled with zeros and compressed, and the length goes into a second one.
  if (used > 56) {
    std::memset(buffer.data() + used, 0, 64 - used);
    block(buffer.data());
    used = 0;
  }
  std::memset(buffer.data() + used, 0, 56 - used);
  const ULONGLONG bits = length * 8;
  for (int i = 0; i < 8; ++i) buffer[56 + i] = static_cast<BYTE>(bits >> (8 * i));
  block(buffer.data());
}

// Mixes one 64-byte block into the state through three rounds of 16 steps.
void Md4Block(std::array<DWORD, 4>& s, const BYTE* block) {
  DWORD x[16];
  for (int i = 0; i < 16; ++i) x[i] = Load32(block + 4 * i);
  DWORD a = s[0], b = s[1], c = s[2], d = s[3];
  auto f = [](DWORD x, DWORD y, DWORD z) { return (x & y) | (~x & z); };
  auto g = [](DWORD x, DWORD y, DWORD z) { return (x & y) | (x & z) | (y & z); };
  auto h = [](DWORD x, DWORD y, DWORD z) { return x ^ y ^ z; };
  static constexpr int kR1[4] = {3, 7, 11, 19};
  static constexpr int kR2[4] = {3, 5, 9, 13};
  static constexpr int kR3[4] = {3, 9, 11, 15};
  static constexpr int kOrder3[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
  // Instead of moving values between registers, the steps rotate roles. Step 0 updates a from b, c
  // and d; step 1 updates d from a, b and c; after four steps the roles repeat. The order a, d, c,
  // b is what makes the index arithmetic below work.
  DWORD* regs[4] = {&a, &d, &c, &b};
  for (int i = 0; i < 16; ++i) {
    DWORD& r = *regs[i % 4];
    const DWORD nb = *regs[(i + 3) % 4], nc = *regs[(i + 2) % 4], nd = *regs[(i + 1) % 4];
    r = Rotl(r + f(nb, nc, nd) + x[i], kR1[i % 4]);
  }
  for (int i = 0; i < 16; ++i) {
    DWORD& r = *regs[i % 4];
    const DWORD nb = *regs[(i + 3) % 4], nc = *regs[(i + 2) % 4], nd = *regs[(i + 1) % 4];
    // The second round reads the message words by column: 0, 4, 8, 12, then 1, 5, 9, 13 and so on.
    r = Rotl(r + g(nb, nc, nd) + x[(i % 4) * 4 + i / 4] + 0x5A827999u, kR2[i % 4]);
  }
  for (int i = 0; i < 16; ++i) {
    DWORD& r = *regs[i % 4];
    const DWORD nb = *regs[(i + 3) % 4], nc = *regs[(i + 2) % 4], nd = *regs[(i + 1) % 4];
    r = Rotl(r + h(nb, nc, nd) + x[kOrder3[i]] + 0x6ED9EBA1u, kR3[i % 4]);
  }
  // Adding the previous state makes each block depend on those before it, so blocks must be
  // processed in order.
  s[0] += a;
  s[1] += b;
  s[2] += c;
  s[3] += d;
}

constexpr DWORD kMd5K[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
constexpr int kMd5S[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 5, 9,  14, 20, 5, 9,
                           14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                           4, 11, 16, 23, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

}  // namespace

// Compresses full blocks straight from the input and copies only the tail of 0 to 63 bytes for
// padding. An empty input still goes through one padding block.
Digest16 Md4(Bytes data) {
  std::array<DWORD, 4> state = {0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u};
  std::size_t at = 0;
  for (; at + 64 <= data.size(); at += 64) Md4Block(state, data.data() + at);
  std::array<BYTE, 64> buffer{};
  std::memcpy(buffer.data(), data.data() + at, data.size() - at);
  Pad(buffer, data.size(), [&state](const BYTE* block) { Md4Block(state, block); });
  Digest16 out;
  for (int i = 0; i < 4; ++i) Store32(out.data() + 4 * i, state[i]);
  return out;
}

CMd5::CMd5() : state_{0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u} {}

namespace {

// One of the 64 steps, unrolled so that each one's function, message word and rotation are constants.
template <int I>
void Md5Step(DWORD& a, DWORD& b, DWORD& c, DWORD& d, const DWORD* m) {
  DWORD f = 0;
  int g = 0;
  if constexpr (I < 16) {
    // Picks bits of c where b is set and bits of d elsewhere, written with one operation fewer
    // than the usual (b & c) | (~b & d). The second round does the same with d choosing between b
    // and c.
    f = d ^ (b & (c ^ d));
    g = I;
  } else if constexpr (I < 32) {
    f = c ^ (d & (b ^ c));
    // The message word for the step: step 16 reads word 81 % 16 = 1, and step 17 reads word 86 %
    // 16 = 6.
    g = (5 * I + 1) % 16;
  } else if constexpr (I < 48) {
    f = b ^ c ^ d;
    g = (3 * I + 5) % 16;
  } else {
    f = c ^ (b | ~d);
    g = (7 * I) % 16;
  }
  // The registers shift by one place. The order matters: c takes the old b before b changes, and a
  // is overwritten last because the sum still needs its old value.
  const DWORD next = d;
  d = c;
  c = b;
  b = b + Rotl(a + f + kMd5K[I] + m[g], kMd5S[I]);
  a = next;
}

// Expands into the steps in ascending order; the comma operator guarantees that sequence, on which
// each step depends.
template <std::size_t... I>
void Md5Steps(DWORD& a, DWORD& b, DWORD& c, DWORD& d, const DWORD* m, std::index_sequence<I...>) {
  (Md5Step<static_cast<int>(I)>(a, b, c, d, m), ...);
}

}  // namespace

void CMd5::Block(const BYTE* block) {
  DWORD m[16];
  for (int i = 0; i < 16; ++i) m[i] = Load32(block + 4 * i);
  DWORD a = state_[0], b = state_[1], c = state_[2], d = state_[3];
  Md5Steps(a, b, c, d, m, std::make_index_sequence<64>{});
  state_[0] += a;
  state_[1] += b;
  state_[2] += c;
  state_[3] += d;
}

// The number of buffered bytes is not stored but follows from length_ % 64, so it has to be read
// before length_ grows.
void CMd5::Update(Bytes data) {
  std::size_t used = length_ % 64;
  length_ += data.size();
  std::size_t at = 0;
  if (used != 0) {
    // For example, with 60 bytes buffered and 10 arriving, 4 complete the block, which is
    // compressed, and the other 6 become the new buffer content.
    const std::size_t take = std::min<std::size_t>(64 - used, data.size());
    std::memcpy(buffer_.data() + used, data.data(), take);
    at = take;
    // The block is still incomplete; going on would overwrite the start of the buffer.
    if (used + take < 64) return;
    Block(buffer_.data());
  }
  for (; at + 64 <= data.size(); at += 64) Block(data.data() + at);
  std::memcpy(buffer_.data(), data.data() + at, data.size() - at);
}

// Call it once per object: the padding is mixed into the state and nothing is reset, so neither a
// further Update nor a second Final gives a meaningful digest.
Digest16 CMd5::Final() {
  Pad(buffer_, length_, [this](const BYTE* block) { Block(block); });
  Digest16 out;
  for (int i = 0; i < 4; ++i) Store32(out.data() + 4 * i, state_[i]);
  return out;
}

Digest16 Md5(Bytes data) {
  CMd5 md5;
  md5.Update(data);
  return md5.Final();
}

// The parts are hashed in order as if joined, so callers need not copy them into one buffer; where
// one part ends and the next begins does not affect the result.
Digest16 HmacMd5(Bytes key, std::initializer_list<Bytes> parts) {
  std::array<BYTE, 64> block{};
  // A key longer than one block is replaced by its 16-byte digest. Shorter keys, and that digest,
  // are followed by zeros up to 64 bytes.
  if (key.size() > 64) {
    const Digest16 hashed = Md5(key);
    std::memcpy(block.data(), hashed.data(), hashed.size());
  } else {
    std::memcpy(block.data(), key.data(), key.size());
  }
  std::array<BYTE, 64> pad;
  for (int i = 0; i < 64; ++i) pad[i] = block[i] ^ 0x36;
  CMd5 inner;
  inner.Update(pad);
  for (Bytes part : parts) inner.Update(part);
  const Digest16 innerDigest = inner.Final();
  // Derived from block again, not from the inner pad, so block must stay unchanged until here.
  for (int i = 0; i < 64; ++i) pad[i] = block[i] ^ 0x5c;
  CMd5 outer;
  outer.Update(pad);
  outer.Update(innerDigest);
  return outer.Final();
}

}  // namespace platform::dcom
