// Allocation that never returns failure.  When memory runs out, the program
// writes "\nPROGRAM: out of memory allocating N bytes\n" to standard error
// and exits with status 1, so that its exit handlers still delete its
// temporary files.  This holds, in the programs, for every operator new
// (replaced in allocation.cc; sanitizer builds keep their own).
#pragma once

#include <cstddef>
#include <string_view>

namespace velk {

// The name the out-of-memory message begins with; set once at start-up.
// The text must live as long as the process (argv[0] does).
void set_allocation_program_name(std::string_view name);

// Writes the out-of-memory message for a request of `bytes` and exits with
// status 1.  Allocates nothing.
[[noreturn]] void out_of_memory(std::size_t bytes);

} // namespace velk
