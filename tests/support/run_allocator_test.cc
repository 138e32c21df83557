#include "support/run_allocator.h"
#include "tests/lib/sanitizers.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <set>
#include <sys/resource.h>
#include <vector>

namespace velk {
namespace {

bool aligned16(const void* p) {
  return reinterpret_cast<std::uintptr_t>(p) % 16 == 0;
}

TEST(RunAllocator, EverySizeGetsAnAlignedBlockOfItsOwn) {
  run_allocator pool;
  struct given {
    unsigned char* block;
    std::size_t size;
  };
  std::vector<given> blocks;
  for (std::size_t size = 0; size <= run_allocator::largest_small; ++size) {
    auto* p = static_cast<unsigned char*>(pool.allocate(size));
    ASSERT_NE(p, nullptr) << size;
    EXPECT_TRUE(aligned16(p)) << size;
    EXPECT_TRUE(pool.owns(p)) << size;
    ASSERT_GE(run_allocator::block_size(size), size == 0 ? 1 : size);
    // The whole block is the caller's: fill it, check nothing else did.
    std::memset(p, static_cast<int>(size & 0xff),
                run_allocator::block_size(size));
    blocks.push_back({p, size});
  }
  for (const given& g : blocks)
    for (std::size_t i = 0; i < run_allocator::block_size(g.size); ++i)
      ASSERT_EQ(g.block[i], g.size & 0xff) << g.size << " byte " << i;
}

TEST(RunAllocator, FreedBlocksServeTheirClassAgain) {
  run_allocator pool;
  // Sizes of different classes, released without saying which.
  const std::size_t sizes[] = {1, 17, 100, 129, 700, 1024};
  std::set<void*> first;
  for (int round = 0; round < 50; ++round)
    for (std::size_t size : sizes)
      first.insert(pool.allocate(size));
  for (void* p : first)
    pool.release(p);
  const std::size_t spans = pool.spans_in_use();
  // The same requests again get the same blocks, and a long run of
  // allocation and release takes no new span.
  std::set<void*> second;
  for (int round = 0; round < 50; ++round)
    for (std::size_t size : sizes)
      second.insert(pool.allocate(size));
  EXPECT_EQ(first, second);
  for (int i = 0; i < 100000; ++i) {
    void* a = pool.allocate(sizes[i % 6]);
    void* b = pool.allocate(sizes[(i + 3) % 6]);
    pool.release(a);
    pool.release(b);
  }
  EXPECT_EQ(pool.spans_in_use(), spans);
  // A block freed in one class is never handed out for another.
  void* small = *second.begin();
  for (void* p : second)
    pool.release(p);
  for (int i = 0; i < 300; ++i)
    EXPECT_NE(pool.allocate(1024), small);
}

TEST(RunAllocator, OwnsOnlyItsOwnBlocks) {
  run_allocator pool;
  int on_stack = 0;
  void* from_malloc = std::malloc(16);
  EXPECT_FALSE(pool.owns(nullptr));
  EXPECT_FALSE(pool.owns(&on_stack));
  EXPECT_FALSE(pool.owns(from_malloc)); // nothing reserved yet
  void* mine = pool.allocate(16);
  EXPECT_TRUE(pool.owns(mine));
  EXPECT_FALSE(pool.owns(nullptr));
  EXPECT_FALSE(pool.owns(&on_stack));
  EXPECT_FALSE(pool.owns(from_malloc));
  std::free(from_malloc);
}

TEST(RunAllocator, AFullRegionLeavesRequestsToTheCaller) {
  // The class table's span and two more.
  run_allocator pool(3 * run_allocator::span_size);
  void* a = pool.allocate(16);
  void* b = pool.allocate(1024);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(pool.allocate(512), nullptr); // a third class finds no span
  // The classes that have spans go on until theirs are used up.
  std::size_t served = 1;
  while (pool.allocate(1024) != nullptr)
    ++served;
  EXPECT_EQ(served, run_allocator::span_size / 1024);
  EXPECT_NE(pool.allocate(16), nullptr);
  // Released blocks are served again.
  pool.release(b);
  EXPECT_EQ(pool.allocate(1000), b);
}

TEST(RunAllocator, ARegionThatCannotBeHadServesNothing) {
  for (std::size_t region :
       {std::size_t{0}, run_allocator::span_size, run_allocator::span_size + 1,
        std::size_t{1} << 62}) {
    run_allocator pool(region);
    EXPECT_EQ(pool.allocate(8), nullptr) << region;
    EXPECT_EQ(pool.allocate(8), nullptr) << region; // and does not retry
    int x;
    EXPECT_FALSE(pool.owns(&x));
  }
}

#ifndef SANITIZER_RESERVES_ADDRESS_SPACE
// Under ulimit -v the region takes only a share of what is left, so that
// malloc still finds room beside it.  Run in a child: 0 when it holds.
int fill_region_under_address_limit() {
  std::size_t pages = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%zu", &pages) != 1)
      pages = 0;
    std::fclose(f);
  }
  if (pages == 0)
    return 0; // no way to know what is in use
  rlimit limit;
  limit.rlim_cur = limit.rlim_max = pages * 4096 + (std::size_t{320} << 20);
  if (setrlimit(RLIMIT_AS, &limit) != 0)
    return 0;
  run_allocator pool;
  if (pool.allocate(1024) == nullptr)
    return 2;
  if (pool.region_size() > limit.rlim_cur / 8)
    return 3;
  while (pool.allocate(1024) != nullptr) {
  }
  // The region is full; malloc has the rest.
  void* big = std::malloc(std::size_t{128} << 20);
  return big != nullptr ? 0 : 4;
}

TEST(RunAllocator, ALimitedAddressSpaceGetsASmallerRegion) {
  EXPECT_EXIT(std::exit(fill_region_under_address_limit()),
              ::testing::ExitedWithCode(0), "");
}
#endif

} // namespace
} // namespace velk
