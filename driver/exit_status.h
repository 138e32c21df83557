// The counters of a run and the rule that turns them into the exit status.
#pragma once

namespace velk {

struct run_state;

// The counters of a run (run_state::counters).  The errors of the run are
// counted by the diagnostic engine alone (any_errors_seen()), failed
// compilations and links included (count_unreported_error()).
struct run_counters {
  int interrupt_count = 0; // stages ended by SIGPIPE
  int highest_status = 1;  // highest exit status of a failed subprocess
  bool pass_exit_codes = false;
  int run_count = 0; // command groups started, or shown under -###
};

// 2 after an interrupted pipeline, 0 without errors, the highest subprocess
// status under -pass-exit-codes, else 1.
int exit_status_rule(const run_counters& c, bool errors_seen);
// The rule applied to the run's counters and the engine's errors.
int exit_status_rule(const run_state& state);

// Flushes standard output and returns `status`, or reports the failure of a
// write there as an error and returns 1.  Every run ends through it, so
// the answer of a query that did not reach its reader is never a success;
// nor, under -v or -### (`verbose`), a listing on standard error that could not
// be written (status 1).
int finish_standard_output(int status, bool verbose);

// Ends the run of a query that answered on standard output.
[[noreturn]] void exit_after_query(bool verbose);

} // namespace velk
