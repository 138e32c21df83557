#include "specs/spec_setup.h"

#include "diagnostics/diagnostic.h"
#include "diagnostics/message_catalog.h"
#include "options/decode.h"
#include "options/option_codes.h"
#include "options/options_run_state.h"
#include "specs/multilib.h"
#include "specs/named_specs.h"
#include "specs/search_paths.h"
#include "specs/spec_files.h"
#include "specs/spec_interpreter.h"
#include "specs/spec_validation.h"
#include "specs/specs_run_state.h"
#include "support/configuration.h"
#include "support/standard_output.h"

#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>

namespace velk {

namespace {

std::string_view named_text(specs_run_state& run, std::string_view name) {
  const named_spec* spec = find_named_spec(run, name);
  return spec ? spec->text : std::string_view();
}

// Interprets a suffix spec; exactly one word becomes `suffix`.
void set_suffix_from_spec(specs_run_state& run, std::string_view spec_name,
                          const char* macro_name, std::string& suffix) {
  const std::string text(named_text(run, spec_name));
  if (text.empty() || run_spec_fresh(run, text, std::nullopt) != 0)
    return;
  const std::vector<std::string>& words = run.interpreter.argument_vector;
  if (words.size() > 1)
    error_at_input("spec failure: more than one argument to %<%s%>",
                   macro_name);
  else if (words.size() == 1)
    suffix = words.front();
}

// The start-file directories that come after those of the command line
// and the environment.
void add_startfile_defaults(specs_run_state& run) {
  prefix_settings& p = run.prefixes;
  search_path_list& startfile = run.search.startfile;
  const std::string prefix_spec(named_text(run, "startfile_prefix_spec"));
  if (!prefix_spec.empty() &&
      run_spec_fresh(run, prefix_spec, std::nullopt) == 0) {
    const std::vector<std::string> words = run.interpreter.argument_vector;
    for (const std::string& word : words)
      add_system_prefix(run.prefixes, startfile, word, "BINUTILS");
    return;
  }
  if (p.cross_compile && !p.sysroot)
    return;
  for (std::string_view name : {"md_startfile_prefix", "md_startfile_prefix_1"})
    if (std::string_view text = named_text(run, name); !text.empty())
      add_system_prefix(run.prefixes, startfile, text, "VELK");
  if (!p.cross_compile) {
    std::string dir =
        p.exec_prefix.value_or(std::string(config::standard_exec_prefix));
    dir += config::machine_suffix;
    dir += "../../../";
    add_search_prefix(run.prefixes, startfile, dir, "",
                      search_priority::standard, machine_dirs::all,
                      os_multilib::yes);
  }
  add_system_prefix(run.prefixes, startfile, "/lib/", "BINUTILS");
  add_system_prefix(run.prefixes, startfile, "/usr/lib/", "BINUTILS");
}

} // namespace

std::string_view link_command_spec(const specs_run_state& run) {
  const std::unique_ptr<const std::string>& replaced =
      run.replaced_link_command;
  return replaced ? std::string_view(*replaced) : link_command_text;
}

void set_link_command_spec(specs_run_state& run, std::string text) {
  run.replaced_link_command =
      std::make_unique<const std::string>(std::move(text));
}

void install_builtin_specs(specs_run_state& run, bool verbose) {
  named_spec_list_t& list = run.named_specs;
  if (!list.empty())
    return;
  if (verbose)
    write_standard_error(translate("Using built-in specs.\n"));
  link_builtin_specs(run);
  append_named_spec(run, "asm_cpu_spec", asm_cpu_spec_text);
  // The installed texts were made (and parsed) when the program was built.
  set_static_spec_constant(run, spec_libvelk, installed_libvelk_text);
  set_static_spec_constant(run, spec_link, installed_link_text);
}

void apply_self_spec(specs_run_state& run, std::string_view spec) {
  spec_interpreter_state& st = run.interpreter;
  run_spec_fresh(run, spec, std::nullopt);
  end_word(run);
  // What a self spec hid stays hidden for good.  Only a %< or %> run since
  // the last look can have hidden a switch: with a long command line and
  // self specs that hide nothing, the table is not walked for each.
  if (st.hide_count != st.hide_count_settled) {
    for (switch_entry& sw : run.tables.switches)
      if (has_any(sw.liveness, liveness_bits::hidden))
        sw.liveness |= liveness_bits::hidden_for_good;
    st.hide_count_settled = st.hide_count;
  }
  if (st.argument_vector.empty())
    return;

  // The words are decoded as a command line of their own; the records
  // point into this storage, which must outlive them.
  decoded_text_pool& texts = run.options->texts;
  std::vector<const char*> argv;
  argv.push_back(save_option_text(texts, ""));
  for (const std::string& word : st.argument_vector)
    argv.push_back(save_option_text(texts, word));
  argv.push_back(nullptr);
  std::vector<decoded_option> decoded = decode_argument_list(
      texts, static_cast<int>(argv.size() - 1), argv.data(), OPTF_DRIVER);

  for (std::size_t i = 1; i < decoded.size(); ++i) {
    decoded_option& d = decoded[i];
    if (d.index == OPTION_INPUT_FILE) {
      std::string_view word = d.argument ? d.argument : "";
      if (word == "-")
        fatal_error("spec-generated switch is just %<-%>");
      fatal_error("switch %qs does not start with %<-%>", std::string(word));
    }
    if (d.index == option_code("-fcompare-debug") ||
        d.index == option_code("-fcompare-debug=") ||
        d.index == option_code("-fcompare-debug-second") ||
        d.index == option_code("-o")) {
      std::vector<std::string> args;
      for (std::size_t k = 1; k < d.canonical_count; ++k)
        args.emplace_back(d.canonical[k] ? d.canonical[k] : "");
      add_switch(run.tables.switches, d.canonical[0], std::move(args), false,
                 true);
      continue;
    }
    if (run.callbacks.self_spec_option)
      run.callbacks.self_spec_option(d);
  }
}

void prepare_specs(specs_run_state& run, const spec_setup_request& request) {
  // The compilers table starts as the built-in rows.
  std::vector<compiler_record>& table = run.compilers;
  table.clear();
  table.reserve(builtin_compiler_count + 8);
  for (std::size_t i = 0; i < builtin_compiler_count; ++i)
    table.push_back(builtin_compiler(i));

  // %:include reads spec files that are neither main nor user files.
  run.spec_files.verbose = request.verbose;
  run.callbacks.read_spec_file = [](specs_run_state& reader_run,
                                    const std::string& path) {
    read_spec_file(reader_run, path, false, false);
  };

  // An install-time "specs" file in the start-file directories carries the
  // final texts (as -dumpspecs wrote them) in place of the built-in ones;
  // the one in the standard library directory is read after it.
  search_lists& lists = run.search;
  if (std::optional<std::string> main_file = find_file_in(
          run.multilib, lists.startfile, "specs", access_mode::read, true))
    read_spec_file(run, *main_file, true, false);
  else
    install_builtin_specs(run, request.verbose);
  std::string standard_specs(config::standard_exec_prefix);
  standard_specs += config::machine_only_suffix;
  standard_specs += "specs";
  if (access(standard_specs.c_str(), R_OK) == 0)
    read_spec_file(run, standard_specs, true, false);

  for (std::size_t i = 0; i < driver_self_spec_count; ++i)
    apply_self_spec(run, driver_self_spec(i));

  prefix_settings& p = run.prefixes;
  if (named_text(run, "cross_compile") == "0") {
    if (std::string_view md = named_text(run, "md_exec_prefix"); !md.empty())
      add_search_prefix(run.prefixes, lists.exec, md, "VELK");
  }
  if (!request.no_sysroot_suffix)
    set_suffix_from_spec(run, "sysroot_suffix_spec", "SYSROOT_SUFFIX_SPEC",
                         p.sysroot_suffix);
  if (p.sysroot)
    set_named_spec(run, "link",
                   prefix_sysroot_link_spec(named_text(run, "link")));
  if (!request.no_sysroot_suffix)
    set_suffix_from_spec(run, "sysroot_hdrs_suffix_spec",
                         "SYSROOT_HEADERS_SUFFIX_SPEC",
                         p.sysroot_headers_suffix);
  add_startfile_defaults(run);

  // The user's spec files, in command-line order.
  for (const std::string& name : request.user_spec_files) {
    std::optional<std::string> found = find_file_in(
        run.multilib, lists.startfile, name, access_mode::read, true);
    read_spec_file(run, found ? *found : name, false, true);
  }

  for (const named_spec& spec : run.named_specs)
    if (spec.name == "self_spec" && !spec.text.empty())
      apply_self_spec(run, std::string(spec.text));

  prepare_compare_debug(run, request.compare_debug_second);
  // From here on the exec prefix names the machine's own directory: -iprefix
  // passes it, -print-search-dirs shows it.
  if (std::optional<std::string>& exec = p.exec_prefix) {
    *exec += config::machine_suffix;
    run.interpreter.include_prefix = *exec;
  }
  validate_switches_against_specs(run);
  select_multilib(run);
}

void prepare_compare_debug(specs_run_state& run, bool compare_debug_second) {
  spec_interpreter_state& st = run.interpreter;
  if (st.compare_debug == compare_debug_pass::off)
    return;
  constexpr std::string_view self_opt = "%:compare-debug-self-opt()";
  command_tables& t = run.tables;
  switch_table first;
  if (!compare_debug_second) {
    switch_table copy = t.switches;
    apply_self_spec(run, self_opt);
    first = std::move(t.switches);
    t.switches = std::move(copy);
  }
  // The second compilation: without -o and the dependency options, with
  // its own output and the compare-debug option, never saving temporaries.
  st.compare_debug = compare_debug_pass::second;
  const bool save_temps = st.save_temps;
  st.save_temps = false;
  apply_self_spec(run, self_opt);
  st.save_temps = save_temps;
  if (!compare_debug_second) {
    run.second_switches = std::move(t.switches);
    st.compare_debug = compare_debug_pass::first;
    t.switches = std::move(first);
  }
}

void validate_switches_against_specs(specs_run_state& run) {
  mark_spec_switches_validated(run, run.compilers, link_command_spec(run));
}

} // namespace velk
