#include "support/pipeline.h"

#include "support/signals.h"
#include "support/temp_names.h"
#include "support/trace_file.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <spawn.h>
#include <string_view>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace velk {

class pipeline {
public:
  explicit pipeline(pipeline_flags flags) : flags_(flags) {}
  pipeline(const pipeline&) = delete;
  pipeline& operator=(const pipeline&) = delete;
  ~pipeline();

  const char* launch(stage_flags flags, const char* executable,
                     std::span<const std::string> args, const char* out_name,
                     const char* err_name, int& error);
  int get_status(std::span<int> out);
  int times(std::span<pex_time> out);

private:
  // Waits for the children from waited_ on.  Null on success, else "wait" with
  // `error` set (the remaining children are still waited for).
  const char* wait_children(int& error);
  static std::optional<std::string> intermediate_name(const char* out_name);

  pipeline_flags flags_;
  int next_input_ = 0; // -1 once a final stage was launched
  std::optional<std::string> next_input_name_;
  std::vector<pid_t> children_;
  // With pipeline_flags::process_group: the group of the stages, while its
  // first stage is unreaped (0 before it starts, or once it is reaped: the next
  // stage then starts a group of its own).
  pid_t group_ = 0;
  std::size_t group_leader_ = 0; // index of that first stage
  std::vector<int> statuses_;
  std::vector<pex_time> times_;
  std::size_t waited_ = 0;
  std::vector<std::string> remove_list_;
};

namespace {

// How long the children get to end after a signal was passed on to them,
// before they are killed (SIGKILL).  A child that ignores the signal, or
// that hangs in its own clean-up, must not keep the driver alive.
constexpr long stop_deadline_ms = 1000;
// How long a child that shares the driver's process group gets to end on
// its own before the driver passes a signal on to it: when the signal was
// sent to the whole group (Ctrl-C at a terminal), the child has it already,
// and a second one could cut its own clean-up short.
constexpr long shared_group_grace_ms = 200;
// How long the processes of the children's groups get to be gone after
// SIGKILL.
constexpr long killed_grace_ms = 200;

long elapsed_ms(const timespec& since) {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (now.tv_sec - since.tv_sec) * 1000 +
         (now.tv_nsec - since.tv_nsec) / 1000000;
}

void pause_ms(long ms) {
  timespec pause{0, ms * 1000000};
  nanosleep(&pause, nullptr);
}

// True when one of the cleanup signals waits to be delivered: a second
// signal to the driver while it stops its children.
bool cleanup_signal_pending() {
  sigset_t pending;
  if (sigpending(&pending) != 0)
    return false;
  for (int signum : cleanup_signals)
    if (sigismember(&pending, signum) == 1)
      return true;
  return false;
}

// The children started by the pipelines of this process and not yet
// reaped, for the signal handler that must stop them before it deletes
// files.  Changed only with the cleanup signals blocked, so a handler never
// sees it half changed; a child leaves it only once it is reaped, and until
// then its process id cannot name another process.
class child_registry {
public:
  // `group` is the process group the child leads or joined, 0 when it
  // shares the driver's.
  void add(pid_t pid, pid_t group) { children_.push_back({pid, group}); }
  void remove(pid_t pid) {
    std::erase_if(children_, [pid](const child& c) { return c.pid == pid; });
  }

  // Passes `signum` on to every child (and to every process of the
  // children's own groups), waits a bounded time for them to end, kills
  // what is left, and reaps the children.  A second cleanup signal while
  // it waits cuts the wait short.  Async-signal-safe: nothing is
  // allocated or freed.
  void stop_all(int signum, bool group_had_it) {
    stop(signum, group_had_it, [](const child&) { return true; });
  }

  // The same for the children of one pipeline, outside a signal handler
  // (the caller blocks the cleanup signals).
  void stop_these(int signum, std::span<const pid_t> pids) {
    stop(signum, false, [pids](const child& c) {
      return std::find(pids.begin(), pids.end(), c.pid) != pids.end();
    });
    for (pid_t pid : pids)
      remove(pid);
  }

private:
  struct child {
    pid_t pid;
    pid_t group;
    bool reaped = false;
  };

