// Whole files: reading one into memory, writing one out, comparing two, and
// the owners that close them.  Files are read with the system's calls and
// stdio, never with file streams: those bring the C++ library's locale
// machinery into the program, and with it thousands of relocations that every
// start would pay for.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct stat;

namespace velk {

// An open stdio stream, closed when it goes out of scope.
struct file_closer {
  void operator()(std::FILE* f) const {
    if (f != nullptr)
      std::fclose(f);
  }
};
using file_handle = std::unique_ptr<std::FILE, file_closer>;

// std::fopen (`mode` as for it), owned; the file is opened close-on-exec.
file_handle open_file(const std::string& name, const char* mode);

// An owned file descriptor.
class unique_fd {
public:
  unique_fd() = default;
  explicit unique_fd(int fd) : fd_(fd) {}
  unique_fd(const unique_fd&) = delete;
  unique_fd& operator=(const unique_fd&) = delete;
  ~unique_fd() { reset(); }
  void reset(int fd = -1);
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

private:
  int fd_ = -1;
};

struct read_file_options {
  // Opened without waiting for a writer, and read only as far as there is
  // something to read: a FIFO gives what it holds (nothing without a
  // writer) instead of keeping the reader waiting.
  bool no_wait = false;
  // The text ends before its first NUL byte, which ends the reading too:
  // a device like /dev/zero is then not read without end.
  bool stop_at_nul = false;
  // A file that is (or grows) larger than this is refused with EFBIG
  // rather than read into memory; 0 for no limit.
  std::size_t max_size = 0;
};

// Reads the whole of `path` into `contents`.  Returns 0, or the error
// number of the step that failed (EISDIR for a directory); `contents` is
// then empty.  `info`, when given, receives the file's status.
int read_whole_file(const std::string& path, std::string& contents,
                    const read_file_options& options = {},
                    struct stat* info = nullptr);

// Writes all of `contents` to `fd`, however many calls it takes; 0, or the
// error number of the write that failed (ENOSPC for one that wrote
// nothing).
int write_all(int fd, std::string_view contents);

// Whether the files open on `a` and `b` hold the same bytes from where
// each stands to its end.  A failed read is no proof of sameness: false.
bool same_contents(int a, int b);
// The same for two files named; false when either cannot be opened.
bool same_contents(const std::string& a, const std::string& b);

// The working directory, or none when it cannot be known.
std::optional<std::string> current_directory();

} // namespace velk
