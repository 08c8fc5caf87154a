#pragma once
// The kernel object behind a serial port handle.
//
// The descriptor is guarded: every call that uses it registers as a user, and closing waits until the
// users have left before the descriptor is closed, so a closed descriptor number is never used for I/O.
// Registering is one atomic step on a word that holds the users and the closed mark; only the last user
// to leave a closing port takes the lock, to wake the closer.
// Closing first signals an event that every blocked read or write polls, so users leave at once.
//
// A read waits in the driver: once the time of the last byte is known, the driver is told (VMIN) to wake
// the reader only when all the bytes still wanted are there, so an answer that arrives one byte at a time
// costs the reader a few returns from its wait, not one per byte. Before the first byte, and after a wait
// that found only part of the bytes at its deadline, the reader wakes at the next byte, so that the
// interval time-out runs from a byte's arrival. The first read after a write waits before it reads.
// A read short of a frame's worth takes what the driver holds, up to that, and keeps what lies beyond its
// count for the next reads, so that an answer read as its header and then its rest costs one system call.
// A purge of the input drops the kept bytes with the driver's.

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "platform/serial/serial.h"

namespace platform::serial {

class SerialPort final : public KernelObject {
 public:
  // Opens the terminal at path exclusively and puts it into raw mode; answers a Win32 error.
  static DWORD Open(const std::string& path, SerialPort*& port);

  // Each sets the last error and answers FALSE on failure, as the Win32 calls do.
  BOOL Read(BYTE* buffer, DWORD count, DWORD& done);
  BOOL Write(const BYTE* buffer, DWORD count, DWORD& done);
  BOOL GetState(DCB& dcb);
  BOOL SetState(const DCB& dcb);
  BOOL GetTimeouts(COMMTIMEOUTS& timeouts);
  BOOL SetTimeouts(const COMMTIMEOUTS& timeouts);
  BOOL Purge(DWORD flags);
  BOOL GetProperties(COMMPROP& properties);
  // Waits until deadline (monotonic nanoseconds) unless a character comes first or the port closes; silent
  // tells whether the wait reached the deadline with the receive queue empty. It ends by the deadline as a
  // sleep does on a thread with a timer slack of 1 ns. No wait while the driver's wake count is above 1
  // (fewer characters would go unseen) or a read is under way.
  BOOL WaitSilence(LONGLONG deadline, bool& silent);

  void OnClose() override;

  // Tests: called on the reading thread after a read found no byte (or, for the first read after a write,
  // in its place) and before the read's deadline is looked at, the one place where a byte may arrive
  // unseen; the read looks again at once for bytes the hook put on the line. Null (the default) calls
  // nothing.
  static void SetEmptyReadHook(void (*hook)());

 private:
  class Use;

  SerialPort(int fd, int wake, int watch, bool pseudoTerminal);
  ~SerialPort() override;

  void ReleaseDescriptors();
  // Writes the line settings and modem lines of dcb to the driver; settingsLock_ held.
  DWORD Apply(int fd, const DCB& dcb);
  using Clock = std::chrono::steady_clock;

  // Waits until fd has one of events, hangs up, or the deadline (none: no limit) passes; false, with the
  // last error set, when the port closes or the wait fails. ready tells whether fd had one of events.
  bool Wait(int fd, short events, std::optional<Clock::time_point> deadline, bool& hangUp, bool* ready = nullptr);
  // Like read(2) of want bytes (above 0): the bytes kept from earlier reads first, then the driver's, taking
  // up to kReadAhead and keeping what goes beyond want. Where kept bytes are handed out, an error or hang-up
  // of the driver's read is left for the next call to meet.
  ssize_t Fetch(int fd, BYTE* to, DWORD want);
  DWORD KeptBytes();
  // Has the driver wake a wait for input once count bytes (1 to 255) are queued; answers a Win32 error.
  DWORD SetWakeCount(int fd, DWORD count);
  // Waits until the output queue is empty or the deadline passes, in waits as long as the queued bytes
  // take on the line of dcb's format; answers the bytes still queued.
  int Drain(int fd, const DCB& dcb, Clock::time_point deadline, bool& aborted);

  const bool pseudoTerminal_;

  // The users (low bits) and kClosed. fd_, wake_ and watch_ change only once the word is kClosed alone.
  static constexpr std::uint32_t kClosed = 0x80000000u;
  std::atomic<std::uint32_t> users_{0};
  std::mutex usersLock_;  // the closer waits under it for usersLeft_
  std::condition_variable usersLeft_;
  int fd_;
  int wake_;
  // An epoll set of fd_ and wake_ for input, registered once, so that a wait for silence sets up nothing.
  int watch_;

  std::mutex settingsLock_;  // guards state_, timeouts_ and changes of wakeCount_; never held across a wait
  DCB state_{};
  COMMTIMEOUTS timeouts_{};
  // The driver's VMIN as last set here; 0 when not known. Read without the lock to skip a change that
  // is not needed: a setting that changes under it would race with the read's wait all the same.
  std::atomic<BYTE> wakeCount_{0};

  // Whether bytes were written since the last read began: its answer is then not there yet.
  std::atomic<bool> requestSent_{false};

  // Synchronous transfers of one direction run one at a time, as on a non-overlapped handle.
  std::mutex readLock_;
  std::mutex writeLock_;

  // The longest frame (an ASCII one) fits.
  static constexpr DWORD kReadAhead = 520;
  // Bytes read from the driver beyond a read's count, handed out by the next reads (under readLock_);
  // the lock is never held across a system call. Purges are counted, so that a read under way keeps
  // nothing it took from the driver before one.
  std::mutex aheadLock_;
  BYTE ahead_[kReadAhead];
  DWORD aheadBegin_ = 0;
  DWORD aheadEnd_ = 0;
  std::atomic<std::uint32_t> purges_{0};
};

}  // namespace platform::serial
