#include "driver/exit_status.h"
#include "driver/run_state.h"

#include "diagnostics/diagnostic.h"

#include <gtest/gtest.h>

namespace velk {
namespace {

TEST(ExitStatusRule, EveryRow) {
  struct {
    run_counters counters;
    bool errors;
    int status;
  } cases[] = {
      // An interrupted pipeline wins over everything else.
      {{1, 1, false}, false, 2},
      {{3, 7, true}, true, 2},
      // No error: success, whatever the highest status says.
      {{0, 9, true}, false, 0},
      {{0, 1, false}, false, 0},
      // -pass-exit-codes: the highest failing status.
      {{0, 4, true}, true, 4},
      {{0, 1, true}, true, 1},
      // Otherwise 1.
      {{0, 4, false}, true, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(exit_status_rule(c.counters, c.errors), c.status)
        << c.counters.interrupt_count << " " << c.counters.highest_status << " "
        << c.counters.pass_exit_codes << " " << c.errors;
  }
}

// The process's rule takes its errors from the diagnostic engine, which
// also counts the failures the driver does not report itself; warnings
// made errors by -Werror do not count.
TEST(ExitStatusRule, CountsTheErrorsOfTheDiagnosticEngine) {
  run_state state;
  run_counters& counters = state.counters;
  engine_init(global_engine, 0);
  ::testing::internal::CaptureStderr();
  warning_at_input(0, "only a warning");
  EXPECT_EQ(exit_status_rule(state), 0);
  engine_set_warnings_as_errors(global_engine, true);
  warning_at_input(0, "a warning made an error");
  EXPECT_EQ(exit_status_rule(state), 0);
  detail::report(kind_sorry, 0, "not done", {}, 0);
  EXPECT_EQ(error_and_sorry_count(), 1);
  EXPECT_EQ(exit_status_rule(state), 1);
  error_at_input("an error");
  EXPECT_EQ(error_and_sorry_count(), 2);
  ::testing::internal::GetCapturedStderr();
  counters.pass_exit_codes = true;
  counters.highest_status = 4;
  EXPECT_EQ(exit_status_rule(state), 4);
  counters.interrupt_count = 1;
  EXPECT_EQ(exit_status_rule(state), 2);

  // A failed compilation counts without a diagnostic of its own.
  counters = run_counters{};
  engine_init(global_engine, 0);
  EXPECT_EQ(exit_status_rule(state), 0);
  count_unreported_error();
  EXPECT_EQ(error_and_sorry_count(), 1);
  EXPECT_EQ(exit_status_rule(state), 1);
}

} // namespace
} // namespace velk
