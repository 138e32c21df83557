/*
 * Reports memory exhaustion without allocating and ends the process, and wraps malloc and
 * posix_memalign in loops that call the new-handler before giving up. The message goes straight to
 * descriptor 2 through write, not stdio, prefixed by the name set at start-up.
 */
#include "support/allocation.h"

#include <charconv>
#include <cstdlib>
#include <unistd.h>

namespace velk {

namespace {

std::string_view allocation_program_name;

void write_all(std::string_view text) {
  while (!text.empty()) {
    ssize_t n = write(2, text.data(), text.size());
    // A failed or empty write ends the output instead of looping forever.
    if (n <= 0)
      return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

} // namespace

void set_allocation_program_name(std::string_view name) {
  allocation_program_name = name;
}

void out_of_memory(std::size_t bytes) {
  // Room for the digits of any size_t.
  char digits[3 * sizeof(std::size_t) + 1];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, bytes);
  (void)ec;
  write_all("\n");
  write_all(allocation_program_name);
  if (!allocation_program_name.empty())
    write_all(": ");
  write_all("out of memory allocating ");
  write_all(std::string_view(digits, static_cast<std::size_t>(end - digits)));
  write_all(" bytes\n");
  std::exit(1);
}

void* allocate_or_exit(std::size_t bytes) {
  if (bytes == 0)
    bytes = 1;
  for (;;) {
    if (void* block = std::malloc(bytes))
      return block;
    // A program may still free memory through its new-handler.
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr)
      out_of_memory(bytes);
    handler();
  }
}

void* allocate_aligned_or_exit(std::size_t bytes, std::align_val_t alignment) {
  std::size_t align = static_cast<std::size_t>(alignment);
  // posix_memalign needs a multiple of sizeof(void*): alignment 4 on a 64-bit target is raised to
  // 8.
  if (align < sizeof(void*))
    align = sizeof(void*);
  if (bytes == 0)
    bytes = 1;
  for (;;) {
    void* block = nullptr;
    if (posix_memalign(&block, align, bytes) == 0)
      return block;
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr)
      out_of_memory(bytes);
    handler();
  }
}

} // namespace velk
