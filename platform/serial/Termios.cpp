// termios2 mapping of a control block. The kernel's headers are used rather than <termios.h>: only they
// carry termios2 and BOTHER, which set rates such as 14400 or 56000 that have no B constant.

#include "platform/serial/Termios.h"

#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <linux/serial.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <utility>

namespace platform::serial {
namespace {

// Translates between a control block and the kernel's termios2 record, and carries out the driver
// calls on an open terminal. Settings go out through EncodeCommState and then WriteTermios, and
// come back through ReadTermios and then DecodeCommState, with a TermiosImage between the two
// steps. Nothing is remembered between calls, and driver failures come back from Control as Win32
// errors. WriteTermios and SetWakeCount each read the whole record, change it and write it back,
// so two of them running at once on one terminal can undo each other's change; the caller has to
// serialize them.
constexpr std::pair<DWORD, DWORD> kStandardRates[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
    {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};

// A rate outside the table gives BOTHER, which tells the driver to take the number from the speed
// fields: 9600 gives B9600, 14400 gives BOTHER.
DWORD SpeedCode(DWORD rate) {
  for (const auto& [standard, code] : kStandardRates) {
    if (standard == rate) return code;
  }
  return BOTHER;
}

// Answers 0 for a code that is not in the table, B0 among them.
DWORD RateOfCode(DWORD code) {
  for (const auto& [rate, standard] : kStandardRates) {
    if (standard == code) return rate;
  }
  return 0;
}

template <class Argument>
DWORD Control(int fd, unsigned long request, Argument argument) {
  // A signal may interrupt the call before it has done its work, so EINTR means try again and is
  // not reported.
  while (ioctl(fd, request, argument) != 0) {
    if (errno != EINTR) return ErrorFromErrno(errno);
  }
  return ERROR_SUCCESS;
}

}  // namespace

DWORD EncodeCommState(const DCB& dcb, TermiosImage& image) {
  // This check must stay ahead of the table lookups below, which use ByteSize - 5 (0 to 3) and
  // Parity (0 to 4) as unchecked indexes. A refused block leaves image untouched.
  if (dcb.BaudRate == 0 || dcb.ByteSize < 5 || dcb.ByteSize > 8 || dcb.Parity > SPACEPARITY ||
      (dcb.StopBits != ONESTOPBIT && dcb.StopBits != TWOSTOPBITS) || dcb.fOutxDsrFlow || dcb.fDsrSensitivity ||
      dcb.fDtrControl == DTR_CONTROL_HANDSHAKE || dcb.fNull || dcb.fErrorChar) {
    return ERROR_INVALID_PARAMETER;
  }
  constexpr DWORD kSizes[] = {CS5, CS6, CS7, CS8};
  // The order follows the Win32 parity values: none, odd, even, mark, space. CMSPAR makes the
  // parity bit constant, and PARODD then selects mark over space.
  constexpr DWORD kParities[] = {0, PARENB | PARODD, PARENB, PARENB | PARODD | CMSPAR, PARENB | CMSPAR};
  const DWORD code = SpeedCode(dcb.BaudRate);
  // Starting from zeros is what makes the line raw: oflag and lflag stay 0, so there is no output
  // processing, echo, line editing or signal characters.
  image = TermiosImage{};
  image.iflag = (dcb.fParity ? INPCK : 0) | (dcb.fOutX ? IXON : 0) | (dcb.fInX ? IXOFF : 0);
  image.cflag = CREAD | CLOCAL | code | kSizes[dcb.ByteSize - 5] | kParities[dcb.Parity] |
                (dcb.StopBits == TWOSTOPBITS ? CSTOPB : 0) |
                (dcb.fOutxCtsFlow || dcb.fRtsControl == RTS_CONTROL_HANDSHAKE ? CRTSCTS : 0);
  image.startChar = static_cast<BYTE>(dcb.XonChar);
  image.stopChar = static_cast<BYTE>(dcb.XoffChar);
  image.ispeed = dcb.BaudRate;
  image.ospeed = dcb.BaudRate;
  return ERROR_SUCCESS;
}

void DecodeCommState(const TermiosImage& image, DCB& dcb) {
  const DWORD code = image.cflag & CBAUD;
  // A speed number from the driver wins over the code, and the table serves only when that number
  // is 0: BOTHER with 14400 gives 14400, B9600 with 0 gives 9600.
  dcb.BaudRate = code == BOTHER || image.ospeed != 0 ? image.ospeed : RateOfCode(code);
  switch (image.cflag & CSIZE) {
    case CS5: dcb.ByteSize = 5; break;
    case CS6: dcb.ByteSize = 6; break;
    case CS7: dcb.ByteSize = 7; break;
    default: dcb.ByteSize = 8; break;
  }
  if ((image.cflag & PARENB) == 0) {
    dcb.Parity = NOPARITY;
  } else if ((image.cflag & CMSPAR) != 0) {
    dcb.Parity = (image.cflag & PARODD) != 0 ? MARKPARITY : SPACEPARITY;
  } else {
    dcb.Parity = (image.cflag & PARODD) != 0 ? ODDPARITY : EVENPARITY;
  }
  dcb.StopBits = (image.cflag & CSTOPB) != 0 ? TWOSTOPBITS : ONESTOPBIT;
  dcb.fBinary = 1;
  dcb.fParity = (image.iflag & INPCK) != 0;
  dcb.fOutX = (image.iflag & IXON) != 0;
  dcb.fInX = (image.iflag & IXOFF) != 0;
  dcb.XonChar = static_cast<char>(image.startChar);
  dcb.XoffChar = static_cast<char>(image.stopChar);
  // One kernel flag serves both directions of hardware flow control.
  if ((image.cflag & CRTSCTS) == 0) {
    dcb.fOutxCtsFlow = 0;
    // Only the handshake value contradicts a cleared flag. Other RTS modes are kept, since the
    // image cannot tell them apart.
    if (dcb.fRtsControl == RTS_CONTROL_HANDSHAKE) dcb.fRtsControl = RTS_CONTROL_ENABLE;
  } else if (!dcb.fOutxCtsFlow && dcb.fRtsControl != RTS_CONTROL_HANDSHAKE) {
    // Reached only when the block names neither direction. A block that already asks for one of
    // them is kept as it is, so a request for CTS flow alone reads back unchanged.
    dcb.fOutxCtsFlow = 1;
    dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
  }
}

DWORD ReadTermios(int fd, TermiosImage& image) {
  termios2 t{};
  if (const DWORD error = Control(fd, TCGETS2, &t)) return error;
  image.iflag = t.c_iflag;
  image.oflag = t.c_oflag;
  image.cflag = t.c_cflag;
  image.lflag = t.c_lflag;
  image.startChar = t.c_cc[VSTART];
  image.stopChar = t.c_cc[VSTOP];
  image.ispeed = t.c_ispeed;
  image.ospeed = t.c_ospeed;
  return ERROR_SUCCESS;
}

DWORD WriteTermios(int fd, const TermiosImage& image) {
  termios2 t{};
  // The record is read first so that the control characters the image does not carry keep their
  // values.
  if (const DWORD error = Control(fd, TCGETS2, &t)) return error;
  t.c_iflag = image.iflag;
  t.c_oflag = image.oflag;
  t.c_cflag = image.cflag;
  t.c_lflag = image.lflag;
  t.c_cc[VSTART] = image.startChar;
  t.c_cc[VSTOP] = image.stopChar;
  // Every full write of the settings puts the wake count back to one byte, so a larger count has
  // to be set again afterwards.
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  t.c_ispeed = image.ispeed;
  t.c_ospeed = image.ospeed;
  return Control(fd, TCSETS2, &t);
}

DWORD SetWakeCount(int fd, BYTE count) {
  termios2 t{};
  if (const DWORD error = Control(fd, TCGETS2, &t)) return error;
  t.c_cc[VMIN] = count;
  t.c_cc[VTIME] = 0;
  // TCSETS2 applies at once, neither waiting for output to drain nor discarding received bytes.
  return Control(fd, TCSETS2, &t);
}

DWORD SetModemLines(int fd, bool dtr, bool rts) {
  // The two masks are complementary: dtr true and rts false raises TIOCM_DTR and lowers TIOCM_RTS.
  // If lowering fails, a line already raised stays raised.
  const int raise = (dtr ? TIOCM_DTR : 0) | (rts ? TIOCM_RTS : 0);
  const int lower = (dtr ? 0 : TIOCM_DTR) | (rts ? 0 : TIOCM_RTS);
  if (raise != 0) {
    if (const DWORD error = Control(fd, TIOCMBIS, &raise)) return error;
  }
  return lower != 0 ? Control(fd, TIOCMBIC, &lower) : ERROR_SUCCESS;
}

DWORD SetRs485(int fd, bool enabled) {
  serial_rs485 settings{};
  // When disabled, the zeroed flags go to the driver and switch the mode off.
  if (enabled) settings.flags = SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND;
  return Control(fd, TIOCSRS485, &settings);
}

DWORD FlushQueues(int fd, bool input, bool output) {
  // Without this exit, a request for neither queue would fall through to TCOFLUSH and discard
  // output.
  if (!input && !output) return ERROR_SUCCESS;
  const int which = input && output ? TCIOFLUSH : (input ? TCIFLUSH : TCOFLUSH);
  return Control(fd, TCFLSH, which);
}

DWORD OutputQueueBytes(int fd, int& bytes) {
  bytes = 0;
  return Control(fd, TIOCOUTQ, &bytes);
}

DWORD ErrorFromErrno(int error) {
  switch (error) {
    case 0: return ERROR_SUCCESS;
    case EACCES:
    case EPERM:
    case EBUSY:
    case EWOULDBLOCK: return ERROR_ACCESS_DENIED;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case ENAMETOOLONG: return ERROR_INVALID_NAME;
    case EBADF: return ERROR_INVALID_HANDLE;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ENOTTY: return ERROR_NOT_SUPPORTED;
    case EIO:
    case ENXIO:
    case ENODEV: return ERROR_DEVICE_NOT_CONNECTED;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    // An unlisted errno still becomes a nonzero error, so a failure cannot pass for success.
    default: return ERROR_GEN_FAILURE;
  }
}

}  // namespace platform::serial
