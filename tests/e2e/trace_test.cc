// The build timeline of VELK_TRACE: the events each kind of run adds, runs
// that add none, files that cannot take them, a killed run, many runs at
// once against one file, and the summary script on a trace of known
// contents.  Every trace is read back with python's json module once a
// closing bracket is added.
#include "tests/e2e/trace_check.h"

#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace velk::test {
namespace {

// Options whose only setting is VELK_TRACE pointing at `path`; callers add timeouts, programs or
// signals on top.
run_options with_trace(const std::string& path) {
  run_options opts;
  opts.env["VELK_TRACE"] = path;
  return opts;
}

TEST(Trace, EachRunAddsItselfAndTheProgramsItRan) {
  // Lines of check_trace: "name|exit status|programs<input|problems".
  struct {
    std::vector<std::string> args;
    tool_behaviour compiler; // of tarn1xx
    // The driver's own status, which can differ from the compiler's: a compiler killed by SIGSEGV
    // gives 4.
    int exit_status;
    std::string expected;
  } cases[] = {
      {{"-c", "a.cc", "-o", "a.o"}, {}, 0, "a.o|0|tarn1xx<a.cc as<a.cc|"},
      {{"a.cc", "b.cc"},
       {},
       0,
       "a.cc|0|tarn1xx<a.cc as<a.cc tarn1xx<b.cc as<b.cc sheaf2|"},
      {{"-c", "a.cc"},
       {.exit_status = 1},
       1,
       "a.cc|1|tarn1xx<a.cc|failed:tarn1xx"},
      // An internal error ends the run from the exit handler, which does
      // not know the status.
      {{"-c", "a.cc"},
       {.signal_number = SIGSEGV},
       4,
       "a.cc|-|tarn1xx<a.cc|signal:tarn1xx"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    // A fresh sandbox for each case, so each trace holds only the run being checked.
    sandbox box;
    box.write_file("a.cc", "int a;\n");
    box.write_file("b.cc", "int b;\n");
    box.set_behaviour("tarn1xx", c.compiler);
    // A relative name is taken in the run's working directory.
    const run_result r = box.run(c.args, with_trace("trace.json"));
    EXPECT_EQ(r.exit_status, c.exit_status) << r.err;
    // check_trace must return exactly this one run's line: the run and all the programs it started
    // share one row.
    EXPECT_EQ(check_trace(box, box.work() + "/trace.json"),
              std::vector<std::string>{c.expected});
  }

  {
    // A program that cannot be started is marked on the run's own row.
    sandbox box;
    box.write_file("a.cc", "int a;\n");
    // Removing the compiler makes its start fail, so there is no program event and the problem is
    // named on the run's row; the empty programs field reads as "||".
    ASSERT_EQ(unlink((box.exec_dir() + "/tarn1xx").c_str()), 0);
    const run_result r = box.run({"-c", "a.cc"}, with_trace("trace.json"));
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(check_trace(box, box.work() + "/trace.json"),
              std::vector<std::string>{"a.cc|-||cannot execute:tarn1xx"});
  }

  // A wrapper run adds itself and its tool, named for the archive.
  sandbox box;
  box.write_file("a.o", "");
  const std::string trace = box.work() + "/trace.json";
  run_options opts = with_trace(trace);
  opts.program = box.prefix() + "/bin/velk-ar";
  // velk-ar's run takes the archive's name, has no exit status ("-") and shows ar as its one
  // program.
  const run_result r = box.run({"rcs", "libx.a", "a.o"}, opts);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(check_trace(box, trace), std::vector<std::string>{"libx.a|-|ar|"});
  const std::string text = box.read_file(trace);
  // The trace is compact JSON, so the whole argument list, starting with the wrapper's own path,
  // must appear in exactly this form.
  EXPECT_NE(text.find("\"arguments\":[\"" + *opts.program +
                      "\",\"rcs\",\"libx.a\",\"a.o\"]"),
            std::string::npos)
      << text;
  // The run's directory is recorded as the absolute working directory.
  EXPECT_NE(text.find("\"directory\":\"" + box.work() + "\""),
            std::string::npos);
}

TEST(Trace, QueriesShownCommandsAndAnUnsetVariableAddNothing) {
  sandbox box;
  box.write_file("a.cc", "int a;\n");
  const std::string trace = box.work() + "/trace.json";
  // Each of these only queries or prints commands and compiles nothing, so none may create the
  // trace.
  const std::vector<std::vector<std::string>> runs = {
      {"-###", "-c", "a.cc"},
      {"--version"},
      {"--help"},
      {"-dumpversion"},
      {"-print-prog-name=as"},
      {"-print-search-dirs"},
      {"-v"},
  };
  for (const auto& args : runs) {
    SCOPED_TRACE(args.front());
    box.run(args, with_trace(trace));
    // No earlier run creates the file, so each check covers only the query just made.
    EXPECT_FALSE(box.exists(trace));
  }
  // An empty VELK_TRACE and an unset one both leave tracing off, with no warning on standard
  // error.
  for (const std::optional<std::string>& value :
       {std::optional<std::string>(""), std::optional<std::string>()}) {
    run_options opts;
    if (value)
      opts.env["VELK_TRACE"] = *value;
    else
      opts.unset.push_back("VELK_TRACE");
    const run_result r = box.run({"-c", "a.cc"}, opts);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.err, "");
  }
  // Only the source and its object remain: no trace file appeared for the empty value either.
  EXPECT_EQ(box.list_dir(box.work()),
            (std::vector<std::string>{"a.cc", "a.o"}));
}

TEST(Trace, UnusableFileDrawsOneWarningAndTheRunSucceeds) {
  struct {
    std::string name; // relative to the working directory
    std::string reason;
  } cases[] = {
      {"fifo", "not a regular file"}, // never opened: it would block
      {"/dev/full", "not a regular file"},
      {"dir", "not a regular file"},
      {"missing/trace.json", "No such file or directory"},
      {"dangling", "No such file or directory"},
      {"Makefile", "it holds something else (it does not start with '[{')"},
      {"compile_commands.json",
       "it holds something else (it does not start with '[{')"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sandbox box;
    box.write_file("a.cc", "int a;\n");
    box.write_file("dir/keep", "");
    box.write_file("Makefile", "all:\n");
    // The database begins with "[\n{", not "[{", so even a JSON array that is not a trace is
    // refused.
    const std::string database =
        "[\n{\"directory\": \"/w\", \"arguments\": [\"velk++\", \"-c\", "
        "\"a.cc\"], \"file\": \"a.cc\"}\n]\n";
    box.write_file("compile_commands.json", database);
    ASSERT_EQ(mkfifo((box.work() + "/fifo").c_str(), 0600), 0);
    // The link points into a directory that does not exist, so following it fails; the
    // exists("missing") check below shows nothing was created through it.
    ASSERT_EQ(symlink("missing/trace.json", (box.work() + "/dangling").c_str()),
              0);
    // -Werror leaves it a warning: the compilation is not at fault.
    for (bool werror : {false, true}) {
      std::vector<std::string> args = {"-c", "a.cc"};
      if (werror)
        args.insert(args.begin(), "-Werror");
      run_options opts = with_trace(c.name);
      // Bounds the run, so that opening the FIFO and blocking on it fails the case instead of
      // hanging it.
      opts.timeout_seconds = 20;
      const run_result r = box.run(args, opts);
      EXPECT_EQ(r.exit_status, 0);
      EXPECT_EQ(r.err, "velk++: warning: cannot add to trace file '" + c.name +
                           "': " + c.reason + "\n");
      EXPECT_TRUE(box.exists("a.o"));
    }
    run_options opts = with_trace(c.name);
    // velk-ranlib gives the same warning and reason under its own name.
    opts.program = box.prefix() + "/bin/velk-ranlib";
    const run_result r = box.run({"a.o"}, opts);
    EXPECT_EQ(r.err, "velk-ranlib: warning: cannot add to trace file '" +
                         c.name + "': " + c.reason + "\n");
    EXPECT_FALSE(box.exists("missing"));
    // Refused files are left exactly as they were.
    EXPECT_EQ(box.read_file("Makefile"), "all:\n");
    EXPECT_EQ(box.read_file("compile_commands.json"), database);
  }

  // A full disk, as the file size limit: the write fails, the run goes on.
  sandbox box;
  box.write_file("a.cc", "int a;\n");
  // "[{" plus 8190 spaces is 8192 bytes, the exact size limit set below: it passes the "[{" check,
  // but any byte appended goes past the limit, so the write fails with "File too large".
  const std::string full = "[{" + std::string(8190, ' ');
  box.write_file("trace.json", full);
  run_options opts = with_trace("trace.json");
  opts.file_size_limit = 8192;
  run_result r = box.run({"-c", "a.cc"}, opts);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err, "velk++: warning: cannot add to trace file 'trace.json': "
                   "File too large\n");
  // The failed append leaves no partial event behind.
  EXPECT_EQ(box.read_file("trace.json"), full);

  // A directory the user cannot write in.
  box.write_file("locked/keep", "");
  // Mode 0555 removes write permission; the run is made from an unprivileged child, as a
  // privileged process would not be stopped by the mode.
  ASSERT_EQ(chmod((box.work() + "/locked").c_str(), 0555), 0);
  EXPECT_EQ(in_unprivileged_child(
                [&] {
                  run_result u =
                      box.run({"-c", "a.cc"}, with_trace("locked/trace.json"));
                  return std::to_string(u.exit_status) + " " + u.err;
                },
                box.owned_directories()),
            "0 velk++: warning: cannot add to trace file 'locked/trace.json': "
            "Permission denied\n");
}

TEST(Trace, RunKilledMidwayLeavesTheFileAsItWas) {
  sandbox box;
  box.write_file("a.cc", "int a;\n");
  const std::string trace = box.work() + "/trace.json";
  // A first, complete run writes one event, which the killed run must leave untouched.
  ASSERT_EQ(box.run({"-c", "a.cc"}, with_trace(trace)).exit_status, 0);
  const std::string before = box.read_file(trace);
  // The compiler sleeps 5 s, so the SIGTERM sent when tarn1xx is called arrives while the driver
  // is still waiting on it.
  box.set_behaviour("tarn1xx", {.sleep_ms = 5000});
  run_options opts = with_trace(trace);
  opts.send_signal = SIGTERM;
  opts.signal_on_call = "tarn1xx";
  const run_result r = box.run({"-c", "a.cc"}, opts);
  EXPECT_EQ(r.term_signal, SIGTERM);
  // Byte for byte equal: the killed run added no event, not even a partial line.
  EXPECT_EQ(box.read_file(trace), before);
}

TEST(Trace, TwoHundredRunsAtOnceNeverMixTheirLines) {
  sandbox box;
  constexpr int count = 200;
  // The loop below expects the sources to be named s0.cc to s199.cc.
  write_numbered_sources(box, count);
  const std::string trace = box.work() + "/trace.json";
  // All 200 compiles append to the one trace at once; a mixed line would break the parse or a
  // check in check_trace.
  const run_result r = compile_all_at_once(box, count, with_trace(trace));
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // check_trace has checked each run's programs lie within its span.
  const std::vector<std::string> lines = check_trace(box, trace);
  // Exactly one line per run: none lost, none merged.
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    const std::string s = "s" + std::to_string(i);
    // binary_search is valid because check_trace returns its lines sorted in the same plain string
    // order as this comparator.
    EXPECT_TRUE(std::binary_search(
        lines.begin(), lines.end(),
        s + ".cc|0|tarn1xx<" + s + ".cc as<" + s + ".cc|",
        [](const std::string& a, const std::string& b) { return a < b; }))
        << s;
  }
}

