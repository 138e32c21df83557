#include "driver/driver.h"

#include "diagnostics/colors.h"
#include "diagnostics/diagnostic.h"
#include "driver/command_line.h"
#include "driver/compile_and_link.h"
#include "driver/compile_commands.h"
#include "driver/execute.h"
#include "driver/exit_status.h"
#include "driver/process_setup.h"
#include "driver/queries.h"
#include "driver/trace.h"
#include "options/decode.h"
#include "options/handle.h"
#include "options/suggestions.h"
#include "specs/named_specs.h"
#include "specs/search_paths.h"
#include "specs/spec_functions.h"
#include "specs/spec_interpreter.h"
#include "specs/spec_setup.h"
#include "specs/spec_validation.h"
#include "specs/switches.h"
#include "support/allocation.h"
#include "support/argument_files.h"
#include "support/configuration.h"
#include "support/environment.h"
#include "support/external_programs.h"
#include "support/quoting.h"
#include "support/standard_output.h"
#include "support/temp_files.h"
#include "support/temp_names.h"

#include <cerrno>
#include <deque>
#include <optional>
#include <span>
#include <string_view>

namespace velk {

driver::driver() {
  removal_report = {};
}

// A deletion that fails after the run has ended is not reported.
driver::~driver() {
  removal_report = {};
}

int driver::main(int argc, char** raw_argv) {
  const char* const* argv = raw_argv;
  // Reading the command line: response files expanded, the arguments
  // decoded against the option table, the process made ready to run
  // subprocesses (message catalogue, diagnostics, clean-up on exit and on
  // signals).
  set_program_name(argc > 0 ? argv[0] : "velk++");
  expand_response_files(argc, argv);
  const char* argv0 = argc > 0 ? argv[0] : "";
  decode_argv(argc, argv);
  global_initializations(argv0);

  // Handling the options and setting the specs up; what the subprocesses
  // read from the environment.
  set_up_specs(argc, argv);
  export_assembler_options();
  export_driver_path(argv0);
  find_lto_wrapper();
  export_offload_targets();
  report_unrecognized_options();

  // The queries answer on standard output: a failed write there fails the
  // run.
  const bool verbose = verbose_requested(state_);
  if (maybe_complete())
    return finish_standard_output(0, verbose);
  if (std::optional<int> status = report_and_maybe_exit(state_))
    return *status;

  // Each input through its compilers, then the link.
  const std::span<const char* const> arguments(argv,
                                               static_cast<std::size_t>(argc));
  prepare_inputs(state_);
  start_trace(state_, arguments);
  if (any_errors_seen())
    return finish_standard_output(exit_status_rule(state_), verbose);
  compile_inputs(state_);
  run_link_phase(state_, argv0);
  record_compile_commands(state_.compile_commands, arguments);

  // Clean-up: temporary files removed, the failed step's outputs too.
  final_actions();
  const int status = finish_standard_output(exit_status_rule(state_), verbose);
  finish_trace(status);
  return status;
}

void driver::set_program_name(const char* argv0) {
  // An empty argv[0] (or none at all) still gives messages a name.
  ::velk::set_program_name(argv0);
  if (program_name().empty())
    ::velk::set_program_name("velk++");
  set_allocation_program_name(program_name());
}

void driver::expand_response_files(int& argc, const char* const*& argv) {
  // The texts of the files read, and the expanded arguments that point into
  // them, live as long as the process: the tables keep pointers into them.
  static std::deque<std::string> texts;
  static std::vector<const char*> expanded;
  std::optional<std::vector<const char*>> got = ::velk::expand_response_files(
      std::span<const char* const>(argv, static_cast<std::size_t>(argc)),
      texts);
  if (!got)
    return;
  expanded = std::move(*got);
  argc = static_cast<int>(expanded.size());
  expanded.push_back(nullptr);
  argv = expanded.data();
  state_.specs.interpreter.response_files_wanted = true;
}

void driver::decode_argv(int argc, const char* const* argv) {
  // The run's record is new: its option variables hold the start values
  // init_options_struct would give them, and setting them again would cost
  // a second pass over both records.
  decoded_ =
      decode_argument_list(state_.options.texts, argc, argv, OPTF_DRIVER);
}

void driver::global_initializations(const char* argv0) {
  // The message catalogue is found relative to where the program runs, as
  // its other directories are (links resolved unless told otherwise).
  init_message_catalog(argv0, canonical_prefixes_wanted(decoded_));
  engine_init(global_engine, 0);
  // Colour and hyperlinks as the terminal allows until an option says
  // otherwise; the options act through the hooks.
  engine_color_init(global_engine, color_rule_unset);
  engine_urls_init(global_engine, color_rule_unset);
  state_.options.color_hook = engine_color_init;
  state_.options.urls_hook = engine_urls_init;
  if (!register_cleanup_at_exit())
    fatal_error("atexit failed");
  install_signal_handlers();
  raise_stack_limit();
  set_temp_file_failure_hook([](const std::string& directory, int error) {
    errno = error;
    fatal_error("cannot create temporary file in %s: %m", directory.c_str());
  });
  // A deletion that fails is worth an error only under -v.  The hook is
  // process-wide (the exit handler and signal clean-up call it), so it
  // reads the process-wide copy that option handling keeps.
  set_removal_failure_hook([](const std::string& name, int error) {
    if (!removal_report.verbose)
      return;
    errno = error;
    error_at_input("%s: %m", name.c_str());
  });
}

void driver::set_up_specs(int argc, const char* const* argv) {
  specs_callbacks& callbacks = state_.specs.callbacks;
  // The spec interpreter calls back into this run, which the driver holds
  // for as long as it lives.
  run_state& state = state_;
  callbacks.execute = [&state](const std::vector<std::string>& group) {
    return execute(state, group);
  };
  callbacks.self_spec_option = [&state](decoded_option& decoded) {
    handle_self_spec_option(state, decoded);
  };
  process_command(state_, decoded_, argc > 0 ? argv[0] : "");
  // The tables hold what the run needs of the options now: the list goes
  // before the commands are built, which for a long command line are as
  // large.
  std::vector<decoded_option>().swap(decoded_);

  // What the spec interpreter reads from the command line.
  const driver_settings& s = state_.settings;
  spec_interpreter_state& st = state_.specs.interpreter;
  publish_dump_names(state_);
  st.save_temps = state_.dumps.save_temps != save_temps_mode::off;
  st.use_pipes = s.use_pipes;
  st.compare_debug = s.compare_debug == compare_debug_mode::on
                         ? compare_debug_pass::first
                         : compare_debug_pass::off;
  st.compare_debug_option = s.compare_debug_option.value_or("");
  st.undefined_env_allowed = s.undefined_env_allowed;
  spec_setup_request request;
  request.verbose = verbose_requested(state_);
  request.no_sysroot_suffix = s.no_sysroot_suffix;
  request.compare_debug_second = s.compare_debug_second;
  request.user_spec_files = s.user_specs;
  prepare_specs(state_.specs, request);
}

void driver::export_assembler_options() {
  const std::vector<std::string>& args =
      state_.specs.interpreter.assembler_args;
  if (args.empty())
    return;
  std::string value = "SHEAF_AS_OPTIONS=";
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0)
      value += ' ';
    value += as_options_word(args[i]);
  }
  environment().xput_large(std::move(value));
}

