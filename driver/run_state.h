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
// hooks bound to the record.  The driver also binds the record when it is
// made, for code that is called without it: the options layer, which
// cannot see this header, reaches its part through `options_run()`, bound
// to the member `options` at the same time; and the hook that reports a
// failed deletion, which the exit handler may call when no record is
// bound, finds the record with `run()`.  Code that runs without a driver
// object (unit tests) gets a record made on first use of `run()`, and
// starts a new run in it with `run_record.fresh()`; such code calls `run()`
// (or `run_record.fresh()`) before it reaches the options layer's part, so
// that both see the same record.
//
// Some state stays process-wide, outside the record, on purpose:
// - the lists of temporary and failure files and the running children
//   (support/temp_files.h, support/pipeline.h): signal handlers and the
//   exit handler read them, at times when no record may be bound;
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
#include "support/bound_record.h"

namespace velk {

struct run_state {
  driver_settings settings;
  run_counters counters;
  dump_names dumps;
  compile_commands_state compile_commands;
  options_run_state options;
  specs_run_state specs;

  // Bound with the record: the options layer reaches this member.
  void bind_parts() { options_record.bind(options); }
  void unbind_parts() const { options_record.unbind(options); }
};

// Where the record of this run is bound (`run_record.bind`, `.unbind`,
// `.fresh()` for a new run); binding it binds its parts.
inline constinit bound_record<run_state> run_record;

// The bound record, for the callbacks above and for tests.  Inline: it is a
// load and a test.
inline run_state& run() {
  return run_record.get();
}

} // namespace velk
