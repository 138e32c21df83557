/*
 * Picks the multilib subdirectories of a run and prints the multilib list, both from the multilib
 * named specs the run holds (selection, matches, exclusions, reuse, defaults, options, extra).
 * select_multilib first rejects excluded combinations, then walks the selection table, with the
 * reuse table appended, filling run.multilib. Whether an option is in use comes from option_used,
 * which on its first call builds run.multilib_used from the match table and the run's switches and
 * keeps it for later calls. multilib_info parses the same tables and renders one "DIR;@word…" line
 * per listed entry.
 */
#include "specs/multilib.h"

#include "specs/specs_run_state.h"

#include "diagnostics/diagnostic.h"
#include "specs/builtin_specs.h"
#include "specs/named_specs.h"
#include "specs/search_paths.h"
#include "specs/switches.h"

#include <array>
#include <optional>
#include <span>
#include <vector>

namespace velk {

namespace {

// This configuration's multilib lists.  The built-in named specs hold them
// assembled (selection, match, exclusion and reuse entries one after the
// other, the defaults joined with single blanks), so nothing is assembled
// at start-up; the checks below keep the two in step.
constexpr std::array<std::string_view, 1> configured_select = {". ;"};
// Zero pieces join only to an empty text, so these assertions need the match, exclusion and reuse
// specs to be empty.
constexpr std::array<std::string_view, 0> configured_matches = {};
constexpr std::array<std::string_view, 0> configured_exclusions = {};
constexpr std::array<std::string_view, 0> configured_reuse = {};
constexpr std::array<std::string_view, 1> configured_defaults = {"mabi=lp64"};

// Whether `text` is `pieces` joined with `separator`.
constexpr bool is_joined(std::string_view text,
                         std::span<const std::string_view> pieces,
                         std::string_view separator) {
  // For example, "a b" with pieces {"a", "b"} and separator " " strips "a", then " ", then "b" and
  // leaves nothing, so it holds; "a bc" leaves "c" and fails.
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) {
      if (!text.starts_with(separator))
        return false;
      text.remove_prefix(separator.size());
    }
    if (!text.starts_with(pieces[i]))
      return false;
    text.remove_prefix(pieces[i].size());
  }
  return text.empty();
}

// With an empty separator the built-in selection text must be exactly ". ;".
static_assert(is_joined(builtin_spec(spec_multilib).text, configured_select,
                        ""));
static_assert(is_joined(builtin_spec(spec_multilib_matches).text,
                        configured_matches, ""));
static_assert(is_joined(builtin_spec(spec_multilib_exclusions).text,
                        configured_exclusions, ""));
static_assert(is_joined(builtin_spec(spec_multilib_reuse).text,
                        configured_reuse, ""));
static_assert(is_joined(builtin_spec(spec_multilib_defaults).text,
                        configured_defaults, " "));

// A name with no named spec reads as empty text, so its table parses as having no entries.
std::string_view named_text(specs_run_state& run, std::string_view name) {
  const named_spec* spec = find_named_spec(run, name);
  return spec ? spec->text : std::string_view();
}

// One entry of the selection table: "DIR word word;".
struct select_entry {
  std::string_view dir;
  std::vector<std::string_view> words;
};

// Words of a "word word;" list starting at `pos`, which ends after the
// ";".  None when the text ends first.
std::optional<std::vector<std::string_view>> read_words(std::string_view text,
                                                        std::size_t& pos) {
  std::vector<std::string_view> words;
  while (true) {
    while (pos < text.size() && text[pos] == ' ')
      ++pos;
    if (pos >= text.size())
      return std::nullopt;
    if (text[pos] == ';') {
      ++pos;
      return words;
    }
    const std::size_t start = pos;
    while (pos < text.size() && text[pos] != ' ' && text[pos] != ';')
      ++pos;
    // A word that runs to the end of the text without a ";" makes the whole list fail; only ' '
    // counts as a blank here.
    if (pos >= text.size())
      return std::nullopt;
    words.push_back(text.substr(start, pos - start));
  }
}

