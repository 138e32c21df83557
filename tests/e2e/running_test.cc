// End-to-end cases of running the commands for real with the stand-in
// toolchain: how they are shown, how their failures end the run, and what
// the run leaves behind.
#include "tests/e2e/harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace velk::test {
namespace {

// -### shows each argument so that a shell reads it back unchanged.
TEST(Running, ShownArgumentsAreQuotedForTheShell) {
  sandbox box;
  box.write_file("a.cc", "\n");
  run_result r = box.run({"-###", "-c", "a.cc", "-DA=b c", "-DB=$HOME",
                          "-DC=`id`", "-DD=\"\\", "-I", "", "-Iplain"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_TRUE(r.calls.empty());
  std::string compile;
  for (const std::string& line : lines_of(r.err))
    if (line.find("/tarn1xx ") != std::string::npos)
      compile = line;
  for (const char* shown :
       {" -D \"A=b c\" ", " -D \"B=\\$HOME\" ", " -D \"C=\\`id\\`\" ",
        " -D \"D=\\\"\\\\\" ", " -I \"\" ", " -I plain "})
    EXPECT_NE(compile.find(shown), std::string::npos) << shown << "\n"
                                                      << compile;
}

// Under -v a piped group is shown one command a line, each line but the
// last ending in "|"; each group is preceded by the switches handed to it.
TEST(Running, VerbosePipeShowsTheGroupOnTwoLines) {
  sandbox box;
  box.write_file("a.cc", "\n");
  run_result r = box.run({"-v", "-pipe", "-c", "a.cc"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  // Both ran, concurrently.
  std::vector<std::string> programs = r.programs();
  std::sort(programs.begin(), programs.end());
  EXPECT_EQ(programs, (std::vector<std::string>{"as", "tarn1xx"}));
  std::vector<std::string> lines = lines_of(r.err);
  std::size_t compile = 0;
  while (compile < lines.size() &&
         lines[compile].find("/tarn1xx ") == std::string::npos)
    ++compile;
  ASSERT_LT(compile + 1, lines.size()) << r.err;
  EXPECT_TRUE(lines[compile - 1].starts_with("SHEAF_VELK_OPTIONS='-v' "))
      << lines[compile - 1];
  EXPECT_TRUE(lines[compile].ends_with(" -o - |")) << lines[compile];
  EXPECT_TRUE(lines[compile + 1].starts_with(" "));
  EXPECT_NE(lines[compile + 1].find("/as "), std::string::npos)
      << lines[compile + 1];
  EXPECT_TRUE(lines[compile + 1].ends_with(" -o a.o")) << lines[compile + 1];
}

// A tool ended by a signal: stopped on purpose is a fatal error, a crash is
// an internal error; either way the run leaves nothing behind.
TEST(Running, ToolEndedBySignal) {
  struct {
    const char* program;
    int signal_number;
    int status;
    std::string message;
  } cases[] = {
      {"tarn1xx", SIGKILL, 1,
       "velk++: fatal error: Killed signal terminated program tarn1xx\n"
       "compilation terminated.\n"},
      {"tarn1xx", SIGSEGV, 4,
       "velk++: internal compiler error: Segmentation fault signal "
       "terminated program tarn1xx\n"},
      {"as", SIGKILL, 1,
       "velk++: fatal error: Killed signal terminated program as\n"
       "compilation terminated.\n"},
      {"as", SIGSEGV, 4,
       "velk++: internal compiler error: Segmentation fault signal "
       "terminated program as\n"},
  };
  for (const auto& c : cases) {
    sandbox box;
    box.write_file("a.cc", "\n");
    tool_behaviour dies;
    dies.signal_number = c.signal_number;
    box.set_behaviour(c.program, dies);
    run_result r = box.run({"-c", "a.cc", "-o", "x.o"});
    const std::string what =
        std::string(c.program) + " " + std::to_string(c.signal_number);
    EXPECT_EQ(r.exit_status, c.status) << what;
    EXPECT_TRUE(r.err.starts_with(c.message)) << what << "\n" << r.err;
    EXPECT_EQ(box.list_dir(box.work()), std::vector<std::string>{"a.cc"})
        << what;
    EXPECT_TRUE(box.list_dir(box.tmp()).empty()) << what;
  }
}

TEST(Running, ExitStatusOfAFailingTool) {
  sandbox box;
  box.write_file("a.cc", "\n");
  tool_behaviour three;
  three.exit_status = 3;
  box.set_behaviour("tarn1xx", three);
  EXPECT_EQ(box.run({"-c", "a.cc"}).exit_status, 1);
  EXPECT_EQ(box.run({"-pass-exit-codes", "-c", "a.cc"}).exit_status, 3);
  EXPECT_EQ(box.list_dir(box.work()), std::vector<std::string>{"a.cc"});
  EXPECT_TRUE(box.list_dir(box.tmp()).empty());
  // Of two failing tools the higher status wins, whichever failed last.
  box.write_file("b.s", "\n");
  tool_behaviour five;
  five.exit_status = 5;
  box.set_behaviour("as", five);
  for (const char* first : {"a.cc", "b.s"}) {
    const std::string second = first == std::string("a.cc") ? "b.s" : "a.cc";
    EXPECT_EQ(box.run({"-pass-exit-codes", "-c", first, second}).exit_status, 5)
        << first;
  }
}

// -wrapper runs each command through a program found on PATH, with its
// options first.
TEST(Running, WrapperFoundThroughPath) {
  sandbox box;
  box.write_file("a.cc", "\n");
  box.write_file("wrappers/.keep");
  ASSERT_EQ(symlink((box.exec_dir() + "/tarn1xx").c_str(),
                    (box.work() + "/wrappers/wrap").c_str()),
            0);
  run_options opts;
  opts.env["PATH"] = box.work() + "/wrappers:/usr/bin:/bin";
  run_result r = box.run({"-wrapper", "wrap,--opt", "-c", "a.cc"}, opts);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  ASSERT_EQ(r.programs(), (std::vector<std::string>{"wrap", "wrap"}));
  EXPECT_EQ(r.calls[0].args.at(0), "--opt");
  EXPECT_TRUE(r.calls[0].args.at(1).starts_with(box.prefix() + "/"));
  EXPECT_TRUE(r.calls[0].args.at(1).ends_with("/tarn1xx"));
  EXPECT_TRUE(r.calls[1].args.at(1).ends_with("/as")) << r.calls[1].args[1];
}

// -freport-bug: a compiler that ends with status 4 each time is run again
// to reproduce the crash, and the preprocessed source is kept for a report.
TEST(Running, ReportBugKeepsTheReproducedCrash) {
  sandbox box;
  box.write_file("a.cc", "int a;\n");
  tool_behaviour crash;
  crash.exit_status = 4;
  crash.err = "crashed\n";
  crash.unless_arg = "-E";
  box.set_behaviour("tarn1xx", crash);
  run_result r = box.run({"-freport-bug", "-c", "a.cc"});
  EXPECT_EQ(r.exit_status, 1);
  // The first run, three attempts and the preprocessing.
  EXPECT_EQ(r.programs(), std::vector<std::string>(5, "tarn1xx"));
  const std::string intro = "Preprocessed source stored into ";
  const std::size_t at = r.err.find(intro);
  ASSERT_NE(at, std::string::npos) << r.err;
  const std::size_t end = r.err.find(" file, please attach", at);
  ASSERT_NE(end, std::string::npos) << r.err;
  const std::string report =
      r.err.substr(at + intro.size(), end - at - intro.size());
  EXPECT_TRUE(report.starts_with(box.tmp() + "/")) << report;
  const std::string text = box.read_file(report);
  // The compiler's messages as comments, the command, the preprocessed
  // source.
  EXPECT_NE(text.find("\n// crashed\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\n// " + box.prefix()), std::string::npos) << text;
  EXPECT_NE(text.find("\nint a;\n"), std::string::npos) << text;
  // The report is all that is left.
  EXPECT_EQ(box.list_dir(box.tmp()).size(), 1u);
  EXPECT_EQ(box.list_dir(box.work()), std::vector<std::string>{"a.cc"});
}

// -fcompare-debug compares the final instruction dumps of both
// compilations: alike they pass in silence, different they fail the input
// and its object is removed.
TEST(Running, CompareDebugDumps) {
  struct {
    const char* name;
    tool_behaviour compiler;
    int status;
    std::string err;
    std::vector<std::string> left;
  } cases[] = {
      {"alike", {.dump = "insns\n"}, 0, "", {"a.cc", "x.o"}},
      {"different",
       {.dump = "insns\n", .unless_arg = "-fcompare-debug-second"},
       1,
       "velk++: error: a.cc: '-fcompare-debug' failure (length)\n",
       {"a.cc"}},
  };
  for (const auto& c : cases) {
    sandbox box;
    box.write_file("a.cc", "\n");
    box.set_behaviour("tarn1xx", c.compiler);
    run_result r = box.run({"-fcompare-debug", "-c", "a.cc", "-o", "x.o"});
    EXPECT_EQ(r.exit_status, c.status) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
    EXPECT_EQ(r.programs(),
              (std::vector<std::string>{"tarn1xx", "as", "tarn1xx"}))
        << c.name;
    EXPECT_EQ(box.list_dir(box.work()), c.left) << c.name;
    EXPECT_TRUE(box.list_dir(box.tmp()).empty()) << c.name;
  }
}

// The text of -fcompare-debug= and VELK_COMPARE_DEBUG is one option of the
// second compilation, taken literally: never spec code, never an internal
// error.  An option that leaves nothing to compare is the user's error.
TEST(Running, CompareDebugOptionIsTheUsersText) {
  tool_behaviour dumping{.dump = "insns\n"};
  struct {
    std::string text;
    bool from_environment;
    std::string passed; // joined into the second compilation's arguments
  } literal[] = {
      {"-DPCT=100%", false, " -D PCT=100% "},
      {"-O%:getenv(HOME x)", false, " -O%:getenv(HOME x) "},
      {"-O1 -g", false, " -O1 -g -w "},
      {"-O%b", true, " -O%b "},
      {"-I\\x|y", true, " -I \\x|y "},
  };
  for (const auto& c : literal) {
    sandbox box;
    box.write_file("a.cc", "\n");
    box.set_behaviour("tarn1xx", dumping);
    run_options opts;
    std::vector<std::string> args = {"-c", "a.cc"};
    if (c.from_environment)
      opts.env["VELK_COMPARE_DEBUG"] = c.text;
    else
      args.push_back("-fcompare-debug=" + c.text);
    run_result r = box.run(args, opts);
    EXPECT_EQ(r.exit_status, 0) << c.text << "\n" << r.err;
    EXPECT_EQ(r.err, "") << c.text;
    ASSERT_EQ(r.programs(),
              (std::vector<std::string>{"tarn1xx", "as", "tarn1xx"}))
        << c.text;
    EXPECT_NE((" " + r.calls[2].joined_args() + " ").find(c.passed),
              std::string::npos)
        << c.text << ": " << r.calls[2].joined_args();
  }

  // Options that make the second compilation write no dump, or the first
  // one's: an error naming the option, the input's object removed.
  struct {
    std::vector<std::string> args;
    std::string environment;
    std::string message;
  } refused[] = {
      {{"-fcompare-debug=-E"},
       "",
       "'-fcompare-debug=-E' makes the second "
       "compilation write no dump to compare"},
      {{"-fcompare-debug=-M"},
       "",
       "'-fcompare-debug=-M' makes the second "
       "compilation write no dump to compare"},
      {{"-fcompare-debug=-MM"},
       "",
       "'-fcompare-debug=-MM' makes the second "
       "compilation write no dump to compare"},
      {{"-fcompare-debug=-fsyntax-only"},
       "",
       "'-fcompare-debug=-fsyntax-only' makes the second compilation write "
       "no dump to compare"},
      {{},
       "-E",
       "'-fcompare-debug=-E' makes the second compilation write no "
       "dump to compare"},
      {{"-fdump-final-insns=d", "-fcompare-debug=-fdump-final-insns=d"},
       "",
       "'-fcompare-debug=-fdump-final-insns=d' makes both compilations write "
       "their dump to d"},
  };
  for (const auto& c : refused) {
    sandbox box;
    box.write_file("a.cc", "\n");
    box.set_behaviour("tarn1xx", dumping);
    run_options opts;
    if (!c.environment.empty())
      opts.env["VELK_COMPARE_DEBUG"] = c.environment;
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-c", "a.cc"});
    run_result r = box.run(args, opts);
    EXPECT_EQ(r.exit_status, 1) << c.message;
    EXPECT_EQ(r.err, "velk++: error: a.cc: " + c.message + "\n");
    EXPECT_FALSE(box.exists("a.o")) << c.message;
    EXPECT_TRUE(box.list_dir(box.tmp()).empty()) << c.message;
  }

  // Whatever else the text holds, the run ends without an internal error
  // and without debris.
  sandbox box;
  box.write_file("a.cc", "\n");
  box.set_behaviour("tarn1xx", dumping);
  for (const char* text : {"-",
                           "-o",
                           "-ox",
                           "-c",
                           "-S",
                           "-MD",
                           "-MFx",
                           "-fcompare-debug",
                           "-fcompare-debug=-E",
                           "-fcompare-debug-second",
                           "-fno-compare-debug",
                           "-save-temps",
                           "-x",
                           "-xc",
                           "-B",
                           "-specs=none",
                           "-fdump-final-insns=",
                           "-fdump-final-insns=.",
                           "-###",
                           "--help",
                           "-dumpspecs",
                           "-pipe",
                           "-time=t",
                           "-wrapper",
                           "-Wl,x",
                           "-%",
                           "-\\",
                           "-|",
                           "-x\nc",
                           "-%{",
                           "-}",
                           "-g",
                           "-gtoggle",
                           "-dumpbase",
                           "-dumpdir",
                           "x",
                           "%e"}) {
    for (bool from_environment : {false, true}) {
      run_options opts;
      std::vector<std::string> args = {"-c", "a.cc"};
      if (from_environment)
        opts.env["VELK_COMPARE_DEBUG"] = text;
      else
        args.push_back(std::string("-fcompare-debug=") + text);
      run_result r = box.run(args, opts);
      EXPECT_TRUE(r.exit_status == 0 || r.exit_status == 1)
          << text << " " << from_environment << ": " << r.exit_status << "\n"
          << r.err;
      EXPECT_EQ(r.err.find("internal compiler error"), std::string::npos)
          << text << " " << from_environment << "\n"
          << r.err;
      EXPECT_TRUE(box.list_dir(box.tmp()).empty())
          << text << " " << from_environment;
    }
  }
}

// A SIGINT the parent ignores stays ignored in the tools.
TEST(Running, IgnoredInterruptStaysIgnored) {
  sandbox box;
  box.write_file("a.cc", "\n");
  for (bool ignore : {true, false}) {
    run_options opts;
    opts.ignore_sigint = ignore;
    run_result r = box.run({"a.cc"}, opts);
    ASSERT_EQ(r.calls.size(), 3u);
    for (const tool_call& call : r.calls)
      EXPECT_EQ(call.sigint, ignore ? "ignored" : "default") << call.program;
    box.clear_calls();
  }
}

// A temporary file that cannot be made (here: TMPDIR so long that no name
// in it fits the system's limit on a path) is a fatal error naming the
// directory and the system's reason; nothing is left behind.
TEST(Running, TemporaryFileThatCannotBeMadeIsAFatalError) {
  sandbox box;
  box.write_file("a.cc", "\n");
  std::string dir = box.root() + "/t";
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  const std::size_t length = PATH_MAX - 4; // "/ccXXXXXX" passes the limit
  while (dir.size() < length) {
    dir += "/" + std::string(
                     std::min<std::size_t>(200, length - dir.size() - 1), 'd');
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0) << dir.size();
  }
  ASSERT_EQ(dir.size(), length);
  run_options opts;
  opts.env["TMPDIR"] = dir;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-c", "a.cc"},
        std::vector<std::string>{"a.cc", "-o", "prog"}}) {
    run_result r = box.run(args, opts);
    EXPECT_EQ(r.term_signal, 0);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err, "velk++: fatal error: cannot create temporary file in " +
                         dir +
                         "/: File name too long\ncompilation "
                         "terminated.\n");
    EXPECT_TRUE(r.calls.empty());
    EXPECT_EQ(box.list_dir(box.work()), std::vector<std::string>{"a.cc"});
    EXPECT_TRUE(box.list_dir(dir).empty());
  }
}

// What each kind of run leaves in the working and temporary directories.
TEST(Running, NoDebris) {
  struct {
    const char* name;
    std::vector<std::string> args;
    const char* program; // the tool given the behaviour below
    tool_behaviour behaviour;
    int send_signal = 0; // sent to the driver while the tool sleeps
    std::vector<std::string> left;
  } cases[] = {
      {"success", {"a.cc", "-o", "prog"}, "", {}, 0, {"a.cc", "prog"}},
      {"success -c", {"-c", "a.cc", "-o", "x.o"}, "", {}, 0, {"a.cc", "x.o"}},
      {"-save-temps",
       {"-save-temps", "a.cc", "-o", "prog"},
       "",
       {},
       0,
       {"a.cc", "prog", "prog-a.ii", "prog-a.o", "prog-a.s"}},
      {"failing compiler",
       {"-c", "a.cc", "-o", "x.o"},
       "tarn1xx",
       {.exit_status = 1},
       0,
       {"a.cc"}},
      {"failing assembler",
       {"-c", "a.cc", "-o", "x.o"},
       "as",
       {.exit_status = 1},
       0,
       {"a.cc"}},
      {"killed assembler",
       {"a.cc", "-o", "prog"},
       "as",
       {.signal_number = SIGKILL},
       0,
       {"a.cc"}},
      {"failing link", {"a.cc"}, "sheaf2", {.exit_status = 1}, 0, {"a.cc"}},
      {"SIGINT",
       {"-c", "a.cc", "-o", "x.o"},
       "as",
       {.sleep_ms = 1500},
       SIGINT,
       {"a.cc"}},
      {"SIGTERM",
       {"a.cc", "-o", "prog"},
       "sheaf2",
       {.sleep_ms = 1500},
       SIGTERM,
       {"a.cc"}},
  };
  for (const auto& c : cases) {
    sandbox box;
    box.write_file("a.cc", "\n");
    if (*c.program != '\0')
      box.set_behaviour(c.program, c.behaviour);
    run_options opts;
    opts.send_signal = c.send_signal;
    opts.signal_on_call = c.program;
    run_result r = box.run(c.args, opts);
    if (c.send_signal != 0)
      EXPECT_EQ(r.term_signal, c.send_signal) << c.name;
    EXPECT_EQ(box.list_dir(box.work()), c.left) << c.name;
    EXPECT_TRUE(box.list_dir(box.tmp()).empty()) << c.name;
  }
}

// True when no process of the group `group` is left, zombies included.
bool group_is_gone(int group) {
  return kill(-group, 0) != 0 && errno == ESRCH;
}

// A signal to the driver alone, as build tools and time-outs send it, while
// a program runs: the driver passes it on, waits for the program, deletes
// its files and ends by that signal.  Nothing of the run goes on, and
// nothing is left in the temporary directory.
TEST(Running, SignalToTheDriverAloneStopsItsProgramsFirst) {
  for (int signum : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
    for (const char* program : {"tarn1xx", "as"}) {
      const std::string name = std::string(strsignal(signum)) + " " + program;
      sandbox box;
      box.write_file("a.cc", "\n");
      box.set_behaviour(program, {.sleep_ms = 60000});
      background_process driver = box.start(
          {box.driver(), "-c", "a.cc", "-o", "x.o"}, box.root() + "/output");
      ASSERT_TRUE(box.wait_for_call(program)) << name;
      kill(driver.pid(), signum);
      const int status = driver.wait();
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signum)
          << name << ": " << status;
      EXPECT_TRUE(group_is_gone(driver.pid())) << name;
      EXPECT_EQ(box.list_dir(box.tmp()), std::vector<std::string>{}) << name;
      EXPECT_EQ(box.list_dir(box.work()), std::vector<std::string>{"a.cc"})
          << name;
    }
  }
}

