/*
 * Gives engine tests a port and a device that answer from public fields, a scanner that connects
 * them to real serial I/O, a slave to talk to and a fixture that runs the component. A test builds
 * TestNodes on a pseudo-terminal's path, sets the fields and performs a query with the scanner,
 * which opens the port and creates the device state on first demand and then keeps both. At the
 * other end PtySlave's thread records each request and answers it from its own registers. The node
 * fields have no lock, so set them before the engine uses them.
 */
#pragma once
// Small stand-ins of the product's port, device and scanner for the Modbus engine's tests: the scanner
// hands the engine real CSerialIO ports opened on the port's path (a pseudo-terminal) and real device
// states. And PtySlave, an RTU slave played in-process on the master side of a pseudo-terminal.

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/com/ComPtr.h"
#include "runtime/modbus/FrameCodec.h"
#include "runtime/modbus/IQuarnelScanner.h"
#include "runtime/modbus/QuarnelDeviceState.h"
#include "runtime/modbus/SerialIO.h"
#include "runtime/modbus/SerialTiming.h"
#include "tests/runtime/core/process/ComponentTestSupport.h"
#include "tests/runtime/core/tags/TagTestSupport.h"
#include "tests/support/PtyPair.h"
#include "tests/support/TraceCapture.h"

namespace quarnel::test {

using Bytes = std::vector<BYTE>;

// The engine sees only the mode through the interface. The scanner reads path and baud by casting
// back to this class.
class CTestPort : public CComObjectRootEx<CComMultiThreadModel>, public IQuarnelPort {
 public:
  BEGIN_COM_MAP(CTestPort)
  COM_INTERFACE_ENTRY(IQuarnelPort)
  END_COM_MAP()

  STDMETHOD(GetTransmissionMode)(LONG* value) override {
    *value = mode;
    // The value is stored whatever the result, so a test can make the call fail by setting
    // modeResult alone.
    return modeResult;
  }

  LONG mode = kTransmissionModeRtu;
  HRESULT modeResult = S_OK;
  std::string path;
  DWORD baud = 115200;
};

class CTestDevice : public CComObjectRootEx<CComMultiThreadModel>, public IQuarnelDevice {
 public:
  BEGIN_COM_MAP(CTestDevice)
  COM_INTERFACE_ENTRY(IQuarnelDevice)
  END_COM_MAP()

  STDMETHOD(GetPort)(IQuarnelPort** value) override { return port.CopyTo(value); }
  STDMETHOD(GetReadLimits)(LONG type, WORD* maxCount, WORD* maxGap, WORD* blockSize) override {
    // Types 0 and 1 are counted in bits, all others in registers. The default limits of 2000 bits
    // and 125 registers both come to 250 data bytes.
    const bool bits = type == 0 || type == 1;
    *maxCount = bits ? maxBits : maxRegisters;
    *maxGap = bits ? gapBits : gapWords;
    *blockSize = block;
    return S_OK;
  }
  // Only types 0 and 4 can be written. The gap is always 0, since a write merged over a gap would
  // also overwrite addresses for which nobody gave a value.
  STDMETHOD(GetWriteLimits)(LONG type, WORD* maxCount, WORD* maxGap, WORD* blockSize) override {
    *maxCount = type == 0 ? maxBits : maxRegisters;
    *maxGap = 0;
    *blockSize = block;
    return type == 0 || type == 4 ? S_OK : E_INVALIDARG;
  }
  STDMETHOD(GetSlaveAddress)(BYTE* value) override {
    *value = slave;
    return slaveResult;
  }
  STDMETHOD(GetReadTimeout)(LONG* value) override {
    *value = readTimeout;
    return readTimeoutResult;
  }
  STDMETHOD(GetWriteTimeout)(LONG* value) override {
    *value = writeTimeout;
    return S_OK;
  }
  STDMETHOD(GetWordSwap)(BOOL* value) override {
    *value = FALSE;
    return S_OK;
  }
  STDMETHOD(GetSwapBits)(BOOL* value) override {
    *value = swapBits;
    return S_OK;
  }
  STDMETHOD(GetTimeoutsToSuspend)(LONG* value) override {
    *value = timeoutsToSuspend;
    return S_OK;
  }
  STDMETHOD(GetSuspendPeriod)(DWORD* value) override {
    *value = suspendPeriod;
    return S_OK;
  }

