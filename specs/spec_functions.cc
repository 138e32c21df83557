/*
 * Implements the built-in spec functions, the "%:NAME(WORDS)" calls of spec text, each taking the
 * run state and the argument words and returning an optional text. For conditions an empty string
 * means true and no value means false; elsewhere no value means nothing is substituted.
 * find_spec_function maps a name to one of these, looking at the functions added to the run before
 * the built-in table. Several functions change shared run state: the output-name slots, the
 * compare-debug dump names and random seed, and the spec definitions read through the run's
 * read_spec_file callback.
 */
#include "specs/spec_functions.h"

#include "specs/specs_run_state.h"

#include "diagnostics/diagnostic.h"
#include "diagnostics/internal_check.h"
#include "diagnostics/message_catalog.h"
#include "options/handle.h"
#include "options/options_run_state.h"
#include "specs/cpu_detect.h"
#include "specs/search_paths.h"
#include "specs/spec_interpreter.h"
#include "specs/switch_matching.h"
#include "support/configuration.h"
#include "support/environment.h"
#include "support/quoting.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

namespace velk {

using words_t = std::vector<std::string>;

namespace {

// A function misused by its caller's spec text: an internal error when the
// text is built in, the user's error when it came from a spec file.
[[noreturn]] void wrong_word_count(specs_run_state& run, const char* file,
                                   int line, const char* function,
                                   const char* spec_name) {
  // Text from a spec file gets a user-facing fatal error; for built-in spec text the same misuse
  // is reported as an internal assertion failure.
  if (run.interpreter.user_spec)
    fatal_error("spec failure: wrong number of arguments to %<%%:%s%>",
                spec_name);
  assert_failed(file, line, function);
}

// Same split as wrong_word_count, naming the offending word in the user-facing message.
[[noreturn]] void invalid_word(specs_run_state& run, const char* file, int line,
                               const char* function, const char* spec_name,
                               const std::string& word) {
  if (run.interpreter.user_spec)
    fatal_error("spec failure: invalid argument %qs to %<%%:%s%>", word,
                spec_name);
  assert_failed(file, line, function);
}

// The internal error names the function it happened in, for the bug
// report.  The number comparisons (%:gt, %:debug-level-gt,
// %:dwarf-version-gt) go by their short names there (greater_than_spec_func
// ...); the _AS forms give such a name.
#define WRONG_WORD_COUNT_AS(function, spec_name)                               \
  wrong_word_count(run, __FILE__, __LINE__, function, spec_name)
// These macros expect a variable named `run` in the calling scope, and report the file and line of
// the macro use.
#define INVALID_WORD_AS(function, spec_name, word)                             \
  invalid_word(run, __FILE__, __LINE__, function, spec_name, word)
#define WRONG_WORD_COUNT(spec_name) WRONG_WORD_COUNT_AS(__func__, spec_name)
#define INVALID_WORD(spec_name, word) INVALID_WORD_AS(__func__, spec_name, word)

// A decimal number, with an optional sign.
std::optional<long long> parse_number(const std::string& word) {
  // std::from_chars rejects a leading "+", so one is skipped here, but only when more follows and
  // that is not "-": "+7" gives 7, while "+" and "+-7" stay invalid; "-7" gives -7.
  const char* first = word.data();
  const char* last = first + word.size();
  if (first != last && *first == '+' && last - first > 1 && first[1] != '-')
    ++first;
  long long value = 0;
  auto [end, error] = std::from_chars(first, last, value);
  // Rejects an empty word, trailing text such as "7x" (end stops short) and values outside long
  // long (from_chars reports an error).
  if (error != std::errc() || end != last || first == last)
    return std::nullopt;
  return value;
}

// PATH when it is absolute and readable.
bool readable_absolute(const std::string& path) {
  // A relative path is never accepted, even if readable from the current directory.
  return !path.empty() && path.front() == '/' &&
         access(path.c_str(), R_OK) == 0;
}

std::optional<std::string> find_startfile(specs_run_state& run,
                                          const std::string& name) {
  // Searches the startfile list with the multilib subdirectories included.
  return find_file_in(run.multilib, run.search.startfile, name,
                      access_mode::read, true);
}

// Each run of digits must be "0" or start with 1-9: "1.02" fails since the "2" after the "0" is
// not a dot, "1." fails since a digit is required after the dot, and an empty text fails.
bool version_syntax_ok(std::string_view text) {
  // ([1-9][0-9]*|0)(\.([1-9][0-9]*|0))*
  std::size_t i = 0;
  while (true) {
    if (i >= text.size() || text[i] < '0' || text[i] > '9')
      return false;
    if (text[i] == '0') {
      ++i;
    } else {
      while (i < text.size() && text[i] >= '0' && text[i] <= '9')
        ++i;
    }
    if (i == text.size())
      return true;
    if (text[i] != '.')
      return false;
    ++i;
  }
}

// Reads eight bytes from /dev/urandom; if that cannot be opened, a short read, or a zero value,
// falls back to milliseconds since the epoch XORed with the process id. The result is hexadecimal
// with a "0x" prefix, which fits the 32-byte buffer.
std::string make_random_seed() {
  std::uint64_t value = 0;
  int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    if (read(fd, &value, sizeof value) != static_cast<ssize_t>(sizeof value))
      value = 0;
    close(fd);
  }
  if (value == 0) {
    timeval now{};
    gettimeofday(&now, nullptr);
    value = static_cast<std::uint64_t>(now.tv_sec) * 1000 +
            static_cast<std::uint64_t>(now.tv_usec) / 1000;
    value ^= static_cast<std::uint64_t>(getpid());
  }
  char text[32];
  std::snprintf(text, sizeof text, "%#llx",
                static_cast<unsigned long long>(value));
  return text;
}

} // namespace

