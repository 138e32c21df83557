// The stand-in toolchain: one small program installed under the names of the
// compiler propers, the assembler, the linker front-end and the archive
// tools.  Each call appends a record of its name, arguments and environment
// to the log named by VELK_STANDIN_LOG, creates the file named after -o, and
// then behaves as the control file named by VELK_STANDIN_CONTROL says.
// Called as a C or C++ compiler proper with -E, the "preprocessed" text it
// writes is a copy of its source file, so that it changes with the
// source as tools that hash preprocessed output (ccache, distcc) expect.
// Like a real compiler proper, it fails (status 1, no output, an error
// naming the file) when an input file does not exist.
//
// Control file: one directive a line, "<program> <key> <value>", where
// <program> is a program name or "*", and <key> is one of
//   exit <status>    exit with this status (after creating the output)
//   signal <number>  die by this signal
//   sleep <ms>       sleep this long before ending
//   busy <ms>        spend this much processor time before ending
//   stdout <text>    print text (with \n and \\ escapes) on standard output
//   stderr <text>    the same on standard error
//   no-output 1      do not create the -o file
//   dump <text>      write text to the file named by -fdump-final-insns=
//   unless-arg <a>   the directives of this program do not apply to a call
//                    that has the argument <a>
//   ignore <number>  ignore this signal (several lines for several)
//   run <program>    run <program> (a path, or a name in the same
//                    directory) with the same
//                    arguments as a child (a linker front-end running the
//                    linker), wait for it and end as it ended; write no
//                    output of its own
//   output-last 1    create the -o file only at the end, after the sleep
//   signal-record <file>
//                    catch SIGINT, SIGTERM, SIGHUP and SIGQUIT; append
//                    "<program> <number>" to <file> for each that arrives;
//                    the first starts a clean-up of 300 ms, then the
//                    program ends by that signal
//
// Log record:
//   call <program>
//   arg <escaped argument>        one line per argv element from argv[1]
//   env <NAME>=<escaped value>    for each recorded variable that is set
//   env <NAME>@=<escaped file>    when the variable named the file that
//                                 held its value (the line above then
//                                 gives the file's content)
//   sigint <ignored|default|handled>
//   fds <n> <n>...                the descriptors open when it started
//   end
// Escapes: "\\" for a backslash, "\n" for a newline.
#include "tests/standin/log_format.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

using velk::test::log_escape;
using velk::test::log_unescape;

constexpr const char* recorded_variables[] = {
    "SHEAF_VELK",        "SHEAF_VELK_OPTIONS",   "SHEAF_LOOMER",
    "SHEAF_AS_OPTIONS",  "OFFLOAD_TARGET_NAMES", "COMPILER_PATH",
    "LIBRARY_PATH",      "VELK_EXEC_PREFIX",     "MAKEFLAGS",
    "SOURCE_DATE_EPOCH",
};

// Variables whose value velk++ puts into a file when it is too large for
// the environment: the variable is then "@" and the file's absolute name,
// which ends in ".velk-env" (any other value is the value itself).
constexpr std::string_view file_variables[] = {
    "SHEAF_VELK_OPTIONS", "SHEAF_AS_OPTIONS", "COMPILER_PATH", "LIBRARY_PATH"};

// The content of the file `name`, or none when it cannot be read.
bool read_file(const char* name, std::string& content) {
  int fd = open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return false;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0)
    content.append(buffer, static_cast<std::size_t>(n));
  close(fd);
  return n == 0;
}

bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

struct behaviour {
  int exit_status = 0;
  int signal_number = 0;
  long sleep_ms = 0;
  long busy_ms = 0;
  std::string out_text;
  std::string err_text;
  std::string dump_text;
  bool create_output = true;
  bool output_last = false;
  std::vector<int> ignored;
  std::string run;
  std::string signal_record;
};

