// End-to-end cases of command-line processing.
#include "tests/e2e/harness.h"
#include "tests/lib/configured.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velk::test {
namespace {

constexpr const char* terminated = "compilation terminated.\n";

TEST(CommandLine, DumpOptionsPrintAndExitWhateverFollows) {
  sandbox box;
  struct {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"-dumpversion"}, configured::version + "\n"},
      {{"-dumpfullversion", "-frobnicate", "x.c"}, configured::version + "\n"},
      {{"-dumpmachine", "-o", "x.c", "x.c"}, configured::target + "\n"},
  };
  for (const auto& c : cases) {
    run_result r = box.run(c.args);
    EXPECT_EQ(r.exit_status, 0) << c.args[0];
    EXPECT_EQ(r.out, c.out) << c.args[0];
    EXPECT_EQ(r.err, "") << c.args[0];
  }
}

TEST(CommandLine, FatalErrors) {
  sandbox box;
  box.write_file("a.c", "int x;\n");
  struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"-o", "a.c", "a.c"},
       "velk++: fatal error: input file 'a.c' is the same as output file\n"},
      {{"-o", "./a.c", "a.c"},
       "velk++: fatal error: input file 'a.c' is the same as output file\n"},
      {{"-o", "", "a.c"},
       "velk++: fatal error: output filename may not be empty\n"},
      {{"-save-temps=other", "a.c"},
       "velk++: fatal error: '-save-temps=other' is an unknown "
       "'-save-temps' option\n"},
  };
  for (const auto& c : cases) {
    run_result r = box.run(c.args);
    EXPECT_EQ(r.exit_status, 1) << c.args[0];
    EXPECT_EQ(r.err, c.err + terminated) << c.args[0];
  }
  // The output may be standard output or the null device.
  for (const char* output : {"-", "/dev/null"}) {
    run_result r = box.run({"-o", output, "a.c"});
    EXPECT_EQ(r.exit_status, 0) << output;
    EXPECT_EQ(r.err, "") << output;
  }
}

// The check is for regular files: reading the null device and writing
// standard output (there the null device too), or an output that is a link
// to the device an input is, conflict with nothing.
TEST(CommandLine, InputAndOutputThatAreTheSameDeviceAreAccepted) {
  sandbox box;
  ASSERT_EQ(symlink("/dev/null", (box.work() + "/sink.o").c_str()), 0);
  const std::vector<std::string> cases[] = {
      {"-x", "c++", "-c", "/dev/null", "-o", "/dev/stdout"},
      {"-x", "c++", "-E", "/dev/null", "-o", "/dev/stdout"},
      {"-x", "c++", "-c", "/dev/null", "-o", "sink.o"},
  };
  for (const std::vector<std::string>& args : cases) {
    SCOPED_TRACE(args[2] + " " + args.back());
    run_result r = box.run(args, {.stdout_file = "/dev/null"});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(r.calls.empty());
  }
  struct stat link_status;
  ASSERT_EQ(lstat((box.work() + "/sink.o").c_str(), &link_status), 0);
  EXPECT_TRUE(S_ISLNK(link_status.st_mode));
}

// The output is the same file as an input however it is named: through a
// symbolic link or a hard link the input would be overwritten.
TEST(CommandLine, OutputThatIsAnInputUnderAnotherNameIsRefused) {
  sandbox box;
  box.write_file("src.cc", "int x;\n");
  ASSERT_EQ(symlink("src.cc", (box.work() + "/sym.cc").c_str()), 0);
  ASSERT_EQ(
      link((box.work() + "/src.cc").c_str(), (box.work() + "/hard.cc").c_str()),
      0);
  for (const char* output : {"sym.cc", "hard.cc"}) {
    run_result r = box.run({"-c", "src.cc", "-o", output});
    EXPECT_EQ(r.exit_status, 1) << output;
    EXPECT_EQ(r.err, std::string("velk++: fatal error: input file 'src.cc' is "
                                 "the same as output file\n") +
                         terminated)
        << output;
    EXPECT_TRUE(r.calls.empty()) << output;
    EXPECT_EQ(box.read_file("src.cc"), "int x;\n") << output;
  }
  // A name that is neither input nor output yet is the same file as itself.
  run_result same = box.run({"-c", "gone.cc", "-o", "gone.cc"});
  EXPECT_EQ(same.exit_status, 1);
  EXPECT_EQ(same.err, std::string("velk++: fatal error: input file 'gone.cc' "
                                  "is the same as output file\n") +
                          terminated);
  // A different file of the same content is no obstacle.
  box.write_file("copy.cc", "int x;\n");
  run_result r = box.run({"-c", "src.cc", "-o", "copy.cc"});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(box.read_file("copy.cc"), "standin output of as\n");
  EXPECT_EQ(box.read_file("src.cc"), "int x;\n");
}