// Returns -1, 0 or 1; a malformed version is a fatal error. Example "1.10" against "1.9": the runs
// "1" are equal, then "10" is longer than "9", so 1.
int compare_version_strings(std::string_view v1, std::string_view v2) {
  for (std::string_view v : {v1, v2})
    if (!version_syntax_ok(v))
      fatal_error("invalid version number %qs", v);
  // Both are runs of digits without leading zeros separated by dots, so
  // the natural version order compares the runs as numbers: a longer run is
  // larger, runs of equal length compare by their digits.
  std::size_t i = 0, j = 0;
  while (i < v1.size() && j < v2.size()) {
    std::size_t ei = v1.find('.', i), ej = v2.find('.', j);
    if (ei == std::string_view::npos)
      ei = v1.size();
    if (ej == std::string_view::npos)
      ej = v2.size();
    std::string_view a = v1.substr(i, ei - i), b = v2.substr(j, ej - j);
    if (a.size() != b.size())
      return a.size() < b.size() ? -1 : 1;
    if (int c = a.compare(b); c != 0)
      return c < 0 ? -1 : 1;
    i = ei + 1;
    j = ej + 1;
  }
  // After the last run the index is one past the size, hence the < tests; a version with runs left
  // over is larger, so "1.2" compares below "1.2.0".
  bool more1 = i < v1.size(), more2 = j < v2.size();
  return more1 == more2 ? 0 : more1 ? 1 : -1;
}

// %:getenv(NAME TAIL)
std::optional<std::string> getenv_spec_function(specs_run_state& run,
                                                const words_t& words) {
  // A wrong word count just yields nothing. An undefined variable is fatal unless undefined
  // variables are allowed, then the result is "/" and the escaped name. A defined value is escaped
  // fully so none of it acts as spec code, and TAIL is appended as spec text.
  if (words.size() != 2)
    return std::nullopt;
  const std::string& name = words[0];
  std::optional<std::string> value = environment().getenv(name);
  if (!value) {
    if (!run.interpreter.undefined_env_allowed)
      fatal_error("environment variable %qs not defined", name);
    return "/" + escape_spec_text(name);
  }
  return escape_every_spec_character(*value) + words[1];
}

// %:if-exists(PATH)
std::optional<std::string> if_exists_spec_function(specs_run_state&,
                                                   const words_t& words) {
  // Yields the path only when it is absolute and readable; otherwise nothing.
  if (words.size() != 1 || !readable_absolute(words[0]))
    return std::nullopt;
  return escape_spec_text(words[0]);
}

