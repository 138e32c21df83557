// The diagnostic engine: the one road by which velk++ reports a problem.
// Every error, warning, note, fatal error and internal error is a
// diagnostic_record handed to `global_engine`, which decides whether it is
// shown and with what kind, prints it as
//
//     <program name>: <label><message>
//
// counts it, and carries out what its kind demands: nothing, exit with
// status 1 ("compilation terminated."), or the internal-error report and
// exit with status 4.
//
// Message formats use the directives of pretty_print.h and are translated
// through the message catalogue; the format argument of every reporting
// function below must be a string literal so that xgettext extracts it.
#pragma once

#include "diagnostics/backtrace.h"
#include "diagnostics/internal_check.h"
#include "diagnostics/message_catalog.h"
#include "diagnostics/pretty_print.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velk {

enum diagnostic_kind : int {
  kind_unspecified = 0,
  kind_ignored = 1,
  kind_fatal = 2,
  kind_ice = 3,
  kind_error = 4,
  kind_sorry = 5,
  kind_warning = 6,
  kind_anachronism = 7,
  kind_note = 8,
  kind_debug = 9,
  kind_path = 10,
  kind_pedwarn = 11,   // reported by the compiler propers, never by the
  kind_permerror = 12, // driver: here only for their labels
  kind_werror = 13,    // counter of warnings turned into errors; never printed
  kind_ice_nobt = 14,
  kind_last = 15, // end of the real kinds
};

// The label printed after the program name ("error: "), untranslated; and
// the name of the colour it is printed in (empty for none).
const char* diagnostic_kind_label(diagnostic_kind kind);
std::string_view diagnostic_kind_color(diagnostic_kind kind);

// The name every driver diagnostic starts with: argv[0] after its last "/".
void set_program_name(std::string_view argv0);
const std::string& program_name();

struct diagnostic_record {
  format_job job;
  diagnostic_kind kind = kind_unspecified;
  int option = 0; // option index of a warning; 0 for none
};

// -fdiagnostics-format=: text, or machine-readable output on standard error
// or in a file.
enum output_format : int {
  output_format_text = 0,
  output_format_json_stderr = 1,
  output_format_json_file = 2,
  output_format_sarif_stderr = 3,
  output_format_sarif_file = 4,
};

struct diagnostic_engine;
class structured_output;

// Hooks.  Only the starter and the finalizer are always present.
using starter_fn = void (*)(diagnostic_engine&, const diagnostic_record&);
using finalizer_fn = void (*)(diagnostic_engine&, const diagnostic_record&,
                              diagnostic_kind entry_kind);
// Whether the warning option `option` is on.
using option_enabled_fn = bool (*)(int option, unsigned language_mask,
                                   void* option_state);
// The option's text for the annotation ("-Wfoo"); empty for none.
using option_name_fn = std::string (*)(diagnostic_engine&, int option,
                                       diagnostic_kind entry_kind,
                                       diagnostic_kind final_kind);
// The address of the option's documentation; empty for none.
using option_url_fn = std::string (*)(diagnostic_engine&, int option);
using engine_hook_fn = void (*)(diagnostic_engine&);

struct diagnostic_engine {
  diagnostic_engine();
  diagnostic_engine(diagnostic_engine&&) noexcept;
  diagnostic_engine& operator=(diagnostic_engine&&) noexcept;
  ~diagnostic_engine();

  std::unique_ptr<message_printer> printer;
  std::array<int, kind_last> counters{};
  bool warnings_as_errors = false; // -Werror
  int option_count = 0;
  std::vector<diagnostic_kind> classification; // per option
  int caret_width = 0;
  bool show_option = false;
  bool abort_on_error = false;
  bool fatal_errors = false;     // -Wfatal-errors
  bool inhibit_warnings = false; // -w
  unsigned max_errors = 0;       // -fmax-errors=, 0: no limit

