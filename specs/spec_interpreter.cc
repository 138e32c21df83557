#include "specs/spec_interpreter.h"

#include "diagnostics/diagnostic.h"
#include "specs/builtin_specs.h"
#include "specs/multilib.h"
#include "specs/named_specs.h"
#include "specs/search_paths.h"
#include "specs/spec_functions.h"
#include "specs/specs_run_state.h"
#include "specs/switch_matching.h"
#include "support/temp_files.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace velk {

namespace {

constexpr int max_named_spec_depth = 100;

int as_int(spec_result result) {
  return static_cast<int>(result);
}

// The start of a spec for a message: its first 200 bytes (never ending
// inside a UTF-8 sequence) and "..." when there is more.  A spec can be
// megabytes long.
std::string spec_excerpt(std::string_view spec) {
  constexpr std::size_t excerpt_length = 200;
  if (spec.size() <= excerpt_length)
    return std::string(spec);
  std::size_t end = excerpt_length;
  while (end > 0 && (static_cast<unsigned char>(spec[end]) & 0xC0) == 0x80)
    --end;
  return std::string(spec.substr(0, end)) + "...";
}

class nesting_guard {
public:
  nesting_guard(specs_run_state& run, std::string_view spec)
      : depth_(run.interpreter.nesting_depth) {
    int& depth = depth_;
    if (++depth > max_spec_nesting_depth) {
      depth = 0;
      fatal_error("spec %qs nests too deeply", spec_excerpt(spec));
    }
  }
  nesting_guard(const nesting_guard&) = delete;
  nesting_guard& operator=(const nesting_guard&) = delete;
  ~nesting_guard() { --depth_; }

private:
  int& depth_;
};

// Where the interpreter is: the parsed form and the sequence it walks.
struct place {
  const spec_program& program;
  const spec_sequence& sequence;

  std::string_view text() const { return program.text_of(sequence); }
  std::string_view at(std::uint32_t offset, std::uint32_t length) const {
    return {program.text + offset, length};
  }
  // The sequence's text from `offset` to its end, for a message.
  std::string rest_from(std::uint32_t offset) const {
    const std::uint32_t end = sequence.text_offset + sequence.text_length;
    return std::string(program.text + std::min(offset, end),
                       program.text + end);
  }
  // The character at `offset`, or none at the end of the sequence.
  bool at_end(std::uint32_t offset) const {
    return offset >= sequence.text_offset + sequence.text_length;
  }
};

// Whether `text` holds only ordinary characters, blanks and tabs, as most
// texts a spec function returns or the driver makes do.
bool is_plain_text(std::string_view text) {
  for (char c : text)
    if (!ordinary_chars[static_cast<unsigned char>(c)] && c != ' ' && c != '\t')
      return false;
  return true;
}

// Runs a plain text without parsing it, as do_spec_1 runs its parsed form:
// each run of ordinary characters joins the argument in progress and each
// blank or tab ends it.
spec_result run_plain_text(specs_run_state& run, std::string_view text) {
  nesting_guard guard(run, text);
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == ' ' || text[i] == '\t') {
      end_word(run);
      ++i;
      continue;
    }
    const std::size_t start = i;
    while (i < text.size() &&
           ordinary_chars[static_cast<unsigned char>(text[i])])
      ++i;
    append_literal(run, text.substr(start, i - start));
  }
  if (run.interpreter.spec_function_depth > 0)
    finish_argument(run);
  return spec_result::ok;
}

// Runs `text` as a spec of its own: the built-in texts in the form parsed
// when the program was built, a plain text as it is, any other text parsed
// now.
spec_result run_text(specs_run_state& run, std::string_view text,
                     std::optional<std::string_view> soft_match) {
  if (std::optional<builtin_form> form = find_builtin_form(text))
    return do_spec_1(run, form->program, form->sequence, soft_match);
  if (is_plain_text(text))
    return run_plain_text(run, text);
  const parsed_spec parsed(text);
  return do_spec_1(run, parsed.program(), parsed.root(), soft_match);
}

