#include "platform/serial/SerialPort.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <new>
#include <sstream>
#include <vector>

#include "platform/kernel/system.h"
#include "platform/serial/Termios.h"

namespace platform::serial {
namespace {

// A write whose time-outs are both 0 still ends: after twice the line time of its bytes plus this.
constexpr long long kWriteGraceMs = 5000;
// The longest wait between two looks at an output queue that flow control holds.
constexpr std::chrono::milliseconds kLongestHeldDrainWait{16};

// Time-out products of two 32-bit settings reach 2^64; deadlines beyond this bound (about 24 days)
// would overflow the clock's arithmetic and land in the past.
constexpr unsigned long long kLongestTimeoutMs = 0x7FFFFFFF;
std::chrono::milliseconds Milliseconds(unsigned long long ms) {
  return std::chrono::milliseconds(static_cast<long long>(std::min(ms, kLongestTimeoutMs)));
}

// Milliseconds that count bytes take on the line, at the longest character (start, 8 data, parity, 2 stop).
long long LineTimeMs(DWORD count, DWORD baud) {
  return static_cast<long long>(count) * 12 * 1000 / std::max<DWORD>(baud, 1);
}

// The time count characters of the control block's frame format take on the line.
std::chrono::nanoseconds LineTime(int count, const DCB& dcb) {
  const long long bits = 1 + dcb.ByteSize + (dcb.Parity != NOPARITY ? 1 : 0) + (dcb.StopBits == ONESTOPBIT ? 1 : 2);
  return std::chrono::nanoseconds(count * bits * 1000000000LL / std::max<DWORD>(dcb.BaudRate, 1));
}

enum class TerminalKind { Unknown, Serial, PseudoTerminal, Other };

// The kernel's table of terminal drivers tells serial lines and pseudo-terminal slaves apart from consoles,
// virtual terminals and devices that are no terminal at all, before anything is opened.
TerminalKind ClassifyDevice(dev_t device) {
  std::ifstream drivers("/proc/tty/drivers");
  if (!drivers) return TerminalKind::Unknown;
  std::string line;
  while (std::getline(drivers, line)) {
    std::istringstream words(line);
    std::vector<std::string> fields;
    for (std::string word; words >> word;) fields.push_back(word);
    if (fields.size() < 5) continue;
    const std::string& type = fields[fields.size() - 1];
    unsigned long majorNumber = 0;
    unsigned long first = 0;
    unsigned long last = 0;
    char dash = 0;
    std::istringstream majorText(fields[fields.size() - 3]);
    std::istringstream range(fields[fields.size() - 2]);
    if (!(majorText >> majorNumber) || !(range >> first)) continue;
    last = (range >> dash >> last) && dash == '-' ? last : first;
    if (majorNumber != major(device) || minor(device) < first || minor(device) > last) continue;
    if (type == "serial") return TerminalKind::Serial;
    if (type == "pty:slave") return TerminalKind::PseudoTerminal;
    return TerminalKind::Other;
  }
  return TerminalKind::Other;
}

// Unix98 pseudo-terminal slaves, for systems without the driver table.
bool IsPseudoTerminalMajor(dev_t device) { return major(device) >= 136 && major(device) <= 143; }

void CloseDescriptor(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

DCB DefaultState() {
  DCB dcb{};
  dcb.DCBlength = sizeof(DCB);
  dcb.BaudRate = CBR_9600;
  dcb.fBinary = 1;
  dcb.fDtrControl = DTR_CONTROL_ENABLE;
  dcb.fRtsControl = RTS_CONTROL_ENABLE;
  dcb.fTXContinueOnXoff = 1;
  dcb.XonLim = 2048;
  dcb.XoffLim = 512;
  dcb.ByteSize = 8;
  dcb.XonChar = 0x11;
  dcb.XoffChar = 0x13;
  return dcb;
}

std::atomic<void (*)()> g_emptyReadHook{nullptr};

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// Adds fd to the epoll set watch for input; false, with errno set, when it cannot.
bool Watch(int watch, int fd) {
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.fd = fd;
  return epoll_ctl(watch, EPOLL_CTL_ADD, fd, &event) == 0;
}

}  // namespace

// Registration of one call as a user of the descriptor.
class SerialPort::Use {
 public:
  explicit Use(SerialPort& port) : port_(port) {
    if ((port_.users_.fetch_add(1, std::memory_order_acquire) & kClosed) != 0) {
      Leave();
      return;
    }
    fd_ = port_.fd_;
  }
  ~Use() {
    if (fd_ >= 0) Leave();
  }
  Use(const Use&) = delete;
  Use& operator=(const Use&) = delete;

