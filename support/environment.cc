#include "support/environment.h"

#include "support/files.h"
#include "support/paths.h"
#include "support/printable.h"
#include "support/temp_files.h"
#include "support/temp_names.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velk {

namespace {

void print_notice(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fputc('\n', stderr);
}

// Writes `text` to the existing file `name`: false (errno set) on failure.
bool write_whole_file(const std::string& name, std::string_view text) {
  int fd = open(name.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0)
    return false;
  if (const int error = write_all(fd, text); error != 0) {
    close(fd);
    errno = error;
    return false;
  }
  return close(fd) == 0;
}

} // namespace

env_manager& environment() {
  static env_manager manager;
  return manager;
}

std::optional<std::string> env_manager::getenv(std::string_view name) const {
  std::string key(name);
  const char* value = std::getenv(key.c_str());
  if (value == nullptr)
    return std::nullopt;
  return std::string(value);
}

void env_manager::xput(std::string_view assignment) {
  std::string text(assignment);
  if (verbose_)
    (notice_ ? notice_ : print_notice)(escape_unprintable(text));
  std::size_t eq = text.find('=');
  if (eq == std::string::npos)
    return;
  std::string name = text.substr(0, eq);
  setenv(name.c_str(), text.c_str() + eq + 1, 1);
}

void env_manager::xput_large(std::string assignment) {
  const std::size_t eq = assignment.find('=');
  if (eq == std::string::npos || (assignment.size() < max_environment_string &&
                                  assignment.compare(eq + 1, 1, "@") != 0)) {
    xput(assignment);
    return;
  }
  std::string_view name(assignment.data(), eq);
  std::string_view value(assignment.data() + eq + 1,
                         assignment.size() - eq - 1);
  value_file* entry = nullptr;
  for (value_file& f : value_files_)
    if (f.name == name)
      entry = &f;
  if (entry == nullptr || entry->value != value) {
    // A new file for a new value: a program started earlier may still
    // hold the name of the old one.
    const std::string file = make_temp_name(exported_file_suffix);
    note_temp_file(file, true, false);
    if (!write_whole_file(file, value)) {
      const int error = errno;
      remove_if_regular(file.c_str());
      temp_file_failure(temp_directory(), error);
    }
    if (entry == nullptr)
      entry = &value_files_.emplace_back();
    entry->name = name;
    entry->value = value;
    // Absolute, so that a reader in another directory finds it.
    entry->file = canonical_path(file);
  }
  xput(std::string(name) + "=@" + entry->file);
}

bool names_exported_file(std::string_view value) {
  if (value.size() < 2 || value[0] != '@' || value[1] != '/')
    return false;
  // make_temp_name: "cc", six characters, the suffix.
  const std::string_view base = value.substr(value.rfind('/') + 1);
  return base.size() == 2 + 6 + exported_file_suffix.size() &&
         base.starts_with("cc") && base.ends_with(exported_file_suffix);
}

std::string exported_value(std::string value) {
  if (!names_exported_file(value))
    return value;
  const std::string file = value.substr(1);
  // Looked at before it is opened: opening a device can have effects of
  // its own (a terminal, a tape), and a FIFO would keep the run waiting.
  struct stat before;
  if (stat(file.c_str(), &before) != 0 || !S_ISREG(before.st_mode) ||
      static_cast<std::size_t>(before.st_size) > max_exported_file)
    return value;
  // What is opened is looked at again: the name may have been replaced
  // meanwhile.
  std::string content;
  struct stat opened;
  if (read_whole_file(file, content,
                      {.no_wait = true, .max_size = max_exported_file},
                      &opened) != 0 ||
      !S_ISREG(opened.st_mode))
    return value;
  return content;
}

} // namespace velk