// Runs the named spec `spec` (null: an unknown name, which expands to
// nothing).
spec_result run_named_spec(specs_run_state& run, const named_spec* spec) {
  if (spec == nullptr)
    return spec_result::ok;
  spec_interpreter_state& st = run.interpreter;
  if (++st.named_spec_depth > max_named_spec_depth) {
    st.named_spec_depth = 0;
    fatal_error("spec %qs is expanded recursively more than %d levels deep",
                spec->name, max_named_spec_depth);
  }
  const bool saved_user = st.user_spec;
  st.user_spec = spec->user;
  spec_result result;
  std::optional<builtin_form> form;
  if (spec->builtin_id != named_spec::not_builtin &&
      spec->text.data() == spec->default_text.data() &&
      spec->text.size() == spec->default_text.size())
    form = builtin_spec_form(static_cast<builtin_spec_id>(spec->builtin_id));
  if (form) {
    // Still its built-in text: the form parsed when the program was built.
    result = do_spec_1(run, form->program, form->sequence, std::nullopt);
  } else if (!spec->owned_text) {
    result = run_text(run, spec->text, std::nullopt);
  } else if (is_plain_text(spec->text)) {
    // Adding words changes no spec: the text stays as it is while it runs.
    result = run_plain_text(run, spec->text);
  } else {
    // A text the driver made is parsed once and kept with the spec.  The
    // list may change while the spec runs (self specs, spec functions): the
    // parsed form, which holds a copy of the text, is held until it ends.
    if (!spec->parsed || spec->parsed->text() != spec->text)
      spec->parsed = std::make_shared<const parsed_spec>(spec->text);
    const std::shared_ptr<const parsed_spec> parsed = spec->parsed;
    result = do_spec_1(run, parsed->program(), parsed->root(), std::nullopt);
  }
  st.user_spec = saved_user;
  --st.named_spec_depth;
  return result;
}

// The fault the scanner found in an atom or a spec-function call.
[[noreturn]] void report_scan_error(scan_error error, const place& p,
                                    std::uint32_t construct_start) {
  switch (error) {
  case scan_error::ends_in_escape:
    fatal_error("braced spec %qs ends in escape", p.rest_from(construct_start));
  case scan_error::no_function_arguments:
    fatal_error("no arguments for spec function");
  case scan_error::malformed_function_name:
    fatal_error("malformed spec function name");
  case scan_error::malformed_function_arguments:
    fatal_error("malformed spec function arguments");
  case scan_error::none:
    break;
  }
  internal_error("%s", "report_scan_error");
}

// Runs sequence `arguments` of `program` into words, calls the function
// `name` with them and interprets its text in the caller's place.
// `returned_text` tells whether it gave text.
spec_result run_spec_function(specs_run_state& run, std::string_view name,
                              const spec_program& program,
                              std::uint32_t arguments,
                              std::optional<std::string_view> soft_match,
                              bool& returned_text) {
  const spec_function* function = find_spec_function(run, name);
  if (function == nullptr)
    fatal_error("unknown spec function %qs", std::string(name));

  spec_interpreter_state& st = run.interpreter;
  std::vector<std::string> words;
  {
    saved_argument saved(run);
    ++st.spec_function_depth;
    clear_command(run);
    const spec_result result = do_spec_1(run, program, arguments, soft_match);
    finish_argument(run);
    if (result == spec_result::failed)
      fatal_error("error in arguments to spec function %qs", std::string(name));
    words = std::move(st.argument_vector);
    --st.spec_function_depth;
  }

  std::optional<std::string> result = function->function(run, words);
  returned_text = result.has_value();
  if (!result)
    return spec_result::ok;
  if (run_text(run, *result, std::nullopt) == spec_result::failed)
    return spec_result::failed;
  // The result is a word (or words) of its own: what follows the call
  // starts a new argument, rather than being glued to the result's last
  // word.
  finish_argument(run);
  return spec_result::ok;
}

// --- Brace constructs ---

[[noreturn]] void invalid_brace(const place& p, std::uint32_t construct_start,
                                std::uint32_t at) {
  if (p.at_end(at))
    fatal_error("braced spec %qs is invalid at end of text",
                p.rest_from(construct_start));
  fatal_error("braced spec %qs is invalid at %qc", p.rest_from(construct_start),
              static_cast<int>(static_cast<unsigned char>(p.program.text[at])));
}

