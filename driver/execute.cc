#include "driver/execute.h"

#include "diagnostics/diagnostic.h"
#include "diagnostics/internal_check.h"
#include "diagnostics/message_catalog.h"
#include "driver/command_line.h"
#include "driver/exit_status.h"
#include "driver/queries.h"
#include "driver/run_state.h"
#include "driver/trace.h"
#include "options/handle.h"
#include "specs/search_paths.h"
#include "specs/spec_interpreter.h"
#include "specs/switches.h"
#include "support/configuration.h"
#include "support/external_programs.h"
#include "support/files.h"
#include "support/pipeline.h"
#include "support/printable.h"
#include "support/quoting.h"
#include "support/standard_output.h"
#include "support/temp_files.h"
#include "support/temp_names.h"
#include "support/text.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <sys/wait.h>

namespace velk {

namespace {

// One line of the -time= report: times, then the command, each argument
// quoted when a shell would split or expand it.
std::string time_report_line(double user, double system,
                             std::span<const std::string> words) {
  std::array<char, 64> times;
  std::snprintf(times.data(), times.size(), "%g %g", user, system);
  std::string line = times.data();
  for (const std::string& word : words)
    append_time_report_argument(line, word);
  line += '\n';
  return line;
}

// One command of a group.
struct command {
  std::string spec_name; // the program as the spec wrote it
  std::size_t start = 0; // its arguments: [start, end) of the vector
  std::size_t end = 0;
  bool found = false; // first argument replaced by the path found
};

[[noreturn]] void cannot_execute(const std::string& program,
                                 const char* failure, int error) {
  if (error != 0) {
    errno = error;
    fatal_error("cannot execute %qs: %s: %m", program.c_str(), failure);
  }
  fatal_error("cannot execute %qs: %s", program.c_str(), failure);
}

// The exit-status byte of a child that exited, none for one a signal
// ended.
std::optional<int> exit_byte(int status) {
  if (WIFEXITED(status))
    return WEXITSTATUS(status);
  return std::nullopt;
}

// Writes `text` to the file `name`, appended or replacing its contents.
bool write_text(const std::string& name, std::string_view text, bool append) {
  file_handle f = open_file(name, append ? "ab" : "wb");
  if (!f)
    return false;
  bool written =
      std::fwrite(text.data(), 1, text.size(), f.get()) == text.size();
  return std::fclose(f.release()) == 0 && written;
}

bool append_text(const std::string& name, std::string_view text) {
  return write_text(name, text, true);
}

// The temporary files of one reproduction attempt.  Each is on the
// clean-up list while it exists (from its creation on), so that a signal
// to the driver during the retry removes it; deleting it takes it off
// again.
struct retry_files {
  std::vector<std::string> names;

