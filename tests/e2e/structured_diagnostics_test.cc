// End-to-end cases of -fdiagnostics-format=: the driver writes its own
// diagnostics as JSON or SARIF (read back with python's json module) and
// still hands the option to the compiler.
#include "tests/e2e/harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace velk::test {
namespace {

// One line per diagnostic, "<kind or level>|<message>", whichever of the
// two formats the document is in; fails on anything that is not one.
constexpr const char* summary_script = R"(import json, sys
d = json.load(open(sys.argv[1], encoding="utf-8"))
if isinstance(d, list):
    for x in d:
        print(x["kind"] + "|" + x["message"])
else:
    assert d["version"] == "2.1.0"
    run = d["runs"][0]
    assert run["tool"]["driver"]["name"] == "velk++"
    print("successful" if run["invocations"][0]["executionSuccessful"]
          else "failed")
    for x in run["results"]:
        print(x["level"] + "|" + x["message"]["text"])
)";

std::string summary(sandbox& box, const std::string& path) {
  box.write_file(box.root() + "/summary.py", summary_script);
  run_result r =
      run_host_program(box, VELK_PYTHON, {box.root() + "/summary.py", path});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  return r.out;
}

const std::string misspelt =
    "unrecognized command-line option '-fomit-frame-ponter'; did you mean "
    "'-fomit-frame-pointer'?";

// On standard error the document replaces the text, the notices that would
// break it ("compilation terminated.") included.
TEST(StructuredDiagnostics, DocumentOnStandardError) {
  struct {
    std::vector<std::string> args;
    int status;
    std::string expected;
  } cases[] = {
      {{"-fdiagnostics-format=sarif-stderr", "-fomit-frame-ponter", "-c",
        "a.cc"},
       1,
       "failed\nerror|" + misspelt + "\n"},
      {{"-fdiagnostics-format=json-stderr", "-fomit-frame-ponter", "-c",
        "a.cc"},
       1,
       "error|" + misspelt + "\n"},
      {{"-fdiagnostics-format=json", "-pipe", "-save-temps", "-c", "a.cc"},
       0,
       "warning|'-pipe' ignored because '-save-temps' specified\n"},
      {{"-fdiagnostics-format=sarif-stderr"},
       1,
       "failed\nerror|no input files\n"},
      // The last format given holds.
      {{"-fdiagnostics-format=json-file", "-fdiagnostics-format=sarif-stderr",
        "-x"},
       1,
       "failed\nerror|missing argument to '-x'\nerror|no input files\n"},
  };
  for (const auto& c : cases) {
    sandbox box;
    box.write_file("a.cc", "int x;\n");
    run_result r = box.run(c.args);
    EXPECT_EQ(r.exit_status, c.status) << c.args[0];
    EXPECT_EQ(r.err.find("compilation terminated"), std::string::npos);
    box.write_file(box.root() + "/stderr.json", r.err);
    EXPECT_EQ(summary(box, box.root() + "/stderr.json"), c.expected)
        << c.args[0] << "\n"
        << r.err;
    for (const std::string& name : box.list_dir("."))
      EXPECT_EQ(name.find(".driver."), std::string::npos) << name;
  }
}

// A run with nothing to report writes no document of its own: standard
// error holds only what the compiler says, and the compiler is still given
// the option.
TEST(StructuredDiagnostics, CleanRunLeavesStandardErrorToTheCompiler) {
  sandbox box;
  box.write_file("a.cc", "int x;\n");
  box.set_behaviour("tarn1xx", {.err = "{\"compiler\": 1}\n"});
  run_result r = box.run({"-fdiagnostics-format=sarif-stderr", "-c", "a.cc"});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err, "{\"compiler\": 1}\n");
  ASSERT_FALSE(r.calls.empty());
  const auto& args = r.calls.front().args;
  EXPECT_NE(
      std::find(args.begin(), args.end(), "-fdiagnostics-format=sarif-stderr"),
      args.end())
      << r.calls.front().joined_args();
}

// The file forms write "<base>.driver.json" or ".sarif", the base being the
// dump base name or the main input's name; the compiler's own document,
// named after its dump base, is another file (unless another input is
// itself named "<base>.driver").  The file is
// written on every run, empty when there was nothing to say.
TEST(StructuredDiagnostics, FileForms) {
  struct {
    std::vector<std::string> args;
    std::string file, expected;
    std::string err = ""; // the notices still go to standard error
  } cases[] = {
      {{"-fdiagnostics-format=json-file", "-fomit-frame-ponter", "-c",
        "src/a.cc"},
       "a.cc.driver.json",
       "error|" + misspelt + "\n"},
      {{"-fdiagnostics-format=sarif-file", "-c", "src/a.cc"},
       "a.cc.driver.sarif",
       "successful\n"},
      {{"-fdiagnostics-format=json-file", "-dumpbase", "run7", "-c", "src/a.cc",
        "-fomit-frame-ponter"},
       "run7.driver.json",
       "error|" + misspelt + "\n"},
      {{"-fdiagnostics-format=sarif-file"},
       "velk++.driver.sarif",
       "failed\nerror|no input files\n",
       "compilation terminated.\n"},
  };
  for (const auto& c : cases) {
    sandbox box;
    box.write_file("src/a.cc", "int x;\n");
    run_result r = box.run(c.args);
    EXPECT_EQ(r.err, c.err) << c.file;
    EXPECT_TRUE(box.exists(c.file)) << c.file;
    EXPECT_EQ(summary(box, box.work() + "/" + c.file), c.expected) << c.file;
    for (const std::string& name : box.list_dir("."))
      EXPECT_TRUE(name == "src" || name == c.file || name == "a.o") << name;
  }
}

// A FIFO or a link already at the file's name is replaced, never written
// through (a FIFO would block the run); a folder that cannot take the file
// gets a plain-text error.
TEST(StructuredDiagnostics, FileFormsReplaceWhatHoldsTheName) {
  sandbox box;
  box.write_file("a.cc", "int x;\n");
  ASSERT_EQ(mkfifo((box.work() + "/a.cc.driver.json").c_str(), 0600), 0);
  box.write_file(box.root() + "/target", "keep");
  ASSERT_EQ(symlink((box.root() + "/target").c_str(),
                    (box.work() + "/a.cc.driver.sarif").c_str()),
            0);
  run_result r = box.run({"-fdiagnostics-format=json-file", "-c", "a.cc"},
                         {.timeout_seconds = 10});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(summary(box, box.work() + "/a.cc.driver.json"), "");
  r = box.run({"-fdiagnostics-format=sarif-file", "-c", "a.cc"});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(box.read_file(box.root() + "/target"), "keep");
  EXPECT_EQ(summary(box, box.work() + "/a.cc.driver.sarif"), "successful\n");

  r = box.run({"-fdiagnostics-format=json-file", "-dumpbase",
               box.root() + "/no/such/dir/x", "-c", "a.cc"});
  EXPECT_EQ(r.err.find("velk++: error: cannot write diagnostics to '" +
                       box.root() + "/no/such/dir/x.driver.json': "),
            0u)
      << r.err;
}

} // namespace
} // namespace velk::test