  CComPtr<IQuarnelPort> port;
  BYTE slave = 17;
  HRESULT slaveResult = S_OK;
  WORD maxRegisters = 125;
  WORD maxBits = 2000;
  WORD gapWords = 0;
  WORD gapBits = 0;
  WORD block = 0;
  LONG readTimeout = 10000;  // a back-stop: a loaded machine may answer late
  HRESULT readTimeoutResult = S_OK;
  LONG writeTimeout = 300;
  BOOL swapBits = FALSE;
  LONG timeoutsToSuspend = 3;
  // With a period of 0 the device is never suspended, however many polls fail. A test of
  // suspension has to set a period.
  DWORD suspendPeriod = 0;
};

// Opens each port's path at its baud rate on first use, with the read interval time-out the port opening
// derives from the line's timing; one state per device, measured on clock when one is given.
class CTestScanner : public CComObjectRootEx<CComMultiThreadModel>, public IQuarnelScanner {
 public:
  BEGIN_COM_MAP(CTestScanner)
  COM_INTERFACE_ENTRY(IQuarnelScanner)
  END_COM_MAP()

  STDMETHOD(GetDeviceState)(IQuarnelDevice* device, IQuarnelDeviceState** state) override {
    if (device == nullptr || state == nullptr) return E_POINTER;
    *state = nullptr;
    std::lock_guard<std::mutex> lock(mutex_);
    // The lookup inserts an empty entry, filled only after Attach has succeeded. After a failure
    // it stays null, and the next call tries again.
    CComPtr<IQuarnelDeviceState>& entry = states_[device];
    if (!entry) {
      CComObject<CQuarnelDeviceState>* made = nullptr;
      if (FAILED(CComObject<CQuarnelDeviceState>::CreateInstance(&made))) return E_FAIL;
      // CreateInstance hands out an object without a reference. Holding it here frees it if Attach
      // fails.
      CComPtr<IQuarnelDeviceState> held(made);
      if (clock != nullptr) made->SetClock(clock);
      if (FAILED(made->Attach(device))) return E_FAIL;
      entry = held;
    }
    return entry.CopyTo(state);
  }
  STDMETHOD(ReleaseDeviceState)(IQuarnelDevice* device) override {
    std::lock_guard<std::mutex> lock(mutex_);
    // This drops only the scanner's own reference. The next GetDeviceState makes a new state, with
    // a new failure count.
    return states_.erase(device) != 0 ? S_OK : E_INVALIDARG;
  }
  STDMETHOD(GetPortIO)(IQuarnelPort* port, ISerialIO** io) override {
    if (io == nullptr) return E_POINTER;
    *io = nullptr;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      portThreads.push_back(std::this_thread::get_id());
      auto found = ports_.find(port);
      if (found != ports_.end()) return found->second.CopyTo(io);
    }
    // The cast is unchecked: every port given to this scanner must have been made as
    // CComObject<CTestPort>.
    const CTestPort* node = static_cast<CComObject<CTestPort>*>(port);
    CComPtr<ISerialIO> opened;
    if (FAILED(CSerialIO::Create(&opened))) return E_FAIL;
    if (FAILED(opened->Open(std::wstring(node->path.begin(), node->path.end()).c_str()))) return E_FAIL;
    const float character = CharacterTime(node->baud, 11);
    const float interval =
        node->mode == kTransmissionModeRtu ? FrameGapPlusCharacter(character, 256.0f) : AddTimes(character, 1.0f);
    opened->BeginCommStateUpdate();
    opened->SetBaudRate(node->baud);
    opened->EndCommStateUpdate();
    opened->BeginTimeoutsUpdate();
    // The cast cuts off the fraction and the 1 makes up for it, so the time-out is never 0: a
    // product of 0.4 gives 1, and 4.2 gives 5.
    opened->SetReadIntervalTimeout(static_cast<DWORD>(interval * 1000) + 1);
    opened->EndTimeoutsUpdate();
    std::lock_guard<std::mutex> lock(mutex_);
    // The port is entered only once it is open and set up, so a later call never finds a
    // half-configured one.
    ports_[port] = opened;
    return opened.CopyTo(io);
  }
  STDMETHOD(ClosePort)(IQuarnelPort* port) override {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = ports_.find(port);
    if (found == ports_.end()) return E_INVALIDARG;
    const HRESULT hr = found->second->Close();
    // The entry goes even when Close reports an error, and the next GetPortIO opens the path
    // afresh.
    ports_.erase(found);
    return hr;
  }

