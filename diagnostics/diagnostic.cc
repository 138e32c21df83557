/*
 * Runs the diagnostic engine. engine_init gives an engine a printer, a per-option classification
 * table and the default starter, finalizer and final hook. engine_report filters a record
 * (inhibited kinds, re-entry, -Werror, option state and reclassification, the error limit), counts
 * it, and then either formats it as text through starter, printer and finalizer or adds it to the
 * structured output. diagnostic_action_after_output then ends the run for fatal errors, internal
 * errors and -Wfatal-errors. Structured output is written by engine_finish, by a change of format,
 * or at exit through a handler registered only for global_engine.
 */
#include "diagnostics/diagnostic.h"

#include "diagnostics/colors.h"
#include "diagnostics/structured_output.h"
#include "support/configuration.h"
#include "support/fixed_text.h"

#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velk {

// The engine behind detail::report, fnotice, the error counters and assert_failed; a null starter
// marks it as not yet initialised.
diagnostic_engine global_engine;

namespace {

// Held in the rows, not as pointers (support/fixed_text.h).
struct kind_info {
  fixed_text<25> label;
  fixed_text<7> color;
};

// Indexed by diagnostic_kind, so the rows must stay in the enumerators' order and number kind_last
// + 1; an empty colour means the label is printed without escapes.
constexpr std::array<kind_info, kind_last + 1> kind_table{{
    {"", ""},
    {"", ""},
    {translatable("fatal error: "), "error"},
    {translatable("internal compiler error: "), "error"},
    {translatable("error: "), "error"},
    {translatable("sorry, unimplemented: "), "error"},
    {translatable("warning: "), "warning"},
    {translatable("anachronism: "), "warning"},
    {translatable("note: "), "note"},
    {translatable("debug: "), "note"},
    {translatable("path: "), "path"},
    {translatable("pedwarn: "), ""},
    {translatable("permerror: "), ""},
    {translatable("error: "), ""},
    {translatable("internal compiler error: "), "error"},
    {translatable("must-not-happen"), ""},
}};

// A function-local static, so the name is built on first use whatever the order of static
// initialisation.
std::string& program_name_storage() {
  static std::string name;
  return name;
}

bool is_ice(diagnostic_kind kind) {
  return kind == kind_ice || kind == kind_ice_nobt;
}

// Whether a message with text of its own is still open on the printer.
bool message_pending(const message_printer& pp) {
  return pp.buffer->line_length > 0;
}

// Writes `text` to `path` through a temporary file beside it, so that a
// reader never sees half a document and a link, FIFO or device already
// holding the name is replaced, not written through.  Sets errno on
// failure.
bool replace_file(const std::string& path, std::string_view text) {
  // mkostemp replaces the six X's with a unique suffix and creates the file exclusively; keeping
  // it in the target's directory keeps the later rename on one file system.
  std::string temporary = path + ".XXXXXX";
  int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0)
    return false;
  bool written = true;
  for (std::size_t done = 0; written && done < text.size();) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    // An interrupted write is retried; a zero return counts as failure, so the loop cannot spin.
    if (n < 0 && errno == EINTR)
      continue;
    written = n > 0;
    if (written)
      done += static_cast<std::size_t>(n);
  }
  // Saved now because umask, fchmod, close and rename may overwrite errno before it is reported.
  int error = errno;
  // mkostemp makes the file private; give it the permissions of any file
  // the user creates.
  mode_t mask = umask(0);
  umask(mask);
  if (written && fchmod(fd, 0666 & ~mask) != 0) {
    error = errno;
    written = false;
  }
  if (::close(fd) != 0 && written) {
    error = errno;
    written = false;
  }
  if (written && std::rename(temporary.c_str(), path.c_str()) != 0) {
    error = errno;
    written = false;
  }
  // On any failure the temporary is removed and the first error's errno restored for the caller's
  // %m.
  if (!written) {
    unlink(temporary.c_str());
    errno = error;
  }
  return written;
}

