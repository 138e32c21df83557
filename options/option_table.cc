// Lookups over the option table: options by their text, enumeration values
// by text and by value.
#include "options/option_table.h"
#include "options/option_texts.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace velk {

namespace {

// The option's name: its text without the leading "-".
std::string_view name_of(const option_record& option) {
  return option.text.substr(1);
}

// Only "--" options may be abbreviated.  `lo` is where the binary search of
// find_option ended; the candidates follow it.  An abbreviation selects the
// one option that begins with the input, or an option without a joined
// argument followed directly by its "=" form ("--help" and "--help="), and
// never an option that takes a joined argument.
std::size_t find_abbreviation(std::string_view input, std::size_t lo) {
  std::size_t candidate = OPTION_UNKNOWN;
  for (std::size_t m = lo + 1; m < option_count; ++m) {
    const option_record& entry = option_table[m];
    if (!name_of(entry).starts_with(input)) {
      break;
    }
    if (m == lo + 1) {
      if (entry.flags & OPTF_JOINED) {
        return OPTION_UNKNOWN;
      }
      candidate = m;
      continue;
    }
    const bool companion =
        m == lo + 2 && candidate == lo + 1 && (entry.flags & OPTF_JOINED) &&
        entry.text_length == option_table[candidate].text_length + 1 &&
        entry.text.starts_with(option_table[candidate].text);
    if (!companion) {
      return OPTION_UNKNOWN; // ambiguous
    }
  }
  return candidate;
}

// `a < b` as std::string_view compares them.  Option names mostly differ
// in their first characters, where a plain loop beats a library call.
bool sorts_before(std::string_view a, std::string_view b) {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (a[i] != b[i])
      return static_cast<unsigned char>(a[i]) <
             static_cast<unsigned char>(b[i]);
  }
  return a.size() < b.size();
}

// For each first character of a name, the first entry whose name begins
// with it or a later one (a name that is empty sorts before all), so that
// the search for a name starts among those of its first character.  The
// table is sorted by name.
constexpr std::array<std::uint16_t, 257> first_character_starts = [] {
  std::array<std::uint16_t, 257> starts{};
  std::size_t entry = 0;
  for (std::size_t c = 0; c < 257; ++c) {
    while (entry < option_count &&
           (option_texts[entry].size() < 2 ||
            static_cast<unsigned char>(option_texts[entry][1]) < c))
      ++entry;
    starts[c] = static_cast<std::uint16_t>(entry);
  }
  return starts;
}();

} // namespace

void option_enum::set_value(void* variable, std::int32_t value) const noexcept {
  std::memcpy(variable, &value, sizeof value);
}

std::int32_t option_enum::get_value(const void* variable) const noexcept {
  std::int32_t value;
  std::memcpy(&value, variable, sizeof value);
  return value;
}

std::size_t find_option(std::string_view input, std::uint32_t mask) noexcept {
  // The last entry whose name, as far as the name goes, does not sort after
  // the input.  Every entry whose name is a prefix of the input is this one
  // or lies on its back chain.
  std::size_t lo = 0;
  std::size_t hi = option_count;
  if (!input.empty()) {
    // Names of a smaller first character sort before the input, those of a
    // greater one after it.
    const unsigned first = static_cast<unsigned char>(input[0]);
    const std::size_t start = first_character_starts[first];
    lo = start > 0 ? start - 1 : 0;
    hi = first_character_starts[first + 1];
  }
  while (hi - lo > 1) {
    const std::size_t mid = (lo + hi) / 2;
    const option_record& entry = option_table[mid];
    if (sorts_before(input.substr(0, entry.text_length), name_of(entry))) {
      hi = mid;
    } else {
      lo = mid;
    }
  }

  // Walk from the longest candidate to the shorter ones.
  std::size_t wrong_language = OPTION_UNKNOWN;
  for (std::size_t m = lo; m != OPTION_NONE; m = option_table[m].back_chain) {
    const option_record& entry = option_table[m];
    const std::string_view name = name_of(entry);
    if (!input.starts_with(name) ||
        (input.size() != name.size() && !(entry.flags & OPTF_JOINED))) {
      continue;
    }
    if (entry.flags & mask) {
      return m;
    }
    if (is_placeholder(entry)) {
      return OPTION_UNKNOWN;
    }
    if (wrong_language == OPTION_UNKNOWN) {
      wrong_language = m;
    }
  }
  if (wrong_language != OPTION_UNKNOWN) {
    return wrong_language;
  }
  if (!input.starts_with('-')) {
    return OPTION_UNKNOWN;
  }
  return find_abbreviation(input, lo);
}

std::optional<std::int32_t> opt_enum_arg_to_value(std::size_t code,
                                                  std::string_view text,
                                                  std::uint32_t mask) {
  if (code >= option_count || option_table[code].variable_kind != VK_ENUM) {
    // A caller's mistake, not the user's: stop at once.
    std::fprintf(stderr,
                 "internal error: opt_enum_arg_to_value called for option "
                 "code %zu, which takes no enumeration\n",
                 code);
    std::abort();
  }
  const option_enum& e = option_enums[option_table[code].enum_index];
  const enum_match match = enum_text_to_value(e.values, text, 0, mask);
  if (match.index < 0) {
    return std::nullopt;
  }
  return match.value;
}

} // namespace velk
