// The build timeline of a real build: a Makefile project built four jobs at
// a time with VELK_TRACE set, its trace read back, summarised, and the
// summary's page loaded by a browser (headless Chromium, where installed).
#include "tests/e2e/trace_check.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace velk::test {
namespace {

// Where the browser is missing, the reason to skip.
std::string browser_missing() {
  if (std::string(VELK_CHROMIUM).empty())
    return "chromium is not installed (.ci/run installs it)";
  return "";
}

TEST(TraceBuild, MakeBuildGivesOneTimelineThatTheSummaryAndABrowserShow) {
  sandbox box;
  write_make_project(box);
  // The compiler proper spends processor time, as a real one would.
  box.set_behaviour("tarn1xx", {.busy_ms = 30});
  const std::string trace = box.work() + "/build-trace.json";
  run_options opts;
  opts.env["VELK_TRACE"] = trace;
  // The archive is made by velk-ar, which adds its run to the trace.
  const run_result r = run_make(
      box,
      {"-j4", "CXX=" + box.driver(), "AR=" + box.prefix() + "/bin/velk-ar"},
      opts);
  ASSERT_EQ(r.exit_status, 0) << r.out << r.err;

  // One run per velk++ and velk-ar invocation, its programs within it.
  EXPECT_EQ(check_trace(box, trace),
            (std::vector<std::string>{
                "demo|0|sheaf2|",
                "greet.o|0|tarn1xx<greet.cc as<greet.cc|",
                "libgreet.a|-|ar|",
                "main.o|0|tarn1xx<main.cc as<main.cc|",
                "words.o|0|tarn1xx<words.cc as<words.cc|",
            }));

  const run_result summary =
      run_summary(box, {trace, "--html", box.work() + "/page.html"});
  ASSERT_EQ(summary.exit_status, 0) << summary.err;
  EXPECT_NE(summary.out.find("Slowest compiles and links (5 runs):"),
            std::string::npos)
      << summary.out;
  // The compiler proper's three runs, with the processor time they spent.
  bool found = false;
  for (const std::string& line : lines_of(summary.out)) {
    std::istringstream fields(line);
    std::string program;
    int runs = 0;
    double user = 0;
    if (fields >> program >> runs >> user && program == "tarn1xx") {
      found = true;
      EXPECT_EQ(runs, 3);
      EXPECT_GT(user, 0.0) << line;
      break;
    }
  }
  EXPECT_TRUE(found) << summary.out;

  if (std::string why = browser_missing(); !why.empty())
    GTEST_SKIP() << why;
  run_options browser;
  browser.program = VELK_CHROMIUM;
  browser.env["HOME"] = box.root();
  browser.timeout_seconds = 120;
  const run_result page =
      box.run({"--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
               "--no-first-run", "--disable-background-networking",
               "--disable-component-update", "--disable-sync",
               "--user-data-dir=" + box.root() + "/chromium-profile",
               "--dump-dom", "file://" + box.work() + "/page.html"},
              browser);
  ASSERT_EQ(page.exit_status, 0) << page.err;
  // The page's own script counted the bars the browser laid out.
  EXPECT_NE(page.out.find("data-bars=\"5\""), std::string::npos) << page.out;
}

} // namespace
} // namespace velk::test