// Writes the structured output collected so far and drops it.
void write_structured_output(diagnostic_engine& e) {
  // Moved out first: the error reported below then takes the text path, and the same output can
  // never be written twice.
  std::unique_ptr<structured_output> output = std::move(e.structured);
  if (!output)
    return;
  std::string file = diagnostic_output_file(e);
  // An empty name means a *_stderr format.
  if (file.empty()) {
    // Nothing to report: standard error stays the compilers'.
    if (output->empty())
      return;
    std::string text = output->render();
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
    return;
  }
  if (!replace_file(file, output->render())) {
    // Switching to text lets the error itself reach standard error instead of being silenced by
    // machine_readable_on_stderr.
    e.format = output_format_text;
    error_at_input("cannot write diagnostics to %qs: %m", file);
  }
}

void write_structured_output_at_exit() {
  write_structured_output(global_engine);
}

// Formats the message alone, without prefix, colour or line breaks, for the
// machine-readable formats.
std::string plain_message(diagnostic_engine& e, const diagnostic_record& d) {
  // Saves the printer's colour, hyperlink, cutoff, prefix and pending text, formats with all of
  // them off, then restores everything, so the output being built is untouched.
  message_printer& pp = *e.printer;
  bool color = pp.use_color;
  url_format urls = pp.url_style;
  int cutoff = pp.line_cutoff;
  std::optional<std::string> prefix = pp.detach_prefix();
  std::string saved(pp.formatted_string());
  pp.use_color = false;
  pp.url_style = url_format_none;
  pp.set_line_cutoff(0);
  pp.reset_output();
  pp.format(d.job);
  pp.output_formatted_text();
  std::string message(pp.formatted_string());
  pp.reset_output();
  pp.buffer->formatted = std::move(saved);
  pp.use_color = color;
  pp.url_style = urls;
  pp.prefix = std::move(prefix);
  pp.set_line_cutoff(cutoff);
  return message;
}

void add_structured(diagnostic_engine& e, const diagnostic_record& d,
                    diagnostic_kind entry_kind) {
  structured_diagnostic s;
  s.kind = d.kind;
  s.message = plain_message(e, d);
  if (d.option != 0 && e.option_name != nullptr)
    s.option = e.option_name(e, d.option, entry_kind, d.kind);
  if (d.option != 0 && e.option_url != nullptr)
    s.option_url = e.option_url(e, d.option);
  // True for every diagnostic after the first in the current diagnostic_group, since engine_report
  // has already counted this one.
  e.structured->add(std::move(s), e.group_emission_count > 1);
}

// " [text]" in the kind's colour, as a hyperlink when there is an address
// and hyperlinks are on.
void put_annotation(diagnostic_engine& e, diagnostic_kind kind,
                    std::string_view text, std::string_view url) {
  message_printer& pp = *e.printer;
  pp.put_text(" [");
  pp.put_text(color_start_sequence(pp.use_color, diagnostic_kind_color(kind)));
  bool link = !url.empty() && pp.url_style != url_format_none;
  if (link)
    pp.begin_url(url);
  pp.put_quoted(text);
  if (link)
    pp.close_url();
  pp.put_text(color_stop_sequence(pp.use_color));
  pp.put_text("]");
}

// " [-Wfoo]" after a warning when its option is to be shown.
void put_option_annotation(diagnostic_engine& e, const diagnostic_record& d,
                           diagnostic_kind entry_kind) {
  // Nothing is shown without -fdiagnostics-show-option state, an option, a name hook, or a
  // non-empty name.
  if (!e.show_option || d.option == 0 || e.option_name == nullptr)
    return;
  std::string name = e.option_name(e, d.option, entry_kind, d.kind);
  if (name.empty())
    return;
  std::string url;
  if (e.printer->url_style != url_format_none && e.option_url != nullptr)
    url = e.option_url(e, d.option);
  put_annotation(e, d.kind, name, url);
}

} // namespace

// Only the *_stderr formats claim standard error; fnotice and the backtrace stay silent then, so
// the JSON or SARIF document is not mixed with text.
bool machine_readable_on_stderr(const diagnostic_engine& e) {
  switch (e.format) {
  case output_format_text:
  case output_format_json_file:
  case output_format_sarif_file:
    return false;
  case output_format_json_stderr:
  case output_format_sarif_stderr:
    return true;
  }
  VELK_UNREACHABLE();
}

