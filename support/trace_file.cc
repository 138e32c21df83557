#include "support/trace_file.h"
#include "support/fixed_text.h"

#include "support/quoting.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velk {

namespace {

// How long a run waits for the lock of an empty trace file: the lock is
// held for one write, so a longer wait means a process that holds it for
// other reasons.
constexpr int first_write_lock_attempts = 200;
constexpr long first_write_lock_pause_ns = 5'000'000;

void append_number(std::string& out, std::uint64_t value) {
  out += std::to_string(value);
}

void append_key(std::string& out, std::string_view key) {
  out += '"';
  out += key;
  out += "\":";
}

// Texts follow the quoting of the compilation database: a byte that is not
// part of valid UTF-8 shows as the character of the same number.
void append_text(std::string& out, std::string_view text) {
  append_compile_commands_json_string(out, text);
}

std::string_view base_name(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The usual signals by their names, the others by number.
std::string signal_name(int signum) {
  static constexpr struct {
    int number;
    fixed_text<7> name;
  } names[] = {{SIGHUP, "SIGHUP"},   {SIGINT, "SIGINT"},   {SIGQUIT, "SIGQUIT"},
               {SIGILL, "SIGILL"},   {SIGTRAP, "SIGTRAP"}, {SIGABRT, "SIGABRT"},
               {SIGBUS, "SIGBUS"},   {SIGFPE, "SIGFPE"},   {SIGKILL, "SIGKILL"},
               {SIGSEGV, "SIGSEGV"}, {SIGPIPE, "SIGPIPE"}, {SIGALRM, "SIGALRM"},
               {SIGTERM, "SIGTERM"}, {SIGXCPU, "SIGXCPU"}, {SIGXFSZ, "SIGXFSZ"},
               {SIGSYS, "SIGSYS"}};
  for (const auto& entry : names) {
    if (entry.number == signum)
      return std::string(entry.name);
  }
  return "signal " + std::to_string(signum);
}

// The head of an event: its name, phase, time and place.
void open_event(std::string& out, std::string_view name, std::string_view cat,
                char phase, std::uint64_t ts, long pid, long tid) {
  out += "{\"name\":";
  append_text(out, name);
  out += ",\"cat\":\"";
  out += cat;
  out += "\",\"ph\":\"";
  out += phase;
  out += "\",\"ts\":";
  append_number(out, ts);
  out += ",\"pid\":";
  out += std::to_string(pid);
  out += ",\"tid\":";
  out += std::to_string(tid);
}

std::uint64_t microseconds(unsigned long seconds, unsigned long micro) {
  return static_cast<std::uint64_t>(seconds) * 1'000'000 + micro;
}

// Closes `fd` when it goes out of scope.
struct descriptor {
  int fd = -1;
  ~descriptor() {
    if (fd >= 0)
      close(fd);
  }
};

// Opens an existing trace file for appending (and reading, to check that it
// is one, where the permissions allow), or makes it.  A name that leads
// through a link to nothing is not followed to make a file there.
int open_for_append(const char* path) {
  constexpr int flags = O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  for (int attempt = 0; attempt < 2; ++attempt) {
    int fd = open(path, flags | O_RDWR);
    if (fd < 0 && errno == EACCES)
      fd = open(path, flags | O_WRONLY);
    if (fd >= 0 || errno != ENOENT)
      return fd;
    const int made = open(path, flags | O_RDWR | O_CREAT | O_EXCL, 0666);
    if (made >= 0 || errno != EEXIST)
      return made;
    // Made by another run meanwhile, or a dangling link: look again.
  }
  errno = ENOENT;
  return -1;
}

// Takes the lock of the file's first write, waiting a short while at most.
bool lock_first_write(int fd) {
  for (int attempt = 0; attempt < first_write_lock_attempts; ++attempt) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0)
      return true;
    if (errno != EWOULDBLOCK && errno != EINTR)
      return false;
    const timespec pause{0, first_write_lock_pause_ns};
    nanosleep(&pause, nullptr);
  }
  errno = ETIMEDOUT;
  return false;
}

// Writes `text` with one call, SIGXFSZ ignored meanwhile so that the file
// size limit fails the write instead of ending the process.  0, or the
// error number (ENOSPC for a write cut short without one).
int write_once(int fd, std::string_view text) {
  struct sigaction ignore {};
  struct sigaction saved {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  const bool swapped = sigaction(SIGXFSZ, &ignore, &saved) == 0;
  ssize_t written;
  do
    written = write(fd, text.data(), text.size());
  while (written < 0 && errno == EINTR);
  const int error = written < 0 ? errno : 0;
  if (swapped)
    sigaction(SIGXFSZ, &saved, nullptr);
  if (written < 0)
    return error;
  return static_cast<std::size_t>(written) == text.size() ? 0 : ENOSPC;
}

// How a program ended: the signal that killed it, or its exit status.
void append_ending(std::string& out, int wait_status) {
  if (WIFSIGNALED(wait_status)) {
    append_key(out, "signal");
    append_text(out, signal_name(WTERMSIG(wait_status)));
  } else {
    append_key(out, "exit_status");
    out +=
        std::to_string(WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1);
  }
}

} // namespace

std::uint64_t monotonic_microseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000 +
         static_cast<std::uint64_t>(now.tv_nsec) / 1000;
}

