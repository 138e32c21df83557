#include "driver/trace.h"

#include "diagnostics/diagnostic.h"
#include "driver/run_state.h"
#include "support/environment.h"
#include "support/files.h"
#include "support/trace_file.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <unistd.h>

namespace velk {

namespace {

// Whether this run traces: set once VELK_TRACE is found naming a file,
// cleared when the events are written (or given up).  A plain flag, so
// that a run without the variable never builds the state below.
constinit bool trace_active = false;

struct trace_run {
  std::uint64_t start = 0;
  bool done = false; // the events were written (or given up)
  std::string path;
  std::string name;
  std::span<const char* const> argv;
  std::string events; // the programs' events, one a line
};

// Never destroyed: the exit handler reads it.
trace_run& trace() {
  [[clang::no_destroy]] static trace_run state;
  return state;
}

void finish_at_exit() {
  finish_trace(std::nullopt);
}

// A warning about the file, never an error: the compilation is not at
// fault.
void warn(const char* format, const std::string& path, int error) {
  const bool saved = global_engine.warnings_as_errors;
  global_engine.warnings_as_errors = false;
  errno = error;
  warning_at_input(0, format, path.c_str());
  global_engine.warnings_as_errors = saved;
}

} // namespace

void start_trace(const run_state& state, std::span<const char* const> argv) {
  if (trace_active)
    return;
  const driver_settings& s = state.settings;
  if (s.print_only_count > 0 || s.help_requested || s.version_requested ||
      s.subprocess_help != subprocess_help_request::none)
    return;
  std::optional<std::string> value = environment().getenv("VELK_TRACE");
  if (!value || value->empty())
    return;
  trace_run& t = trace();
  if (t.done)
    return;
  t.start = process_start_microseconds();
  t.path = std::move(*value);
  // Named for what the run makes (-o), else for its first input.
  if (s.dump.output_name) {
    t.name = *s.dump.output_name;
  } else {
    for (const input_entry& input : state.specs.tables.inputs) {
      if (!input.name.empty() && input.name.front() != '-') {
        t.name = input.name;
        break;
      }
    }
  }
  if (t.name.empty())
    t.name = "velk++";
  t.argv = argv;
  // Without a handler, a run that ends by a fatal error would lose its
  // events; without one, nothing is traced.
  trace_active = std::atexit(finish_at_exit) == 0;
}

bool tracing() {
  return trace_active;
}

void trace_programs(const command_tables& tables,
                    std::span<const std::string> programs,
                    std::span<const int> statuses,
                    std::span<const pex_time> times) {
  if (!trace_active)
    return;
  trace_run& t = trace();
  const std::string_view input = tables.current.index < tables.inputs.size()
                                     ? std::string_view(tables.current.name)
                                     : std::string_view();
  const long pid = static_cast<long>(getpid());
  for (std::size_t i = 0; i < programs.size(); ++i) {
    if (i < statuses.size() && i < times.size())
      append_program_events(t.events, pid, programs[i], times[i], statuses[i],
                            input);
  }
}

void trace_start_failure(std::string_view program) {
  if (trace_active)
    append_start_failure_event(trace().events, static_cast<long>(getpid()),
                               program, monotonic_microseconds());
}

void finish_trace(std::optional<int> exit_status) {
  if (!trace_active)
    return;
  trace_active = false;
  trace_run& t = trace();
  t.done = true;
  const std::uint64_t end = monotonic_microseconds();
  const std::optional<std::string> directory = current_directory();
  std::string lines;
  lines.reserve(t.events.size() + 512);
  append_run_event(lines, t.name, static_cast<long>(getpid()), t.start, end,
                   directory ? *directory : std::string(), t.argv, exit_status);
  lines += t.events;
  if (std::optional<trace_write_error> failed =
          append_trace_file(t.path, lines)) {
    if (failed->not_regular)
      warn("cannot add to trace file %qs: not a regular file", t.path, 0);
    else if (failed->not_trace)
      warn("cannot add to trace file %qs: it holds something else (it does "
           "not start with %<[{%>)",
           t.path, 0);
    else
      warn("cannot add to trace file %qs: %m", t.path, failed->error);
  }
}

} // namespace velk