behaviour read_control(const std::string& program, int argc, char** argv) {
  behaviour b;
  bool exempt = false;
  const char* path = std::getenv("VELK_STANDIN_CONTROL");
  if (path == nullptr)
    return b;
  FILE* f = std::fopen(path, "r");
  if (f == nullptr)
    return b;
  std::string line;
  int c;
  auto handle = [&](const std::string& l) {
    std::size_t s1 = l.find(' ');
    if (s1 == std::string::npos)
      return;
    std::size_t s2 = l.find(' ', s1 + 1);
    std::string who = l.substr(0, s1);
    std::string key = l.substr(
        s1 + 1, s2 == std::string::npos ? std::string::npos : s2 - s1 - 1);
    std::string value = s2 == std::string::npos
                            ? std::string()
                            : log_unescape(l.substr(s2 + 1));
    if (who != program && who != "*")
      return;
    if (key == "exit")
      b.exit_status = std::atoi(value.c_str());
    else if (key == "signal")
      b.signal_number = std::atoi(value.c_str());
    else if (key == "sleep")
      b.sleep_ms = std::atol(value.c_str());
    else if (key == "busy")
      b.busy_ms = std::atol(value.c_str());
    else if (key == "stdout")
      b.out_text += value;
    else if (key == "stderr")
      b.err_text += value;
    else if (key == "dump")
      b.dump_text += value;
    else if (key == "no-output")
      b.create_output = false;
    else if (key == "output-last")
      b.output_last = true;
    else if (key == "ignore")
      b.ignored.push_back(std::atoi(value.c_str()));
    else if (key == "run")
      b.run = value;
    else if (key == "signal-record")
      b.signal_record = value;
    else if (key == "unless-arg")
      for (int i = 1; i < argc; ++i)
        exempt = exempt || value == argv[i];
  };
  while ((c = std::fgetc(f)) != EOF) {
    if (c == '\n') {
      handle(line);
      line.clear();
    } else {
      line += static_cast<char>(c);
    }
  }
  if (!line.empty())
    handle(line);
  std::fclose(f);
  return exempt ? behaviour{} : b;
}

// The descriptors open at the start, in increasing order, separated by
// blanks.
std::string open_descriptors() {
  std::vector<int> fds;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (dirent* e = readdir(d)) {
      char* end = nullptr;
      long fd = std::strtol(e->d_name, &end, 10);
      if (end != e->d_name && *end == '\0' && fd != dirfd(d))
        fds.push_back(static_cast<int>(fd));
    }
    closedir(d);
  } else {
    for (int fd = 0; fd < 1024; ++fd)
      if (fcntl(fd, F_GETFD) >= 0)
        fds.push_back(fd);
  }
  std::sort(fds.begin(), fds.end());
  std::string text;
  for (int fd : fds)
    text += (text.empty() ? "" : " ") + std::to_string(fd);
  return text;
}

const char* sigint_disposition() {
  struct sigaction current;
  if (sigaction(SIGINT, nullptr, &current) != 0)
    return "unknown";
  if (current.sa_handler == SIG_IGN)
    return "ignored";
  if (current.sa_handler == SIG_DFL)
    return "default";
  return "handled";
}

// Options of the compiler proper whose value is the next argument; that
// value is never the source file.
constexpr std::string_view separate_value_options[] = {
    "-o",           "-dumpbase",    "-dumpbase-ext",
    "-dumpdir",     "-iprefix",     "-include",
    "-imacros",     "-isystem",     "-iquote",
    "-idirafter",   "-iwithprefix", "-iwithprefixbefore",
    "-imultilib",   "-imultiarch",  "-isysroot",
    "-I",           "-D",           "-U",
    "-A",           "-MF",          "-MT",
    "-MQ",          "-x",           "-aux-info",
    "--output-pch", "--param",      "-MD",
    "-MMD",
};

// The input files among the arguments of a compiler proper: the arguments
// that are neither options, option values nor response files ("@file");
// "-" is standard input.
std::vector<std::string> input_files(int argc, char** argv) {
  std::vector<std::string> inputs;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg.starts_with('-') && arg != "-") {
      for (std::string_view o : separate_value_options)
        if (arg == o)
          ++i;
      continue;
    }
    if (!arg.starts_with('@'))
      inputs.emplace_back(arg);
  }
  return inputs;
}

