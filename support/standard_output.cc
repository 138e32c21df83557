#include "support/standard_output.h"

#include "support/files.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace velk {

namespace {

int& first_error() {
  static int error = 0;
  return error;
}

void note_failure() {
  if (first_error() == 0)
    first_error() = errno != 0 ? errno : EIO;
}

} // namespace

void hold_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    // isatty fails with EBADF exactly when `fd` is not open (and costs the
    // start nothing more: the colour settings call it anyway).
    if (isatty(fd) || errno != EBADF)
      continue;
    // The lowest free descriptor is `fd` itself: 0 to fd - 1 are open now.
    // Not close-on-exec: the children get it as their own.
    const int held = open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
    if (held >= 0 && held != fd)
      close(held);
  }
}

void write_standard_output(std::string_view text) {
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size())
    note_failure();
}

namespace {
bool& standard_error_failure() {
  static bool failed = false;
  return failed;
}
} // namespace

void write_standard_error(std::string_view text) {
  if (write_all(STDERR_FILENO, text) != 0)
    standard_error_failure() = true;
}

bool standard_error_failed() {
  return standard_error_failure();
}

int flush_standard_output() {
  errno = 0;
  if (std::fflush(stdout) != 0 || std::ferror(stdout))
    note_failure();
  return first_error();
}

} // namespace velk