// %:if-exists-else(PATH ELSE)
std::optional<std::string> if_exists_else_spec_function(specs_run_state&,
                                                        const words_t& words) {
  if (words.size() != 2)
    return std::nullopt;
  return escape_spec_text(readable_absolute(words[0]) ? words[0] : words[1]);
}

// %:if-exists-then-else(PATH THEN [ELSE])
std::optional<std::string>
if_exists_then_else_spec_function(specs_run_state&, const words_t& words) {
  // With only THEN given and PATH unusable, nothing is substituted.
  if (words.size() < 2 || words.size() > 3)
    return std::nullopt;
  if (readable_absolute(words[0]))
    return escape_spec_text(words[1]);
  if (words.size() == 3)
    return escape_spec_text(words[2]);
  return std::nullopt;
}

// %:sanitize(KIND)
std::optional<std::string> sanitize_spec_function(specs_run_state& run,
                                                  const words_t& words) {
  // Each KIND tests the option bits of the run: "undefined" counts only trappable kinds not in the
  // trap set, and "leak" holds only when neither the address nor the thread sanitizer is also on.
  // An unknown kind is false.
  if (words.size() != 1)
    return std::nullopt;
  const option_values& options = run.options->values;
  const std::uint32_t flags = options.flag_sanitize;
  const std::uint32_t trap = options.flag_sanitize_trap;
  const std::string& kind = words[0];
  bool on;
  if (kind == "address")
    on = (flags & SANITIZE_USER_ADDRESS) != 0;
  else if (kind == "hwaddress")
    on = (flags & SANITIZE_USER_HWADDRESS) != 0;
  else if (kind == "kernel-address")
    on = (flags & SANITIZE_KERNEL_ADDRESS) != 0;
  else if (kind == "kernel-hwaddress")
    on = (flags & SANITIZE_KERNEL_HWADDRESS) != 0;
  else if (kind == "thread")
    on = (flags & SANITIZE_THREAD) != 0;
  else if (kind == "undefined")
    on = (flags & SANITIZE_TRAPPABLE & ~trap) != 0;
  else if (kind == "leak")
    on = (flags & SANITIZE_LEAK) != 0 &&
         (flags & (SANITIZE_ADDRESS | SANITIZE_THREAD)) == 0;
  else
    return std::nullopt;
  if (!on)
    return std::nullopt;
  return std::string();
}

// %:replace-outfile(OLD NEW)
std::optional<std::string> replace_outfile_spec_function(specs_run_state& run,
                                                         const words_t& words) {
  // Every slot equal to OLD is renamed to NEW, not only the first; the call substitutes nothing.
  if (words.size() != 2)
    WRONG_WORD_COUNT("replace-outfile");
  for (std::string& slot : run.tables.output_names)
    if (slot == words[0])
      slot = words[1];
  return std::nullopt;
}

// %:remove-outfile(NAME)
std::optional<std::string> remove_outfile_spec_function(specs_run_state& run,
                                                        const words_t& words) {
  // Matching slots are emptied rather than removed, so the other slots keep their positions.
  if (words.size() != 1)
    WRONG_WORD_COUNT("remove-outfile");
  for (std::string& slot : run.tables.output_names)
    if (slot == words[0])
      slot.clear();
  return std::nullopt;
}

