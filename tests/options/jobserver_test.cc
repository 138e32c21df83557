// The make jobserver named by MAKEFLAGS: usable descriptors and FIFOs make
// the probe active; anything unusable drops the "--jobserver-auth=" word.
#include "options/jobserver.h"
#include "tests/lib/process_state.h"
#include "tests/lib/scratch.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace velk {
namespace {

// Each test sets MAKEFLAGS through makeflags_, which starts with the variable unset
// (std::nullopt), so a bare jobserver_probe call sees no MAKEFLAGS at all.
class Jobserver : public ::testing::Test {
protected:
  // Sets MAKEFLAGS first, so the probe always reads the value this call just supplied.
  jobserver_info probe(const std::string& makeflags) {
    makeflags_.set(makeflags);
    return jobserver_probe();
  }
  test::scoped_env makeflags_{"MAKEFLAGS", std::nullopt};
};

// A descriptor number that is certainly closed.
int closed_descriptor() {
  // The number was open a moment ago and is now free; the tests rely on nothing reopening it
  // before the probe runs.
  int fd = open("/dev/null", O_RDONLY);
  close(fd);
  return fd;
}

// The first probe runs with MAKEFLAGS unset; the second has flags but no "--jobserver-auth=" word,
// and neither case yields a skipped string.
TEST_F(Jobserver, NoneAtAll) {
  jobserver_info info = jobserver_probe();
  EXPECT_FALSE(info.is_active);
  EXPECT_EQ(info.skipped_makeflags, "");
  info = probe("-j4 -k");
  EXPECT_FALSE(info.is_active);
  EXPECT_EQ(info.skipped_makeflags, "");
}

// A fresh pipe gives open read and write ends, which the probe reports in order as rfd and wfd.
TEST_F(Jobserver, OpenDescriptors) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const jobserver_info info =
      probe("-j4 --jobserver-auth=" + std::to_string(fds[0]) + "," +
            std::to_string(fds[1]) + " -k");
  EXPECT_TRUE(info.is_active);
  EXPECT_EQ(info.rfd, fds[0]);
  EXPECT_EQ(info.wfd, fds[1]);
  EXPECT_EQ(info.skipped_makeflags, "");
  close(fds[0]);
  close(fds[1]);
}

// The replacement keeps the spaces around the dropped word, so "-j4 --jobserver-auth=N,N w"
// becomes "-j4  w" with two spaces. With two auth words, only the later one, which names closed
// descriptors, is removed.
TEST_F(Jobserver, UnusableDescriptorsDropExactlyTheirWord) {
  const std::string closed = std::to_string(closed_descriptor());
  struct {
    std::string makeflags;
    std::string replacement;
  } cases[] = {
      {"-j4 --jobserver-auth=" + closed + "," + closed + " w",
       "MAKEFLAGS=-j4  w"},
      {"--jobserver-auth=" + closed + "," + closed, "MAKEFLAGS="},
      {"-j --jobserver-auth=0,1", "MAKEFLAGS=-j "},
      {"-j --jobserver-auth=-3,4 x", "MAKEFLAGS=-j  x"},
      {"-j --jobserver-auth=abc", "MAKEFLAGS=-j "},
      {"-j --jobserver-auth=99999999999,1", "MAKEFLAGS=-j "},
      {"--jobserver-auth=1,2 --jobserver-auth=" + closed + "," + closed,
       "MAKEFLAGS=--jobserver-auth=1,2 "},
  };
  // Each expectation streams the input, so a failure names its case.
  for (const auto& c : cases) {
    const jobserver_info info = probe(c.makeflags);
    EXPECT_FALSE(info.is_active) << c.makeflags;
    EXPECT_EQ(info.skipped_makeflags, c.replacement) << c.makeflags;
  }
}

TEST_F(Jobserver, Fifo) {
  const test::scratch_dir dir("jobserver");
  const std::string fifo = dir / "fifo";
  // Mode 0600 lets only the owner read and write the named pipe.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

  jobserver_info info = probe("-j8 --jobserver-auth=fifo:" + fifo + " y");
  EXPECT_TRUE(info.is_active);
  EXPECT_EQ(info.pipe_path, fifo);
  EXPECT_EQ(info.skipped_makeflags, "");

  // A FIFO that is gone, or a path that is no FIFO, cannot be shared.
  const std::string missing = dir / "missing";
  info = probe("-j8 --jobserver-auth=fifo:" + missing + " y");
  EXPECT_FALSE(info.is_active);
  EXPECT_EQ(info.skipped_makeflags, "MAKEFLAGS=-j8  y");
  // The directory exists but is not a FIFO; the word was the whole value, so only "MAKEFLAGS="
  // remains.
  info = probe("--jobserver-auth=fifo:" + dir.path());
  EXPECT_FALSE(info.is_active);
  EXPECT_EQ(info.skipped_makeflags, "MAKEFLAGS=");
  // An empty path after "fifo:" is inactive; the skipped string is not checked here.
  info = probe("--jobserver-auth=fifo:");
  EXPECT_FALSE(info.is_active);
}

} // namespace
} // namespace velk
