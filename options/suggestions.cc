#include "options/suggestions.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <span>

#include "diagnostics/internal_check.h"
#include "options/decode.h"
#include "options/handle.h"
#include "options/option_codes.h"
#include "options/option_table.h"
#include "support/standard_output.h"

namespace velk {

namespace {

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
}

struct suggestion_list {
  bool built = false;
  std::vector<std::string> spellings;
  std::string hint; // the last one proposed
};

suggestion_list& suggestions() {
  static suggestion_list list;
  return list;
}

// The rows of one distance computation, kept over a whole search.
struct distance_rows {
  std::vector<unsigned> two_back, previous, current;
};

// edit_distance(a, b) when it is at most `limit`, else some value above
// `limit`.  A cell of the table lies on an alignment within the limit only
// if the full edits its length differences force (before it and after it)
// stay within the limit: only that diagonal band is filled, the cells
// beside it standing for "beyond the limit".  The computation stops as soon
// as two consecutive rows lie wholly beyond the limit, since every
// alignment passes through one of them (a transposition skips one row,
// never two).
unsigned bounded_edit_distance(std::string_view a, std::string_view b,
                               unsigned limit, distance_rows& rows) {
  if (a.empty() || b.empty())
    return edit_distance(a, b);
  const long n = static_cast<long>(a.size()); // columns
  const long m = static_cast<long>(b.size()); // rows
  const long delta = m - n;
  const long half = static_cast<long>(limit / 2);
  if (std::labs(delta) > half)
    return limit + 1;
  // Column minus row of the cells in the band.
  const long spare = (half - std::labs(delta)) / 2;
  const long band_low = std::min(0L, -delta) - spare;
  const long band_high = std::max(0L, -delta) + spare;
  const unsigned beyond = limit + 1;
  auto remaining = [&](long r, long c) {
    return 2 * static_cast<unsigned>(std::labs((m - r) - (n - c)));
  };

  rows.two_back.assign(static_cast<std::size_t>(n + 1), beyond);
  rows.previous.resize(static_cast<std::size_t>(n + 1));
  rows.current.resize(static_cast<std::size_t>(n + 1));
  for (long c = 0; c <= n; ++c)
    rows.previous[static_cast<std::size_t>(c)] = 2 * static_cast<unsigned>(c);
  unsigned previous_bound = 0;
  for (long r = 1; r <= m; ++r) {
    unsigned* current = rows.current.data();
    const unsigned* previous = rows.previous.data();
    const unsigned* two_back = rows.two_back.data();
    const char row_char = b[static_cast<std::size_t>(r - 1)];
    unsigned bound = beyond;
    if (r + band_low <= 0) {
      current[0] = 2 * static_cast<unsigned>(r);
      bound = current[0] + remaining(r, 0);
    } else {
      current[0] = beyond;
    }
    const long low = std::max(1L, r + band_low);
    const long high = std::min(n, r + band_high);
    if (low - 1 >= 1)
      current[low - 1] = beyond;
    for (long c = low; c <= high; ++c) {
      const char column_char = a[static_cast<std::size_t>(c - 1)];
      unsigned cost = column_char == row_char                 ? 0
                      : lower(column_char) == lower(row_char) ? 1
                                                              : 2;
      unsigned best = std::min(
          {previous[c] + 2, current[c - 1] + 2, previous[c - 1] + cost});
      if (r > 1 && c > 1 && column_char == b[static_cast<std::size_t>(r - 2)] &&
          a[static_cast<std::size_t>(c - 2)] == row_char)
        best = std::min(best, two_back[c - 2] + 2);
      best = std::min(best, beyond);
      current[c] = best;
      bound = std::min(bound, best + remaining(r, c));
    }
    if (high + 1 >= 1 && high + 1 <= n)
      current[high + 1] = beyond;
    if (bound > limit && previous_bound > limit)
      return beyond;
    previous_bound = bound;
    std::swap(rows.two_back, rows.previous);
    std::swap(rows.previous, rows.current);
  }
  return rows.previous[static_cast<std::size_t>(n)];
}

// The letters of a goal, counted once for a whole search.  Between the
// goal and a candidate every edit other than a transposition or a change of
// letter case adds, drops or replaces one character: so each character one
// text has and the other lacks (counted with repeats, letter case aside)
// costs at least a full edit, and the larger of the two excesses is a lower
// bound of the distance.
class goal_characters {
public:
  explicit goal_characters(std::string_view goal) : size_(goal.size()) {
    for (char c : goal)
      ++counts_[static_cast<unsigned char>(lower(c))];
  }