// The entries of a selection table; none when it is malformed (a DIR not
// followed by a blank, or an entry without its ";").
std::optional<std::vector<select_entry>> parse_select(std::string_view text) {
  std::vector<select_entry> entries;
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (text[pos] == '\n') {
      ++pos;
      continue;
    }
    const std::size_t start = pos;
    while (pos < text.size() && text[pos] != ' ')
      ++pos;
    if (pos >= text.size())
      return std::nullopt;
    select_entry entry;
    entry.dir = text.substr(start, pos - start);
    // Skips the blank that ended DIR; read_words skips any further blanks. For ". ;" this yields
    // DIR "." and no words.
    ++pos;
    std::optional<std::vector<std::string_view>> words = read_words(text, pos);
    if (!words)
      return std::nullopt;
    entry.words = std::move(*words);
    entries.push_back(std::move(entry));
  }
  return entries;
}

// The entries of the exclusion table; none when one lacks its ";".
std::optional<std::vector<std::vector<std::string_view>>>
parse_exclusions(std::string_view text) {
  std::vector<std::vector<std::string_view>> entries;
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Blanks and newlines between entries are skipped, so "a !b;" gives one entry {"a", "!b"}.
    if (text[pos] == '\n' || text[pos] == ' ') {
      ++pos;
      continue;
    }
    std::optional<std::vector<std::string_view>> words = read_words(text, pos);
    if (!words)
      return std::nullopt;
    entries.push_back(std::move(*words));
  }
  return entries;
}

// Splits on spaces and tabs; an empty or all-blank text gives no words.
std::vector<std::string_view> split_blanks(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (text[pos] == ' ' || text[pos] == '\t') {
      ++pos;
      continue;
    }
    const std::size_t start = pos;
    while (pos < text.size() && text[pos] != ' ' && text[pos] != '\t')
      ++pos;
    words.push_back(text.substr(start, pos - start));
  }
  return words;
}

[[noreturn]] void invalid_select(std::string_view select,
                                 std::string_view reuse) {
  const std::string s(select), r(reuse);
  fatal_error("multilib select %qs %qs is invalid", s.c_str(), r.c_str());
}

[[noreturn]] void invalid_exclusions(std::string_view text) {
  const std::string t(text);
  fatal_error("multilib exclusions %qs is invalid", t.c_str());
}

// no_group: no group of multilib_options holds the word; alternative_given: its group has a word
// in `used`; none_given: it has none.
enum class group_state { no_group, alternative_given, none_given };

// Whether some alternative of the `multilib_options` group that holds
// `word` is among `used`.
group_state alternatives_of(specs_run_state& run, std::string_view word,
                            const std::vector<std::string>& used) {
  // Each blank-separated word of multilib_options is a group whose alternatives are split at '/',
  // e.g. "mabi=lp64/mabi=ilp32" gives two; only the first group holding `word` is judged.
  for (std::string_view group :
       split_blanks(named_text(run, "multilib_options"))) {
    std::vector<std::string_view> alternatives;
    std::size_t start = 0;
    while (true) {
      const std::size_t slash = group.find('/', start);
      // When no slash remains, substr with count npos - start clamps to the rest of the group.
      alternatives.push_back(group.substr(start, slash - start));
      if (slash == std::string_view::npos)
        break;
      start = slash + 1;
    }
    bool holds_word = false;
    for (std::string_view a : alternatives)
      holds_word = holds_word || a == word;
    if (!holds_word)
      continue;
    for (std::string_view a : alternatives)
      for (const std::string& u : used)
        if (u == a)
          return group_state::alternative_given;
    return group_state::none_given;
  }
  return group_state::no_group;
}