diagnostic_engine::diagnostic_engine() = default;
diagnostic_engine::diagnostic_engine(diagnostic_engine&&) noexcept = default;
diagnostic_engine&
diagnostic_engine::operator=(diagnostic_engine&&) noexcept = default;
diagnostic_engine::~diagnostic_engine() = default;

// Accepts kind_last, whose row is "must-not-happen", although diagnostic_build_prefix rejects it.
const char* diagnostic_kind_label(diagnostic_kind kind) {
  VELK_ASSERT(kind >= 0 && kind <= kind_last);
  return kind_table[static_cast<std::size_t>(kind)].label.c_str();
}

std::string_view diagnostic_kind_color(diagnostic_kind kind) {
  VELK_ASSERT(kind >= 0 && kind <= kind_last);
  return kind_table[static_cast<std::size_t>(kind)].color;
}

// Keeps the last path component only: "/usr/bin/cc" becomes "cc".
void set_program_name(std::string_view argv0) {
  std::size_t slash = argv0.rfind('/');
  if (slash != std::string_view::npos)
    argv0.remove_prefix(slash + 1);
  program_name_storage() = std::string(argv0);
}

const std::string& program_name() {
  return program_name_storage();
}

void engine_init(diagnostic_engine& e, int option_count) {
  // Replacing the engine drops any earlier printer, counters, classification and structured output
  // without writing it.
  e = diagnostic_engine();
  e.printer = std::make_unique<message_printer>(0);
  // A negative count becomes 0, leaving the table empty so no option passes the range checks.
  e.option_count = option_count > 0 ? option_count : 0;
  e.classification.assign(static_cast<std::size_t>(e.option_count),
                          kind_unspecified);
  set_caret_width(e, 0);
  e.starter = default_starter;
  e.finalizer = default_finalizer;
  e.final_hook = default_final_hook;
}