  template <typename Chosen>
  void stop(int signum, bool group_had_it, Chosen chosen) {
    // Reaps the chosen children that have ended; true when none runs.
    auto reap_ended = [&] {
      bool all = true;
      for (child& c : children_) {
        if (!chosen(c) || c.reaped)
          continue;
        int status;
        const pid_t got = waitpid(c.pid, &status, WNOHANG);
        if (got == c.pid || (got < 0 && errno == ECHILD))
          c.reaped = true;
        else
          all = false;
      }
      return all;
    };
    // True while a process of a child's own group runs (a program the
    // child started), the child itself reaped or not.
    auto groups_alive = [&] {
      for (const child& c : children_)
        if (chosen(c) && c.group != 0 && kill(-c.group, 0) == 0)
          return true;
      return false;
    };
    auto send = [&](const child& c, int what) {
      if (c.group != 0) {
        // Every process of the group, the child's own children included;
        // once for a group that several stages share.
        for (const child& earlier : children_) {
          if (&earlier == &c)
            break;
          if (chosen(earlier) && earlier.group == c.group)
            return;
        }
        kill(-c.group, what);
        if (what != SIGKILL)
          kill(-c.group, SIGCONT);
      } else if (!c.reaped) {
        kill(c.pid, what);
        if (what != SIGKILL)
          kill(c.pid, SIGCONT);
      }
    };

    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (const child& c : children_)
      if (chosen(c) && c.group != 0)
        send(c, signum);
    // The children in the driver's group have the signal already when the
    // whole group had it.  Otherwise they may have: they get a moment to
    // end on it, and those still running then get theirs.
    bool shared = false;
    for (const child& c : children_)
      shared = shared || (chosen(c) && c.group == 0);
    if (shared && !group_had_it) {
      while (!reap_ended() && elapsed_ms(start) < shared_group_grace_ms &&
             !cleanup_signal_pending())
        pause_ms(5);
      for (const child& c : children_)
        if (chosen(c) && c.group == 0)
          send(c, signum);
    }
    clock_gettime(CLOCK_MONOTONIC, &start);
    bool ended = false;
    while (!(ended = reap_ended() && !groups_alive()) &&
           elapsed_ms(start) < stop_deadline_ms && !cleanup_signal_pending())
      pause_ms(5);
    if (!ended) {
      for (const child& c : children_)
        if (chosen(c))
          send(c, SIGKILL);
    }
    for (child& c : children_) {
      if (!chosen(c) || c.reaped)
        continue;
      int status;
      while (waitpid(c.pid, &status, 0) < 0 && errno == EINTR) {
      }
      c.reaped = true;
    }
    // A killed process of a group is gone only a moment after the kill;
    // until then it could still finish a write.  (One that has ended but
    // waits to be reaped by another parent counts as alive here: the wait
    // is bounded.)
    clock_gettime(CLOCK_MONOTONIC, &start);
    while (!ended && groups_alive() && elapsed_ms(start) < killed_grace_ms)
      pause_ms(5);
  }

  std::vector<child> children_;
};

// Never destroyed: a signal may arrive while the exit handlers run, after
// the static objects are gone.
child_registry& running_children() {
  static struct lasting {
    union {
      child_registry registry;
    };
    lasting() : registry() {}
    ~lasting() {}
  } children;
  return children.registry;
}

void close_unless(int fd, int standard) {
  if (fd >= 0 && fd != standard)
    close(fd);
}

int open_for_writing(const char* name, bool append) {
  return open(name,
              O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC),
              0666);
}

// Every descriptor this library opens is close-on-exec, so the child keeps
// only what is duplicated onto 0, 1 and 2.  A descriptor that already is
// the standard one it stands for (the driver was started with that one
// closed) is made inheritable instead; a standard descriptor the driver
// itself has closed stays closed in the child.
bool route(posix_spawn_file_actions_t& actions, int fd, int target) {
  if (fd != target)
    return posix_spawn_file_actions_adddup2(&actions, fd, target) == 0;
  int fd_flags = fcntl(fd, F_GETFD);
  if (fd_flags < 0)
    return errno == EBADF;
  return fcntl(fd, F_SETFD, fd_flags & ~FD_CLOEXEC) == 0;
}

// The shell that runs a program found on PATH in no executable format.
constexpr const char* shell = "/bin/sh";

