/*
 * Forks, lets the child give root up for the user nobody when it runs as root, runs the body there
 * and sends the body's text back through a pipe. The parent reads to end of file, then reaps the
 * child and appends a note when it was killed or exited non-zero, so a child that died silently
 * still yields a failure text.
 */
#include "tests/lib/unprivileged.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velk::test {

namespace {

// Gives root up for "nobody" (65534 where there is no such entry); the
// error text, empty on success.
std::string become_unprivileged(const std::vector<std::string>& give) {
  uid_t uid = 65534;
  gid_t gid = 65534;
  if (const passwd* nobody = getpwnam("nobody")) {
    uid = nobody->pw_uid;
    gid = nobody->pw_gid;
  }
  for (const std::string& path : give)
    if (chown(path.c_str(), uid, gid) != 0)
      return "chown " + path + ": " + std::strerror(errno);
  // Supplementary groups and the group are dropped before the user, since after setuid the process
  // may no longer change its groups.
  if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)
    return std::string("giving root up: ") + std::strerror(errno);
  // Taking uid 0 back must fail; success would mean the child still had root's powers.
  if (setuid(0) == 0)
    return "root could be taken back";
  // The directories given must be reachable: their parents searchable.
  for (const std::string& path : give)
    if (access(path.c_str(), X_OK) != 0)
      return "cannot reach " + path +
             " as an unprivileged user: " + std::strerror(errno);
  return {};
}

bool write_all(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

} // namespace

std::string in_unprivileged_child(const std::function<std::string()>& body,
                                  const std::vector<std::string>& give) {
  int report[2];
  if (pipe(report) != 0)
    return std::string("pipe: ") + std::strerror(errno);
  const pid_t pid = fork();
  if (pid < 0)
    return std::string("fork: ") + std::strerror(errno);
  if (pid == 0) {
    close(report[0]);
    std::string result;
    if (geteuid() == 0)
      result = become_unprivileged(give);
    if (result.empty()) {
      try {
        result = body();
      } catch (const std::exception& e) {
        result = std::string("exception: ") + e.what();
      }
    }
    // Exit status 1 tells the parent the report could not be written whole.
    _exit(write_all(report[1], result) ? 0 : 1);
  }
  // The parent closes its write end so the read loop sees end of file once the child exits.
  close(report[1]);
  std::string result;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(report[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    result.append(buffer, static_cast<std::size_t>(n));
  }
  close(report[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFSIGNALED(status))
    return result + "[child killed by signal " +
           std::to_string(WTERMSIG(status)) + "]";
  if (WEXITSTATUS(status) != 0)
    return result + "[child exited with status " +
           std::to_string(WEXITSTATUS(status)) + "]";
  return result;
}

} // namespace velk::test
