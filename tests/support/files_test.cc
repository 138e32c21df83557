#include "support/files.h"
#include "tests/scratch_dir.h"

#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velk {
namespace {

class Files : public test::scratch_dir_test {
protected:
  std::string put(const std::string& name, const std::string& text) {
    const std::string path = dir_ + "/" + name;
    file_handle f = open_file(path, "wb");
    EXPECT_TRUE(f);
    if (f)
      std::fwrite(text.data(), 1, text.size(), f.get());
    return path;
  }
};

TEST_F(Files, ReadWholeFile) {
  std::string text = "stale";
  const std::string big(100000, 'x');
  ASSERT_EQ(read_whole_file(put("big", big), text), 0);
  EXPECT_EQ(text, big);
  ASSERT_EQ(read_whole_file(put("empty", ""), text), 0);
  EXPECT_EQ(text, "");

  // Errors leave nothing behind.
  text = "stale";
  EXPECT_EQ(read_whole_file(dir_ + "/none", text), ENOENT);
  EXPECT_TRUE(text.empty());
  EXPECT_EQ(read_whole_file(dir_, text), EISDIR);

  // The text may end at its first NUL byte, which also bounds a device
  // without end.
  ASSERT_EQ(read_whole_file(put("nul", std::string("a b\0c", 5)), text,
                            {.stop_at_nul = true}),
            0);
  EXPECT_EQ(text, "a b");
  ASSERT_EQ(read_whole_file("/dev/zero", text, {.stop_at_nul = true}), 0);
  EXPECT_EQ(text, "");

  // A size limit refuses a file larger than it, whether its size is known
  // beforehand or only from reading.
  EXPECT_EQ(read_whole_file(put("four", "four"), text, {.max_size = 3}), EFBIG);
  EXPECT_TRUE(text.empty());
  EXPECT_EQ(read_whole_file(put("three", "abc"), text, {.max_size = 3}), 0);
  EXPECT_EQ(text, "abc");
  EXPECT_EQ(read_whole_file("/dev/zero", text, {.max_size = 1 << 20}), EFBIG);

  // The status of the file read, for callers that recognise it again.
  struct stat info {};
  ASSERT_EQ(read_whole_file(dir_ + "/three", text, {}, &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(info.st_size, 3);
}

// A FIFO read without waiting gives what it holds: nothing without a
// writer, where a plain read would wait for one.
TEST_F(Files, FifoReadWithoutWaiting) {
  const std::string fifo = dir_ + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string text = "stale";
  ASSERT_EQ(read_whole_file(fifo, text, {.no_wait = true}), 0);
  EXPECT_EQ(text, "");

  const unique_fd writer(open(fifo.c_str(), O_RDWR | O_NONBLOCK));
  ASSERT_TRUE(writer);
  ASSERT_EQ(::write(writer.get(), "held", 4), 4);
  ASSERT_EQ(read_whole_file(fifo, text, {.no_wait = true}), 0);
  EXPECT_EQ(text, "held");
}

TEST_F(Files, SameContents) {
  const std::string a = put("a", "same text");
  const std::string b = put("b", "same text");
  EXPECT_TRUE(same_contents(a, b));
  EXPECT_FALSE(same_contents(a, put("c", "same texT")));
  EXPECT_FALSE(same_contents(a, put("d", "same text, longer")));
  EXPECT_TRUE(same_contents(put("e", ""), put("f", "")));
  EXPECT_FALSE(same_contents(a, dir_ + "/none"));

  // Open files are compared from where each stands, whatever they are.
  const unique_fd fa(open(a.c_str(), O_RDONLY));
  const unique_fd fb(open(put("g", "xxsame text").c_str(), O_RDONLY));
  ASSERT_EQ(lseek(fb.get(), 2, SEEK_SET), 2);
  EXPECT_TRUE(same_contents(fa.get(), fb.get()));
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  const unique_fd reader(pipe_fds[0]);
  {
    const unique_fd writer(pipe_fds[1]);
    ASSERT_EQ(::write(writer.get(), "same text", 9), 9);
  }
  const unique_fd fa2(open(a.c_str(), O_RDONLY));
  EXPECT_TRUE(same_contents(fa2.get(), reader.get()));
}

} // namespace
} // namespace velk
