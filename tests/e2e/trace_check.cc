/*
 * Checks VELK_TRACE files for the tests by running python scripts in a sandbox. check_trace writes
 * the embedded check script under the sandbox root, runs it on a trace and turns its output into
 * sorted per-run lines. run_summary runs the installed summary script with the caller's arguments.
 * Both go through python_options.
 */
#include "tests/e2e/trace_check.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace velk::test {

namespace {

// A trace is kept without its closing bracket, so the script adds "]" before parsing. Program and
// problem events are tied to their run by pid, and a run with no exit_status shows "-".
constexpr const char* check_script = R"(import json, sys
text = open(sys.argv[1], encoding="utf-8").read()
assert text.startswith("["), text[:40]
events = json.loads(text + "]")
runs = [e for e in events if e["cat"] == "run"]
pids = set(e["pid"] for e in runs)
assert len(pids) == len(runs), "a process id with two runs"
lines = []
for r in runs:
    assert r["ph"] == "X" and r["tid"] == 0, r
    assert isinstance(r["args"]["directory"], str)
    assert all(isinstance(a, str) for a in r["args"]["arguments"])
    end = r["ts"] + r["dur"]
    kids = sorted((e for e in events
                   if e["cat"] == "program" and e["pid"] == r["pid"]),
                  key=lambda e: e["ts"])
    for k in kids:
        a = k["args"]
        assert r["ts"] <= k["ts"] and k["ts"] + k["dur"] <= end, (r, k)
        assert k["ph"] == "X" and k["tid"] > 0 and k["tid"] != r["pid"], k
        assert a["user_us"] >= 0 and a["system_us"] >= 0, k
        assert a["max_rss_kib"] > 0, k
    problems = [e["name"] + ":" + e["args"]["program"] for e in events
                if e["cat"] == "problem" and e["pid"] == r["pid"]]
    for e in events:
        if e["cat"] == "problem" and e["pid"] == r["pid"]:
            assert r["ts"] <= e["ts"] <= end and e["ph"] == "i", e
    shown = [k["name"] + ("<" + k["args"]["input"] if "input" in k["args"]
                          else "") for k in kids]
    lines.append("|".join([r["name"], str(r["args"].get("exit_status", "-")),
                           " ".join(shown), " ".join(problems)]))
assert all(e["pid"] in pids for e in events), "an event of no run"
print("\n".join(sorted(lines)))
)";

run_options python_options() {
  run_options opts = host_program_options(VELK_PYTHON);
  // A generous limit, since the script scans every event once for each run.
  opts.timeout_seconds = 120;
  return opts;
}

} // namespace

std::vector<std::string> check_trace(sandbox& box, const std::string& path) {
  box.write_file(box.root() + "/check_trace.py", check_script);
  run_result r =
      box.run({box.root() + "/check_trace.py", path}, python_options());
  EXPECT_EQ(r.exit_status, 0) << r.err;
  // An empty result makes the caller's comparison fail too, instead of parsing what a failed
  // script printed.
  if (r.exit_status != 0)
    return {};
  std::vector<std::string> lines = lines_of(r.out);
  // Drops empty lines, such as the lone newline printed for a trace with no run, so that trace
  // gives an empty vector.
  std::erase(lines, "");
  return lines;
}

run_result run_summary(sandbox& box, const std::vector<std::string>& args) {
  std::vector<std::string> full = {box.prefix() +
                                   "/share/velk/velk-trace-summary"};
  full.insert(full.end(), args.begin(), args.end());
  return box.run(full, python_options());
}

} // namespace velk::test