void build_used_table(specs_run_state& run, used_options& table) {
  const std::string_view matches = named_text(run, "multilib_matches");
  // The (switch, replacement) pairs of the match table.
  std::vector<std::pair<std::string_view, std::string_view>> pairs;
  std::size_t pos = 0;
  while (pos < matches.size()) {
    if (matches[pos] == '\n' || matches[pos] == ' ') {
      ++pos;
      continue;
    }
    // Each match entry is "SWITCH REPLACEMENT;".
    const std::size_t end = matches.find(';', pos);
    const std::string_view entry = matches.substr(
        pos,
        end == std::string_view::npos ? std::string_view::npos : end - pos);
    const std::size_t blank = entry.find(' ');
    // An entry without its ";", without a blank or with a second blank is fatal.
    if (end == std::string_view::npos || blank == std::string_view::npos ||
        entry.substr(blank + 1).find(' ') != std::string_view::npos) {
      const std::string text(matches);
      fatal_error("multilib spec %qs is invalid", text.c_str());
    }
    pairs.emplace_back(entry.substr(0, blank), entry.substr(blank + 1));
    pos = end + 1;
  }

  // Switches are taken in table order and each adds the replacement of its first matching pair
  // only, so two switches may add the same word twice.
  for (const switch_entry& sw : run.tables.switches) {
    if (has_any(sw.liveness, liveness_bits::hidden))
      continue;
    for (const auto& [name, replacement] : pairs)
      if (sw.name == name) {
        table.words.emplace_back(replacement);
        break;
      }
  }

  // The copy is taken before defaults are added, so words_given holds only words that came from
  // switches.
  std::vector<std::string> given = table.words;
  // A default is added only when its group exists and no alternative was given; e.g. default
  // "mabi=lp64" in group "mabi=lp64/mabi=ilp32" with no switch is added, while a default in no
  // group is not.
  for (std::string_view word :
       split_blanks(named_text(run, "multilib_defaults")))
    if (alternatives_of(run, word, given) == group_state::none_given)
      table.words.emplace_back(word);
  table.words_given = std::move(given);
  // Marks the table done so option_used builds it once per run state.
  table.built = true;
}

bool given_explicitly(specs_run_state& run, std::string_view word) {
  for (const std::string& w : run.multilib_used.words_given)
    if (w == word)
      return true;
  return false;
}

// Whether the words of an entry all hold; `all_given` turns false when a
// word held only because it is a default.
bool words_hold(specs_run_state& run,
                const std::vector<std::string_view>& words, bool& all_given) {
  // A "!" word fails the entry when the word is in use; a plain word fails when it is neither in
  // use nor a default left standing.
  all_given = true;
  for (std::string_view word : words) {
    if (!word.empty() && word[0] == '!') {
      if (option_used(run, word.substr(1)))
        return false;
    } else if (!option_used(run, word)) {
      // A default holds unless an alternative to it was given.
      if (!is_default_option(run, word) ||
          alternatives_of(run, word, run.multilib_used.words_given) ==
              group_state::alternative_given)
        return false;
      all_given = false;
    } else if (is_default_option(run, word) && !given_explicitly(run, word)) {
      all_given = false;
    }
  }
  return true;
}

} // namespace

// The first call builds run.multilib_used; words_hold relies on this before reading words_given.
bool option_used(specs_run_state& run, std::string_view word) {
  used_options& table = run.multilib_used;
  if (!table.built)
    build_used_table(run, table);
  for (const std::string& used : table.words)
    if (used == word)
      return true;
  return false;
}

bool is_default_option(specs_run_state& run, std::string_view word) {
  for (std::string_view d : split_blanks(named_text(run, "multilib_defaults")))
    if (d == word)
      return true;
  return false;
}

void select_multilib(specs_run_state& run) {
  multilib_dirs& result = run.multilib;
  // Reset first, so an excluded combination returns with every directory unset.
  result = multilib_dirs();

  const std::string_view exclusions_text =
      named_text(run, "multilib_exclusions");
  std::optional<std::vector<std::vector<std::string_view>>> exclusions =
      parse_exclusions(exclusions_text);
  if (!exclusions)
    invalid_exclusions(exclusions_text);
  for (const std::vector<std::string_view>& entry : *exclusions) {
    bool all_given = true;
    // all_given is not consulted here; any exclusion entry that holds ends selection.
    if (words_hold(run, entry, all_given))
      return; // an excluded combination: no subdirectory at all
  }

  const std::string_view select = named_text(run, "multilib");
  const std::string_view reuse = named_text(run, "multilib_reuse");
  // The reuse text is appended with no separator, so its entries follow the selection entries.
  std::string table(select);
  if (!reuse.empty())
    table += reuse;
  std::optional<std::vector<select_entry>> entries = parse_select(table);
  if (!entries)
    invalid_select(select, reuse);

  bool multilib_decided = false;
  // The first holding entry sets multilib_dir; scanning goes on until a holding entry with all
  // words given and a ":" in DIR sets the OS directories. For ". ;" alone, the words hold, "."
  // leaves multilib_dir unset, there is no colon, and nothing is set.
  for (const select_entry& entry : *entries) {
    bool all_given = true;
    if (!words_hold(run, entry.words, all_given))
      continue;
    if (!multilib_decided) {
      multilib_decided = true;
      // "." (also as ".:OSDIR") is the plain directory.
      const std::string_view multi = entry.dir.substr(0, entry.dir.find(':'));
      if (multi != ".")
        result.multilib_dir = std::string(multi);
    }
    const std::size_t colon = entry.dir.find(':');
    if (all_given && colon != std::string_view::npos) {
      const std::string_view rest = entry.dir.substr(colon + 1);
      const std::size_t second = rest.find(':');
      const std::string_view os = rest.substr(0, second);
      // "DIR::X" has an empty OS part, which becomes ".", and X becomes multiarch_dir.
      result.os_dir = os.empty() ? std::string(".") : std::string(os);
      if (second != std::string_view::npos)
        result.multiarch_dir = std::string(rest.substr(second + 1));
      break;
    }
  }

  // An OS directory of "." with no multilib directory is dropped; a multilib directory with no OS
  // directory is used for both.
  if (!result.multilib_dir && result.os_dir && *result.os_dir == ".")
    result.os_dir.reset();
  else if (result.multilib_dir && !result.os_dir)
    result.os_dir = result.multilib_dir;
}