// The contents of the source files among the arguments that name regular
// files.
std::string source_text(int argc, char** argv) {
  std::string text;
  for (const std::string& input : input_files(argc, argv)) {
    struct stat st;
    if (stat(input.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
      continue;
    int fd = open(input.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
      continue;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0)
      text.append(buffer, static_cast<std::size_t>(n));
    close(fd);
  }
  return text;
}

// A help or version run (--help, --target-help, --help=..., --version)
// names a dummy input that does not exist.
bool is_help_run(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--help" || arg == "--target-help" ||
        arg.starts_with("--help=") || arg == "--version")
      return true;
  }
  return false;
}

// signal-record: where the signals are recorded, and the first one caught.
std::string record_file;
std::string record_line_prefix;
volatile sig_atomic_t first_signal = 0;

extern "C" void record_signal(int signum) {
  const int saved = errno;
  std::array<char, 160> line;
  const int length = std::snprintf(line.data(), line.size(), "%s %d\n",
                                   record_line_prefix.c_str(), signum);
  const int fd = open(record_file.c_str(),
                      O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0 && length > 0) {
    write_all(fd,
              std::string_view(line.data(), static_cast<std::size_t>(length)));
    close(fd);
  }
  if (first_signal == 0)
    first_signal = signum;
  errno = saved;
}

