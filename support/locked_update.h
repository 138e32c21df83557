// Updating a file that several processes, of one user or of several,
// change at once.  The locks are flock locks, which the system drops with
// the process that held them, however that ends, so none is ever left
// stale.  The wait for one is bounded by polling, never by a signal, so it
// ends whatever the signal mask.
#pragma once

#include <csignal>
#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace velk {

// Waits at most `timeout_seconds` for an exclusive lock on the file open on
// `fd`.  0 when it is held, ETIMEDOUT when the wait ran out, or the error
// number of the lock.
int lock_within(int fd, double timeout_seconds);

// Takes the lock of the regular file `path`, made (0666 less the umask)
// when missing, waiting at most `timeout_seconds`.  The file is opened for
// reading and writing where the caller may, else for reading alone, never
// through a symbolic link, and once locked it is checked to be still the
// file of that name: one removed or replaced by the process that held it
// before is let go and the new one taken.  Returns 0 with `fd` open and
// locked (`writable` telling how it is open), ETIMEDOUT, EINVAL when the
// name is anything but a regular file, or the error number of the open.
int lock_file_within(const std::string& path, double timeout_seconds, int& fd,
                     bool& writable);

// A write lease on the file open on `fd` (F_SETLEASE), held from the
// constructor until release(): the system grants it only while no other
// open file description of the file exists, in this process or another,
// and while it is held an open() of the file elsewhere waits until it is
// released.  So no reader can have the file open while it is changed in
// place.  An open meanwhile makes the system send SIGIO to the holder,
// whose default action would end the process: SIGIO is blocked from the
// constructor, the one that came is taken back after the lease is given
// up, and the signal mask is restored, so nothing pending or blocked is
// left for later or for children.  Where no lease is granted (the file is
// open elsewhere: EAGAIN; a file of another user, a file system or a
// system without leases: EACCES, EINVAL, ...), held() is false and
// error() tells why.
class write_lease {
public:
  explicit write_lease(int fd);
  ~write_lease() { release(); }
  write_lease(const write_lease&) = delete;
  write_lease& operator=(const write_lease&) = delete;

  bool held() const { return held_; }
  int error() const { return error_; }
  // Tries once more to take the lease, if it is not held.
  bool retry();
  void release();

private:
  int fd_;
  bool held_ = false;
  bool active_ = true;
  bool drain_ = false; // SIGIO was not pending before
  int error_ = 0;
  sigset_t previous_{};
};

// The name that `path` leads to through symbolic links, the last of them
// dangling or not: `target` receives `path` itself when it names no link.
// Returns 0, or ELOOP after 40 links.
int link_target(const std::string& path, std::string& target);

// Makes `path` a new file holding `contents`, complete from the moment the
// name exists and never in place of an existing file (EEXIST).  A process
// killed on the way leaves no file behind where the system can make a file
// without a name first (O_TMPFILE); elsewhere it may leave `path` short.
// The file gets 0666 less the umask.
int create_file(const std::string& path, std::string_view contents);

// Replaces `path` by a file holding `contents`, written under the name
// `temp` beside it and renamed over it, with the permission bits of the
// file replaced.  The new file is locked (as by lock_within) before it
// takes the name, and `locked_fd` receives it open, so that no other
// process updates it before the caller is done.  A file left at `temp` by
// a process killed half-way is replaced.  Returns 0, or the error number of
// the step that failed (nothing is then changed at `path`, and `temp` is
// gone).
int replace_file_locked(const std::string& path, const std::string& temp,
                        std::string_view contents, int& locked_fd);
// The same with the new file's contents written by `fill`, which is given
// the new file open for reading and writing and returns 0 or an error
// number.
int replace_file_locked(const std::string& path, const std::string& temp,
                        const std::function<int(int fd)>& fill, int& locked_fd);

} // namespace velk