void driver::export_driver_path(const char* argv0) {
  environment().xput(std::string("SHEAF_VELK=") + argv0);
}

void driver::find_lto_wrapper() {
  if (state_.settings.dump.compile_only)
    return;
  std::optional<std::string> path =
      find_program(state_.specs, programs::lto_wrapper);
  if (!path)
    return;
  environment().xput("SHEAF_LOOMER=" + loomer_path_text(*path));
  // In the spec every character the spec language treats specially is
  // escaped ("%" and "\\" too), so %(loomer) reads back as the exact path.
  set_static_spec(state_.specs, spec_loomer, quote_spec_word(*path));
}

void driver::export_offload_targets() {
  std::optional<std::string>& list = state_.settings.offload_targets;
  if (list && !list->empty())
    environment().xput("OFFLOAD_TARGET_NAMES=" + *list);
  list.reset();
}

void driver::report_unrecognized_options() {
  // A switch is recognised when the driver handled it or a spec text can
  // test or emit it (validated during spec set-up).
  for (const switch_entry& sw : state_.specs.tables.switches) {
    if (sw.validated)
      continue;
    if (std::optional<std::string_view> hint = suggest_option(sw.name)) {
      std::string hint_text(*hint);
      error_at_input(
          "unrecognized command-line option %<-%s%>; did you mean %<-%s%>?",
          sw.name.c_str(), hint_text.c_str());
    } else {
      error_at_input("unrecognized command-line option %<-%s%>",
                     sw.name.c_str());
    }
  }
}

bool driver::maybe_complete() {
  const std::optional<std::string>& prefix = state_.settings.completion_prefix;
  if (!prefix)
    return false;
  print_completions(*prefix);
  return true;
}

void driver::final_actions() {
  if (any_errors_seen())
    remove_failure_files();
  // The outputs still listed are now either gone or good: the exit
  // handler leaves them, and only a signal that ends the run before the
  // process is gone deletes them (the run then fails after all).
  settle_failure_files();
  remove_cleanup_files();
  if (state_.settings.help_requested)
    write_standard_output(bug_report_lines());
}

} // namespace velk
