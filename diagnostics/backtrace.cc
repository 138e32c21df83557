/*
 * Prints the frames of an internal-error backtrace by handing backtrace_frame_printer to the
 * engine's backtrace_reader hook, together with a backtrace_state that carries the count and the
 * skipping flag from one frame to the next. The printer drops frames that have neither a file nor
 * a function, skips the leading frames of the reporting code, demangles C++ names, and stops after
 * 20 frames or at a driver entry function. It writes only while standard error is not held by
 * machine-readable output, but it counts frames either way.
 */
#include "diagnostics/backtrace.h"

#include "diagnostics/diagnostic.h"

#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <string>
#include <string_view>

namespace velk {

namespace {

// Lives across all the visitor calls of one walk; `printed` also counts frames that `quiet` kept
// off the output, so the returned count is the same in both modes.
struct backtrace_state {
  int printed = 0;
  bool skipping_own_frames = true;
  bool quiet = false; // machine-readable output owns standard error
};

// The base name of a path.
std::string_view base_name(std::string_view path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The frames of the code that reports the error, left out at the top of
// the backtrace: the engine's and this file's.
bool is_reporting_code(std::string_view file) {
  std::string_view name = base_name(file);
  return name == "diagnostic.cc" || name == base_name(__FILE__);
}

// Matches either the exact name or the name followed by '(' as a demangled name carries its
// parameters: "main(int, char**)" stops the walk, "mainloop" does not.
bool is_stop_function(std::string_view name) {
  for (std::string_view stop :
       {"main", "toplev::main", "execute_one_pass", "compile_file"})
    if (name == stop ||
        (name.size() > stop.size() && name.substr(0, stop.size()) == stop &&
         name[stop.size()] == '('))
      return true;
  return false;
}

// Prints one frame; true stops the walk.
bool backtrace_frame_printer(void* data, const backtrace_frame& frame) {
  auto& state = *static_cast<backtrace_state*>(data);
  if (frame.file == nullptr && frame.function == nullptr)
    return false;
  // Skipping applies only before anything has been printed; the first frame from elsewhere clears
  // the flag, so later frames of diagnostic.cc are printed.
  if (state.printed == 0 && state.skipping_own_frames &&
      frame.file != nullptr && is_reporting_code(frame.file))
    return false;
  state.skipping_own_frames = false;
  if (state.printed >= 20)
    return true;
  std::string function = frame.function != nullptr ? frame.function : "???";
  if (frame.function != nullptr) {
    int status = 0;
    // A failed demangle (a nonzero status, as for a plain C name) keeps the raw name; the buffer
    // comes from malloc and std::free ignores null, so it is freed in every case.
    char* demangled =
        abi::__cxa_demangle(frame.function, nullptr, nullptr, &status);
    if (status == 0 && demangled != nullptr)
      function = demangled;
    std::free(demangled);
  }
  if (is_stop_function(function))
    return true;
  if (!state.quiet)
    std::fprintf(stderr, "0x%lx %s\n\t%s:%d\n",
                 static_cast<unsigned long>(frame.pc), function.c_str(),
                 frame.file != nullptr ? frame.file : "???", frame.line);
  ++state.printed;
  return false;
}

} // namespace

int print_backtrace(diagnostic_engine& e) {
  if (e.backtrace_reader == nullptr)
    return 0;
  backtrace_state state;
  state.quiet = machine_readable_on_stderr(global_engine);
  // Two frames are skipped from here; any remaining frames of the reporting code are dropped by
  // the printer.
  e.backtrace_reader(2, backtrace_frame_printer, &state);
  return state.printed;
}

} // namespace velk
