// End-to-end test harness: a fresh installed tree per case, with the
// stand-in toolchain, and a controlled run of one of its programs.
#pragma once

#include "tests/lib/files.h"
#include "tests/lib/standin_log.h"
#include "tests/lib/unprivileged.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velk::test {

struct run_result {
  int exit_status = -1;     // -1 when the process died of a signal
  int term_signal = 0;      // 0 when it exited
  long peak_memory_kib = 0; // largest resident size the program reached
  std::string out;
  std::string err;
  std::vector<tool_call> calls;

  std::vector<std::string> programs() const; // program names in call order
};

struct run_options {
  std::map<std::string, std::string> env; // added to (or replacing) the base
  std::vector<std::string> unset;         // removed from the base
  std::optional<std::string> program;     // executable; default bin/velk++
  std::optional<std::string> argv0;       // argv[0]; default the program path
  bool empty_argv = false; // argv without any string (argc 0), args ignored
  // Standard output goes to this file instead of being captured (for
  // example "/dev/full"); an empty name starts the program with it closed.
  std::optional<std::string> stdout_file;
  std::optional<std::string> cwd; // default work()
  // Descriptors closed in the program when it starts (0, 1, 2).
  std::vector<int> closed;
  // The limit on the size of the files the program writes (RLIMIT_FSIZE).
  std::optional<long> file_size_limit;
  // The limit on the processes of the user (RLIMIT_NPROC; root is exempt).
  std::optional<long> process_limit;
  // The limit on the program's address space in bytes (RLIMIT_AS).
  std::optional<long> address_space_limit;
  bool ignore_sigint = false;   // start with SIGINT ignored
  bool stderr_terminal = false; // standard error on a terminal
  std::string stdin_text;       // fed to standard input
  int timeout_seconds = 60;
  // Sends this signal to the driver once `signal_on_call` has logged a call
  // (the program is then usually asleep, see tool_behaviour::sleep_ms).
  int send_signal = 0;
  std::string signal_on_call;
};

// What a stand-in program does when called.
struct tool_behaviour {
  std::optional<int> exit_status;
  std::optional<int> signal_number;
  std::optional<int> sleep_ms;
  std::optional<int> busy_ms; // processor time spent
  std::optional<std::string> out;
  std::optional<std::string> err;
  bool create_output = true;
  // Written to the file of -fdump-final-insns=.
  std::optional<std::string> dump;
  // The behaviour applies only to calls without this argument.
  std::optional<std::string> unless_arg;
  std::vector<int> ignored_signals;
  // Runs this program (a path) with the same arguments as a child, waits
  // for it and ends as it did, writing nothing itself: a linker front-end
  // running the linker.
  std::optional<std::string> run;
  bool output_last = false; // the -o file is written at the end
  // Catches SIGINT, SIGTERM, SIGHUP and SIGQUIT, appends "<program>
  // <number>" to this file for each, and ends by the first one after a
  // clean-up of 300 ms.
  std::optional<std::string> signal_record;
};

// A program left running beside the test, such as a daemon, in a process
// group of its own.  Destroying it stops it (see stop()).
class background_process {
public:
  explicit background_process(int pid) : pid_(pid) {}
  background_process(const background_process&) = delete;
  background_process& operator=(const background_process&) = delete;
  background_process(background_process&& other) noexcept
      : pid_(other.pid_), status_(other.status_) {
    other.pid_ = -1;
  }
  ~background_process() { stop(); }

  int pid() const { return pid_; }
  // False once the program has ended.
  bool running();
  // Waits until the program has ended and returns its wait status.  The
  // processes it leaves behind go on (stop() ends them).
  int wait();
  // Sends SIGTERM to the program's process group and waits until the
  // program and every process it left behind have ended; SIGKILL ends
  // whatever is left after `grace_seconds`.  True when everything ended on
  // SIGTERM in time.  Processes that left the group are still waited for
  // (the test takes them in as a subreaper where the system allows), and
  // those in `other_groups` are killed with them.
  bool stop(int grace_seconds = 10, const std::vector<int>& other_groups = {});

private:
  int pid_;
  int status_ = -1; // wait status, once reaped
};

class sandbox {
public:
  sandbox();
  sandbox(const sandbox&) = delete;
  sandbox& operator=(const sandbox&) = delete;
  ~sandbox();

  const std::string& root() const { return root_; }
  const std::string& prefix() const { return prefix_; } // installed tree
  const std::string& work() const { return work_; }     // working directory
  const std::string& tmp() const { return tmp_; }       // TMPDIR
  std::string driver() const { return prefix_ + "/bin/velk++"; }
  // Directory of the compiler propers inside the prefix.
  std::string exec_dir() const;
  // Directory of the assembler, linker and archive tools inside the prefix.
  std::string tool_dir() const;

