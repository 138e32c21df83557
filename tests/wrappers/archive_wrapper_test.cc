/*
 * These tests check three helpers of the archive wrapper. The first builds directory lists from
 * single entries and ":"-separated text. The second looks up files in a scratch tree, where the
 * fixture lays out a directory, a non-executable file and an executable file that share one name.
 * The third takes the -B option out of a command line. The fixture supplies dir_, the scratch
 * root.
 */
#include "wrappers/archive_wrapper.h"

#include "tests/lib/process_state.h"
#include "tests/lib/scratch.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace velk::wrappers {
namespace {

TEST(DirList, FromStringAddsSlashesAndMakesEmptyPiecesTheCurrentDirectory) {
  dir_list list;
  dirs_append(list, "/first/");
  // Splitting gives "", "/a", "/b/", "" and "c", which become "./", "/a/", "/b/", "./" and "c/".
  dirs_from_string(":/a:/b/::c", list);
  // The prepend goes in front of "/first/", even though "/first/" was appended before the string
  // was parsed.
  dirs_prepend(list, "/front/");
  EXPECT_EQ(list.dirs, (std::vector<std::string>{"/front/", "/first/", "./",
                                                 "/a/", "/b/", "./", "c/"}));
  dir_list unset;
  // The expectation depends on the variable not being set while this scope lasts.
  const test::scoped_env none("VELK_WRAPPERS_TEST_UNSET", std::nullopt);
  dirs_from_env("VELK_WRAPPERS_TEST_UNSET", unset);
  EXPECT_TRUE(unset.dirs.empty());
}

class FindInDirs : public test::scratch_dir_test {
protected:
  void SetUp() override {
    scratch_dir_test::SetUp();
    for (const char* d : {"/one", "/two", "/three", "/one/tool"})
      mkdir((dir_ + d).c_str(), 0755);
    // "/one/tool" is a directory, so an X_OK search skips it.
    write(dir_ + "/two/tool", 0644);   // not executable
    write(dir_ + "/three/tool", 0755); // the one to find
    write(dir_ + "/two/data", 0644);
  }
  static void write(const std::string& path, mode_t mode) {
    std::ofstream(path).close();
    chmod(path.c_str(), mode);
  }
};

TEST_F(FindInDirs, SkipsDirectoriesAndFilesWithoutTheAccessAsked) {
  dir_list list;
  for (const char* d : {"/missing/", "/one/", "/two/", "/three/"})
    dirs_append(list, dir_ + d);
  // The search passes over "/missing/" (absent), "/one/tool" (a directory) and "/two/tool" (mode
  // 0644) before it finds the executable in three.
  EXPECT_EQ(find_in_dirs(list, "tool", X_OK), dir_ + "/three/tool");
  // With R_OK, the 0644 file in "/two/" qualifies, so it wins as the earlier candidate.
  EXPECT_EQ(find_in_dirs(list, "tool", R_OK), dir_ + "/two/tool");
  EXPECT_EQ(find_in_dirs(list, "data", R_OK), dir_ + "/two/data");
  EXPECT_EQ(find_in_dirs(list, "nothing", R_OK), std::nullopt);
  EXPECT_EQ(find_in_dirs(dir_list{}, "tool", R_OK), std::nullopt);
  // An absolute name is only checked for access.
  EXPECT_EQ(find_in_dirs(dir_list{}, dir_ + "/two/data", R_OK),
            dir_ + "/two/data");
  // The absolute name passes its R_OK check above but fails here, since mode 0644 grants no
  // execute bit.
  EXPECT_EQ(find_in_dirs(list, dir_ + "/two/data", X_OK), std::nullopt);
}

TEST(TakePrefixOption, TakesTheFirstOnlyAndEndsTheDirectoryInASlash) {
  struct row {
    std::vector<std::string> args;
    std::optional<std::string> dir;
    std::vector<std::string> rest;
    bool missing;
  };
  const row rows[] = {
      {{"velk-ar", "rcs", "x.a"},
       std::nullopt,
       {"velk-ar", "rcs", "x.a"},
       false},
      {{"velk-ar", "-Bdir", "t"}, "dir/", {"velk-ar", "t"}, false},
      {{"velk-ar", "-Bdir/", "t"}, "dir/", {"velk-ar", "t"}, false},
      {{"velk-ar", "t", "-B", "d", "-Be"},
       "d/",
       {"velk-ar", "t", "-Be"},
       false},
      {{"velk-ar", "-B", ""}, "./", {"velk-ar"}, false},
      {{"velk-ar", "-B", "-B", "x"}, "-B/", {"velk-ar", "x"}, false},
      {{"velk-ar", "x", "-B"}, std::nullopt, {"velk-ar", "x", "-B"}, true},
      // The program's own name is never the option.
      {{"-Bodd", "t"}, std::nullopt, {"-Bodd", "t"}, false},
  };
  for (const row& r : rows) {
    std::vector<std::string> args = r.args;
    // Starting at true shows that take_prefix_option clears the flag itself.
    bool missing = true;
    EXPECT_EQ(take_prefix_option(args, missing), r.dir) << r.args[1];
    EXPECT_EQ(args, r.rest) << r.args[1];
    EXPECT_EQ(missing, r.missing) << r.args[1];
  }
}

} // namespace
} // namespace velk::wrappers
