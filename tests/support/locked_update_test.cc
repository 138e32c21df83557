#include "support/files.h"
#include "support/locked_update.h"
#include "tests/lib/files.h"
#include "tests/lib/scratch.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velk {
namespace {

class LockedUpdate : public test::scratch_dir_test {
protected:
  std::vector<std::string> entries() const { return test::list_dir(dir_); }
  // The status with which a child process trying to lock `path` ends: the
  // error number lock_within() gave it, or 99 when it took longer than
  // `timeout` and a second.  The child blocks every signal it can, as a
  // build tool may hand on to its children.
  int try_in_child(const std::string& path, double timeout) {
    const pid_t pid = fork();
    if (pid == 0) {
      sigset_t all;
      sigfillset(&all);
      sigprocmask(SIG_BLOCK, &all, nullptr);
      const int fd = open(path.c_str(), O_RDWR);
      const auto start = std::chrono::steady_clock::now();
      const int error = lock_within(fd, timeout);
      const double took = std::chrono::duration<double>(
                              std::chrono::steady_clock::now() - start)
                              .count();
      _exit(took > timeout + 1 ? 99 : error);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

TEST_F(LockedUpdate, LockWaitIsBoundedWhateverTheSignalMask) {
  const std::string path = dir_ + "/db.json";
  std::ofstream(path) << "[]";
  const int fd = open(path.c_str(), O_RDWR);
  ASSERT_EQ(lock_within(fd, 1), 0);
  EXPECT_EQ(try_in_child(path, 1), ETIMEDOUT);
  close(fd); // a holder that ends gives it up, however it ends
  EXPECT_EQ(try_in_child(path, 1), 0);
  // Nothing but the file itself is ever made.
  EXPECT_EQ(entries(), std::vector<std::string>{"db.json"});
}

TEST_F(LockedUpdate, ALockFileRemovedByItsHolderIsTakenAnew) {
  // A process waiting for a lock file that its holder removes (or replaces)
  // takes the file now at that name, not the one gone; a link, a FIFO or a
  // directory at the name is never a lock.
  const std::string path = dir_ + "/lock";
  int held = -1;
  bool writable = false;
  ASSERT_EQ(lock_file_within(path, 1, held, writable), 0);
  EXPECT_TRUE(writable);
  const pid_t pid = fork();
  if (pid == 0) {
    close(held); // the lock stays with the parent's descriptor
    int fd = -1;
    bool w = false;
    if (lock_file_within(path, 10, fd, w) != 0)
      _exit(1);
    struct stat named {
    }, locked{};
    _exit(stat(path.c_str(), &named) == 0 && fstat(fd, &locked) == 0 &&
                  named.st_ino == locked.st_ino
              ? 0
              : 2);
  }
  usleep(50'000);
  ASSERT_EQ(unlink(path.c_str()), 0);
  close(held);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  ASSERT_EQ(symlink((dir_ + "/planted").c_str(), (dir_ + "/link").c_str()), 0);
  ASSERT_EQ(mkfifo((dir_ + "/fifo").c_str(), 0666), 0);
  ASSERT_EQ(mkdir((dir_ + "/dir").c_str(), 0755), 0);
  for (const char* name : {"link", "fifo", "dir"}) {
    EXPECT_NE(lock_file_within(dir_ + "/" + name, 1, held, writable), 0)
        << name;
    EXPECT_EQ(held, -1);
  }
  EXPECT_EQ(entries(),
            (std::vector<std::string>{"dir", "fifo", "link", "lock"}));
}

TEST_F(LockedUpdate, LinkTargetFollowsChainsDanglingOrNot) {
  ASSERT_EQ(mkdir((dir_ + "/build").c_str(), 0755), 0);
  ASSERT_EQ(symlink("build/db.json", (dir_ + "/first").c_str()), 0);
  ASSERT_EQ(symlink("first", (dir_ + "/second").c_str()), 0);
  ASSERT_EQ(symlink("../first", (dir_ + "/build/up").c_str()), 0);
  ASSERT_EQ(symlink("loop", (dir_ + "/loop").c_str()), 0);
  std::string target;
  for (const char* name : {"/first", "/second", "/build/up"}) {
    ASSERT_EQ(link_target(dir_ + name, target), 0) << name;
    // build/up leads through "../first", relative to build/.
    EXPECT_TRUE(target == dir_ + "/build/db.json" ||
                target == dir_ + "/build/../build/db.json")
        << target;
  }
  ASSERT_EQ(link_target(dir_ + "/plain", target), 0);
  EXPECT_EQ(target, dir_ + "/plain");
  EXPECT_EQ(link_target(dir_ + "/loop", target), ELOOP);
}

TEST_F(LockedUpdate, CreateMakesACompleteFileOrNone) {
  const std::string path = dir_ + "/db.json";
  ASSERT_EQ(create_file(path, "[\n]\n"), 0);
  std::string text;
  ASSERT_EQ(read_whole_file(path, text), 0);
  EXPECT_EQ(text, "[\n]\n");
  EXPECT_EQ(create_file(path, "other"), EEXIST);
  ASSERT_EQ(read_whole_file(path, text), 0);
  EXPECT_EQ(text, "[\n]\n");
  // Never through a link.
  ASSERT_EQ(symlink("elsewhere", (dir_ + "/link").c_str()), 0);
  EXPECT_EQ(create_file(dir_ + "/link", "x"), EEXIST);
  EXPECT_EQ(entries(), (std::vector<std::string>{"db.json", "link"}));
  EXPECT_EQ(create_file(dir_ + "/no/db.json", "x"), ENOENT);
}

TEST_F(LockedUpdate, ReplaceKeepsPermissionsLocksAndTakesOverLeftovers) {
  const std::string path = dir_ + "/db.json";
  const std::string temp = dir_ + "/.db.json.new";
  std::ofstream(path) << "first\n";
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  std::ofstream(temp) << "left by a killed run";
  int fd = -1;
  ASSERT_EQ(replace_file_locked(path, temp, "second\n", fd), 0);
  std::string text;
  ASSERT_EQ(read_whole_file(path, text), 0);
  EXPECT_EQ(text, "second\n");
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(entries(), std::vector<std::string>{"db.json"});
  // Locked from before it took the name.
  EXPECT_EQ(try_in_child(path, 0.2), ETIMEDOUT);
  close(fd);

  EXPECT_EQ(replace_file_locked(dir_ + "/no/db.json", temp, "x", fd), ENOENT);
  ASSERT_EQ(mkdir((dir_ + "/dir").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dir_ + "/dir/sub").c_str(), 0755), 0);
  EXPECT_NE(replace_file_locked(dir_ + "/dir", temp, "x", fd), 0);
  EXPECT_EQ(entries(), (std::vector<std::string>{"db.json", "dir"}));
}

} // namespace
} // namespace velk