spec_result run_brace_body(specs_run_state& run, const spec_program& program,
                           std::uint32_t body, bool has_star,
                           std::string_view star_prefix) {
  // A body without %* runs once however many switches its starred atoms
  // match: one pass per switch is for %* to name each of them.
  if (!has_star)
    return do_spec_1(run, program, body, std::nullopt);
  switch_table& switches = run.tables.switches;
  // One pass for each live switch the prefix names, in table order; only
  // those are visited, not the whole table.
  auto pass = [&](std::size_t i) {
    if (i >= switches.size() || !switches[i].name.starts_with(star_prefix) ||
        !switch_is_live(switches, i, star_prefix.size()))
      return spec_result::ok;
    // A copy: the table may grow, and move, while the body runs.
    const std::string rest = switches[i].name.substr(star_prefix.size());
    if (do_spec_1(run, program, body, std::string_view(rest)) ==
        spec_result::failed)
      return spec_result::failed;
    emit_switch(run, i, true);
    run.interpreter.word.suffix_substitution.reset();
    return spec_result::ok;
  };
  const std::size_t known = switches.size();
  for (std::uint32_t i : switches_beginning_with(switches, star_prefix))
    if (pass(i) == spec_result::failed)
      return spec_result::failed;
  // Switches appended while the bodies ran come after the others, as a
  // walk of the table would find them.
  for (std::size_t i = known; i < switches.size(); ++i)
    if (pass(i) == spec_result::failed)
      return spec_result::failed;
  return spec_result::ok;
}

// Evaluates the brace construct `op` read at `p`, step by step as it was
// read; a fault of the construct is reported when its step is reached.
spec_result handle_braces(specs_run_state& run, const place& p,
                          const spec_op& op,
                          std::optional<std::string_view> soft_match) {
  const std::uint32_t construct_start = op.x;
  const current_input_record& input = run.tables.current;
  spec_interpreter_state& st = run.interpreter;
  const spec_program& program = p.program;
  const brace_step* step = program.steps + op.a;
  const brace_step* const end = step + op.b;
  auto next_step = [&]() -> const brace_step& {
    if (step == end) [[unlikely]]
      internal_error("%s", "handle_braces");
    return *step++;
  };

  bool n_way_choice = false;
  bool n_way_matched = false;
  bool ordered_set = false;

  for (;;) { // one alternative: atoms joined by "|", then ":body"
    bool disjunct_set = false;
    bool disj_matched = false;
    bool disj_starred = true;
    bool a_must_be_last = false;
    std::string_view star_prefix;

    for (;;) { // one atom
      const brace_step& atom = next_step();
      if (atom.kind == brace_step_kind::fault)
        report_scan_error(static_cast<scan_error>(atom.next), p,
                          construct_start);
      const bool negated = (atom.flags & atom_negated) != 0;
      const bool is_function = (atom.flags & atom_function) != 0;
      const bool suffix_test = (atom.flags & atom_suffix) != 0;
      const bool language_test = (atom.flags & atom_language) != 0;
      const bool starred = (atom.flags & atom_starred) != 0;
      const std::string_view word =
          is_function ? std::string_view()
          : (atom.flags & atom_word_in_pool) != 0
              ? std::string_view(program.words + atom.word_offset,
                                 atom.word_length)
              : p.at(atom.word_offset, atom.word_length);
      const int sep = atom.next;

      if (sep == '&' || sep == '}') {
        // A substitution: emit the matching switches.
        if (negated || suffix_test || language_test || is_function ||
            word.empty() || disjunct_set || n_way_choice)
          invalid_brace(p, construct_start, atom.at);
        mark_matching_switches(run, word, starred);
        if (sep == '}') {
          emit_marked_switches(run);
          return spec_result::ok;
        }
        ordered_set = true;
        continue;
      }
      if (ordered_set || (sep != '|' && sep != ':'))
        invalid_brace(p, construct_start, atom.at);

      if (word.empty() && !is_function) {
        // The "otherwise" alternative of an N-way choice.  It may end a
        // disjunction none of whose atoms matched; being no starred atom,
        // it keeps %* out of its body.
        if (sep == '|' || !n_way_choice || negated || starred || suffix_test ||
            language_test || disj_matched)
          invalid_brace(p, construct_start, atom.at);
        a_must_be_last = true;
        disj_matched = !n_way_matched;
        disj_starred = false;
      } else {
        if ((suffix_test || language_test) && starred)
          invalid_brace(p, construct_start, atom.at);
        if (!starred)
          disj_starred = false;
        // Once an alternative matched, later atoms are not tested.
        if (!disj_matched && !n_way_matched) {
          bool present;
          if (is_function) {
            if (run_spec_function(run, p.at(atom.word_offset, atom.word_length),
                                  program, atom.sequence, soft_match,
                                  present) == spec_result::failed)
              return spec_result::failed;
          } else if (suffix_test) {
            present = input.suffix == word;
          } else if (language_test) {
            present = st.language == word;
          } else {
            present = switch_matches(run.tables.switches, word, starred);
          }
          if (present != negated) {
            disj_matched = true;
            // Only a body whose atoms are all starred may use %*.
            if (starred)
              star_prefix = word;
          }
        }
      }
      if (sep == '|') {
        disjunct_set = true;
        continue;
      }
      break; // ':'
    }

    const brace_step& body = next_step();
    if ((body.flags & body_unterminated) != 0)
      fatal_error("braced spec body %qs is invalid",
                  p.rest_from(body.word_offset));
    const bool has_star = (body.flags & body_has_star) != 0;
    if (has_star && !disj_starred)
      fatal_error(
          "braced spec body %qs is invalid",
          std::string(program.text_of(program.sequences[body.sequence])));
    if (disj_matched) {
      n_way_matched = true;
      if (run_brace_body(run, program, body.sequence, has_star, star_prefix) !=
          spec_result::ok)
        return spec_result::failed;
    }
    if (body.next == '}')
      return spec_result::ok;
    // ";": another alternative follows, which the default may not have.
    if (a_must_be_last)
      invalid_brace(p, construct_start, body.at);
    n_way_choice = true;
  }
}