  CQuarnelDeviceState::MonotonicClock clock = nullptr;
  std::vector<std::thread::id> portThreads;  // the thread of every GetPortIO call

 private:
  std::mutex mutex_;
  // Both maps are keyed by raw pointers that hold no reference, so a node must outlive its entry.
  std::map<IQuarnelPort*, CComPtr<ISerialIO>> ports_;
  std::map<IQuarnelDevice*, CComPtr<IQuarnelDeviceState>> states_;
};

// An RTU slave on the master side of a pseudo-terminal, in a thread of its own. Holding and input
// registers hold 0x1000 + address (0-based), discrete inputs are set at every third address, coils and
// written registers are kept. Every request body is recorded; the hook set runs before each answer.
class PtySlave {
 public:
  explicit PtySlave(BYTE slave = 17) : slave_(slave), thread_([this] { Run(); }) {}
  ~PtySlave() {
    // The thread looks at the flag at least every 20 ms while it waits for bytes. The join lets it
    // finish before the members it uses are destroyed.
    stop_ = true;
    thread_.join();
  }

  const std::string& Path() const { return pty_.SlavePath(); }
  std::vector<Bytes> Requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }
  // Waits (bounded) until count requests have arrived.
  bool WaitRequests(std::size_t count, int timeoutMs = 10000) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The condition is tested before waiting, so requests that came earlier count too. The result
    // is false if the time runs out first.
    return arrived_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return requests_.size() >= count; });
  }

  std::atomic<bool> silent{false};
  void SetBeforeAnswer(std::function<void()> hook) {
    std::lock_guard<std::mutex> lock(mutex_);
    beforeAnswer_ = std::move(hook);
  }

 private:
  // Collects a frame that may arrive in pieces. The short poll is there so that stop_ is noticed
  // while the line is quiet.
  bool ReadExactly(BYTE* buffer, std::size_t count) {
    std::size_t got = 0;
    while (got < count && !stop_) {
      pollfd fd = {pty_.Master(), POLLIN, 0};
      if (poll(&fd, 1, 20) <= 0) continue;
      const ssize_t n = read(pty_.Master(), buffer + got, count - got);
      if (n <= 0) return false;
      got += static_cast<std::size_t>(n);
    }
    return got == count;
  }

  void Run() {
    BYTE frame[kMaxRtuFrame];
    while (!stop_) {
      // Seven bytes are enough to tell the length. Functions 15 and 16 carry their byte count in
      // byte 6, so a write of two registers has 9 + 4 = 13 bytes; the other requests have 8.
      if (!ReadExactly(frame, 7)) return;
      std::size_t length = 8;
      if (frame[1] == 15 || frame[1] == 16) length = 9u + frame[6];
      if (!ReadExactly(frame + 7, length - 7)) return;
      // The two checksum bytes are left off, so a recorded request runs from the slave address to
      // the last data byte.
      Bytes request(frame, frame + length - 2);
      std::function<void()> hook;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(request);
        // The hook is copied under the lock and called outside it, so it may itself call Requests
        // or SetBeforeAnswer without a deadlock.
        hook = beforeAnswer_;
      }
      arrived_.notify_all();
      // This comes after the recording, so WaitRequests also counts requests that get no answer.
      if (silent || request[0] != slave_) continue;
      if (hook) hook();
      Answer(request);
    }
  }

  // Runs only on the slave's thread, which is why holding_ and coils_ need no lock.
  void Answer(const Bytes& request) {
    const BYTE function = request[1];
    const WORD first = static_cast<WORD>(request[2] << 8 | request[3]);
    // For functions 5 and 6 this field is the value to write, not a count.
    const WORD count = static_cast<WORD>(request[4] << 8 | request[5]);
    CMessageBuffer pdu(kMaxModbusBody, TRUE);
    pdu.WriteByte(slave_);
    pdu.WriteByte(function);
    if (function == 3 || function == 4) {
      pdu.WriteByte(static_cast<BYTE>(2 * count));
      for (WORD i = 0; i < count; ++i) {
        const WORD address = static_cast<WORD>(first + i);
        pdu.WriteWord(function == 3 && holding_.count(address) != 0 ? holding_[address] : 0x1000 + address);
      }
    } else if (function == 1 || function == 2) {
      // Rounded up to whole bytes: 10 bits take 2. The lowest address goes into the lowest bit, so
      // the tenth bit is bit 1 of the second byte.
      pdu.WriteByte(static_cast<BYTE>((count + 7) / 8));
      for (WORD byte = 0; byte < (count + 7) / 8; ++byte) {
        BYTE bits = 0;
        for (WORD bit = 0; bit < 8 && byte * 8 + bit < count; ++bit) {
          const WORD address = static_cast<WORD>(first + byte * 8 + bit);
          // A coil never written is inserted as false by the lookup and so reads as off.
          const bool on = function == 2 ? address % 3 == 0 : coils_[address];
          if (on) bits |= static_cast<BYTE>(1u << bit);
        }
        pdu.WriteByte(bits);
      }
    } else {
      if (function == 6) holding_[first] = count;
      if (function == 5) coils_[first] = count == 0xFF00;
      if (function == 16) {
        // The data starts at byte 7, after the byte count, high byte first: the second register
        // comes from bytes 9 and 10.
        for (WORD i = 0; i < count; ++i)
          holding_[first + i] = static_cast<WORD>(request[7 + 2 * i] << 8 | request[8 + 2 * i]);
      }
      if (function == 15) {
        for (WORD i = 0; i < count; ++i) coils_[first + i] = ((request[7 + i / 8] >> (i % 8)) & 1) != 0;
      }
      // Each write is answered with bytes 2 to 5 of its request: address and value for functions 5
      // and 6, address and count for 15 and 16.
      for (int i = 2; i < 6; ++i) pdu.WriteByte(request[i]);
    }
    CMessageBuffer frame(kMaxRtuFrame, TRUE);
    LONG code = 0;
    EncodeFrame(pdu, kTransmissionModeRtu, frame, code);
    // The size is passed explicitly because a frame may contain zero bytes, which would end a C
    // string.
    pty_.Send(std::string(reinterpret_cast<const char*>(frame.Data()), frame.Size()));
  }

  PtyPair pty_;
  const BYTE slave_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<Bytes> requests_;
  std::function<void()> beforeAnswer_;
  std::map<WORD, WORD> holding_;
  std::map<WORD, bool> coils_;
  // Declared last so that the pseudo-terminal, the lock and the maps exist before Run starts to
  // use them.
  std::thread thread_;
};

