// The backtrace of an internal-error report: the frames of the running
// program printed after "internal compiler error: " and counted, so that
// the report asks for the backtrace only when it showed one.  Its users
// are the engine's internal-error handling (diagnostic_action_after_output)
// and assert_failed before the engine exists.
//
// The frames come from the engine's backtrace_reader hook, which a program
// embedding the engine installs (the tests install a stand-in reader).
// velk++ installs none: its reports then end without frames and without the
// line asking for them.
#pragma once

#include <cstdint>

namespace velk {

struct diagnostic_engine;

// A frame of the program's stack, as a backtrace reader reports it.
struct backtrace_frame {
  std::uintptr_t pc = 0;
  const char* file = nullptr; // none when unknown
  int line = 0;
  const char* function = nullptr; // none when unknown
};

// Walks the stack of the running program from its caller, skipping `skip`
// frames, calling `visit` for each until it returns true.  Returns false
// when the program's stack cannot be read.
using backtrace_visitor = bool (*)(void* data, const backtrace_frame&);
using backtrace_reader_fn = bool (*)(int skip, backtrace_visitor visit,
                                     void* data);

// Prints the frames of `engine`'s reader as the internal-error report shows
// them, "0x<pc> <function>" and a tab, file and line on the next line: the
// frames of the reporting code itself are left out, at most 20 are shown,
// and the walk ends at the program's main function.  Returns the number
// printed (0 without a reader).
int print_backtrace(diagnostic_engine& engine);

} // namespace velk
