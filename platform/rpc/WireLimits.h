#pragma once
// The limits every peer enforces on what it reads (WireFormat.md).

#include <cstddef>

#include "platform/kernel/types.h"

namespace platform::rpc {

inline constexpr DWORD kFrameMagic = 0x43505251;          // "QRPC"
inline constexpr std::size_t kHeaderBytes = 16;
inline constexpr DWORD kMaxBodyBytes = 64u * 1024 * 1024;  // a larger frame closes the connection
inline constexpr DWORD kNullCount = 0xFFFFFFFF;           // the count of a null string, array or block
inline constexpr int kMaxDepth = 16;                      // nesting of VARIANT arrays in VARIANTs
inline constexpr DWORD kWireVersion = 1;

enum class EFrameKind : BYTE {
  kHello = 1,     // both directions, once, first
  kRefused = 2,   // server to client, then the server closes
  kRequest = 3,   // a call; answered by kResponse with the same call id
  kResponse = 4,
  kRelease = 5,   // one-way: batched reference releases
};

// Well-known interface-pointer id of each process's remote-unknown object.
inline constexpr ULONGLONG kRemUnknownIpid = 1;

}  // namespace platform::rpc
