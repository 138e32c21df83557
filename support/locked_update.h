// Updating a file that several processes change at once.  Each update holds
// an exclusive advisory lock for the whole of its read, change and write,
// and writes the new contents to a new file in the same directory that is
// then renamed over the old one: a reader sees the old contents or the new,
// never a part, and a process killed half-way leaves the file as it was.
#pragma once

#include <string>
#include <string_view>

namespace velk {

// An exclusive lock on a lock file of its own (never on the file being
// replaced, whose inode changes with every update).  The lock file is
// created when missing and removed when the lock is released, so nothing is
// left behind; a process that was waiting on a removed lock file sees that
// the name now names another file (or none) and starts again, which keeps
// the exclusion intact.  A lock file left by a killed process is taken over
// by the next one, since the system drops the lock of a process that ends.
class file_lock {
public:
  file_lock() = default;
  file_lock(const file_lock&) = delete;
  file_lock& operator=(const file_lock&) = delete;
  ~file_lock() { release(); }

  // Waits at most `timeout_seconds` for the lock on `lock_path`.  Returns 0
  // when it is held, ETIMEDOUT when the wait ran out, or the error number
  // of the open or the lock that failed.
  int acquire(const std::string& lock_path, unsigned timeout_seconds);
  // Removes the lock file and gives the lock up; nothing when not held.
  void release();
  bool held() const { return fd_ >= 0; }

private:
  std::string path_;
  int fd_ = -1;
};

// Replaces `path` by a file holding `contents`: written to a new file beside
// it, then renamed over it.  The new file keeps the permission bits of the
// file it replaces (a file made anew gets 0666 less the umask).  While it
// exists under its temporary name, the new file is on the clean-up list, so
// a caught signal removes it.  Returns 0, or the error number of the step
// that failed (nothing is then changed at `path`).
int replace_file(const std::string& path, std::string_view contents);

} // namespace velk
