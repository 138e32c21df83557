// A fast allocator for the small blocks of a short-lived process.
//
// velk++ makes a few hundred small allocations in a typical run (strings,
// list nodes, vectors that stay short) and frees most of them soon; the C
// library's malloc spends about 150 instructions on each pair.  This one
// serves a block of up to `largest_small` bytes from a free list of its
// size class, or carves it from a span of that class, in a dozen
// instructions, and takes it back onto that list.
//
// Its memory is one region of address space, reserved without access when
// the first block is wanted and made usable a megabyte at a time as spans
// are taken.  A block belongs to the region when its address lies inside
// it (`owns`), and the class of each 16 KiB span is kept in a table at the
// region's start, so a block can be freed without being told its size.
// When the region cannot be reserved, or is full, `allocate` returns null
// and the caller uses malloc; such blocks lie outside the region and go
// back to free.
//
// Memory freed goes back to its class's list for the next block of that
// class; nothing is returned to the system before the process ends.  A run
// therefore holds at most the sum over the classes of the most that class
// ever held at once, which grows only with what the run itself holds.
//
// Not thread-safe: the caller serialises every call (see
// driver/allocation_functions.cc).
#pragma once

#include <cstddef>
#include <cstdint>

namespace velk {

namespace run_allocator_classes {
// Sixteen-byte steps up to 128, then four classes for each doubling.
inline constexpr std::size_t count = 20;
inline constexpr std::uint16_t sizes[count] = {
    16,  32,  48,  64,  80,  96,  112, 128, 160, 192,
    224, 256, 320, 384, 448, 512, 640, 768, 896, 1024};
inline constexpr std::size_t largest = 1024;
// The class of a request, indexed by its size in 16-byte units, rounded up
// (0 bytes is served as 16).
struct class_table {
  std::uint8_t of[largest / 16 + 1];
  constexpr class_table() : of() {
    unsigned c = 0;
    for (std::size_t units = 0; units <= largest / 16; ++units) {
      while (sizes[c] < units * 16)
        ++c;
      of[units] = static_cast<std::uint8_t>(c);
    }
  }
};
inline constexpr class_table table{};
} // namespace run_allocator_classes

class run_allocator {
public:
  // The largest request served from the region.
  static constexpr std::size_t largest_small = run_allocator_classes::largest;
  // The address space reserved by default: a quarter of a gigabyte, far
  // more than a run uses, and only a reservation until spans are taken.
  static constexpr std::size_t default_region = std::size_t{256} << 20;
  static constexpr std::size_t span_size = std::size_t{16} << 10;

  // `region` bytes of address space (a multiple of span_size, at least two
  // spans) are reserved at the first allocation, or an eighth of the
  // process's limit on its address space when that is less.
  constexpr explicit run_allocator(std::size_t region = default_region)
      : region_size_(region) {}

  // A block of at least `bytes` (at most largest_small) bytes, aligned to
  // 16; null when the region cannot provide it.
  void* allocate(std::size_t bytes) noexcept {
    const unsigned c = class_of(bytes);
    if (free_block* block = free_[c]) {
      free_[c] = block->next;
      return block;
    }
    char* const block = next_[c];
    const std::size_t size = class_sizes[c];
    if (static_cast<std::size_t>(end_[c] - block) >= size) {
      next_[c] = block + size;
      return block;
    }
    return from_new_span(c);
  }

  // Whether `block` was made by allocate (and so must go back through
  // release, not free).
  bool owns(const void* block) const {
    return reinterpret_cast<std::uintptr_t>(block) - base_ < usable_size_;
  }

  // Takes back a block that `owns`.
  void release(void* block) noexcept {
    const std::size_t span =
        (reinterpret_cast<std::uintptr_t>(block) - base_) / span_size;
    const unsigned c = span_class()[span];
    auto* freed = static_cast<free_block*>(block);
    freed->next = free_[c];
    free_[c] = freed;
  }

  // The size of the blocks of the class serving `bytes`.
  static std::size_t block_size(std::size_t bytes) {
    return class_sizes[class_of(bytes)];
  }

  // The spans taken so far, the table of classes included, and the size of
  // the region (for tests).
  std::size_t spans_in_use() const { return spans_used_; }
  std::size_t region_size() const { return region_size_; }

private:
  struct free_block {
    free_block* next;
  };

  static constexpr std::size_t class_count = run_allocator_classes::count;
  static constexpr auto& class_sizes = run_allocator_classes::sizes;
  static unsigned class_of(std::size_t bytes) {
    return run_allocator_classes::table.of[(bytes + 15) / 16];
  }

  std::uint8_t* span_class() const {
    return reinterpret_cast<std::uint8_t*>(base_);
  }
  // Serves class `c` from a new span: its current one is used up.
  void* from_new_span(unsigned c) noexcept;
  // Reserves the region and makes its first spans usable.
  bool reserve() noexcept;
  // Makes the region usable up to at least `end` bytes from its start.
  bool commit(std::size_t end) noexcept;

  std::size_t region_size_;
  std::uintptr_t base_ = 0;
  // Zero until the region is reserved; then the part spans have been taken
  // from (what `owns` accepts).
  std::size_t usable_size_ = 0;
  std::size_t committed_ = 0;
  std::size_t spans_used_ = 0;
  bool failed_ = false;
  free_block* free_[class_count] = {};
  char* next_[class_count] = {};
  char* end_[class_count] = {};
};

} // namespace velk