// --- Escapes that build file names and lists of words ---

void emit_include_options(specs_run_state& run) {
  const multilib_dirs& ml = run.multilib;
  const prefix_settings& p = run.prefixes;
  if (ml.multilib_dir)
    emit_words(run, {"-imultilib", *ml.multilib_dir});
  if (ml.multiarch_dir)
    emit_words(run, {"-imultiarch", *ml.multiarch_dir});
  if (run.interpreter.include_prefix)
    emit_words(run, {"-iprefix", *run.interpreter.include_prefix});
  if (p.sysroot && (p.sysroot_given || !p.sysroot_headers_suffix.empty()))
    emit_words(run, {"-isysroot", *p.sysroot + p.sysroot_headers_suffix});

  std::vector<std::string> fixed_dirs;
  const named_spec* headers_suffix =
      find_named_spec(run, "sysroot_hdrs_suffix_spec");
  if (headers_suffix != nullptr && !headers_suffix->text.empty()) {
    fixed_dirs.push_back("include-fixed/" + ml.multilib_dir.value_or(""));
  } else if (ml.multiarch_dir) {
    fixed_dirs.push_back("include-fixed/" + *ml.multiarch_dir);
    fixed_dirs.push_back("include-fixed");
  } else {
    fixed_dirs.push_back("include-fixed");
  }
  auto emit_system_dirs = [&run](std::string_view subdirectory) {
    walk_search_paths(
        run.multilib, run.search.include, false,
        [&](const std::string& dir) -> std::optional<std::string> {
          std::string path = dir + std::string(subdirectory);
          if (is_usable_directory(path, true))
            emit_words(run, {"-isystem", path});
          return std::nullopt;
        });
  };
  emit_system_dirs("include");
  for (const std::string& subdirectory : fixed_dirs)
    emit_system_dirs(subdirectory);
}

void emit_library_directories(specs_run_state& run) {
  walk_search_paths(
      run.multilib, run.search.startfile, true,
      [&run](const std::string& dir) -> std::optional<std::string> {
        if (!is_usable_directory(dir, true))
          return std::nullopt;
        std::string path = dir;
        while (path.size() > 1 && path.back() == '/')
          path.pop_back();
        append_literal(run, "-L");
        append_literal(run, path);
        end_word(run);
        return std::nullopt;
      });
}