TEST(CommandLine, WarningsAndErrorsThatLetTheRunGoOn) {
  sandbox box;
  box.write_file("a.c", "int x;\n");
  struct {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{"-c", "a.c", "-x", "c"},
       0,
       "velk++: warning: '-x c' after last input file has no effect\n"},
      {{"-c", "a.c", "-x", "none"}, 0, ""},
      // When linking, the libraries the C++ driver adds are inputs after
      // the -x, so the language does reach an input.
      {{"a.c", "-x", "c"}, 0, ""},
      {{"-x", "c", "a.c"}, 0, ""},
      {{"-foffload=nvptx-none", "a.c"},
       1,
       "velk++: error: VELK is not configured to support 'nvptx-none' as "
       "'-foffload=' argument\n"
       "velk++: note: valid '-foffload=' arguments are: default disable\n"},
      {{"-foffload=defaul", "a.c"},
       1,
       "velk++: error: VELK is not configured to support 'defaul' as "
       "'-foffload=' argument\n"
       "velk++: note: valid '-foffload=' arguments are: default disable; "
       "did you mean 'default'?\n"},
      {{"-foffload=disable", "-foffload=default", "a.c"}, 0, ""},
      {{"-foffload-options=-O2", "a.c"}, 0, ""},
      {{"-foffload-options=nvptx", "a.c"},
       1,
       "velk++: error: '='options missing after "
       "'-foffload-options='target\n"},
      {{"-frobnicate", "a.c"},
       1,
       "velk++: error: unrecognized command-line option '-frobnicate'\n"},
      {{"-Wnoall", "a.c"},
       1,
       "velk++: error: unrecognized command-line option '-Wnoall'; did you "
       "mean '-Wno-all'?\n"},
      // Options of the compilers proper are passed on, not reported.
      {{"-Wall", "-O2", "-std=c++17", "-Wno-frobnicate", "a.c"}, 0, ""},
      // The driver refuses some options of the compilers proper.
      {{"-quiet", "a.c"},
       1,
       "velk++: error: unrecognized command-line option '-quiet'\n"},
  };
  for (const auto& c : cases) {
    run_result r = box.run(c.args);
    EXPECT_EQ(r.exit_status, c.status) << c.args[0];
    EXPECT_EQ(r.err, c.err) << c.args[0];
  }
}

// A hint never names an option that would be refused in its turn: one the
// table disables or the driver rejects.  Whatever is proposed instead is
// accepted.
TEST(CommandLine, HintsNameOnlyAcceptedOptions) {
  sandbox box;
  box.write_file("a.c", "int x;\n");
  for (const char* typed : {"-stdlib=libstdc++", "-stdlib=libc++",
                            "-fkeep-inline-dllexpor", "-quiett", "-versio"}) {
    run_result r = box.run({typed, "-c", "a.c"});
    EXPECT_EQ(r.exit_status, 1) << typed;
    const std::string start =
        std::string("velk++: error: unrecognized command-line option '") +
        typed + "'";
    ASSERT_EQ(r.err.substr(0, start.size()), start) << r.err;
    const std::string mean = "; did you mean '";
    if (r.err.size() == start.size() + 1)
      continue; // no hint
    ASSERT_EQ(r.err.substr(start.size(), mean.size()), mean) << r.err;
    std::string hint = r.err.substr(start.size() + mean.size());
    hint = hint.substr(0, hint.find('\''));
    for (const char* refused :
         {"-stdlib=", "-fkeep-inline-dllexport", "-quiet", "-version"})
      EXPECT_NE(hint.rfind(refused, 0), 0u) << typed << " -> " << hint;
    run_result again = box.run({hint, "-c", "a.c"});
    EXPECT_EQ(again.err.find("error"), std::string::npos)
        << typed << " -> " << hint << ": " << again.err;
  }
}

TEST(CommandLine, CompletionPrintsMatchesAndSucceeds) {
  sandbox box;
  run_result r = box.run({"--completion=-fdiagnostics-color=a", "-frobnicate"});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, "-fdiagnostics-color=always\n-fdiagnostics-color=auto\n");
}