bool engine_report(diagnostic_engine& e, diagnostic_record& d) {
  // engine_finish resets the printer, so a fresh one is made here.
  if (!e.printer) // reports after engine_finish still reach the user
    e.printer = std::make_unique<message_printer>(0);
  message_printer& pp = *e.printer;
  diagnostic_kind entry_kind = d.kind;

  // Checked on the kind as given, before -Werror and reclassification, so -w drops a warning even
  // if its option would make it an error.
  if (d.kind == kind_warning && e.inhibit_warnings)
    return false;
  if (d.kind == kind_note && e.inhibit_notes)
    return false;

  // A positive count means this call comes from inside another report. A first internal error at
  // depth 1 is let through after flushing the half-written line. Anything else prints one notice
  // while the depth is under 3 and aborts; from depth 3 it aborts silently, so a notice that
  // itself re-enters cannot recurse.
  if (e.reentry_count > 0) {
    if (is_ice(d.kind) && e.reentry_count == 1) {
      if (message_pending(pp))
        pp.end_line_and_flush();
    } else {
      if (e.reentry_count < 3) {
        if (message_pending(pp))
          pp.end_line_and_flush();
        fnotice(stderr, "internal compiler error: error reporting routines "
                        "re-entered.\n");
        // For kind_ice this prints the backtrace and bug-report lines and exits with status 4, so
        // the abort is reached only by other kinds.
        if (d.kind == kind_ice)
          diagnostic_action_after_output(e, kind_ice);
      }
      std::abort();
    }
  }

  // Applied before the option's classification, which can override it: an option set back to
  // kind_warning stays a warning under -Werror.
  if (e.warnings_as_errors && d.kind == kind_warning)
    d.kind = kind_error;

  // Is the warning's option on, and has it been given another kind?
  if (d.option != 0) {
    // A null hook means every option counts as enabled.
    if (e.option_enabled != nullptr &&
        !e.option_enabled(d.option, e.language_mask, e.option_state))
      return false;
    diagnostic_kind given = kind_unspecified;
    // Option indices outside the table keep their kind instead of reading past it.
    if (d.option > 0 && d.option < e.option_count)
      given = e.classification[static_cast<std::size_t>(d.option)];
    if (given != kind_unspecified)
      d.kind = given;
    if (d.kind == kind_ignored)
      return false;
  }
  // Checked before this report is counted: with -fmax-errors=3 three errors print and the fourth
  // ends the run. Notes and internal errors are exempt, so a note to the last error still prints.
  if (d.kind != kind_note && d.kind != kind_ice)
    check_max_errors(e, false);

  // Restored however the report ends: a fatal-error hook may leave by an
  // exception.
  struct reentry_scope {
    int& count;
    explicit reentry_scope(int& c) : count(c) { ++count; }
    reentry_scope(const reentry_scope&) = delete;
    reentry_scope& operator=(const reentry_scope&) = delete;
    ~reentry_scope() { --count; }
  };
  {
    reentry_scope reentry(e.reentry_count);
    if (is_ice(d.kind)) {
      // An internal error raised while another diagnostic is being reported
      // (a fault in its format) is about that diagnostic, which is already
      // counted: it is not a consequence of earlier errors.
      bool nested = e.reentry_count > 1;
      // Exits with status 4, the internal-error status, without printing the internal error.
      if ((e.counters[kind_error] > 0 || e.counters[kind_sorry] > 0) &&
          !e.abort_on_error && !nested) {
        // No location: the program name, and line 0.
        fnotice(stderr, "%s:%d: confused by earlier errors, bailing out\n",
                escape_unprintable(program_name()).c_str(), 0);
        std::exit(4);
      }
    }

    // An error that was a warning on entry counts as kind_werror, which the final hook reports and
    // any_errors_seen ignores; kind_last is never counted.
    if (d.kind == kind_error && entry_kind == kind_warning)
      ++e.counters[kind_werror];
    else if (d.kind >= 0 && d.kind < kind_last)
      ++e.counters[static_cast<std::size_t>(d.kind)];

    // Counts reports inside the current diagnostic_group; the outermost group's end resets it.
    ++e.group_emission_count;

    if (e.structured) {
      add_structured(e, d, entry_kind);
    } else {
      // The message is formatted before the starter installs the prefix, then written with that
      // prefix; the option annotation and the finalizer follow on the same line.
      pp.format(d.job);
      e.starter(e, d);
      pp.output_formatted_text();
      put_option_annotation(e, d, entry_kind);
      e.finalizer(e, d, entry_kind);
    }
    // Runs in both modes, so fatal and internal errors end the run under structured output too.
    diagnostic_action_after_output(e, d.kind);
  }

  return true;
}

diagnostic_kind engine_classify(diagnostic_engine& e, int option,
                                diagnostic_kind kind) {
  // Rejected requests change nothing and return kind_unspecified. Option 0 is accepted here, but
  // engine_report consults the table only for nonzero options.
  if (option < 0 || option >= e.option_count || kind < 0 || kind >= kind_last)
    return kind_unspecified;
  diagnostic_kind& entry = e.classification[static_cast<std::size_t>(option)];
  diagnostic_kind old = entry;
  entry = kind;
  return old;
}

// The final hook runs first, while the printer still exists; a report after this makes a new
// printer.
void engine_finish(diagnostic_engine& e) {
  if (e.final_hook != nullptr)
    e.final_hook(e);
  write_structured_output(e);
  e.classification.clear();
  e.printer.reset();
}

void engine_set_warnings_as_errors(diagnostic_engine& e, bool on) {
  e.warnings_as_errors = on;
}
void engine_set_fatal_errors(diagnostic_engine& e, bool on) {
  e.fatal_errors = on;
}
void engine_set_inhibit_warnings(diagnostic_engine& e, bool on) {
  e.inhibit_warnings = on;
}
void engine_set_max_errors(diagnostic_engine& e, unsigned count) {
  e.max_errors = count;
}
void engine_set_report_bug(diagnostic_engine& e, bool on) {
  e.report_bug = on;
}

void engine_set_message_length(diagnostic_engine& e, int length) {
  if (e.printer)
    e.printer->set_line_cutoff(length);
  // The caret width follows the cutoff: 80 gives 79 columns, and 0 falls back to the terminal.
  set_caret_width(e, length);
}

diagnostic_kind engine_set_option_error(diagnostic_engine& e, int option,
                                        bool as_error) {
  return engine_classify(e, option, as_error ? kind_error : kind_warning);
}

