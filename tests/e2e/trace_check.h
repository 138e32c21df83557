// Reading back the build timeline of VELK_TRACE in the tests, and running
// its summary script.
#pragma once

#include "tests/e2e/harness.h"

#include <string>
#include <vector>

namespace velk::test {

// Reads the trace at `path` with python's json module once a "]" is added,
// checks that it opens with "[", that each run event has its own process
// id and "tid" 0, that every program event lies within the span of its
// run's event and has its CPU times, a peak memory above 0 and its own
// process id as "tid".  Returns one line a run, sorted:
// "name|exit status or -|program<input ...|problem:program ...".  Fails
// the test (and returns nothing) when a check fails.
std::vector<std::string> check_trace(sandbox& box, const std::string& path);

// Runs the installed share/velk/velk-trace-summary with `args` in the
// working directory.
run_result run_summary(sandbox& box, const std::vector<std::string>& args);

} // namespace velk::test
