// CSerialIO on a pseudo-terminal: the test changes the driver's line speed behind the object to see when
// the object reads and writes the driver.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/com/ComPtr.h"
#include "platform/com/objbase.h"
#include "runtime/modbus/SerialIO.h"
#include "tests/support/Eventually.h"
#include "tests/support/PtyPair.h"

namespace {

using std::chrono::milliseconds;

std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

class SerialIO : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pty_.IsOpen());
    ASSERT_EQ(CSerialIO::Create(&port_), S_OK);
    ASSERT_EQ(port_->Open(Wide(pty_.SlavePath()).c_str()), S_OK);
    SetBaud(9600);
  }

  void SetBaud(DWORD baud) {
    ASSERT_EQ(port_->BeginCommStateUpdate(), S_OK);
    ASSERT_EQ(port_->SetBaudRate(baud), S_OK);
    ASSERT_EQ(port_->EndCommStateUpdate(), S_OK);
    ASSERT_EQ(pty_.Speed(), baud);
  }

  DWORD LastError() {
    DWORD error = 0;
    EXPECT_EQ(port_->GetLastErrorCode(&error), S_OK);
    return error;
  }

  std::wstring FileName(ISerialIO* port) {
    LPWSTR name = nullptr;
    EXPECT_EQ(port->GetFileName(&name), S_OK);
    std::wstring copy = name != nullptr ? name : L"(null)";
    CoTaskMemFree(name);
    return copy;
  }

  quarnel::test::PtyPair pty_;
  CComPtr<ISerialIO> port_;
};

