/*
 * Tests the search-path layer: how prefixes are ordered in a search_path_list, how
 * normalize_prefix rewrites a prefix through key substitution and "/../" collapsing, which
 * candidate directories walk_search_paths yields with and without multilib directories, and how
 * program and file lookup use those candidates. Each test gets a fresh specs_run_state and a
 * scratch directory. Tests build real files and directories under it, because existence, file kind
 * and permission bits decide several results. Two free helpers flatten a list, either into its
 * stored prefixes or into the full candidate order of a walk.
 */
#include "specs/search_paths.h"
#include "specs/specs_run_state.h"
#include "tests/lib/configured.h"
#include "tests/lib/process_state.h"
#include "tests/lib/scratch.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velk {
namespace {

// Returns the prefixes in the order the list keeps them, so a test can check where each insertion
// landed.
std::vector<std::string> prefixes_of(const search_path_list& list) {
  std::vector<std::string> out;
  for (const auto& e : list.entries())
    out.push_back(e.prefix);
  return out;
}

// The callback returns nullopt for every candidate and so never reports a hit. The walk therefore
// offers every directory, and the vector holds the complete candidate order.
std::vector<std::string> candidates(const multilib_dirs& multilib,
                                    const search_path_list& list,
                                    bool with_multilib) {
  std::vector<std::string> out;
  walk_search_paths(multilib, list, with_multilib,
                    [&](const std::string& d) -> std::optional<std::string> {
                      out.push_back(d);
                      return std::nullopt;
                    });
  return out;
}

class SearchPaths : public ::testing::Test {
protected:
  // The run each test works on, made new for each test.
  specs_run_state run;

