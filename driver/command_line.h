// Command-line processing: the decoded options of the run become the switch
// and input tables, the driver's settings and the search lists.
#pragma once

#include "diagnostics/diagnostic.h"
#include "driver/dump_names.h"
#include "options/handle.h"
#include "options/option_table.h"
#include "support/files.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velk {

struct option_values;
struct option_values_set;
struct run_state;

// What the command line and VELK_COMPARE_DEBUG ask of -fcompare-debug.
// Command-line processing leaves only `off` and `on`.
enum class compare_debug_mode : std::int8_t {
  off,
  on,
  explicitly_off, // "-fcompare-debug=" with an empty argument
  // From VELK_COMPARE_DEBUG: a value beginning with "-" is the option of
  // the second compilation; any other (not "0") asks for "-gtoggle".
  from_environment_option,
  from_environment,
};

// The help a subprocess is asked for.
enum class subprocess_help_request : std::uint8_t {
  none,
  target_help,  // --target-help
  help_classes, // --help=
};

// What the command line asked of the driver.
struct driver_settings {
  dump_options dump;              // -o, -dumpdir, -dumpbase, -save-temps...
  bool preprocess_only = false;   // -E
  bool verbose = false;           // -v or -###
  int print_only_count = 0;       // -###
  bool help_requested = false;    // --help
  bool version_requested = false; // --version
  subprocess_help_request subprocess_help = subprocess_help_request::none;
  std::optional<std::string> completion_prefix; // --completion=
  // The queries answered before any input is handled.
  std::optional<std::string>
      file_to_print; // -print-file-name=, -print-libvelk-file-name
  std::optional<std::string> prog_to_print; // -print-prog-name=
  bool print_search_dirs = false;
  bool print_multi_lib = false;
  bool print_multi_directory = false;
  bool print_multi_os_directory = false;
  bool print_multiarch = false;
  bool print_sysroot = false;
  bool print_sysroot_headers_suffix = false;
  std::optional<std::string> linker_flavour; // -fuse-ld=...: ".quill"
  compare_debug_mode compare_debug = compare_debug_mode::off;
  std::optional<std::string> compare_debug_option;
  bool compare_debug_second = false;
  std::optional<std::string> wpa_mode;        // -fwpa: the empty text means on
  std::optional<std::string> offload_targets; // names joined by ":"
  std::vector<std::string> user_specs;        // -specs=
  file_handle time_report;                    // -time=
  std::string time_report_name;               // its file
  bool undefined_env_allowed = false;
  bool use_pipes = false;         // -pipe, unless -save-temps wins
  bool no_sysroot_suffix = false; // --no-sysroot-suffix
};

// -v or -### was given.
bool verbose_requested(const run_state& state);

// False when -no-canonical-prefixes asks to take the program's path as
// invoked rather than with symbolic links resolved.
bool canonical_prefixes_wanted(const std::vector<decoded_option>& decoded);

// Fills the tables, the settings and the search lists from the decoded
// options of the run.  `argv0` is the program as invoked.
void process_command(run_state& state, std::vector<decoded_option>& decoded,
                     const char* argv0);

// Handles an option a self spec generated, as the command line's options
// are handled, for the run `state`.
void handle_self_spec_option(run_state& state, decoded_option& decoded);

// The driver's own option handler.  `handlers` is the driver's set
// (driver_handlers), which names the run whose options it handles.
bool driver_handle_option(option_values* opts, option_values_set* opts_set,
                          const decoded_option& decoded,
                          std::uint32_t lang_mask, diagnostic_kind kind,
                          const option_handlers& handlers,
                          diagnostic_engine& engine);

// The handler set the driver dispatches its options through, with the run
// they act on: the option machinery hands the set to every handler, so
// driver_handle_option finds the run there.
struct driver_handlers : option_handlers {
  run_state* state = nullptr;
};
driver_handlers driver_option_handlers(run_state& state);

} // namespace velk