void diagnostic_output_format_init(diagnostic_engine& e,
                                   std::string_view base_name,
                                   output_format format) {
  // Diagnostics collected under an earlier format are written as that
  // format asked; a format replaced before it had anything to say writes
  // nothing.
  if (e.structured && e.structured->empty())
    e.structured.reset();
  write_structured_output(e);
  e.format = format;
  e.structured_base = std::string(base_name);
  switch (format) {
  case output_format_text:
    return;
  case output_format_json_stderr:
  case output_format_json_file:
    e.structured = make_json_output();
    break;
  case output_format_sarif_stderr:
  case output_format_sarif_file:
    e.structured = make_sarif_output();
    break;
  default:
    VELK_UNREACHABLE();
  }
  // Registered at most once per process and only for global_engine; any other engine must be
  // finished to be written. If atexit fails, the flag stays false and a later call retries.
  static bool registered = false;
  if (!registered && &e == &global_engine) {
    registered = std::atexit(write_structured_output_at_exit) == 0;
  }
}

void diagnostic_output_set_base(diagnostic_engine& e,
                                std::string_view base_name) {
  e.structured_base = std::string(base_name);
}

// With base "foo" under output_format_json_file this gives "foo.driver.json"; an empty base uses
// the program name.
std::string diagnostic_output_file(const diagnostic_engine& e) {
  std::string_view suffix;
  if (e.format == output_format_json_file)
    suffix = ".driver.json";
  else if (e.format == output_format_sarif_file)
    suffix = ".driver.sarif";
  else
    return {};
  std::string file =
      e.structured_base.empty() ? program_name() : e.structured_base;
  return file.append(suffix);
}

bool any_errors_seen() {
  return error_and_sorry_count() > 0;
}

// Warnings turned into errors are counted apart (kind_werror) and not included.
int error_and_sorry_count() {
  return global_engine.counters[kind_error] +
         global_engine.counters[kind_sorry];
}

// Counts an error reported by other means, so any_errors_seen and the exit decision see it.
void count_unreported_error() {
  ++global_engine.counters[kind_error];
}

// COLUMNS must be a whole positive decimal that fits an int: "80" gives 80, while "80x", "0" or an
// overflowing value give INT_MAX, meaning no limit.
int terminal_width() {
  const char* columns = std::getenv("COLUMNS");
  if (columns != nullptr && *columns != '\0') {
    char* end = nullptr;
    errno = 0;
    long value = std::strtol(columns, &end, 10);
    if (*end == '\0' && errno == 0 && value > 0 && value <= INT_MAX)
      return static_cast<int>(value);
  }
  return INT_MAX;
}

namespace {

// The descriptor of `stream`; stderr's is known without asking the C
// library, whose first call of a function costs the dynamic loader a symbol
// lookup at every start.
int stream_descriptor(std::FILE* stream) {
  return stream == stderr ? STDERR_FILENO : fileno(stream);
}

} // namespace

// A width w gives w - 1 columns. Width 0 asks the terminal when the printer's stream is one
// (COLUMNS=80 gives 79), else INT_MAX. A result of 0 or less, as from width 1 or a negative width,
// also becomes INT_MAX.
void set_caret_width(diagnostic_engine& e, int width) {
  int value;
  if (width != 0)
    value = width - 1;
  else if (e.printer && isatty(stream_descriptor(e.printer->buffer->stream)))
    value = terminal_width() - 1;
  else
    value = INT_MAX;
  e.caret_width = value <= 0 ? INT_MAX : value;
}

void diagnostic_set_info_translated(diagnostic_record& d, const char* format,
                                    std::span<const format_arg> args,
                                    int saved_errno, diagnostic_kind kind) {
  d.job.format = format;
  d.job.args = args;
  d.job.saved_errno = saved_errno;
  d.kind = kind;
  // Cleared here; the caller sets the option afterwards if it has one.
  d.option = 0;
}

void diagnostic_set_info(diagnostic_record& d, const char* format,
                         std::span<const format_arg> args, int saved_errno,
                         diagnostic_kind kind) {
  diagnostic_set_info_translated(d, translate(format), args, saved_errno, kind);
}

