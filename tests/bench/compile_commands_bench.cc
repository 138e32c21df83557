// Cost of recording into a compilation database (VELK_COMPILE_COMMANDS)
// against the size of the database, up to 50,000 sources:
//
//   1. one update as a run makes it (open, lock, find the entry through
//      the index, write it in place), replacing an entry (a rebuild) and
//      adding one (a new source), for databases of 1,000 to 50,000 entries,
//      and one made while a reader holds the file open (the file written
//      anew beside it and renamed over it);
//   2. 8 processes updating one database of 50,000 entries at once, as a
//      parallel rebuild does: updates per second;
//   3. the entries per second of filling a database from empty to 50,000
//      sources one update a source (a clean build of such a project);
//   4. whole velk++ -c runs with the stand-in toolchain from the test
//      stage, without the variable and with a database of each size.
//
// Built with the tests, never run by ctest: `build/default/tests/bench/
// velk_compile_commands_bench` (about a minute; "updates", "writers",
// "fill" or "runs" as argument runs one part).  Entries carry 24
// arguments, about as many as a CMake build passes.
#include "driver/compile_commands.h"
#include "support/files.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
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
  if (update_compile_commands(path, {&entry, 1}, 60).result !=
      database_update::outcome::recorded)
    std::abort();
}

// A database of `count` entries as another tool would leave it, and its
// index made by a first update.
void make_database(const std::string& path, int count) {
  unlink(compile_commands_index_path(path).c_str());
  std::string text = "[\n";
  for (int i = 0; i < count; ++i) {
    typical_arguments args(i);
    if (i > 0)
      text += ",\n";
    text += format_compile_command(entry_for(args, i));
  }
  text += "\n]\n";
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0 || write_all(fd, text) != 0)
    std::abort();
  close(fd);
  typical_arguments args(0);
  update(path, entry_for(args, 0));
}

long file_size(const std::string& path) {
  struct stat info {};
  stat(path.c_str(), &info);
  return static_cast<long>(info.st_size);
}

void bench_updates(const std::string& dir, const std::vector<int>& sizes) {
  std::printf("One update as a run makes it (open, lock, find, write in "
              "place):\n");
  std::printf("%10s %10s %14s %14s %14s %12s %14s\n", "entries", "file KiB",
              "replace (us)", "cpu (us)", "add (us)", "updates/s",
              "reader (ms)");
  for (int size : sizes) {
    const std::string path = dir + "/db" + std::to_string(size) + ".json";
    make_database(path, size);
    const long bytes = file_size(path);
    constexpr int rounds = 2000;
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
    // A reader holds the file open: no update can be made in place.
    constexpr int held_rounds = 20;
    start = clock_type::now();
    for (int r = 0; r < held_rounds; ++r) {
      const int reader = open(path.c_str(), O_RDONLY);
      update(path, existing);
      close(reader);
    }
    const double held_ms = 1e3 * seconds_since(start) / held_rounds;
    std::printf("%10d %10ld %14.1f %14.1f %14.1f %12.0f %14.1f\n", size,
                bytes / 1024, replace_us, replace_cpu_us, add_us,
                1e6 / replace_us, held_ms);
  }
}

void bench_writers(const std::string& dir, int size, int writers) {
  const std::string path = dir + "/writers.json";
  make_database(path, size);
  constexpr int each = 1000;
  const clock_type::time_point start = clock_type::now();
  std::vector<pid_t> children;
  for (int w = 0; w < writers; ++w) {
    const pid_t pid = fork();
    if (pid == 0) {
      // Each its own sources, every fourth one new.
      for (int i = 0; i < each; ++i) {
        const int source =
            i % 4 == 3 ? size + w * each + i : (w * each + i) % size;
        typical_arguments args(source);
        update(path, entry_for(args, source));
      }
      _exit(0);
    }
    children.push_back(pid);
  }
  for (const pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
      std::abort();
  }
  const double total = seconds_since(start);
  std::printf("\n%d processes at once, %d updates each (a quarter of them "
              "new sources), database of %d entries: %.2f s, %.0f updates "
              "per second\n",
              writers, each, size, total, writers * each / total);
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
  // "updates", "writers", "fill" or "runs" as argument runs that part
  // alone.
  const std::string only = argc > 1 ? argv[1] : "";
  char pattern[] = "/tmp/velk-ccdb-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr)
    return 1;
  const std::string dir = pattern;
  const std::vector<int> sizes = {1000, 10000, 50000};
  if (only.empty() || only == "updates")
    velk::bench_updates(dir, sizes);
  if (only.empty() || only == "writers")
    velk::bench_writers(dir, 50000, 8);
  if (only.empty() || only == "fill")
    velk::bench_fill(dir, 50000);
  if (only.empty() || only == "runs")
    velk::bench_runs(dir, VELK_TEST_STAGE, sizes);
  const std::string cleanup = "rm -rf '" + dir + "'";
  return std::system(cleanup.c_str()) == 0 ? 0 : 1;
}
