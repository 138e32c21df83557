#include "specs/spec_interpreter.h"

#include "diagnostics/diagnostic.h"
#include "specs/builtin_specs.h"
#include "specs/multilib.h"
#include "specs/named_specs.h"
#include "specs/search_paths.h"
#include "specs/spec_functions.h"
#include "specs/spec_scanner.h"
#include "specs/specs_run_state.h"
#include "specs/switch_matching.h"
#include "support/temp_files.h"

#include <algorithm>
#include <functional>

namespace velk {

namespace {

// Specs nest through %(name), braces and spec-function results; a spec that
// names itself would otherwise recurse until the stack runs out.
constexpr int max_nesting_depth = 200;
constexpr int max_named_spec_depth = 100;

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
  explicit nesting_guard(std::string_view spec) {
    int& depth = specs_run().interpreter.nesting_depth;
    if (++depth > max_nesting_depth) {
      depth = 0;
      fatal_error("spec %qs nests too deeply", spec_excerpt(spec));
    }
  }
  nesting_guard(const nesting_guard&) = delete;
  nesting_guard& operator=(const nesting_guard&) = delete;
  ~nesting_guard() { --specs_run().interpreter.nesting_depth; }
};

// Runs the named spec `name` if one is defined; unknown names expand to
// nothing.
int run_named_spec(std::string_view name) {
  const named_spec* spec = find_named_spec(name);
  if (spec == nullptr)
    return 0;
  spec_interpreter_state& st = specs_run().interpreter;
  if (++st.named_spec_depth > max_named_spec_depth) {
    st.named_spec_depth = 0;
    fatal_error("spec %qs is expanded recursively more than %d levels deep",
                std::string(name), max_named_spec_depth);
  }
  // The list may change while the spec runs (self specs, spec functions):
  // a text the driver made is run from a copy; built-in texts are constant.
  std::string copy;
  std::string_view text = spec->text;
  if (spec->owned_text) {
    copy = std::string(text);
    text = copy;
  }
  const bool saved_user = st.user_spec;
  st.user_spec = spec->user;
  int result = do_spec_1(text, false, std::nullopt);
  st.user_spec = saved_user;
  --st.named_spec_depth;
  return result;
}

// Reports what the scanner found wrong where it stopped at `c`; the brace
// construct being read, if any, starts at `construct_start`.
[[noreturn]] void report_scan_error(scan_error error, const cursor& c,
                                    std::size_t construct_start) {
  switch (error) {
  case scan_error::ends_in_escape:
    fatal_error("braced spec %qs ends in escape", c.rest_from(construct_start));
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

void check(scan_error error, const cursor& c, std::size_t construct_start) {
  if (error != scan_error::none) [[unlikely]]
    report_scan_error(error, c, construct_start);
}

// Calls the function and interprets its text in the caller's place.
// Returns -1 on failure; `returned_text` tells whether it gave text.
int run_spec_function(const spec_function_call& call,
                      std::optional<std::string_view> soft_match,
                      bool& returned_text) {
  const spec_function* function = find_spec_function(call.name);
  if (function == nullptr)
    fatal_error("unknown spec function %qs", std::string(call.name));

  spec_interpreter_state& st = specs_run().interpreter;
  std::vector<std::string> words;
  {
    saved_argument saved;
    ++st.spec_function_depth;
    if (run_spec_fresh(call.arguments, soft_match) < 0)
      fatal_error("error in arguments to spec function %qs",
                  std::string(call.name));
    words = std::move(st.argument_vector);
    --st.spec_function_depth;
  }

  std::optional<std::string> result = function->function(words);
  returned_text = result.has_value();
  if (!result)
    return 0;
  if (do_spec_1(*result, false, std::nullopt) < 0)
    return -1;
  // The result is a word (or words) of its own: what follows the call
  // starts a new argument, rather than being glued to the result's last
  // word.
  finish_argument();
  return 0;
}

// --- Brace constructs ---

[[noreturn]] void invalid_brace(const cursor& c, std::size_t construct_start) {
  if (c.at_end())
    fatal_error("braced spec %qs is invalid at end of text",
                c.rest_from(construct_start));
  fatal_error("braced spec %qs is invalid at %qc", c.rest_from(construct_start),
              c.peek());
}

// Makes `extents`, if given, those of the body now running while it
// lives.
class running_body_scope {
public:
  explicit running_body_scope(const brace_extents* extents)
      : running_(specs_run().interpreter.running_body_extents),
        saved_(running_) {
    if (extents != nullptr)
      running_ = extents;
  }
  running_body_scope(const running_body_scope&) = delete;
  running_body_scope& operator=(const running_body_scope&) = delete;
  ~running_body_scope() { running_ = saved_; }

private:
  const brace_extents*& running_;
  const brace_extents* saved_;
};

std::string_view without_trailing_blanks(std::string_view body) {
  while (!body.empty() && is_blank(body.back()))
    body.remove_suffix(1);
  return body;
}

// Finds the body after ":" up to ";" or "}" at the construct's level.
// Returns the body without trailing blanks and whether it holds %* at its
// own level; `c` ends at the ";" or "}".  The extents of nested constructs
// are recorded in `found` (when given and not yet known) for the body to
// use while it runs.
std::string_view read_brace_body(cursor& c, bool& has_star,
                                 brace_extents* found) {
  const std::size_t start = c.pos;
  const char* const end = c.text.data() + c.text.size();
  // The bodies of the built-in texts were found when the program was built;
  // a body that runs past the end of the text in hand is read to report it.
  if (std::optional<builtin_body> b =
          builtin_brace_body(c.text.data() + std::min(start, c.text.size()));
      b && std::less<const char*>()(b->end, end)) {
    has_star = b->has_star;
    c.pos = static_cast<std::size_t>(b->end - c.text.data());
    return without_trailing_blanks(c.text.substr(start, c.pos - start));
  }
  const brace_extents* running = specs_run().interpreter.running_body_extents;
  const brace_extents* known =
      running != nullptr && running->covers(c.text) ? running : nullptr;
  if (known != nullptr)
    found = nullptr;
  const std::size_t close =
      scan_brace_body(c.text, start, has_star, known, found);
  if (close == std::string_view::npos) {
    c.pos = c.text.size();
    fatal_error("braced spec body %qs is invalid", c.rest_from(start));
  }
  c.pos = close;
  return without_trailing_blanks(c.text.substr(start, c.pos - start));
}

int run_brace_body(std::string_view body, bool has_star,
                   std::string_view star_prefix) {
  // A body without %* runs once however many switches its starred atoms
  // match: one pass per switch is for %* to name each of them.
  if (!has_star)
    return do_spec_1(body, false, std::nullopt);
  specs_run_state& run = specs_run();
  switch_table& switches = run.tables.switches;
  for (std::size_t i = 0; i < switches.size(); ++i) {
    // A copy: the table may grow while the body runs.
    const std::string name = switches[i].name;
    if (!name.starts_with(star_prefix) ||
        !switch_is_live(i, star_prefix.size()))
      continue;
    std::string rest = name.substr(star_prefix.size());
    if (do_spec_1(body, false, std::string_view(rest)) < 0)
      return -1;
    emit_switch(i, true);
    run.interpreter.word.suffix_substitution.reset();
  }
  return 0;
}

// Evaluates the construct after "%{"; `c` ends after its "}".  Returns -1
// when a body or a spec function failed.
int handle_braces(cursor& c, std::optional<std::string_view> soft_match) {
  const std::size_t construct_start = c.pos;
  specs_run_state& run = specs_run();
  const current_input_record& input = run.tables.current;
  spec_interpreter_state& st = run.interpreter;

  bool n_way_choice = false;
  bool n_way_matched = false;
  bool ordered_set = false;
  // The atom being read, kept for the whole construct so that the storage
  // of its buffers is reused.
  brace_atom atom;

  for (;;) { // one alternative: atoms joined by "|", then ":body"
    bool disjunct_set = false;
    bool disj_matched = false;
    bool disj_starred = true;
    bool a_must_be_last = false;
    std::string star_prefix;

    int sep;
    for (;;) { // one atom
      check(read_brace_atom(c, atom), c, construct_start);
      const bool negated = atom.negated;
      const bool is_function = atom.is_function;
      const bool suffix_test = atom.suffix_test;
      const bool language_test = atom.language_test;
      const bool starred = atom.starred;
      const std::string_view word = atom.word;
      sep = c.peek();

      if (sep == '&' || sep == '}') {
        // A substitution: emit the matching switches.
        if (negated || suffix_test || language_test || is_function ||
            word.empty() || disjunct_set || n_way_choice)
          invalid_brace(c, construct_start);
        mark_matching_switches(word, starred);
        ++c.pos;
        if (sep == '}') {
          emit_marked_switches();
          return 0;
        }
        ordered_set = true;
        continue;
      }
      if (ordered_set || (sep != '|' && sep != ':'))
        invalid_brace(c, construct_start);

      if (word.empty() && !is_function) {
        // The "otherwise" alternative of an N-way choice.  It may end a
        // disjunction none of whose atoms matched; being no starred atom,
        // it keeps %* out of its body.
        if (sep == '|' || !n_way_choice || negated || starred || suffix_test ||
            language_test || disj_matched)
          invalid_brace(c, construct_start);
        a_must_be_last = true;
        disj_matched = !n_way_matched;
        disj_starred = false;
      } else {
        if ((suffix_test || language_test) && starred)
          invalid_brace(c, construct_start);
        if (!starred)
          disj_starred = false;
        // Once an alternative matched, later atoms are not tested.
        if (!disj_matched && !n_way_matched) {
          bool present;
          if (is_function) {
            if (run_spec_function(atom.call, soft_match, present) < 0)
              return -1;
          } else if (suffix_test) {
            present = input.suffix == word;
          } else if (language_test) {
            present = st.language == word;
          } else {
            present = switch_matches(word, starred);
          }
          if (present != negated) {
            disj_matched = true;
            // Only a body whose atoms are all starred may use %*.
            if (starred)
              star_prefix = word;
          }
        }
      }
      ++c.pos;
      if (sep == '|') {
        disjunct_set = true;
        continue;
      }
      break; // ':'
    }

    bool has_star = false;
    brace_extents extents;
    std::string_view body =
        read_brace_body(c, has_star, disj_matched ? &extents : nullptr);
    if (has_star && !disj_starred)
      fatal_error("braced spec body %qs is invalid", std::string(body));
    if (disj_matched) {
      n_way_matched = true;
      running_body_scope scope(extents.begin != nullptr ? &extents : nullptr);
      if (run_brace_body(body, has_star, star_prefix) != 0)
        return -1;
    }
    if (c.peek() == '}') {
      ++c.pos;
      return 0;
    }
    // ";": another alternative follows, which the default may not have.
    if (a_must_be_last)
      invalid_brace(c, construct_start);
    ++c.pos;
    n_way_choice = true;
  }
}

// --- Escapes whose braces are required (%@{ %W{ %x{) ---

void require_brace(const cursor& c, std::string_view spec, char escape) {
  if (c.peek() == '{')
    return;
  const int ch = c.at_end() ? 0 : c.peek();
  switch (escape) {
  case '@':
    fatal_error("spec %qs has invalid %<%%@%c%>", std::string(spec), ch);
  case 'W':
    fatal_error("spec %qs has invalid %<%%W%c%>", std::string(spec), ch);
  default:
    fatal_error("spec %qs has invalid %<%%x%c%>", std::string(spec), ch);
  }
}

void emit_include_options() {
  const specs_run_state& run = specs_run();
  const multilib_dirs& ml = run.multilib;
  const prefix_settings& p = run.prefixes;
  if (ml.multilib_dir)
    emit_words({"-imultilib", *ml.multilib_dir});
  if (ml.multiarch_dir)
    emit_words({"-imultiarch", *ml.multiarch_dir});
  if (run.interpreter.include_prefix)
    emit_words({"-iprefix", *run.interpreter.include_prefix});
  if (p.sysroot && (p.sysroot_given || !p.sysroot_headers_suffix.empty()))
    emit_words({"-isysroot", *p.sysroot + p.sysroot_headers_suffix});

  std::vector<std::string> fixed_dirs;
  const named_spec* headers_suffix =
      find_named_spec("sysroot_hdrs_suffix_spec");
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
        run.search.include, false,
        [&](const std::string& dir) -> std::optional<std::string> {
          std::string path = dir + std::string(subdirectory);
          if (is_usable_directory(path, true))
            emit_words({"-isystem", path});
          return std::nullopt;
        });
  };
  emit_system_dirs("include");
  for (const std::string& subdirectory : fixed_dirs)
    emit_system_dirs(subdirectory);
}

void emit_library_directories() {
  walk_search_paths(specs_run().search.startfile, true,
                    [](const std::string& dir) -> std::optional<std::string> {
                      if (!is_usable_directory(dir, true))
                        return std::nullopt;
                      std::string path = dir;
                      while (path.size() > 1 && path.back() == '/')
                        path.pop_back();
                      append_literal("-L");
                      append_literal(path);
                      end_word();
                      return std::nullopt;
                    });
}

// %b and %B.
void append_base_name(bool with_suffix) {
  const specs_run_state& run = specs_run();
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
    name += st.word.output_file ? input_stem() : saved_stem();
  if (st.compare_debug == compare_debug_pass::second)
    name += ".gk";
  if (with_suffix && input.base_stem_length < input.base_name.size())
    name += std::string_view(input.base_name)
                .substr(input.base_stem_length)
                .substr(0, input.base_length - input.base_stem_length);
  append_literal(as_file_argument(std::move(name)));
}

// %i: the current input, or under combining every input of its record.
void append_inputs() {
  specs_run_state& run = specs_run();
  const spec_interpreter_state& st = run.interpreter;
  if (!st.combine_inputs) {
    append_literal(run.tables.current.name);
    return;
  }
  const bool opened = open_response_group();
  for (input_entry& input : run.tables.inputs) {
    if (input.language && input.language->starts_with("*"))
      continue;
    if (input.compiler != st.compiler)
      continue;
    push_argument(input.name, delete_mark::keep, false);
    input.compiled = true;
  }
  if (opened)
    close_response_group();
}

void append_outputs() {
  const bool opened = open_response_group();
  for (const std::string& output : specs_run().tables.output_names)
    if (!output.empty())
      push_argument(output, delete_mark::keep, false);
  if (opened)
    close_response_group();
}

// The text of %e and %n: up to the newline.
std::string read_message(cursor& c) {
  const std::size_t start = c.pos;
  while (!c.at_end() && c.peek() != '\n')
    ++c.pos;
  return std::string(c.text.substr(start, c.pos - start));
}

} // namespace