// Each listed line is DIR (up to any ':') then ';' then '@' before each non-negated word and each
// multilib_extra word; e.g. entry "a mabi=ilp32;" with no extra gives "a;@mabi=ilp32".
std::string multilib_info(specs_run_state& run) {
  const std::string_view select = named_text(run, "multilib");
  // Unlike select_multilib, the reuse table is not included here.
  std::optional<std::vector<select_entry>> entries = parse_select(select);
  if (!entries) {
    const std::string text(select);
    fatal_error("multilib select %qs is invalid", text.c_str());
  }
  const std::string_view exclusions_text =
      named_text(run, "multilib_exclusions");
  std::optional<std::vector<std::vector<std::string_view>>> exclusions =
      parse_exclusions(exclusions_text);
  if (!exclusions) {
    const std::string text(exclusions_text);
    fatal_error("multilib exclusion %qs is invalid", text.c_str());
  }
  const std::vector<std::string_view> extra =
      split_blanks(named_text(run, "multilib_extra"));

  auto strip = [](std::string_view w) {
    return !w.empty() && w[0] == '!' ? w.substr(1) : w;
  };

  std::string out;
  std::optional<std::string_view> last_dir;
  for (const select_entry& entry : *entries) {
    // ".:OSDIR" entries only name an OS directory for the default.
    if (entry.dir.starts_with(".:") && !entry.dir.starts_with(".::"))
      continue;

    bool excluded = false;
    for (const std::vector<std::string_view>& ex : *exclusions) {
      bool all_present = true;
      for (std::string_view word : ex) {
        const std::string_view w = strip(word);
        // An exclusion word counts as present when it is a default or appears among the entry's
        // words, "!" stripped on both sides, so negated words match too.
        bool present = is_default_option(run, w);
        for (std::string_view own : entry.words)
          present = present || strip(own) == w;
        if (!present) {
          all_present = false;
          break;
        }
      }
      if (all_present) {
        excluded = true;
        break;
      }
    }
    if (excluded)
      continue;

    // Only an entry whose DIR equals the one just listed is skipped, not repeats further apart.
    if (last_dir && *last_dir == entry.dir)
      continue;

    // The default combination (every required word a default) is the
    // plain directory, already listed.
    bool required = false, all_default = true, default_negated = false;
    for (std::string_view word : entry.words) {
      if (!word.empty() && word[0] == '!') {
        default_negated =
            default_negated || is_default_option(run, word.substr(1));
      } else {
        required = true;
        all_default = all_default && is_default_option(run, word);
      }
    }
    // An entry with no required words, such as ". ;", is still listed, as ".;" plus the extra
    // words.
    if (required && all_default && !default_negated)
      continue;

    out += entry.dir.substr(0, entry.dir.find(':'));
    out += ';';
    for (std::string_view word : entry.words)
      if (word.empty() || word[0] != '!') {
        out += '@';
        out += word;
      }
    for (std::string_view word : extra) {
      out += '@';
      out += word;
    }
    out += '\n';
    last_dir = entry.dir;
  }
  return out;
}

} // namespace velk