// %:version-compare(OP V1 [V2] SWITCH RESULT)
std::optional<std::string> version_compare_spec_function(specs_run_state& run,
                                                         const words_t& words) {
  // The second character of OP decides how many versions follow: "><" and "<>" take two, ">=",
  // "<", "!<" and "!>" take one. Example "><" 4.0 5.0 -mver= -DMID needs five words: the switch
  // prefix is word 3 and the result word 4.
  if (words.size() < 3)
    fatal_error("too few arguments to %%:version-compare");
  const std::string& op = words[0];
  if (op.empty())
    INVALID_WORD("version-compare", op);
  const std::size_t versions =
      op.size() >= 2 && (op[1] == '<' || op[1] == '>') && op[0] != '!' ? 2 : 1;
  if (words.size() != versions + 3)
    fatal_error("too many arguments to %%:version-compare");

  const std::string& prefix = words[versions + 1];
  std::optional<std::string> value;
  const switch_table& switches = run.tables.switches;
  // Every live switch starting with the prefix is looked at and the last one wins; the version is
  // the rest of its name.
  for (std::size_t i = 0; i < switches.size(); ++i) {
    if (switches[i].name.starts_with(prefix) &&
        switch_is_live(run.tables.switches, i, prefix.size()))
      value = switches[i].name.substr(prefix.size());
  }
  // With no such switch both comparisons stay -1, so the switch counts as lower than any version:
  // "<" and "<>" hold, ">=" and "><" do not, and "!<" and "!>" hold explicitly.
  int comp1 = -1, comp2 = -1;
  if (value) {
    comp1 = compare_version_strings(*value, words[1]);
    if (versions == 2)
      comp2 = compare_version_strings(*value, words[2]);
  }
  // Operators are matched by their first two characters, except "<", which must be the whole word.
  std::string_view first_two = std::string_view(op).substr(0, 2);
  bool holds;
  if (first_two == ">=")
    holds = comp1 >= 0;
  else if (first_two == "!<")
    holds = comp1 >= 0 || !value;
  else if (op == "<")
    holds = comp1 < 0;
  else if (first_two == "!>")
    holds = comp1 < 0 || !value;
  else if (first_two == "><")
    holds = comp1 >= 0 && comp2 < 0;
  else if (first_two == "<>")
    holds = comp1 < 0 || comp2 >= 0;
  else
    fatal_error("unknown operator %qs in %%:version-compare", op);
  if (!holds)
    return std::nullopt;
  return words[versions + 2];
}

// %:include(FILE).  Only the startfile prefixes are searched: a file of the
// same name in the current directory must not change the commands.
std::optional<std::string> include_spec_function(specs_run_state& run,
                                                 const words_t& words) {
  // The reader is the run's callback and must have been installed before any spec text calls
  // %:include.
  if (words.size() != 1)
    WRONG_WORD_COUNT("include");
  spec_file_reader read_spec_file = run.callbacks.read_spec_file;
  VELK_ASSERT(read_spec_file != nullptr);
  const std::string& name = words[0];
  std::optional<std::string> found = find_startfile(run, name);
  if (!found) {
    // A relative name not found in the startfile list is a fatal "no such file" error; an absolute
    // one is handed to the reader as given, which reports its own errors.
    if (name.empty() || name.front() != '/') {
      errno = ENOENT;
      fatal_error("cannot read spec file %qs: %m", name);
    }
    found = name;
  }
  read_spec_file(run, *found);
  return std::nullopt;
}

// %:find-file(FILE)
std::optional<std::string> find_file_spec_function(specs_run_state& run,
                                                   const words_t& words) {
  if (words.size() != 1)
    WRONG_WORD_COUNT("find-file");
  std::optional<std::string> found = find_startfile(run, words[0]);
  // When the file is not found the name is returned unchanged, escaped like a found path.
  return escape_spec_text(found ? *found : words[0]);
}

// %:find-plugindir()
std::optional<std::string> find_plugindir_spec_function(specs_run_state& run,
                                                        const words_t& words) {
  if (!words.empty())
    WRONG_WORD_COUNT("find-plugindir");
  // Falls back to the bare "plugin" when no such directory is found in the startfile list.
  std::optional<std::string> found = find_startfile(run, "plugin");
  return "-iplugindir=" + escape_spec_text(found ? *found : "plugin");
}

// %:print-asm-header()
std::optional<std::string>
print_asm_header_spec_function(specs_run_state&, const words_t& /*words*/) {
  // Printed directly to standard output and flushed, so the header is out before anything written
  // there later.
  std::fputs(translate("Assembler options\n=================\n\n"), stdout);
  std::fputs(translate("Use \"-Wa,OPTION\" to pass \"OPTION\" to the "
                       "assembler.\n\n"),
             stdout);
  std::fflush(stdout);
  return std::nullopt;
}

