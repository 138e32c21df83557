/*
 * Builds an isolated sandbox for end-to-end runs of the velk driver and runs programs inside it.
 * Each sandbox copies the staged install tree into a fresh temporary root that also holds work and
 * tmp directories, a call log and a control file. Tools started there find the log and control
 * paths in VELK_STANDIN_LOG and VELK_STANDIN_CONTROL: set_behaviour writes per-program directives
 * to the control file, and calls() reads back the invocations the log holds. run forks the
 * program, gathers its stdout and stderr through poll under a timeout, then reaps it and reads the
 * log. start, reap_all and background_process manage long-lived process groups, while the
 * remaining helpers inspect /proc, normalise -### output and drive make or shell batches.
 */
#include "tests/e2e/harness.h"

#include <map>

#include "support/configuration.h"
#include "tests/lib/poll.h"
#include "tests/lib/scratch.h"
#include "tests/standin/log_format.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif
#include <sstream>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace velk::test {

namespace {

// Throws with strerror(errno) appended, so it must be called straight after the failing call,
// before anything else can change errno.
[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

void copy_file(const std::string& from, const std::string& to, mode_t mode) {
  // A hard link is a real file for the driver, and costs nothing; copy when
  // the two trees are on different file systems.
  if (link(from.c_str(), to.c_str()) == 0)
    return;
  std::ifstream in(from, std::ios::binary);
  std::ofstream out(to, std::ios::binary);
  out << in.rdbuf();
  out.close();
  // The mode is set after writing because the ofstream creates the file with default,
  // umask-limited permissions rather than the source's.
  chmod(to.c_str(), mode);
}

// Recursive copy that uses lstat, so symbolic links are neither followed nor copied; only
// directories and regular files are carried over, and an entry that vanishes between readdir and
// lstat is skipped.
void copy_tree(const std::string& from, const std::string& to) {
  make_dir(to);
  DIR* dir = opendir(from.c_str());
  if (dir == nullptr)
    fail("opendir " + from);
  while (dirent* e = readdir(dir)) {
    std::string name = e->d_name;
    if (name == "." || name == "..")
      continue;
    std::string src = from + "/" + name, dst = to + "/" + name;
    struct stat st;
    if (lstat(src.c_str(), &st) != 0)
      continue;
    if (S_ISDIR(st.st_mode))
      copy_tree(src, dst);
    else if (S_ISREG(st.st_mode))
      copy_file(src, dst, st.st_mode & 07777);
  }
  closedir(dir);
}

} // namespace

// VELK_TEST_STAGE in the environment overrides the stage path compiled into the test.
std::string stage_dir() {
  if (const char* s = std::getenv("VELK_TEST_STAGE"))
    return s;
  return VELK_TEST_STAGE;
}

// Program names in log order, for example {"tarn1xx", "as", "sheaf2"} for a compile-and-link run.
std::vector<std::string> run_result::programs() const {
  std::vector<std::string> names;
  for (const tool_call& c : calls)
    names.push_back(c.program);
  return names;
}

// mkdtemp rewrites the XXXXXX in place, so it needs a mutable NUL-terminated buffer rather than
// the std::string. The stage is checked before copying so a missing build fails with a message
// naming the target to build.
sandbox::sandbox() {
  std::string pattern = scratch_parent() + "/velk-e2e-XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr)
    fail("mkdtemp");
  root_ = buf.data();
  prefix_ = root_ + "/prefix";
  work_ = root_ + "/work";
  tmp_ = root_ + "/tmp";
  log_ = root_ + "/calls.log";
  control_ = root_ + "/control";
  struct stat st;
  if (stat(stage_dir().c_str(), &st) != 0)
    throw std::runtime_error("no test stage at " + stage_dir() +
                             "; build the `stage` target first");
  copy_tree(stage_dir(), prefix_);
  make_dir(work_);
  make_dir(tmp_);
  // The control file starts out empty, so until set_behaviour writes to it there are no directives
  // for any tool.
  std::ofstream(control_).close();
}

// Removes the whole root: prefix, work, tmp, the log and the control file together.
sandbox::~sandbox() {
  remove_tree(root_);
}

// For example prefix/libexec/velk/<target_name>/<version>; LinkOrNot deletes libweft.so from here.
std::string sandbox::exec_dir() const {
  return prefix_ + "/libexec/velk/" + std::string(velk::config::target_name) +
         "/" + std::string(velk::config::version);
}

std::string sandbox::tool_dir() const {
  return prefix_ + "/" + std::string(velk::config::target_name) + "/bin";
}

// Directives accumulate in control_text_ across calls, so behaviours set for several programs all
// stay in force, and the whole text is rewritten with trunc each time. Each line is "program key
// value", with string values passed through log_escape; a behaviour with exit_status 1 for tarn1xx
// adds "tarn1xx exit 1". create_output is written only when false, as "no-output 1".
void sandbox::set_behaviour(const std::string& program,
                            const tool_behaviour& b) {
  std::string& t = control_text_;
  if (b.exit_status)
    t += program + " exit " + std::to_string(*b.exit_status) + "\n";
  if (b.signal_number)
    t += program + " signal " + std::to_string(*b.signal_number) + "\n";
  if (b.sleep_ms)
    t += program + " sleep " + std::to_string(*b.sleep_ms) + "\n";
  if (b.busy_ms)
    t += program + " busy " + std::to_string(*b.busy_ms) + "\n";
  if (b.out)
    t += program + " stdout " + log_escape(*b.out) + "\n";
  if (b.err)
    t += program + " stderr " + log_escape(*b.err) + "\n";
  if (!b.create_output)
    t += program + " no-output 1\n";
  if (b.dump)
    t += program + " dump " + log_escape(*b.dump) + "\n";
  if (b.unless_arg)
    t += program + " unless-arg " + log_escape(*b.unless_arg) + "\n";
  for (int signum : b.ignored_signals)
    t += program + " ignore " + std::to_string(signum) + "\n";
  if (b.run)
    t += program + " run " + log_escape(*b.run) + "\n";
  if (b.output_last)
    t += program + " output-last 1\n";
  if (b.signal_record)
    t += program + " signal-record " + log_escape(*b.signal_record) + "\n";
  std::ofstream(control_, std::ios::trunc) << t;
}

// Relative paths are resolved against work_, not the process's current directory; an empty path
// yields work_ followed by "/".
std::string sandbox::absolute(const std::string& path) const {
  return !path.empty() && path[0] == '/' ? path : work_ + "/" + path;
}

// Creates every directory between the root and the file; the search starts past root_ so the root
// and its parents are not recreated. For "out/.keep" it makes root/work and then root/work/out
// before writing the file.
void sandbox::write_file(const std::string& path, const std::string& content) {
  std::string full = absolute(path);
  for (std::size_t p = full.find('/', root_.size() + 1); p != std::string::npos;
       p = full.find('/', p + 1))
    make_dir(full.substr(0, p));
  std::ofstream(full, std::ios::binary | std::ios::trunc) << content;
}

// lstat, so a dangling symbolic link still counts as existing.
bool sandbox::exists(const std::string& path) const {
  struct stat st;
  return lstat(absolute(path).c_str(), &st) == 0;
}

std::string sandbox::read_file(const std::string& path) const {
  return test::read_file(absolute(path));
}

std::vector<std::string> sandbox::list_dir(const std::string& path) const {
  return test::list_dir(absolute(path));
}

// Re-reads the log on every call; nothing is cached between calls.
std::vector<tool_call> sandbox::calls() const {
  return read_calls(log_);
}

// Removing the log makes the next run's calls start from an empty list; a log that does not exist
// yet is not an error here.
void sandbox::clear_calls() {
  unlink(log_.c_str());
}

// Polls the log until at least `count` calls are recorded or the timeout passes; the result says
// which happened.
bool sandbox::wait_for_calls(std::size_t count, int timeout_seconds) const {
  return poll_until([&] { return calls().size() >= count; },
                    std::chrono::seconds(timeout_seconds));
}

bool sandbox::wait_for_call(const std::string& program,
                            int timeout_seconds) const {
  return poll_until(
      [&] {
        for (const tool_call& call : calls())
          if (call.program == program)
            return true;
        return false;
      },
      std::chrono::seconds(timeout_seconds));
}

// The environment starts from a fixed minimal set and does not inherit the test's, except for the
// sanitizer options. opts.env is applied after the defaults and opts.unset last, so an unset name
// is removed even if opts.env set it. std::map yields the entries sorted by name.
std::vector<std::string> sandbox::environment(const run_options& opts) const {
  std::map<std::string, std::string> env = {
      {"PATH", "/usr/bin:/bin"},
      {"TMPDIR", tmp_},
      {"LANG", "C"},
      {"LC_ALL", "C"},
      {"VELK_STANDIN_LOG", log_},
      {"VELK_STANDIN_CONTROL", control_},
  };
  for (const char* keep :
       {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* v = std::getenv(keep))
      env[keep] = v;
  }
  for (const auto& [k, v] : opts.env)
    env[k] = v;
  for (const std::string& k : opts.unset)
    env.erase(k);
  std::vector<std::string> env_text;
  for (const auto& [k, v] : env)
    env_text.push_back(k + "=" + v);
  return env_text;
}

namespace {

// In the child about to run a program: no core files (a test may end it
// with SIGQUIT), and the file size limit asked for.
void set_limits(const run_options& opts) {
  // Both the soft and the hard limit get the same value, so the program cannot raise any of them
  // again; failures of setrlimit are not checked.
  rlimit no_core = {0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  if (opts.file_size_limit) {
    rlimit size = {static_cast<rlim_t>(*opts.file_size_limit),
                   static_cast<rlim_t>(*opts.file_size_limit)};
    setrlimit(RLIMIT_FSIZE, &size);
  }
  if (opts.process_limit) {
    rlimit processes = {static_cast<rlim_t>(*opts.process_limit),
                        static_cast<rlim_t>(*opts.process_limit)};
    setrlimit(RLIMIT_NPROC, &processes);
  }
  if (opts.address_space_limit) {
    rlimit space = {static_cast<rlim_t>(*opts.address_space_limit),
                    static_cast<rlim_t>(*opts.address_space_limit)};
    setrlimit(RLIMIT_AS, &space);
  }
}

// The char pointers point into `strings`, which must outlive the result and must not be resized
// while it is used; the final nullptr ends the list as execve requires.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> p;
  for (std::string& s : strings)
    p.push_back(s.data());
  p.push_back(nullptr);
  return p;
}

} // namespace

run_result sandbox::run(const std::vector<std::string>& args,
                        const run_options& opts) {
  // argv[0] may differ from the path that is executed, and by default both are the driver.
  std::string program = opts.program.value_or(driver());
  std::vector<std::string> argv_text;
  argv_text.push_back(opts.argv0.value_or(program));
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // With empty_argv the program gets an argv holding only the terminating null pointer, so argc is
  // zero.
  if (!opts.empty_argv)
    for (std::string& a : argv_text)
      argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text = environment(opts);
  std::vector<char*> envp = pointers(env_text);
  std::string cwd = opts.cwd.value_or(work_);

  int out_pipe[2], err_pipe[2], in_pipe[2];
  // O_CLOEXEC keeps the parent's pipe ends out of the program; the copies dup2 makes onto
  // descriptors 0 to 2 do not carry the flag, so those survive execve.
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0 ||
      pipe2(in_pipe, O_CLOEXEC) != 0)
    fail("pipe");
  if (opts.stderr_terminal) {
    // Standard error on a pseudo-terminal in raw mode, so that the bytes
    // read from its master are exactly the bytes written.
    close(err_pipe[0]);
    close(err_pipe[1]);
    err_pipe[0] = posix_openpt(O_RDWR | O_NOCTTY);
    if (err_pipe[0] < 0 || grantpt(err_pipe[0]) != 0 ||
        unlockpt(err_pipe[0]) != 0)
      fail("posix_openpt");
    fcntl(err_pipe[0], F_SETFD, FD_CLOEXEC);
    const char* name = ptsname(err_pipe[0]);
    // O_NOCTTY keeps the slave from becoming the test's controlling terminal. The master stays in
    // err_pipe[0] and is read by the poll loop below.
    err_pipe[1] = name ? open(name, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
    termios mode;
    if (err_pipe[1] < 0 || tcgetattr(err_pipe[1], &mode) != 0)
      fail("open terminal");
    cfmakeraw(&mode);
    tcsetattr(err_pipe[1], TCSANOW, &mode);
  }
  pid_t pid = fork();
  if (pid < 0)
    fail("fork");
  if (pid == 0) {
    dup2(in_pipe[0], 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    // fd 1 is closed first, so open normally returns 1 itself and the dup2 is needed only
    // otherwise; an empty path leaves standard output closed.
    if (opts.stdout_file) {
      close(1);
      if (!opts.stdout_file->empty()) {
        int fd = open(opts.stdout_file->c_str(), O_WRONLY | O_CREAT, 0666);
        if (fd < 0 || (fd != 1 && dup2(fd, 1) != 1))
          _exit(127);
      }
    }
    if (chdir(cwd.c_str()) != 0)
      _exit(127);
    // The program gets the three standard descriptors, less those the
    // test closes, and nothing else of the test's.
    close_range(3, ~0U, 0);
    for (int fd : opts.closed)
      close(fd);
    set_limits(opts);
    signal(SIGINT, opts.ignore_sigint ? SIG_IGN : SIG_DFL);
    // A disposition of SIG_IGN survives execve, and the parent may have ignored SIGPIPE for
    // writing stdin, so it is reset to the default here.
    signal(SIGPIPE, SIG_DFL);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  // The parent must drop the child's ends, or the read ends would never reach end-of-file.
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  // Standard input is small: write it at once, then close.
  if (!opts.stdin_text.empty()) {
    // Ignored so that a program that exits without reading its input does not kill the test with
    // SIGPIPE; the disposition stays ignored in the test process afterwards.
    signal(SIGPIPE, SIG_IGN);
    ssize_t ignored =
        write(in_pipe[1], opts.stdin_text.data(), opts.stdin_text.size());
    (void)ignored;
  }
  // Closing the write end gives the program end-of-file on its standard input.
  close(in_pipe[1]);

  run_result result;
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_count = 2;
  timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  bool killed = false;
  // Zero means no signal is wanted, so nothing is waited for. Otherwise the log is checked on
  // every pass, and send_signal goes once to the driver's pid as soon as a call of signal_on_call
  // appears.
  bool signalled = opts.send_signal == 0;
  while (open_count > 0) {
    if (!signalled) {
      for (const tool_call& call : calls()) {
        if (call.program == opts.signal_on_call) {
          kill(pid, opts.send_signal);
          signalled = true;
          break;
        }
      }
    }
    // Short 20 ms polls while a signal is still pending keep the delay to it small; afterwards 1 s
    // is enough.
    int ready = poll(fds, 2, signalled ? 1000 : 20);
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Elapsed time is compared in whole seconds, so the kill comes up to about a second after
    // timeout_seconds. SIGKILL goes to the driver's pid only, and the loop still runs until both
    // streams reach end-of-file, so descendants that hold the descriptors keep it going.
    if (!killed && now.tv_sec - start.tv_sec > opts.timeout_seconds) {
      kill(pid, SIGKILL);
      killed = true;
    }
    if (ready <= 0)
      continue;
    for (int i = 0; i < 2; ++i) {
      // POLLHUP is included so that a closed writer is still read, which gives 0 and ends that
      // stream.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP)))
        continue;
      char buf[4096];
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  int status = 0;
  rusage usage{};
  // Retries on EINTR. On Linux ru_maxrss is in kilobytes, which is the unit peak_memory_kib
  // carries.
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  result.peak_memory_kib = usage.ru_maxrss;
  // Only one of exit_status and term_signal is set, depending on how the process ended.
  if (WIFEXITED(status)) {
    result.exit_status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.term_signal = WTERMSIG(status);
  }
  // The log is read after the driver has been reaped, so every call its tools logged before it
  // exited is included.
  result.calls = calls();
  return result;
}

// argv[0] is executed directly with no PATH search. Stdin is /dev/null, and stdout and stderr both
// append to output_file, which is resolved against work_.
background_process sandbox::start(const std::vector<std::string>& args,
                                  const std::string& output_file,
                                  const run_options& opts) {
  if (args.empty())
    throw std::invalid_argument("start: no program");
  std::vector<std::string> argv_text = args;
  std::vector<char*> argv = pointers(argv_text);
  std::vector<std::string> env_text = environment(opts);
  std::vector<char*> envp = pointers(env_text);
  const std::string cwd = opts.cwd.value_or(work_);
  const std::string output = absolute(output_file);
#ifdef __linux__
  // Processes the program leaves behind (a daemon's workers outlive it when
  // they are not its own group) come back to the test, which reaps them.
  prctl(PR_SET_CHILD_SUBREAPER, 1);
#endif
  pid_t pid = fork();
  if (pid < 0)
    fail("fork");
  if (pid == 0) {
    // Both the child and the parent call setpgid, so whichever runs first, the group exists before
    // stop sends signals to -pid.
    setpgid(0, 0);
    int in = open("/dev/null", O_RDONLY);
    int out = open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 ||
        dup2(out, 2) < 0 || chdir(cwd.c_str()) != 0)
      _exit(127);
    close(in);
    close(out);
    set_limits(opts);
    signal(SIGINT, SIG_DFL);
    signal(SIGPIPE, SIG_DFL);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  setpgid(pid, pid); // also here, so that stop() never misses the group
  return background_process(pid);
}

namespace {

// Reaps the children of the test until none is left (true) or `limit`
// has passed (false); records the wait status of `main`.  Without a
// subreaper only `main` itself can be waited for.
bool reap_all(pid_t main, int& main_status, std::chrono::seconds limit) {
  // Reaps what has ended; true once nothing is left to wait for.
  const auto reap_ended = [&] {
    // Reaps until nothing is left to wait for; used by poll_until, which calls it again every 20
    // ms until it returns true or `limit` passes.
    for (;;) {
      int status = 0;
#ifdef __linux__
      // With the subreaper set, waitpid(-1) also collects orphaned descendants re-parented to the
      // test; ECHILD means none remain.
      const pid_t got = waitpid(-1, &status, WNOHANG);
      if (got < 0 && errno == ECHILD)
        return true;
#else
      if (main_status != -1)
        return true;
      const pid_t got = waitpid(main, &status, WNOHANG);
#endif
      // Only main's status is kept; the other reaped children are discarded.
      if (got == main)
        main_status = status;
      // Zero means children remain but none has ended yet, so the pass returns false and is
      // retried; EINTR simply loops.
      if (got <= 0 && !(got < 0 && errno == EINTR))
        return false;
    }
  };
  return poll_until(reap_ended, limit, std::chrono::milliseconds(20));
}

} // namespace

// status_ of -1 marks a process not yet reaped; once reaped, the status is cached and later calls
// return false without waiting.
bool background_process::running() {
  if (pid_ <= 0 || status_ != -1)
    return false;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) == pid_) {
    status_ = status;
    return false;
  }
  return true;
}

// Blocks until exit and returns the raw wait status; on an error other than EINTR it returns -1
// and caches nothing.
int background_process::wait() {
  if (pid_ > 0 && status_ == -1) {
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0) {
      if (errno != EINTR)
        return -1;
    }
    status_ = status;
  }
  return status_;
}

// SIGTERM goes to the whole group first; if the grace period ends with processes left, SIGKILL
// goes to this group and to every positive id in other_groups, followed by up to 10 s more of
// reaping. The result says whether the grace period was enough. pid_ becomes -1, so a second stop
// returns true at once.
bool background_process::stop(int grace_seconds,
                              const std::vector<int>& other_groups) {
  if (pid_ <= 0)
    return true;
  kill(-pid_, SIGTERM);
  const bool clean =
      reap_all(pid_, status_, std::chrono::seconds(grace_seconds));
  if (!clean) {
    kill(-pid_, SIGKILL);
    for (int group : other_groups)
      if (group > 0)
        kill(-group, SIGKILL);
    reap_all(pid_, status_, std::chrono::seconds(10));
  }
#ifdef __linux__
  prctl(PR_SET_CHILD_SUBREAPER, 0);
#endif
  pid_ = -1;
  return clean;
}

namespace {

// The processes descended from this one that have not ended, as /proc
// shows them; none without /proc (then `readable` is false).
std::vector<int> running_descendant_ids(bool& readable) {
  // readable tells callers apart "no /proc" and "no descendants", which otherwise both give an
  // empty list.
  readable = false;
  DIR* proc = opendir("/proc");
  if (proc == nullptr)
    return {};
  readable = true;
  // pid -> (parent, ended)
  std::map<int, std::pair<int, bool>> processes;
  while (dirent* e = readdir(proc)) {
    // Only entries whose names start with a digit from 1 to 9 are processes.
    if (e->d_name[0] < '1' || e->d_name[0] > '9')
      continue;
    // Read with the system's calls: a process that ends meanwhile makes
    // the read fail (ESRCH), and it is passed by.
    const int fd = open((std::string("/proc/") + e->d_name + "/stat").c_str(),
                        O_RDONLY | O_CLOEXEC);
    if (fd < 0)
      continue;
    std::array<char, 1024> buffer;
    const ssize_t n = read(fd, buffer.data(), buffer.size());
    close(fd);
    if (n <= 0)
      continue;
    const std::string stat(buffer.data(), static_cast<std::size_t>(n));
    // "pid (name) state ppid ...": the name may hold anything.
    const std::size_t name_end = stat.rfind(')');
    if (name_end == std::string::npos)
      continue;
    std::istringstream fields(stat.substr(name_end + 1));
    char state = 0;
    int parent = 0;
    if (fields >> state >> parent)
      processes[std::atoi(e->d_name)] = {parent, state == 'Z' || state == 'X'};
  }
  closedir(proc);
  const int self = getpid();
  std::vector<int> found;
  for (const auto& [pid, entry] : processes) {
    if (entry.second || pid == self)
      continue;
    int ancestor = entry.first;
    // Follows parent links until it reaches this process, init (1) or an unknown pid (0). The
    // 4096-step cap ends any cycle that pid reuse between reads could create.
    for (int steps = 0; ancestor > 1 && ancestor != self && steps < 4096;
         ++steps) {
      auto it = processes.find(ancestor);
      ancestor = it == processes.end() ? 0 : it->second.first;
    }
    if (ancestor == self)
      found.push_back(pid);
  }
  return found;
}

} // namespace

// -1 when /proc cannot be read, so callers can tell that case from zero descendants.
int running_descendants() {
  bool readable = false;
  const std::vector<int> found = running_descendant_ids(readable);
  return readable ? static_cast<int>(found.size()) : -1;
}

bool descendant_catches(const std::string& program, int signum) {
  bool readable = false;
  for (const int pid : running_descendant_ids(readable)) {
    const std::string proc = "/proc/" + std::to_string(pid);
    // The name the system keeps is cut to 15 characters.
    if (read_file(proc + "/comm") != program.substr(0, 15) + "\n")
      continue;
    // SigCgt is a hexadecimal mask in which bit signum-1 is set when the signal is caught. For
    // SIGTERM (15) that is bit 14, value 0x4000. With no readable /proc the list is empty and the
    // result is false.
    for (const std::string& line : lines_of(read_file(proc + "/status")))
      if (line.starts_with("SigCgt:") &&
          (std::stoull(line.substr(7), nullptr, 16) >> (signum - 1) & 1) != 0)
        return true;
  }
  return false;
}

// True for header lines of the kind -v prints about the build rather than about a command.
bool is_banner_line(std::string_view line) {
  for (std::string_view start :
       {"Target: ", "Configured with: ", "Thread model: ",
        "Supported LTO compression algorithms: ", "velk version ",
        "velk driver version "})
    if (line.starts_with(start))
      return true;
  return false;
}

// Runs with -### so that commands are printed, not run. Lines starting with a space are commands:
// the install prefix becomes $P, and each temporary name (tmp/cc plus six characters) becomes $T1,
// $T2 and so on in order of first appearance, the same name always getting the same number. For
// example tmp/ccAbc123.s becomes $T1.s. Other lines, apart from the exported variables, are
// collected into notes.
shown_run show(sandbox& box, std::vector<std::string> args) {
  args.insert(args.begin(), "-###");
  run_result r = box.run(args);
  shown_run s;
  s.exit_status = r.exit_status;
  std::map<std::string, std::string> temps;
  const std::string temp_dir = box.tmp() + "/cc";
  for (std::string line : lines_of(r.err)) {
    if (line.starts_with(' ')) {
      line = replace_all(line, box.prefix() + "/bin/..", "$P");
      for (std::size_t at = line.find(temp_dir); at != std::string::npos;
           at = line.find(temp_dir, at)) {
        const std::string name = line.substr(at, temp_dir.size() + 6);
        auto [it, added] =
            temps.emplace(name, "$T" + std::to_string(temps.size() + 1));
        line.replace(at, name.size(), it->second);
      }
      s.commands.push_back(line);
    } else if (!line.starts_with("SHEAF_") &&
               !line.starts_with("VELK_EXEC_PREFIX=") &&
               !line.starts_with("COMPILER_PATH=") &&
               !line.starts_with("LIBRARY_PATH=")) {
      s.notes += line + "\n";
    }
  }
  return s;
}

// Copies PATH, HOME and the pyenv variables from the test's own environment when they are set,
// replacing the sandbox's default PATH of /usr/bin:/bin.
run_options host_program_options(const std::string& program) {
  run_options opts;
  opts.program = program;
  for (const char* name : {"PATH", "HOME", "PYENV_ROOT", "PYENV_VERSION"})
    if (const char* value = std::getenv(name))
      opts.env[name] = value;
  return opts;
}

run_result run_host_program(sandbox& box, const std::string& program,
                            const std::vector<std::string>& args) {
  return box.run(args, host_program_options(program));
}

// The make program comes from the VELK_MAKE value compiled into the test.
std::string make_program() {
  return VELK_MAKE;
}

void write_make_project(sandbox& box) {
  box.write_file("src/greet.h", "const char* greet();\n");
  box.write_file("src/greet.cc", "#include \"greet.h\"\n"
                                 "const char* greet() { return \"hi\"; }\n");
  box.write_file("src/words.cc", "const char* word() { return \"w\"; }\n");
  box.write_file("src/main.cc", "#include \"greet.h\"\nint main() {}\n");
  box.write_file("src/Makefile", "objects = greet.o words.o\n"
                                 "demo: main.o libgreet.a\n"
                                 "\t$(CXX) main.o libgreet.a -o $@\n"
                                 "libgreet.a: $(objects)\n"
                                 "\t$(AR) rc $@ $(objects)\n"
                                 "%.o: %.cc\n"
                                 "\t$(CXX) -O2 -c $< -o $@\n"
                                 "main.o greet.o: greet.h\n");
}

// opts is taken by value; the program, working directory (work/src) and a 240 s timeout replace
// whatever the caller set.
run_result run_make(sandbox& box, const std::vector<std::string>& args,
                    run_options opts) {
  opts.program = make_program();
  opts.cwd = box.work() + "/src";
  opts.timeout_seconds = 240;
  return box.run(args, opts);
}

// Writes s0.cc up to s<count-1>.cc, each defining the same global.
void write_numbered_sources(sandbox& box, int count) {
  for (int i = 0; i < count; ++i)
    box.write_file("s" + std::to_string(i) + ".cc", "int x;\n");
}

// With count 3 the shell runs "i=0; while [ $i -lt 3 ]; do "$VELK" -c s$i.cc & i=$((i+1)); done;
// wait", so all compilations run at once after `first`. The driver path arrives through VELK and
// needs no shell quoting. A bare `wait` returns 0, so the run's exit status does not carry the
// compilations' statuses.
run_result compile_all_at_once(sandbox& box, int count, run_options opts,
                               const std::string& first) {
  opts.program = "/bin/sh";
  opts.timeout_seconds = 240;
  opts.env["VELK"] = box.driver();
  return box.run({"-c", first + (first.empty() ? "" : "; ") +
                            "i=0; while [ $i -lt " + std::to_string(count) +
                            " ]; do \"$VELK\" -c s$i.cc & i=$((i+1)); done; "
                            "wait"},
                 opts);
}

} // namespace velk::test