// A temporary file is on the clean-up list from the moment it exists: a
// fatal error between its creation and the end of the command, or a
// response file that cannot be written whole (here because of the file
// size limit, which is no longer the driver's death), leaves nothing.
TEST(Running, TemporaryFilesCutShortAreDeleted) {
  sandbox box;
  box.write_file("a.cc", "\n");
  box.write_file("late.specs", "*tarn1_options:\n+ %u.o%:no-such-fn(x)\n");
  run_result r = box.run({"-specs=late.specs", "-c", "a.cc"});
  EXPECT_EQ(r.exit_status, 1) << r.err;
  EXPECT_NE(r.err.find("no-such-fn"), std::string::npos) << r.err;
  EXPECT_TRUE(r.calls.empty());
  EXPECT_EQ(box.list_dir(box.tmp()), std::vector<std::string>{});

  std::string includes;
  for (int i = 0; i < 2000; ++i)
    includes += "-I/some/rather/long/include/directory/number/" +
                std::to_string(i) + "\n";
  box.write_file("includes", includes);
  run_options opts;
  opts.file_size_limit = 32 * 1024;
  r = box.run({"@includes", "-c", "a.cc"}, opts);
  EXPECT_EQ(r.exit_status, 1) << r.term_signal;
  EXPECT_NE(r.err.find("fatal error: could not write to temporary response "
                       "file " +
                       box.tmp() + "/cc"),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(r.calls.empty());
  EXPECT_EQ(box.list_dir(box.tmp()), std::vector<std::string>{});
}

// A -time= report that reaches the file size limit: the failed write is an
// error, the compilation itself goes on, and nothing is left behind.
TEST(Running, TimeReportPastTheFileSizeLimitIsAFailedWrite) {
  sandbox box;
  box.write_file("a.cc", "\n");
  constexpr long limit = 64 * 1024;
  box.write_file("r.txt", std::string(limit, 'x'));
  box.set_behaviour("tarn1xx", {.busy_ms = 30});
  run_options opts;
  opts.file_size_limit = limit;
  run_result r = box.run({"-time=r.txt", "-c", "a.cc", "-o", "x.o"}, opts);
  EXPECT_EQ(r.exit_status, 1) << r.term_signal;
  EXPECT_EQ(r.err, "velk++: error: cannot write to 'r.txt': " +
                       std::string(strerror(EFBIG)) + "\n");
  EXPECT_EQ(r.programs(), (std::vector<std::string>{"tarn1xx", "as"}));
  EXPECT_EQ(box.read_file("r.txt").size(), static_cast<std::size_t>(limit));
  EXPECT_EQ(box.list_dir(box.tmp()), std::vector<std::string>{});
}

// The programs run get the three standard descriptors and nothing else:
// no file of the driver's (the -time= report) leaks into them, and when
// the driver was started with standard descriptors closed, no file of its
// own takes their place (the report would receive every message written
// to standard error).
TEST(Running, ProgramsGetOnlyTheStandardDescriptors) {
  const std::vector<int> standard = {0, 1, 2};
  struct {
    const char* name;
    std::vector<int> closed;
  } cases[] = {
      {"all open", {}},
      {"standard error closed", {2}},
      {"all closed", {0, 1, 2}},
  };
  for (const auto& c : cases) {
    sandbox box;
    box.write_file("a.cc", "\n");
    box.set_behaviour("tarn1xx", {.busy_ms = 30, .err = "compiler says\n"});
    run_options opts;
    opts.closed = c.closed;
    run_result r = box.run({"-time=r.txt", "-c", "a.cc", "-o", "x.o"}, opts);
    EXPECT_EQ(r.exit_status, 0) << c.name;
    ASSERT_EQ(r.programs(), (std::vector<std::string>{"tarn1xx", "as"}))
        << c.name;
    for (const tool_call& call : r.calls)
      EXPECT_EQ(call.fds, standard) << c.name << " " << call.program;
    const std::string report = box.read_file("r.txt");
    EXPECT_EQ(report.find("compiler says"), std::string::npos)
        << c.name << ": " << report;
    EXPECT_NE(report.find(" tarn1xx "), std::string::npos)
        << c.name << ": " << report;
  }
}

// A -wrapper program found on PATH that is a script without a "#!" line
// runs through the shell, as the exec functions that search PATH run it.
TEST(Running, WrapperScriptWithoutInterpreterLine) {
  sandbox box;
  box.write_file("a.cc", "\n");
  box.write_file(box.root() + "/bin/plainwrap",
                 "echo \"$@\" >> " + box.root() + "/wrapped\nexec \"$@\"\n");
  ASSERT_EQ(chmod((box.root() + "/bin/plainwrap").c_str(), 0755), 0);
  run_options opts;
  opts.env["PATH"] = box.root() + "/bin:/usr/bin:/bin";
  run_result r = box.run({"-wrapper", "plainwrap", "-c", "a.cc"}, opts);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.programs(), (std::vector<std::string>{"tarn1xx", "as"}));
  const std::vector<std::string> wrapped =
      lines_of(box.read_file(box.root() + "/wrapped"));
  ASSERT_EQ(wrapped.size(), 2u);
  EXPECT_NE(wrapped[0].find("/tarn1xx "), std::string::npos) << wrapped[0];
  EXPECT_NE(wrapped[1].find("/as "), std::string::npos) << wrapped[1];
}