// A port node on path and a device under it.
struct TestNodes {
  explicit TestNodes(const std::string& path, LONG mode = kTransmissionModeRtu) {
    port->path = path;
    port->mode = mode;
    // The device keeps the port alive; the port does not point back, so no reference cycle arises.
    device->port = static_cast<IQuarnelPort*>(port.p);
  }
  CComPtr<CComObject<CTestPort>> port = MakeObject<CTestPort>();
  CComPtr<CComObject<CTestDevice>> device = MakeObject<CTestDevice>();
};

// A running component 0 (its trace service writing every level, its task schedulers started), for the
// traces and the scheduler tasks of the engine.
class EngineFixture : public ComponentFixture {
 protected:
  void SetUp() override {
    SetDword("Level", 0, "Trace");
    ASSERT_EQ(Acquire(kClientKindDA, &component_, &subcomponent_), S_OK);
  }
  void TearDown() override {
    // The check covers a SetUp that ended before the component was acquired.
    if (component_) m_module.ReleaseComponent(0, component_, kClientKindDA, subcomponent_);
  }

  // Whether a trace line of the level holds text (the trace writes a newline as "\\n").
  bool Traced(const std::string& text, DWORD level) {
    std::string escaped;
    for (char c : text) escaped += c == '\n' ? std::string("\\n") : std::string(1, c);
    // The spaces keep level 1 from matching inside a number such as 10. Text and level must be
    // found in the same line.
    const std::string levelField = " " + std::to_string(level) + " ";
    for (const std::string& line : trace_.Lines()) {
      if (line.find(escaped) != std::string::npos && line.find(levelField) != std::string::npos) return true;
    }
    return false;
  }

  TraceCapture trace_;
  CComPtr<IKeldaComponent> component_;
  CComPtr<IKeldaSubcomponent> subcomponent_;
};

}  // namespace quarnel::test
