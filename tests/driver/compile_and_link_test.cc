// The comparison of the two final instruction dumps of -fcompare-debug.
#include "driver/compile_and_link.h"

#include "diagnostics/diagnostic.h"
#include "tests/lib/scratch.h"
#include "tests/lib/unprivileged.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace velk {
namespace {

// Before each test it sets the program name and initializes the global diagnostic engine, so
// errors print as "velk++: error: ...", then sets up the scratch directory dir_.
class CompareDumps : public test::scratch_dir_test {
protected:
  void SetUp() override {
    set_program_name("velk++");
    engine_init(global_engine, 0);
    scratch_dir_test::SetUp();
  }
  std::string write(const std::string& name, const std::string& content) {
    std::string path = dir_ + "/" + name;
    // The temporary stream closes at the end of the statement, so the file is complete before any
    // comparison reads it.
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  // The status and what was reported.
  std::pair<int, std::string> compare(const std::string& a,
                                      const std::string& b) {
    testing::internal::CaptureStderr();
    // "x.c" is the source name that begins every message, after the program prefix.
    int status = compare_dump_files("x.c", a, b);
    return {status, testing::internal::GetCapturedStderr()};
  }
};

TEST_F(CompareDumps, EqualDifferentAndMissing) {
  const std::string big(200000, 'x');
  std::string changed = big;
  // c has the same length as a but differs deep inside, so its mismatch must be reported without
  // "(length)".
  changed[150000] = 'y';
  const std::string a = write("a", big), b = write("b", big),
                    c = write("c", changed), d = write("d", big + "z"),
                    e1 = write("e1", ""), e2 = write("e2", "");
  EXPECT_EQ(compare(a, b), std::make_pair(0, std::string()));
  EXPECT_EQ(compare(e1, e2), std::make_pair(0, std::string()));
  auto [status, err] = compare(a, c);
  EXPECT_EQ(status, 1);
  EXPECT_NE(err.find("x.c: "), std::string::npos) << err;
  EXPECT_NE(err.find("-fcompare-debug"), std::string::npos) << err;
  EXPECT_EQ(err.find("(length)"), std::string::npos) << err;
  std::tie(status, err) = compare(a, d);
  EXPECT_EQ(status, 1);
  EXPECT_NE(err.find("failure (length)"), std::string::npos) << err;
  // A missing file or a directory has no length.
  for (const std::string& other : {dir_ + "/none", dir_}) {
    std::tie(status, err) = compare(a, other);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(err, "velk++: error: x.c: could not determine length of "
                   "compare-debug file " +
                       other + "\n");
  }
}

// Run as an ordinary user, for whom the permission holds.
TEST_F(CompareDumps, UnreadableFile) {
  const std::string a = write("a", "same"), b = write("b", "same");
  // Mode 0 makes b unreadable. The check runs as an unprivileged user in a child process, because
  // a privileged process could still open the file.
  ASSERT_EQ(chmod(b.c_str(), 0), 0);
  EXPECT_EQ(test::in_unprivileged_child(
                [&] {
                  auto [status, err] = compare(a, b);
                  return std::to_string(status) + " " + err;
                },
                {dir_}),
            "1 velk++: error: x.c: could not open compare-debug file " + b +
                "\n");
}

} // namespace
} // namespace velk