// Only a text runs through the shell: a program the system refuses that
// holds a NUL byte in its first block (a damaged program, an object for
// another machine) gives the system's error, and no line of it runs.
TEST(Running, BinaryThatCannotRunIsNoScript) {
  sandbox box;
  box.write_file("a.cc", "\n");
  const std::string marker = box.root() + "/ran";
  box.write_file(box.root() + "/bin/binwrap",
                 std::string("\x7f"
                             "ELF\x02\x01\x01\0\0\0\n",
                             11) +
                     "touch " + marker + "\n");
  ASSERT_EQ(chmod((box.root() + "/bin/binwrap").c_str(), 0755), 0);
  run_options opts;
  opts.env["PATH"] = box.root() + "/bin:/usr/bin:/bin";
  run_result r = box.run({"-wrapper", "binwrap", "-c", "a.cc"}, opts);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err, "velk++: fatal error: cannot execute 'binwrap': execvp: " +
                       std::string(strerror(ENOEXEC)) +
                       "\ncompilation terminated.\n");
  EXPECT_FALSE(box.exists(marker));
  EXPECT_TRUE(r.calls.empty());
  EXPECT_EQ(box.list_dir(box.work()), std::vector<std::string>{"a.cc"});
}

} // namespace
} // namespace velk::test

