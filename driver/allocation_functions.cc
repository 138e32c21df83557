// The replaceable allocation functions of velk++: blocks of up to
// run_allocator::largest_small bytes come from one run_allocator, larger
// and over-aligned ones from malloc, and every operator delete hands a
// block back to where it came from.  When memory runs out, the program
// says so and exits (support/allocation.h).
//
// velk++ starts no thread, and its signal handler neither allocates nor
// frees, so the allocator needs no lock.  Should a thread ever be started
// in the process (the C library tells, through __libc_single_threaded),
// every call takes a lock from then on.
//
// Memory that C code got from malloc is freed with free, never with
// operator delete; a block from the run allocator passed to free would be
// caught by the sanitizer builds, which use their own allocator instead of
// this one.
#include "support/allocation.h"
#include "support/run_allocator.h"

#include <atomic>
#include <cstdlib>
#include <sched.h>
#if __has_include(<sys/single_threaded.h>)
#include <sys/single_threaded.h>
#define VELK_KNOWS_SINGLE_THREADED 1
#endif

#if !defined(VELK_SANITIZER_ALLOCATOR) && !defined(VELK_NO_RUN_ALLOCATOR)

namespace {

// Constant-initialised and never destroyed: static objects are made and
// destroyed with allocations before and after main.
constinit velk::run_allocator pool;

bool single_threaded() {
#ifdef VELK_KNOWS_SINGLE_THREADED
  return __libc_single_threaded != 0;
#else
  return false;
#endif
}

constinit std::atomic_flag pool_lock = ATOMIC_FLAG_INIT;

// Holds pool_lock.
class pool_guard {
public:
  pool_guard() noexcept {
    while (pool_lock.test_and_set(std::memory_order_acquire))
      sched_yield();
  }
  ~pool_guard() { pool_lock.clear(std::memory_order_release); }
  pool_guard(const pool_guard&) = delete;
  pool_guard& operator=(const pool_guard&) = delete;
};

// A small block from the pool under the lock, or null.
[[gnu::noinline]] void* small_block_locked(std::size_t bytes) noexcept {
  pool_guard guard;
  return pool.allocate(bytes);
}

// A small block from the pool, or null.
inline void* small_block(std::size_t bytes) noexcept {
  if (bytes > velk::run_allocator::largest_small)
    return nullptr;
  if (single_threaded()) [[likely]]
    return pool.allocate(bytes);
  return small_block_locked(bytes);
}

[[gnu::noinline]] void* block_or_exit_slowly(std::size_t bytes) {
  if (void* block = small_block(bytes))
    return block;
  return velk::allocate_or_exit(bytes);
}

// The first try inline and without a frame: most requests end there.
inline void* block_or_exit(std::size_t bytes) {
  if (bytes <= velk::run_allocator::largest_small && single_threaded())
      [[likely]] {
    if (void* block = pool.allocate(bytes)) [[likely]]
      return block;
  }
  return block_or_exit_slowly(bytes);
}

void* block_or_null(std::size_t bytes) noexcept {
  if (void* block = small_block(bytes)) [[likely]]
    return block;
  return std::malloc(bytes == 0 ? 1 : bytes);
}

[[gnu::noinline]] void release_locked(void* block) noexcept {
  pool_guard guard;
  if (pool.owns(block))
    pool.release(block);
  else
    std::free(block);
}

inline void release(void* block) noexcept {
  if (single_threaded()) [[likely]] {
    if (pool.owns(block)) [[likely]]
      pool.release(block);
    else
      std::free(block);
  } else {
    release_locked(block);
  }
}

} // namespace

void* operator new(std::size_t bytes) {
  return block_or_exit(bytes);
}
void* operator new[](std::size_t bytes) {
  return block_or_exit(bytes);
}
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept {
  return block_or_null(bytes);
}
void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept {
  return block_or_null(bytes);
}
// Over-aligned blocks are rare; malloc keeps them.
void* operator new(std::size_t bytes, std::align_val_t alignment) {
  return velk::allocate_aligned_or_exit(bytes, alignment);
}
void* operator new[](std::size_t bytes, std::align_val_t alignment) {
  return velk::allocate_aligned_or_exit(bytes, alignment);
}
void* operator new(std::size_t bytes, std::align_val_t alignment,
                   const std::nothrow_t&) noexcept {
  std::size_t align = static_cast<std::size_t>(alignment);
  if (align < sizeof(void*))
    align = sizeof(void*);
  void* block = nullptr;
  return posix_memalign(&block, align, bytes == 0 ? 1 : bytes) == 0 ? block
                                                                    : nullptr;
}
void* operator new[](std::size_t bytes, std::align_val_t alignment,
                     const std::nothrow_t& nothrow) noexcept {
  return ::operator new(bytes, alignment, nothrow);
}

// Every form of delete takes the same way back: the address tells which
// allocator a block came from.
void operator delete(void* block) noexcept {
  release(block);
}
void operator delete[](void* block) noexcept {
  release(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
  release(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
  release(block);
}
void operator delete(void* block, std::size_t) noexcept {
  release(block);
}
void operator delete[](void* block, std::size_t) noexcept {
  release(block);
}
void operator delete(void* block, std::align_val_t) noexcept {
  release(block);
}
void operator delete[](void* block, std::align_val_t) noexcept {
  release(block);
}
void operator delete(void* block, std::size_t, std::align_val_t) noexcept {
  release(block);
}
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept {
  release(block);
}
void operator delete(void* block, std::align_val_t,
                     const std::nothrow_t&) noexcept {
  release(block);
}
void operator delete[](void* block, std::align_val_t,
                       const std::nothrow_t&) noexcept {
  release(block);
}

#endif
