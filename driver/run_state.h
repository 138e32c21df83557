// Everything one run of velk++ holds, in one record: the driver's settings
// and counters, the dump names, the inputs noted for the compilation
// database, and the specs layer's part (search lists, prefixes,
// command-line tables, compilers table, the spec interpreter's state, the
// callbacks the driver gives that layer...; specs/specs_run_state.h).
//
// The `driver` object owns the record (driver/driver.h) and binds it when
// it is made: from then on `run()` returns it, and the specs layer, which
// cannot see this header, reaches its part through `specs_run()`, bound to
// the member `specs` at the same time.  `run()` is the one way in: code
// names the part it needs (`run().settings`, `run().specs.tables`), and a
// function that uses several takes a reference to the record once.  Code
// that runs without a driver object (unit tests) gets a record made on
// first use of `run()`, and starts a new run in it with
// `fresh_run_state()`; such code calls `run()` (or `fresh_run_state()`)
// before it reaches the specs layer's part, so that both layers see the
// same record.
#pragma once

#include "driver/command_line.h"
#include "driver/compile_commands.h"
#include "driver/dump_names.h"
#include "driver/exit_status.h"
#include "specs/specs_run_state.h"

namespace velk {

struct run_state {
  driver_settings settings;
  run_counters counters;
  dump_names dumps;
  compile_commands_state compile_commands;
  specs_run_state specs;
};

namespace detail {
// The bound record; null until the first use or the first binding.
extern run_state* bound_run_state;
// Binds a record of this layer's own and returns it.
run_state& own_run_state();
} // namespace detail

// The record of this run.  Inline: it is a load and a test.
inline run_state& run() {
  if (detail::bound_run_state == nullptr) [[unlikely]]
    return detail::own_run_state();
  return *detail::bound_run_state;
}

// Makes `state` the record of this run, the specs layer's part included.
void bind_run_state(run_state& state);

// Ends the binding of `state`, if it is the bound record.
void unbind_run_state(const run_state& state);

// Replaces the record's contents with those of a new run.
void fresh_run_state();

} // namespace velk
