#pragma once
// A pseudo-terminal pair for one test: the test plays the device on the master side, the code under test
// opens the slave by its path. The pair keeps a slave descriptor of its own, so that the line does not
// hang up while the code under test closes and reopens the port.

#include <string>

namespace quarnel::test {

class PtyPair {
 public:
  PtyPair();
  ~PtyPair();
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  bool IsOpen() const { return master_ >= 0; }
  const std::string& SlavePath() const { return slavePath_; }
  int Master() const { return master_; }

  // Sends bytes as the device.
  bool Send(const std::string& bytes);
  // Collects up to count bytes the code under test sent, waiting at most timeoutMs for each.
  std::string Receive(std::size_t count, int timeoutMs);
  // Waits (at most timeoutMs) until the slave side has count bytes waiting to be read.
  bool WaitInput(int count, int timeoutMs);
  // Closes the master side, as a line whose other end went away.
  void HangUp();
  // The line speed the driver holds for the slave, and a way to change it behind the code under test.
  unsigned Speed() const;
  bool SetSpeed(unsigned baud);

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string slavePath_;
};

}  // namespace quarnel::test
