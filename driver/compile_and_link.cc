#include "driver/compile_and_link.h"

#include "diagnostics/diagnostic.h"
#include "driver/command_line.h"
#include "driver/compile_commands.h"
#include "driver/dump_names.h"
#include "driver/exit_status.h"
#include "driver/run_state.h"
#include "options/jobserver.h"
#include "specs/builtin_specs.h"
#include "specs/named_specs.h"
#include "specs/search_paths.h"
#include "specs/spec_functions.h"
#include "specs/spec_interpreter.h"
#include "specs/spec_setup.h"
#include "specs/switch_matching.h"
#include "specs/switches.h"
#include "support/environment.h"
#include "support/external_programs.h"
#include "support/files.h"
#include "support/paths.h"
#include "support/quoting.h"
#include "support/temp_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace velk {

namespace {

const compiler_record* lookup_entry(const run_state& state,
                                    const input_entry& input) {
  return find_language_entry(input.name, input.language, state.specs.compilers,
                             state.settings.preprocess_only);
}

// The index of `entry` in the compilers table.
std::optional<std::size_t> row_index(const specs_run_state& specs,
                                     const compiler_record* entry) {
  if (entry == nullptr)
    return std::nullopt;
  return static_cast<std::size_t>(entry - specs.compilers.data());
}

bool is_linker_only_language(const input_entry& input) {
  return input.language && input.language->starts_with('*');
}

// Makes `entry` the row the interpreter reads for the current input.
void use_compiler_entry(specs_run_state& specs, const compiler_record* entry) {
  spec_interpreter_state& st = specs.interpreter;
  st.compiler = row_index(specs, entry);
  st.language.clear();
  st.cpp_spec.reset();
  if (entry == nullptr)
    return;
  std::string_view key = entry->key;
  if (key.starts_with('@'))
    key.remove_prefix(1);
  st.language = std::string(key);
  if (entry->preprocessor_spec)
    st.cpp_spec = *entry->preprocessor_spec;
}

// The programs and the plug-in the link command names.
void set_link_specs(specs_run_state& specs, const char* argv0) {
  const named_spec* linker = find_named_spec(specs, "linker");
  if (linker != nullptr && linker->text == programs::linker_front_end &&
      !find_program(specs, programs::linker_front_end))
    set_static_spec(specs, spec_linker, std::string(programs::linker));
  if (!switch_in_effect(specs.tables.switches, "fno-use-linker-plugin")) {
    std::optional<std::string> path =
        find_file_in(specs.multilib, specs.search.exec, programs::linker_plugin,
                     access_mode::read, false);
    if (!path)
      fatal_error("%<-fuse-linker-plugin%>, but %s not found",
                  programs::linker_plugin);
    // Every character the spec language treats specially is escaped, so
    // the path reaches the linker as one exact argument.
    set_static_spec(specs, spec_linker_plugin_file, quote_spec_word(*path));
  }
  set_static_spec(specs, spec_lto_velk, quote_spec_word(argv0));
}

// Runs `spec` again with the second switch table and compares the final
// instruction dumps of both compilations; false when the input fails.
bool recompile_and_compare(run_state& state, std::string_view spec) {
  specs_run_state& specs = state.specs;
  spec_interpreter_state& st = specs.interpreter;
  command_tables& t = specs.tables;
  const bool verbose = verbose_requested(state);
  if (verbose)
    inform("recompiling with %<-fcompare-debug%>");
  st.compare_debug = compare_debug_pass::second;
  std::swap(t.switches, specs.second_switches);
  const int result = run_spec_command(specs, spec);
  std::swap(t.switches, specs.second_switches);
  st.compare_debug = compare_debug_pass::first;
  if (result < 0) {
    error_at_input("during %<-fcompare-debug%> recompilation");
    return false;
  }
  // The second compilation's options come from the user: one such as -E,
  // -M or -fsyntax-only makes it write no dump, another can make it write
  // the first one's.  Either way there is nothing to compare.
  const std::string option = "-fcompare-debug=" + st.compare_debug_option;
  if (!st.compare_debug_dumps[1]) {
    error_at_input("%s: %qs makes the second compilation write no dump to "
                   "compare",
                   t.current.name.c_str(), option.c_str());
    return false;
  }
  if (*st.compare_debug_dumps[1] == *st.compare_debug_dumps[0]) {
    error_at_input("%s: %qs makes both compilations write their dump to %s",
                   t.current.name.c_str(), option.c_str(),
                   st.compare_debug_dumps[0]->c_str());
    return false;
  }
  // Under -### nothing ran, so there are no dumps to compare.
  if (state.settings.print_only_count > 0)
    return true;
  if (verbose)
    inform("comparing final insns dumps");
  return compare_dump_files(t.current.name, *st.compare_debug_dumps[0],
                            *st.compare_debug_dumps[1]) == 0;
}

// Under -save-temps the kept files of an input (.ii, .s, .o...) are named
// after its stem.  Two inputs with one stem (a.cc and a.c, a.cc and
// sub/a.cc) would write the same files, and the link would take the last
// object twice and lose the first.  Every later input of a stem gets one of
// its own: the stem followed by "-2", "-3"... that no input uses.
void choose_saved_stems(command_tables& t) {
  t.saved_stems.assign(t.inputs.size(), std::string());
  std::vector<std::string> stems(t.inputs.size());
  std::set<std::string> taken;
  for (std::size_t i = 0; i < t.inputs.size(); ++i) {
    if (!t.inputs[i].compiler)
      continue;
    current_input_record record;
    record.set(t.inputs[i].name, i);
    stems[i] = record.base_name.substr(0, record.base_stem_length);
    taken.insert(stems[i]);
  }
  std::set<std::string> used;
  for (std::size_t i = 0; i < t.inputs.size(); ++i) {
    if (!t.inputs[i].compiler || used.insert(stems[i]).second)
      continue;
    for (int n = 2;; ++n) {
      std::string stem = stems[i] + "-" + std::to_string(n);
      if (!taken.contains(stem)) {
        taken.insert(stem);
        used.insert(stem);
        t.saved_stems[i] = std::move(stem);
        break;
      }
    }
  }
}

} // namespace