// The file execvp would run for `name`: `name` itself when it holds a
// "/", else the first executable regular file of that name in the
// directories of PATH (an empty entry meaning the current directory).
std::optional<std::string> find_on_path(const char* name) {
  if (std::strchr(name, '/') != nullptr)
    return std::string(name);
  const char* path = std::getenv("PATH");
  std::string_view dirs = path != nullptr ? path : "/bin:/usr/bin";
  for (;;) {
    const std::size_t colon = dirs.find(':');
    std::string candidate(dirs.substr(0, colon));
    if (candidate.empty())
      candidate = ".";
    candidate += '/';
    candidate += name;
    struct stat st;
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        access(candidate.c_str(), X_OK) == 0)
      return candidate;
    if (colon == std::string_view::npos)
      return std::nullopt;
    dirs.remove_prefix(colon + 1);
  }
}

// Whether the shell should run `file`, a program the system refused:
// only a text, that is a file whose first block holds no NUL byte, as the
// shells themselves decide.  An object for another machine or a damaged
// program is no script.
bool looks_like_text(const std::string& file) {
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0)
    return false;
  struct stat st;
  std::array<char, 512> block;
  ssize_t n = -1;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    do
      n = read(fd, block.data(), block.size());
    while (n < 0 && errno == EINTR);
  }
  close(fd);
  return n >= 0 && std::memchr(block.data(), '\0',
                               static_cast<std::size_t>(n)) == nullptr;
}

child_started_hook started_hook = nullptr;

// Starts the child, in process group `group` when it is not 0 (-1: a new
// group that the child leads).  posix_spawn reports a failed exec as its
// result, so the child never needs to report anything itself.  Null on
// success (pid set), else the failure text.
const char* start_child(const char* executable, bool path_search,
                        std::span<const std::string> args, int in, int out,
                        int err, pid_t group, pid_t& pid, int& error) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (const std::string& arg : args)
    argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  if ((error = posix_spawn_file_actions_init(&actions)) != 0)
    return "vfork";
  bool routed =
      route(actions, in, 0) && route(actions, out, 1) && route(actions, err, 2);
  if (!routed) {
    error = errno;
    posix_spawn_file_actions_destroy(&actions);
    return "dup2";
  }
  // The child starts with the signal mask of this moment (the cleanup
  // signals are blocked only while it is being started), and with the
  // default action of the signals this process ignores only for itself.
  sigset_t mask;
  sigprocmask(SIG_BLOCK, nullptr, &mask);
  posix_spawnattr_t attributes;
  if ((error = posix_spawnattr_init(&attributes)) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return "vfork";
  }
  posix_spawnattr_setsigmask(&attributes, &mask);
  posix_spawnattr_setsigdefault(&attributes, &signals_defaulted_in_children());
  short spawn_flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (group != 0) {
    posix_spawnattr_setpgroup(&attributes, group < 0 ? 0 : group);
    spawn_flags |= POSIX_SPAWN_SETPGROUP;
  }
  posix_spawnattr_setflags(&attributes, spawn_flags);
  auto spawn = [&](const char* file, bool search, char* const* arguments) {
    // A child cannot be created when the system is short of processes or
    // memory for a moment: try four times, pausing 1, 2 and 4 seconds.
    // Each start and the record of the child are one step for the signal
    // handler; the pauses between are not, so that a signal ends the run
    // at once.
    unsigned pause = 1;
    for (int attempt = 1;; ++attempt) {
      {
        cleanup_signals_blocked blocked;
        error = search ? posix_spawnp(&pid, file, &actions, &attributes,
                                      arguments, environ)
                       : posix_spawn(&pid, file, &actions, &attributes,
                                     arguments, environ);
        if (error == 0) {
          running_children().add(pid, group == 0 ? 0 : group < 0 ? pid : group);
          if (started_hook != nullptr)
            started_hook();
        }
      }
      if (error != EAGAIN || attempt == 4)
        return;
      sleep(pause);
      pause *= 2;
    }
  };
  spawn(executable, path_search, argv.data());
  if (error == ENOEXEC && path_search) {
    // A program found on PATH that is no executable format, typically a
    // script without a "#!" line: run by the shell, as execvp does.
    std::optional<std::string> script = find_on_path(executable);
    if (script && looks_like_text(*script)) {
      std::vector<char*> shell_argv;
      shell_argv.reserve(argv.size() + 1);
      shell_argv.push_back(const_cast<char*>(shell));
      shell_argv.push_back(script->data());
      shell_argv.insert(shell_argv.end(), argv.begin() + 1, argv.end());
      spawn(shell, false, shell_argv.data());
    }
  }
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (error == EAGAIN)
    return "vfork";
  if (error != 0)
    return path_search ? "execvp" : "execv";
  return nullptr;
}

} // namespace