// %b and %B.
void append_base_name(specs_run_state& run, bool with_suffix) {
  const spec_interpreter_state& st = run.interpreter;
  const current_input_record& input = run.tables.current;
  if (input.base_name.empty())
    internal_error("%s", "do_spec_1");
  std::string name;
  if (!st.word.output_file && st.dump_dir_length > 0)
    name = st.dump_dir.value_or("").substr(0, st.dump_dir_length);
  if (!st.word.output_file && st.output_base && !st.output_base->empty())
    name += *st.output_base;
  else
    name +=
        st.word.output_file ? input_stem(run.tables) : saved_stem(run.tables);
  if (st.compare_debug == compare_debug_pass::second)
    name += ".gk";
  if (with_suffix && input.base_stem_length < input.base_name.size())
    name += std::string_view(input.base_name)
                .substr(input.base_stem_length)
                .substr(0, input.base_length - input.base_stem_length);
  append_literal(run, as_file_argument(run.interpreter.word, std::move(name)));
}

// %i: the current input, or under combining every input of its record.
void append_inputs(specs_run_state& run) {
  const spec_interpreter_state& st = run.interpreter;
  if (!st.combine_inputs) {
    append_literal(run, run.tables.current.name);
    return;
  }
  const bool opened = open_response_group(run);
  for (input_entry& input : run.tables.inputs) {
    if (input.language && input.language->starts_with("*"))
      continue;
    if (input.compiler != st.compiler)
      continue;
    push_argument(run, input.name, delete_mark::keep, false);
    input.compiled = true;
  }
  if (opened)
    close_response_group(run);
}

void append_outputs(specs_run_state& run) {
  const bool opened = open_response_group(run);
  for (const std::string& output : run.tables.output_names)
    if (!output.empty())
      push_argument(run, output, delete_mark::keep, false);
  if (opened)
    close_response_group(run);
}

// --- The escape families of do_spec_1 ---

// A newline: the command group is finished and runs, unless it ends in
// "|" under -pipe, which joins it to the next.
spec_result end_line(specs_run_state& run) {
  spec_interpreter_state& st = run.interpreter;
  finish_argument(run);
  if (!st.argument_vector.empty() && st.argument_vector.back() == "|") {
    if (st.use_pipes) {
      st.word.piped_input = true;
      return spec_result::ok;
    }
    st.argument_vector.pop_back();
  }
  return static_cast<spec_result>(end_command_group(run));
}

// %% %" %d %s %T %w %O %M %R: marks of the word in progress, or text that
// goes into it.
void mark_word(specs_run_state& run, char letter) {
  spec_interpreter_state& st = run.interpreter;
  switch (letter) {
  case '%':
    st.word.text += '%'; // not a word by itself
    break;
  case '"':
    finish_argument(run);
    append_literal(run, "");
    finish_argument(run);
    break;
  case 'd':
    st.word.deletion = delete_mark::requested;
    break;
  case 's':
    st.word.library_file = true;
    break;
  case 'T':
    st.word.linker_script = true;
    break;
  case 'w':
    st.word.output_file = true;
    break;
  case 'O':
    append_literal(run, ".o");
    break;
  case 'M': {
    const std::optional<std::string>& dir = run.multilib.os_dir;
    st.word.text += dir ? *dir : std::string("."); // not a word by itself
    break;
  }
  case 'R': {
    const prefix_settings& p = run.prefixes;
    if (p.sysroot)
      st.word.text += *p.sysroot + p.sysroot_suffix; // not a word by itself
    break;
  }
  default:
    internal_error("%s", "mark_word");
  }
}

// %b %B %i %o %D %I %V.
void emit_file_names(specs_run_state& run, char letter) {
  switch (letter) {
  case 'b':
  case 'B':
    append_base_name(run, letter == 'B');
    break;
  case 'i':
    append_inputs(run);
    break;
  case 'o':
    append_outputs(run);
    break;
  case 'D':
    emit_library_directories(run);
    break;
  case 'I':
    emit_include_options(run);
    break;
  case 'V': {
    std::vector<std::string>& outputs = run.tables.output_names;
    if (run.tables.current.index < outputs.size())
      outputs[run.tables.current.index].clear();
    break;
  }
  default:
    internal_error("%s", "emit_file_names");
  }
}

// %X %Y %Z: the options collected for the linker, assembler and
// preprocessor.
void emit_collected(specs_run_state& run, char letter) {
  const spec_interpreter_state& st = run.interpreter;
  emit_words(run, letter == 'X'   ? st.linker_args
                  : letter == 'Y' ? st.assembler_args
                                  : st.preprocessor_args);
}