int compare_dump_files(const std::string& input, const std::string& first,
                       const std::string& second) {
  const std::string* names[2] = {&first, &second};
  struct stat info[2];
  for (int k = 0; k < 2; ++k) {
    if (stat(names[k]->c_str(), &info[k]) != 0 || !S_ISREG(info[k].st_mode)) {
      error_at_input("%s: could not determine length of compare-debug file %s",
                     input.c_str(), names[k]->c_str());
      return 1;
    }
  }
  if (info[0].st_size != info[1].st_size) {
    error_at_input("%s: %<-fcompare-debug%> failure (length)", input.c_str());
    return 1;
  }
  unique_fd fds[2];
  for (int k = 0; k < 2; ++k) {
    fds[k].reset(open(names[k]->c_str(), O_RDONLY | O_CLOEXEC));
    if (!fds[k]) {
      error_at_input("%s: could not open compare-debug file %s", input.c_str(),
                     names[k]->c_str());
      return 1;
    }
  }
  if (!same_contents(fds[0].get(), fds[1].get())) {
    error_at_input("%s: %<-fcompare-debug%> failure", input.c_str());
    return 1;
  }
  return 0;
}

bool prepare_inputs(run_state& state) {
  command_tables& t = state.specs.tables;
  const driver_settings& s = state.settings;
  if (static_cast<int>(t.inputs.size()) == t.added_library_count)
    fatal_error("no input files");
  if (any_errors_seen())
    return false;

  t.output_names.assign(t.inputs.size(), std::string());
  t.explicit_link.assign(t.inputs.size(), 0);

  spec_interpreter_state& st = state.specs.interpreter;
  st.combine_inputs =
      s.dump.output_name.has_value() || s.dump.whole_program_partition;
  st.compiler.reset();
  int counted = 0;
  // Each input with a compiler is one compilation and one output, whatever
  // its language; combined inputs of one row share a compilation.
  std::set<std::optional<std::size_t>> rows;
  std::size_t compilations = 0;
  for (std::size_t i = 0; i < t.inputs.size(); ++i) {
    input_entry& input = t.inputs[i];
    const compiler_record* entry = lookup_entry(state, input);
    if (entry != nullptr && !entry->combinable)
      st.combine_inputs = false;
    const std::optional<std::size_t> row = row_index(state.specs, entry);
    if (counted > 0 && row != st.compiler && input.language &&
        !is_linker_only_language(input)) {
      input.compiler = row;
    } else if (entry != nullptr) {
      input.compiler = row;
      ++counted;
      st.compiler = row;
    } else {
      t.explicit_link[i] = 1;
      input.compiler.reset();
    }
    if (input.compiler) {
      ++compilations;
      rows.insert(input.compiler);
    }
    input.compiled = false;
  }

  if (st.combine_inputs)
    compilations = rows.size();
  if (s.dump.compile_only && s.dump.output_name && compilations > 1)
    fatal_error("cannot specify %<-o%> with %<-c%>, %<-S%> or %<-E%> with "
                "multiple files");
  if (st.save_temps)
    choose_saved_stems(t);
  return true;
}