std::optional<std::string> pipeline::intermediate_name(const char* out_name) {
  if (out_name == nullptr)
    return make_temp_name("");
  return std::string(out_name);
}

const char* pipeline::launch(stage_flags flags, const char* executable,
                             std::span<const std::string> args,
                             const char* out_name, const char* err_name,
                             int& error) {
  error = 0;
  int in = -1, out = -1, err = -1, next_input = -1;
  auto fail = [&](const char* text, int number) {
    close_unless(in, 0);
    close_unless(out, 1);
    close_unless(err, 2);
    if (next_input >= 0)
      close(next_input);
    error = number;
    return text;
  };

  // Input.
  if (next_input_name_) {
    // The file must be complete before the next stage reads it.
    if (const char* failure = wait_children(error))
      return failure;
    in = open(next_input_name_->c_str(), O_RDONLY | O_CLOEXEC);
    next_input_name_.reset();
    if (in < 0)
      return fail("open temporary file", errno);
  } else {
    in = next_input_;
    if (in < 0)
      return fail("pipeline already complete", 0);
  }
  // The input now belongs to this stage (and is closed on failure).
  next_input_ = -1;

  // Output.
  std::string out_path;
  if (has_all(flags, stage_flags::final_stage)) {
    if (out_name == nullptr)
      out = 1;
    else
      out_path = out_name;
  } else if (!has_all(flags_, pipeline_flags::pipes)) {
    std::optional<std::string> name = intermediate_name(out_name);
    if (!name)
      return fail("could not create temporary file", 0);
    remove_list_.push_back(*name);
    next_input_name_ = *name;
    out_path = std::move(*name);
  } else {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
      return fail("pipe", errno);
    out = fds[1];
    next_input = fds[0];
  }
  if (out < 0) {
    out = open_for_writing(out_path.c_str(),
                           has_all(flags, stage_flags::append_stdout));
    if (out < 0)
      return fail("open temporary output file", errno);
  }

  // Standard error.
  if (err_name == nullptr) {
    err = 2;
  } else {
    err =
        open_for_writing(err_name, has_all(flags, stage_flags::append_stderr));
    if (err < 0)
      return fail("open error file", errno);
  }

  pid_t pid = -1;
  const pid_t group = has_all(flags_, pipeline_flags::process_group)
                          ? (group_ != 0 ? group_ : -1)
                          : 0;
  const bool timed = has_all(flags_, pipeline_flags::times);
  const std::uint64_t started = timed ? monotonic_microseconds() : 0;
  if (const char* failure =
          start_child(executable, has_all(flags, stage_flags::path_search),
                      args, in, out, err, group, pid, error))
    return fail(failure, error);
  if (group < 0) {
    group_ = pid;
    group_leader_ = children_.size();
  }
  children_.push_back(pid);
  if (timed) {
    times_.resize(children_.size());
    times_.back().pid = pid;
    times_.back().start_microseconds = started;
  }
  next_input_ = has_all(flags, stage_flags::final_stage) ? -1 : next_input;
  if (next_input_name_)
    next_input_ = -1;
  next_input = -1; // handed on, not closed
  // The child holds its own copies now.
  int close_error = 0;
  if (in != 0 && close(in) != 0)
    close_error = errno;
  if (out != 1 && close(out) != 0)
    close_error = errno;
  if (err != 2 && close(err) != 0)
    close_error = errno;
  if (close_error != 0) {
    error = close_error;
    return "close";
  }
  return nullptr;
}