  unsigned bound(std::string_view candidate) const {
    std::size_t shared = 0;
    for (char c : candidate)
      if (counts_[static_cast<unsigned char>(lower(c))]-- > 0)
        ++shared;
    for (char c : candidate)
      ++counts_[static_cast<unsigned char>(lower(c))];
    return 2 *
           static_cast<unsigned>(std::max(size_, candidate.size()) - shared);
  }

private:
  std::size_t size_;
  // Restored after each use.
  mutable std::array<int, 256> counts_{};
};

// One candidate of a search: its place in the list, its length, and a
// lower bound of its distance to the goal.
struct candidate_entry {
  std::uint32_t position;
  std::uint32_t length;
  unsigned bound;
};

// The best-match rule.  Scanning the list in order, a candidate becomes the
// best when it is closer than the best so far, or as close and ending in
// "=" when the goal does not; a length difference beyond the cutoff rules a
// candidate out.  So the result is decided by the smallest distance D
// alone: the best is the last candidate at D that ends in "=" (when the
// goal does not), else the first candidate at D, and it is proposed when
// 0 < D <= its cutoff.
//
// That lets the distances be computed in any order and only as far as they
// can matter.  `entries` holds, in list order, every candidate whose length
// difference is within its own cutoff and whose lower bound is at most
// `widest`; the candidates are taken in the order of their bounds, each
// distance is computed only up to the smallest distance found so far, and
// the search ends when the bounds pass it.  `text_of(i)` is the text of
// entries[i].  Returns the index of the best entry.  `found` tells whether
// a candidate within its own cutoff lies at most `widest` away: when none
// does, the result stands only if `widest` is at least the widest cutoff of
// any candidate that could be proposed.
//
// Entries whose bound passes `widest` are left out, so that one list can
// serve searches of growing width; and a search raises the bound of each
// entry it finds farther than it looked, which spares the wider searches
// after it that entry's distance.
template <typename TextOf>
std::optional<std::size_t>
closest_entry(std::string_view goal, const goal_characters& goal_counts,
              std::vector<candidate_entry>& entries, unsigned widest,
              TextOf&& text_of, bool& found) {
  // The entries grouped by bound, in list order within a group: group b
  // is order[start[b]] up to order[start[b + 1]].
  std::vector<std::uint32_t> start(widest + 2, 0);
  std::size_t taken = 0;
  for (const candidate_entry& entry : entries)
    if (entry.bound <= widest) {
      ++start[entry.bound + 1];
      ++taken;
    }
  for (std::size_t b = 1; b < start.size(); ++b)
    start[b] += start[b - 1];
  std::vector<std::uint32_t> order(taken);
  {
    std::vector<std::uint32_t> next(start.begin(), start.end() - 1);
    for (std::size_t i = 0; i < entries.size(); ++i)
      if (entries[i].bound <= widest)
        order[next[entries[i].bound]++] = static_cast<std::uint32_t>(i);
  }
  auto group = [&](unsigned b) {
    return std::span<const std::uint32_t>(order.data() + start[b],
                                          order.data() + start[b + 1]);
  };
  auto cutoff_of = [&](std::size_t i) {
    return get_edit_distance_cutoff(goal.size(), entries[i].length);
  };
  distance_rows rows;
  // First the smallest distance among the candidates within their own
  // cutoff: without one, nothing is proposed.
  unsigned smallest = widest;
  found = false;
  for (unsigned bound = 0; bound <= smallest && bound <= widest; ++bound) {
    for (std::uint32_t i : group(bound)) {
      unsigned limit = std::min(smallest, cutoff_of(i));
      if (entries[i].bound > limit)
        continue;
      std::string_view text = text_of(i);
      const unsigned letters = goal_counts.bound(text);
      unsigned d = letters;
      if (d <= limit)
        d = bounded_edit_distance(goal, text, limit, rows);
      if (d > limit) {
        // Farther than `limit`, and than its letters allow: a wider search
        // later need not look at it below either.
        entries[i].bound = std::max({entries[i].bound, letters, limit + 1});
        continue;
      }
      smallest = d;
      found = true;
    }
  }
  if (!found)
    return std::nullopt;
  // Then every candidate at most that far, within its cutoff or not: the
  // closest of them decide.
  std::vector<std::pair<std::uint32_t, unsigned>> distances;
  for (unsigned bound = 0; bound <= smallest && bound <= widest; ++bound) {
    for (std::uint32_t i : group(bound)) {
      if (entries[i].bound > smallest)
        continue;
      std::string_view text = text_of(i);
      if (goal_counts.bound(text) > smallest)
        continue;
      unsigned d = bounded_edit_distance(goal, text, smallest, rows);
      if (d > smallest)
        continue;
      smallest = d;
      distances.emplace_back(i, d);
    }
  }
  if (smallest == 0)
    return std::nullopt;

  std::optional<std::uint32_t> first, last_with_equals;
  for (const auto& [i, d] : distances) {
    if (d != smallest)
      continue;
    if (!first || entries[i].position < entries[*first].position)
      first = i;
    if (text_of(i).ends_with('=') && !goal.ends_with('=') &&
        (!last_with_equals ||
         entries[i].position > entries[*last_with_equals].position))
      last_with_equals = i;
  }
  std::size_t best = last_with_equals.value_or(*first);
  if (smallest > get_edit_distance_cutoff(goal.size(), entries[best].length))
    return std::nullopt;
  return best;
}

// The best-match rule over a list of texts.  The lower bound of a
// candidate is two half-steps for each character one text has and the
// other lacks, letter case aside.
template <typename List>
std::optional<std::string_view> closest(std::string_view goal,
                                        const List& candidates) {
  auto length_difference = [&](std::string_view candidate) {
    return goal.size() > candidate.size() ? goal.size() - candidate.size()
                                          : candidate.size() - goal.size();
  };
  unsigned widest_cutoff = 0;
  for (const auto& item : candidates) {
    std::string_view candidate(item);
    unsigned cutoff = get_edit_distance_cutoff(goal.size(), candidate.size());
    // A candidate is proposed only within its cutoff, and every character
    // of the length difference costs a full edit.
    if (2 * length_difference(candidate) <= cutoff)
      widest_cutoff = std::max(widest_cutoff, cutoff);
  }

  const goal_characters goal_counts(goal);
  std::vector<candidate_entry> entries;
  std::size_t index = 0;
  for (const auto& item : candidates) {
    std::string_view candidate(item);
    const std::size_t position = index++;
    std::size_t diff = length_difference(candidate);
    if (diff > get_edit_distance_cutoff(goal.size(), candidate.size()) ||
        2 * diff > widest_cutoff)
      continue;
    const unsigned bound = goal_counts.bound(candidate);
    if (bound <= widest_cutoff)
      entries.push_back({static_cast<std::uint32_t>(position),
                         static_cast<std::uint32_t>(candidate.size()), bound});
  }
  bool found;
  std::optional<std::size_t> best = closest_entry(
      goal, goal_counts, entries, widest_cutoff,
      [&](std::size_t i) {
        return std::string_view(candidates[entries[i].position]);
      },
      found);
  if (!best)
    return std::nullopt;
  return std::string_view(candidates[entries[*best].position]);
}

constexpr bool replacements_are_dash_and_letter() {
  for (const prefix_rewrite& row : prefix_map)
    if (row.replacement.size() < 2 || row.replacement[0] != '-')
      return false;
  return true;
}
static_assert(replacements_are_dash_and_letter());
static_assert(std::size(prefix_map) < 32);

// For each second character of an option text, the rows of the prefix map
// whose replacement has it as its second character (a bit per row): every
// replacement begins with '-' and a letter that tells most rows apart, so
// only these rows need comparing.
constexpr std::array<std::uint32_t, 256> rows_by_second_letter = [] {
  std::array<std::uint32_t, 256> rows{};
  for (std::size_t i = 0; i < std::size(prefix_map); ++i)
    rows[static_cast<unsigned char>(prefix_map[i].replacement[1])] |=
        std::uint32_t{1} << i;
  return rows;
}();

constexpr std::uint32_t negating_rows = [] {
  std::uint32_t rows = 0;
  for (std::size_t i = 0; i < std::size(prefix_map); ++i)
    if (prefix_map[i].negates)
      rows |= std::uint32_t{1} << i;
  return rows;
}();

constexpr std::string_view param_prefix = "--param=";
constexpr std::string_view param_head = "-param ";
// The forms of a spelling: the text itself, a row of the prefix map (its
// index plus one), or the "--param" form with a blank.
constexpr std::uint8_t form_itself = 0;
constexpr std::uint8_t form_param = 255;

// Calls visit(head, skip, form) for each spelling of `option` written as
// `text` (leading "-" included): the spelling is `head` followed by `text`
// from `skip` on.
template <typename Visit>
void for_each_spelling(const option_record& option, std::string_view text,
                       Visit&& visit) {
  if (is_placeholder(option))
    return;
  visit(std::string_view(), std::size_t{1}, form_itself);
  if (text.size() < 2)
    return;
  std::uint32_t rows =
      rows_by_second_letter[static_cast<unsigned char>(text[1])];
  if (option.attributes & ATTR_NO_NEGATIVE)
    rows &= ~negating_rows;
  while (rows != 0) {
    const unsigned i = static_cast<unsigned>(__builtin_ctz(rows));
    rows &= rows - 1;
    const prefix_rewrite& row = prefix_map[i];
    // The first two characters are known to match ("-" begins every option
    // text).
    if (text.size() >= row.replacement.size() &&
        text.substr(2, row.replacement.size() - 2) == row.replacement.substr(2))
      visit(row.prefix.substr(1), row.replacement.size(),
            static_cast<std::uint8_t>(i + 1));
  }
  if (text.starts_with(param_prefix))
    visit(param_head, param_prefix.size(), form_param);
}

// Where a text of the option list comes from: an option's own text, or its
// text followed by a value of its enumeration or a sanitizer name.
constexpr std::uint16_t no_value = 0xffff;
struct option_text_source {
  std::uint16_t code;
  std::uint16_t value; // index of the value or sanitizer name, or no_value
};

constexpr std::size_t sanitize_code = option_code("-fsanitize=");
constexpr std::size_t sanitize_recover_code =
    option_code("-fsanitize-recover=");

// Writes into `buffer` the text `source` stands for and returns it;
// `negative_only` tells whether it is "-fno-sanitize=all", which exists only
// in its negative form.
std::string_view option_text(option_text_source source, std::string& buffer,
                             bool* negative_only = nullptr) {
  const option_record& option = option_table[source.code];
  if (negative_only)
    *negative_only = false;
  if (source.value == no_value)
    return option.text;
  std::string_view value;
  if (source.code == sanitize_code || source.code == sanitize_recover_code) {
    value = sanitizer_options[source.value].name;
    if (source.code == sanitize_code && value == "all") {
      if (negative_only)
        *negative_only = true;
      buffer = "-fno-sanitize=";
      buffer += value;
      return buffer;
    }
  } else {
    value = option_enums[option.enum_index].values[source.value].text;
  }
  buffer.assign(option.text);
  buffer += value;
  return buffer;
}

// Calls visit(record, text, source) for each text of the option list, in
// list order: the record is the option's own, or for "-fno-sanitize=all"
// a copy without a negative form.
template <typename Visit>
void for_each_option_text(Visit&& visit) {
  std::string buffer;
  auto one = [&](std::size_t code, std::size_t value) {
    option_text_source source{static_cast<std::uint16_t>(code),
                              static_cast<std::uint16_t>(value)};
    bool negative_only = false;
    std::string_view text = value == no_value
                                ? std::string_view(option_table[code].text)
                                : option_text(source, buffer, &negative_only);
    if (negative_only) {
      option_record record = option_table[code];
      record.attributes |= ATTR_NO_NEGATIVE;
      visit(static_cast<const option_record&>(record), text, source);
    } else {
      visit(option_table[code], text, source);
    }
  };
  for (std::size_t code = 0; code < option_count; ++code) {
    const option_record& option = option_table[code];
    if (code == sanitize_code || code == sanitize_recover_code) {
      one(code, no_value);
      for (std::size_t i = 0; i < std::size(sanitizer_options); ++i)
        one(code, i);
    } else if (option.variable_kind == VK_ENUM) {
      const std::size_t values = option_enums[option.enum_index].values.size();
      for (std::size_t i = 0; i < values; ++i)
        one(code, i);
      one(code, no_value);
    } else {
      // Target options would list the values the target supplies for them;
      // this target supplies none, so they are spelled alone.
      one(code, no_value);
    }
  }
}

// Whether the driver refuses `option` whatever its argument: a hint never
// proposes it.
bool refused(const option_record& option) {
  constexpr std::uint16_t refusing = ATTR_DISABLED | ATTR_DRIVER_REJECTS;
  if (option.attributes & refusing)
    return true;
  return option.alias_target < option_count &&
         (option_table[option.alias_target].attributes & refusing);
}

// The characters of a text as a set: a bit per letter (either case), digit
// or punctuation character, other bytes sharing bits.  Two texts differ by
// at least one full edit for each character one set has and the other
// lacks.
constexpr std::array<std::uint64_t, 256> character_bits = [] {
  std::array<std::uint64_t, 256> bits{};
  for (unsigned c = 0; c < 256; ++c) {
    unsigned bit;
    if (c >= 'a' && c <= 'z')
      bit = c - 'a';
    else if (c >= 'A' && c <= 'Z')
      bit = c - 'A';
    else if (c >= '0' && c <= '9')
      bit = 26 + (c - '0');
    else
      bit = 36 + c % 28;
    bits[c] = std::uint64_t{1} << bit;
  }
  return bits;
}();

constexpr std::uint64_t character_set(std::string_view text) {
  std::uint64_t set = 0;
  for (char c : text)
    set |= character_bits[static_cast<unsigned char>(c)];
  return set;
}

constexpr unsigned count_bits(std::uint64_t x) {
  x = x - ((x >> 1) & 0x5555555555555555);
  x = (x & 0x3333333333333333) + ((x >> 2) & 0x3333333333333333);
  x = (x + (x >> 4)) & 0x0f0f0f0f0f0f0f0f;
  return static_cast<unsigned>((x * 0x0101010101010101) >> 56);
}

constexpr std::array<std::uint64_t, std::size(prefix_map)> head_sets = [] {
  std::array<std::uint64_t, std::size(prefix_map)> sets{};
  for (std::size_t i = 0; i < std::size(prefix_map); ++i)
    sets[i] = character_set(prefix_map[i].prefix.substr(1));
  return sets;
}();

// The character set of each option text from its third character on.
constexpr std::array<std::uint64_t, option_count> option_tail_sets = [] {
  std::array<std::uint64_t, option_count> sets{};
  for (std::size_t code = 0; code < option_count; ++code)
    if (option_texts[code].size() > 2)
      sets[code] = character_set(option_texts[code].substr(2));
  return sets;
}();

// For each option's own text, the rows of the prefix map that rewrite it
// (a bit per row) and, as bit param_row, whether it has the "--param" form.
constexpr unsigned param_row = 31;
// (Plain loops over the rows whose second character matches: the compiler's
// budget for evaluating constants is small.)
constexpr std::array<std::uint32_t, option_count> option_rows = [] {
  std::array<std::uint32_t, option_count> rows{};
  for (std::size_t code = 0; code < option_count; ++code) {
    const std::string_view text = option_texts[code];
    const char* t = text.data();
    const std::size_t n = text.size();
    if (n < 2)
      continue;
    std::uint32_t candidates =
        rows_by_second_letter[static_cast<unsigned char>(t[1])];
    for (std::size_t i = 0; candidates != 0; ++i, candidates >>= 1) {
      if (!(candidates & 1))
        continue;
      const std::string_view replacement = prefix_map[i].replacement;
      bool match = n >= replacement.size();
      for (std::size_t k = 2; match && k < replacement.size(); ++k)
        match = t[k] == replacement.data()[k];
      if (match)
        rows[code] |= std::uint32_t{1} << i;
    }
    bool param = n >= param_prefix.size();
    for (std::size_t k = 0; param && k < param_prefix.size(); ++k)
      param = t[k] == param_prefix.data()[k];
    if (param)
      rows[code] |= std::uint32_t{1} << param_row;
  }
  return rows;
}();

// A spelling kept by the search, to be written out again when its distance
// is computed.
struct kept_spelling {
  option_text_source source;
  std::uint8_t form;
};

// Writes the spelling (without its leading "-") into `out`.
void spelling_text(const kept_spelling& kept, std::string& buffer,
                   std::string& out) {
  std::string_view text = option_text(kept.source, buffer);
  if (kept.form == form_itself) {
    out.assign(text.substr(1));
  } else if (kept.form == form_param) {
    out.assign(param_head);
    out += text.substr(param_prefix.size());
  } else {
    const prefix_rewrite& row = prefix_map[kept.form - 1];
    out.assign(row.prefix.substr(1));
    out += text.substr(row.replacement.size());
  }
}

} // namespace