// %x{option}: adds the option for the linker once.  An option it already
// has ends the spec.
std::optional<spec_result> add_linker_option(specs_run_state& run,
                                             std::string_view option) {
  spec_interpreter_state& st = run.interpreter;
  for (const std::string& existing : st.linker_args)
    if (existing == option)
      return spec_result::ok;
  st.linker_args.emplace_back(option);
  return std::nullopt;
}

// %1 %2 %A %a %E %G %L %l %S %C: the named spec the letter stands for.
spec_result expand_letter_spec(specs_run_state& run, char letter) {
  const spec_interpreter_state& st = run.interpreter;
  if (letter == 'C' && st.cpp_spec)
    return run_text(run, *st.cpp_spec, std::nullopt);
  const builtin_spec_id id = letter == 'C'   ? spec_cpp
                             : letter == '1' ? spec_tarn1
                             : letter == '2' ? spec_tarn1xx
                             : letter == 'A' ? spec_asm_final
                             : letter == 'a' ? spec_asm
                             : letter == 'E' ? spec_endfile
                             : letter == 'G' ? spec_libvelk
                             : letter == 'L' ? spec_lib
                             : letter == 'l' ? spec_link
                                             : spec_startfile;
  return run_named_spec(run, find_named_spec(run, id));
}

// %{ %@{ %W{: the construct, in a response-file group for %@, its last
// word a file to delete for %W.
spec_result run_braces(specs_run_state& run, const place& p, const spec_op& op,
                       std::optional<std::string_view> soft_match) {
  spec_interpreter_state& st = run.interpreter;
  if (op.letter == '@') {
    const bool opened = open_response_group(run);
    if (handle_braces(run, p, op, soft_match) == spec_result::failed) {
      // The group is abandoned with its spec; a later one may open.
      abandon_response_group(run);
      return spec_result::failed;
    }
    if (opened)
      close_response_group(run);
    return spec_result::ok;
  }
  if (op.letter != 'W')
    return handle_braces(run, p, op, soft_match);
  const std::size_t before = st.in_response_file
                                 ? st.response_argument_vector.size()
                                 : st.argument_vector.size();
  if (handle_braces(run, p, op, soft_match) == spec_result::failed)
    return spec_result::failed;
  finish_argument(run);
  const std::vector<std::string>& pushed =
      st.in_response_file ? st.response_argument_vector : st.argument_vector;
  if (pushed.size() > before)
    note_temp_file(pushed.back(), false, true);
  return spec_result::ok;
}

// The keys of the switch names of the table, brought up to date with the
// switches appended since the last call.
[[gnu::noinline]] std::uint64_t
refresh_switch_keys(spec_interpreter_state& st, const switch_table& switches) {
  if (st.switch_keys_stamp != switches.stamp() ||
      st.switch_keys_seen > switches.size()) {
    st.switch_keys_stamp = switches.stamp();
    st.switch_keys = 0;
    st.switch_keys_seen = 0;
  }
  // Hashing the names costs more than passing constructs over saves once
  // there are thousands of switches (about 14 instructions a switch,
  // against some 50,000 for a whole compile and link): such a table counts
  // as having every key, and every construct is evaluated in full.
  constexpr std::size_t most_switches_hashed = 1024;
  if (switches.size() > most_switches_hashed) {
    st.switch_keys = ~std::uint64_t{0};
    st.switch_keys_seen = switches.size();
    return st.switch_keys;
  }
  // A long command line repeats a few beginnings ("-D" and its macro,
  // "-I"...) many times: only a change of beginning is hashed.
  std::uint64_t keys = st.switch_keys;
  std::uint16_t last = 0; // no name begins with a NUL
  for (auto it =
           switches.begin() + static_cast<std::ptrdiff_t>(st.switch_keys_seen);
       it != switches.end(); ++it) {
    if (it->name.empty())
      continue;
    // The first two characters, read at once; a name of one is followed
    // by its terminating NUL, which its key has as its second character.
    std::uint16_t beginning;
    std::memcpy(&beginning, it->name.c_str(), sizeof beginning);
    if (beginning != last || it->name[0] == '\0') {
      last = beginning;
      keys |= switch_name_keys(it->name);
    }
  }
  st.switch_keys = keys;
  st.switch_keys_seen = switches.size();
  return st.switch_keys;
}