// %:compare-debug-dump-opt()
std::optional<std::string>
compare_debug_dump_opt_spec_function(specs_run_state& run,
                                     const words_t& words) {
  // Looks at the -fdump-final-insns= values given. A real name is used as given, only while
  // compare-debug is on, and no option is added since the user already passes one. Otherwise a
  // name is made: "%B.gkd" when the value was ".", and when none was given (compare-debug on only)
  // "%g.gkd", or "%B.gkd" under -save-temps.
  if (!words.empty())
    fatal_error("too many arguments to %%:compare-debug-dump-opt");
  spec_interpreter_state& c = run.interpreter;
  std::vector<std::string> given =
      expand_spec_words(run, "%{fdump-final-insns=*:%*}");
  std::string name;
  std::optional<std::string> option;
  if (!given.empty() && given.back() != ".") {
    if (c.compare_debug == compare_debug_pass::off)
      return std::nullopt;
    name = given.back();
  } else {
    std::vector<std::string> made;
    if (!given.empty()) {
      made = expand_spec_words(run, "%B.gkd");
    } else {
      if (c.compare_debug == compare_debug_pass::off)
        return std::nullopt;
      made =
          expand_spec_words(run, "%{!save-temps*:%g.gkd}%{save-temps*:%B.gkd}");
    }
    VELK_ASSERT(!made.empty());
    name = made.back();
    option = "-fdump-final-insns=" + quote_spec_word(name);
  }
  // The first pass records its dump name in slot 0 and draws a new seed; the second records slot
  // 1, reuses that seed and then clears it, so both compilations get the same -frandom-seed unless
  // the user gave one.
  const bool second = c.compare_debug == compare_debug_pass::second;
  c.compare_debug_dumps[second ? 1 : 0] = name;
  if (!second)
    c.random_seed = make_random_seed();
  std::optional<std::string> result = option;
  if (c.random_seed)
    result = "%{!frandom-seed=*:-frandom-seed=" + *c.random_seed + "} " +
             option.value_or("");
  if (second)
    c.random_seed.reset();
  return result;
}

// %:compare-debug-self-opt()
std::optional<std::string>
compare_debug_self_opt_spec_function(specs_run_state& run,
                                     const words_t& words) {
  if (!words.empty())
    fatal_error("too many arguments to %%:compare-debug-self-opt");
  const spec_interpreter_state& c = run.interpreter;
  // Only the second compare-debug compilation gets these options.
  if (c.compare_debug != compare_debug_pass::second)
    return std::nullopt;
  // The option is the user's text (-fcompare-debug=, VELK_COMPARE_DEBUG):
  // quoted, it is one word taken literally, never spec code.
  return "%<o %<MD %<MMD %<MF* %<MG %<MP %<MQ* %<MT* %<fdump-final-insns=* "
         "-w -S -o %j %{!fcompare-debug-second:-fcompare-debug-second} " +
         quote_spec_word(c.compare_debug_option);
}

// %:pass-through-libs(WORDS...): the libraries among the words, for the
// linker plug-in.
std::optional<std::string>
pass_through_libs_spec_function(specs_run_state&, const words_t& words) {
  // Built in one string: the fixed start of each word needs no escaping.
  constexpr std::string_view pass_through = "-plugin-opt=-pass-through=";
  // Starts with a blank. "-l" alone takes the next word, and a trailing bare "-l" ends the scan.
  // Example "-lm -l z foo.a bar.o" gives " -plugin-opt=-pass-through=-lm
  // -plugin-opt=-pass-through=-lz -plugin-opt=-pass-through=foo.a ".
  std::string out = " ";
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string_view word = words[i];
    if (word.starts_with("-l")) {
      std::string_view name;
      if (word.size() == 2) {
        if (i + 1 == words.size())
          break;
        name = words[++i];
      } else {
        name = word.substr(2);
      }
      out += pass_through;
      out += "-l";
      append_escaped_spec_text(out, name);
      out += ' ';
    } else if (word.size() >= 2 && word.ends_with(".a")) {
      out += pass_through;
      append_escaped_spec_text(out, word);
      out += ' ';
    }
  }
  return out;
}

