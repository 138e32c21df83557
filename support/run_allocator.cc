#include "support/run_allocator.h"

#include <sys/mman.h>
#include <sys/resource.h>

namespace velk {

namespace {
// The region is made usable in steps of this size: one system call for the
// spans of a typical run.
constexpr std::size_t commit_step = std::size_t{1} << 20;
} // namespace

bool run_allocator::reserve() noexcept {
  // Address space only: no access, no memory, and nothing counted against
  // the system's commitment until commit() opens it.  A region that cannot
  // be had leaves every request to malloc.
  failed_ = true;
  // Under a limit on the address space (ulimit -v) the reservation takes
  // at most an eighth of it, leaving the rest to everything else.
  struct rlimit limit;
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    const std::size_t share = limit.rlim_cur / 8 / span_size * span_size;
    if (share < region_size_)
      region_size_ = share;
  }
  if (region_size_ < 2 * span_size || region_size_ % span_size != 0)
    return false;
  const std::size_t spans = region_size_ / span_size;
  // The table of span classes, one byte a span, fills the first spans.
  const std::size_t table_spans = (spans + span_size - 1) / span_size;
  if (table_spans >= spans)
    return false;
  void* region = mmap(nullptr, region_size_, PROT_NONE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (region == MAP_FAILED)
    return false;
  base_ = reinterpret_cast<std::uintptr_t>(region);
  spans_used_ = table_spans;
  if (!commit(table_spans * span_size)) {
    // The reservation stays, unused: what a failed commit left of it may
    // already hold another mapping.
    base_ = 0;
    spans_used_ = 0;
    return false;
  }
  failed_ = false;
  return true;
}

bool run_allocator::commit(std::size_t end) noexcept {
  if (end <= committed_)
    return true;
  std::size_t target = committed_ + commit_step;
  if (target < end)
    target = end;
  if (target > region_size_)
    target = region_size_;
  // A usable mapping laid over the reserved part (the range is the
  // region's own, never used yet): the same as mprotect, one C library
  // function fewer for the loader to bind.
  void* const start = reinterpret_cast<char*>(base_) + committed_;
  if (mmap(start, target - committed_, PROT_READ | PROT_WRITE,
           MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != start) {
    // A failed MAP_FIXED may leave the range unmapped, free for other
    // mappings: the region ends where it is usable, for good.
    region_size_ = committed_;
    return false;
  }
  committed_ = target;
  return true;
}

void* run_allocator::from_new_span(unsigned c) noexcept {
  if (base_ == 0 && (failed_ || !reserve()))
    return nullptr;
  const std::size_t start = spans_used_ * span_size;
  if (start + span_size > region_size_ || !commit(start + span_size))
    return nullptr;
  span_class()[spans_used_] = static_cast<std::uint8_t>(c);
  ++spans_used_;
  usable_size_ = spans_used_ * span_size;
  char* const block = reinterpret_cast<char*>(base_ + start);
  next_[c] = block + class_sizes[c];
  end_[c] = block + span_size;
  return block;
}

} // namespace velk
