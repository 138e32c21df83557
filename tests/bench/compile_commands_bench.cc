// Cost of recording into a compilation database (VELK_COMPILE_COMMANDS)
// against the size of the database, up to 10,000 sources:
//
//   1. one update as a run makes it (lock, read, merge, write a new file
//      and rename it, unlock), replacing an entry (a rebuild) and adding
//      one (a new source), for databases of 0 to 10,000 entries;
//   2. the entries per second of filling a database from empty to 10,000
//      sources one run at a time (a clean build of such a project);
//   3. whole velk++ -c runs with the stand-in toolchain from the test
//      stage, without the variable and with a database of each size.
//
// Built with the tests, never run by ctest: `build/default/tests/bench/
// velk_compile_commands_bench` (a minute or two; "updates", "fill" or
// "runs" as argument runs one part).  Entries carry 24
// arguments, about as many as a CMake build passes.
#include "driver/compile_commands.h"
#include "support/files.h"
#include "support/locked_update.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace velk {
namespace {

using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point start) {
  return std::chrono::duration<double>(clock_type::now() - start).count();
}

// Processor time of this process so far, user and system, in seconds: the
// figure that a machine busy with other work does not inflate.
double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// The argument vector of a typical compile of source number `i`.
struct typical_arguments {
  explicit typical_arguments(int i) {
    const std::string n = std::to_string(i);
    text = {"/usr/local/brae13/bin/velk++",
            "-DNDEBUG",
            "-DPROJECT_VERSION=\"1.2.3\"",
            "-I/home/user/project/include",
            "-I/home/user/project/build/generated",
            "-I/home/user/project/third_party/fmt/include",
            "-isystem",
            "/usr/local/include",
            "-O2",
            "-g",
            "-std=c++20",
            "-fPIC",
            "-Wall",
            "-Wextra",
            "-Wshadow",
            "-Werror",
            "-MD",
            "-MT",
            "src/module" + n + ".o",
            "-MF",
            "src/module" + n + ".o.d",
            "-o",
            "src/module" + n + ".o",
            "-c",
            "/home/user/project/src/module" + n + ".cc"};
    for (const std::string& s : text)
      pointers.push_back(s.c_str());
  }
  std::vector<std::string> text;
  std::vector<const char*> pointers;
};

compile_command entry_for(const typical_arguments& args, int i) {
  const std::string n = std::to_string(i);
  return {"/home/user/project/build", args.pointers,
          "/home/user/project/src/module" + n + ".cc", "src/module" + n + ".o"};
}

// One update as a run makes it; aborts on any failure.
void update(const std::string& path, const compile_command& entry) {
  file_lock lock;
  if (lock.acquire(path + ".lock", 60) != 0)
    std::abort();
  std::string existing;
  read_whole_file(path, existing);
  std::size_t offset = 0;
  std::optional<std::string> merged =
      merge_compile_commands(existing, {&entry, 1}, offset);
  if (!merged || replace_file(path, *merged) != 0)
    std::abort();
}

// A database of `count` entries written at once.
void make_database(const std::string& path, int count) {
  std::vector<typical_arguments> args;
  std::vector<compile_command> entries;
  args.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i)
    args.emplace_back(i);
  for (int i = 0; i < count; ++i)
    entries.push_back(entry_for(args[static_cast<std::size_t>(i)], i));
  std::size_t offset = 0;
  std::optional<std::string> text = merge_compile_commands("", entries, offset);
  if (!text || replace_file(path, *text) != 0)
    std::abort();
}

long file_size(const std::string& path) {
  std::string text;
  read_whole_file(path, text);
  return static_cast<long>(text.size());
}