int do_spec_1(std::string_view spec, bool in_switch,
              std::optional<std::string_view> soft_match) {
  if (in_switch) {
    // Switch names, arguments and file names: every character literal;
    // an empty one still makes a word.
    append_literal(spec);
    return 0;
  }
  specs_run_state& run = specs_run();
  spec_interpreter_state& st = run.interpreter;
  nesting_guard guard(spec);
  cursor c{spec, 0};
  while (!c.at_end()) {
    const int ch = c.peek();
    ++c.pos;
    switch (ch) {
    case '\n': {
      finish_argument();
      if (!st.argument_vector.empty() && st.argument_vector.back() == "|") {
        if (st.use_pipes) {
          st.word.piped_input = true;
          continue;
        }
        st.argument_vector.pop_back();
      }
      if (int status = end_command_group())
        return status;
      continue;
    }
    case '|':
      finish_argument();
      append_literal("|");
      continue;
    case ' ':
    case '\t':
      end_word();
      continue;
    case '\\':
      // The next character is literal; a "\" at the end stands for itself.
      if (c.at_end()) {
        append_literal("\\");
      } else {
        append_literal(c.text.substr(c.pos, 1));
        ++c.pos;
      }
      continue;
    case '%':
      break;
    default: {
      // A run of ordinary characters goes into the argument at once.
      const std::size_t run_start = c.pos - 1;
      c.skip_run(ordinary_chars);
      append_literal(spec.substr(run_start, c.pos - run_start));
      continue;
    }
    }

    // An escape.
    if (c.at_end())
      fatal_error("spec %qs invalid", std::string(spec));
    const int escape = c.peek();
    switch (escape) {
    case '%':
      ++c.pos;
      st.word.text += '%'; // not a word by itself
      break;
    case '"':
      ++c.pos;
      finish_argument();
      append_literal("");
      finish_argument();
      break;
    case '(': {
      ++c.pos;
      const std::size_t start = c.pos;
      while (!c.at_end() && c.peek() != ')')
        ++c.pos;
      std::string_view name = c.text.substr(start, c.pos - start);
      if (!c.at_end())
        ++c.pos;
      if (int status = run_named_spec(name))
        return status;
      break;
    }
    case '*':
      ++c.pos;
      if (!soft_match) {
        error_at_input(
            "spec failure: %<%%*%> has not been initialized by pattern match");
        break;
      }
      if (!soft_match->empty())
        append_literal(*soft_match);
      // A blank follows the substitution only at the end of a body.
      if (c.at_end() || c.peek() == '}')
        end_word();
      break;
    case '.': {
      ++c.pos;
      const std::size_t start = c.pos;
      while (!c.at_end() && c.peek() != '%' && c.peek() != ' ')
        ++c.pos;
      st.word.suffix_substitution =
          "." + std::string(c.text.substr(start, c.pos - start));
      break;
    }
    case '1':
    case '2':
    case 'A':
    case 'a':
    case 'E':
    case 'G':
    case 'L':
    case 'l':
    case 'S': {
      ++c.pos;
      const char* name = escape == '1'   ? "tarn1"
                         : escape == '2' ? "tarn1xx"
                         : escape == 'A' ? "asm_final"
                         : escape == 'a' ? "asm"
                         : escape == 'E' ? "endfile"
                         : escape == 'G' ? "libvelk"
                         : escape == 'L' ? "lib"
                         : escape == 'l' ? "link"
                                         : "startfile";
      if (int status = run_named_spec(name))
        return status;
      break;
    }
    case ':': {
      ++c.pos;
      spec_function_call call;
      check(read_spec_function_call(c, call), c, c.pos);
      bool returned_text = false;
      if (run_spec_function(call, soft_match, returned_text) < 0)
        return -1;
      break;
    }
    case '<':
    case '>': {
      ++c.pos;
      const hide_pattern pattern = read_hide_pattern(c);
      hide_switches(pattern.prefix_or_name, pattern.starred, escape == '>');
      break;
    }
    case '@': {
      ++c.pos;
      require_brace(c, spec, '@');
      ++c.pos;
      const bool opened = open_response_group();
      if (handle_braces(c, soft_match) < 0) {
        // The group is abandoned with its spec; a later one may open.
        abandon_response_group();
        return -1;
      }
      if (opened)
        close_response_group();
      break;
    }
    case 'B':
    case 'b':
      ++c.pos;
      append_base_name(escape == 'B');
      break;
    case 'C': {
      ++c.pos;
      int status = st.cpp_spec ? do_spec_1(std::string(*st.cpp_spec), false,
                                           std::nullopt)
                               : run_named_spec("cpp");
      if (status != 0)
        return status;
      break;
    }
    case 'D':
      ++c.pos;
      emit_library_directories();
      break;
    case 'd':
      ++c.pos;
      st.word.deletion = delete_mark::requested;
      break;
    case 'e': {
      ++c.pos;
      std::string message = read_message(c);
      error_at_input("%s", translate(message.c_str()));
      return -1;
    }
    case 'n': {
      ++c.pos;
      std::string message = read_message(c);
      inform("%s", translate(message.c_str()));
      if (!c.at_end())
        ++c.pos; // the newline
      break;
    }
    case 'g':
    case 'u':
    case 'U':
    case 'j':
    case '|':
    case 'm':
      temporary_name_escape(c, spec);
      break;
    case 'I':
      ++c.pos;
      emit_include_options();
      break;
    case 'i':
      ++c.pos;
      append_inputs();
      break;
    case 'M': {
      ++c.pos;
      const std::optional<std::string>& dir = run.multilib.os_dir;
      st.word.text += dir ? *dir : std::string("."); // not a word by itself
      break;
    }
    case 'O':
      ++c.pos;
      append_literal(".o");
      break;
    case 'o':
      ++c.pos;
      append_outputs();
      break;
    case 'R': {
      ++c.pos;
      const prefix_settings& p = run.prefixes;
      if (p.sysroot)
        st.word.text += *p.sysroot + p.sysroot_suffix; // not a word by itself
      break;
    }
    case 's':
      ++c.pos;
      st.word.library_file = true;
      break;
    case 'T':
      ++c.pos;
      st.word.linker_script = true;
      break;
    case 'V': {
      ++c.pos;
      std::vector<std::string>& outputs = run.tables.output_names;
      if (run.tables.current.index < outputs.size())
        outputs[run.tables.current.index].clear();
      break;
    }
    case 'W': {
      ++c.pos;
      require_brace(c, spec, 'W');
      ++c.pos;
      const std::size_t before = st.in_response_file
                                     ? st.response_argument_vector.size()
                                     : st.argument_vector.size();
      if (handle_braces(c, soft_match) < 0)
        return -1;
      finish_argument();
      const std::vector<std::string>& pushed = st.in_response_file
                                                   ? st.response_argument_vector
                                                   : st.argument_vector;
      if (pushed.size() > before)
        note_temp_file(pushed.back(), false, true);
      break;
    }
    case 'w':
      ++c.pos;
      st.word.output_file = true;
      break;
    case 'X':
      ++c.pos;
      emit_words(st.linker_args);
      break;
    case 'Y':
      ++c.pos;
      emit_words(st.assembler_args);
      break;
    case 'Z':
      ++c.pos;
      emit_words(st.preprocessor_args);
      break;
    case 'x': {
      ++c.pos;
      require_brace(c, spec, 'x');
      ++c.pos;
      const std::size_t start = c.pos;
      while (!c.at_end() && c.peek() != '}')
        ++c.pos;
      if (c.at_end())
        fatal_error("spec %qs has %<%%x{%> without its closing %<}%>",
                    std::string(spec));
      std::string option(c.text.substr(start, c.pos - start));
      ++c.pos;
      for (const std::string& existing : st.linker_args)
        if (existing == option)
          return 0;
      st.linker_args.push_back(std::move(option));
      break;
    }
    case '{':
      ++c.pos;
      if (handle_braces(c, soft_match) < 0)
        return -1;
      break;
    default:
      ++c.pos;
      error_at_input("spec failure: unrecognized spec option %qc", escape);
      break;
    }
  }
  if (st.spec_function_depth > 0)
    finish_argument();
  return 0;
}

int run_spec_fresh(std::string_view spec,
                   std::optional<std::string_view> soft_match) {
  clear_command();
  int result = do_spec_1(spec, false, soft_match);
  finish_argument();
  return result;
}

std::vector<std::string> expand_spec_words(std::string_view spec) {
  saved_argument saved;
  run_spec_fresh(spec, std::nullopt);
  return std::move(specs_run().interpreter.argument_vector);
}

int run_spec_command(std::string_view spec) {
  spec_interpreter_state& st = specs_run().interpreter;
  int result = run_spec_fresh(spec, std::nullopt);
  if (result != 0)
    return result;
  if (!st.argument_vector.empty() && st.argument_vector.back() == "|")
    st.argument_vector.pop_back();
  return run_command_group();
}

} // namespace velk
