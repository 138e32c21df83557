// Scratch directories: made fresh in the directory for temporary files
// ($TMPDIR, else /tmp), removed with everything in them.  Free of
// GoogleTest, so that the fuzz targets, built without it, make theirs the
// same way; the tests' fixture is in scratch.h.
#pragma once

#include <string>
#include <string_view>

namespace velk::test {

// Where scratch directories are made: $TMPDIR when it is set and not
// empty, else /tmp.
std::string scratch_parent();

// A new directory "velk-<purpose>-XXXXXX" in `parent` (scratch_parent() by
// default), removed with its contents when the object goes, by the process
// that made it only (a forked child leaves it to its parent).  Throws when
// it cannot be made.
class scratch_dir {
public:
  explicit scratch_dir(std::string_view purpose = "test",
                       const std::string& parent = scratch_parent());
  scratch_dir(const scratch_dir&) = delete;
  scratch_dir& operator=(const scratch_dir&) = delete;
  ~scratch_dir();

  const std::string& path() const { return path_; }
  // `name` inside the directory.
  std::string operator/(std::string_view name) const;

private:
  std::string path_;
  int owner_;
};

// Removes `path` and, for a directory, everything below it, giving back any
// permission a test took away on the way.  Nothing when it does not exist.
void remove_tree(const std::string& path);

} // namespace velk::test