// Whether no atom of the construct of `op` can name a switch: it has only
// switch atoms, and no switch has a key of theirs.  Then the construct
// tests no switch and decides no switch's liveness; what it does is known.
bool construct_names_no_switch(specs_run_state& run, const spec_op& op) {
  if (op.atom_keys == 0)
    return false;
  spec_interpreter_state& st = run.interpreter;
  const switch_table& switches = run.tables.switches;
  const std::uint64_t present = st.switch_keys_stamp == switches.stamp() &&
                                        st.switch_keys_seen == switches.size()
                                    ? st.switch_keys
                                    : refresh_switch_keys(st, switches);
  return (op.atom_keys & present) == 0 && st.marked_switches.empty();
}

// %* with the part of the switch that a starred atom matched.
void substitute_star(specs_run_state& run, const spec_op& op,
                     std::optional<std::string_view> soft_match) {
  if (!soft_match) {
    error_at_input(
        "spec failure: %<%%*%> has not been initialized by pattern match");
    return;
  }
  if (!soft_match->empty())
    append_literal(run, *soft_match);
  // A blank follows the substitution only at the end of a body.
  if ((op.flags & op_end_word) != 0)
    end_word(run);
}

// The faults of a text, as the interpreter comes to them.
[[noreturn]] void report_fault(const place& p, const spec_op& op) {
  const std::string spec(p.text());
  switch (op.kind) {
  case spec_op_kind::ends_in_percent:
    fatal_error("spec %qs invalid", spec);
  case spec_op_kind::missing_brace:
    switch (op.letter) {
    case '@':
      fatal_error("spec %qs has invalid %<%%@%c%>", spec,
                  static_cast<int>(op.x));
    case 'W':
      fatal_error("spec %qs has invalid %<%%W%c%>", spec,
                  static_cast<int>(op.x));
    default:
      fatal_error("spec %qs has invalid %<%%x%c%>", spec,
                  static_cast<int>(op.x));
    }
  case spec_op_kind::unclosed_option:
    fatal_error("spec %qs has %<%%x{%> without its closing %<}%>", spec);
  default:
    report_scan_error(static_cast<scan_error>(op.x), p, 0);
  }
}

// The operations other than text, blanks and braces, kept out of
// do_spec_1 so that its loop over the common ones stays small.  Returns
// what do_spec_1 returns when it stops at `op`, none when it goes on.
[[gnu::noinline]] std::optional<spec_result>
run_op(specs_run_state& run, const place& p, const spec_op& op,
       std::optional<std::string_view> soft_match) {
  spec_interpreter_state& st = run.interpreter;
  const spec_program& program = p.program;
  spec_result result = spec_result::ok;
  switch (op.kind) {
  case spec_op_kind::newline:
    result = end_line(run);
    break;
  case spec_op_kind::pipe:
    finish_argument(run);
    append_literal(run, "|");
    break;
  case spec_op_kind::word_mark:
    mark_word(run, op.letter);
    break;
  case spec_op_kind::file_names:
    emit_file_names(run, op.letter);
    break;
  case spec_op_kind::collected:
    emit_collected(run, op.letter);
    break;
  case spec_op_kind::temporary_name:
    temporary_name_escape(run,
                          {op.letter, p.at(op.a, op.b),
                           (op.flags & op_object_suffix) != 0,
                           static_cast<int>(op.x)},
                          p.text());
    break;
  case spec_op_kind::linker_option:
    if (std::optional<spec_result> stop =
            add_linker_option(run, p.at(op.a, op.b)))
      return *stop;
    break;
  case spec_op_kind::named_spec:
    result = run_named_spec(
        run, op.x != 0
                 ? find_named_spec(run, static_cast<builtin_spec_id>(op.x - 1))
                 : find_named_spec(run, p.at(op.a, op.b)));
    break;
  case spec_op_kind::letter_spec:
    result = expand_letter_spec(run, op.letter);
    break;
  case spec_op_kind::function_call: {
    bool returned_text = false;
    if (run_spec_function(run, p.at(op.a, op.b), program, op.x, soft_match,
                          returned_text) == spec_result::failed)
      return spec_result::failed;
    break;
  }
  case spec_op_kind::hide:
    ++run.interpreter.hide_count;
    hide_switches(run.tables.switches, p.at(op.a, op.b),
                  (op.flags & op_starred) != 0, op.letter == '>');
    break;
  case spec_op_kind::star:
    substitute_star(run, op, soft_match);
    break;
  case spec_op_kind::suffix:
    st.word.suffix_substitution = "." + std::string(p.at(op.a, op.b));
    break;
  case spec_op_kind::error_message: {
    const std::string message(p.at(op.a, op.b));
    error_at_input("%s", translate(message.c_str()));
    return spec_result::failed;
  }
  case spec_op_kind::notice: {
    const std::string message(p.at(op.a, op.b));
    inform("%s", translate(message.c_str()));
    break;
  }
  case spec_op_kind::unknown_escape:
    error_at_input("spec failure: unrecognized spec option %qc",
                   static_cast<int>(static_cast<unsigned char>(op.letter)));
    break;
  case spec_op_kind::ends_in_percent:
  case spec_op_kind::missing_brace:
  case spec_op_kind::unclosed_option:
  case spec_op_kind::bad_function_call:
    report_fault(p, op);
  case spec_op_kind::literal:
  case spec_op_kind::blank:
  case spec_op_kind::braces:
    internal_error("%s", "run_op");
  }
  if (result != spec_result::ok)
    return result;
  return std::nullopt;
}

} // namespace