std::string diagnostic_build_prefix(diagnostic_engine& e,
                                    const diagnostic_record& d) {
  // Rejects kind_last, which has a label but must never be printed.
  VELK_ASSERT(d.kind >= 0 && d.kind < kind_last);
  bool color = e.printer && e.printer->use_color;
  // The driver's diagnostics have no location: the locus is the program.
  std::string prefix(color_start_sequence(color, "locus"));
  prefix += escape_unprintable(program_name());
  prefix += ':';
  prefix += color_stop_sequence(color);
  prefix += ' ';
  // Rows with no colour (pedwarn, permerror and the third "error: " row) get no escapes around the
  // label.
  std::string_view kind_color = diagnostic_kind_color(d.kind);
  if (!kind_color.empty())
    prefix += color_start_sequence(color, kind_color);
  prefix += translate(diagnostic_kind_label(d.kind));
  if (!kind_color.empty())
    prefix += color_stop_sequence(color);
  return prefix;
}

void default_starter(diagnostic_engine& e, const diagnostic_record& d) {
  message_printer& pp = *e.printer;
  // A line the printer left open is ended first, so the new prefix starts a line of its own.
  if (pp.needs_newline)
    pp.end_line();
  pp.install_prefix(diagnostic_build_prefix(e, d));
}

void default_finalizer(diagnostic_engine& e, const diagnostic_record&,
                       diagnostic_kind) {
  message_printer& pp = *e.printer;
  std::optional<std::string> prefix = pp.detach_prefix();
  pp.end_line();
  pp.install_prefix(std::move(prefix));
  pp.flush_to_stream();
}

void default_final_hook(diagnostic_engine& e) {
  // Silent unless some warning was counted as an error, the printer exists, and standard error is
  // not machine-readable. "all" is used under -Werror, and "some" when only individual options
  // were made errors.
  if (e.counters[kind_werror] == 0 || !e.printer ||
      machine_readable_on_stderr(e))
    return;
  message_printer& pp = *e.printer;
  if (e.warnings_as_errors)
    pp.format_verbatim_output(
        translate("%s: all warnings being treated as errors"), program_name());
  else
    pp.format_verbatim_output(
        translate("%s: some warnings being treated as errors"), program_name());
  pp.end_line_and_flush();
}

namespace {
fatal_error_hook fatal_hook = nullptr;
} // namespace

void set_fatal_error_hook(fatal_error_hook hook) {
  fatal_hook = hook;
}

void check_max_errors(diagnostic_engine& e, bool finish) {
  // A limit of 0 means no limit; the sum is taken in long so three int counters cannot overflow
  // it.
  if (e.max_errors == 0)
    return;
  long count = static_cast<long>(e.counters[kind_error]) +
               e.counters[kind_sorry] + e.counters[kind_werror];
  if (count < static_cast<long>(e.max_errors))
    return;
  fnotice(stderr, "compilation terminated due to -fmax-errors=%u.\n",
          e.max_errors);
  // With `finish` the final hook and the structured output run before the exit.
  if (finish)
    engine_finish(e);
  std::exit(1);
}

void diagnostic_action_after_output(diagnostic_engine& e,
                                    diagnostic_kind kind) {
  switch (kind) {
  case kind_note:
  case kind_debug:
  case kind_path:
  case kind_warning:
  case kind_anachronism:
    return;
  case kind_error:
  case kind_sorry:
    // abort_on_error takes precedence over every other way of ending.
    if (e.abort_on_error)
      std::abort();
    if (e.fatal_errors) {
      fnotice(stderr, "compilation terminated due to -Wfatal-errors.\n");
      engine_finish(e);
      std::exit(1);
    }
    return;
  case kind_fatal:
    // The hook runs first and may leave by an exception; if it returns, the engine is finished and
    // the run exits with status 1.
    if (fatal_hook != nullptr)
      fatal_hook();
    if (e.abort_on_error)
      std::abort();
    engine_finish(e);
    fnotice(stderr, "compilation terminated.\n");
    std::exit(1);
  case kind_ice:
  case kind_ice_nobt: {
    // Only kind_ice prints a backtrace; the returned count decides whether the backtrace line is
    // printed below.
    int frames = kind == kind_ice ? print_backtrace(e) : 0;
    if (e.abort_on_error)
      std::abort();
    if (e.report_bug)
      fnotice(stderr,
              "Please submit a full bug report, with preprocessed source.\n");
    else
      fnotice(stderr, "Please submit a full bug report, with preprocessed "
                      "source (by using -freport-bug).\n");
    if (frames > 0)
      fnotice(stderr,
              "Please include the complete backtrace with any bug report.\n");
    fnotice(stderr, "See %s for instructions.\n",
            config::bug_report_url.data());
    std::exit(4);
  }
  default:
    VELK_UNREACHABLE();
  }
}