unsigned edit_distance(std::string_view a, std::string_view b) {
  if (a.empty())
    return 2 * static_cast<unsigned>(b.size());
  if (b.empty())
    return 2 * static_cast<unsigned>(a.size());
  const std::size_t n = a.size();
  std::vector<unsigned> two_back(n + 1), previous(n + 1), current(n + 1);
  for (std::size_t j = 0; j <= n; ++j)
    previous[j] = 2 * static_cast<unsigned>(j);
  for (std::size_t i = 0; i < b.size(); ++i) {
    current[0] = 2 * static_cast<unsigned>(i + 1);
    for (std::size_t j = 0; j < n; ++j) {
      unsigned cost = a[j] == b[i] ? 0 : lower(a[j]) == lower(b[i]) ? 1 : 2;
      unsigned best =
          std::min({previous[j + 1] + 2, current[j] + 2, previous[j] + cost});
      if (i > 0 && j > 0 && a[j] == b[i - 1] && a[j - 1] == b[i])
        best = std::min(best, two_back[j - 1] + 2);
      current[j + 1] = best;
    }
    std::swap(two_back, previous);
    std::swap(previous, current);
  }
  return previous[n];
}

unsigned get_edit_distance_cutoff(std::size_t goal_length,
                                  std::size_t candidate_length) {
  std::size_t longer = std::max(goal_length, candidate_length);
  std::size_t shorter = std::min(goal_length, candidate_length);
  if (longer <= 1)
    return 0;
  if (longer - shorter <= 1)
    return 2 * static_cast<unsigned>(std::max<std::size_t>(longer / 3, 1));
  return static_cast<unsigned>((2 * (longer + 2)) / 3);
}

