// Updating a file that several processes, of one user or of several,
// change at once.  The lock is the file's own (flock), so there is no lock
// file to leave behind, to plant a link in or to find owned by someone
// else, and the system drops it with the process that held it, however
// that ends.  The wait for it is bounded by polling, never by a signal, so
// it ends whatever the signal mask.
#pragma once

#include <string>
#include <string_view>
#include <sys/types.h>

namespace velk {

// Waits at most `timeout_seconds` for an exclusive lock on the file open on
// `fd`.  0 when it is held, ETIMEDOUT when the wait ran out, or the error
// number of the lock.
int lock_within(int fd, double timeout_seconds);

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

} // namespace velk