  starter_fn starter = nullptr;
  finalizer_fn finalizer = nullptr;
  option_enabled_fn option_enabled = nullptr;
  option_name_fn option_name = nullptr;
  option_url_fn option_url = nullptr;
  engine_hook_fn final_hook = nullptr;
  backtrace_reader_fn backtrace_reader = nullptr;

  void* option_state = nullptr;
  unsigned language_mask = 0;
  int reentry_count = 0;
  bool inhibit_notes = false;
  bool report_bug = false; // -freport-bug
  int group_nesting_depth = 0;
  int group_emission_count = 0;
  output_format format = output_format_text;
  // Collects the diagnostics under a machine-readable format; the file
  // formats write them to a file named after `structured_base`.
  std::unique_ptr<structured_output> structured;
  std::string structured_base;
};

// The diagnostic context of the process.
extern diagnostic_engine global_engine;

// Makes the engine ready: a printer on standard error without wrapping,
// counters at zero, every switch off, `option_count` options all
// unclassified, the default hooks.  The driver's messages carry no fix-it
// hint, so VELK_EXTRA_DIAGNOSTIC_OUTPUT, which asks for them in a
// machine-readable form, changes nothing and is not read.
void engine_init(diagnostic_engine& engine, int option_count);
// Reports one diagnostic; true when it was printed.
bool engine_report(diagnostic_engine& engine, diagnostic_record& record);
// Gives `option` the kind `kind`; returns the previous kind, or
// kind_unspecified when the option or kind is out of range.
diagnostic_kind engine_classify(diagnostic_engine& engine, int option,
                                diagnostic_kind kind);
// Runs the final hook (the -Werror summary note) and releases the printer,
// the tables and any structured output (writing it first).
void engine_finish(diagnostic_engine& engine);

// The settings the option handlers change.
void engine_set_warnings_as_errors(diagnostic_engine& engine, bool on);
void engine_set_fatal_errors(diagnostic_engine& engine, bool on);
void engine_set_inhibit_warnings(diagnostic_engine& engine, bool on);
void engine_set_max_errors(diagnostic_engine& engine, unsigned count);
void engine_set_report_bug(diagnostic_engine& engine, bool on);
// -fmessage-length=: the printer's wrap width and the caret width.
void engine_set_message_length(diagnostic_engine& engine, int length);
// -Werror=OPTION (as_error) and -Wno-error=OPTION for one option.
diagnostic_kind engine_set_option_error(diagnostic_engine& engine, int option,
                                        bool as_error);
// -fdiagnostics-format=: `base_name` names the output file of the file
// formats, "<base_name>.driver.json" or "<base_name>.driver.sarif" (the
// program name when empty).  The ".driver" keeps the driver's document
// apart from the one each compiler proper writes under its own base.
// The document is written when the run ends (engine_finish or exit); on
// standard error only when there is something to report, so that a clean
// run leaves standard error to the compilers.
void diagnostic_output_format_init(diagnostic_engine& engine,
                                   std::string_view base_name,
                                   output_format format);
// Names the file of a file format once the run knows its inputs.
void diagnostic_output_set_base(diagnostic_engine& engine,
                                std::string_view base_name);
// The file a file format writes to; empty for the other formats.
std::string diagnostic_output_file(const diagnostic_engine& engine);

// Machine-readable output goes to standard error (json-stderr,
// sarif-stderr): nothing else may be written there.
bool machine_readable_on_stderr(const diagnostic_engine& engine);

// Called after a fatal error is printed, before the run ends.  A hook
// that throws keeps the process alive: a fuzzing harness turns fatal
// errors into exceptions this way.  None by default.
using fatal_error_hook = void (*)();
void set_fatal_error_hook(fatal_error_hook hook);

// Errors or sorry messages have been reported on global_engine.
bool any_errors_seen();
// Errors and sorry messages reported on global_engine.
int error_and_sorry_count();
// Counts an error on global_engine that the run reported some other way: a
// compilation or link that failed, whose program said why.  It counts like
// a reported error, so an internal error after it only bails out.
void count_unreported_error();
// COLUMNS when it is a positive number, else the largest int.
int terminal_width();
void set_caret_width(diagnostic_engine& engine, int width);