TEST_F(SerialIO, OpenKeepsTheNameAndCloseTwiceFails) {
  EXPECT_EQ(FileName(port_), Wide(pty_.SlavePath()));
  EXPECT_EQ(port_->Close(), S_OK);
  EXPECT_EQ(port_->Close(), E_FAIL);
  EXPECT_EQ(LastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  DWORD read = 5;
  BYTE buffer[4];
  EXPECT_EQ(port_->Read(buffer, sizeof buffer, &read), E_FAIL);
  EXPECT_EQ(read, 0u);
  EXPECT_EQ(port_->BeginCommStateUpdate(), E_FAIL);
}

TEST_F(SerialIO, FailedOpenLeavesTheNameEmpty) {
  CComPtr<ISerialIO> other;
  ASSERT_EQ(CSerialIO::Create(&other), S_OK);
  EXPECT_EQ(other->Open(L"/dev/quarnel-no-such-port"), E_FAIL);
  DWORD error = 0;
  other->GetLastErrorCode(&error);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(other->Open(Wide(pty_.SlavePath()).c_str()), E_FAIL) << "the port is held by the fixture";
  other->GetLastErrorCode(&error);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(other->Open(nullptr), E_FAIL);
  EXPECT_EQ(FileName(other), L"");
}

TEST_F(SerialIO, OpenAgainClosesTheFormerHandle) {
  EXPECT_EQ(port_->Open(Wide(pty_.SlavePath()).c_str()), S_OK);
  port_.Release();
  CComPtr<ISerialIO> other;
  ASSERT_EQ(CSerialIO::Create(&other), S_OK);
  EXPECT_EQ(other->Open(Wide(pty_.SlavePath()).c_str()), S_OK) << "no handle of the first object may stay open";
}

TEST_F(SerialIO, EqualValueWritesNothing) {
  ASSERT_EQ(port_->BeginCommStateUpdate(), S_OK);
  ASSERT_TRUE(pty_.SetSpeed(38400));
  EXPECT_EQ(port_->SetBaudRate(9600), S_OK);
  EXPECT_EQ(port_->EndCommStateUpdate(), S_OK);
  EXPECT_EQ(pty_.Speed(), 38400u);
}

TEST_F(SerialIO, NestedUpdateReadsOnceAndWritesAtTheOutermostEnd) {
  ASSERT_EQ(port_->BeginCommStateUpdate(), S_OK);
  ASSERT_TRUE(pty_.SetSpeed(38400));
  ASSERT_EQ(port_->BeginCommStateUpdate(), S_OK);
  DWORD baud = 0;
  EXPECT_EQ(port_->GetBaudRate(&baud), S_OK);
  EXPECT_EQ(baud, 9600u) << "a nested begin must not read the driver";
  EXPECT_EQ(port_->SetBaudRate(19200), S_OK);
  EXPECT_EQ(port_->EndCommStateUpdate(), S_OK);
  EXPECT_EQ(pty_.Speed(), 38400u) << "an inner end must not write the driver";
  EXPECT_EQ(port_->EndCommStateUpdate(), S_OK);
  EXPECT_EQ(pty_.Speed(), 19200u);
}

TEST_F(SerialIO, SetterOutsideAnUpdateIsOverwrittenByTheNextBegin) {
  EXPECT_EQ(port_->SetBaudRate(57600), S_OK);
  ASSERT_TRUE(pty_.SetSpeed(38400));
  ASSERT_EQ(port_->BeginCommStateUpdate(), S_OK);
  DWORD baud = 0;
  port_->GetBaudRate(&baud);
  EXPECT_EQ(baud, 38400u);
  EXPECT_EQ(port_->EndCommStateUpdate(), S_OK);
  EXPECT_EQ(pty_.Speed(), 38400u);
}

TEST_F(SerialIO, BooleanSetterTakesTheLowestBitAndCountsAsChange) {
  ASSERT_EQ(port_->BeginCommStateUpdate(), S_OK);
  ASSERT_TRUE(pty_.SetSpeed(38400));
  EXPECT_EQ(port_->SetBinary(2), S_OK);  // stores 0: a change, so the cached state is written
  EXPECT_EQ(port_->EndCommStateUpdate(), S_OK);
  EXPECT_EQ(pty_.Speed(), 9600u);
}

TEST_F(SerialIO, ByteSettersReadBackFromTheCache) {
  ASSERT_EQ(port_->BeginCommStateUpdate(), S_OK);
  EXPECT_EQ(port_->SetParityScheme(EVENPARITY), S_OK);
  EXPECT_EQ(port_->SetByteSize(7), S_OK);
  EXPECT_EQ(port_->SetStopBits(TWOSTOPBITS), S_OK);
  BYTE parity = 0;
  BYTE size = 0;
  BYTE stop = 0;
  EXPECT_EQ(port_->GetParityScheme(&parity), S_OK);
  EXPECT_EQ(port_->GetByteSize(&size), S_OK);
  EXPECT_EQ(port_->GetStopBits(&stop), S_OK);
  EXPECT_EQ(parity, EVENPARITY);
  EXPECT_EQ(size, 7);
  EXPECT_EQ(stop, TWOSTOPBITS);
  EXPECT_EQ(port_->EndCommStateUpdate(), S_OK);
  EXPECT_EQ(port_->GetParityScheme(nullptr), E_POINTER);
}

TEST_F(SerialIO, RefusedStateFailsWithTheDriverError) {
  ASSERT_EQ(port_->BeginCommStateUpdate(), S_OK);
  EXPECT_EQ(port_->SetBaudRate(0), S_OK);
  EXPECT_EQ(port_->EndCommStateUpdate(), E_FAIL);
  EXPECT_EQ(LastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(pty_.Speed(), 9600u);
}

TEST_F(SerialIO, EndWithoutBeginIsRefused) {
  EXPECT_EQ(port_->EndCommStateUpdate(), E_UNEXPECTED);
  EXPECT_EQ(port_->EndTimeoutsUpdate(), E_UNEXPECTED);
  ASSERT_EQ(port_->Close(), S_OK);
  EXPECT_EQ(port_->BeginTimeoutsUpdate(), E_FAIL);
  EXPECT_EQ(port_->EndTimeoutsUpdate(), E_UNEXPECTED) << "a failed begin leaves the depth unchanged";
}

// The time-outs are read from the driver once per handle: later begins take what was last written, also
// over a setter outside an update, and a handle opened again is read afresh.
TEST_F(SerialIO, TimeoutsAreReadOncePerHandle) {
  const auto interval = [&] {
    EXPECT_EQ(port_->BeginTimeoutsUpdate(), S_OK);
    DWORD value = 0;
    EXPECT_EQ(port_->GetReadIntervalTimeout(&value), S_OK);
    return value;
  };
  EXPECT_EQ(interval(), 0u);
  EXPECT_EQ(port_->SetReadIntervalTimeout(7), S_OK);
  ASSERT_EQ(port_->EndTimeoutsUpdate(), S_OK);
  EXPECT_EQ(port_->SetReadIntervalTimeout(99), S_OK);
  EXPECT_EQ(interval(), 7u);
  EXPECT_EQ(LastError(), static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_EQ(port_->EndTimeoutsUpdate(), S_OK);
  ASSERT_EQ(port_->Close(), S_OK);
  ASSERT_EQ(port_->Open(Wide(pty_.SlavePath()).c_str()), S_OK);
  EXPECT_EQ(interval(), 0u) << "the new handle's driver holds its own time-outs";
  ASSERT_EQ(port_->EndTimeoutsUpdate(), S_OK);
}

TEST_F(SerialIO, TimeoutsReachTheDriverAndEndAQuietRead) {
  ASSERT_EQ(port_->BeginTimeoutsUpdate(), S_OK);
  EXPECT_EQ(port_->SetReadIntervalTimeout(0), S_OK);
  EXPECT_EQ(port_->SetReadTotalTimeoutMultiplier(0), S_OK);
  EXPECT_EQ(port_->SetReadTotalTimeoutConstant(80), S_OK);
  EXPECT_EQ(port_->SetWriteTotalTimeoutConstant(1000), S_OK);
  ASSERT_EQ(port_->EndTimeoutsUpdate(), S_OK);
  BYTE buffer[4];
  DWORD read = 9;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(port_->Read(buffer, sizeof buffer, &read), S_OK);
  EXPECT_EQ(read, 0u);
  EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(80));
}

TEST_F(SerialIO, WritePurgeAndReadCarryAFrame) {
  const std::string request = "\x01\x03\x00\x00\x00\x01\x84\x0A";
  DWORD written = 0;
  EXPECT_EQ(port_->Write(static_cast<DWORD>(request.size()), reinterpret_cast<const BYTE*>(request.data()), &written),
            S_OK);
  EXPECT_EQ(written, request.size());
  EXPECT_EQ(pty_.Receive(request.size(), quarnel::test::kBackstopMs), request);

  ASSERT_TRUE(pty_.Send("old"));
  ASSERT_TRUE(pty_.WaitInput(3, quarnel::test::kBackstopMs));
  EXPECT_EQ(port_->Purge(PURGE_RXCLEAR), S_OK);
  ASSERT_TRUE(pty_.Send("new"));
  ASSERT_EQ(port_->BeginTimeoutsUpdate(), S_OK);
  port_->SetReadTotalTimeoutConstant(quarnel::test::kBackstopMs);
  ASSERT_EQ(port_->EndTimeoutsUpdate(), S_OK);
  BYTE buffer[3] = {};
  DWORD read = 0;
  EXPECT_EQ(port_->Read(buffer, sizeof buffer, &read), S_OK);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), read), "new");
  EXPECT_EQ(port_->Read(buffer, sizeof buffer, nullptr), E_POINTER);
}