spec_result do_spec_1(specs_run_state& run, const spec_program& program,
                      std::uint32_t sequence,
                      std::optional<std::string_view> soft_match) {
  const spec_sequence& s = program.sequences[sequence];
  const place p{program, s};
  spec_interpreter_state& st = run.interpreter;
  nesting_guard guard(run, p.text());
  const spec_op* const end = program.ops + s.first_op + s.op_count;
  for (const spec_op* op = program.ops + s.first_op; op != end; ++op) {
    switch (op->kind) {
    case spec_op_kind::literal:
      // A whole word, the most common piece of a spec, goes straight into
      // the command rather than through the word in progress.
      if (op + 1 != end && op[1].kind == spec_op_kind::blank &&
          st.word.fresh()) {
        push_word(run, p.at(op->a, op->b));
        ++op; // the blank, which would find no word to end
        break;
      }
      append_literal(run, p.at(op->a, op->b));
      break;
    case spec_op_kind::blank:
      end_word(run);
      break;
    case spec_op_kind::braces:
      if (construct_names_no_switch(run, *op)) {
        // Only the body chosen when the parse read it, if any, runs.
        if (op->quiet_body != 0 && do_spec_1(run, program, op->quiet_body - 1,
                                             std::nullopt) != spec_result::ok)
          return spec_result::failed;
        break;
      }
      if (run_braces(run, p, *op, soft_match) == spec_result::failed)
        return spec_result::failed;
      break;
    default:
      if (std::optional<spec_result> stop = run_op(run, p, *op, soft_match))
        return *stop;
      break;
    }
  }
  if (st.spec_function_depth > 0)
    finish_argument(run);
  return spec_result::ok;
}

namespace {

spec_result run_fresh(specs_run_state& run, std::string_view spec,
                      std::optional<std::string_view> soft_match) {
  clear_command(run);
  const spec_result result = run_text(run, spec, soft_match);
  finish_argument(run);
  return result;
}

} // namespace

int run_spec_fresh(specs_run_state& run, std::string_view spec,
                   std::optional<std::string_view> soft_match) {
  return as_int(run_fresh(run, spec, soft_match));
}

std::vector<std::string> expand_spec_words(specs_run_state& run,
                                           std::string_view spec) {
  saved_argument saved(run);
  run_fresh(run, spec, std::nullopt);
  return std::move(run.interpreter.argument_vector);
}

int run_spec_command(specs_run_state& run, std::string_view spec) {
  spec_interpreter_state& st = run.interpreter;
  if (const spec_result result = run_fresh(run, spec, std::nullopt);
      result != spec_result::ok)
    return as_int(result);
  if (!st.argument_vector.empty() && st.argument_vector.back() == "|")
    st.argument_vector.pop_back();
  return run_command_group(run);
}

} // namespace velk
