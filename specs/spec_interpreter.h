// The spec interpreter: turns a spec text (ordinary words, `%` escapes and
// `%{...}` conditions on the switches) into the argument vectors of the
// commands the driver runs.  A newline in a spec, or the end of the
// top-level spec, hands the finished command group to the driver's
// `execute` through a hook.  The interpreter walks the parsed form of a
// text (spec_parser.h), never its characters; the words are built as
// command_words.h says, the temporary names made as temporary_names.h
// says, and the switches found as switch_matching.h says.
//
// All state the interpreter keeps, and everything it reads from the driver
// (the input being compiled, the dump names, the option lists...), lives in
// one record, `spec_interpreter_state`, a member of the run's record
// (specs_run_state::interpreter), which the driver fills
// before running a spec.
#pragma once

#include "specs/command_words.h"
#include "specs/spec_parser.h"
#include "specs/switches.h"
#include "specs/temporary_names.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace velk {

// Which compilation of -fcompare-debug the specs are run for.
enum class compare_debug_pass : std::uint8_t { off, first, second };

struct spec_interpreter_state {
  // --- Set by the driver before a spec runs. ---

  // The compilers-table row (by index) of the current input, its language
  // name (the key without "@") and its own preprocessor spec, if any (a
  // row's text, which lives as long as the table).
  std::optional<std::size_t> compiler;
  std::string language;
  std::optional<std::string_view> cpp_spec;
  // All inputs of this record go to one compilation (%i names them all).
  bool combine_inputs = false;
  // Dump directory, the length of it that names are made from, whether the
  // driver added its final separator, the dump base and the output base.
  std::optional<std::string> dump_dir;
  std::size_t dump_dir_length = 0;
  bool dump_dir_trailing_dash = false;
  std::optional<std::string> dump_base;
  std::optional<std::string> dump_base_ext; // -dumpbase-ext
  std::optional<std::string> output_base;
  // The length of the output base that names are made from.
  std::size_t output_base_length = 0;
  bool save_temps = false;
  // -fcompare-debug: off, or which of the two compilations the specs are
  // run for (the second is the debug-toggled one).  `compare_debug_option`
  // is the option text of the second compilation ("-gtoggle").
  compare_debug_pass compare_debug = compare_debug_pass::off;
  std::string compare_debug_option;
  // Recorded by %:compare-debug-dump-opt: the final-instructions dump of the
  // first and of the second compilation, and the random seed the first
  // compilation chose for both.
  std::optional<std::string> compare_debug_dumps[2];
  std::optional<std::string> random_seed;
  // %:getenv of an unset variable yields "/NAME" instead of a fatal error.
  // Never the case for velk++ (its C++ hook always adds an option).
  bool undefined_env_allowed = false;
  bool use_pipes = false; // -pipe
  // The command line held an @file that was read: arguments a spec groups
  // with %@{...} may then reach a program through a response file.
  bool response_files_wanted = false;
  // The exec prefix as -iprefix passes it; none for no -iprefix.
  std::optional<std::string> include_prefix;
  // Options collected for the linker (%X, %x), assembler (%Y) and
  // preprocessor (%Z).
  std::vector<std::string> linker_args;
  std::vector<std::string> assembler_args;
  std::vector<std::string> preprocessor_args;

  // --- The interpreter's own state. ---

  std::vector<std::string> argument_vector;
  std::vector<std::string> response_argument_vector;
  word_in_progress word; // the word being built (command_words.h)
  int spec_function_depth = 0;
  // The text being interpreted came from a user's spec file (-specs=): a
  // spec function it misuses reports the user's error, not an internal one.
  bool user_spec = false;
  int nesting_depth = 0;    // do_spec_1 calls in progress
  int named_spec_depth = 0; // %(name) expansions in progress
  std::vector<temporary_name> temporary_name_table; // newest last
  // The %< and %> operations run so far, and their number when the
  // switches they hid were last made hidden for good (apply_self_spec):
  // while the two agree, no switch is hidden only for now.
  std::uint64_t hide_count = 0;
  std::uint64_t hide_count_settled = 0;
  // The switches an ordered substitution (%{a&b}) has marked and not yet
  // emitted, in the order they were marked.
  std::vector<std::uint32_t> marked_switches;
  // The keys of the switch names (switch_name_keys in spec_parser.h) of
  // the switch table stamped `switch_keys_stamp`, of its first
  // `switch_keys_seen` entries: a construct none of whose atoms has one of
  // them is passed over.
  std::uint64_t switch_keys = 0;
  std::uint64_t switch_keys_stamp = 0;
  std::size_t switch_keys_seen = 0;
  bool in_response_file = false;
  int response_file_count = 0;
  // Device and inode of the current input, read once per input.
  std::string stat_input_name;
  bool input_stat_valid = false;
  dev_t input_device = 0;
  ino_t input_inode = 0;
};

// Reads the spec file at `path` as neither main nor user (%:include); the
// run's callbacks hold it (specs_run_state.h).
using spec_file_reader = void (*)(specs_run_state& run,
                                  const std::string& path);

// What running a spec came to: success, a failure already reported, or
// (any positive value) the status a command group it executed returned.
enum class spec_result : int { ok = 0, failed = -1 };

// do_spec_1 is the inner step of interpretation (hence the "_1"): it works
// on the argument vectors and marks as they are, so it nests, for brace
// bodies, named specs and spec functions.  Callers from outside use
// run_spec_fresh or run_spec_command.
//
// Interprets sequence `sequence` of the parsed form `program`.
// `soft_match` is what `*` matched in the enclosing %{S*:...}, used by %*.
spec_result do_spec_1(specs_run_state& run, const spec_program& program,
                      std::uint32_t sequence,
                      std::optional<std::string_view> soft_match);

// The functions below take a spec's text, run its built-in parsed form
// when it is a built-in text and parse it otherwise.  They return what
// do_spec_1 does, as an int: 0, -1 or a positive status.

// Starts with empty argument vectors and marks, interprets `spec` and
// finishes the last argument.
int run_spec_fresh(specs_run_state& run, std::string_view spec,
                   std::optional<std::string_view> soft_match);

// Interprets `spec` as a spec of its own and returns the words it produced,
// leaving the argument in progress of the caller (a spec function) as it
// was.
std::vector<std::string> expand_spec_words(specs_run_state& run,
                                           std::string_view spec);

// Interprets the spec of a compilation step or the link and executes what
// is left at its end.
int run_spec_command(specs_run_state& run, std::string_view spec);

} // namespace velk