TEST_F(SerialIO, LockWaitsForUnlockWithoutLimit) {
  ASSERT_EQ(port_->Lock(), S_OK);
  std::atomic<bool> entered{false};
  std::thread other([&] {
    port_->Lock();
    entered = true;
    port_->Unlock();
  });
  std::this_thread::sleep_for(milliseconds(100));
  EXPECT_FALSE(entered.load());
  EXPECT_EQ(port_->Unlock(), S_OK);
  other.join();
  EXPECT_TRUE(entered.load());
}

TEST_F(SerialIO, CloseFromAnotherThreadEndsABlockedRead) {
  HRESULT result = S_OK;
  std::thread reader([&] {
    BYTE buffer[8];
    DWORD read = 0;
    result = port_->Read(buffer, sizeof buffer, &read);  // no time-outs: waits for 8 bytes
  });
  std::this_thread::sleep_for(milliseconds(100));
  EXPECT_EQ(port_->Close(), S_OK);
  reader.join();
  EXPECT_EQ(result, E_FAIL);
}

TEST_F(SerialIO, SettersAndTransfersFromManyThreads) {
  std::thread writers[4];
  for (int t = 0; t < 4; ++t) {
    writers[t] = std::thread([this, t] {
      for (int i = 0; i < 50; ++i) {
        port_->Lock();
        if (SUCCEEDED(port_->BeginTimeoutsUpdate())) {
          port_->SetReadTotalTimeoutConstant(static_cast<DWORD>(t + 1));
          port_->EndTimeoutsUpdate();
        }
        port_->Unlock();
        DWORD baud = 0;
        port_->GetBaudRate(&baud);
        BYTE byte = 0;
        DWORD read = 0;
        port_->Purge(PURGE_RXCLEAR);
        port_->Read(&byte, 0, &read);
      }
    });
  }
  for (std::thread& writer : writers) writer.join();
  DWORD baud = 0;
  EXPECT_EQ(port_->GetBaudRate(&baud), S_OK);
  EXPECT_EQ(baud, 9600u);
}

TEST_F(SerialIO, CommPropertiesFillEveryOut) {
  WORD w[4] = {};
  DWORD d[13] = {};
  LPWSTR provider = nullptr;
  ASSERT_EQ(port_->GetCommProperties(&w[0], &w[1], &d[0], &d[1], &d[2], &d[3], &d[4], &d[5], &d[6], &d[7], &d[8],
                                     &w[2], &w[3], &d[9], &d[10], &d[11], &d[12], &provider),
            S_OK);
  EXPECT_EQ(d[0], SP_SERIALCOMM);
  ASSERT_NE(provider, nullptr);
  EXPECT_EQ(std::wstring(provider), L"");
  CoTaskMemFree(provider);
  EXPECT_EQ(port_->GetCommProperties(&w[0], &w[1], &d[0], &d[1], &d[2], &d[3], &d[4], &d[5], &d[6], &d[7], &d[8],
                                     &w[2], &w[3], &d[9], &d[10], &d[11], nullptr, &provider),
            E_POINTER);
}

}  // namespace
