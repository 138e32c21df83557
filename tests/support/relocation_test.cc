/*
 * Tests how a directory prefix is moved to follow the place the program actually runs from.
 * split_directories cuts a path into components that keep their trailing slashes, and the prefix
 * functions compare paths by those components. relocate_prefix takes the program path (or a bare
 * name looked up on PATH), the configured bin prefix and a target directory, and returns the
 * program's own directory followed by the climb from bin to the target, or nullopt when nothing is
 * to be relocated. The on-disk fixture makes a real executable so that the PATH search and link
 * resolution can be tested.
 */
#include "support/configuration.h"
#include "support/relocation.h"
#include "tests/lib/process_state.h"
#include "tests/lib/scratch.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velk {
namespace {

// The configured directories.
constexpr std::string_view bin = config::standard_bin_prefix;
constexpr std::string_view exec = config::standard_exec_prefix;
constexpr std::string_view libexec = config::standard_libexec_prefix;

// Each component keeps the slashes after it, so a doubled slash stays inside one and a leading
// slash is a component of its own.
TEST(SplitDirectories, ComponentsKeepTheirSlashes) {
  EXPECT_EQ(split_directories("/a//b/c"),
            (std::vector<std::string_view>{"/", "a//", "b/", "c"}));
  EXPECT_EQ(split_directories("rel/x/"),
            (std::vector<std::string_view>{"rel/", "x/"}));
  EXPECT_TRUE(split_directories("").empty());
}

// The program's directory is kept exactly as written, doubled slashes included, and the climb to
// the target is appended after it; for "/velk++" that directory is just "/".
TEST(RelocatePrefix, Cases) {
  struct {
    std::string program;
    std::string_view target;
    std::optional<std::string> expected;
  } cases[] = {
      {"/opt/x/bin/velk++", exec, "/opt/x/bin/../lib/velk/"},
      {"/opt/x/bin/velk++", libexec, "/opt/x/bin/../libexec/velk/"},
      {"/opt/velk++", exec, "/opt/../lib/velk/"},
      // Running from the configured place relocates nothing.
      {std::string(bin) + "velk++", exec, std::nullopt},
      // A target that shares no directory with the bin prefix.
      {"/opt/x/bin/velk++", "relative/dir/", std::nullopt},
      {"/opt/x//bin/velk++", exec, "/opt/x//bin/../lib/velk/"},
      // The program's directory is all but its last component.
      {"/opt/x/bin/velk++//", exec, "/opt/x/bin/../lib/velk/"},
      {"/velk++", exec, "/../lib/velk/"},
      {"//velk++", exec, "//../lib/velk/"},
      {"/", exec, std::nullopt},
      {std::string(bin) + "/velk++", exec,
       std::string(bin) + "/../lib/velk/"},
  };
  // The false passed to relocate_prefix leaves symbolic links unresolved; the on-disk link test
  // sets it both ways.
  for (const auto& c : cases)
    EXPECT_EQ(relocate_prefix(c.program, bin, c.target, false), c.expected)
        << c.program << " -> " << c.target;

  // Prefixes compare by components, their slashes included.
  EXPECT_EQ(relocate_located_prefix("/opt/bin/velk", "/a/bin", "/a/lib/"),
            "/opt/bin/../lib/");
  // Unlike relocate_prefix, which gives nullopt when the program runs from bin, the located
  // variant still returns a relocated path here.
  EXPECT_EQ(relocate_located_prefix("/a/bin/velk", "/a/bin", "/a/lib/"),
            "/a/bin/../lib/");
  // "/a//bin/" splits into "/", "a//" and "bin/", and only "/" matches "/a/lib/", so two levels
  // are climbed before "a/lib/" is appended.
  EXPECT_EQ(relocate_located_prefix("/opt/bin/velk", "/a//bin/", "/a/lib/"),
            "/opt/bin/../../a/lib/");
}

// Each test gets a fresh scratch root holding bin/velk++, an executable shell script.
class RelocateOnDisk : public ::testing::Test {
protected:
  void SetUp() override {
    root_ = scratch_.path();
    ASSERT_EQ(mkdir((root_ + "/bin").c_str(), 0755), 0);
    program_ = root_ + "/bin/velk++";
    std::ofstream(program_) << "#!/bin/sh\n";
    ASSERT_EQ(chmod(program_.c_str(), 0755), 0);
  }
  const test::scratch_dir scratch_{"reloc"};
  // path_ starts from the current PATH, or from its absence when PATH is unset, and the tests
  // change it through set().
  test::scoped_env path_{"PATH",
                         std::getenv("PATH")
                             ? std::optional<std::string>(std::getenv("PATH"))
                             : std::nullopt};
  std::string root_, program_;
};

TEST_F(RelocateOnDisk, BareNameIsFoundOnPath) {
  // The missing directory and the empty entry between the colons come before the program's real
  // directory, so the search has to pass over both.
  path_.set("/nonexistent::" + root_ + "/bin");
  EXPECT_EQ(relocate_prefix("velk++", bin, exec, false),
            root_ + "/bin/../lib/velk/");
  // Not on PATH and no directory: nothing to relocate.
  path_.set("/nonexistent");
  EXPECT_EQ(relocate_prefix("velk++", bin, exec, false), std::nullopt);
}

TEST_F(RelocateOnDisk, LongPathIsSearchedInFull) {
  std::string path;
  // 5000 entries of more than 200 characters each put PATH past a megabyte, and the program is
  // found only in the very last entry.
  for (int i = 0; i < 5000; ++i)
    path += "/nonexistent/" + std::string(200, 'p') + std::to_string(i) + ":";
  path += root_ + "/bin";
  path_.set(path);
  EXPECT_EQ(relocate_prefix("velk++", bin, exec, false),
            root_ + "/bin/../lib/velk/");
}

// The link in elsewhere points at bin/velk++, so with true the result follows the link to the real
// bin directory, and with false it uses the link's own directory.
TEST_F(RelocateOnDisk, SymbolicLinksResolvedOnRequest) {
  std::string other = root_ + "/elsewhere";
  ASSERT_EQ(mkdir(other.c_str(), 0755), 0);
  std::string link_path = other + "/velk++";
  ASSERT_EQ(symlink(program_.c_str(), link_path.c_str()), 0);
  // realpath may resolve a symbolic link in the temporary directory too.
  char* real_root = realpath(root_.c_str(), nullptr);
  ASSERT_NE(real_root, nullptr);
  std::string resolved_root = real_root;
  std::free(real_root);
  EXPECT_EQ(relocate_prefix(link_path, bin, exec, true),
            resolved_root + "/bin/../lib/velk/");
  EXPECT_EQ(relocate_prefix(link_path, bin, exec, false),
            other + "/../lib/velk/");
}

} // namespace
} // namespace velk
