/*
 * run_tool_traced runs the tool, timing it when VELK_TRACE is set. Without the variable, the call
 * goes straight to pex_run_one. With it, the tool is launched through a timed pipeline, and its
 * status and times are collected before the pipeline is released. The wrapper's run event and the
 * tool's event are then built into one string and appended to the trace file in a single call. A
 * failed write only prints a warning, and the tool's outcome is returned unchanged.
 */
#include "wrappers/wrapper_trace.h"

#include "support/files.h"
#include "support/pipeline.h"
#include "support/trace_file.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace velk::wrappers {

namespace {

// What the run works on: the archive (after an archiver's key) or the
// first file named.
std::string run_name(const personality& self,
                     std::span<const char* const> argv) {
  // For the archiver, the key is skipped: "velk-ar rcs x.a" starts at index 2 and names "x.a".
  for (std::size_t i = self.dash_first_argument ? 2 : 1; i < argv.size(); ++i) {
    if (argv[i] != nullptr && argv[i][0] != '-' && argv[i][0] != '\0')
      return argv[i];
  }
  // When only options or empty strings follow, the event is named after the wrapper itself.
  return std::string(self.program_name);
}

} // namespace

run_outcome run_tool_traced(const personality& self,
                            std::span<const char* const> argv,
                            const std::string& tool,
                            std::span<const std::string> tool_args) {
  const char* path = std::getenv("VELK_TRACE");
  if (path == nullptr || path[0] == '\0')
    return pex_run_one(stage_flags::final_stage | stage_flags::path_search,
                       tool, tool_args, nullptr, nullptr);
  const std::uint64_t started = process_start_microseconds();

  run_outcome r;
  pipeline_ptr p = pex_create(pipeline_flags::times);
  pex_time time;
  r.error =
      pex_launch(*p, stage_flags::final_stage | stage_flags::path_search,
                 tool.c_str(), tool_args, nullptr, nullptr, r.error_number);
  if (r.error == nullptr) {
    int statuses[1] = {0};
    // If collecting the status fails, the result carries an error text with errno 0, and status
    // keeps the zero it started with.
    if (!pex_get_status(*p, statuses)) {
      r.error = "pex_get_status failed";
      r.error_number = 0;
    }
    r.status = statuses[0];
    pex_times(*p, std::span<pex_time>(&time, 1));
  }
  pex_release(std::move(p));

  const std::optional<std::string> directory = current_directory();
  const long pid = static_cast<long>(getpid());
  std::string lines;
  append_run_event(lines, run_name(self, argv), pid, started,
                   monotonic_microseconds(), directory ? *directory : "", argv,
                   std::nullopt);
  // The tool's event is recorded only when it was launched and its status was read; otherwise the
  // run event alone is written.
  if (r.error == nullptr)
    append_program_events(lines, pid, tool, time, r.status, "");
  if (std::optional<trace_write_error> failed =
          append_trace_file(path, lines)) {
    std::string line =
        std::string(self.program_name) +
        ": warning: cannot add to trace file '" + path + "': " +
        (failed->not_regular ? "not a regular file"
         : failed->not_trace ? "it holds something else (it does not start "
                               "with '[{')"
                             : std::strerror(failed->error)) +
        "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
  }
  return r;
}

} // namespace velk::wrappers
