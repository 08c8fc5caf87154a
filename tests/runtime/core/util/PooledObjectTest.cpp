#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "runtime/core/util/PooledObject.h"

namespace {

// The sizes of the per-item objects, their neighbours, one past the pooled range, and the largest
// pooled size: each answers memory of its size with the alignment that size allows.
TEST(PooledObjectTest, EverySizeGetsAlignedMemoryOfItsOwn) {
  const std::size_t sizes[] = {1, 8, 12, 16, 24, 40, 88, 120, 136, 144, 200, CPooledObject::kMaxPooledBytes,
                               CPooledObject::kMaxPooledBytes + 1, 4096};
  for (std::size_t size : sizes) {
    SCOPED_TRACE(size);
    std::vector<void*> blocks;
    for (int index = 0; index < 600; ++index) {
      void* const memory = CPooledObject::Allocate(size);
      ASSERT_NE(memory, nullptr);
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(memory) % (size % 16 == 0 ? 16 : 8), 0u);
      std::memset(memory, index & 0xFF, size);
      blocks.push_back(memory);
    }
    for (std::size_t index = 0; index < blocks.size(); ++index) {
      const auto* bytes = static_cast<const unsigned char*>(blocks[index]);
      EXPECT_EQ(bytes[0], index & 0xFF);
      EXPECT_EQ(bytes[size - 1], index & 0xFF);
      CPooledObject::Free(blocks[index], size);
    }
  }
  CPooledObject::Free(nullptr, 88);
}

struct SBase : CPooledObject {
  virtual ~SBase() = default;
  std::uint64_t word = 1;
};
struct SDerived : SBase {
  explicit SDerived(std::vector<int>* log) : log(log) {}
  ~SDerived() override { log->push_back(static_cast<int>(sizeof(*this))); }
  std::vector<int>* log;
  char payload[100] = {};
};

// A derived object deleted through its base goes back whole, whichever form of new made it.
TEST(PooledObjectTest, DerivedObjectsComeAndGoThroughTheBase) {
  std::vector<int> log;
  std::vector<std::unique_ptr<SBase>> objects;
  for (int index = 0; index < 1000; ++index) {
    if (index % 2 == 0)
      objects.emplace_back(new (std::nothrow) SDerived(&log));
    else
      objects.emplace_back(std::make_unique<SDerived>(&log));
    ASSERT_NE(objects.back(), nullptr);
  }
  objects.clear();
  EXPECT_EQ(log, std::vector<int>(1000, static_cast<int>(sizeof(SDerived))));
}

}  // namespace