// %:dumps([EXT]): the dump options of the current input.
std::optional<std::string> dumps_spec_function(specs_run_state& run,
                                               const words_t& words) {
  if (words.size() > 1)
    fatal_error("too many arguments for %%:dumps");
  const spec_interpreter_state& c = run.interpreter;
  const bool second = c.compare_debug == compare_debug_pass::second;
  const current_input_record& input = run.tables.current;
  const std::string& base_name = input.base_name;
  const std::size_t stem_length =
      std::min(input.base_stem_length, base_name.size());
  const bool dump_base_given = c.dump_base && !c.dump_base->empty();

  // The extension comes from, in order: an explicit -dumpbase-ext, nothing when a non-empty dump
  // base was given, the argument, or the part of the input's base name after its stem.
  std::string ext;
  if (c.dump_base_ext)
    ext = *c.dump_base_ext;
  else if (dump_base_given)
    ext.clear();
  else if (!words.empty())
    ext = words[0];
  else
    ext = base_name.substr(stem_length);

  std::string out;
  if (c.dump_dir)
    out += " -dumpdir " + quote_spec_word(*c.dump_dir);

  // A given dump base is compared from the output base length; an output base is used cut to its
  // length with no comparison; otherwise the input base name is compared from its stem.
  std::string base;
  std::optional<std::size_t> compared_from;
  if (dump_base_given) {
    base = *c.dump_base;
    compared_from = std::min(c.output_base_length, base.size());
  } else if (c.output_base) {
    base = c.output_base->substr(
        0, std::min(c.output_base_length, c.output_base->size()));
  } else {
    base = base_name;
    compared_from = stem_length;
  }
  // The base is rebuilt when its tail differs from the extension, when there is no point to
  // compare from, or in the second pass. Example: input "foo.c" (stem 3) gives base "foo.c"
  // unchanged with ext ".c"; the second pass gives "foo.gk.c"; an output base "out" gives "out.c".
  if (second || !compared_from ||
      std::string_view(base).substr(*compared_from) != ext) {
    if (compared_from)
      base.resize(*compared_from);
    if (second)
      base += ".gk";
    base += ext;
  }
  out += " -dumpbase " + quote_spec_word(base);
  if (!ext.empty())
    out += " -dumpbase-ext " + quote_spec_word(ext);
  return out;
}

// %:gt(... A B)
std::optional<std::string> greater_than_spec_function(specs_run_state& run,
                                                      const words_t& words) {
  // Only the last two words are compared, so earlier ones are ignored; a single word is false and
  // none is a misuse.
  constexpr const char* reported = "greater_than_spec_func";
  if (words.empty())
    WRONG_WORD_COUNT_AS(reported, "gt");
  if (words.size() == 1)
    return std::nullopt;
  const std::string& a_word = words[words.size() - 2];
  const std::string& b_word = words[words.size() - 1];
  std::optional<long long> a = parse_number(a_word);
  if (!a)
    INVALID_WORD_AS(reported, "gt", a_word);
  std::optional<long long> b = parse_number(b_word);
  if (!b)
    INVALID_WORD_AS(reported, "gt", b_word);
  if (*a > *b)
    return std::string();
  return std::nullopt;
}

// %:debug-level-gt(N)
std::optional<std::string>
debug_level_greater_than_spec_function(specs_run_state& run,
                                       const words_t& words) {
  if (words.size() != 1)
    fatal_error("wrong number of arguments to %%:debug-level-gt");
  std::optional<long long> n = parse_number(words[0]);
  if (!n)
    INVALID_WORD_AS("debug_level_greater_than_spec_func", "debug-level-gt",
                    words[0]);
  // True when the debug information level of the options exceeds N.
  if (run.options->values.debug_info_level > *n)
    return std::string();
  return std::nullopt;
}

// %:dwarf-version-gt(N)
std::optional<std::string>
dwarf_version_greater_than_spec_function(specs_run_state& run,
                                         const words_t& words) {
  if (words.size() != 1)
    fatal_error("wrong number of arguments to %%:dwarf-version-gt");
  std::optional<long long> n = parse_number(words[0]);
  if (!n)
    INVALID_WORD_AS("dwarf_version_greater_than_spec_func", "dwarf-version-gt",
                    words[0]);
  // True when the DWARF version of the options exceeds N.
  if (run.options->values.dwarf_version > *n)
    return std::string();
  return std::nullopt;
}