  // The descriptor, or -1 (with ERROR_INVALID_HANDLE as last error) when the port is closed.
  int Descriptor() const {
    if (fd_ < 0) SetLastError(ERROR_INVALID_HANDLE);
    return fd_;
  }

 private:
  void Leave() {
    // The last user out of a closing port wakes the closer; the lock orders the wake after its look.
    if (port_.users_.fetch_sub(1, std::memory_order_acq_rel) == (kClosed | 1)) {
      std::lock_guard lock(port_.usersLock_);
      port_.usersLeft_.notify_all();
    }
  }

  SerialPort& port_;
  int fd_ = -1;
};

DWORD SerialPort::Open(const std::string& path, SerialPort*& port) {
  port = nullptr;
  struct stat before {};
  if (stat(path.c_str(), &before) != 0) return ErrorFromErrno(errno);
  if (!S_ISCHR(before.st_mode)) return ERROR_BAD_UNIT;
  const TerminalKind kind = ClassifyDevice(before.st_rdev);
  if (kind == TerminalKind::Other) return ERROR_BAD_UNIT;

  int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return ErrorFromErrno(errno);
  struct stat after {};
  DWORD error = ERROR_SUCCESS;
  if (fstat(fd, &after) != 0 || !S_ISCHR(after.st_mode) || after.st_rdev != before.st_rdev || !isatty(fd)) {
    error = ERROR_BAD_UNIT;
  } else if (flock(fd, LOCK_EX | LOCK_NB) != 0 || ioctl(fd, TIOCEXCL) != 0) {
    error = ErrorFromErrno(errno);
  }
  int wake = error == ERROR_SUCCESS ? eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK) : -1;
  if (error == ERROR_SUCCESS && wake < 0) error = ErrorFromErrno(errno);
  int watch = error == ERROR_SUCCESS ? epoll_create1(EPOLL_CLOEXEC) : -1;
  if (error == ERROR_SUCCESS && (watch < 0 || !Watch(watch, fd) || !Watch(watch, wake))) error = ErrorFromErrno(errno);
  if (error != ERROR_SUCCESS) {
    CloseDescriptor(fd);
    CloseDescriptor(wake);
    CloseDescriptor(watch);
    return error;
  }