namespace velk::test {
namespace {

// An output on the failure list is deleted only once a program that could
// have written it was started: a run that ends before that (a fatal error
// while its command is built, -###, a program that cannot be executed, a
// signal while an earlier step runs) leaves the user's file as it was.
// Once its program has run, a failure or a signal still deletes it.
TEST(Running, OutputsNoProgramStartedAreKept) {
  const std::string late_asm = "*asm_options:\n+ %:include(no-such.spec)\n";
  const std::string late_cpp =
      "*cpp_unique_options:\n+ %:include(no-such.spec)\n";
  struct {
    const char* name;
    std::vector<std::string> args;
    std::string specs;   // written to user.specs and given with -specs=
    const char* program; // the tool given the behaviour below
    tool_behaviour behaviour;
    int send_signal; // sent to the driver when `program` is called
    std::vector<std::string> ran;
    bool kept; // whether "out" still holds "keep"
  } cases[] = {
      {"-### link, missing spec file",
       {"-###", "-fsanitize=address", "-static", "a.cc", "-o", "out"},
       "",
       "",
       {},
       0,
       {},
       true},
      {"link, missing spec file",
       {"-fsanitize=address", "-static", "a.cc", "-o", "out"},
       "",
       "",
       {},
       0,
       {"tarn1xx", "as"},
       true},
      {"-c, fatal error in the assembler's command",
       {"-c", "a.cc", "-o", "out"},
       late_asm,
       "",
       {},
       0,
       {"tarn1xx"},
       true},
      {"-pipe -c, fatal error in the assembler's command",
       {"-pipe", "-c", "a.cc", "-o", "out"},
       late_asm,
       "",
       {},
       0,
       {},
       true},
      {"-save-temps -c, fatal error in the assembler's command",
       {"-save-temps", "-c", "a.cc", "-o", "out"},
       late_asm,
       "",
       {},
       0,
       {"tarn1xx", "tarn1xx"},
       true},
      {"-E, fatal error in the command",
       {"-E", "a.cc", "-o", "out"},
       late_cpp,
       "",
       {},
       0,
       {},
       true},
      {"-S, %e in the command",
       {"-S", "a.cc", "-o", "out"},
       "*tarn1_options:\n+ %eno way\n",
       "",
       {},
       0,
       {},
       true},
      {"two inputs, missing -specs= file",
       {"-specs=no-such.specs", "a.cc", "b.cc", "-o", "out"},
       "",
       "",
       {},
       0,
       {},
       true},
      {"signal to the driver while the assembler runs",
       {"a.cc", "-o", "out"},
       "",
       "as",
       {.sleep_ms = 1500},
       SIGTERM,
       {"tarn1xx", "as"},
       true},
      // Outputs of a program that ran go.
      {"failing linker",
       {"a.cc", "-o", "out"},
       "",
       "sheaf2",
       {.exit_status = 1},
       0,
       {"tarn1xx", "as", "sheaf2"},
       false},
      {"failing assembler",
       {"-c", "a.cc", "-o", "out"},
       "",
       "as",
       {.exit_status = 1},
       0,
       {"tarn1xx", "as"},
       false},
      {"-pipe, failing assembler",
       {"-pipe", "-c", "a.cc", "-o", "out"},
       "",
       "as",
       {.exit_status = 1},
       0,
       {"tarn1xx", "as"},
       false},
      {"-E, failing compiler",
       {"-E", "a.cc", "-o", "out"},
       "",
       "tarn1xx",
       {.exit_status = 1},
       0,
       {"tarn1xx"},
       false},
      {"signal to the driver while the linker runs",
       {"a.cc", "-o", "out"},
       "",
       "sheaf2",
       {.sleep_ms = 1500},
       SIGTERM,
       {"tarn1xx", "as", "sheaf2"},
       false},
  };
  for (const auto& c : cases) {
    sandbox box;
    box.write_file("a.cc", "\n");
    box.write_file("b.cc", "\n");
    box.write_file("out", "keep\n");
    std::remove((box.prefix() + "/lib/velk/aarch64-portbld-freebsd14.3/"
                                "13.3.0/libsanitizer.spec")
                    .c_str());
    std::vector<std::string> args = c.args;
    if (!c.specs.empty()) {
      box.write_file("user.specs", c.specs);
      args.insert(args.begin(), "-specs=user.specs");
    }
    if (*c.program != '\0')
      box.set_behaviour(c.program, c.behaviour);
    run_options opts;
    opts.send_signal = c.send_signal;
    opts.signal_on_call = c.program;
    const run_result r = box.run(args, opts);
    if (c.send_signal != 0)
      EXPECT_EQ(r.term_signal, c.send_signal) << c.name;
    else if (c.args.front() != "-###")
      EXPECT_EQ(r.exit_status, 1) << c.name << ": " << r.err;
    // The stages of -pipe start together: their calls come in any order.
    std::vector<std::string> ran = r.programs();
    std::ranges::sort(ran);
    std::vector<std::string> expected = c.ran;
    std::ranges::sort(expected);
    EXPECT_EQ(ran, expected) << c.name << ": " << r.err;
    if (c.kept)
      EXPECT_EQ(box.exists("out") ? box.read_file("out") : "(gone)", "keep\n")
          << c.name << ": " << r.err;
    else
      EXPECT_FALSE(box.exists("out")) << c.name;
    EXPECT_TRUE(box.list_dir(box.tmp()).empty()) << c.name;
  }
}

// A linker that cannot be executed (here a damaged program) never wrote
// the program: the run fails and the old program stays.
TEST(Running, OutputOfAProgramThatCannotBeExecutedIsKept) {
  sandbox box;
  box.write_file("a.cc", "\n");
  box.write_file("out", "keep\n");
  const std::string linker = box.exec_dir() + "/sheaf2";
  ASSERT_EQ(std::remove(linker.c_str()), 0);
  box.write_file(linker, std::string("\x7f"
                                     "ELF\x02\x01\x01\0\0\0\n",
                                     11));
  ASSERT_EQ(chmod(linker.c_str(), 0755), 0);
  const run_result r = box.run({"a.cc", "-o", "out"});
  EXPECT_EQ(r.exit_status, 1) << r.err;
  EXPECT_NE(r.err.find("sheaf2"), std::string::npos) << r.err;
  EXPECT_EQ(box.read_file("out"), "keep\n");
  EXPECT_TRUE(box.list_dir(box.tmp()).empty());
}

} // namespace
} // namespace velk::test