std::optional<std::string_view>
find_closest_string(std::string_view goal,
                    const std::vector<std::string_view>& candidates) {
  return closest(goal, candidates);
}

std::optional<std::string_view>
find_closest_string(std::string_view goal,
                    const std::vector<std::string>& candidates) {
  return closest(goal, candidates);
}

std::optional<std::string_view>
candidates_list_and_hint(std::string_view goal, std::string& all,
                         const std::vector<std::string_view>& candidates) {
  VELK_ASSERT(!candidates.empty());
  all.clear();
  for (std::string_view c : candidates) {
    if (!all.empty())
      all += ' ';
    all += c;
  }
  return closest(goal, candidates);
}

void add_misspelling_candidates(std::vector<std::string>& list,
                                const option_record& option,
                                std::string_view text) {
  for_each_spelling(option, text,
                    [&](std::string_view head, std::size_t skip, std::uint8_t) {
                      std::string spelling(head);
                      spelling += text.substr(skip);
                      list.push_back(std::move(spelling));
                    });
}

void build_option_suggestions(std::string_view) {
  suggestion_list& state = suggestions();
  VELK_ASSERT(!state.built);
  state.built = true;
  std::vector<std::string>& list = state.spellings;
  list.reserve(7000);
  for_each_option_text([&](const option_record& option, std::string_view text,
                           option_text_source) {
    add_misspelling_candidates(list, option, text);
  });
}

