#include "driver/exit_status.h"
#include "driver/command_line.h"
#include "driver/run_state.h"

#include "diagnostics/diagnostic.h"
#include "support/standard_output.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace velk {

int exit_status_rule(const run_counters& c, bool errors_seen) {
  if (c.interrupt_count != 0)
    return 2;
  if (!errors_seen)
    return 0;
  if (c.pass_exit_codes)
    return c.highest_status;
  return 1;
}

int exit_status_rule(const run_state& state) {
  return exit_status_rule(state.counters, any_errors_seen());
}

int finish_standard_output(int status, bool verbose) {
  if (int error = flush_standard_output()) {
    errno = error;
    error_at_input("cannot write to standard output: %m");
    return 1;
  }
  // Under -v and -### the listing on standard error is the answer asked
  // for.  One that could not be written (a full disk, a closed descriptor)
  // fails the run; there is nowhere left to say so.
  if (verbose && (std::fflush(stderr) != 0 || std::ferror(stderr) ||
                  standard_error_failed()))
    return 1;
  return status;
}

void exit_after_query(bool verbose) {
  std::exit(finish_standard_output(0, verbose));
}

} // namespace velk
