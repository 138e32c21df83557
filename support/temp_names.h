// The temporary directory and unique temporary files in it.
//
// Every temporary file is created here, exclusively and with mode 0600,
// before its name is handed to anyone: a name is never reused, never given
// out for a file that another process could create first, and never opened
// through a symbolic link planted in its place.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velk {

// The directory for temporary files, ending in "/": the first of $TMPDIR,
// $TMP, $TEMP, "/tmp/", "/var/tmp" and "/tmp" that is set, is a directory,
// and is readable, writable and searchable; "." when none is.  A relative
// directory whose name begins with "-" gets "./" in front.  Chosen on the
// first call and remembered.
const std::string& temp_directory();
// The choice itself, made afresh on every call.
std::string find_temp_directory();

// Creates a new empty file named temp_directory() + "cc" + six random
// characters + `suffix`, puts it on the cleanup list at once (see
// temp_files.h) and returns its name.  When no file can be created, the
// failure hook below is called; without one, "Cannot create temporary file
// in DIR: REASON" goes to standard error and the process exits with status
// 1 after deleting the files of the clean-up lists.
std::string make_temp_name(std::string_view suffix);

// Reports that no temporary file could be made in `directory` (`error` is
// the system's error number) and ends the process; set by the driver so
// that the failure is one of its fatal errors.
using temp_file_failure_hook = void (*)(const std::string& directory,
                                        int error);
void set_temp_file_failure_hook(temp_file_failure_hook hook);

// Reports through that hook that no temporary file could be made (or
// filled) in `directory`, and ends the process.
[[noreturn]] void temp_file_failure(const std::string& directory, int error);

// Creates a new empty file named `head` + six random characters + `tail`
// (exclusive create, mode 0600, links never followed) and returns its name;
// none when the file cannot be created (errno tells why).
std::optional<std::string> create_unique_file(std::string_view head,
                                              std::string_view tail);

// Creates `name` as a new empty file, mode 0600: false (errno set) when
// anything already exists under that name, a symbolic link included.
bool create_new_file(const std::string& name);

} // namespace velk
