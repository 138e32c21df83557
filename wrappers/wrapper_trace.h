// The wrappers' part of the build timeline (support/trace_file.h): with
// VELK_TRACE=FILE in the environment, a wrapper run adds an event for
// itself and one for the tool it ran, with one write when the tool ends.
#pragma once

#include "wrappers/archive_wrapper.h"

#include <span>
#include <string>

namespace velk::wrappers {

// Runs `tool` with `tool_args` as pex_run_one does (standard streams
// inherited, the tool looked up on PATH when it has no "/").  With
// VELK_TRACE set, the tool is timed and the events of the wrapper's run
// (with the command line `argv`) go to the trace file; a file that cannot
// take them draws one line on standard error.
run_outcome run_tool_traced(const personality& self,
                            std::span<const char* const> argv,
                            const std::string& tool,
                            std::span<const std::string> tool_args);

} // namespace velk::wrappers
