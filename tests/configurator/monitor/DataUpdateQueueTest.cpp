// The monitor's update queue: one pending record per item, in the place of its first change, a
// bounded pool of records, and callbacks on many threads while the view drains.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <thread>
#include <vector>

#include "configurator/monitor/DataCallbackBase.h"

namespace quarnel::test {
namespace {

void Put(CDataUpdateQueue& queue, DWORD handle, LONG value, WORD quality = 0xC0, DWORD time = 0) {
  CComVariant variant(value);
  queue.PutValue(handle, &variant, quality, FILETIME{time, 0});
}

TEST(DataUpdateQueueTest, ASecondChangeReplacesTheFirstInItsPlace) {
  CDataUpdateQueue queue;
  Put(queue, 7, 1, 0xC0, 10);
  Put(queue, 8, 2);
  Put(queue, 7, 3, 0x40, 11);
  EXPECT_EQ(queue.Size(), 2u);
  SMonitorUpdate update;
  ASSERT_TRUE(queue.TakeNext(update));
  EXPECT_EQ(update.clientHandle, 7u);
  EXPECT_EQ(update.value.lVal, 3);
  EXPECT_EQ(update.quality, 0x40);
  EXPECT_EQ(update.timestamp.dwLowDateTime, 11u);
  ASSERT_TRUE(queue.TakeNext(update));
  EXPECT_EQ(update.clientHandle, 8u);

  // An empty queue leaves the caller's record as it was.
  EXPECT_FALSE(queue.TakeNext(update));
  EXPECT_FALSE(queue.TakeByHandle(8, update));
  EXPECT_EQ(update.clientHandle, 8u);
  EXPECT_EQ(update.value.lVal, 2);

  // By handle: only that item's record goes, the others keep their order.
  Put(queue, 1, 1);
  Put(queue, 2, 2);
  Put(queue, 3, 3);
  ASSERT_TRUE(queue.TakeByHandle(2, update));
  EXPECT_EQ(update.value.lVal, 2);
  ASSERT_TRUE(queue.TakeNext(update));
  EXPECT_EQ(update.clientHandle, 1u);
  ASSERT_TRUE(queue.TakeNext(update));
  EXPECT_EQ(update.clientHandle, 3u);
}

TEST(DataUpdateQueueTest, TakenRecordsAreKeptUpToThePoolLimit) {
  CDataUpdateQueue queue;
  for (DWORD handle = 1; handle <= 300; ++handle) Put(queue, handle, static_cast<LONG>(handle));
  SMonitorUpdate update;
  DWORD expected = 1;
  while (queue.TakeNext(update)) EXPECT_EQ(update.clientHandle, expected++);
  EXPECT_EQ(expected, 301u);
  EXPECT_EQ(queue.PoolSize(), CDataUpdateQueue::kPoolLimit);
  // Pooled records are used again.
  for (DWORD handle = 1; handle <= 10; ++handle) Put(queue, handle, 0);
  EXPECT_EQ(queue.PoolSize(), CDataUpdateQueue::kPoolLimit - 10);
}

TEST(DataUpdateQueueTest, CallbacksOnEightThreadsWhileTheViewDrains) {
  auto queue = std::make_shared<CDataUpdateQueue>();
  CComObject<CDataCallbackBase>* created = nullptr;
  ASSERT_EQ(CComObject<CDataCallbackBase>::CreateInstance(&created), S_OK);
  CComPtr<IOPCDataCallback> sink(created);
  created->SetQueue(queue);
  constexpr LONG kValues = 2000;
  constexpr DWORD kThreads = 8;
  // Each thread sends its own item and one item that all share.
  std::vector<std::thread> callbacks;
  for (DWORD thread = 1; thread <= kThreads; ++thread) {
    callbacks.emplace_back([&sink, thread] {
      for (LONG value = 1; value <= kValues; ++value) {
        OPCHANDLE handles[2] = {thread, 100};
        VARIANT values[2];
        for (VARIANT& v : values) {
          VariantInit(&v);
          v.vt = VT_I4;
          v.lVal = value;
        }
        WORD qualities[2] = {0xC0, 0xC0};
        FILETIME times[2] = {};
        HRESULT errors[2] = {};
        sink->OnDataChange(0, 1, S_OK, S_OK, 2, handles, values, qualities, times, errors);
      }
    });
  }
  // The reader drains while the callbacks run; values of one thread's item never go backwards.
  std::map<DWORD, LONG> last;
  SMonitorUpdate update;
  auto drain = [&] {
    while (queue->TakeNext(update)) {
      if (update.clientHandle != 100) {
        EXPECT_GT(update.value.lVal, last[update.clientHandle]);
      }
      last[update.clientHandle] = update.value.lVal;
    }
  };
  while (std::count_if(last.begin(), last.end(), [](const auto& e) { return e.first != 100 && e.second == kValues; }) <
         static_cast<long>(kThreads))
    drain();
  for (std::thread& thread : callbacks) thread.join();
  drain();
  EXPECT_EQ(queue->Size(), 0u);
  EXPECT_EQ(last.size(), kThreads + 1);
  EXPECT_LE(queue->PoolSize(), CDataUpdateQueue::kPoolLimit);
}

}  // namespace
}  // namespace quarnel::test
