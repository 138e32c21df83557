#include "support/environment.h"

#include "support/files.h"
#include "support/paths.h"
#include "support/printable.h"
#include "support/standard_output.h"
#include "support/temp_files.h"
#include "support/temp_names.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

extern char** environ;

namespace velk {

namespace {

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

const char* find_variable(std::string_view name) {
  name = name.substr(0, name.find('\0'));
  if (name.empty() || environ == nullptr)
    return nullptr;
  const std::size_t n = name.size();
  const char first = name[0];
  for (char** p = environ; *p != nullptr; ++p) {
    // The name holds no NUL, so a shorter entry differs at its end; the
    // first byte alone sets most entries aside.
    const char* entry = *p;
    if (entry[0] != first)
      continue;
    std::size_t i = 1;
    while (i < n && entry[i] == name[i])
      ++i;
    if (i == n && entry[n] == '=')
      return entry + n + 1;
  }
  return nullptr;
}

std::optional<std::string> env_manager::getenv(std::string_view name) const {
  const char* value = find_variable(name);
  if (value == nullptr)
    return std::nullopt;
  return std::string(value);
}

namespace {

// The process's environment array once xput has changed it, and the
// strings xput put there.  A string replaced later is kept, as setenv keeps
// it: a pointer getenv returned earlier may still point into it.  The C
// library's setenv copies an array it did not make before it changes it, so
// `environ` then stops being `entries` and the next xput adopts the copy.
// Never destroyed: `environ` points into it until the process ends.
struct exported_environment {
  std::vector<char*> entries;
  std::deque<std::string> strings;
  // The string of the last variable put and where it is in `entries` (none
  // after an adoption): a run exports its options again for the next
  // command, which then takes no search.
  static constexpr std::size_t no_slot = -1;
  std::size_t last_slot = no_slot;
  const char* last_entry = nullptr;
};

// Puts `text`, "NAME=VALUE" with its first "=" at `eq`, into `environ`.
// setenv would copy the string, record it in a search tree and compare the
// name with every variable through a library call, for each of the
// variables a run exports.
void put_variable(std::string text, std::size_t eq) {
  [[clang::no_destroy]] static exported_environment exported;
  std::vector<char*>& entries = exported.entries;
  if (entries.empty() || environ != entries.data()) {
    std::size_t count = 0;
    while (environ != nullptr && environ[count] != nullptr)
      ++count;
    // Room for the variables a run adds, made once.
    std::vector<char*> adopted;
    adopted.reserve(count + 17);
    adopted.assign(environ, environ + count);
    adopted.push_back(nullptr);
    environ = adopted.data();
    entries.swap(adopted);
    exported.last_slot = exported_environment::no_slot;
  }
  char* const entry = exported.strings.emplace_back(std::move(text)).data();
  // The first variable of that name, as setenv and getenv take it.  The
  // name and its "=" hold no NUL, so a shorter variable differs at its end.
  const auto same_name = [entry, eq](const char* variable) {
    std::size_t i = 0;
    while (i <= eq && variable[i] == entry[i])
      ++i;
    return i > eq;
  };
  // The slot of the last put, when it still holds that string (nothing
  // has moved it, as unsetenv moves the variables after the one it takes
  // out) and the name is the same: it was the first of the name then, and
  // whatever is added since comes after it.
  const char* const last_entry = std::exchange(exported.last_entry, entry);
  if (const std::size_t last = exported.last_slot;
      last < entries.size() && entries[last] == last_entry &&
      same_name(entries[last])) {
    entries[last] = entry;
    return;
  }
  auto slot = entries.begin();
  for (; *slot != nullptr; ++slot)
    if ((*slot)[0] == entry[0] && same_name(*slot))
      break;
  exported.last_slot = static_cast<std::size_t>(slot - entries.begin());
  if (*slot != nullptr) {
    *slot = entry;
    return;
  }
  // A new name goes where the array ends, which unsetenv may have moved
  // forward.
  const std::size_t end = slot - entries.begin();
  if (end + 1 == entries.size()) {
    if (entries.size() == entries.capacity()) {
      // `environ` moves to the larger copy before the old array is freed.
      std::vector<char*> larger;
      larger.reserve(entries.size() * 2);
      larger = entries;
      environ = larger.data();
      entries.swap(larger);
    }
    entries.push_back(nullptr);
  }
  entries[end + 1] = nullptr;
  entries[end] = entry;
}

} // namespace

void env_manager::xput(std::string_view assignment) {
  xput_owned(std::string(assignment));
}

void env_manager::xput_owned(std::string assignment) {
  if (verbose_) {
    // Made in a buffer kept for the next one, and written in one piece.
    notice_line_.clear();
    escape_unprintable_into(
        assignment, [this](std::string_view piece) { notice_line_ += piece; });
    if (notice_ != nullptr) {
      notice_(notice_line_);
    } else {
      notice_line_ += '\n';
      write_standard_error(notice_line_);
    }
  }
  // A name must be there and cannot hold "=".
  const std::size_t eq = assignment.find('=');
  if (eq == std::string::npos || eq == 0)
    return;
  put_variable(std::move(assignment), eq);
}

void env_manager::xput_large(std::string assignment) {
  const std::size_t eq = assignment.find('=');
  if (eq == std::string::npos || (assignment.size() < max_environment_string &&
                                  assignment.compare(eq + 1, 1, "@") != 0)) {
    xput_owned(std::move(assignment));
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
  xput_owned(std::string(name) + "=@" + entry->file);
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
