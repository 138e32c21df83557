// End-to-end cases of @file arguments on the command line of velk++.
#include "tests/e2e/harness.h"

#include <gtest/gtest.h>
#include <string>

namespace velk::test {
namespace {

using namespace std::string_literals;

TEST(ArgumentFiles, ArgumentsAreReadWithQuotesAndEscapes) {
  sandbox box;
  // The unknown options name each argument as it was read.  No final
  // newline, blank lines, and a NUL byte that ends the text.
  box.write_file("opts",
                 "\n\n-fno-such-'a b' \"-fno-such-\\\"q\\\"\"\n\n"
                 "-fno-such-c\\ d @inner\n-fno-such-before-nul\0-fno-such-f"s);
  box.write_file("inner", "'-fno-such-in'");
  run_result r = box.run({"@opts", "-fno-such-last"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err, "velk++: error: unrecognized command-line option "
                   "'-fno-such-a b'\n"
                   "velk++: error: unrecognized command-line option "
                   "'-fno-such-\"q\"'\n"
                   "velk++: error: unrecognized command-line option "
                   "'-fno-such-c d'\n"
                   "velk++: error: unrecognized command-line option "
                   "'-fno-such-in'\n"
                   "velk++: error: unrecognized command-line option "
                   "'-fno-such-before-nul'\n"
                   "velk++: error: unrecognized command-line option "
                   "'-fno-such-last'\n"
                   "velk++: fatal error: no input files\n"
                   "compilation terminated.\n");
}

TEST(ArgumentFiles, MissingFileStaysAnInputAndEmptyFileVanishes) {
  sandbox box;
  box.write_file("empty", "");
  box.write_file("blank", "\n \t\n");
  run_result r = box.run({"@empty", "@blank"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err,
            "velk++: fatal error: no input files\ncompilation terminated.\n");
  // "@missing" is an input file name, so there is an input.
  r = box.run({"@empty", "@missing"});
  EXPECT_EQ(r.err.find("no input files"), std::string::npos) << r.err;
}

TEST(ArgumentFiles, DirectoryAndRunawayExpansionAreErrors) {
  sandbox box;
  run_result r = box.run({"-c", "@" + box.tmp()});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err, box.driver() + ": error: @-file refers to a directory\n");
  box.write_file("self", "-g @self\n");
  r = box.run({"@self"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err, box.driver() + ": error: too many @-files encountered\n");
  EXPECT_TRUE(r.calls.empty());
  EXPECT_TRUE(box.list_dir(box.tmp()).empty());
}

// A file that names itself, directly or through another, would expand the
// same way 1,999 times: the error comes at once, in little memory, however
// large the file.
TEST(ArgumentFiles, SelfIncludingFileFailsAtOnce) {
  sandbox box;
  std::string big;
  for (int i = 0; big.size() < 80000; ++i)
    big += "-DNAME" + std::to_string(i) + "=1\n";
  box.write_file("big", big + "@big\n");
  box.write_file("a", "-g @b\n");
  box.write_file("b", "@a -O2\n");
  for (const char* file : {"@big", "@a"}) {
    run_result r = box.run({"-c", file});
    EXPECT_EQ(r.exit_status, 1) << file;
    EXPECT_EQ(r.err, box.driver() + ": error: too many @-files encountered\n")
        << file;
    EXPECT_LT(r.peak_memory_kib, 64 * 1024) << file;
    EXPECT_TRUE(r.calls.empty()) << file;
  }
  // The same file twice in a row, or nested in different files, is no
  // cycle.
  box.write_file("hello.cc", "int main() {}\n");
  box.write_file("d", "-DX=1\n");
  box.write_file("e", "@d @d\n");
  run_result r = box.run({"-c", "hello.cc", "@d", "@e", "@d"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  ASSERT_EQ(r.calls.size(), 2u);
  std::size_t count = 0;
  for (const std::string& arg : r.calls[0].args)
    count += arg == "-DX=1" || arg == "X=1";
  EXPECT_EQ(count, 4u) << r.calls[0].joined_args();
}

TEST(ArgumentFiles, HundredThousandArguments) {
  sandbox box;
  box.write_file("hello.cc", "int main() {}\n");
  std::string big;
  for (int i = 0; i < 100000; ++i)
    big += "-DNAME" + std::to_string(i) + "='a value'\n";
  box.write_file("big", big);
  // The limit only stops a runaway run (sanitizer builds are slow); how
  // fast the file is read is the benchmark's business.
  run_result r =
      box.run({"-###", "-c", "hello.cc", "@big"}, {.timeout_seconds = 500});
  ASSERT_EQ(r.exit_status, 0) << r.err.substr(0, 2000);
  EXPECT_EQ(r.err.find("error"), std::string::npos);
  // Each argument reached the compiler proper once, in order, its quotes
  // gone (-### quotes it again, for the blank).
  std::size_t count = 0, at = 0;
  for (int i = 0; i < 100000; ++i) {
    const std::string word = " -D \"NAME" + std::to_string(i) + "=a value\"";
    const std::size_t next = r.err.find(word, at);
    if (next == std::string::npos)
      break;
    at = next + word.size();
    ++count;
  }
  EXPECT_EQ(count, 100000u) << r.err.substr(0, 2000);
}

} // namespace
} // namespace velk::test
