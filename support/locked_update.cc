/*
 * Takes exclusive flock locks with a bounded poll, holds a write lease that makes other opens of a
 * file wait while it is changed in place, follows symbolic links, and creates or replaces files so
 * that no name shows a half-written file where the system allows. lock_file_within builds on
 * lock_within and reopens until the locked descriptor is still the file of that name. write_lease
 * blocks SIGIO in its constructor, and release(), also run by the destructor, takes back any SIGIO
 * that came and restores the mask. replace_file_locked fills a temporary file, copies the old
 * mode, locks it and only then renames it over the name.
 */
#include "support/locked_update.h"

#include "support/files.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velk {

namespace {

// A monotonic clock keeps deadlines from moving when the wall clock is set.
double monotonic_seconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) +
         1e-9 * static_cast<double>(now.tv_nsec);
}

// The directory part of `path`, with its slash ("" for a bare name).
std::string directory_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

} // namespace

int lock_within(int fd, double timeout_seconds) {
  if (flock(fd, LOCK_EX | LOCK_NB) == 0)
    return 0;
  // EINTR is treated like a busy lock and retried, not reported.
  if (errno != EWOULDBLOCK && errno != EINTR)
    return errno;
  // Polled with a pause that grows from 50 us to 5 ms: a wait behind a
  // few short updates stays short, a long one costs little, and no signal
  // is needed to end it.
  const double deadline = monotonic_seconds() + timeout_seconds;
  // The pause doubles from 50 us (50, 100, 200, ... 3200 us) and stays at the 5 ms cap from the
  // eighth pause on.
  long pause_ns = 50'000;
  for (;;) {
    const timespec pause{0, pause_ns};
    nanosleep(&pause, nullptr); // a signal only shortens it
    if (flock(fd, LOCK_EX | LOCK_NB) == 0)
      return 0;
    if (errno != EWOULDBLOCK && errno != EINTR)
      return errno;
    if (monotonic_seconds() >= deadline)
      return ETIMEDOUT;
    pause_ns = std::min(pause_ns * 2, 5'000'000L);
  }
}

int lock_file_within(const std::string& path, double timeout_seconds, int& fd,
                     bool& writable) {
  fd = -1;
  const double deadline = monotonic_seconds() + timeout_seconds;
  constexpr int flags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  for (int attempt = 0;; ++attempt) {
    writable = true;
    // O_NONBLOCK keeps a FIFO at `path` from blocking the open; the S_ISREG check below then
    // rejects it, while O_NOFOLLOW makes a symbolic link fail here instead.
    int opened = open(path.c_str(), flags | O_RDWR | O_CREAT, 0666);
    if (opened < 0 && (errno == EACCES || errno == EROFS)) {
      writable = false;
      opened = open(path.c_str(), flags | O_RDONLY);
    }
    if (opened < 0)
      return errno;
    struct stat held {};
    if (fstat(opened, &held) != 0 || !S_ISREG(held.st_mode)) {
      close(opened);
      return EINVAL;
    }
    // One deadline covers all attempts; with none left, lock_within still tries twice, once before
    // and once after its first pause.
    const double left = deadline - monotonic_seconds();
    if (const int error = lock_within(opened, left > 0 ? left : 0);
        error != 0) {
      close(opened);
      return error;
    }
    // The file is checked again after locking: nlink 0 means it was unlinked meanwhile, and a
    // different device or inode under the name means it was replaced (as replace_file_locked
    // does), so the loop opens the new one.
    struct stat named {};
    if (fstat(opened, &held) == 0 && held.st_nlink > 0 &&
        lstat(path.c_str(), &named) == 0 && named.st_dev == held.st_dev &&
        named.st_ino == held.st_ino) {
      fd = opened;
      return 0;
    }
    close(opened);
    // The count bounds the loop even if every attempt ends before the deadline.
    if (attempt >= 1000 || monotonic_seconds() >= deadline)
      return ETIMEDOUT;
  }
}

write_lease::write_lease(int fd) : fd_(fd) {
  sigset_t io;
  sigemptyset(&io);
  sigaddset(&io, SIGIO);
  sigprocmask(SIG_BLOCK, &io, &previous_);
  // A SIGIO pending already (blocked by the caller) is not ours to take.
  sigset_t pending;
  sigemptyset(&pending);
  // drain_ is set only when no SIGIO was pending yet, so a SIGIO the caller already had is left
  // for the caller.
  drain_ = sigpending(&pending) == 0 && sigismember(&pending, SIGIO) == 0;
  retry();
}