// Strips leading "../" from both paths, then their common prefix, backing up to the start of a
// component. "src/driver/main.cc" against a __FILE__ of "src/diagnostics/diagnostic.cc" matches
// "src/d", backs up to the '/', and gives "driver/main.cc".
const char* trim_source_path(const char* path) {
  const char* self = __FILE__;
  while (std::strncmp(path, "../", 3) == 0)
    path += 3;
  while (std::strncmp(self, "../", 3) == 0)
    self += 3;
  const char* p = path;
  while (*p != '\0' && *p == *self) {
    ++p;
    ++self;
  }
  while (p > path && p[-1] != '/')
    --p;
  return p;
}

void assert_failed(const char* file, int line, const char* function) {
  // With a printer the failure goes through the engine as an internal error; the direct output
  // below runs when there is no printer or when that report returns.
  if (global_engine.printer)
    internal_error("in %s, at %s:%d", function, trim_source_path(file), line);
  fnotice(stderr, "%s", translate(diagnostic_kind_label(kind_ice)));
  fnotice(stderr, "in %s, at %s:%d", function, trim_source_path(file), line);
  std::fputc('\n', stderr);
  // Without a reader this prints nothing; the abort follows either way.
  print_backtrace(global_engine);
  std::abort();
}

void fnotice(std::FILE* stream, const char* format, ...) {
  // Silent on standard error while machine-readable output holds it; the format is translated
  // before use.
  if (stream == stderr && machine_readable_on_stderr(global_engine))
    return;
  va_list ap;
  va_start(ap, format);
  std::vfprintf(stream, translate(format), ap);
  va_end(ap);
}

diagnostic_group::diagnostic_group(diagnostic_engine& engine)
    : engine_(engine) {
  // Only the outermost group's end resets the emission count, so nested groups share one count.
  ++engine_.group_nesting_depth;
}

diagnostic_group::~diagnostic_group() {
  if (--engine_.group_nesting_depth > 0)
    return;
  engine_.group_emission_count = 0;
}

namespace {

// The engine as the driver's start-up sets it up, for a report that comes
// before it: no option has set the colour or hyperlink rule yet.
void init_engine_for_early_report() {
  engine_init(global_engine, 0);
  engine_color_init(global_engine, color_rule_unset);
  engine_urls_init(global_engine, color_rule_unset);
}

} // namespace

namespace detail {

// A null starter means engine_init has never run on global_engine. The option is kept only for
// warnings, so classification, the option check and the " [-W...]" annotation apply to warnings
// alone.
bool report(diagnostic_kind kind, int option, const char* format,
            std::span<const format_arg> args, int saved_errno) {
  // A report before the engine is set up (a failure while the command line
  // is decoded) still reaches the user, coloured as the terminal allows.
  if (global_engine.starter == nullptr)
    init_engine_for_early_report();
  diagnostic_group group(global_engine);
  diagnostic_record d;
  diagnostic_set_info(d, format, args, saved_errno, kind);
  if (kind == kind_warning)
    d.option = option;
  return engine_report(global_engine, d);
}

// Exit status 4 for internal errors and 1 for fatal errors, as diagnostic_action_after_output
// uses.
void report_did_not_end(diagnostic_kind kind) {
  // A fatal or internal error always ends the run; reaching here means a
  // hook swallowed it.
  std::exit(is_ice(kind) ? 4 : 1);
}

} // namespace detail

} // namespace velk