  std::string make(std::string_view suffix) {
    std::string name = make_temp_name(suffix);
    names.push_back(name);
    return name;
  }
  void keep(const std::string& name) {
    cleanup_list().drop(name);
    std::erase(names, name);
  }
  ~retry_files() {
    for (const std::string& name : names) {
      remove_if_regular(name.c_str());
      cleanup_list().drop(name);
    }
  }
};

// Runs `arguments` as a single final stage found through PATH, output and
// errors to the files given; the wait status.
int run_attempt(const std::vector<std::string>& arguments,
                const std::string& out, const std::string& err, bool append) {
  const stage_flags flags =
      stage_flags::path_search |
      bits_if(append, stage_flags::append_stdout | stage_flags::append_stderr);
  int status = 0;
  int error = 0;
  if (const char* failure = pex_one(flags, arguments.front().c_str(), arguments,
                                    out.c_str(), err.c_str(), status, error))
    cannot_execute(arguments.front(), failure, error);
  return status;
}

// Appends a line to the -time= report.  A line that cannot be written
// (a full disk, the file size limit) is an error, and the end of the
// report: it is closed, and no further line is tried.
void append_time_report(driver_settings& s, const std::string& line) {
  std::FILE* report = s.time_report.get();
  errno = 0;
  if (std::fputs(line.c_str(), report) >= 0 && std::fflush(report) == 0)
    return;
  const int error = errno != 0 ? errno : EIO;
  s.time_report.reset();
  errno = error;
  error_at_input("cannot write to %qs: %m", s.time_report_name.c_str());
}

bool retry_wanted(const std::string& input,
                  const std::vector<std::string>& arguments) {
  if (input.empty() || input == "-")
    return false;
  int outputs = 0;
  bool quiet = false;
  for (const std::string& arg : arguments) {
    if (arg == "-E" || arg == "-ftime-report")
      return false;
    if (arg.starts_with("-o"))
      ++outputs;
    else if (arg == "-quiet")
      quiet = true;
  }
  return outputs == 1 && quiet;
}

} // namespace

namespace {

// Appends an echoed word that needs quotes or escapes.
void append_unusual_word(std::string& out, std::string_view arg, bool quote) {
  // The escapes go in after the quoting, which would double their
  // backslashes.
  const std::size_t start = out.size();
  append_echoed_argument(out, arg, quote);
  const std::string_view shown = std::string_view(out).substr(start);
  if (all_printable_ascii(shown))
    return;
  const std::string raw(shown);
  out.resize(start);
  escape_unprintable_into(raw,
                          [&out](std::string_view piece) { out += piece; });
}

} // namespace

std::string
command_group_echo(std::span<const std::string_view> argument_vector,
                   bool quote) {
  // Room for every word shown as it is (a blank and the word) and each
  // "|" line, written in place; a word that needs more gets it.
  std::size_t room = 1;
  for (std::string_view arg : argument_vector)
    room += arg.size() + 3;
  std::string out(room, '\0');
  std::size_t used = 0;
  for (std::string_view arg : argument_vector) {
    room -= arg.size() + 3;
    if (arg.size() == 1 && arg[0] == '|') {
      std::copy_n(" |\n", 3, out.data() + used);
      used += 3;
      continue;
    }
    // The usual word, checked eight characters at a time, is copied at
    // once.
    const bool as_is = !arg.empty() && (quote ? all_plain_chars(arg)
                                              : all_printable_ascii(arg));
    if (as_is) {
      char* const start = out.data() + used;
      *start = ' ';
      std::memcpy(start + 1, arg.data(), arg.size());
      used += arg.size() + 1;
      continue;
    }
    out.resize(used);
    append_unusual_word(out, arg, quote);
    used = out.size();
    out.resize(used + room);
  }
  out.resize(used);
  out += '\n';
  return out;
}

std::string command_group_echo(const std::vector<std::string>& argument_vector,
                               bool quote) {
  const std::vector<std::string_view> views(argument_vector.begin(),
                                            argument_vector.end());
  return command_group_echo(views, quote);
}

void insert_wrapper(std::vector<std::string>& arguments,
                    std::string_view wrapper) {
  // Runs of commas separate like one; a comma at the start yields nothing,
  // one at the end a final empty piece: of the pieces of the list, the
  // empty ones go but the last.
  std::vector<std::string_view> pieces = split_commas(wrapper);
  const std::string_view last = pieces.back();
  pieces.pop_back();
  std::erase_if(pieces, [](std::string_view piece) { return piece.empty(); });
  pieces.push_back(last);
  arguments.insert(arguments.begin(), pieces.begin(), pieces.end());
}

void retry_crashed_compiler(specs_run_state& specs, const std::string& input,
                            const std::vector<std::string>& arguments) {
  if (arguments.empty() || !retry_wanted(input, arguments))
    return;

  // The same compilation, made repeatable, with its output on standard
  // output.
  std::vector<std::string> attempt = arguments;
  for (std::size_t i = 0; i < attempt.size(); ++i) {
    if (!attempt[i].starts_with("-o"))
      continue;
    if (attempt[i] != "-o")
      attempt[i] = "-o-";
    else if (i + 1 < attempt.size())
      attempt[i + 1] = "-";
    else
      attempt.emplace_back("-");
    break;
  }
  attempt.emplace_back("-frandom-seed=0");
  attempt.emplace_back("-fdump-noaddr");

  constexpr int attempts = 3;
  retry_files files;
  std::array<std::string, attempts> outs, errs;
  bool reproduced = true;
  for (int i = 0; i < attempts && reproduced; ++i) {
    outs[i] = files.make(".out");
    errs[i] = files.make(".err");
    const bool last = i == attempts - 1;
    if (last)
      append_text(errs[i], configuration_banner(specs) + "\n");
    // Only an exit with status 4 is the same crash; an end by a signal is
    // something else.
    reproduced = exit_byte(run_attempt(attempt, outs[i], errs[i], last)) == 4;
  }
  if (!reproduced || !same_contents(outs[0], outs[1]) ||
      !same_contents(errs[0], errs[1])) {
    fnotice(stderr, "The bug is not reproducible, so it is likely a hardware "
                    "or OS problem.\n");
    return;
  }

  // The report: the compiler's messages as comments, the command, then the
  // preprocessed input.
  const std::string& report = outs[attempts - 1];
  const std::string& messages = errs[attempts - 1];
  std::string text = "// ";
  if (file_handle in = open_file(messages, "rb")) {
    std::array<char, 4096> buffer;
    while (std::size_t n =
               std::fread(buffer.data(), 1, buffer.size(), in.get())) {
      for (std::size_t k = 0; k < n; ++k) {
        text += buffer[k];
        if (buffer[k] == '\n')
          text += "// ";
      }
    }
  }
  text += "\n//";
  for (const std::string& arg : attempt) {
    text += ' ';
    text += arg;
  }
  text += "\n\n";
  if (!write_text(report, text, false))
    return;

  attempt.emplace_back("-E");
  if (exit_byte(run_attempt(attempt, report, messages, true)) != 0)
    return;
  files.keep(report);
  fnotice(stderr,
          "Preprocessed source stored into %s file, please attach this to "
          "your bugreport.\n",
          report.c_str());
}

namespace {

// The group as it runs, as views of the caller's arguments: no argument
// is copied.  The few words that are not the caller's (a -wrapper's
// pieces, the paths programs are found at) live in `owned`, whose strings
// never move.
struct group_view {
  std::vector<std::string_view> argv;
  std::deque<std::string> owned;