  const bool pseudoTerminal = kind == TerminalKind::PseudoTerminal ||
                              (kind == TerminalKind::Unknown && IsPseudoTerminalMajor(after.st_rdev));
  auto* created = new (std::nothrow) SerialPort(fd, wake, watch, pseudoTerminal);
  if (created == nullptr) {
    CloseDescriptor(fd);
    CloseDescriptor(wake);
    CloseDescriptor(watch);
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  TermiosImage image;
  DCB state = DefaultState();
  error = ReadTermios(fd, image);
  if (error == ERROR_SUCCESS) {
    DecodeCommState(image, state);
    if (state.BaudRate == 0) state.BaudRate = CBR_9600;  // a hung-up line
    std::lock_guard lock(created->settingsLock_);
    error = created->Apply(fd, state);
  }
  if (error != ERROR_SUCCESS) {
    created->OnClose();
    created->Release();
    return error;
  }
  port = created;
  return ERROR_SUCCESS;
}

void SerialPort::SetEmptyReadHook(void (*hook)()) { g_emptyReadHook.store(hook); }

SerialPort::SerialPort(int fd, int wake, int watch, bool pseudoTerminal)
    : pseudoTerminal_(pseudoTerminal), fd_(fd), wake_(wake), watch_(watch) {}

SerialPort::~SerialPort() { ReleaseDescriptors(); }

void SerialPort::ReleaseDescriptors() {
  if (fd_ >= 0) {
    // The line is left as it was opened: a wait for input wakes at each byte.
    std::lock_guard lock(settingsLock_);
    if (wakeCount_.load(std::memory_order_relaxed) != 1) platform::serial::SetWakeCount(fd_, 1);
    ioctl(fd_, TIOCNXCL);
  }
  CloseDescriptor(fd_);
  CloseDescriptor(wake_);
  CloseDescriptor(watch_);
}

void SerialPort::OnClose() {
  std::unique_lock lock(usersLock_);
  if ((users_.fetch_or(kClosed, std::memory_order_acq_rel) & kClosed) != 0) return;
  const std::uint64_t one = 1;
  while (write(wake_, &one, sizeof one) < 0 && errno == EINTR) {
  }
  usersLeft_.wait(lock, [this] { return users_.load(std::memory_order_acquire) == kClosed; });
  ReleaseDescriptors();
}

DWORD SerialPort::Apply(int fd, const DCB& dcb) {
  TermiosImage image;
  if (const DWORD error = EncodeCommState(dcb, image)) return error;
  wakeCount_.store(0, std::memory_order_relaxed);
  if (const DWORD error = WriteTermios(fd, image)) return error;
  wakeCount_.store(1, std::memory_order_relaxed);
  // A pseudo-terminal has no modem lines and no RS-485 mode; tests run on them.
  const auto tolerated = [this](DWORD error) { return pseudoTerminal_ ? ERROR_SUCCESS : error; };
  const bool toggle = dcb.fRtsControl == RTS_CONTROL_TOGGLE;
  if (toggle || state_.fRtsControl == RTS_CONTROL_TOGGLE) {
    if (const DWORD error = tolerated(SetRs485(fd, toggle))) return error;
  }
  if (dcb.fRtsControl != RTS_CONTROL_HANDSHAKE && !toggle) {
    const bool dtr = dcb.fDtrControl == DTR_CONTROL_ENABLE;
    const bool rts = dcb.fRtsControl == RTS_CONTROL_ENABLE;
    if (const DWORD error = tolerated(SetModemLines(fd, dtr, rts))) return error;
  }
  state_ = dcb;
  state_.DCBlength = sizeof(DCB);
  return ERROR_SUCCESS;
}

bool SerialPort::Wait(int fd, short events, std::optional<Clock::time_point> deadline, bool& hangUp, bool* ready) {
  pollfd fds[2] = {{fd, events, 0}, {wake_, POLLIN, 0}};
  for (;;) {
    timespec timeout{};
    if (deadline) {
      const auto left = std::max(*deadline - Clock::now(), Clock::duration::zero());
      const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
      timeout.tv_sec = static_cast<time_t>(ns / 1000000000);
      timeout.tv_nsec = static_cast<long>(ns % 1000000000);
    }
    if (ppoll(fds, 2, deadline ? &timeout : nullptr, nullptr) >= 0) break;
    if (errno != EINTR) {
      SetLastError(ErrorFromErrno(errno));
      return false;
    }
  }
  if (fds[1].revents != 0) {
    SetLastError(ERROR_OPERATION_ABORTED);
    return false;
  }
  hangUp = (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
  if (ready != nullptr) *ready = (fds[0].revents & events) != 0;
  return true;
}

DWORD SerialPort::SetWakeCount(int fd, DWORD count) {
  const BYTE wanted = static_cast<BYTE>(std::clamp<DWORD>(count, 1, 255));
  if (wakeCount_.load(std::memory_order_relaxed) == wanted) return ERROR_SUCCESS;
  std::lock_guard lock(settingsLock_);
  if (wakeCount_.load(std::memory_order_relaxed) == wanted) return ERROR_SUCCESS;
  wakeCount_.store(0, std::memory_order_relaxed);
  const DWORD error = platform::serial::SetWakeCount(fd, wanted);
  if (error == ERROR_SUCCESS) wakeCount_.store(wanted, std::memory_order_relaxed);
  return error;
}

DWORD SerialPort::KeptBytes() {
  std::lock_guard lock(aheadLock_);
  return aheadEnd_ - aheadBegin_;
}

ssize_t SerialPort::Fetch(int fd, BYTE* to, DWORD want) {
  DWORD taken = 0;
  {
    std::lock_guard lock(aheadLock_);
    taken = std::min(want, aheadEnd_ - aheadBegin_);
    std::memcpy(to, ahead_ + aheadBegin_, taken);
    aheadBegin_ += taken;
  }
  if (taken == want) return static_cast<ssize_t>(taken);
  const std::uint32_t purges = purges_.load(std::memory_order_acquire);
  const DWORD rest = want - taken;
  if (rest >= kReadAhead) {
    const ssize_t got = read(fd, to + taken, rest);
    return got > 0 ? static_cast<ssize_t>(taken) + got : (taken > 0 ? static_cast<ssize_t>(taken) : got);
  }
  BYTE chunk[kReadAhead];
  const ssize_t got = read(fd, chunk, sizeof chunk);
  if (got <= 0) return taken > 0 ? static_cast<ssize_t>(taken) : got;
  const DWORD used = std::min(rest, static_cast<DWORD>(got));
  std::memcpy(to + taken, chunk, used);
  if (static_cast<DWORD>(got) > used) {
    std::lock_guard lock(aheadLock_);
    // Bytes taken from the driver before a purge are dropped with it. What was kept is all handed out.
    if (purges_.load(std::memory_order_relaxed) == purges) {
      std::memcpy(ahead_, chunk + used, static_cast<DWORD>(got) - used);
      aheadBegin_ = 0;
      aheadEnd_ = static_cast<DWORD>(got) - used;
    }
  }
  return static_cast<ssize_t>(taken + used);
}

BOOL SerialPort::Read(BYTE* buffer, DWORD count, DWORD& done) {
  done = 0;
  Use use(*this);
  const int fd = use.Descriptor();
  if (fd < 0) return FALSE;
  std::lock_guard transfer(readLock_);
  COMMTIMEOUTS t;
  {
    std::lock_guard lock(settingsLock_);
    t = timeouts_;
  }
  const Clock::time_point start = Clock::now();
  const bool immediate = t.ReadIntervalTimeout == MAXDWORD && t.ReadTotalTimeoutMultiplier == 0 &&
                         t.ReadTotalTimeoutConstant == 0;
  // Interval MAXDWORD with multiplier MAXDWORD: wait up to the constant for a first byte, then return at once.
  const bool firstByteEnds = t.ReadIntervalTimeout == MAXDWORD && t.ReadTotalTimeoutMultiplier == MAXDWORD &&
                             t.ReadTotalTimeoutConstant != 0 && t.ReadTotalTimeoutConstant != MAXDWORD;
  std::optional<Clock::time_point> totalDeadline;
  if (firstByteEnds) {
    totalDeadline = start + Milliseconds(t.ReadTotalTimeoutConstant);
  } else if (t.ReadTotalTimeoutMultiplier != 0 || t.ReadTotalTimeoutConstant != 0) {
    totalDeadline = start + Milliseconds(static_cast<unsigned long long>(t.ReadTotalTimeoutMultiplier) * count +
                                         t.ReadTotalTimeoutConstant);
  }
  const bool intervalUsed = t.ReadIntervalTimeout != 0 && t.ReadIntervalTimeout != MAXDWORD;
  Clock::time_point lastByte = start;
  // Whether lastByte is when the last byte came. Bytes found after a wait ended at its deadline came at
  // some time before it: the interval may then run only from the next byte's arrival.
  bool arrivalSeen = true;
  bool hangUp = false;
  bool hooked = false;
  const auto take = [&](ssize_t got, bool seen) {
    done += static_cast<DWORD>(got);
    // The time is taken only for an interval time-out that may still run from this byte.
    if (intervalUsed && done < count) lastByte = Clock::now();
    arrivalSeen = seen;
    hangUp = false;
    hooked = false;
  };
  // The first read after a request finds the line empty nearly always: it waits first and reads what woke
  // it, as it would after finding nothing. Bytes already there end the wait at once.
  bool waitFirst = !immediate && requestSent_.exchange(false, std::memory_order_relaxed) && KeptBytes() == 0;
  while (done < count) {
    if (!waitFirst) {
      const ssize_t got = Fetch(fd, buffer + done, count - done);
      if (got > 0) {
        take(got, arrivalSeen);
        if (firstByteEnds) break;
        continue;
      }
      if (got == 0) return Fail(ERROR_DEVICE_NOT_CONNECTED);  // the other end hung up
      if (errno == EINTR) continue;
      if (errno != EAGAIN) return Fail(ErrorFromErrno(errno));
      if (hangUp) return Fail(ERROR_DEVICE_NOT_CONNECTED);
      if (immediate) break;
    }
    waitFirst = false;
    std::optional<Clock::time_point> deadline = totalDeadline;
    if (intervalUsed && done > 0) {
      const Clock::time_point intervalEnd = lastByte + Milliseconds(t.ReadIntervalTimeout);
      deadline = deadline ? std::min(*deadline, intervalEnd) : intervalEnd;
    }
    if (void (*hook)() = g_emptyReadHook.load(); hook != nullptr && !hooked) {
      hook();
      hooked = true;  // once per wait: a hook that puts nothing on the line does not spin the read
      continue;
    }
    if (deadline && Clock::now() >= *deadline) {
      // A thread pre-empted after the empty read may find the deadline passed although a byte came in
      // time: one more read takes it, and the loop goes on as after any byte.
      const ssize_t late = Fetch(fd, buffer + done, count - done);
      if (late <= 0) break;
      take(late, false);
      if (firstByteEnds) break;
      continue;
    }
    // The driver holds the wait until every byte still wanted is there, unless the interval is to run
    // from a byte whose arrival only a wake at that byte shows: the first, or the next after an unseen one.
    const bool wakeAtNextByte = firstByteEnds || (intervalUsed && (done == 0 || !arrivalSeen));
    if (const DWORD error = SetWakeCount(fd, wakeAtNextByte ? 1 : count - done)) return Fail(error);
    bool ready = false;
    if (!Wait(fd, POLLIN, deadline, hangUp, &ready)) return FALSE;
    // Woken by the bytes, not by the deadline: the last of them has just come.
    arrivalSeen = ready;
    hooked = false;
  }
  return TRUE;
}

int SerialPort::Drain(int fd, const DCB& dcb, Clock::time_point deadline, bool& aborted) {
  aborted = false;
  int queued = 0;
  int before = 0;
  Clock::duration wait{};
  for (;;) {
    if (OutputQueueBytes(fd, queued) != ERROR_SUCCESS || queued <= 0) return 0;
    const Clock::time_point now = Clock::now();
    if (now >= deadline) return queued;
    // The queued bytes leave in their line time: one wait for all of them, not a look every millisecond.
    // A queue that did not shrink over a wait, held by flow control, is looked at ever less often.
    const Clock::duration lineTime = LineTime(queued, dcb);
    wait = queued < before || before == 0
               ? lineTime
               : std::max(lineTime, std::min<Clock::duration>(2 * wait, kLongestHeldDrainWait));
    before = queued;
    const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(std::min(deadline - now, wait));
    const timespec timeout = {static_cast<time_t>(left.count() / 1000000000),
                              static_cast<long>(left.count() % 1000000000)};
    pollfd wake = {wake_, POLLIN, 0};
    const int woken = ppoll(&wake, 1, &timeout, nullptr);
    if (woken > 0) {
      aborted = true;
      return queued;
    }
    if (woken < 0 && errno != EINTR) return queued;
  }
}

BOOL SerialPort::Write(const BYTE* buffer, DWORD count, DWORD& done) {
  done = 0;
  Use use(*this);
  const int fd = use.Descriptor();
  if (fd < 0) return FALSE;
  std::lock_guard transfer(writeLock_);
  COMMTIMEOUTS t;
  DCB dcb;
  {
    std::lock_guard lock(settingsLock_);
    t = timeouts_;
    dcb = state_;
  }
  unsigned long long boundMs =
      static_cast<unsigned long long>(t.WriteTotalTimeoutMultiplier) * count + t.WriteTotalTimeoutConstant;
  if (boundMs == 0) boundMs = 2 * LineTimeMs(count, dcb.BaudRate) + kWriteGraceMs;
  const Clock::time_point deadline = Clock::now() + Milliseconds(boundMs);
  DWORD accepted = 0;
  bool hangUp = false;
  while (accepted < count) {
    const ssize_t put = write(fd, buffer + accepted, count - accepted);
    if (put > 0) {
      accepted += static_cast<DWORD>(put);
      continue;
    }
    if (put < 0 && errno == EINTR) continue;
    if (put < 0 && errno != EAGAIN) return Fail(ErrorFromErrno(errno));
    if (put == 0 || hangUp) return Fail(ERROR_DEVICE_NOT_CONNECTED);
    if (Clock::now() >= deadline) break;
    if (!Wait(fd, POLLOUT, deadline, hangUp)) return FALSE;
  }
  bool aborted = false;
  // A pseudo-terminal keeps no output queue (the kernel hands its bytes to the other end at once and
  // always reports 0): there is nothing to wait for.
  const int queued = pseudoTerminal_ ? 0 : Drain(fd, dcb, deadline, aborted);
  // Bytes still queued at the bound are dropped, so that they cannot reach the line in a later exchange.
  if (queued > 0) FlushQueues(fd, false, true);
  done = accepted - std::min<DWORD>(accepted, static_cast<DWORD>(queued));
  if (done > 0) requestSent_.store(true, std::memory_order_relaxed);
  return aborted ? Fail(ERROR_OPERATION_ABORTED) : TRUE;
}

BOOL SerialPort::GetState(DCB& dcb) {
  Use use(*this);
  const int fd = use.Descriptor();
  if (fd < 0) return FALSE;
  TermiosImage image;
  if (const DWORD error = ReadTermios(fd, image)) return Fail(error);
  std::lock_guard lock(settingsLock_);
  dcb = state_;
  DecodeCommState(image, dcb);
  dcb.DCBlength = sizeof(DCB);
  return TRUE;
}

BOOL SerialPort::SetState(const DCB& dcb) {
  Use use(*this);
  const int fd = use.Descriptor();
  if (fd < 0) return FALSE;
  std::lock_guard lock(settingsLock_);
  const DWORD error = Apply(fd, dcb);
  return error == ERROR_SUCCESS ? TRUE : Fail(error);
}

BOOL SerialPort::GetTimeouts(COMMTIMEOUTS& timeouts) {
  Use use(*this);
  if (use.Descriptor() < 0) return FALSE;
  std::lock_guard lock(settingsLock_);
  timeouts = timeouts_;
  return TRUE;
}

BOOL SerialPort::SetTimeouts(const COMMTIMEOUTS& timeouts) {
  Use use(*this);
  if (use.Descriptor() < 0) return FALSE;
  std::lock_guard lock(settingsLock_);
  timeouts_ = timeouts;
  return TRUE;
}

BOOL SerialPort::Purge(DWORD flags) {
  if ((flags & ~(PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR)) != 0) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  Use use(*this);
  const int fd = use.Descriptor();
  if (fd < 0) return FALSE;
  // Transfers here are synchronous: aborting one means dropping what its direction has queued.
  const bool input = (flags & (PURGE_RXABORT | PURGE_RXCLEAR)) != 0;
  const DWORD error = FlushQueues(fd, input, (flags & (PURGE_TXABORT | PURGE_TXCLEAR)) != 0);
  if (input) {
    std::lock_guard lock(aheadLock_);
    aheadBegin_ = aheadEnd_ = 0;
    purges_.fetch_add(1, std::memory_order_release);
  }
  return error == ERROR_SUCCESS ? TRUE : Fail(error);
}

BOOL SerialPort::WaitSilence(LONGLONG deadline, bool& silent) {
  silent = false;
  Use use(*this);
  if (use.Descriptor() < 0) return FALSE;
  // With a wake count above 1 the driver reports input only once that many characters are there.
  if (wakeCount_.load(std::memory_order_relaxed) != 1) return TRUE;
  std::unique_lock transfer(readLock_, std::try_to_lock);
  // Bytes read ahead are input the driver no longer shows.
  if (!transfer.owns_lock() || KeptBytes() != 0) return TRUE;
  const Clock::time_point end{std::chrono::nanoseconds(deadline)};
  // Only a wait that ran out with no input tells that the queue is empty.
  bool watched = false;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(end - Clock::now()).count();
    if (left <= 0) {
      silent = watched;
      return TRUE;
    }
    // A wait on descriptors may end a thousandth of its time late: asked for that much less, it ends at the
    // deadline, as a sleep does on a thread whose timer slack is narrow. One that ends early waits again.
    const long long asked = left * 1000 / 1001;
    const timespec timeout = {static_cast<time_t>(asked / 1000000000), static_cast<long>(asked % 1000000000)};
    epoll_event events[2];
    const int ready = epoll_pwait2(watch_, events, 2, &timeout, nullptr);
    if (ready > 0) return TRUE;
    if (ready < 0 && errno != EINTR) return Fail(ErrorFromErrno(errno));
    watched = ready == 0;
  }
}

BOOL SerialPort::GetProperties(COMMPROP& properties) {
  Use use(*this);
  const int fd = use.Descriptor();
  if (fd < 0) return FALSE;
  int queued = 0;
  OutputQueueBytes(fd, queued);
  properties = COMMPROP{};
  properties.wPacketLength = sizeof(COMMPROP);
  properties.wPacketVersion = 2;
  properties.dwServiceMask = SP_SERIALCOMM;
  properties.dwMaxBaud = BAUD_USER;
  properties.dwProvSubType = PST_RS232;
  properties.dwProvCapabilities = PCF_RTSCTS | PCF_PARITY_CHECK | PCF_XONXOFF | PCF_TOTALTIMEOUTS | PCF_INTTIMEOUTS;
  properties.dwSettableParams = SP_PARITY | SP_BAUD | SP_DATABITS | SP_STOPBITS | SP_HANDSHAKING | SP_PARITY_CHECK;
  properties.dwSettableBaud = BAUD_USER;
  properties.wSettableData = DATABITS_5 | DATABITS_6 | DATABITS_7 | DATABITS_8;
  properties.wSettableStopParity = STOPBITS_10 | STOPBITS_20 | PARITY_NONE | PARITY_ODD | PARITY_EVEN | PARITY_MARK |
                                   PARITY_SPACE;
  properties.dwCurrentTxQueue = static_cast<DWORD>(std::max(queued, 0));
  return TRUE;
}

}  // namespace platform::serial
