// The search lists for programs (`exec`), start files and libraries
// (`startfile`) and system include directories (`include`), the order in
// which their candidate directories are tried, and program lookup.
#pragma once

#include "support/configuration.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace velk {

struct specs_run_state;

// Which target subdirectories of a prefix are tried, M being the machine
// suffix ("TARGET/VERSION/") and J the machine-only suffix ("TARGET/").
enum class machine_dirs : std::uint8_t {
  all,                  // prefix+M, then the multiarch and plain forms
  versioned_only,       // prefix+M only
  versioned_and_target, // prefix+M, then prefix+J; never the plain form
};

// Where a prefix goes in its list: -B prefixes come before all others.
enum class search_priority : std::uint8_t { b_option, standard };

// Whether the plain form of a prefix is extended with the OS multilib
// directory (library directories) rather than the multilib directory.
enum class os_multilib : bool { no, yes };

struct search_path_entry {
  std::string prefix; // normalised, normally ending in "/"
  machine_dirs machine_suffix_rule = machine_dirs::all;
  search_priority priority = search_priority::standard;
  bool uses_os_multilib = false;
};

// Entries are kept in priority order, those of equal priority in the order
// they were added.  Insertion appends; the order is restored when the
// entries are next read, by one stable pass per distinct priority, so that
// filling a list from many -B options or a long COMPILER_PATH stays linear.
class search_path_list {
public:
  explicit search_path_list(std::string name) : name_(std::move(name)) {}
  const std::string& name() const { return name_; }
  const std::vector<search_path_entry>& entries() const;
  std::size_t max_prefix_length() const { return max_length_; }
  // Inserts after every entry whose priority is lower or equal.
  void insert(search_path_entry entry);
  void clear() {
    entries_.clear();
    priorities_.clear();
    ordered_ = true;
    max_length_ = 0;
  }

private:
  std::string name_;
  mutable std::vector<search_path_entry> entries_;
  std::vector<search_priority> priorities_; // the distinct ones, increasing
  mutable bool ordered_ = true;
  std::size_t max_length_ = 0;
};

// The three lists of the driver.
struct search_lists {
  search_path_list exec{"exec"};
  search_path_list startfile{"startfile"};
  search_path_list include{"include"};
};

// The directories chosen by multilib selection; none means no subdirectory.
struct multilib_dirs {
  std::optional<std::string> multilib_dir;
  std::optional<std::string> os_dir;
  std::optional<std::string> multiarch_dir;
};

// The prefixes the lists are built from.
struct prefix_settings {
  // current, relocated standard prefix
  std::string standard_prefix = std::string(config::standard_prefix);
  std::optional<std::string> exec_prefix; // VELK_EXEC_PREFIX or derived
  std::optional<std::string> libexec_prefix;
  std::optional<std::string> sysroot; // --sysroot=
  bool sysroot_given = false;
  std::string sysroot_suffix;
  std::string sysroot_headers_suffix;
  // The configured assembler and linker, tried before the exec list.
  std::string default_assembler = std::string(config::default_assembler);
  std::string default_linker = std::string(config::default_linker);
  bool cross_compile = false;
};

// Applies the key rule (VELK_ROOT, BINUTILS_ROOT, "$"-keys) and collapses
// "/../" where the directory before it cannot be searched.  An empty key
// means none.
std::string normalize_prefix(const prefix_settings& prefixes,
                             std::string_view prefix, std::string_view key);

void add_search_prefix(const prefix_settings& prefixes, search_path_list& list,
                       std::string_view prefix, std::string_view key,
                       search_priority priority = search_priority::standard,
                       machine_dirs machine_suffix_rule = machine_dirs::all,
                       os_multilib uses_os_multilib = os_multilib::no);

// An absolute path placed under the system root (given by --sysroot=): the
// root without its final "/", then `suffix`, then `path`.
std::string under_sysroot(const prefix_settings& prefixes,
                          std::string_view path, std::string_view suffix);

// Adds an absolute system directory under the system root, if any.  A
// relative path is a fatal error.
void add_system_prefix(const prefix_settings& prefixes, search_path_list& list,
                       std::string_view path, std::string_view key);

// What walk_search_paths calls with each candidate directory: a reference
// to a callable `std::optional<std::string>(const std::string&)` that
// outlives the walk (a lambda written in the call does), without the copy
// and the allocation a std::function may make.
class search_visitor {
public:
  template <typename Function>
  requires(!std::is_same_v<std::remove_cvref_t<Function>, search_visitor>)
      search_visitor(Function&& function) // NOLINT: converts like a lambda
      : object_(const_cast<void*>(static_cast<const void*>(&function))),
        call_([](void* object, const std::string& dir) {
          return std::optional<std::string>(
              (*static_cast<std::remove_reference_t<Function>*>(object))(dir));
        }) {}
  std::optional<std::string> operator()(const std::string& dir) const {
    return call_(object_, dir);
  }

private:
  void* object_;
  std::optional<std::string> (*call_)(void*, const std::string&);
};

// Calls `visit` with each candidate directory in search order until it
// returns a value, which is returned.
std::optional<std::string> walk_search_paths(const multilib_dirs& multilib,
                                             const search_path_list& list,
                                             bool with_multilib,
                                             search_visitor visit);

enum class access_mode { read, execute };

std::optional<std::string> find_file_in(const multilib_dirs& multilib,
                                        const search_path_list& list,
                                        std::string_view name, access_mode mode,
                                        bool with_multilib);

// Looks a subprogram up: the configured assembler or linker first, then
// the exec list.
std::optional<std::string> find_program(const specs_run_state& run,
                                        std::string_view name);

// "leading=dir1:dir2:..." of the candidates of a list; with `check_dirs`
// only existing directories.
std::string search_path_text(const multilib_dirs& multilib,
                             const search_path_list& list,
                             std::string_view leading_text, bool check_dirs,
                             bool with_multilib);

// True when `path` names a directory; for the linker, "/lib" and "/usr/lib"
// are never usable since it searches them anyway.
bool is_usable_directory(std::string_view path, bool for_linker);

} // namespace velk
