/*
 * Reads a whole file into memory, writes a buffer out, compares two files byte for byte and finds
 * the working directory, using system calls and stdio rather than streams. open_file and unique_fd
 * own what they open, and read_whole_file keeps its descriptor in a unique_fd so that every early
 * return closes it. same_contents maps two regular files that stand at their start and compares
 * them in memory; when that is not possible, it reads both as streams.
 */
#include "support/files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace velk {

file_handle open_file(const std::string& name, const char* mode) {
  // The "e" added to the mode opens the stream close-on-exec, so subprocesses the driver starts do
  // not inherit it.
  return file_handle(
      std::fopen(name.c_str(), (std::string(mode) + "e").c_str()));
}

void unique_fd::reset(int fd) {
  // The held descriptor is closed before the new one is taken, so reset(fd) never leaks one; the
  // destructor calls reset() with -1.
  if (fd_ >= 0)
    close(fd_);
  fd_ = fd;
}

int write_all(int fd, std::string_view contents) {
  while (!contents.empty()) {
    const ssize_t n = write(fd, contents.data(), contents.size());
    if (n < 0 && errno == EINTR)
      continue;
    // A write that returns 0 made no progress; ENOSPC is reported instead of looping without end.
    if (n <= 0)
      return n < 0 ? errno : ENOSPC;
    contents.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

int read_whole_file(const std::string& path, std::string& contents,
                    const read_file_options& options, struct stat* info) {
  contents.clear();
  int flags = O_RDONLY | O_CLOEXEC;
  if (options.no_wait)
    flags |= O_NONBLOCK;
  unique_fd fd(open(path.c_str(), flags));
  if (!fd)
    return errno;
  struct stat status {};
  if (fstat(fd.get(), &status) != 0)
    return errno;
  if (info != nullptr)
    *info = status;
  if (S_ISDIR(status.st_mode))
    return EISDIR;
  const std::size_t limit = options.max_size;
  // A pipe or a /proc file reports size 0, and a negative size is treated the same way; the buffer
  // then starts at 4096 bytes and doubles as needed.
  const std::size_t size =
      status.st_size > 0 ? static_cast<std::size_t>(status.st_size) : 0;
  if (limit != 0 && size > limit)
    return EFBIG;

  // Read straight into the string: one pass for a file that keeps the size
  // it reports, more room for one that grows meanwhile or reports none
  // (a pipe, a file of /proc).
  std::size_t used = 0;
  // One byte more than the reported size lets a file that keeps its size end on a read of 0
  // without a doubling: for size 100, the first read fills 100 of 101 bytes and the next returns
  // 0.
  contents.resize(size > 0 ? size + 1 : 4096);
  for (;;) {
    if (used == contents.size())
      contents.resize(contents.size() * 2);
    const ssize_t n =
        read(fd.get(), contents.data() + used, contents.size() - used);
    if (n == 0)
      break;
    if (n < 0) {
      if (errno == EINTR)
        continue;
      // An empty FIFO opened with O_NONBLOCK gives EAGAIN; what has been read so far stands as the
      // content.
      if (options.no_wait && (errno == EAGAIN || errno == EWOULDBLOCK))
        break;
      const int error = errno;
      contents.clear();
      return error;
    }
    const char* fresh = contents.data() + used;
    used += static_cast<std::size_t>(n);
    if (options.stop_at_nul) {
      // Only the bytes just read are searched; `used` becomes the NUL's offset, so the text ends
      // before it.
      if (const void* nul =
              std::memchr(fresh, '\0', static_cast<std::size_t>(n))) {
        used = static_cast<std::size_t>(static_cast<const char*>(nul) -
                                        contents.data());
        break;
      }
    }
    // Checked after every read, so a file that grows past the limit after fstat is still refused.
    if (limit != 0 && used > limit) {
      contents.clear();
      return EFBIG;
    }
  }
  contents.resize(used);
  return 0;
}

namespace {

// Reads both to their ends, a block at a time.
bool same_streams(int a, int b) {
  std::vector<char> left(65536), right(65536);
  for (;;) {
    const ssize_t n = read(a, left.data(), left.size());
    if (n < 0)
      return false;
    std::size_t got = 0;
    while (got < static_cast<std::size_t>(n)) {
      // b may return fewer bytes than asked, so it is read until it matches the block taken from
      // a; running out early or failing means the files differ.
      const ssize_t m = read(b, right.data() + got, n - got);
      if (m <= 0)
        return false;
      got += static_cast<std::size_t>(m);
    }
    if (std::memcmp(left.data(), right.data(), got) != 0)
      return false;
    // At a's end, b must be at its end too: one more byte read from b must return 0.
    if (n == 0) {
      char extra;
      return read(b, &extra, 1) == 0;
    }
  }
}

} // namespace

bool same_contents(int a, int b) {
  // Two regular files read from their start are compared in memory when
  // the system maps them; anything else as streams.
  struct stat sa {
  }, sb{};
  if (fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && S_ISREG(sa.st_mode) &&
      S_ISREG(sb.st_mode) && lseek(a, 0, SEEK_CUR) == 0 &&
      lseek(b, 0, SEEK_CUR) == 0) {
    // Files of different sizes differ without being read.
    if (sa.st_size != sb.st_size)
      return false;
    const std::size_t length = static_cast<std::size_t>(sa.st_size);
    // mmap refuses a length of 0, so two empty files are settled here.
    if (length == 0)
      return true;
    void* maps[2] = {mmap(nullptr, length, PROT_READ, MAP_PRIVATE, a, 0),
                     mmap(nullptr, length, PROT_READ, MAP_PRIVATE, b, 0)};
    const bool mapped = maps[0] != MAP_FAILED && maps[1] != MAP_FAILED;
    const bool same = mapped && std::memcmp(maps[0], maps[1], length) == 0;
    for (void* map : maps)
      if (map != MAP_FAILED)
        munmap(map, length);
    // When either mapping failed, the comparison falls through to streams; mmap does not move the
    // file offsets, which are still 0.
    if (mapped)
      return same;
  }
  return same_streams(a, b);
}

bool same_contents(const std::string& a, const std::string& b) {
  const unique_fd fa(open(a.c_str(), O_RDONLY | O_CLOEXEC));
  const unique_fd fb(open(b.c_str(), O_RDONLY | O_CLOEXEC));
  // A failed open leaves a descriptor of -1, which tests false, and whichever one did open is
  // closed on return.
  return fa && fb && same_contents(fa.get(), fb.get());
}

std::optional<std::string> current_directory() {
  std::string buffer(256, '\0');
  for (;;) {
    if (getcwd(buffer.data(), buffer.size()) != nullptr) {
      buffer.resize(std::strlen(buffer.c_str()));
      return buffer;
    }
    // ERANGE means only that the buffer was too small; it doubles (256, 512, ...) until the name
    // fits.
    if (errno != ERANGE)
      return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
}

} // namespace velk