bool write_lease::retry() {
  if (held_ || !active_)
    return held_;
  // The lease fails, with EAGAIN among others, while the file is open elsewhere; retry() can be
  // called again later.
  held_ = fcntl(fd_, F_SETLEASE, F_WRLCK) == 0;
  error_ = held_ ? 0 : errno;
  return held_;
}

void write_lease::release() {
  if (!active_)
    return;
  active_ = false;
  // Once the lease is given up no open can signal it any more: what was
  // sent for it is pending by now.
  if (held_)
    fcntl(fd_, F_SETLEASE, F_UNLCK);
  held_ = false;
  if (drain_) {
    sigset_t io;
    sigemptyset(&io);
    sigaddset(&io, SIGIO);
    const timespec now{0, 0};
    // A zero timeout takes each pending SIGIO without waiting, so none is delivered once the mask
    // below is restored.
    while (sigtimedwait(&io, nullptr, &now) == SIGIO) {
    }
  }
  sigprocmask(SIG_SETMASK, &previous_, nullptr);
}

int link_target(const std::string& path, std::string& target) {
  target = path;
  for (int links = 0; links <= 40; ++links) {
    struct stat info {};
    if (lstat(target.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
      return 0;
    // The buffer is one byte larger than st_size; a read that fills it means the link grew after
    // lstat, so the buffer is doubled and read again.
    std::string content(static_cast<std::size_t>(info.st_size) + 1, '\0');
    for (;;) {
      const ssize_t n =
          readlink(target.c_str(), content.data(), content.size());
      if (n < 0)
        return errno == EINVAL ? 0 : errno; // replaced by a file meanwhile
      if (static_cast<std::size_t>(n) < content.size()) {
        content.resize(static_cast<std::size_t>(n));
        break;
      }
      content.resize(content.size() * 2);
    }
    if (content.empty())
      return ENOENT;
    // Relative contents count from the link's directory: "a/b" holding "../c" gives "a/../c".
    target = content.front() == '/' ? content : directory_of(target) + content;
  }
  return ELOOP;
}

int create_file(const std::string& path, std::string_view contents) {
  std::string directory = directory_of(path);
  if (directory.empty())
    directory = ".";
  // O_TMPFILE makes a nameless file, and linkat gives it the name only once every byte is written,
  // failing with EEXIST where a file exists.
  const int fd = open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  if (fd >= 0) {
    int error = write_all(fd, contents);
    if (error == 0) {
      const std::string self = "/proc/self/fd/" + std::to_string(fd);
      if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(),
                 AT_SYMLINK_FOLLOW) != 0)
        error = errno;
    }
    close(fd);
    // Without /proc the file cannot be given a name this way.
    if (error != ENOENT || access("/proc/self/fd", X_OK) == 0)
      return error;
  } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    return errno;
  }
  // O_EXCL keeps the fallback from writing over an existing file.
  const int made = open(
      path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (made < 0)
    return errno;
  int error = write_all(made, contents);
  if (close(made) != 0 && error == 0)
    error = errno;
  return error;
}

int replace_file_locked(const std::string& path, const std::string& temp,
                        std::string_view contents, int& locked_fd) {
  return replace_file_locked(
      path, temp, [&](int fd) { return write_all(fd, contents); }, locked_fd);
}

int replace_file_locked(const std::string& path, const std::string& temp,
                        const std::function<int(int fd)>& fill,
                        int& locked_fd) {
  locked_fd = -1;
  struct stat old {};
  // A missing `path` fails before anything is made, and its mode is what the new file receives.
  if (stat(path.c_str(), &old) != 0)
    return errno;
  // After the unlink, O_EXCL with O_NOFOLLOW makes the temporary file a fresh one and never one
  // reached through a link.
  unlink(temp.c_str()); // what a run killed half-way left
  const int fd = open(temp.c_str(),
                      O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0)
    return errno;
  int error = fill(fd);
  if (error == 0 && fchmod(fd, old.st_mode & 07777) != 0)
    error = errno;
  // The lock is taken before the rename, so a process that opens the new name waits for the
  // caller, and one that locked the old file finds it replaced.
  if (error == 0 && flock(fd, LOCK_EX | LOCK_NB) != 0)
    error = errno;
  if (error == 0 && rename(temp.c_str(), path.c_str()) != 0)
    error = errno;
  if (error != 0) {
    unlink(temp.c_str());
    close(fd);
    return error;
  }
  locked_fd = fd;
  return 0;
}

} // namespace velk