  void replace(std::size_t i, std::string text) {
    argv[i] = owned.emplace_back(std::move(text));
  }
};

// Under -wrapper, the wrapper's pieces in front, and the first program by
// the path it is found at (the wrapper is found through PATH).
group_view wrapped_group(const specs_run_state& specs,
                         const std::vector<std::string>& group,
                         const char* wrapper) {
  group_view view;
  view.argv.reserve(group.size() + (wrapper != nullptr ? 4 : 0));
  if (wrapper != nullptr) {
    std::vector<std::string> pieces;
    insert_wrapper(pieces, wrapper);
    for (std::string& piece : pieces)
      view.argv.push_back(view.owned.emplace_back(std::move(piece)));
  }
  const std::size_t first = view.argv.size();
  view.argv.insert(view.argv.end(), group.begin(), group.end());
  if (wrapper != nullptr) {
    if (std::optional<std::string> path = find_program(specs, group.front()))
      view.replace(first, std::move(*path));
  }
  return view;
}

// The arguments [start, end) of the group, as the strings a child is
// started with.
std::vector<std::string> group_words(std::span<const std::string_view> argv,
                                     std::size_t start, std::size_t end) {
  return std::vector<std::string>(
      argv.begin() + static_cast<std::ptrdiff_t>(start),
      argv.begin() + static_cast<std::ptrdiff_t>(end));
}

// Splits the group into its commands and, unless the group is `wrapped`,
// puts the path of each program found in place of its name.
std::vector<command> split_commands(const specs_run_state& specs,
                                    group_view& group, bool wrapped) {
  const std::vector<std::string_view>& argv = group.argv;
  std::vector<command> commands;
  bool in_command = false;
  for (std::size_t i = 0; i < argv.size(); ++i) {
    if (argv[i] == "|") {
      // A "|" with no command before it (at the start, or doubled) starts
      // nothing; one at the end leaves the last command final.
      if (in_command)
        commands.back().end = i;
      in_command = false;
      continue;
    }
    if (in_command)
      continue;
    in_command = true;
    command c;
    c.spec_name = std::string(argv[i]);
    c.start = i;
    c.end = argv.size();
    if (!wrapped) {
      if (std::optional<std::string> path = find_program(specs, c.spec_name)) {
        group.replace(i, std::move(*path));
        c.found = true;
      }
    }
    commands.push_back(std::move(c));
  }
  return commands;
}

// Shows the group under -v and -###; true when it is only to be shown
// (-###), which counts as a run.
bool show_group(run_state& state, std::span<const std::string_view> argv) {
  if (!verbose_requested(state))
    return false;
  const driver_settings& s = state.settings;
  if (s.help_requested)
    std::fputc('\n', stderr);
  std::string echo = command_group_echo(argv, s.print_only_count > 0);
  write_standard_error(echo);
  if (s.print_only_count == 0)
    return false;
  ++state.counters.run_count;
  return true;
}

// How the commands of a group ended: their wait statuses and, when asked
// for, their times.
struct group_end {
  std::vector<int> statuses;
  std::vector<pex_time> times;
};

// Starts every command of the group as a stage of one pipeline, counts the
// run and waits for them all.  A command that cannot be started ends the
// run, once the stages already started are stopped.
group_end run_group(std::span<const std::string_view> argv,
                    std::span<const command> commands, bool report_times,
                    run_counters& counts) {
  // The group runs in a process group of its own, so that a signal to the
  // driver reaches every program it starts (the linker under the linker
  // front-end too), unless the driver is on its controlling terminal,
  // whose job control needs the programs in the driver's own group.
  pipeline_ptr p = pex_create(
      pipeline_flags::pipes | bits_if(report_times, pipeline_flags::times) |
      bits_if(!on_controlling_terminal(), pipeline_flags::process_group));
  // Once a program of the group runs, it may write the outputs noted so
  // far, and a failure or a signal deletes them; until then they are the
  // user's files.
  set_child_started_hook(arm_failure_files);
  for (std::size_t i = 0; i < commands.size(); ++i) {
    const command& c = commands[i];
    const stage_flags flags =
        bits_if(i + 1 == commands.size(), stage_flags::final_stage) |
        bits_if(!c.found, stage_flags::path_search);
    int error = 0;
    const std::vector<std::string> args = group_words(argv, c.start, c.end);
    if (const char* failure = pex_launch(*p, flags, args.front().c_str(), args,
                                         nullptr, nullptr, error)) {
      pex_release(std::move(p));
      trace_start_failure(c.spec_name);
      cannot_execute(args.front(), failure, error);
    }
  }
  set_child_started_hook(nullptr);
  ++counts.run_count;

  group_end ended{std::vector<int>(commands.size()),
                  std::vector<pex_time>(commands.size())};
  if (!pex_get_status(*p, ended.statuses))
    fatal_error("failed to get exit status: %m");
  if (report_times && !pex_times(*p, ended.times))
    fatal_error("failed to get process times: %m");
  pex_release(std::move(p));
  return ended;
}

void trace_group(const run_state& state, std::span<const command> commands,
                 const group_end& ended) {
  std::vector<std::string> programs;
  programs.reserve(commands.size());
  for (const command& c : commands)
    programs.push_back(c.spec_name);
  trace_programs(state.specs.tables, programs, ended.statuses, ended.times);
}

// Whether `program` is a compiler proper: "tarn1" or "tarn1xx", by its path.
bool is_compiler_proper(std::string_view program) {
  const std::size_t slash = program.rfind('/');
  return slash != std::string_view::npos &&
         program.substr(slash + 1).starts_with(programs::c_compiler);
}

// What the end of command `c` (the group's first when `first`) means for
// the run; true when it failed.  An end by a signal other than SIGPIPE
// ends the run; a compiler proper that crashed (status 4) is retried for
// -freport-bug.
bool note_command_end(run_state& state, std::span<const std::string_view> argv,
                      const command& c, bool first, int status) {
  run_counters& counts = state.counters;
  if (WIFSIGNALED(status)) {
    const int signum = WTERMSIG(status);
    prepare_message_locale(); // strsignal speaks the user's language
    const char* description = strsignal(signum);
    switch (signum) {
    case SIGINT:
    case SIGQUIT:
    case SIGKILL:
    case SIGTERM:
      // Someone stopped the program on purpose (the out-of-memory
      // killer included): not a fault of the compiler.
      fatal_error("%s signal terminated program %s", description,
                  c.spec_name.c_str());
    case SIGPIPE:
      // In a pipeline, the fallout of a later stage that ended first.
      ++counts.interrupt_count;
      return true;
    default:
      internal_error_no_backtrace("%s signal terminated program %s",
                                  description, c.spec_name.c_str());
    }
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) == 0)
    return false;
  const int code = WEXITSTATUS(status);
  if (code == 4 && first && state.options.values.flag_report_bug != 0 &&
      is_compiler_proper(argv[c.start]))
    retry_crashed_compiler(state.specs, state.specs.tables.current.name,
                           group_words(argv, c.start, c.end));
  counts.highest_status = std::max(counts.highest_status, code);
  return true;
}

// The times of command `c` under -time (on standard error) and -time=
// (a line of the report file); a command that took no time is not shown.
void report_command_times(run_state& state,
                          std::span<const std::string_view> argv,
                          const command& c, const pex_time& t) {
  const double user = static_cast<double>(t.user_seconds) +
                      static_cast<double>(t.user_microseconds) / 1000000.0;
  const double system = static_cast<double>(t.system_seconds) +
                        static_cast<double>(t.system_microseconds) / 1000000.0;
  if (user + system == 0)
    return;
  if (state.options.values.opt_time != 0)
    fnotice(stderr, "# %s %.2f %.2f\n", c.spec_name.c_str(), user, system);
  driver_settings& s = state.settings;
  if (s.time_report == nullptr)
    return;
  std::vector<std::string> words = group_words(argv, c.start, c.end);
  words.front() = c.spec_name;
  append_time_report(s, time_report_line(user, system, words));
}

} // namespace

int execute(run_state& state, const std::vector<std::string>& group) {
  if (state.specs.interpreter.spec_function_depth > 0)
    internal_error("execute called while a spec function was evaluated");
  if (group.empty())
    return 0;

  const char* wrapper = state.options.values.opt_wrapper;
  group_view view = wrapped_group(state.specs, group, wrapper);
  const std::vector<command> commands =
      split_commands(state.specs, view, wrapper != nullptr);
  const std::span<const std::string_view> argv = view.argv;
  if (commands.empty() || show_group(state, argv))
    return 0;

  const bool report_times = state.options.values.opt_time != 0 ||
                            state.settings.time_report != nullptr || tracing();
  const group_end ended =
      run_group(argv, commands, report_times, state.counters);
  if (tracing())
    trace_group(state, commands, ended);

  bool failed = false;
  for (std::size_t i = 0; i < commands.size(); ++i) {
    if (note_command_end(state, argv, commands[i], i == 0, ended.statuses[i]))
      failed = true;
    if (report_times)
      report_command_times(state, argv, commands[i], ended.times[i]);
  }
  return failed ? -1 : 0;
}

} // namespace velk