std::uint64_t process_start_microseconds() {
  const std::uint64_t now = monotonic_microseconds();
  const int fd = open("/proc/self/schedstat", O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return now;
  // "<ns on the processor> <ns waiting for it> <time slices>\n"
  std::array<char, 128> text{};
  const ssize_t got = read(fd, text.data(), text.size() - 1);
  close(fd);
  if (got <= 0)
    return now;
  char* end = nullptr;
  const unsigned long long ran = std::strtoull(text.data(), &end, 10);
  if (end == text.data() || *end != ' ')
    return now;
  char* rest = end;
  const unsigned long long waited = std::strtoull(rest, &end, 10);
  if (end == rest)
    return now;
  const std::uint64_t elapsed = (ran + waited) / 1000;
  return elapsed < now ? now - elapsed : now;
}

void append_run_event(std::string& lines, std::string_view name, long pid,
                      std::uint64_t start, std::uint64_t end,
                      std::string_view directory,
                      std::span<const char* const> arguments,
                      std::optional<int> exit_status) {
  open_event(lines, name, "run", 'X', start, pid, 0);
  lines += ",\"dur\":";
  append_number(lines, end > start ? end - start : 0);
  lines += ",\"args\":{";
  append_key(lines, "directory");
  append_text(lines, directory);
  lines += ',';
  append_key(lines, "arguments");
  lines += '[';
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0)
      lines += ',';
    append_text(lines, arguments[i] != nullptr ? arguments[i] : "");
  }
  lines += ']';
  if (exit_status) {
    lines += ',';
    append_key(lines, "exit_status");
    lines += std::to_string(*exit_status);
  }
  lines += "}}\n";
}

void append_program_events(std::string& lines, long run_pid,
                           std::string_view program, const pex_time& time,
                           int wait_status, std::string_view input) {
  const std::string_view name = base_name(program);
  const std::uint64_t end =
      std::max(time.end_microseconds, time.start_microseconds);
  open_event(lines, name, "program", 'X', time.start_microseconds, run_pid,
             time.pid);
  lines += ",\"dur\":";
  append_number(lines, end - time.start_microseconds);
  lines += ",\"args\":{";
  append_key(lines, "user_us");
  append_number(lines, microseconds(time.user_seconds, time.user_microseconds));
  lines += ',';
  append_key(lines, "system_us");
  append_number(lines,
                microseconds(time.system_seconds, time.system_microseconds));
  lines += ',';
  append_key(lines, "max_rss_kib");
  lines += std::to_string(time.max_rss_kib);
  lines += ',';
  const bool signalled = WIFSIGNALED(wait_status);
  append_ending(lines, wait_status);
  if (!input.empty()) {
    lines += ',';
    append_key(lines, "input");
    append_text(lines, input);
  }
  lines += "}}\n";

  // What went wrong, as a mark at the moment the program ended.
  if (!signalled && WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0)
    return;
  open_event(lines, signalled ? "signal" : "failed", "problem", 'i', end,
             run_pid, time.pid);
  lines += ",\"s\":\"t\",\"args\":{";
  append_key(lines, "program");
  append_text(lines, name);
  lines += ',';
  append_ending(lines, wait_status);
  lines += "}}\n";
}

void append_start_failure_event(std::string& lines, long run_pid,
                                std::string_view program, std::uint64_t ts) {
  open_event(lines, "cannot execute", "problem", 'i', ts, run_pid, 0);
  lines += ",\"s\":\"t\",\"args\":{";
  append_key(lines, "program");
  append_text(lines, base_name(program));
  lines += "}}\n";
}

std::optional<trace_write_error> append_trace_file(const std::string& path,
                                                   std::string_view lines) {
  if (lines.empty() || path == "/dev/null")
    return std::nullopt;
  // A FIFO or device is never opened: opening one may block or act.
  struct stat info {};
  if (stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
    return trace_write_error{.not_regular = true};

  descriptor file;
  file.fd = open_for_append(path.c_str());
  if (file.fd < 0)
    return trace_write_error{.error = errno};
  // What was opened may not be what was looked at.
  if (fstat(file.fd, &info) != 0)
    return trace_write_error{.error = errno};
  if (!S_ISREG(info.st_mode))
    return trace_write_error{.not_regular = true};

  // A file of something else (a source, a makefile, a compilation
  // database named by mistake) is not written to: a trace's first write
  // is "[" and its first event in one piece.
  if (info.st_size > 0) {
    char head[2] = {};
    // Freshly opened, the descriptor reads from the start (appending
    // moves only the writes to the end).
    const ssize_t got = read(file.fd, head, sizeof head);
    if (got >= 1 && (head[0] != '[' || (got == 2 && head[1] != '{')))
      return trace_write_error{.not_trace = true};
  }

  bool first = false;
  if (info.st_size == 0) {
    if (!lock_first_write(file.fd))
      return trace_write_error{.error = errno};
    if (fstat(file.fd, &info) != 0)
      return trace_write_error{.error = errno};
    first = info.st_size == 0;
  }

  // Every line but the array's first opens with the comma before it.
  std::string text;
  text.reserve(lines.size() + 64);
  bool leading = true;
  for (std::size_t start = 0; start < lines.size();) {
    std::size_t end = lines.find('\n', start);
    end = end == std::string_view::npos ? lines.size() : end + 1;
    text += leading && first ? '[' : ',';
    leading = false;
    text.append(lines, start, end - start);
    start = end;
  }
  if (text.back() != '\n')
    text += '\n';

  if (const int error = write_once(file.fd, text); error != 0)
    return trace_write_error{.error = error};
  // The lock, when held, goes with the descriptor.
  const int fd = file.fd;
  file.fd = -1;
  if (close(fd) != 0 && errno != EINTR)
    return trace_write_error{.error = errno};
  return std::nullopt;
}

} // namespace velk
