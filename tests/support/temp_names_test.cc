#include "support/temp_names.h"
#include "tests/lib/scratch.h"

#include "support/temp_files.h"
#include "tests/lib/process_state.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace velk {
namespace {

class TempNames : public test::scratch_dir_test {
protected:
};

TEST_F(TempNames, FilesAreNewPrivateAndNeverReused) {
  mode_t old = umask(022);
  std::set<std::string> seen;
  for (int i = 0; i < 2000; ++i) {
    std::optional<std::string> name = create_unique_file(dir_ + "/cc", ".s");
    ASSERT_TRUE(name);
    EXPECT_TRUE(seen.insert(*name).second) << *name;
    // Deleting the file does not free its name for a later call.
    if (i % 2 == 0)
      unlink(name->c_str());
    else {
      struct stat st;
      ASSERT_EQ(lstat(name->c_str(), &st), 0);
      EXPECT_TRUE(S_ISREG(st.st_mode));
      EXPECT_EQ(st.st_mode & 0777, 0600u);
      EXPECT_EQ(st.st_size, 0);
    }
    ASSERT_EQ(name->size(), dir_.size() + 3 + 6 + 2);
    EXPECT_EQ(name->substr(name->size() - 2), ".s");
  }
  umask(old);
}

TEST_F(TempNames, PlantedLinksAreNeverFollowed) {
  // An attacker who guesses a name plants a link there, dangling or to a
  // file of the victim's: creation fails and nothing is touched.
  std::string victim = dir_ + "/victim";
  {
    std::FILE* f = std::fopen(victim.c_str(), "w");
    std::fputs("data", f);
    std::fclose(f);
  }
  std::string dangling = dir_ + "/dangling", to_victim = dir_ + "/to-victim";
  ASSERT_EQ(symlink((dir_ + "/made").c_str(), dangling.c_str()), 0);
  ASSERT_EQ(symlink(victim.c_str(), to_victim.c_str()), 0);
  errno = 0;
  EXPECT_FALSE(create_new_file(dangling));
  EXPECT_EQ(errno, EEXIST);
  EXPECT_FALSE(create_new_file(to_victim));
  struct stat st;
  EXPECT_NE(stat((dir_ + "/made").c_str(), &st), 0);
  ASSERT_EQ(stat(victim.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 4);
  EXPECT_TRUE(create_new_file(dir_ + "/fresh"));
  EXPECT_FALSE(create_new_file(dir_ + "/fresh")); // never twice
}

TEST_F(TempNames, DirectoryComesFromTheEnvironmentInOrder) {
  std::string file = dir_ + "/plain";
  std::FILE* f = std::fopen(file.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  test::scoped_env tmpdir("TMPDIR", file); // a regular file: skipped
  test::scoped_env tmp("TMP", dir_ + "/missing");
  test::scoped_env temp("TEMP", dir_);
  EXPECT_EQ(find_temp_directory(), dir_ + "/");
  temp.unset();
  tmp.unset();
  EXPECT_EQ(find_temp_directory(), "/tmp//");
  tmpdir.set(dir_);
  EXPECT_EQ(find_temp_directory(), dir_ + "/");
}

TEST_F(TempNames, FailureExitsWithoutLeavingListedFiles) {
  std::string listed = dir_ + "/tarn1xx.s";
  std::fclose(std::fopen(listed.c_str(), "w"));
  // A suffix that names a missing directory: the file cannot be made.
  EXPECT_EXIT(
      {
        note_temp_file(listed, true, false);
        make_temp_name("/missing/x.s");
      },
      testing::ExitedWithCode(1),
      "^Cannot create temporary file in .*/: No such file or directory\n$");
  struct stat st;
  EXPECT_NE(stat(listed.c_str(), &st), 0);
}

TEST_F(TempNames, NewFileIsListedForCleanupAtOnce) {
  // Whatever ends the run after the name is made (a fatal error, a
  // signal), the file is deleted with the others.
  const std::string name = make_temp_name(".s");
  EXPECT_TRUE(cleanup_list().contains(name));
  remove_cleanup_files();
  struct stat st;
  EXPECT_NE(lstat(name.c_str(), &st), 0);
}

} // namespace
} // namespace velk
