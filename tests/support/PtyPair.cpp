/*
 * Opens a pseudo-terminal pair, lets a test exchange bytes through the master, and uses the slave
 * descriptor to inspect the line: its waiting input and its speed. If opening fails, both
 * descriptors are -1 and the slave's path stays empty.
 */
#include "tests/support/PtyPair.h"

#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <utility>

namespace quarnel::test {
namespace {

constexpr std::pair<unsigned, speed_t> kSpeeds[] = {
    {1200, B1200}, {2400, B2400}, {4800, B4800}, {9600, B9600}, {19200, B19200}, {38400, B38400},
    {57600, B57600}, {115200, B115200},
};

}  // namespace

PtyPair::PtyPair() {
  char name[128] = {};
  if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) {
    master_ = slave_ = -1;
    return;
  }
  slavePath_ = name;
  // Raw mode stops echo, line buffering and newline translation, so binary bytes pass unchanged.
  // It outlasts a close by the code under test because the pair holds slave_ open.
  termios raw{};
  tcgetattr(slave_, &raw);
  cfmakeraw(&raw);
  tcsetattr(slave_, TCSANOW, &raw);
}

PtyPair::~PtyPair() {
  if (slave_ >= 0) close(slave_);
  if (master_ >= 0) close(master_);
}

void PtyPair::HangUp() {
  if (master_ >= 0) close(master_);
  master_ = -1;
}

bool PtyPair::Send(const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = write(master_, bytes.data() + sent, bytes.size() - sent);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

std::string PtyPair::Receive(std::size_t count, int timeoutMs) {
  std::string received;
  while (received.size() < count) {
    pollfd fd = {master_, POLLIN, 0};
    if (poll(&fd, 1, timeoutMs) <= 0) break;
    char buffer[512];
    // Asks for no more than is still missing, so extra bytes wait for the next call. On a timeout
    // or error the caller gets what came so far.
    const ssize_t n = read(master_, buffer, std::min(sizeof buffer, count - received.size()));
    if (n <= 0) break;
    received.append(buffer, static_cast<std::size_t>(n));
  }
  return received;
}

bool PtyPair::WaitInput(int count, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int waiting = 0;
    // FIONREAD counts the waiting bytes without taking them from the code under test.
    if (ioctl(slave_, FIONREAD, &waiting) == 0 && waiting >= count) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

unsigned PtyPair::Speed() const {
  termios settings{};
  if (tcgetattr(slave_, &settings) != 0) return 0;
  const speed_t code = cfgetospeed(&settings);
  for (const auto& [baud, speed] : kSpeeds) {
    if (speed == code) return baud;
  }
  // 0 also stands for a speed that is not in kSpeeds.
  return 0;
}

bool PtyPair::SetSpeed(unsigned baud) {
  termios settings{};
  if (tcgetattr(slave_, &settings) != 0) return false;
  for (const auto& [rate, speed] : kSpeeds) {
    if (rate == baud) return cfsetspeed(&settings, speed) == 0 && tcsetattr(slave_, TCSANOW, &settings) == 0;
  }
  return false;
}

}  // namespace quarnel::test