// Builds a record: the first form translates the format.
void diagnostic_set_info(diagnostic_record& record, const char* format,
                         std::span<const format_arg> args, int saved_errno,
                         diagnostic_kind kind);
void diagnostic_set_info_translated(diagnostic_record& record,
                                    const char* format,
                                    std::span<const format_arg> args,
                                    int saved_errno, diagnostic_kind kind);

// The parts of a report, exposed for hooks that replace them.
std::string diagnostic_build_prefix(diagnostic_engine& engine,
                                    const diagnostic_record& record);
void default_starter(diagnostic_engine& engine,
                     const diagnostic_record& record);
void default_finalizer(diagnostic_engine& engine,
                       const diagnostic_record& record,
                       diagnostic_kind entry_kind);
void default_final_hook(diagnostic_engine& engine);
// Ends the run when -fmax-errors= is reached (running engine_finish first
// when `finish` is set).
void check_max_errors(diagnostic_engine& engine, bool finish);
void diagnostic_action_after_output(diagnostic_engine& engine,
                                    diagnostic_kind kind);

// The source path `path` relative to the tree both it and this file are
// in.
const char* trim_source_path(const char* path);

// fnotice, "notice to a file": writes a translated out-of-band notice (not
// a diagnostic) to `stream` with printf's formatting.
// Dropped when the stream is standard error and machine-readable output
// goes there.
[[gnu::format(printf, 2, 3)]] void fnotice(std::FILE* stream,
                                           const char* format, ...);

// Groups the diagnostics reported while it lives (an error and its notes).
class diagnostic_group {
public:
  explicit diagnostic_group(diagnostic_engine& engine = global_engine);
  diagnostic_group(const diagnostic_group&) = delete;
  diagnostic_group& operator=(const diagnostic_group&) = delete;
  ~diagnostic_group();

private:
  diagnostic_engine& engine_;
};

namespace detail {
bool report(diagnostic_kind kind, int option, const char* format,
            std::span<const format_arg> args, int saved_errno);
[[noreturn]] void report_did_not_end(diagnostic_kind kind);

template <typename... Args>
std::array<format_arg, sizeof...(Args)> arguments(const Args&... args) {
  return {format_arg(args)...};
}
} // namespace detail

// Reporting functions.  The driver's diagnostics are about the run, never
// about a place in a source file, so none takes a location.  Each saves
// errno on entry for %m.

template <typename... Args>
[[noreturn]] void fatal_error(const char* format, const Args&... args) {
  int saved = errno;
  detail::report(kind_fatal, 0, format, detail::arguments(args...), saved);
  detail::report_did_not_end(kind_fatal);
}

template <typename... Args>
void error_at_input(const char* format, const Args&... args) {
  int saved = errno;
  detail::report(kind_error, 0, format, detail::arguments(args...), saved);
}

template <typename... Args>
bool warning_at_input(int option, const char* format, const Args&... args) {
  int saved = errno;
  return detail::report(kind_warning, option, format,
                        detail::arguments(args...), saved);
}

template <typename... Args>
void inform(const char* format, const Args&... args) {
  int saved = errno;
  detail::report(kind_note, 0, format, detail::arguments(args...), saved);
}

template <typename... Args>
[[noreturn]] void internal_error(const char* format, const Args&... args) {
  int saved = errno;
  detail::report(kind_ice, 0, format, detail::arguments(args...), saved);
  detail::report_did_not_end(kind_ice);
}

template <typename... Args>
[[noreturn]] void internal_error_no_backtrace(const char* format,
                                              const Args&... args) {
  int saved = errno;
  detail::report(kind_ice_nobt, 0, format, detail::arguments(args...), saved);
  detail::report_did_not_end(kind_ice_nobt);
}

} // namespace velk