const std::vector<std::string>& option_suggestions() {
  if (!suggestions().built)
    build_option_suggestions("");
  return suggestions().spellings;
}

std::optional<std::string_view>
suggest_option(std::string_view text_without_dash) {
  // The same rule as find_closest_string over the list of spellings, less
  // the options the driver refuses; but the spellings are not written out.
  // A spelling is a head (a prefix of the prefix map, or nothing) followed
  // by the tail of an option text, so its length and its set of characters
  // come from the text's, worked out once for all its spellings; only the
  // spellings close enough to matter are written out for the distance.
  const std::string_view goal = text_without_dash;
  // Within a cutoff, a candidate's own cutoff; otherwise beyond_cutoff.
  // `widest` is the widest cutoff any length allows: no candidate whose
  // bound passes it could be proposed.
  constexpr unsigned beyond_cutoff = ~0u;
  constexpr std::size_t longest = 512;
  std::array<unsigned, longest> cutoff_by_length;
  unsigned widest = 0;
  for (std::size_t length = 0; length < longest; ++length) {
    const std::size_t diff =
        goal.size() > length ? goal.size() - length : length - goal.size();
    const unsigned cutoff = get_edit_distance_cutoff(goal.size(), length);
    cutoff_by_length[length] = diff > cutoff ? beyond_cutoff : cutoff;
    if (2 * diff <= cutoff)
      widest = std::max(widest, cutoff);
  }
  const std::uint64_t goal_set = character_set(goal);

  // Gathers into `entries` and `kept` the candidates whose lower bound is
  // at most `limit`, in one walk over the options.
  std::vector<candidate_entry> entries;
  std::vector<kept_spelling> kept;
  std::string buffer, text;
  auto gather = [&](unsigned limit) {
    entries.clear();
    kept.clear();
    // The lengths a candidate may have: within its cutoff, and the full
    // edits its length difference costs within the limit.
    std::array<bool, longest> fits;
    for (std::size_t length = 0; length < longest; ++length) {
      const std::size_t diff =
          goal.size() > length ? goal.size() - length : length - goal.size();
      fits[length] =
          cutoff_by_length[length] != beyond_cutoff && 2 * diff <= limit;
    }
    // A place in the list: the text's ordinal and the spelling's among the
    // text's spellings.
    std::uint32_t text_ordinal = 0;
    for_each_option_text([&](const option_record& option,
                             std::string_view option_text,
                             option_text_source source) {
      const std::uint32_t here = text_ordinal++ << 5;
      if (refused(option))
        return;
      std::uint64_t tail_set = 0;
      bool tail_set_known = false;
      auto consider = [&](std::size_t length, std::string_view head,
                          std::size_t skip, std::uint8_t form,
                          std::uint32_t position)
          __attribute__((always_inline)) {
        if (length >= longest || !fits[length])
          return;
        const std::size_t diff =
            goal.size() > length ? goal.size() - length : length - goal.size();
        if (!tail_set_known) {
          // The character set of the text from its third character on.
          tail_set = source.value == no_value
                         ? option_tail_sets[source.code]
                         : character_set(option_text.substr(
                               std::min<std::size_t>(2, option_text.size())));
          tail_set_known = true;
        }
        std::uint64_t set;
        if (form == form_itself)
          set = option_text.size() > 1
                    ? tail_set | character_bits[static_cast<unsigned char>(
                                     option_text[1])]
                    : 0;
        else if (skip == 2)
          set = head_sets[form - 1] | tail_set;
        else
          set = character_set(head) | character_set(option_text.substr(skip));
        const unsigned bound = 2 * std::max({static_cast<unsigned>(diff),
                                             count_bits(goal_set & ~set),
                                             count_bits(set & ~goal_set)});
        if (bound > limit)
          return;
        entries.push_back(
            {position, static_cast<std::uint32_t>(length), bound});
        kept.push_back({source, form});
      };
      if (source.value != no_value) {
        std::uint32_t ordinal = 0;
        for_each_spelling(
            option, option_text,
            [&](std::string_view head, std::size_t skip, std::uint8_t form) {
              consider(head.size() + option_text.size() - skip, head, skip,
                       form, here | ordinal++);
            });
        return;
      }
      // An option's own text: the rows that apply to it are known at
      // compile time, and so are the lengths of its spellings.
      if (is_placeholder(option))
        return;
      const std::size_t n = option_text.size();
      consider(n - 1, std::string_view(), 1, form_itself, here);
      std::uint32_t rows = option_rows[source.code];
      if (option.attributes & ATTR_NO_NEGATIVE)
        rows &= ~negating_rows;
      std::uint32_t ordinal = 1;
      while (rows != 0) {
        const unsigned i = static_cast<unsigned>(__builtin_ctz(rows));
        rows &= rows - 1;
        if (i == param_row) {
          consider(n - param_prefix.size() + param_head.size(), param_head,
                   param_prefix.size(), form_param, here | ordinal++);
        } else {
          const prefix_rewrite& row = prefix_map[i];
          consider(n - row.replacement.size() + row.prefix.size() - 1,
                   row.prefix.substr(1), row.replacement.size(),
                   static_cast<std::uint8_t>(i + 1), here | ordinal++);
        }
      }
    });
  };

  // Most misspellings lie within an edit or three of an option.  The
  // candidates are searched up to a limit on their lower bounds, small
  // first, where the distances are cheap to compute: whatever lies within
  // the limit is found among them and decides the result, and only when
  // nothing does is the limit raised, up to the widest cutoff.  The first
  // search gathers only what its narrow limit admits, which is few; the
  // wider ones share one gathering up to the widest cutoff.  A long goal
  // admits only the few long spellings, so it is gathered up to the widest
  // cutoff at once.
  constexpr std::size_t long_goal = 24;
  const goal_characters goal_counts(goal);
  unsigned searched = ~0u;
  unsigned gathered = 0;
  bool gathered_any = false;
  for (unsigned limit : {2u, 6u, widest}) {
    limit = std::min(limit, widest);
    if (limit == searched)
      continue; // found nothing at this limit already
    searched = limit;
    if (!gathered_any || gathered < limit) {
      gathered = !gathered_any && goal.size() < long_goal ? limit : widest;
      gathered_any = true;
      gather(gathered);
    }
    bool found;
    std::optional<std::size_t> best = closest_entry(
        goal, goal_counts, entries, limit,
        [&](std::size_t i) {
          spelling_text(kept[i], buffer, text);
          return std::string_view(text);
        },
        found);
    if (!found) {
      if (limit == widest)
        return std::nullopt;
      continue;
    }
    if (!best)
      return std::nullopt;
    std::string& hint = suggestions().hint;
    spelling_text(kept[*best], buffer, hint);
    return std::string_view(hint);
  }
  return std::nullopt;
}

void get_completions(std::string_view prefix,
                     std::vector<std::string>& results) {
  if (prefix.empty())
    return;
  if (prefix.starts_with('-'))
    prefix.remove_prefix(1);
  for (const std::string& candidate : option_suggestions()) {
    if (candidate.starts_with(prefix))
      results.push_back("-" + candidate);
  }
}

void print_completions(std::string_view prefix) {
  std::vector<std::string> results;
  get_completions(prefix, results);
  for (const std::string& line : results) {
    write_standard_output(line);
    write_standard_output("\n");
  }
}

} // namespace velk
