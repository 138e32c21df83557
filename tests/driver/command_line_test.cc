/*
 * Runs process_command on a given command line inside a forked child with a chosen environment and
 * argv[0], and checks what it left in the switch table, the input list, the three search-path
 * lists and a few settings. The child writes each table as text lines tagged S, I, E, F, C or V to
 * a pipe, and sends its diagnostics to a second pipe. The parent reads both, sorts the tagged
 * lines back into a processed record and keeps stderr as err. Each test runs one or more command
 * lines this way and compares the fields with expected strings.
 */
#include "driver/command_line.h"

#include "driver/exit_status.h"
#include "driver/run_state.h"
#include "options/decode.h"
#include "options/handle.h"
#include "specs/search_paths.h"
#include "specs/switches.h"
#include "tests/lib/configured.h"
#include "tests/lib/files.h"
#include "tests/lib/scratch.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velk {
namespace {

// Command-line processing fills process-wide tables, so every case runs in
// a child process, which writes what it found back as text.
struct processed {
  std::vector<std::string> switches; // "-name arg..." plus " [v]" / " [?]"
  std::vector<std::string> inputs;   // "name" or "name:language"
  // Each entry is a line of list_text, "prefix rule", where rule is the entry's
  // machine_suffix_rule as an integer.
  std::vector<std::string> exec, startfile, include;
  // Filled from the V lines of describe_settings, split at the first '='.
  std::map<std::string, std::string> settings;
  std::string err;
};

// Renders selected settings as name=value lines; three come from state, and report_failed_removals
// comes from the process-wide removal_report.
std::string describe_settings(const run_state& state) {
  const driver_settings& s = state.settings;
  std::ostringstream out;
  // Indexed by the save_temps value cast to int, so these names must follow that enumeration's
  // order.
  const char* modes[] = {"off", "cwd", "dumpdir", "obj"};
  out << "save_temps=" << modes[static_cast<int>(s.dump.save_temps)] << "\n";
  out << "overrides=" << s.dump.save_temps_overrides_dump_dir << "\n";
  out << "dumpdir=" << s.dump.user_dump_dir.value_or("(none)") << "\n";
  out << "pass_exit_codes=" << state.counters.pass_exit_codes << "\n";
  out << "report_failed_removals=" << removal_report.verbose << "\n";
  out << "assembler=";
  // Each argument is bracketed so that empty pieces stay visible: "-Wa,a,,b" and "-Wa," give
  // "[a][][b][]".
  for (const std::string& a : state.specs.interpreter.assembler_args)
    out << "[" << a << "]";
  out << "\n";
  return out.str();
}

// One line per entry in list order, for example "/usr/lib/velk/ 2".
std::string list_text(const search_path_list& list) {
  std::string out;
  for (const search_path_entry& e : list.entries())
    out += e.prefix + " " +
           std::to_string(static_cast<int>(e.machine_suffix_rule)) + "\n";
  return out;
}

// argv0 defaults to bin/velk++ under the configured prefix, because process_command locates the
// install tree from the program's path.
processed run_process_command(
    const std::vector<std::string>& args,
    const std::map<std::string, std::string>& env = {},
    const std::string& argv0 = test::configured::prefix + "/bin/velk++") {
  int out_pipe[2], err_pipe[2];
  EXPECT_EQ(pipe(out_pipe), 0);
  EXPECT_EQ(pipe(err_pipe), 0);
  pid_t pid = fork();
  if (pid == 0) {
    // Diagnostics printed by process_command go to the err pipe and end up in p.err.
    dup2(err_pipe[1], 2);
    // Clears every variable that feeds the search lists, so the host environment cannot leak into
    // the expected lists; env then sets only what the test wants.
    for (const char* v :
         {"COMPILER_PATH", "LIBRARY_PATH", "LPATH", "VELK_EXEC_PREFIX",
          "VELK_COMPARE_DEBUG", "VELK_ROOT", "BINUTILS_ROOT"})
      unsetenv(v);
    for (const auto& [k, v] : env)
      setenv(k.c_str(), v.c_str(), 1);
    std::vector<const char*> argv = {argv0.c_str()};
    for (const std::string& a : args)
      argv.push_back(a.c_str());
    argv.push_back(nullptr);
    run_state state;
    // The count leaves out the trailing nullptr, so argv[0] and args are decoded as a driver
    // command line.
    std::vector<decoded_option> decoded = decode_argument_list(
        state.options.texts, static_cast<int>(argv.size() - 1), argv.data(),
        OPTF_DRIVER);
    process_command(state, decoded, argv0.c_str());
    std::ostringstream out;
    const specs_run_state& specs = state.specs;
    for (const switch_entry& sw : specs.tables.switches) {
      out << "S -" << sw.name;
      for (const std::string& a : sw.args)
        out << " " << a;
      out << (sw.validated ? " [v]" : "") << (sw.known ? "" : " [?]") << "\n";
    }
    for (const input_entry& in : specs.tables.inputs)
      out << "I " << in.name << (in.language ? ":" + *in.language : "") << "\n";
    // E, F and C tag the exec, startfile and include lists; the parent sorts lines into fields by
    // these letters.
    const std::pair<const char*, const search_path_list*> lists[] = {
        {"E", &specs.search.exec},
        {"F", &specs.search.startfile},
        {"C", &specs.search.include}};
    for (const auto& [tag, list] : lists)
      for (const std::string& line : test::lines_of(list_text(*list)))
        out << tag << " " << line << "\n";
    for (const std::string& line : test::lines_of(describe_settings(state)))
      out << "V " << line << "\n";
    std::string text = out.str();
    ssize_t ignored = write(out_pipe[1], text.data(), text.size());
    (void)ignored;
    // _exit ends the child without running exit handlers or static destructors, so its copy of the
    // test framework neither reports nor flushes anything.
    _exit(0);
  }
  // The parent closes its copies of the write ends, so each read loop sees end of file once the
  // child has exited.
  close(out_pipe[1]);
  close(err_pipe[1]);
  std::string text, err;
  char buf[4096];
  ssize_t n;
  while ((n = read(out_pipe[0], buf, sizeof buf)) > 0)
    text.append(buf, static_cast<std::size_t>(n));
  while ((n = read(err_pipe[0], buf, sizeof buf)) > 0)
    err.append(buf, static_cast<std::size_t>(n));
  close(out_pipe[0]);
  close(err_pipe[0]);
  int status = 0;
  // Only reaps the child; the status is not examined, so the tests judge by the text received
  // alone.
  waitpid(pid, &status, 0);
  processed p;
  p.err = err;
  for (const std::string& line : test::lines_of(text)) {
    // Drops the tag letter and its space; a line with any other tag is ignored by the switch.
    std::string rest = line.substr(2);
    switch (line[0]) {
    case 'S':
      p.switches.push_back(rest);
      break;
    case 'I':
      p.inputs.push_back(rest);
      break;
    case 'E':
      p.exec.push_back(rest);
      break;
    case 'F':
      p.startfile.push_back(rest);
      break;
    case 'C':
      p.include.push_back(rest);
      break;
    case 'V': {
      std::size_t eq = rest.find('=');
      p.settings[rest.substr(0, eq)] = rest.substr(eq + 1);
      break;
    }
    }
  }
  return p;
}

using strings = std::vector<std::string>;

TEST(ProcessCommand, SwitchesAndInputs) {
  processed p = run_process_command(
      {"-c", "a.o", "-Wl,-rpath,/x", "b.o", "-oout.o", "-L/lib/x", "-lz",
       "-Xlinker", "--gc", "-O2", "-frobnicate", "-Wno-frobnicate", "-x", "c++",
       "y.c", "-x", "none", "z.c"});
  // Linker pieces from -Wl, -Xlinker and -l become inputs with language "*". "-x c++" applies to
  // y.c, and "-x none" clears it again for z.c.
  EXPECT_EQ(p.inputs, (strings{"a.o", "-rpath:*", "/x:*", "b.o", "-lz:*",
                               "--gc:*", "y.c:c++", "z.c"}));
  // The joined "-oout.o" is stored as name plus argument. -frobnicate is flagged as unknown while
  // its -Wno- form is not, and -shared-libvelk is added although it was not given.
  EXPECT_EQ(p.switches,
            (strings{"-c", "-o out.o", "-L/lib/x", "-O2", "-frobnicate [?]",
                     "-Wno-frobnicate", "-shared-libvelk [v]"}));
  EXPECT_EQ(p.err, "");
}

TEST(ProcessCommand, CommaSplittingKeepsEmptyPieces) {
  processed p = run_process_command({"-c", "-Wa,a,,b", "-Wa,", "x.s"});
  EXPECT_EQ(p.settings["assembler"], "[a][][b][]");
}

TEST(ProcessCommand, SaveTempsAndDumpdirOrder) {
  struct {
    strings args;
    const char* overrides;
  } cases[] = {
      {{"-save-temps", "-save-temps=cwd"}, "1"},
      {{"-save-temps=cwd", "-save-temps"}, "1"},
      {{"-dumpdir", "d/", "-save-temps=obj"}, "1"},
      {{"-save-temps=obj", "-dumpdir", "d/"}, "0"},
  };
  for (const auto& c : cases) {
    strings args = c.args;
    args.push_back("x.c");
    processed p = run_process_command(args);
    SCOPED_TRACE(args[0] + " " + args[1]);
    // What the order decides is whether -dumpdir stands.
    EXPECT_EQ(p.settings["overrides"], c.overrides);
  }
  // Plain -save-temps only sets a mode that is not set yet.
  processed cwd_first = run_process_command(
      {"-save-temps=cwd", "-save-temps", "-o", "dir/out", "x.c"});
  EXPECT_EQ(cwd_first.settings["save_temps"], "cwd");
  processed plain_first = run_process_command(
      {"-save-temps", "-save-temps=cwd", "-o", "dir/out", "x.c"});
  EXPECT_EQ(plain_first.settings["save_temps"], "cwd");
}

TEST(ProcessCommand, PassExitCodesReachesTheExitStatusRule) {
  EXPECT_EQ(run_process_command({"x.c"}).settings["pass_exit_codes"], "0");
  EXPECT_EQ(run_process_command({"-pass-exit-codes", "x.c"})
                .settings["pass_exit_codes"],
            "1");
}

// The exit handler reports a failed deletion only under -v or -###; it
// reads the process-wide copy that option handling keeps, which must
// follow the options whichever handler stores them.
TEST(ProcessCommand, VerboseReachesTheFailedDeletionReport) {
  const struct {
    std::vector<std::string> args;
    const char* report;
  } cases[] = {
      {{"x.c"}, "0"},
      {{"-v", "x.c"}, "1"},
      {{"-###", "x.c"}, "1"},
      {{"x.c", "-v"}, "1"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(run_process_command(c.args).settings["report_failed_removals"],
              c.report)
        << c.args[0];
}

TEST(ProcessCommand, DefaultSearchLists) {
  processed p = run_process_command({"x.c"});
  const std::string& prefix = test::configured::prefix;
  // The target's own directory under the prefix, which ends each of the exec and startfile lists
  // with rule 0.
  const std::string tool = prefix + "/" + test::configured::target + "/";
  EXPECT_EQ(p.exec,
            (strings{prefix + "/libexec/velk/ 1", prefix + "/libexec/velk/ 2",
                     prefix + "/lib/velk/ 2", tool + "bin/ 0"}));
  EXPECT_EQ(p.startfile, (strings{prefix + "/lib/velk/ 1", tool + "lib/ 0"}));
  EXPECT_TRUE(p.include.empty());
}

TEST(ProcessCommand, BPrefixesAndEnvironmentPaths) {
  const test::scratch_dir scratch("cmdline");
  const std::string& dir = scratch.path();
  processed p = run_process_command(
      {"-B" + dir, "-B", dir + "/cross-", "-B/nonexistent/", "x.c"},
      {{"COMPILER_PATH", "/cp1::/cp2/"},
       {"LIBRARY_PATH", "/lp1"},
       {"LPATH", "/lp2/"}});
  // -B prefixes come first with rule 0, even one that does not exist. In COMPILER_PATH the empty
  // element between "::" becomes "./" and "/cp1" gains a trailing slash. COMPILER_PATH feeds exec
  // and include, while LIBRARY_PATH and LPATH feed startfile.
  ASSERT_GE(p.exec.size(), 6u);
  EXPECT_EQ(strings(p.exec.begin(), p.exec.begin() + 6),
            (strings{dir + "/ 0", dir + "/cross- 0", "/nonexistent/ 0",
                     "/cp1/ 0", "./ 0", "/cp2/ 0"}));
  ASSERT_GE(p.startfile.size(), 5u);
  EXPECT_EQ(strings(p.startfile.begin(), p.startfile.begin() + 5),
            (strings{dir + "/ 0", dir + "/cross- 0", "/nonexistent/ 0",
                     "/lp1/ 0", "/lp2/ 0"}));
  EXPECT_EQ(p.include,
            (strings{dir + "/ 0", dir + "/cross- 0", "/nonexistent/ 0",
                     "/cp1/ 0", "./ 0", "/cp2/ 0"}));
}

TEST(ProcessCommand, RelocatedTree) {
  const test::scratch_dir scratch("reloc");
  const std::string& root = scratch.path();
  // bin/ must exist for the "bin/../" form to be kept, as the end of this test shows.
  ASSERT_EQ(mkdir((root + "/bin").c_str(), 0755), 0);
  processed p = run_process_command({"x.c"}, {}, root + "/bin/velk++");
  ASSERT_GE(p.exec.size(), 2u);
  EXPECT_EQ(p.exec[0], root + "/bin/../libexec/velk/ 0");
  EXPECT_EQ(p.startfile[0], root + "/bin/../lib/velk/ 0");
  // Run through a symbolic link, the tree is where the link points, unless
  // -no-canonical-prefixes says to take the link's own place.
  ASSERT_EQ(mkdir((root + "/elsewhere").c_str(), 0755), 0);
  // An executable file at the link's target, so that the link resolves to a real program.
  std::string program = root + "/bin/velk++";
  FILE* f = std::fopen(program.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  ASSERT_EQ(chmod(program.c_str(), 0755), 0);
  std::string link = root + "/elsewhere/velk++";
  ASSERT_EQ(symlink(program.c_str(), link.c_str()), 0);
  // The tree is expected under the resolved root, so a scratch directory reached through a link
  // still compares equal.
  char* real = realpath(root.c_str(), nullptr);
  ASSERT_NE(real, nullptr);
  std::string real_root = real;
  std::free(real);
  processed linked = run_process_command({"x.c"}, {}, link);
  EXPECT_EQ(linked.startfile[0], real_root + "/bin/../lib/velk/ 0");
  processed literal =
      run_process_command({"-no-canonical-prefixes", "x.c"}, {}, link);
  EXPECT_EQ(literal.startfile[0], root + "/elsewhere/../lib/velk/ 0");
  EXPECT_EQ(literal.exec[0], root + "/elsewhere/../libexec/velk/ 0");
  unlink(link.c_str());
  unlink(program.c_str());
  rmdir((root + "/elsewhere").c_str());
  // Where bin/ cannot be searched, the "/../" collapses.
  ASSERT_EQ(rmdir((root + "/bin").c_str()), 0);
  ASSERT_EQ(rmdir(root.c_str()), 0);
  processed gone = run_process_command({"x.c"}, {}, root + "/bin/velk++");
  EXPECT_EQ(gone.exec[0], root + "/libexec/velk/ 0");
  // The exec prefix "/e/lib/velk/" also moves the libexec entry, to "/e/libexec/velk/".
  processed q =
      run_process_command({"x.c"}, {{"VELK_EXEC_PREFIX", "/e/lib/velk/"}});
  EXPECT_EQ(q.exec[0], "/e/libexec/velk/ 0");
  EXPECT_EQ(q.startfile[0], "/e/lib/velk/ 0");
}

TEST(ProcessCommand, ManyAndLongPathElements) {
  std::string many;
  for (int i = 0; i < 5000; ++i)
    many += "/d" + std::to_string(i) + ":";
  many += "/" + std::string(100000, 'x');
  // 5000 short elements plus one of 100000 characters must give 5001 include entries and no
  // diagnostics.
  processed p = run_process_command({"x.c"}, {{"COMPILER_PATH", many}});
  EXPECT_EQ(p.include.size(), 5001u);
  EXPECT_EQ(p.err, "");
}

} // namespace
} // namespace velk