void compile_inputs(run_state& state) {
  specs_run_state& specs = state.specs;
  command_tables& t = specs.tables;
  spec_interpreter_state& st = specs.interpreter;
  for (std::size_t i = 0; i < t.inputs.size(); ++i) {
    t.current.set(t.inputs[i].name, i);
    if (t.inputs[i].compiled)
      continue;
    t.output_names[i] = t.inputs[i].name;
    const compiler_record* entry = lookup_entry(state, t.inputs[i]);
    use_compiler_entry(specs, entry);
    if (entry == nullptr) {
      t.explicit_link[i] = 1;
      continue;
    }

    bool failed = false;
    if (entry->spec.starts_with('#')) {
      const std::string language(entry->spec.substr(1));
      error_at_input("%s: %s compiler not installed on this system",
                     t.inputs[i].name.c_str(), language.c_str());
      failed = true;
    } else {
      // The spec may add inputs' outputs and mark inputs compiled.  A
      // spec file it includes may add rows, moving `entry`, but never
      // frees the text of a row.
      const std::string_view spec = entry->spec;
      st.compare_debug_dumps[0].reset();
      st.compare_debug_dumps[1].reset();
      const int result = run_spec_command(specs, spec);
      t.inputs[i].compiled = true;
      if (result < 0)
        failed = true;
      else if (st.compare_debug != compare_debug_pass::off &&
               st.compare_debug_dumps[0])
        failed = !recompile_and_compare(state, spec);
      st.compare_debug_dumps[0].reset();
      st.compare_debug_dumps[1].reset();
      note_compiled_input(state, i);
    }
    if (failed) {
      remove_failure_files();
      count_unreported_error();
    }
    forget_failure_files();
  }

  // The link derives its names from the first input that was compiled or
  // has a language of its own.
  for (std::size_t i = 0; i < t.inputs.size(); ++i) {
    const input_entry& input = t.inputs[i];
    if (input.compiler || (input.language && !is_linker_only_language(input))) {
      t.current.set(input.name, i);
      break;
    }
  }
  if (!any_errors_seen())
    t.current.index = t.inputs.size();
}

void run_link_phase(run_state& state, const char* argv0) {
  command_tables& t = state.specs.tables;
  const driver_settings& s = state.settings;
  std::size_t linker_inputs = 0;
  for (std::size_t i = 0; i < t.inputs.size(); ++i)
    if ((i < t.explicit_link.size() && t.explicit_link[i] != 0) ||
        (i < t.output_names.size() && !t.output_names[i].empty()))
      ++linker_inputs;

  adjust_dump_names_for_link(state.dumps, t.current);
  publish_dump_names(state);

  bool linker_ran = false;
  if (linker_inputs > 0 && !any_errors_seen() &&
      s.subprocess_help != subprocess_help_request::help_classes) {
    const int runs_before = state.counters.run_count;
    // A jobserver the link cannot use must not be named to it.
    const jobserver_info jobserver = jobserver_probe();
    if (!jobserver.is_active && !jobserver.skipped_makeflags.empty())
      environment().xput(jobserver.skipped_makeflags);
    if (!s.dump.compile_only) {
      set_link_specs(state.specs, argv0);
      // A failed link must not leave a broken program behind for the next
      // build to take as up to date; without -o the linker writes a.out.
      // A link run only for its help writes no program and deletes none.
      const std::string program = s.dump.output_name.value_or("a.out");
      if (names_real_file(program) && !s.help_requested &&
          !s.version_requested &&
          s.subprocess_help == subprocess_help_request::none)
        note_temp_file(program, false, true);
    }
    // Where the linker front-end finds programs and libraries.
    environment().xput_large(search_path_text(state.specs.multilib,
                                              state.specs.search.exec,
                                              "COMPILER_PATH", true, false));
    environment().xput_large(search_path_text(state.specs.multilib,
                                              state.specs.search.startfile,
                                              "LIBRARY_PATH", true, true));
    if (s.subprocess_help == subprocess_help_request::target_help) {
      std::fputs(translate("\nLinker options\n==============\n\n"), stdout);
      std::fputs(translate("Use \"-Wl,OPTION\" to pass \"OPTION\" to the "
                           "linker.\n\n"),
                 stdout);
      std::fflush(stdout);
    }
    // A link command from a spec file runs from a copy, as a spec file it
    // includes could replace it; the built-in text is constant.
    std::string_view spec = link_command_spec(state.specs);
    std::optional<std::string> copy;
    if (spec.data() != link_command_text.data())
      spec = copy.emplace(spec);
    if (run_spec_command(state.specs, spec) < 0)
      count_unreported_error();
    linker_ran = state.counters.run_count != runs_before;
  }

  if (linker_ran || any_errors_seen())
    return;
  for (std::size_t i = 0; i < t.inputs.size(); ++i) {
    const input_entry& input = t.inputs[i];
    if (i >= t.explicit_link.size() || t.explicit_link[i] == 0 ||
        is_linker_only_language(input))
      continue;
    const std::string& name = t.output_names[i];
    warning_at_input(0, "%s: linker input file unused because linking not done",
                     name.c_str());
    if (access(name.c_str(), F_OK) != 0)
      error_at_input("%s: linker input file not found: %m", name.c_str());
  }
}

} // namespace velk