void bench_updates(const std::string& dir, const std::vector<int>& sizes) {
  std::printf("One update as a run makes it (lock, read, merge, write, "
              "rename):\n");
  std::printf("%10s %10s %14s %14s %14s %12s\n", "entries", "file KiB",
              "replace (us)", "cpu (us)", "add (us)", "updates/s");
  for (int size : sizes) {
    const std::string path = dir + "/db" + std::to_string(size) + ".json";
    make_database(path, size);
    const long bytes = file_size(path);
    const int rounds = size >= 10000 ? 50 : 200;
    // A rebuild: the entry of an existing source is replaced.
    typical_arguments existing_args(size / 2);
    const compile_command existing = entry_for(existing_args, size / 2);
    clock_type::time_point start = clock_type::now();
    const double cpu_start = cpu_seconds();
    for (int r = 0; r < rounds; ++r)
      update(path, existing);
    const double replace_us = 1e6 * seconds_since(start) / rounds;
    const double replace_cpu_us = 1e6 * (cpu_seconds() - cpu_start) / rounds;
    // A new source: the database grows by one entry a round.
    start = clock_type::now();
    for (int r = 0; r < rounds; ++r) {
      typical_arguments args(size + r);
      update(path, entry_for(args, size + r));
    }
    const double add_us = 1e6 * seconds_since(start) / rounds;
    std::printf("%10d %10ld %14.1f %14.1f %14.1f %12.0f\n", size, bytes / 1024,
                replace_us, replace_cpu_us, add_us, 1e6 / replace_us);
  }
}

void bench_fill(const std::string& dir, int count) {
  const std::string path = dir + "/fill.json";
  clock_type::time_point start = clock_type::now();
  for (int i = 0; i < count; ++i) {
    typical_arguments args(i);
    update(path, entry_for(args, i));
  }
  const double total = seconds_since(start);
  std::printf("\nFilling a database from empty to %d sources, one update a "
              "source: %.2f s, %.0f entries per second\n",
              count, total, count / total);
}

// Runs `argv` to its end; false unless it exits with status 0.
bool run(const std::vector<std::string>& argv, const char* database) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (database != nullptr)
      setenv("VELK_COMPILE_COMMANDS", database, 1);
    else
      unsetenv("VELK_COMPILE_COMMANDS");
    std::vector<char*> args;
    for (const std::string& a : argv)
      args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void bench_runs(const std::string& dir, const std::string& stage,
                const std::vector<int>& sizes) {
  const std::string source = dir + "/a.cc";
  if (FILE* f = std::fopen(source.c_str(), "w")) {
    std::fputs("int x;\n", f);
    std::fclose(f);
  }
  setenv("VELK_STANDIN_LOG", "/dev/null", 1);
  const std::vector<std::string> argv = {stage + "/bin/velk++", "-c", source,
                                         "-o", dir + "/a.o"};
  constexpr int rounds = 40;
  const auto time_runs = [&](const char* database) {
    clock_type::time_point start = clock_type::now();
    for (int r = 0; r < rounds; ++r)
      if (!run(argv, database))
        std::abort();
    return 1e3 * seconds_since(start) / rounds;
  };
  std::printf("\nWhole `velk++ -c a.cc` runs with the stand-in toolchain "
              "(compiler and assembler started, %d runs each):\n",
              rounds);
  const double bare = time_runs(nullptr);
  std::printf("%10s %16s %16s\n", "entries", "ms per run", "added ms");
  std::printf("%10s %16.2f %16s\n", "unset", bare, "-");
  for (int size : sizes) {
    const std::string path = dir + "/run" + std::to_string(size) + ".json";
    make_database(path, size);
    const double with = time_runs(path.c_str());
    std::printf("%10d %16.2f %16.2f\n", size, with, with - bare);
  }
}

} // namespace
} // namespace velk

int main(int argc, char** argv) {
  // "updates", "fill" or "runs" as argument runs that part alone.
  const std::string only = argc > 1 ? argv[1] : "";
  char pattern[] = "/tmp/velk-ccdb-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr)
    return 1;
  const std::string dir = pattern;
  const std::vector<int> sizes = {0, 100, 1000, 10000};
  if (only.empty() || only == "updates")
    velk::bench_updates(dir, sizes);
  if (only.empty() || only == "fill")
    velk::bench_fill(dir, 10000);
  if (only.empty() || only == "runs")
    velk::bench_runs(dir, VELK_TEST_STAGE, sizes);
  const std::string cleanup = "rm -rf '" + dir + "'";
  return std::system(cleanup.c_str()) == 0 ? 0 : 1;
}