// A trace of known contents: three runs, two of them at once, a line a
// full disk cut short and one that is no JSON.
constexpr const char* known_trace =
    "[{\"name\":\"a.o\",\"cat\":\"run\",\"ph\":\"X\",\"ts\":1000000,"
    "\"pid\":1,\"tid\":0,\"dur\":3000000,\"args\":{}}\n"
    ",{\"name\":\"tarn1xx\",\"cat\":\"program\",\"ph\":\"X\",\"ts\":1100000,"
    "\"pid\":1,\"tid\":11,\"dur\":2000000,\"args\":{\"user_us\":1500000,"
    "\"system_us\":250000,\"max_rss_kib\":204800,\"exit_status\":0}}\n"
    ",{\"name\":\"b.o\",\"cat\":\"run\",\"ph\":\"X\",\"ts\":2000000,"
    "\"pid\":2,\"tid\":0,\"dur\":1000000,\"args\":{}}\n"
    ",{\"name\":\"tarn1xx\",\"cat\":\"program\",\"ph\":\"X\",\"ts\":2100000,"
    "\"pid\":2,\"tid\":21,\"dur\":500000,\"args\":{\"user_us\":500000,"
    "\"system_us\":0,\"max_rss_kib\":102400,\"exit_status\":0}}\n"
    ",{\"name\":\"as\",\"cat\":\"program\",\"ph\":\"X\",\"ts\":2700000,"
    "\"pid\":2,\"tid\":22,\"dur\":100000,\"args\":{\"user_us\":20000,"
    "\"system_us\":10000,\"max_rss_kib\":5120,\"exit_status\":0}}\n"
    "not json\n"
    ",{\"name\":\"de<mo>&\",\"cat\":\"run\",\"ph\":\"X\",\"ts\":5000000,"
    "\"pid\":3,\"tid\":0,\"dur\":2000000,\"args\":{}}\n"
    ",{\"name\":\"sheaf2\",\"cat\":\"prog";

