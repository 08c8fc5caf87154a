#pragma once
// The serial line's settings in the terminal driver, through termios2 so that any baud rate can be set.
// This header stays free of the kernel's termios headers, which clash with the C library's <termios.h>.

#include "platform/serial/serial.h"

namespace platform::serial {

// The fields of a kernel termios2 record that a control block maps onto.
struct TermiosImage {
  DWORD iflag = 0;
  DWORD oflag = 0;
  DWORD cflag = 0;
  DWORD lflag = 0;
  BYTE startChar = 0;
  BYTE stopChar = 0;
  DWORD ispeed = 0;
  DWORD ospeed = 0;
};

// Puts the control block's line settings into image (raw mode, receiver on, modem lines ignored);
// ERROR_INVALID_PARAMETER for a value without a POSIX equivalent.
DWORD EncodeCommState(const DCB& dcb, TermiosImage& image);

// Overwrites the control block's fields that the image determines.
void DecodeCommState(const TermiosImage& image, DCB& dcb);

// Driver access on an open terminal; each answers 0 or a Win32 error.
DWORD ReadTermios(int fd, TermiosImage& image);
DWORD WriteTermios(int fd, const TermiosImage& image);
DWORD SetModemLines(int fd, bool dtr, bool rts);
DWORD SetRs485(int fd, bool enabled);
DWORD FlushQueues(int fd, bool input, bool output);
// Sets how many received bytes a wait for input waits for (VMIN, 1 to 255, with no inter-byte timer): the
// driver then wakes a waiting poll only once that many bytes are queued, or on a hang-up.
DWORD SetWakeCount(int fd, BYTE count);
DWORD OutputQueueBytes(int fd, int& bytes);

// The Win32 error for an errno value.
DWORD ErrorFromErrno(int error);

}  // namespace platform::serial