const char* pipeline::wait_children(int& error) {
  const char* failure = nullptr;
  statuses_.resize(children_.size(), 0);
  const bool timed = has_all(flags_, pipeline_flags::times);
  if (timed)
    times_.resize(children_.size());
  for (; waited_ < children_.size(); ++waited_) {
    pid_t pid = children_[waited_];
    // Wait for the end without reaping, so that the child stays recorded
    // (and its process id its own) until it is reaped with the cleanup
    // signals blocked.
    siginfo_t info;
    while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) <
               0 &&
           errno == EINTR) {
    }
    const std::uint64_t ended = timed ? monotonic_microseconds() : 0;
    cleanup_signals_blocked blocked;
    int status = 0;
    pid_t got;
    if (timed) {
      struct rusage usage {};
      do
        got = wait4(pid, &status, 0, &usage);
      while (got < 0 && errno == EINTR);
      pex_time& t = times_[waited_];
      t.user_seconds = static_cast<unsigned long>(usage.ru_utime.tv_sec);
      t.user_microseconds = static_cast<unsigned long>(usage.ru_utime.tv_usec);
      t.system_seconds = static_cast<unsigned long>(usage.ru_stime.tv_sec);
      t.system_microseconds =
          static_cast<unsigned long>(usage.ru_stime.tv_usec);
      t.max_rss_kib = usage.ru_maxrss;
      t.end_microseconds = ended;
    } else {
      do
        got = waitpid(pid, &status, 0);
      while (got < 0 && errno == EINTR);
    }
    if (got < 0 && failure == nullptr) {
      failure = "wait";
      error = errno;
    }
    running_children().remove(pid);
    statuses_[waited_] = status;
    if (group_ != 0 && waited_ == group_leader_)
      group_ = 0;
  }
  return failure;
}

int pipeline::get_status(std::span<int> out) {
  int error = 0;
  if (waited_ < children_.size() && wait_children(error) != nullptr)
    return 0;
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = i < statuses_.size() ? statuses_[i] : 0;
  return 1;
}

int pipeline::times(std::span<pex_time> out) {
  if (!has_all(flags_, pipeline_flags::times))
    return 0;
  int error = 0;
  if (waited_ < children_.size() && wait_children(error) != nullptr)
    return 0;
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = i < times_.size() ? times_[i] : pex_time{};
  return 1;
}

pipeline::~pipeline() {
  if (next_input_ > 0)
    close(next_input_);
  if (waited_ < children_.size()) {
    // Nobody asked how the children ended: stop them, killing those that
    // do not end on SIGTERM.
    cleanup_signals_blocked blocked;
    running_children().stop_these(
        SIGTERM, std::span<const pid_t>(children_).subspan(waited_));
    waited_ = children_.size();
  }
  for (const std::string& name : remove_list_)
    unlink(name.c_str());
}

void pipeline_deleter::operator()(pipeline* p) const {
  std::default_delete<pipeline>()(p);
}

pipeline_ptr pex_create(pipeline_flags flags) {
  return pipeline_ptr(new pipeline(flags));
}

const char* pex_launch(pipeline& p, stage_flags flags, const char* executable,
                       std::span<const std::string> args, const char* out_name,
                       const char* err_name, int& error) {
  return p.launch(flags, executable, args, out_name, err_name, error);
}

int pex_get_status(pipeline& p, std::span<int> statuses) {
  return p.get_status(statuses);
}

int pex_times(pipeline& p, std::span<pex_time> times) {
  return p.times(times);
}

void pex_release(pipeline_ptr p) {
  p.reset();
}

void set_child_started_hook(child_started_hook hook) {
  started_hook = hook;
}

void stop_running_children(int signum, bool group_had_it) {
  running_children().stop_all(signum, group_had_it);
}

bool on_controlling_terminal() {
  for (int fd : {0, 1, 2})
    if (tcgetsid(fd) >= 0)
      return true;
  return false;
}

const char* pex_one(stage_flags flags, const char* executable,
                    std::span<const std::string> args, const char* out_name,
                    const char* err_name, int& status, int& error) {
  pipeline_ptr p = pex_create(pipeline_flags::none);
  if (const char* failure =
          pex_launch(*p, flags | stage_flags::final_stage, executable, args,
                     out_name, err_name, error))
    return failure;
  int statuses[1] = {0};
  if (!pex_get_status(*p, statuses)) {
    error = 0;
    return "pex_get_status failed";
  }
  status = statuses[0];
  return nullptr;
}

} // namespace velk
