// The mapping of control blocks onto the terminal driver's settings, without a device: a pseudo-terminal
// keeps neither data bits nor parity, so these round trips are checked here.

#include <gtest/gtest.h>

#include <asm/termbits.h>

#include "platform/serial/Termios.h"

namespace {

using platform::serial::DecodeCommState;
using platform::serial::EncodeCommState;
using platform::serial::TermiosImage;

// Runs EncodeCommState and DecodeCommState purely in memory. A test starts from the line built
// here, changes some fields, encodes the block into a TermiosImage, and then checks the image's
// bits or the block decoded from it. Decoding fills a block the caller supplies, so some tests
// preset that block with values that must be replaced. A refusal is the return value of the
// encoder, not a last error.
DCB Line(DWORD baud, BYTE byteSize, BYTE parity, BYTE stopBits) {
  DCB dcb{};
  dcb.DCBlength = sizeof(DCB);
  dcb.BaudRate = baud;
  dcb.fBinary = 1;
  dcb.ByteSize = byteSize;
  dcb.Parity = parity;
  dcb.StopBits = stopBits;
  return dcb;
}

TEST(TermiosMapping, EveryFrameFormatRoundTrips) {
  for (BYTE size = 5; size <= 8; ++size) {
    for (BYTE parity = NOPARITY; parity <= SPACEPARITY; ++parity) {
      // 1.5 stop bits are left out because the encoder refuses them, as the last test checks. That
      // leaves 4 sizes x 5 parities x 2 stop bits, 40 formats.
      for (BYTE stop : {ONESTOPBIT, TWOSTOPBITS}) {
        const DCB in = Line(CBR_9600, size, parity, stop);
        TermiosImage image;
        ASSERT_EQ(EncodeCommState(in, image), static_cast<DWORD>(ERROR_SUCCESS));
        DCB out{};
        DecodeCommState(image, out);
        EXPECT_EQ(out.ByteSize, size);
        EXPECT_EQ(out.Parity, parity);
        EXPECT_EQ(out.StopBits, stop);
      }
    }
  }
}

// The exact driver bits of each setting, both ways: a round trip alone cannot tell odd from even or
// mark from space when both directions swap them alike.
TEST(TermiosMapping, EachSettingHasItsOwnDriverBits) {
  constexpr DWORD kParityBits = PARENB | PARODD | CMSPAR;
  struct Case {
    const char* name;
    void (*set)(DCB&);
    DWORD cflag;  // within kParityBits | CSIZE | CSTOPB | CRTSCTS
    DWORD iflag;  // within INPCK | IXON | IXOFF
  };
  // Each row gives the whole expected value under the masks, not just the bits its setting adds:
  // CS8 stands in most rows because the starting line has 8 data bits, and a stray parity, stop or
  // flow bit fails the row. CMSPAR turns odd parity into mark and even parity into space. CTS flow
  // and RTS handshake share the single bit CRTSCTS.
  const Case cases[] = {
      {"no parity", [](DCB& d) { d.Parity = NOPARITY; }, CS8, 0},
      {"odd parity", [](DCB& d) { d.Parity = ODDPARITY; }, CS8 | PARENB | PARODD, 0},
      {"even parity", [](DCB& d) { d.Parity = EVENPARITY; }, CS8 | PARENB, 0},
      {"mark parity", [](DCB& d) { d.Parity = MARKPARITY; }, CS8 | PARENB | PARODD | CMSPAR, 0},
      {"space parity", [](DCB& d) { d.Parity = SPACEPARITY; }, CS8 | PARENB | CMSPAR, 0},
      {"5 data bits", [](DCB& d) { d.ByteSize = 5; }, CS5, 0},
      {"6 data bits", [](DCB& d) { d.ByteSize = 6; }, CS6, 0},
      {"7 data bits", [](DCB& d) { d.ByteSize = 7; }, CS7, 0},
      {"two stop bits", [](DCB& d) { d.StopBits = TWOSTOPBITS; }, CS8 | CSTOPB, 0},
      {"parity checking", [](DCB& d) { d.fParity = 1; }, CS8, INPCK},
      {"XON/XOFF out", [](DCB& d) { d.fOutX = 1; }, CS8, IXON},
      {"XON/XOFF in", [](DCB& d) { d.fInX = 1; }, CS8, IXOFF},
      {"CTS flow", [](DCB& d) { d.fOutxCtsFlow = 1; }, CS8 | CRTSCTS, 0},
      {"RTS handshake", [](DCB& d) { d.fRtsControl = RTS_CONTROL_HANDSHAKE; }, CS8 | CRTSCTS, 0},
  };
  // Anything outside these masks is not compared with the table; the receiver, modem-line and baud
  // bits have a check of their own below.
  constexpr DWORD kCflagMask = kParityBits | CSIZE | CSTOPB | CRTSCTS;
  constexpr DWORD kIflagMask = INPCK | IXON | IXOFF;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DCB in = Line(CBR_9600, 8, NOPARITY, ONESTOPBIT);
    c.set(in);
    TermiosImage image;
    ASSERT_EQ(EncodeCommState(in, image), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(image.cflag & kCflagMask, c.cflag);
    EXPECT_EQ(image.iflag & kIflagMask, c.iflag);
    EXPECT_EQ(image.cflag & (CREAD | CLOCAL | CBAUD), static_cast<DWORD>(CREAD | CLOCAL | B9600));

    // Built from the table and not from the encoder's image, so a mistake made alike in both
    // directions cannot cancel itself out.
    TermiosImage driver;  // as the driver would report it
    driver.cflag = CREAD | CLOCAL | B9600 | c.cflag;
    driver.iflag = c.iflag;
    // Rate 0, size 0 and 0xFF for parity and stop bits match no row, so the decoder has to write
    // all four fields.
    DCB out = Line(0, 0, 0xFF, 0xFF);
    DecodeCommState(driver, out);
    EXPECT_EQ(out.BaudRate, static_cast<DWORD>(CBR_9600));
    EXPECT_EQ(out.Parity, in.Parity);
    EXPECT_EQ(out.ByteSize, in.ByteSize);
    EXPECT_EQ(out.StopBits, in.StopBits);
    EXPECT_EQ(out.fParity, in.fParity);
    EXPECT_EQ(out.fOutX, in.fOutX);
    EXPECT_EQ(out.fInX, in.fInX);
    // From CRTSCTS alone the decoder cannot tell which of the two settings was asked for, so
    // either one is accepted, as long as flow control is on or off as it was in the original.
    EXPECT_EQ(out.fOutxCtsFlow || out.fRtsControl == RTS_CONTROL_HANDSHAKE,
              in.fOutxCtsFlow || in.fRtsControl == RTS_CONTROL_HANDSHAKE);
  }
}

TEST(TermiosMapping, BaudRatesWithAndWithoutStandardCodeRoundTrip) {
  // 14400, 56000, 128000, 256000 and 12345 have no B constant in the driver's interface, so the
  // image must carry such a rate as a number; 1000000 does have one.
  for (DWORD baud : {CBR_110, CBR_1200, CBR_9600, CBR_14400, CBR_19200, CBR_56000, CBR_115200, CBR_128000,
                     CBR_256000, DWORD{1000000}, DWORD{12345}}) {
    TermiosImage image;
    ASSERT_EQ(EncodeCommState(Line(baud, 8, NOPARITY, ONESTOPBIT), image), static_cast<DWORD>(ERROR_SUCCESS));
    DCB out{};
    DecodeCommState(image, out);
    EXPECT_EQ(out.BaudRate, baud);
  }
}

TEST(TermiosMapping, FlowControlAndParityCheckingRoundTrip) {
  DCB in = Line(CBR_19200, 8, EVENPARITY, ONESTOPBIT);
  in.fParity = 1;
  in.fOutxCtsFlow = 1;
  in.fOutX = 1;
  in.fInX = 1;
  in.XonChar = 0x11;
  in.XoffChar = 0x13;
  TermiosImage image;
  ASSERT_EQ(EncodeCommState(in, image), static_cast<DWORD>(ERROR_SUCCESS));
  DCB out{};
  out.fRtsControl = RTS_CONTROL_ENABLE;
  DecodeCommState(image, out);
  EXPECT_EQ(out.fParity, 1u);
  EXPECT_EQ(out.fOutxCtsFlow, 1u);
  EXPECT_EQ(out.fOutX, 1u);
  EXPECT_EQ(out.fInX, 1u);
  EXPECT_EQ(out.XonChar, 0x11);
  EXPECT_EQ(out.XoffChar, 0x13);

  in.fOutxCtsFlow = 0;
  in.fRtsControl = RTS_CONTROL_ENABLE;
  // The image still holds the bits of the first encoding, so the encoder must clear CRTSCTS and
  // not merely refrain from setting it.
  ASSERT_EQ(EncodeCommState(in, image), static_cast<DWORD>(ERROR_SUCCESS));
  // The block claims a handshake that the image no longer has; the decoder must turn it back to
  // plain enable instead of leaving the old value.
  out.fRtsControl = RTS_CONTROL_HANDSHAKE;
  DecodeCommState(image, out);
  EXPECT_EQ(out.fOutxCtsFlow, 0u);
  EXPECT_EQ(out.fRtsControl, RTS_CONTROL_ENABLE);
}

TEST(TermiosMapping, ValuesWithoutPosixEquivalentAreRefused) {
  struct Case {
    const char* name;
    void (*change)(DCB&);
  };
  // The numeric rows sit just past the accepted ranges: 4 and 9 around data bits 5 to 8, parity 5
  // after SPACEPARITY, which is 4. ONE5STOPBITS is a proper Win32 value, yet the driver has only
  // one stop-bit flag, for one or two.
  const Case cases[] = {
      {"baud 0", [](DCB& d) { d.BaudRate = 0; }},
      {"4 data bits", [](DCB& d) { d.ByteSize = 4; }},
      {"9 data bits", [](DCB& d) { d.ByteSize = 9; }},
      {"parity 5", [](DCB& d) { d.Parity = 5; }},
      {"1.5 stop bits", [](DCB& d) { d.StopBits = ONE5STOPBITS; }},
      {"stop bits 3", [](DCB& d) { d.StopBits = 3; }},
      {"DSR flow", [](DCB& d) { d.fOutxDsrFlow = 1; }},
      {"DSR sensitivity", [](DCB& d) { d.fDsrSensitivity = 1; }},
      {"DTR handshake", [](DCB& d) { d.fDtrControl = DTR_CONTROL_HANDSHAKE; }},
      {"null stripping", [](DCB& d) { d.fNull = 1; }},
      {"error character", [](DCB& d) { d.fErrorChar = 1; }},
  };
  for (const Case& c : cases) {
    // The same starting line is accepted by the tests above, so a refusal here comes from the one
    // changed field.
    DCB dcb = Line(CBR_9600, 8, NOPARITY, ONESTOPBIT);
    c.change(dcb);
    TermiosImage image;
    EXPECT_EQ(EncodeCommState(dcb, image), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << c.name;
  }
}

}  // namespace