TEST(TraceSummary, TablesAndHistogramOfAKnownTrace) {
  sandbox box;
  box.write_file("trace.json", known_trace);
  // --top 2 keeps the two slowest runs, a.o at 3 s and de<mo>& at 2 s; b.o at 1 s is left out.
  const run_result r =
      run_summary(box, {"trace.json", "--top", "2", "--html", "page.html"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  const std::vector<std::string> lines = lines_of(r.out);
  const std::vector<std::string> head(
      lines.begin(), lines.begin() + std::min<std::size_t>(15, lines.size()));
  // Two lines are skipped: "not json" and the cut-short last event. tarn1xx's times are summed,
  // user 1.5 + 0.5 = 2.000 s and system 0.25 + 0 = 0.250 s, while its peak memory is the larger of
  // its two runs, 204800 KiB = 200.0 MiB.
  EXPECT_EQ(head, (std::vector<std::string>{
                      "(2 unreadable lines skipped)",
                      "Slowest compiles and links (3 runs):",
                      "       3.000 s  a.o",
                      "       2.000 s  de<mo>&",
                      "",
                      "Processor time per program:",
                      "  program            runs       user s     system s",
                      "  tarn1xx               2        2.000        0.250",
                      "  as                    1        0.020        0.010",
                      "",
                      "Peak memory per program:",
                      "  tarn1xx               200.0 MiB",
                      "  as                      5.0 MiB",
                      "",
                      "Parallelism over time (runs going on):",
                  }));
  // 24 rows over the 6 seconds: two runs at once from 1 s to 2 s, none
  // from 3 s to 4 s.
  ASSERT_EQ(lines.size(), 15u + 24u);
  // Rows are 0.25 s apart, counted from the first event at 1 s: row 4 is 1.000 s, which is 2 s in
  // trace time, when a.o (1 to 4 s) and b.o (2 to 3 s) both run, drawn with 50 '#'.
  EXPECT_EQ(lines[15 + 4], "      1.000 s  2.00 " + std::string(50, '#'));
  // Row 12 is 3.000 s, which is 4 s in trace time: a.o has ended and the third run only starts at
  // 5 s, so the count is 0.00 and no '#' follows.
  EXPECT_EQ(lines[15 + 12], "      3.000 s  0.00 ");

  const std::string page = box.read_file("page.html");
  std::size_t bars = 0;
  // Moves one past each match, so the same bar is not counted twice.
  for (std::size_t at = 0;
       (at = page.find("<rect class=\"run\"", at)) != std::string::npos; ++at)
    ++bars;
  // Three bars for the three run events.
  EXPECT_EQ(bars, 3u);
  // a.o and b.o overlap, so a second slot is drawn, but no moment has three runs, so there is no
  // third slot.
  EXPECT_NE(page.find(">slot 2<"), std::string::npos);
  // The run name appears HTML-escaped and never in its raw form.
  EXPECT_NE(page.find("de&lt;mo&gt;&amp;"), std::string::npos);
  EXPECT_EQ(page.find("de<mo>"), std::string::npos);
  EXPECT_EQ(page.find(">slot 3<"), std::string::npos);
  // Self-contained: nothing fetched from anywhere.
  EXPECT_EQ(page.find(" src="), std::string::npos);
  EXPECT_EQ(page.find(" href="), std::string::npos);
  // Searches from 40 characters past "<svg", so the opening of the svg tag itself is not counted.
  EXPECT_EQ(page.find("http:", page.find("<svg") + 40), std::string::npos);

  const struct {
    std::string file, error;
  } unreadable[] = {{"none.json", "No such file or directory"},
                    {"/dev/zero", "not a trace file"}};
  // A missing file and one that is not a trace each make the script exit with 1 and print one line
  // naming the file and the reason.
  for (const auto& u : unreadable) {
    const run_result failed = run_summary(box, {u.file});
    EXPECT_EQ(failed.exit_status, 1);
    EXPECT_EQ(failed.err,
              "velk-trace-summary: " + u.file + ": " + u.error + "\n");
  }
}

} // namespace
} // namespace velk::test