// A query whose answer cannot be written fails, naming the cause, whether
// the write itself or the final flush fails.
TEST(CommandLine, QueriesFailWhenStandardOutputFails) {
  sandbox box;
  const std::string full = "/dev/full", closed = "";
  const std::string no_space =
      "velk++: error: cannot write to standard output: No space left on "
      "device\n";
  const std::string bad_descriptor =
      "velk++: error: cannot write to standard output: Bad file descriptor\n";
  struct {
    std::vector<std::string> args;
    std::string stdout_file;
    std::string err;
  } cases[] = {
      {{"-dumpversion"}, full, no_space},
      {{"-dumpfullversion"}, closed, bad_descriptor},
      {{"-dumpmachine"}, closed, bad_descriptor},
      {{"-dumpmachine"}, full, no_space},
      {{"--completion=-fdiagnostics-color=a"}, full, no_space},
      // Long enough to fill the buffer: the writes themselves fail.
      {{"--completion=-f"}, full, no_space},
      {{"--completion=-f"}, closed, bad_descriptor},
  };
  for (const auto& c : cases) {
    run_result r = box.run(c.args, {.stdout_file = c.stdout_file});
    EXPECT_EQ(r.exit_status, 1) << c.args[0] << " " << c.stdout_file;
    EXPECT_EQ(r.err, c.err) << c.args[0] << " " << c.stdout_file;
  }
  // Nothing to write: a closed standard output is no failure.
  box.write_file("a.cc");
  run_result r = box.run({"-c", "a.cc"}, {.stdout_file = closed});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  r = box.run({"--completion=-fno-such-option"}, {.stdout_file = full});
  EXPECT_EQ(r.exit_status, 0) << r.err;
}

// Long search lists: many -B options after a long COMPILER_PATH, and a -B
// path of many "x/../" pieces, are handled in linear time (the run would
// take minutes were each insertion to walk the list).
TEST(CommandLine, LongSearchListsStayCheap) {
  sandbox box;
  box.write_file("a.cc");
  // Shown, not run: the search list exported to the compiler would exceed
  // the system's limit on the length of one environment string.
  std::vector<std::string> args = {"-###", "-c", "a.cc"};
  for (int i = 0; i < 40000; ++i)
    args.push_back("-B/b/" + std::to_string(i));
  std::string dot_dots = "-B/nonexistent";
  for (int i = 0; i < 20000; ++i)
    dot_dots += "/x/..";
  args.push_back(dot_dots + "/");
  // The limit only stops a runaway run (sanitizer builds on a loaded
  // machine are slow); how fast the lists are built is the benchmarks'
  // business.
  run_result r =
      box.run(args, {.env = {{"COMPILER_PATH", std::string(100000, ':')}},
                     .timeout_seconds = 500});
  EXPECT_EQ(r.term_signal, 0);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err.find("error"), std::string::npos) << r.err.substr(0, 500);
}

// Many unrecognised options, each with the same hint as alone (the run
// would take minutes were every distance computed in full).
TEST(CommandLine, ManyUnrecognizedOptionsStayCheap) {
  sandbox box;
  box.write_file("a.cc");
  std::vector<std::string> args = {"-c", "a.cc"};
  std::string expected;
  for (int i = 0; i < 3000; ++i) {
    std::string name = "-fno-frobnicate-" + std::to_string(i) + "-";
    while (name.size() < 60)
      name += static_cast<char>('a' + (name.size() * 7 + i) % 26);
    args.push_back(name);
    expected +=
        "velk++: error: unrecognized command-line option '" + name + "'\n";
    if (i % 1000 == 0) {
      args.push_back("-Wnoall");
      expected += "velk++: error: unrecognized command-line option "
                  "'-Wnoall'; did you mean '-Wno-all'?\n";
    }
  }
  // The limit only stops a runaway run, as above.
  run_result r = box.run(args, {.timeout_seconds = 500});
  EXPECT_EQ(r.term_signal, 0);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err, expected);
}

TEST(CommandLine, HostileArgumentsNeverCrash) {
  sandbox box;
  std::string long_option = "-f" + std::string(65536, 'x');
  run_result r = box.run(
      {"", "-", "-\x1b[31mred", long_option, "\xff\xfe.c", "--", "-Wl,", "-l"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.term_signal, 0);
  // Escape bytes from the command line never reach the terminal.
  EXPECT_EQ(r.err.find('\x1b'), std::string::npos);
  EXPECT_NE(r.err.find("unrecognized command-line option '-\\x1b[31mred'"),
            std::string::npos)
      << r.err;
}

} // namespace
} // namespace velk::test