void sleep_ms(long ms) {
  timespec ts{ms / 1000, (ms % 1000) * 1000000L};
  while (first_signal == 0 && nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

// Runs `program` of the directory of `self` with the arguments of this
// call; the exit status to end with, as the child ended.
int run_child(std::string_view self, const std::string& program, int argc,
              char** argv) {
  const std::size_t slash = self.rfind('/');
  std::string path =
      program.find('/') != std::string::npos || slash == std::string_view::npos
          ? program
          : std::string(self.substr(0, slash + 1)) + program;
  std::vector<char*> args(argv, argv + argc);
  args.push_back(nullptr);
  args[0] = path.data();
  const pid_t pid = fork();
  if (pid < 0)
    return 1;
  if (pid == 0) {
    execv(path.c_str(), args.data());
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFSIGNALED(status)) {
    std::signal(WTERMSIG(status), SIG_DFL);
    raise(WTERMSIG(status));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

} // namespace

// Under LeakSanitizer, the leak check at the end of every call would start
// a helper process of its own, which outlives a stand-in killed by a
// signal: a test that looks for processes left by a build would find it.
// A stand-in's leaks are of no interest.
extern "C" int __lsan_is_turned_off() {
  return 1;
}

int main(int argc, char** argv) {
  std::string_view self = argc > 0 ? argv[0] : "standin";
  std::size_t slash = self.rfind('/');
  std::string program(slash == std::string_view::npos ? self
                                                      : self.substr(slash + 1));

  const std::string fds = open_descriptors();
  std::string record = "call " + log_escape(program) + "\n";
  for (int i = 1; i < argc; ++i)
    record += "arg " + log_escape(argv[i]) + "\n";
  for (const char* name : recorded_variables) {
    const char* value = std::getenv(name);
    if (value == nullptr)
      continue;
    std::string content;
    bool in_file = false;
    for (std::string_view v : file_variables)
      in_file = in_file || (v == name && value[0] == '@' && value[1] == '/' &&
                            std::string_view(value).ends_with(".velk-env") &&
                            read_file(value + 1, content));
    record += std::string("env ") + name + "=" +
              log_escape(in_file ? content : value) + "\n";
    if (in_file)
      record +=
          std::string("env ") + name + "@=" + log_escape(value + 1) + "\n";
  }
  record += std::string("sigint ") + sigint_disposition() + "\n";
  record += "fds " + fds + "\n";
  record += "end\n";
  if (const char* log = std::getenv("VELK_STANDIN_LOG")) {
    // One write of the whole record, so that concurrent stages of a
    // pipeline do not interleave.
    int fd = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
      write_all(fd, record);
      close(fd);
    }
  }

  // A compiler proper fails on an input that does not exist, as a real one
  // does: an error naming the file, status 1 and no output.
  const bool compiler_proper = program == "tarn1" || program == "tarn1xx";
  if (compiler_proper && !is_help_run(argc, argv)) {
    for (const std::string& input : input_files(argc, argv)) {
      if (input != "-" && access(input.c_str(), F_OK) != 0) {
        write_all(STDERR_FILENO, program + ": error: " + input +
                                     ": No such file or directory\n");
        return 1;
      }
    }
  }

  behaviour b = read_control(program, argc, argv);
  for (int signum : b.ignored)
    std::signal(signum, SIG_IGN);
  if (!b.signal_record.empty()) {
    record_file = b.signal_record;
    record_line_prefix = program;
    struct sigaction catching = {};
    catching.sa_handler = record_signal;
    sigemptyset(&catching.sa_mask);
    for (int signum : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
      sigaction(signum, &catching, nullptr);
  }
  if (!b.run.empty())
    return run_child(self, b.run, argc, argv);

  // A stage of a pipeline gets its input on standard input; read it all so
  // that the writer never sees a closed pipe.
  struct stat st;
  if (fstat(STDIN_FILENO, &st) == 0 && S_ISFIFO(st.st_mode)) {
    char buffer[4096];
    while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
  }

  // -E preprocesses for the C and C++ compiler propers only (for the linker
  // it means something else).
  bool preprocess = false;
  for (int i = 1; i < argc && compiler_proper; ++i)
    preprocess = preprocess || std::string_view(argv[i]) == "-E";
  const std::string content = preprocess
                                  ? source_text(argc, argv)
                                  : "standin output of " + program + "\n";

  auto create_output = [&] {
    bool written = false;
    for (int i = 1; i < argc; ++i) {
      std::string_view arg = argv[i];
      std::string output;
      if (arg == "-o" && i + 1 < argc)
        output = argv[i + 1];
      else if (arg.size() > 2 && arg.substr(0, 2) == "-o")
        output = std::string(arg.substr(2));
      if (output.empty())
        continue;
      written = true;
      if (output == "-") {
        write_all(STDOUT_FILENO, content);
        continue;
      }
      int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd >= 0) {
        write_all(fd, content);
        close(fd);
      }
    }
    // Preprocessed text without -o goes to standard output.
    if (preprocess && !written)
      write_all(STDOUT_FILENO, content);
  };
  if (b.create_output && !b.output_last)
    create_output();

  if (!b.dump_text.empty()) {
    constexpr std::string_view dump_option = "-fdump-final-insns=";
    for (int i = 1; i < argc; ++i) {
      std::string_view arg = argv[i];
      if (!arg.starts_with(dump_option))
        continue;
      const std::string dump(arg.substr(dump_option.size()));
      int fd = open(dump.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd >= 0) {
        write_all(fd, b.dump_text);
        close(fd);
      }
    }
  }

  write_all(STDOUT_FILENO, b.out_text);
  write_all(STDERR_FILENO, b.err_text);

  // Reading the process clock is a system call, so the loop spins in user
  // space between readings: the time spent shows as user time, as a real
  // compiler's would.
  for (timespec used{}; b.busy_ms > 0;) {
    for (volatile unsigned spin = 0; spin < 200000; spin = spin + 1) {
    }
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
    if (used.tv_sec * 1000 + used.tv_nsec / 1000000 >= b.busy_ms)
      break;
  }
  if (b.sleep_ms > 0)
    sleep_ms(b.sleep_ms);
  if (first_signal != 0) {
    // The program's own clean-up after the signal; more signals may come.
    timespec ts{0, 300 * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
    const int signum = first_signal;
    std::signal(signum, SIG_DFL);
    raise(signum);
  }
  if (b.create_output && b.output_last)
    create_output();
  if (b.signal_number != 0) {
    std::signal(b.signal_number, SIG_DFL);
    raise(b.signal_number);
  }
  return b.exit_status;
}
