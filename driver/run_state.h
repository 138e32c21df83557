// Everything one run of velk++ holds, in one record: the driver's settings
// and counters, the dump names, the inputs noted for the compilation
// database, the options layer's part (option variables, the texts they
// point into, help requests...; options/options_run_state.h) and the specs
// layer's part (search lists, prefixes, command-line tables, compilers
// table, the spec interpreter's state, the callbacks the driver gives that
// layer...; specs/specs_run_state.h).
//
// The `driver` object owns the record (driver/driver.h) and hands it down:
// the functions of this folder take the record, or the part they read and
// write, as a parameter, so that a signature says what a step touches.
//
// The specs layer is handed its part, `specs`, by every caller, and calls
// back into the driver (execute, the self-spec option handler) through
// hooks bound to the record.  The option variables and texts that spec
// functions and self specs read are in `options`, below the specs layer;
// the record points `specs.options` at it when it is made, and so may not
// be copied or moved.  Code that runs without a driver object (unit tests)
// makes a record of its own.
//
// Some state stays process-wide, outside the record, on purpose:
// - the lists of temporary and failure files and the running children
//   (support/temp_files.h, support/pipeline.h): signal handlers and the
//   exit handler read them, at times when no record may be bound;
// - whether a failed deletion is reported (`removal_report`, below): the
//   exit handler and signal clean-up report one, when no record may be at
//   hand, so option handling keeps this copy of -v up to date;
// - the events of VELK_TRACE (driver/trace.cc): an exit handler writes them
//   when a fatal error ends the run;
// - the environment manager (support/environment.h): it edits the
//   process's environment, which children inherit, and there is one;
// - the diagnostic engine, the program name and the message catalogue
//   (diagnostics/): every layer reports through them, the exit handler's
//   hooks too, and they are set up once from the locale and the terminal;
// - the first failed write to standard output (support/standard_output.h):
//   the descriptor belongs to the process;
// - what never changes once made: the temporary directory's name and the
//   list of option spellings for suggestions;
// - the indexes of the switch table by name (specs/switches.cc), which
//   note the stamp of the table they were built for and are rebuilt for
//   any other, and the scratch storage of switch matching: caches, not
//   state, whichever run's table they serve;
// - the arguments of an expanded response file (driver::expand_response_files):
//   argv points into them until the process ends.
#pragma once

#include "driver/command_line.h"
#include "driver/compile_commands.h"
#include "driver/dump_names.h"
#include "driver/exit_status.h"
#include "options/options_run_state.h"
#include "specs/specs_run_state.h"

namespace velk {

struct run_state {
  run_state() { specs.options = &options; }
  // `specs` points at `options`: a copy would point at the original's.
  run_state(const run_state&) = delete;
  run_state& operator=(const run_state&) = delete;

  driver_settings settings;
  run_counters counters;
  dump_names dumps;
  compile_commands_state compile_commands;
  options_run_state options;
  specs_run_state specs;
};

// What the hook that reports a failed deletion reads.  Process-wide: the
// exit handler and signal clean-up call that hook.
struct removal_reporting {
  // -v or -### was given: a failed deletion is an error.
  bool verbose = false;
};
inline constinit removal_reporting removal_report;

} // namespace velk
