/*
 * Makes uniquely named temporary directories with mkdtemp and removes them recursively; a forked
 * child skips the removal because its pid differs from the one recorded at creation.
 */
#include "tests/lib/scratch_dir.h"

#include "tests/lib/files.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace velk::test {

std::string scratch_parent() {
  const char* dir = std::getenv("TMPDIR");
  return dir != nullptr && *dir != '\0' ? dir : "/tmp";
}

scratch_dir::scratch_dir(std::string_view purpose, const std::string& parent)
    : owner_(getpid()) {
  std::string pattern = parent + "/velk-" + std::string(purpose) + "-XXXXXX";
  // mkdtemp replaces the trailing XXXXXX in place, so pattern then holds the path made.
  if (mkdtemp(pattern.data()) == nullptr)
    throw std::runtime_error("cannot make a scratch directory " + pattern +
                             ": " + std::strerror(errno));
  path_ = pattern;
}

scratch_dir::~scratch_dir() {
  if (getpid() == owner_)
    remove_tree(path_);
}

std::string scratch_dir::operator/(std::string_view name) const {
  return path_ + "/" + std::string(name);
}

void remove_tree(const std::string& path) {
  struct stat st;
  // lstat rather than stat, so a symbolic link is unlinked itself and its target is never entered.
  if (lstat(path.c_str(), &st) != 0)
    return;
  if (!S_ISDIR(st.st_mode)) {
    unlink(path.c_str());
    return;
  }
  chmod(path.c_str(), 0700); // a test may have taken permissions away
  for (const std::string& name : list_dir(path))
    remove_tree(path + "/" + name);
  rmdir(path.c_str());
}

} // namespace velk::test
