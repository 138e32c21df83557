#include "driver/command_line.h"
#include "driver/run_state.h"

#include "diagnostics/diagnostic.h"
#include "diagnostics/message_catalog.h"
#include "driver/cxx_hook.h"
#include "driver/exit_status.h"
#include "options/decode.h"
#include "options/handle.h"
#include "options/option_codes.h"
#include "options/suggestions.h"
#include "specs/search_paths.h"
#include "specs/spec_files.h"
#include "specs/spec_interpreter.h"
#include "specs/spec_setup.h"
#include "specs/switches.h"
#include "support/configuration.h"
#include "support/environment.h"
#include "support/paths.h"
#include "support/relocation.h"
#include "support/standard_output.h"
#include "support/text.h"

#include <cstdlib>
#include <ctime>
#include <string>
#include <sys/stat.h>

namespace velk {

namespace {

// Saves `decoded` as a switch under its canonical spelling, made in place.
void save_switch(switch_table& switches, const decoded_option& decoded,
                 bool validated, bool known) {
  auto text = [&decoded](std::size_t i) {
    return std::string_view(decoded.canonical[i] ? decoded.canonical[i] : "");
  };
  if (decoded.canonical_count == 2) {
    switches.append_new(text(0), text(1), validated, known);
    return;
  }
  switch_entry& entry = switches.append_new(text(0), validated, known);
  if (decoded.canonical_count > 2) {
    std::vector<std::string> several;
    several.reserve(decoded.canonical_count - 1);
    for (std::size_t i = 1; i < decoded.canonical_count; ++i)
      several.emplace_back(text(i));
    entry.args = std::move(several);
  }
}

// No offload targets are configured in this build: every name but the
// empty one, "default" and "disable" is reported.
bool check_offload_target_name(std::string_view name) {
  if (name.empty())
    return true;
  std::string text(name);
  error_at_input("VELK is not configured to support %qs as %<-foffload=%> "
                 "argument",
                 text.c_str());
  std::vector<std::string_view> candidates = {"default", "disable"};
  std::string all;
  std::optional<std::string_view> hint =
      candidates_list_and_hint(text, all, candidates);
  if (hint) {
    std::string hint_text(*hint);
    inform("valid %<-foffload=%> arguments are: %s; did you mean %qs?",
           all.c_str(), hint_text.c_str());
  } else {
    inform("valid %<-foffload=%> arguments are: %s", all.c_str());
  }
  return false;
}

void handle_foffload(driver_settings& s, std::string_view arg) {
  if (arg.starts_with("-"))
    return;
  std::optional<std::string>& list = s.offload_targets;
  std::string_view names = arg.substr(0, arg.find('='));
  for (const std::string_view name : split_commas(names)) {
    if (name == "default") {
      list.reset();
      continue;
    }
    if (name == "disable" || !check_offload_target_name(name)) {
      list = std::string();
      return;
    }
    // A configured name would be appended here; none exists in this
    // build, and the empty name adds nothing.
  }
}

void handle_foffload_options(std::string_view text) {
  if (text.starts_with("-"))
    return;
  std::size_t eq = text.find('=');
  if (eq == std::string_view::npos) {
    error_at_input("%<=%>options missing after %<-foffload-options=%>target");
    return;
  }
  for (const std::string_view name : split_commas(text.substr(0, eq)))
    check_offload_target_name(name);
}

void handle_compare_debug(driver_settings& s, switch_table& switches,
                          const decoded_option& decoded) {
  std::string switch_text;
  std::string arg;
  if (decoded.index == option_code("-fcompare-debug")) {
    if (decoded.value != 0) {
      switch_text = "-fcompare-debug=-gtoggle";
      arg = "-gtoggle";
    } else {
      switch_text = "-fcompare-debug=";
    }
  } else {
    if (decoded.canonical_count != 1)
      internal_error("%s", "driver_handle_option");
    switch_text = decoded.canonical[0];
    arg = decoded.argument ? decoded.argument : "";
  }
  if (!arg.empty()) {
    s.compare_debug = compare_debug_mode::on;
    s.compare_debug_option = arg;
  } else {
    s.compare_debug = compare_debug_mode::explicitly_off;
    s.compare_debug_option.reset();
  }
  add_switch(switches, switch_text, {}, false, true);
  // The two compilations must agree on time stamps; an existing value is
  // kept.  Set directly: -v does not show it.
  std::time_t now = std::time(nullptr);
  unsigned long long seconds =
      now < 0 ? 0 : static_cast<unsigned long long>(now);
  setenv("SOURCE_DATE_EPOCH", std::to_string(seconds).c_str(), 0);
}

// The run of the handlers that decode the command line.
run_state& handlers_run(const option_handlers& handlers) {
  return *static_cast<const driver_handlers&>(handlers).state;
}

bool unknown_option_callback(const decoded_option& decoded,
                             const option_handlers& handlers) {
  switch_table& switches = handlers_run(handlers).specs.tables.switches;
  const char* text = decoded.argument ? decoded.argument : "";
  if (std::string_view(text).starts_with("-Wno-") &&
      !(decoded.errors & DE_NEGATED)) {
    save_switch(switches, decoded, false, true);
    return false;
  }
  if (decoded.errors == 0) {
    // Wholly unknown: a spec file may still define it.
    save_switch(switches, decoded, false, false);
    return false;
  }
  return true;
}

void wrong_language_callback(const decoded_option& decoded, std::uint32_t,
                             const option_handlers& handlers) {
  if (decoded.index < option_count &&
      (option_table[decoded.index].attributes & ATTR_DRIVER_REJECTS)) {
    error_at_input("unrecognized command-line option %qs", decoded.given_text);
    return;
  }
  // The compilers' option, which the driver obeys too for its own
  // diagnostics; the file base follows once the inputs are known.
  if (decoded.index == option_code("-fdiagnostics-format="))
    diagnostic_output_format_init(global_engine, {},
                                  static_cast<output_format>(decoded.value));
  save_switch(handlers_run(handlers).specs.tables.switches, decoded, false,
              true);
}

// What the driver's diagnostics file is named after: the dump base name,
// else the main input's name without its directory.
std::string diagnostics_file_base(const dump_names& dumps,
                                  const input_table& inputs) {
  if (dumps.dump_base && !dumps.dump_base->empty())
    return *dumps.dump_base;
  if (inputs.empty())
    return {};
  std::string_view name = inputs[0].name;
  std::size_t slash = name.rfind('/');
  return std::string(slash == std::string_view::npos ? name
                                                     : name.substr(slash + 1));
}

bool any_option(const std::vector<decoded_option>& decoded,
                std::initializer_list<std::size_t> codes) {
  for (std::size_t i = 1; i < decoded.size(); ++i)
    for (std::size_t code : codes)
      if (decoded[i].index == code)
        return true;
  return false;
}

} // namespace

bool canonical_prefixes_wanted(const std::vector<decoded_option>& decoded) {
  return !any_option(decoded, {option_code("-no-canonical-prefixes")});
}

bool verbose_requested(const run_state& state) {
  return state.settings.verbose || state.options.values.opt_v != 0;
}

namespace {

// What one step of driver_handle_option did with an option.
enum class option_outcome : std::uint8_t {
  not_mine,       // another step handles it
  recorded,       // handled; no switch is saved for it
  save,           // handled; saved as a switch the specs must validate
  save_validated, // handled; saved as a switch known to be valid
};

// The queries answered at once, before any other option is looked at: the
// run ends here.
option_outcome answer_immediate_query(run_state& state, std::size_t code) {
  switch (code) {
  case option_code("-dumpspecs"):
    // Spec files are not read yet: this is the built-in set.
    install_builtin_specs(state.specs, verbose_requested(state));
    write_spec_dump(state.specs);
    exit_after_query(verbose_requested(state));
  case option_code("-dumpversion"):
  case option_code("-dumpfullversion"):
    write_standard_output(config::version);
    write_standard_output("\n");
    exit_after_query(verbose_requested(state));
  case option_code("-dumpmachine"):
    write_standard_output(config::target_name);
    write_standard_output("\n");
    exit_after_query(verbose_requested(state));
  default:
    return option_outcome::not_mine;
  }
}

// What the run is asked to do instead of, or besides, compiling: help,
// version, completion, -### and -E.  Help and version requests reach the
// assembler and linker too.
option_outcome note_run_request(std::size_t code, std::string_view argument,
                                driver_settings& s,
                                spec_interpreter_state& programs) {
  auto ask_assembler_and_linker = [&](const char* option) {
    programs.assembler_args.emplace_back(option);
    programs.linker_args.emplace_back(option);
  };
  switch (code) {
  case option_code("--version"):
    s.version_requested = true;
    ask_assembler_and_linker("--version");
    return option_outcome::save;
  case option_code("--help"):
    s.help_requested = true;
    ask_assembler_and_linker("--help");
    return option_outcome::save;
  case option_code("--target-help"):
    s.subprocess_help = subprocess_help_request::target_help;
    ask_assembler_and_linker("--target-help");
    return option_outcome::save;
  case option_code("--help="):
    s.subprocess_help = subprocess_help_request::help_classes;
    return option_outcome::save;
  case option_code("--completion="):
    s.completion_prefix = std::string(argument);
    return option_outcome::save_validated;
  case option_code("-###"):
    s.verbose = true;
    ++s.print_only_count;
    return option_outcome::recorded;
  case option_code("-E"):
    s.preprocess_only = true;
    return option_outcome::save;
  default:
    return option_outcome::not_mine;
  }
}

// Options whose words go to another program: to the assembler and the
// preprocessor through the interpreter's lists (%Y %Z), to the linker as
// inputs in command-line order, or as switches its specs copy (-L -F).
option_outcome route_to_program(std::size_t code, std::string_view argument,
                                specs_run_state& specs) {
  spec_interpreter_state& programs = specs.interpreter;
  command_tables& tables = specs.tables;
  switch (code) {
  case option_code("-L"):
  case option_code("-F"):
    add_switch(tables.switches,
               std::string(option_table[code].text) + std::string(argument), {},
               false, true);
    return option_outcome::recorded;
  case option_code("-l"):
    add_input(tables.inputs, "-l" + std::string(argument), "*");
    return option_outcome::recorded;
  case option_code("-Wa,"):
    for (const std::string_view piece : split_commas(argument))
      programs.assembler_args.emplace_back(piece);
    return option_outcome::recorded;
  case option_code("-Wp,"):
    for (const std::string_view piece : split_commas(argument))
      programs.preprocessor_args.emplace_back(piece);
    return option_outcome::recorded;
  case option_code("-Wl,"):
    for (const std::string_view piece : split_commas(argument))
      add_input(tables.inputs, piece, "*");
    return option_outcome::recorded;
  case option_code("-Xassembler"):
    programs.assembler_args.emplace_back(argument);
    return option_outcome::recorded;
  case option_code("-Xpreprocessor"):
    programs.preprocessor_args.emplace_back(argument);
    return option_outcome::recorded;
  case option_code("-Xlinker"):
    add_input(tables.inputs, argument, "*");
    return option_outcome::recorded;
  default:
    return option_outcome::not_mine;
  }
}

// Where the run writes: the output, the dump and auxiliary names, the
// temporary files kept, and the -time= report.
option_outcome set_output_names(const decoded_option& decoded,
                                std::string_view argument, driver_settings& s,
                                switch_table& switches) {
  dump_options& dump = s.dump;
  switch (decoded.index) {
  case option_code("-o"):
    dump.output_name = std::string(argument);
    add_switch(switches, "-o", {std::string(argument)}, false, true);
    return option_outcome::recorded;
  case option_code("-save-temps"):
    if (dump.save_temps == save_temps_mode::off)
      dump.save_temps = save_temps_mode::dump_directory;
    return option_outcome::save_validated;
  case option_code("-save-temps="):
    if (argument == "cwd") {
      dump.save_temps = save_temps_mode::cwd;
    } else if (argument == "obj" || argument == "object") {
      dump.save_temps = save_temps_mode::object_directory;
    } else {
      fatal_error("%qs is an unknown %<-save-temps%> option",
                  decoded.given_text);
    }
    dump.save_temps_overrides_dump_dir = true;
    return option_outcome::save;
  case option_code("-dumpdir"):
    dump.user_dump_dir = std::string(argument);
    dump.save_temps_overrides_dump_dir = false;
    return option_outcome::save;
  case option_code("-dumpbase"):
    dump.dump_base = std::string(argument);
    return option_outcome::save;
  case option_code("-dumpbase-ext"):
    dump.dump_base_ext = std::string(argument);
    return option_outcome::save;
  case option_code("-time="):
    s.time_report.reset();
    s.time_report_name = std::string(argument);
    // Close-on-exec: the report is no business of the programs run.
    s.time_report.reset(std::fopen(s.time_report_name.c_str(), "ae"));
    return option_outcome::recorded;
  default:
    return option_outcome::not_mine;
  }
}

// Where programs, libraries and specs are found and which of them are
// used: -B, -specs=, the system root, the linker, the language of the
// inputs that follow, and the options read later from their variables.
option_outcome configure_toolchain(std::size_t code, std::string_view argument,
                                   driver_settings& s, specs_run_state& specs) {
  switch (code) {
  case option_code("-B"): {
    std::string dir(argument);
    if (!dir.empty() && dir.back() != '/' && is_usable_directory(dir, false))
      dir += '/';
    search_lists& lists = specs.search;
    const prefix_settings& p = specs.prefixes;
    add_search_prefix(p, lists.exec, dir, "", search_priority::b_option);
    add_search_prefix(p, lists.startfile, dir, "", search_priority::b_option);
    add_search_prefix(p, lists.include, dir, "", search_priority::b_option);
    return option_outcome::save_validated;
  }
  case option_code("-specs="):
    s.user_specs.emplace_back(argument);
    return option_outcome::save_validated;
  case option_code("--sysroot="):
    specs.prefixes.sysroot = std::string(argument);
    specs.prefixes.sysroot_given = true;
    return option_outcome::save_validated;
  case option_code("--no-sysroot-suffix"):
    s.no_sysroot_suffix = true;
    return option_outcome::recorded;
  case option_code("-fuse-ld=quill"):
    s.linker_flavour = ".quill";
    return option_outcome::save;
  case option_code("-fuse-ld=flint"):
    s.linker_flavour = ".flint";
    return option_outcome::save;
  case option_code("-fuse-ld=mold"):
    s.linker_flavour = ".mold";
    return option_outcome::save;
  case option_code("-x"): {
    language_state& language = specs.tables.language;
    if (argument == "none") {
      language.current_language.reset();
    } else {
      language.current_language = std::string(argument);
      language.language_mark_count =
          static_cast<int>(specs.tables.inputs.size());
    }
    return option_outcome::recorded;
  }
  case option_code("-pipe"):
  case option_code("-shared-libvelk"):
  case option_code("-static-libvelk"):
  case option_code("-static-libvelkcxx"):
  case option_code("-static-libzebfortran"):
  case option_code("-static-libtetrafp"):
  case option_code("-static-libphobos"):
  case option_code("-static-libzebm2"):
    return option_outcome::save_validated;
  // Read from their option variables or from the decoded list itself.
  case option_code("-pass-exit-codes"):
  case option_code("-time"):
  case option_code("-wrapper"):
  case option_code("-no-canonical-prefixes"):
    return option_outcome::recorded;
  default:
    return option_outcome::not_mine;
  }
}

// The queries answered once the command line is read (-print-...).
option_outcome note_print_query(std::size_t code, std::string_view argument,
                                driver_settings& s) {
  auto set = [](bool& flag) {
    flag = true;
    return option_outcome::recorded;
  };
  switch (code) {
  case option_code("-print-libvelk-file-name"):
    s.file_to_print = "libvelk.a";
    return option_outcome::recorded;
  case option_code("-print-file-name="):
    s.file_to_print = std::string(argument);
    return option_outcome::recorded;
  case option_code("-print-prog-name="):
    s.prog_to_print = std::string(argument);
    return option_outcome::recorded;
  case option_code("-print-search-dirs"):
    return set(s.print_search_dirs);
  case option_code("-print-multi-lib"):
    return set(s.print_multi_lib);
  case option_code("-print-multi-directory"):
    return set(s.print_multi_directory);
  case option_code("-print-multi-os-directory"):
    return set(s.print_multi_os_directory);
  case option_code("-print-multiarch"):
    return set(s.print_multiarch);
  case option_code("-print-sysroot"):
    return set(s.print_sysroot);
  case option_code("-print-sysroot-headers-suffix"):
    return set(s.print_sysroot_headers_suffix);
  default:
    return option_outcome::not_mine;
  }
}

// How the compilations run: whole-program partitions, the second
// compilation of -fcompare-debug, offloading.
option_outcome set_compilation_mode(const decoded_option& decoded,
                                    std::string_view argument,
                                    driver_settings& s,
                                    switch_table& switches) {
  switch (decoded.index) {
  case option_code("-fwpa"):
    s.wpa_mode = std::string();
    s.dump.whole_program_partition = true;
    return option_outcome::save;
  case option_code("-fcompare-debug-second"):
    s.compare_debug_second = true;
    return option_outcome::save;
  case option_code("-fcompare-debug"):
  case option_code("-fcompare-debug="):
    handle_compare_debug(s, switches, decoded);
    return option_outcome::recorded;
  case option_code("-foffload="):
    handle_foffload(s, argument);
    if (argument.starts_with("-") ||
        argument.find('=') != std::string_view::npos)
      add_switch(switches, "-foffload-options=" + std::string(argument), {},
                 false, true);
    return option_outcome::recorded;
  case option_code("-foffload-options="):
    handle_foffload_options(argument);
    return option_outcome::save;
  default:
    return option_outcome::not_mine;
  }
}

} // namespace

bool driver_handle_option(option_values*, option_values_set*,
                          const decoded_option& decoded, std::uint32_t,
                          diagnostic_kind, const option_handlers& handlers,
                          diagnostic_engine&) {
  run_state& state = *static_cast<const driver_handlers&>(handlers).state;
  driver_settings& s = state.settings;
  // The option lists of the assembler, preprocessor and linker live with
  // the spec interpreter, which reads them (%Y %Z %X) and adds to the
  // linker's (%x).
  spec_interpreter_state& programs = state.specs.interpreter;
  switch_table& switches = state.specs.tables.switches;
  const std::size_t code = decoded.index;
  const std::string_view argument = decoded.argument ? decoded.argument : "";

  option_outcome outcome = answer_immediate_query(state, code);
  if (outcome == option_outcome::not_mine)
    outcome = note_run_request(code, argument, s, programs);
  if (outcome == option_outcome::not_mine)
    outcome = route_to_program(code, argument, state.specs);
  if (outcome == option_outcome::not_mine)
    outcome = set_output_names(decoded, argument, s, switches);
  if (outcome == option_outcome::not_mine)
    outcome = configure_toolchain(code, argument, s, state.specs);
  if (outcome == option_outcome::not_mine)
    outcome = note_print_query(code, argument, s);
  if (outcome == option_outcome::not_mine)
    outcome = set_compilation_mode(decoded, argument, s, switches);

  // Every other option of the driver is a switch for the specs to read.
  if (outcome != option_outcome::recorded)
    save_switch(switches, decoded, outcome == option_outcome::save_validated,
                true);
  return true;
}

driver_handlers driver_option_handlers(run_state& state) {
  driver_handlers handlers;
  handlers.unknown_option_callback = unknown_option_callback;
  handlers.wrong_lang_callback = wrong_language_callback;
  handlers.num_handlers = 3;
  handlers.handlers[0] = {driver_handle_option, OPTF_DRIVER};
  handlers.handlers[1] = {common_handle_option, OPTF_COMMON};
  handlers.handlers[2] = {target_handle_option, OPTF_TARGET};
  handlers.options_state = &state.options;
  handlers.state = &state;
  return handlers;
}

void handle_self_spec_option(run_state& state, decoded_option& decoded) {
  options_run_state& options = state.options;
  read_cmdline_option(&options.values, &options.values_set, decoded,
                      OPTF_DRIVER, driver_option_handlers(state),
                      global_engine);
  removal_report.verbose = verbose_requested(state);
}

namespace {

// Where the installation's programs are: relocated beside the running
// program or, when VELK_EXEC_PREFIX is set, under it.
void locate_prefixes(prefix_settings& p, const char* argv0,
                     const std::optional<std::string>& exec_prefix_env,
                     bool resolve_links) {
  constexpr std::string_view bin_prefix = config::standard_bin_prefix;
  constexpr std::string_view exec_std = config::standard_exec_prefix;
  constexpr std::string_view libexec_std = config::standard_libexec_prefix;
  if (!exec_prefix_env) {
    // The program is found (and its links resolved) once for both.
    std::string program = located_program(argv0, resolve_links);
    p.exec_prefix = relocate_located_prefix(program, bin_prefix, exec_std);
    p.libexec_prefix =
        relocate_located_prefix(program, bin_prefix, libexec_std);
    // The message catalogue relocates its directory from the same place.
    note_located_program(argv0, resolve_links, std::move(program));
  } else {
    p.exec_prefix = *exec_prefix_env;
    p.libexec_prefix = relocate_prefix(*exec_prefix_env + "velk", exec_std,
                                       libexec_std, resolve_links);
  }
  if (!p.libexec_prefix)
    p.libexec_prefix.emplace(libexec_std);
}

// The directories of the installation found, searched first after -B.
void add_installation_directories(search_lists& lists, prefix_settings& p) {
  if (!p.exec_prefix)
    return;
  std::string base = *p.exec_prefix;
  constexpr std::string_view tail = "/lib/velk/";
  if (base.size() > tail.size() && base.ends_with(tail))
    base.resize(base.size() - tail.size());
  p.standard_prefix = base;
  add_search_prefix(p, lists.exec, *p.libexec_prefix, "VELK");
  add_search_prefix(p, lists.startfile, *p.exec_prefix, "VELK");
}

// The directories COMPILER_PATH, LIBRARY_PATH and LPATH name.
void add_environment_directories(search_lists& lists, const prefix_settings& p,
                                 env_manager& env) {
  // A run started by another velk++ may find these two variables naming the
  // file that holds their value.
  if (std::optional<std::string> compiler_path = env.getenv("COMPILER_PATH")) {
    for (const std::string& dir :
         path_list_directories(exported_value(std::move(*compiler_path)))) {
      add_search_prefix(p, lists.exec, dir, "");
      add_search_prefix(p, lists.include, dir, "");
    }
  }
  if (p.cross_compile)
    return;
  for (const char* variable : {"LIBRARY_PATH", "LPATH"}) {
    std::optional<std::string> value = env.getenv(variable);
    if (!value)
      continue;
    // LPATH is never exported, so never names a file.
    if (std::string_view(variable) == "LIBRARY_PATH")
      *value = exported_value(std::move(*value));
    for (const std::string& dir : path_list_directories(*value))
      add_search_prefix(p, lists.startfile, dir, "", search_priority::standard,
                        machine_dirs::all, os_multilib::yes);
  }
}

// Hands each option to the option handlers and each input to the input
// table, in command-line order.
void read_command_line(std::vector<decoded_option>& decoded, run_state& state) {
  command_tables& t = state.specs.tables;
  t.language.language_mark_count = -1;
  state.settings.dump.compile_only = any_option(
      decoded, {option_code("-E"), option_code("-S"), option_code("-c")});

  // Nearly every option becomes a switch: room for them all, and for the
  // few the specs add, so that the table is never moved as it grows.
  t.switches.reserve(decoded.size() + 16);
  options_run_state& options = state.options;
  const driver_handlers handlers = driver_option_handlers(state);
  for (std::size_t i = 1; i < decoded.size(); ++i) {
    decoded_option& d = decoded[i];
    if (d.index == OPTION_INPUT_FILE) {
      add_input(t.inputs, d.argument ? d.argument : "",
                t.language.current_language);
      continue;
    }
    read_cmdline_option(&options.values, &options.values_set, d, OPTF_DRIVER,
                        handlers, global_engine);
    removal_report.verbose = verbose_requested(state);
  }
}

// Ends the run when the output file would overwrite one of the inputs, or
// has an empty name.
void check_output_name(const dump_options& dump, const input_table& inputs) {
  if (dump.output_name && *dump.output_name != "-" &&
      *dump.output_name != "/dev/null") {
    // An output that exists is an input's file when device and inode are
    // the same: a hard link, a symbolic link or another spelling of the
    // path all lead there.  One that does not exist yet can be an input
    // only by a name that does not exist either, which is the same name.
    struct stat output_stat;
    const bool output_exists =
        stat(dump.output_name->c_str(), &output_stat) == 0;
    auto same_file = [&](const std::string& name) {
      if (!output_exists)
        return name == *dump.output_name;
      struct stat st;
      return stat(name.c_str(), &st) == 0 && st.st_dev == output_stat.st_dev &&
             st.st_ino == output_stat.st_ino;
    };
    // Only a regular file (or one yet to be made) is overwritten by what is
    // read from it: reading /dev/null and writing /dev/stdout, or a name
    // that is a link to a device, are no conflict.
    const bool output_is_file = !output_exists || S_ISREG(output_stat.st_mode);
    for (const input_entry& input : inputs) {
      if (!output_is_file)
        break;
      if (input.language && input.language->starts_with("*"))
        continue;
      if (same_file(input.name))
        fatal_error("input file %qs is the same as output file",
                    input.name.c_str());
    }
  }
  if (dump.output_name && dump.output_name->empty())
    fatal_error("output filename may not be empty");
}

// -pipe, unless -save-temps keeps the files a pipe would replace.
void choose_pipes(driver_settings& s, const option_values& values,
                  save_temps_mode save_temps) {
  s.use_pipes = values.opt_pipe != 0;
  if (save_temps != save_temps_mode::off && s.use_pipes) {
    warning_at_input(0, "%<-pipe%> ignored because %<-save-temps%> specified");
    s.use_pipes = false;
  }
}

// Without -fcompare-debug on the command line, VELK_COMPARE_DEBUG may ask
// for it; "-fcompare-debug=" with nothing after it turns it off.
void read_compare_debug_environment(driver_settings& s, env_manager& env) {
  if (s.compare_debug == compare_debug_mode::off) {
    if (std::optional<std::string> value = env.getenv("VELK_COMPARE_DEBUG")) {
      if (value->starts_with("-")) {
        s.compare_debug = compare_debug_mode::from_environment_option;
        s.compare_debug_option = *value;
      } else if (!value->empty() && *value != "0") {
        s.compare_debug = compare_debug_mode::from_environment;
        s.compare_debug_option = "-gtoggle";
      }
    }
  } else if (s.compare_debug == compare_debug_mode::explicitly_off) {
    s.compare_debug = compare_debug_mode::off;
  }
}

// -fcompare-debug asked for by VELK_COMPARE_DEBUG becomes a switch, as if
// it had been given.
void add_compare_debug_from_environment(driver_settings& s,
                                        switch_table& switches) {
  if (s.compare_debug == compare_debug_mode::from_environment_option ||
      s.compare_debug == compare_debug_mode::from_environment) {
    add_switch(switches,
               "-fcompare-debug=" + s.compare_debug_option.value_or(""), {},
               false, true);
    s.compare_debug = compare_debug_mode::on;
  }
}

// The configured directories, searched after all others: under the
// standard prefixes when the installation was not found, and the target's
// tool directory.
void add_standard_directories(search_lists& lists, const prefix_settings& p) {
  constexpr std::string_view exec_std = config::standard_exec_prefix;
  constexpr std::string_view libexec_std = config::standard_libexec_prefix;
  if (!p.exec_prefix) {
    add_search_prefix(p, lists.exec, libexec_std, "VELK",
                      search_priority::standard, machine_dirs::versioned_only);
    add_search_prefix(p, lists.exec, libexec_std, "BINUTILS",
                      search_priority::standard,
                      machine_dirs::versioned_and_target);
    add_search_prefix(p, lists.exec, exec_std, "BINUTILS",
                      search_priority::standard,
                      machine_dirs::versioned_and_target);
    add_search_prefix(p, lists.startfile, exec_std, "BINUTILS",
                      search_priority::standard, machine_dirs::versioned_only);
  }

  std::string tool_dir(p.exec_prefix ? std::string_view(*p.exec_prefix)
                                     : exec_std);
  tool_dir += config::machine_suffix;
  tool_dir += "../../../../";
  tool_dir += config::target_name;
  const std::size_t tool_length = tool_dir.size();
  tool_dir += "/bin/";
  add_search_prefix(p, lists.exec, tool_dir, "BINUTILS");
  tool_dir.resize(tool_length);
  tool_dir += "/lib/";
  add_search_prefix(p, lists.startfile, tool_dir, "BINUTILS",
                    search_priority::standard, machine_dirs::all,
                    os_multilib::yes);
}

// A -x after the last input names the language of nothing.
void warn_about_trailing_language(const command_tables& t) {
  if (!t.inputs.empty() &&
      static_cast<int>(t.inputs.size()) == t.language.language_mark_count &&
      t.language.current_language) {
    warning_at_input(0, "%<-x %s%> after last input file has no effect",
                     t.language.current_language->c_str());
  }
}

} // namespace

void process_command(run_state& state, std::vector<decoded_option>& decoded,
                     const char* argv0) {
  driver_settings& s = state.settings;
  command_tables& t = state.specs.tables;
  prefix_settings& p = state.specs.prefixes;
  search_lists& lists = state.specs.search;
  option_values& values = state.options.values;
  env_manager& env = environment();

  const std::optional<std::string> exec_prefix_env =
      env.getenv("VELK_EXEC_PREFIX");
  t.switches.clear();
  t.inputs.clear();
  t.added_library_count = 0;

  locate_prefixes(p, argv0, exec_prefix_env,
                  canonical_prefixes_wanted(decoded));
  lang_specific_driver(state.options.texts, decoded, t.added_library_count);
  add_installation_directories(lists, p);
  add_environment_directories(lists, p, env);
  read_command_line(decoded, state);

  // A prefix derived from where the program runs is handed on, now that -v
  // is known and can show it.
  env.set_verbose(verbose_requested(state));
  if (!exec_prefix_env && p.exec_prefix)
    env.xput("VELK_EXEC_PREFIX=" + *p.exec_prefix);

  if (values.debug_toggle)
    values.debug_info_level = values.debug_info_level == 0 ? 2 : 0;

  check_output_name(s.dump, t.inputs);
  state.dumps = compute_dump_names(s.dump, t.inputs);
  diagnostic_output_set_base(global_engine,
                             diagnostics_file_base(state.dumps, t.inputs));

  // The exit status honours -pass-exit-codes, stored by the option
  // machinery in its variable.
  state.counters.pass_exit_codes = values.opt_pass_exit_codes != 0;

  choose_pipes(s, values, state.dumps.save_temps);
  read_compare_debug_environment(s, env);
  add_standard_directories(lists, p);
  warn_about_trailing_language(t);
  add_compare_debug_from_environment(s, t.switches);

  if (t.inputs.empty() && (s.help_requested || s.version_requested ||
                           s.subprocess_help != subprocess_help_request::none))
    add_input(t.inputs, "help-dummy", "c");

  // %:getenv of an unset variable is no error when the driver runs for -v,
  // --help or --version alone.
  const std::size_t count = decoded.size();
  s.undefined_env_allowed =
      (verbose_requested(state) && count == 2) ||
      count == 1 + (s.help_requested ? 1 : 0) + (s.version_requested ? 1 : 0);

  terminate_tables(t);
}

} // namespace velk
