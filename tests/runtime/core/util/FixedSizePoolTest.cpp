#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "runtime/core/util/FixedSizePool.h"

namespace {

std::uintptr_t Address(void* slot) { return reinterpret_cast<std::uintptr_t>(slot); }

struct SShape {
  std::size_t size;
  std::size_t alignment;
  std::size_t slotSize;
};

// Every slot of a few blocks is aligned, lies inside one block and overlaps no other; the block
// count follows the slots in use.
TEST(FixedSizePoolTest, SlotsAreAlignedDistinctAndFillWholeBlocks) {
  const SShape shapes[] = {{88, 8, 88}, {136, 8, 136}, {24, 8, 24},    {40, 8, 40},
                           {144, 16, 144}, {20, 4, 24}, {1, 1, 8}, {100, 16, 112},
                           {CFixedSizePool::kMaxSlotBytes, 16, CFixedSizePool::kMaxSlotBytes}};
  for (const SShape& shape : shapes) {
    SCOPED_TRACE(shape.size);
    CFixedSizePool pool(shape.size, shape.alignment);
    EXPECT_EQ(pool.SlotSize(), shape.slotSize);
    const std::size_t count = pool.SlotsPerBlock() * 2 + 1;
    std::vector<void*> slots;
    for (std::size_t index = 0; index < count; ++index) {
      void* const slot = pool.Allocate();
      ASSERT_NE(slot, nullptr);
      EXPECT_EQ(Address(slot) % std::max<std::size_t>(shape.alignment, alignof(void*)), 0u);
      std::memset(slot, 0xA5, pool.SlotSize());
      slots.push_back(slot);
    }
    std::sort(slots.begin(), slots.end());
    for (std::size_t index = 1; index < slots.size(); ++index)
      ASSERT_GE(Address(slots[index]) - Address(slots[index - 1]), pool.SlotSize());
    for (void* slot : slots) {
      const std::uintptr_t offset = Address(slot) % CFixedSizePool::kBlockBytes;
      EXPECT_GT(offset, 0u) << "a slot over the block's header";
      EXPECT_LE(offset + pool.SlotSize(), CFixedSizePool::kBlockBytes);
    }
    EXPECT_EQ(pool.BlockCount(), 3u);
    // Nearly the whole block is slots: the pool's point is to waste nothing.
    EXPECT_LT(CFixedSizePool::kBlockBytes - pool.SlotsPerBlock() * pool.SlotSize(), pool.SlotSize() + 64);
    for (void* slot : slots) pool.Free(slot);
    EXPECT_EQ(pool.BlockCount(), 1u);
  }
}

// A freed slot is the next one handed out; a full block that loses a slot serves again before a
// new block is taken.
TEST(FixedSizePoolTest, FreedSlotsAreReusedBeforeNewMemory) {
  CFixedSizePool pool(88, 8);
  void* const first = pool.Allocate();
  void* const second = pool.Allocate();
  pool.Free(first);
  EXPECT_EQ(pool.Allocate(), first);
  std::vector<void*> slots{first, second};
  while (slots.size() < pool.SlotsPerBlock()) slots.push_back(pool.Allocate());
  EXPECT_EQ(pool.BlockCount(), 1u);
  pool.Free(slots[7]);
  EXPECT_EQ(pool.Allocate(), slots[7]);
  EXPECT_EQ(pool.BlockCount(), 1u);
  void* const next = pool.Allocate();
  EXPECT_EQ(pool.BlockCount(), 2u);
  pool.Free(next);
  for (void* slot : slots) pool.Free(slot);
}

// A client that adds and removes a great many objects leaves at most one empty block held, in
// whatever order the objects go, and the spare block serves the next addition.
TEST(FixedSizePoolTest, EmptiedBlocksGoBackButOne) {
  struct SCase {
    const char* order;
    bool reversed;
    bool shuffled;
  };
  for (const SCase& order : {SCase{"first first", false, false}, SCase{"last first", true, false},
                             SCase{"random", false, true}}) {
    SCOPED_TRACE(order.order);
    CFixedSizePool pool(136, 8);
    const std::size_t blocks = 20;
    std::vector<void*> slots;
    for (std::size_t index = 0; index < pool.SlotsPerBlock() * blocks; ++index) slots.push_back(pool.Allocate());
    EXPECT_EQ(pool.BlockCount(), blocks);
    if (order.reversed) std::reverse(slots.begin(), slots.end());
    if (order.shuffled) std::shuffle(slots.begin(), slots.end(), std::mt19937(56));
    // Half the objects gone, spread over every block, keeps them all.
    std::vector<void*> kept;
    for (std::size_t index = 0; index < slots.size(); ++index) {
      if (index % 2 == 0)
        kept.push_back(slots[index]);
      else
        pool.Free(slots[index]);
    }
    EXPECT_GE(pool.BlockCount(), order.shuffled ? blocks / 2 : 1u);
    for (void* slot : kept) pool.Free(slot);
    EXPECT_EQ(pool.BlockCount(), 1u);
    void* const again = pool.Allocate();
    EXPECT_EQ(pool.BlockCount(), 1u);
    pool.Free(again);
    EXPECT_EQ(pool.BlockCount(), 1u);
  }
}

// Sizes and alignments a pool does not serve: it answers null and takes no memory.
TEST(FixedSizePoolTest, RefusedShapesAnswerNull) {
  const SShape refused[] = {{0, 8, 0}, {CFixedSizePool::kMaxSlotBytes + 1, 8, 0}, {64, 0, 0}, {64, 3, 0}, {64, 32, 0}};
  for (const SShape& shape : refused) {
    SCOPED_TRACE(testing::Message() << shape.size << "/" << shape.alignment);
    EXPECT_FALSE(CFixedSizePool::Serves(shape.size, shape.alignment));
    CFixedSizePool pool(shape.size, shape.alignment);
    EXPECT_EQ(pool.Allocate(), nullptr);
    EXPECT_EQ(pool.BlockCount(), 0u);
    pool.Free(nullptr);
  }
}

// Threads allocating and freeing at once never get one slot twice: each marks its slots with its
// own pattern and finds it intact when it frees them. When all are done one block at most is held.
TEST(FixedSizePoolTest, ManyThreadsNeverShareASlot) {
  CFixedSizePool pool(40, 8);
  constexpr int kThreads = 8;
  constexpr int kRounds = 40;
  std::vector<std::thread> threads;
  std::vector<int> faults(kThreads, 0);
  for (int thread = 0; thread < kThreads; ++thread) {
    threads.emplace_back([&pool, &faults, thread] {
      std::mt19937 random(static_cast<unsigned>(thread));
      std::vector<void*> held;
      const auto mark = static_cast<unsigned char>(thread + 1);
      for (int round = 0; round < kRounds; ++round) {
        const std::size_t add = random() % 2000;
        for (std::size_t index = 0; index < add; ++index) {
          void* const slot = pool.Allocate();
          if (slot == nullptr) {
            ++faults[thread];
            continue;
          }
          std::memset(slot, mark, pool.SlotSize());
          held.push_back(slot);
        }
        std::shuffle(held.begin(), held.end(), random);
        const std::size_t keep = held.size() / (1 + random() % 4);
        while (held.size() > keep) {
          const auto* bytes = static_cast<const unsigned char*>(held.back());
          if (std::count(bytes, bytes + pool.SlotSize(), mark) != static_cast<long>(pool.SlotSize())) ++faults[thread];
          pool.Free(held.back());
          held.pop_back();
        }
      }
      for (void* slot : held) pool.Free(slot);
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(faults, std::vector<int>(kThreads, 0));
  EXPECT_EQ(pool.BlockCount(), 1u);
}

}  // namespace
