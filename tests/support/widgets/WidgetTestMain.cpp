// The main of widget tests: the tests run inside a QApplication, on the offscreen platform unless
// the environment names another (so that the tests also list and run without a display).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>

#if defined(__SANITIZE_THREAD__)
#include <QThreadPool>
#include <latch>
#include <memory>

extern "C" void __tsan_ignore_thread_begin();
extern "C" void __tsan_ignore_thread_end();
#endif

namespace {

#if defined(__SANITIZE_THREAD__)
// Ignored for as long as the thread lives: a thread that ends still ignoring is a fatal error to
// ThreadSanitizer, and thread-local objects end before its own bookkeeping of the thread does.
struct SIgnoredThread {
  SIgnoredThread() { __tsan_ignore_thread_begin(); }
  ~SIgnoredThread() { __tsan_ignore_thread_end(); }
  SIgnoredThread(const SIgnoredThread&) = delete;
  SIgnoredThread& operator=(const SIgnoredThread&) = delete;
};
#endif

// Qt's raster painting splits large fills and image conversions over the threads of the global
// pool, and hands them over with Qt's own futex-based locks, which ThreadSanitizer cannot see in
// the uninstrumented Qt libraries: every window painted gives reports of Qt's buffers with no frame
// of ours. Those threads run only Qt's code (nothing of ours is ever queued on that pool), so under
// ThreadSanitizer each of them is taken once, told to be ignored, and kept for good; what our own
// threads and the main thread do stays fully checked.
void IgnoreQtPaintingThreads() {
#if defined(__SANITIZE_THREAD__)
  QThreadPool* pool = QThreadPool::globalInstance();
  pool->setExpiryTimeout(-1);
  const int threads = pool->maxThreadCount();
  // Every task holds its thread until all are running, so each lands on a thread of its own.
  auto running = std::make_shared<std::latch>(threads + 1);
  for (int i = 0; i < threads; ++i) {
    pool->start([running] {
      thread_local SIgnoredThread ignored;
      running->arrive_and_wait();
    });
  }
  running->arrive_and_wait();
#endif
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Qt's own dialogs remember folders and histories in the user's configuration; a test's
  // temporary paths must not end up in the home folder of whoever runs the tests.
  QTemporaryDir configuration;
  if (configuration.isValid()) qputenv("XDG_CONFIG_HOME", configuration.path().toLocal8Bit());
  testing::InitGoogleMock(&argc, argv);
  QApplication application(argc, argv);
  IgnoreQtPaintingThreads();
  return RUN_ALL_TESTS();
}
