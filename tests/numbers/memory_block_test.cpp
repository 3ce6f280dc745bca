#include "numbers/memory_block.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>

namespace densitor {
namespace {

static_assert(!std::is_copy_constructible_v<MemoryBlock>);
static_assert(!std::is_copy_assignable_v<MemoryBlock>);

bool IsEmpty(const MemoryBlock& block) {
  return block.size() == 0 && block.memoryHandle() == nullptr && block.data() == nullptr &&
         block.bytes().empty();
}

bool AllZero(const MemoryBlock& block) {
  const auto bytes = block.bytes();
  return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
}

TEST(MemoryBlockTest, AllocateRefusesSizesBelowOne) {
  MemoryBlock block;
  EXPECT_TRUE(IsEmpty(block));
  for (int32_t bytes : {0, -5, std::numeric_limits<int32_t>::min()}) {
    EXPECT_FALSE(block.Allocate(bytes)) << bytes;
    EXPECT_TRUE(IsEmpty(block)) << bytes;
  }
  MemoryBlock constructed(0);
  EXPECT_TRUE(IsEmpty(constructed));
}

TEST(MemoryBlockTest, AllocateGivesAZeroFilledBlockAndKeepsIt) {
  MemoryBlock block;
  ASSERT_TRUE(block.Allocate(1 << 20));
  EXPECT_EQ(block.size(), 1 << 20);
  EXPECT_NE(block.memoryHandle(), nullptr);
  ASSERT_NE(block.data(), nullptr);
  EXPECT_EQ(block.bytes().size(), std::size_t{1} << 20);
  EXPECT_TRUE(AllZero(block));

  std::memset(block.data(), 0xAB, 100);
  void* const first = block.data();
  EXPECT_FALSE(block.Allocate(8));  // a block is held: it stays
  EXPECT_EQ(block.data(), first);
  EXPECT_EQ(block.size(), 1 << 20);
  EXPECT_EQ(block.bytes()[99], 0xAB);

  block.ZeroAll();
  EXPECT_TRUE(AllZero(block));
}

TEST(MemoryBlockTest, ReleaseEmptiesAndAllowsANewBlock) {
  MemoryBlock block(64);
  EXPECT_EQ(block.size(), 64);
  block.Release();
  EXPECT_TRUE(IsEmpty(block));
  block.Release();  // nothing held: nothing happens
  block.ZeroAll();
  EXPECT_TRUE(IsEmpty(block));
  ASSERT_TRUE(block.Allocate(16));
  EXPECT_EQ(block.size(), 16);
  EXPECT_TRUE(AllZero(block));
}

TEST(MemoryBlockTest, MovingHandsTheBlockOver) {
  MemoryBlock source(32);
  std::memset(source.data(), 7, 32);
  void* const address = source.data();

  MemoryBlock target(std::move(source));
  EXPECT_TRUE(IsEmpty(source));
  EXPECT_EQ(target.data(), address);
  EXPECT_EQ(target.size(), 32);
  EXPECT_EQ(target.bytes()[31], 7);

  MemoryBlock other(8);
  other = std::move(target);  // other's own block is given back first
  EXPECT_TRUE(IsEmpty(target));
  EXPECT_EQ(other.data(), address);
  EXPECT_EQ(other.size(), 32);
}

}  // namespace
}  // namespace densitor
