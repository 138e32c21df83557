// Allocation that never returns failure.  When memory runs out, the program
// writes "\nPROGRAM: out of memory allocating N bytes\n" to standard error
// and exits with status 1, so that its exit handlers still delete its
// temporary files.  This holds, in the programs, for every operator new:
// replaced in operator_new.cc for the wrappers and the tests, and in
// driver/allocation_functions.cc for velk++, which serves small blocks from
// a run_allocator.  Sanitizer builds keep their own.
#pragma once

#include <cstddef>
#include <new>
#include <string_view>

// The sanitizers bring allocation functions of their own, which must see
// every allocation to find overflows and uses after free.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) ||     \
    __has_feature(memory_sanitizer)
#define VELK_SANITIZER_ALLOCATOR 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VELK_SANITIZER_ALLOCATOR 1
#endif

namespace velk {

// The name the out-of-memory message begins with; set once at start-up.
// The text must live as long as the process (argv[0] does).
void set_allocation_program_name(std::string_view name);

// Writes the out-of-memory message for a request of `bytes` and exits with
// status 1.  Allocates nothing.
[[noreturn]] void out_of_memory(std::size_t bytes);

// malloc of `bytes` (1 for 0) that calls the new-handler while it fails and
// there is one, then out_of_memory.
void* allocate_or_exit(std::size_t bytes);
// The same for a block aligned to `alignment`, which free() takes back.
void* allocate_aligned_or_exit(std::size_t bytes, std::align_val_t alignment);

} // namespace velk
