// The one path through which the driver reads and writes its environment,
// which its subprocesses inherit.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velk {

// The value of the variable `name` in this process's environment, the
// first of that name, as getenv finds it (a name is read up to a NUL it
// holds); null when none is set.  Takes the name as it is, without making
// a C string of it.
const char* find_variable(std::string_view name);

class env_manager {
public:
  std::optional<std::string> getenv(std::string_view name) const;

  // xput, "export put": puts "NAME=VALUE" into the environment of this
  // process, which every subprocess started afterwards inherits.  With
  // `verbose` set (-v), the string is echoed on standard error through the
  // notice hook, with its unprintable bytes escaped.
  void xput(std::string_view assignment);

  // xput for a variable whose value can be any size (the options of the
  // run, a search path).  When "NAME=VALUE" would be longer than a program
  // can be started with (max_environment_string), or the value begins with
  // "@", the value goes into a new temporary file, on the clean-up list,
  // named TMPDIR/ccXXXXXX.velk-env (exported_file_suffix), and the variable
  // is "@" followed by that file's absolute name: the file's whole content
  // is the value, in the variable's own format.  A value that does not
  // change is not written again.  See exported_value.
  void xput_large(std::string assignment);

  void set_verbose(bool verbose) { verbose_ = verbose; }
  // How -v shows an exported variable; standard error by default.
  using notice_hook = void (*)(std::string_view line);
  void set_notice_hook(notice_hook hook) { notice_ = hook; }

private:
  // xput of a string the caller gives up.
  void xput_owned(std::string assignment);

  bool verbose_ = false;
  notice_hook notice_ = nullptr;
  std::string notice_line_;
  // The values of xput_large that went into files: name, value, file.
  struct value_file {
    std::string name, value, file;
  };
  std::vector<value_file> value_files_;
};

// The longest "NAME=VALUE" string, its terminating NUL included, that the
// system lets a program be started with (Linux's MAX_ARG_STRLEN, 32 pages
// of 4 KiB; other systems limit only the total).
inline constexpr std::size_t max_environment_string = 128 * 1024;

// The end of the name of every file xput_large writes: what tells a value
// that velk made from one the user set (COMPILER_PATH=@dir means the
// directory "@dir").
inline constexpr std::string_view exported_file_suffix = ".velk-env";

// The largest file exported_value reads: no list of directories comes near
// it, and a file beyond it is no value velk wrote for a run.
inline constexpr std::size_t max_exported_file = 64 * 1024 * 1024;

// Whether `value` has the form xput_large gives a variable whose value went
// into a file: "@", an absolute name, and a last component made by
// make_temp_name with exported_file_suffix.
bool names_exported_file(std::string_view value);

// A value read from a variable that xput_large may have exported: the
// content of the file it names when names_exported_file says velk made it
// and it is a regular file no larger than max_exported_file, else the value
// itself.  Nothing else is ever opened: a FIFO, a device or a directory of
// that name leaves the value as it is, without waiting or reading.
std::string exported_value(std::string value);

// The environment manager of this process.
env_manager& environment();

} // namespace velk
