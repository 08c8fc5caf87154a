#pragma once
// One request and its answer on one serial port: the device's time-outs on the port, the request frame
// written, the answer frame read, both traced at level 400. The caller holds the port's lock throughout.
//
// Nothing is retried and the port is never reopened here. What was read is bounded by the longest
// frame: an RTU answer asks for no more than a frame can hold, an ASCII receive keeps at most
// kAsciiReceiveLimit characters and drops at most as many characters of noise before the ':', so that a
// line that never stops sending neither holds its port nor grows the answer without end.

#include "runtime/modbus/IQuarnelDevice.h"
#include "runtime/modbus/ISerialIO.h"
#include "runtime/modbus/MessageBuffer.h"

// The time-out used for a device's ReadTimeout or WriteTimeout of 0 or below (never "wait for ever").
inline constexpr DWORD kDefaultDeviceTimeout = 1000;
inline constexpr DWORD kAsciiReceiveLimit = 520;
// The capacity of an answer buffer.
inline constexpr DWORD kAnswerCapacity = 258;

// Sets the device's read and write total time-outs on the port. S_OK; the device's failure; E_FAIL
// when the port's time-outs could not be set.
HRESULT IOPrepare(ISerialIO* port, LONG mode, IQuarnelDevice* device);
// Waits for the end of the port's pause (the pause deadline of ISerialIO) when it has not passed, then
// purges the receive queue and writes the request. S_FALSE when no byte was written; ioError is the port's
// error code when the write failed, else 0.
HRESULT IOTransmit(ISerialIO* port, LONG mode, const CMessageBuffer& request, DWORD* ioError);
// Reads one answer frame into answer. S_OK when a byte was stored, else S_FALSE; ioError is the port's
// error code when a read failed, else 0. In RTU mode the port's pause deadline becomes the end of the
// receive plus the frame pause (never earlier than it was), whether or not anything came: the next
// transmit keeps the line silent until then. After a failed read the pause is kept at once.
HRESULT IOReceive(ISerialIO* port, LONG mode, CMessageBuffer& answer, DWORD* ioError);
// Reads and drops what the line still brings until it has been silent for the port's read interval
// (the gap that ends a frame), for at most the device's read time-out. In RTU mode every read that brings
// characters moves the pause deadline to the pause after it.
void AwaitSilence(ISerialIO* port, LONG mode, IQuarnelDevice* device);
// The three steps with the traces, then, after an answer that is not one whole frame (cut short,
// garbled), AwaitSilence: so the next request's answer is never read behind the rest of this one. No
// answer at all ends the transaction at the device's read time-out.
// IOPrepare's failure, or the receive's result (the transmit's when the write failed and nothing was
// read). wholeFrame, when given, tells whether the answer was found one whole frame (in RTU mode: its CRC
// held), so that its decoder need not check again; false when nothing was read or a read failed.
HRESULT Transact(ISerialIO* port, LONG mode, IQuarnelDevice* device, const CMessageBuffer& request,
                 CMessageBuffer& answer, DWORD* ioError, bool* wholeFrame = nullptr);
