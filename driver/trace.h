// The driver's part of the build timeline (support/trace_file.h): with
// VELK_TRACE=FILE in the environment, a run adds one event for itself and
// one for each program it ran to FILE, all with one write when it ends.
//
// Unset or empty, the variable costs a run nothing: the run's start is
// worked out when the variable is found set.  Runs that only show commands
// (-###) or answer queries add nothing.  A run that ends by a fatal or internal
// error still adds its events, from the exit handler; one that a signal kills
// adds none.  A FILE that cannot take the events draws one warning, which
// -Werror leaves a warning, and the run goes on as if nothing was asked.
//
// The events wait in process-wide state, since the exit handler writes
// them.
#pragma once

#include "support/pipeline.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velk {

struct command_tables;
struct run_state;

// Looks at VELK_TRACE once the run's inputs are known, unless the run only
// shows commands or answers queries: from then on, when it names a file,
// the programs the run starts are timed and traced.  `argv` (the
// arguments, @files expanded) must live until the process ends.
void start_trace(const run_state& state, std::span<const char* const> argv);

// Whether this run traces its programs.
bool tracing();

// The programs of one command group, as execute ran them, for the input
// whose spec is running (none for the link).
void trace_programs(const command_tables& tables,
                    std::span<const std::string> programs,
                    std::span<const int> statuses,
                    std::span<const pex_time> times);

// A program of the group that could not be started.
void trace_start_failure(std::string_view program);

// Adds the run's events to the file; later calls do nothing.  The exit
// status is given when the run returns from main (the exit handler does
// not know it).
void finish_trace(std::optional<int> exit_status);

} // namespace velk
