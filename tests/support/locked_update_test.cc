#include "support/files.h"
#include "support/locked_update.h"
#include "support/temp_files.h"
#include "tests/lib/files.h"
#include "tests/lib/scratch.h"

#include <cerrno>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velk {
namespace {

class LockedUpdate : public test::scratch_dir_test {
protected:
  std::vector<std::string> entries() const { return test::list_dir(dir_); }
  // The status with which a child process trying to take the lock ends:
  // the error number acquire() gave it.
  int try_in_child(const std::string& lock_path, unsigned timeout) {
    const pid_t pid = fork();
    if (pid == 0) {
      int error;
      {
        file_lock lock;
        error = lock.acquire(lock_path, timeout);
      }
      _exit(error);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

TEST_F(LockedUpdate, LockExcludesOtherProcessesAndLeavesNothingBehind) {
  const std::string lock_path = dir_ + "/db.lock";
  {
    file_lock lock;
    ASSERT_EQ(lock.acquire(lock_path, 5), 0);
    EXPECT_TRUE(lock.held());
    // Another process waits for it, and gives up when its time runs out.
    EXPECT_EQ(try_in_child(lock_path, 1), ETIMEDOUT);
  }
  // Released: the lock file is gone and the next process gets the lock.
  EXPECT_TRUE(entries().empty());
  EXPECT_EQ(try_in_child(lock_path, 1), 0);
  EXPECT_TRUE(entries().empty());
}

TEST_F(LockedUpdate, LockFileOfAKilledProcessIsTakenOver) {
  const std::string lock_path = dir_ + "/db.lock";
  std::ofstream(lock_path) << "";
  file_lock lock;
  EXPECT_EQ(lock.acquire(lock_path, 1), 0);
}

TEST_F(LockedUpdate, LockInAMissingDirectoryFails) {
  file_lock lock;
  EXPECT_EQ(lock.acquire(dir_ + "/no/db.lock", 1), ENOENT);
  EXPECT_FALSE(lock.held());
}

TEST_F(LockedUpdate, ReplaceKeepsPermissionsAndLeavesNoTemporaryFile) {
  const std::string path = dir_ + "/db.json";
  ASSERT_EQ(replace_file(path, "first\n"), 0);
  std::string text;
  ASSERT_EQ(read_whole_file(path, text), 0);
  EXPECT_EQ(text, "first\n");

  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  ASSERT_EQ(replace_file(path, "second\n"), 0);
  ASSERT_EQ(read_whole_file(path, text), 0);
  EXPECT_EQ(text, "second\n");
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(entries(), std::vector<std::string>{"db.json"});
  // The temporary name left the clean-up list with the rename.
  bool listed = false;
  cleanup_list().for_each([&](const std::string&) { listed = true; });
  EXPECT_FALSE(listed);
}

TEST_F(LockedUpdate, ReplaceReportsItsErrors) {
  EXPECT_EQ(replace_file(dir_ + "/no/db.json", "x"), ENOENT);
  // A directory in the way: the rename fails and nothing is left.
  ASSERT_EQ(mkdir((dir_ + "/dir").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dir_ + "/dir/sub").c_str(), 0755), 0);
  EXPECT_NE(replace_file(dir_ + "/dir", "x"), 0);
  EXPECT_EQ(entries(), std::vector<std::string>{"dir"});
}

} // namespace
} // namespace velk
