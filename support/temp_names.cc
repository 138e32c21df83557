#include "support/temp_names.h"

#include "support/environment.h"
#include "support/signals.h"
#include "support/system_text.h"
#include "support/temp_files.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace velk {

namespace {

bool usable_directory(const char* dir) {
  if (dir == nullptr || access(dir, R_OK | W_OK | X_OK) != 0)
    return false;
  struct stat st;
  return stat(dir, &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

std::string find_temp_directory() {
  const char* candidates[] = {find_variable("TMPDIR"),
                              find_variable("TMP"),
                              find_variable("TEMP"),
                              "/tmp/",
                              "/var/tmp",
                              "/tmp"};
  for (const char* dir : candidates)
    if (usable_directory(dir)) {
      // A relative directory named "-..." would make every temporary name
      // look like an option to the programs it is handed to.
      return (dir[0] == '-' ? "./" : "") + std::string(dir) + "/";
    }
  return "./";
}

namespace {

// A 64-bit mixer (splitmix64): consecutive inputs give unrelated outputs.
std::uint64_t mix(std::uint64_t x) {
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

// A seed for the names of one run: eight bytes from the system's random
// source (one system call), or the clock and the process id where that
// source fails.
std::uint64_t name_seed() {
  std::uint64_t seed = 0;
  if (getentropy(&seed, sizeof seed) == 0)
    return seed;
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return mix(static_cast<std::uint64_t>(ts.tv_nsec) ^
             (static_cast<std::uint64_t>(ts.tv_sec) << 20) ^
             (static_cast<std::uint64_t>(getpid()) << 40));
}

// Six characters that no earlier call of this process has produced from the
// same state: a counter mixed with a seed drawn once.  Exclusive creation,
// not the randomness, is what makes a name safe; the randomness only makes
// collisions (and retries) rare.
std::string random_letters() {
  static constexpr char letters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static const std::uint64_t seed = name_seed();
  static std::uint64_t counter = 0;
  std::uint64_t value = mix(seed + ++counter);
  std::string out(6, 'X');
  for (char& c : out) {
    c = letters[value % 62];
    value /= 62;
  }
  return out;
}

} // namespace

const std::string& temp_directory() {
  static const std::string dir = find_temp_directory();
  return dir;
}

bool create_new_file(const std::string& name) {
  // O_EXCL with O_CREAT fails on any existing entry, a dangling symbolic
  // link included, so the file is always new and always ours.
  int fd = open(name.c_str(),
                O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0)
    return false;
  if (close(fd) != 0) {
    const int error = errno;
    unlink(name.c_str());
    errno = error;
    return false;
  }
  return true;
}

std::optional<std::string> create_unique_file(std::string_view head,
                                              std::string_view tail) {
  constexpr int attempts = 1000;
  for (int i = 0; i < attempts; ++i) {
    std::string name;
    name.reserve(head.size() + 6 + tail.size());
    name.append(head).append(random_letters()).append(tail);
    if (create_new_file(name))
      return name;
    if (errno != EEXIST)
      return std::nullopt;
  }
  errno = EEXIST;
  return std::nullopt;
}

namespace {
temp_file_failure_hook the_temp_file_failure_hook = nullptr;
} // namespace

void set_temp_file_failure_hook(temp_file_failure_hook hook) {
  the_temp_file_failure_hook = hook;
}

void temp_file_failure(const std::string& directory, int error) {
  if (the_temp_file_failure_hook != nullptr)
    the_temp_file_failure_hook(directory, error);
  std::string reason = error_text(error);
  std::fprintf(stderr, "Cannot create temporary file in %s: %s\n",
               directory.c_str(), reason.c_str());
  remove_files_at_exit();
  std::exit(1);
}

std::string make_temp_name(std::string_view suffix) {
  const std::string& dir = temp_directory();
  std::optional<std::string> name;
  int error = 0;
  {
    // The file is listed for deletion the moment it exists: no signal and
    // no error can come between.
    cleanup_signals_blocked blocked;
    name = create_unique_file(dir + "cc", suffix);
    if (name)
      note_temp_file(*name, true, false);
    else
      error = errno;
  }
  if (!name) {
    // A full disk, a directory the system refuses files in, a name too
    // long: an ordinary failure of the run, which leaves nothing behind.
    temp_file_failure(dir, error);
  }
  return *name;
}

} // namespace velk
