#include "support/locked_update.h"

#include "support/files.h"
#include "support/signals.h"
#include "support/temp_files.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velk {

namespace {

// SIGALRM only has to interrupt the wait for the lock.
void interrupt_wait(int) {}

// Waits for the write lock on `fd` until `deadline` (seconds of the
// monotonic clock).  0, ETIMEDOUT or the error of the lock.
int wait_for_lock(int fd, std::time_t deadline) {
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  if (fcntl(fd, F_SETLK, &whole) == 0)
    return 0;
  if (errno != EACCES && errno != EAGAIN)
    return errno;

  // Held by another process: block until it is released, with an alarm to
  // end the wait.  The handler is installed without SA_RESTART, so the alarm
  // makes the wait fail with EINTR; the previous disposition and the alarm
  // are put back before returning.
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  if (now.tv_sec >= deadline)
    return ETIMEDOUT;
  struct sigaction wake {
  }, previous{};
  wake.sa_handler = interrupt_wait;
  sigemptyset(&wake.sa_mask);
  sigaction(SIGALRM, &wake, &previous);
  alarm(static_cast<unsigned>(deadline - now.tv_sec));
  const int result = fcntl(fd, F_SETLKW, &whole);
  const int error = errno;
  alarm(0);
  sigaction(SIGALRM, &previous, nullptr);
  if (result == 0)
    return 0;
  return error == EINTR ? ETIMEDOUT : error;
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

int file_lock::acquire(const std::string& lock_path, unsigned timeout_seconds) {
  release();
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  const std::time_t deadline = start.tv_sec + timeout_seconds;
  for (;;) {
    const int fd = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
      return errno;
    if (const int error = wait_for_lock(fd, deadline); error != 0) {
      close(fd);
      return error;
    }
    // The lock is ours only if the name still leads to the file locked: a
    // holder that released it in the meantime removed that file.
    struct stat locked {
    }, named{};
    if (fstat(fd, &locked) == 0 && stat(lock_path.c_str(), &named) == 0 &&
        same_file(locked, named)) {
      path_ = lock_path;
      fd_ = fd;
      return 0;
    }
    close(fd);
  }
}

void file_lock::release() {
  if (fd_ < 0)
    return;
  // Removed while still locked: whoever waits on this file finds it gone
  // and opens the next one.
  unlink(path_.c_str());
  close(fd_);
  fd_ = -1;
  path_.clear();
}

int replace_file(const std::string& path, std::string_view contents) {
  // The permission bits the new file is to have.
  mode_t mode = 0;
  struct stat old {};
  if (stat(path.c_str(), &old) == 0) {
    mode = old.st_mode & 07777;
  } else {
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }

  std::string temp = path + ".XXXXXX";
  int fd = -1;
  {
    // Listed the moment it exists, before a signal can come.
    cleanup_signals_blocked blocked;
    fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
      return errno;
    note_temp_file(temp, true, false);
  }
  int error = write_all(fd, contents);
  if (error == 0 && fchmod(fd, mode) != 0)
    error = errno;
  if (close(fd) != 0 && error == 0)
    error = errno;
  if (error == 0 && rename(temp.c_str(), path.c_str()) != 0)
    error = errno;
  if (error != 0)
    unlink(temp.c_str());
  cleanup_list().drop(temp);
  return error;
}

} // namespace velk
