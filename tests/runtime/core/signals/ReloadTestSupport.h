#pragma once
// Reload while reading: reader threads read a fixed number of times while this thread reloads
// over and over (at least once) until every reader is done. No step waits for time to pass.

#include <atomic>
#include <thread>
#include <vector>

namespace quarnel::test {

template <class Read, class Reload>
void ReadWhileReloading(int readers, int reads, Read read, Reload reload) {
  std::atomic<int> readersLeft{readers};
  std::vector<std::thread> threads;
  for (int r = 0; r < readers; ++r) {
    threads.emplace_back([&] {
      for (int i = 0; i < reads; ++i) read();
      --readersLeft;
    });
  }
  int round = 0;
  do {
    reload(++round);
  } while (readersLeft > 0);
  for (std::thread& thread : threads) thread.join();
}

}  // namespace quarnel::test