// %:fortran-preinclude-file(OPTION FILE DIR)
std::optional<std::string>
fortran_preinclude_file_spec_function(specs_run_state& run,
                                      const words_t& words) {
  // The include list is tried first, without multilib subdirectories; only when that fails is a
  // temporary list built.
  if (words.size() != 3)
    return std::nullopt;
  const std::string& file = words[1];
  std::optional<std::string> found = find_file_in(
      run.multilib, run.search.include, file, access_mode::read, false);
  if (!found) {
    search_path_list preinclude("preinclude");
    // DIR names a directory, with or without its final "/".
    std::string dir = words[2];
    // The "/" makes the prefix a directory, so the file name is appended below it rather than onto
    // its last component.
    if (!dir.empty() && dir.back() != '/')
      dir += '/';
    // All three prefixes share one priority, so they are tried in the order added: DIR, the
    // finclude directory under the standard exec prefix, then /usr/include/finclude, placed under
    // the system root when there is one.
    add_search_prefix(run.prefixes, preinclude, dir, "",
                      search_priority::b_option);
    std::string finclude(config::standard_exec_prefix);
    finclude += config::machine_suffix;
    finclude += "../../../../";
    finclude += config::machine_only_suffix;
    finclude += "include/finclude/";
    add_search_prefix(run.prefixes, preinclude, finclude, "",
                      search_priority::b_option);
    const prefix_settings& p = run.prefixes;
    constexpr std::string_view system = "/usr/include/finclude/";
    if (p.sysroot)
      add_search_prefix(
          run.prefixes, preinclude,
          under_sysroot(run.prefixes, system, p.sysroot_headers_suffix), "VELK",
          search_priority::b_option);
    else
      add_search_prefix(run.prefixes, preinclude, system, "",
                        search_priority::b_option);
    found =
        find_file_in(run.multilib, preinclude, file, access_mode::read, false);
  }
  if (!found)
    return std::nullopt;
  // OPTION and the found path are joined with no blank between them and escaped as one word.
  return escape_spec_text(words[0] + *found);
}

namespace {

std::optional<std::string>
local_cpu_detect_spec_function(specs_run_state&, const words_t& words) {
  return local_cpu_detect(words);
}

std::optional<std::string> rewrite_mcpu_spec_function(specs_run_state&,
                                                      const words_t& words) {
  return rewrite_mcpu(words);
}

// Names are matched exactly, so "local_cpu_detect" and "rewrite_mcpu" keep their underscores.
constexpr spec_function functions[] = {
    {"getenv", getenv_spec_function},
    {"if-exists", if_exists_spec_function},
    {"if-exists-else", if_exists_else_spec_function},
    {"if-exists-then-else", if_exists_then_else_spec_function},
    {"sanitize", sanitize_spec_function},
    {"replace-outfile", replace_outfile_spec_function},
    {"remove-outfile", remove_outfile_spec_function},
    {"version-compare", version_compare_spec_function},
    {"include", include_spec_function},
    {"find-file", find_file_spec_function},
    {"find-plugindir", find_plugindir_spec_function},
    {"print-asm-header", print_asm_header_spec_function},
    {"compare-debug-dump-opt", compare_debug_dump_opt_spec_function},
    {"compare-debug-self-opt", compare_debug_self_opt_spec_function},
    {"pass-through-libs", pass_through_libs_spec_function},
    {"dumps", dumps_spec_function},
    {"gt", greater_than_spec_function},
    {"debug-level-gt", debug_level_greater_than_spec_function},
    {"dwarf-version-gt", dwarf_version_greater_than_spec_function},
    {"fortran-preinclude-file", fortran_preinclude_file_spec_function},
    {"local_cpu_detect", local_cpu_detect_spec_function},
    {"rewrite_mcpu", rewrite_mcpu_spec_function},
};

} // namespace

std::span<const spec_function> spec_function_table() {
  return functions;
}

// Functions added to the run are searched first, so one of theirs shadows a built-in of the same
// name; within each list the first match wins, and an unknown name gives null.
const spec_function* find_spec_function(const specs_run_state& run,
                                        std::string_view name) {
  for (const spec_function& f : run.added_functions)
    if (f.name == name)
      return &f;
  for (const spec_function& f : functions)
    if (f.name == name)
      return &f;
  return nullptr;
}

} // namespace velk
