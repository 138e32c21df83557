#include "tests/lib/scratch.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace velk::test {

std::string scratch_parent() {
  const char* dir = std::getenv("TMPDIR");
  return dir != nullptr && *dir != '\0' ? dir : "/tmp";
}

scratch_dir::scratch_dir(std::string_view purpose, const std::string& parent)
    : owner_(getpid()) {
  std::string pattern = parent + "/velk-" + std::string(purpose) + "-XXXXXX";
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
  if (lstat(path.c_str(), &st) != 0)
    return;
  if (!S_ISDIR(st.st_mode)) {
    unlink(path.c_str());
    return;
  }
  chmod(path.c_str(), 0700); // a test may have taken permissions away
  std::vector<std::string> names;
  if (DIR* dir = opendir(path.c_str())) {
    while (const dirent* e = readdir(dir)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..")
        names.push_back(name);
    }
    closedir(dir);
  }
  for (const std::string& name : names)
    remove_tree(path + "/" + name);
  rmdir(path.c_str());
}

void scratch_dir_test::SetUp() {
  scratch_ = std::make_unique<scratch_dir>();
  dir_ = scratch_->path();
}

void scratch_dir_test::TearDown() {
  scratch_.reset();
}

} // namespace velk::test