  // Each test gets its own scratch directory named "search"; root_ holds its path for the helpers
  // below.
  void SetUp() override {
    scratch_.emplace("search");
    root_ = scratch_->path();
  }
  // Ends the scratch directory object before the next test's SetUp makes a new one.
  void TearDown() override { scratch_.reset(); }
  // VELK_ROOT is held unset for each test unless the test sets it through this object, as the
  // key-rule test does.
  test::scoped_env velk_root_{"VELK_ROOT", std::nullopt};
  std::optional<test::scratch_dir> scratch_;
  // Works like "mkdir -p" under root_: each component is created in turn, and mkdir failures are
  // ignored so existing directories do no harm. For example, "a/b" creates root_/a and then
  // root_/a/b and returns root_/a/b. On the last component the slash position is npos, so substr
  // takes the rest of rel.
  std::string mkdirs(const std::string& rel) {
    std::string path = root_;
    std::size_t start = 0;
    while (start < rel.size()) {
      std::size_t slash = rel.find('/', start);
      path += "/" + rel.substr(start, slash - start);
      mkdir(path.c_str(), 0755);
      if (slash == std::string::npos)
        break;
      start = slash + 1;
    }
    return path;
  }
  // Writes one byte and then sets the mode, so a test decides whether the file is executable;
  // returns the full path.
  std::string touch(const std::string& rel, mode_t mode) {
    std::string path = root_ + "/" + rel;
    std::ofstream(path) << "x";
    chmod(path.c_str(), mode);
    return path;
  }
  std::string root_;
};

// Entries with b_option priority come before standard ones whatever order they were added in, and
// among themselves they keep the order of the calls.
TEST_F(SearchPaths, BPrefixesComeFirstInCommandLineOrder) {
  search_path_list list("exec");
  add_search_prefix(run.prefixes, list, "/std/one/", "",
                    search_priority::standard, machine_dirs::versioned_only);
  add_search_prefix(run.prefixes, list, "/tmp/x/", "",
                    search_priority::b_option);
  add_search_prefix(run.prefixes, list, "/std/two/", "",
                    search_priority::standard,
                    machine_dirs::versioned_and_target);
  add_search_prefix(run.prefixes, list, "/tmp/y/", "",
                    search_priority::b_option);
  EXPECT_EQ(prefixes_of(list),
            (std::vector<std::string>{"/tmp/x/", "/tmp/y/", "/std/one/",
                                      "/std/two/"}));
  // Nine is the longest prefix length: "/std/one/" and "/std/two/" have nine characters each,
  // while "/tmp/x/" has seven.
  EXPECT_EQ(list.max_prefix_length(), 9u);
}

// With VELK_ROOT unset, a prefix under the configured prefix comes back unchanged even with a key.
TEST_F(SearchPaths, KeyRuleSubstitutesTheStandardPrefix) {
  const std::string& prefix = test::configured::prefix;
  EXPECT_EQ(normalize_prefix(run.prefixes, prefix + "/lib/velk/", "VELK"),
            prefix + "/lib/velk/");
  // Once VELK_ROOT is set, the leading configured prefix is replaced by its value, and the bare
  // prefix alone becomes "/alt".
  velk_root_.set("/alt");
  EXPECT_EQ(normalize_prefix(run.prefixes, prefix + "/lib/velk/", "VELK"),
            "/alt/lib/velk/");
  EXPECT_EQ(normalize_prefix(run.prefixes, prefix, "VELK"), "/alt");
  // Only the whole directory name counts, and only with a key.
  EXPECT_EQ(normalize_prefix(run.prefixes, prefix + "x/lib/", "VELK"),
            prefix + "x/lib/");
  EXPECT_EQ(normalize_prefix(run.prefixes, prefix + "/lib/", ""),
            prefix + "/lib/");
  // A key beginning with "$" names an environment variable that gives the replacement. Once that
  // variable is unset, the prefix is left as it is.
  test::scoped_env key("VELK_SEARCH_TEST_KEY", "/dollar");
  EXPECT_EQ(
      normalize_prefix(run.prefixes, prefix + "/bin/", "$VELK_SEARCH_TEST_KEY"),
      "/dollar/bin/");
  key.unset();
  EXPECT_EQ(
      normalize_prefix(run.prefixes, prefix + "/bin/", "$VELK_SEARCH_TEST_KEY"),
      prefix + "/bin/");
}

// Whether a "/../" part is removed depends on which of the named directories exist on disk, so the
// test first checks a path with nothing created and then calls mkdirs.
TEST_F(SearchPaths, DotDotCollapsesOnlyWhereTheDirectoryCannotBeSearched) {
  std::string deep = "lib/velk/" + test::configured::machine;
  std::string text = root_ + "/" + deep + "/../../../";
  // None of the directories exists: collapse all the way.
  EXPECT_EQ(normalize_prefix(run.prefixes, text, ""), root_ + "/lib/");
  // All exist: kept as written.
  mkdirs(deep);
  // With every directory created, the text comes back exactly as written.
  EXPECT_EQ(normalize_prefix(run.prefixes, text, ""), text);
  // Only the first two exist: the first "/../" stays, so does the rest.
  EXPECT_EQ(normalize_prefix(run.prefixes, root_ + "/lib/velk/gone/../x/", ""),
            root_ + "/lib/velk/x/");
  // A "/../" right after the root, and one after a leading "./", are kept. After a directory
  // "nowhere-a" that does not exist, it is removed.
  EXPECT_EQ(normalize_prefix(run.prefixes, "/../x/", ""), "/../x/");
  EXPECT_EQ(normalize_prefix(run.prefixes, "nowhere-a/./../b/", ""), "b/");
  EXPECT_EQ(normalize_prefix(run.prefixes, "./../b/", ""), "./../b/");
}

// Each prefix's machine_dirs setting decides which subdirectories it yields, and where the plain
// prefix appears. With the defaults: the machine directory, then the prefix. With versioned_only:
// the machine directory only. With versioned_and_target: the machine directory, then the target
// directory. The os prefix with machine_dirs::all: the machine directory, then the prefix.
TEST_F(SearchPaths, CandidateOrderFollowsTheSuffixRules) {
  search_path_list list("exec");
  add_search_prefix(run.prefixes, list, "/p0/", "");
  add_search_prefix(run.prefixes, list, "/p1/", "", search_priority::standard,
                    machine_dirs::versioned_only);
  add_search_prefix(run.prefixes, list, "/p2/", "", search_priority::standard,
                    machine_dirs::versioned_and_target);
  add_search_prefix(run.prefixes, list, "/os/", "", search_priority::standard,
                    machine_dirs::all, os_multilib::yes);
  // Configured machine and target names, each with a trailing "/", as they appear inside candidate
  // paths.
  const std::string m = test::configured::machine + "/";
  const std::string j = test::configured::target + "/";
  EXPECT_EQ(
      candidates(run.multilib, list, true),
      (std::vector<std::string>{"/p0/" + m, "/p0/", "/p1/" + m, "/p2/" + m,
                                "/p2/" + j, "/os/" + m, "/os/"}));
  // With multilib directories: a first pass with them, then the plain one.
  run.multilib = {"ilp32", "../lib32", std::nullopt};
  EXPECT_EQ(candidates(run.multilib, list, true),
            (std::vector<std::string>{
                "/p0/" + m + "ilp32/", "/p0/ilp32/", "/p1/" + m + "ilp32/",
                "/p2/" + m + "ilp32/", "/p2/" + j + "ilp32/",
                "/os/" + m + "ilp32/", "/os/../lib32/",
                // second pass
                "/p0/" + m, "/p0/", "/p1/" + m, "/p2/" + m, "/p2/" + j,
                "/os/" + m, "/os/"}));
}

// "as" exists as an executable in the search list, and default_assembler names a file that does
// not yet exist. The first lookup therefore falls back to the list, and after touch creates an
// executable at the configured path, that path is chosen. find_program rejects a non-executable
// file and a directory, while find_file_in with read access still finds "tarn1".
TEST_F(SearchPaths, FindProgramPrefersTheConfiguredAssembler) {
  const std::string machine = "exec/" + test::configured::machine;
  std::string bin = mkdirs(machine);
  touch(machine + "/as", 0755);
  touch(machine + "/tarn1", 0644); // not +x
  mkdirs(machine + "/sheaf2");     // a directory
  search_lists& lists = run.search;
  // The exec list is emptied so only the scratch prefix is searched; it is emptied again when the
  // test ends.
  lists.exec.clear();
  add_search_prefix(run.prefixes, lists.exec, root_ + "/exec/", "");
  run.prefixes.default_assembler = root_ + "/configured-as";
  EXPECT_EQ(find_program(run, "as"), bin + "/as");
  touch("configured-as", 0755);
  EXPECT_EQ(find_program(run, "as"), root_ + "/configured-as");
  EXPECT_EQ(find_program(run, "tarn1"), std::nullopt);
  EXPECT_EQ(find_program(run, "sheaf2"), std::nullopt);
  EXPECT_EQ(
      find_file_in(run.multilib, lists.exec, "tarn1", access_mode::read, false),
      bin + "/tarn1");
  lists.exec.clear();
}

// A system prefix is placed under the sysroot and marked to use the OS multilib directory. A
// relative system path is a fatal error with exit status 1.
TEST_F(SearchPaths, SystemPrefixesAreAbsoluteAndUnderTheSysroot) {
  search_path_list list("startfile");
  run.prefixes.sysroot = root_ + "/root/";
  add_system_prefix(run.prefixes, list, "/usr/lib/", "BINUTILS");
  EXPECT_EQ(prefixes_of(list),
            (std::vector<std::string>{root_ + "/root/usr/lib/"}));
  EXPECT_TRUE(list.entries()[0].uses_os_multilib);
  EXPECT_EXIT(add_system_prefix(run.prefixes, list, "usr/lib/", "BINUTILS"),
              ::testing::ExitedWithCode(1),
              "fatal error: system path 'usr/lib/' is not absolute");
}

TEST_F(SearchPaths, UsableDirectoriesAndSearchPathText) {
  // With the second argument false, existing directories are accepted and missing paths or plain
  // files are rejected. With it true, "/lib" and "/usr/lib" are rejected in every trailing-slash
  // form.
  EXPECT_TRUE(is_usable_directory(root_, false));
  EXPECT_TRUE(is_usable_directory("/usr/lib", false));
  for (const char* d : {"/lib", "/lib/", "/usr/lib", "/usr/lib//"})
    EXPECT_FALSE(is_usable_directory(d, true)) << d;
  EXPECT_FALSE(is_usable_directory(root_ + "/missing", false));
  EXPECT_TRUE(is_usable_directory(root_ + "/", false));
  EXPECT_FALSE(is_usable_directory(touch("plain", 0644), false));
  // Names of every length around the room kept for short names, with and
  // without a trailing "/": the same directory each time.
  for (std::string dir = root_; dir.size() < 300; dir += "/.") {
    EXPECT_TRUE(is_usable_directory(dir, false)) << dir.size();
    EXPECT_TRUE(is_usable_directory(dir + "/", false)) << dir.size();
    EXPECT_FALSE(is_usable_directory(dir + "/missing", false)) << dir.size();
  }

  // Only "a" is created, so neither "a/<machine>/" nor anything under "b" exists.
  search_path_list list("startfile");
  mkdirs("a");
  add_search_prefix(run.prefixes, list, root_ + "/a/", "");
  add_search_prefix(run.prefixes, list, root_ + "/b/", "",
                    search_priority::standard, machine_dirs::versioned_only);
  // With the fourth argument true, only the candidate that exists as a directory, root_/a/, is
  // listed. With it false, every candidate of the walk is joined with ":", and "b" contributes
  // only its machine directory because it was added as versioned_only.
  EXPECT_EQ(search_path_text(run.multilib, list, "libraries", true, false),
            "libraries=" + root_ + "/a/");
  EXPECT_EQ(search_path_text(run.multilib, list, "libraries", false, false),
            "libraries=" + root_ + "/a/" + test::configured::machine +
                "/:" + root_ + "/a/:" + root_ + "/b/" +
                test::configured::machine + "/");
}

// All 3000 prefixes, each over 5000 characters long, are kept. A search for a file present in none
// of them runs the whole list and returns nullopt.
TEST_F(SearchPaths, ManyLongPrefixes) {
  search_path_list list("exec");
  std::string long_dir = "/" + std::string(5000, 'd') + "/";
  for (int i = 0; i < 3000; ++i)
    add_search_prefix(run.prefixes, list, long_dir + std::to_string(i) + "/",
                      "");
  EXPECT_EQ(list.entries().size(), 3000u);
  EXPECT_EQ(
      find_file_in(run.multilib, list, "tarn1", access_mode::execute, false),
      std::nullopt);
}

} // namespace
} // namespace velk