  void set_behaviour(const std::string& program, const tool_behaviour& b);

  // Writes a file (path relative to work() unless absolute).
  void write_file(const std::string& path, const std::string& content = "");
  bool exists(const std::string& path) const;
  std::string read_file(const std::string& path) const;
  // Names of the entries of a directory (relative to work() unless
  // absolute), sorted.
  std::vector<std::string> list_dir(const std::string& path) const;

  // Runs velk++ (or opts.program) with `args`.  The base environment is
  // PATH=/usr/bin:/bin, TMPDIR=tmp(), LANG=C, LC_ALL=C and the stand-in's
  // log and control settings; sanitizer settings pass through.
  run_result run(const std::vector<std::string>& args,
                 const run_options& opts = {});

  // Starts `args` (args[0] is the program's path) with the environment
  // run() would give it, standard input from /dev/null and both output
  // streams appended to `output_file`, and leaves it running.  Core dumps
  // are off, as in run().
  background_process start(const std::vector<std::string>& args,
                           const std::string& output_file,
                           const run_options& opts = {});

  std::vector<tool_call> calls() const;
  void clear_calls();

  // The directories of the sandbox that its runs write in (the root, where
  // the call log goes, the working and the temporary directory): what a
  // run as another user must be given (see tests/lib/unprivileged.h).
  std::vector<std::string> owned_directories() const {
    return {root_, work_, tmp_};
  }
  // Waits until the log holds `count` calls, or a call of `program`
  // (calls are logged as they start).  False when the run has not got
  // there after `timeout_seconds`: a guard against a hung run, not a
  // measure.
  bool wait_for_calls(std::size_t count, int timeout_seconds = 60) const;
  bool wait_for_call(const std::string& program,
                     int timeout_seconds = 60) const;

private:
  std::string absolute(const std::string& path) const;

  std::string root_, prefix_, work_, tmp_, log_, control_;
  std::string control_text_;

public:
  // The environment run() gives a program, "NAME=value" each.
  std::vector<std::string> environment(const run_options& opts) const;
};

// The processes descended from this one that have not ended (zombies are
// not counted), as /proc shows them; -1 without /proc.  With a test that
// is a subreaper (see background_process), what a program it started
// leaves behind stays its descendant.
int running_descendants();

// True when a running descendant of this process called `program` has a
// handler of its own for `signum`, as /proc shows: a program that has got
// as far as catching the signal.
bool descendant_catches(const std::string& program, int signum);

// True for a line of the configuration banner that -v and -### print on
// standard error (target, configure line, thread model, compression,
// version).
bool is_banner_line(std::string_view line);

// What a -### run showed: the command lines (the lines that start with a
// blank), with the installed tree written "$P" (the driver reaches it as
// PREFIX/bin/..) and each temporary file name "$T1", "$T2"... in order of
// first appearance, keeping its suffix; and the other lines of standard
// error that are not environment settings (notices, the configuration
// banner, diagnostics).
struct shown_run {
  int exit_status = -1;
  std::vector<std::string> commands;
  std::string notes;
};

// Runs velk++ with -### in front of `args` and sorts what it showed.
shown_run show(sandbox& box, std::vector<std::string> args);

// Installed stage that every sandbox copies.
std::string stage_dir();

// The options that run a program of the host (an interpreter such as
// python) in a sandbox: `program`, keeping the caller's PATH, HOME and
// PYENV_* settings, as the program may be a version manager's shim that
// needs them to find the real one.
run_options host_program_options(const std::string& program);

// Runs `program` of the host in the sandbox with `args` (see
// host_program_options).
run_result run_host_program(sandbox& box, const std::string& program,
                            const std::vector<std::string>& args);

// The host's make, as the build found it.
std::string make_program();

// A Makefile project in work()/src: a library of greet.cc and words.cc,
// archived by $(AR) (make's own "ar" unless the command line sets AR), and
// a program of main.cc linked with it by $(CXX) -o demo; main.cc and
// greet.cc include greet.h.  Objects are compiled with $(CXX) -O2 -c.
void write_make_project(sandbox& box);

// Runs make with `args` in work()/src, allowing it 240 s; `opts` gives the
// rest (the environment above all).
run_result run_make(sandbox& box, const std::vector<std::string>& args,
                    run_options opts = {});

// Writes the sources s0.cc, s1.cc, ... s<count - 1>.cc in work().
void write_numbered_sources(sandbox& box, int count);

// From one shell in work(), runs the shell command `first` (none when
// empty), then starts "velk++ -c s<i>.cc" for every i below `count` all at
// once and waits for them all; allows 240 s.  The shell's variable VELK
// names velk++ (`first` may use it); `opts` gives the rest.
run_result compile_all_at_once(sandbox& box, int count, run_options opts,
                               const std::string& first = "");

} // namespace velk::test
