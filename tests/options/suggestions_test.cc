/*
 * Tests the misspelling hints and completions for command-line options. edit_distance and its
 * length-based cutoff feed find_closest_string, which picks the best candidate from a list.
 * option_suggestions builds, once, the list of every option spelling through
 * add_misspelling_candidates. suggest_option searches the option table itself and is checked
 * against find_closest_string over that list, less the spellings of refused options.
 * get_completions and print_completions extend a prefix to full option texts.
 */
#include "options/suggestions.h"

#include <gtest/gtest.h>

#include "options/option_codes.h"
#include "options/option_table.h"

#include <algorithm>
#include <cctype>

namespace velk {
namespace {

// Distances are counted in half steps: an insert, delete or substitution costs 2 and a change of
// case alone costs 1. "kitten" to "sitting" is two substitutions and an insert, 6; "WALL" to
// "Wall" is three case changes, 3.
TEST(EditDistance, HalfStepsForCase) {
  EXPECT_EQ(edit_distance("", "abc"), 6u);
  EXPECT_EQ(edit_distance("abc", ""), 6u);
  EXPECT_EQ(edit_distance("ab", "ba"), 2u);
  EXPECT_EQ(edit_distance("a", "A"), 1u);
  EXPECT_EQ(edit_distance("WALL", "Wall"), 3u);
  EXPECT_EQ(edit_distance("kitten", "sitting"), 6u);
  EXPECT_EQ(edit_distance("abcd", "acbd"), 2u); // one transposition
  EXPECT_EQ(edit_distance("same", "same"), 0u);
}

// The cutoff depends only on the two lengths; these cases fix it, e.g. 0 for one-character strings
// and 8 for lengths 10 and 3.
TEST(EditDistance, Cutoff) {
  struct {
    std::size_t goal, candidate;
    unsigned cutoff;
  } cases[] = {
      {1, 1, 0}, {0, 1, 0}, {4, 4, 2}, {5, 4, 2},
      {6, 6, 4}, {4, 6, 5}, {2, 2, 2}, {10, 3, 8},
  };
  for (const auto& c : cases)
    EXPECT_EQ(get_edit_distance_cutoff(c.goal, c.candidate), c.cutoff)
        << c.goal << " " << c.candidate;
}

// "-helpp" is 2 from both "-help" and "-help="; the tie goes to the later text ending in '='
// because the goal doesn't end in one. "Wal" ties between "Wa," and "Wall", and the earlier one
// stays. "WALL" is 3 from "Wall", above the cutoff of 2 for two 4-character strings, and an exact
// match gives no hint.
TEST(FindClosestString, BestMatchRule) {
  std::vector<std::string_view> options = {"Wa,", "Wall", "-help",
                                           "-help=", "Wno-all"};
  EXPECT_EQ(find_closest_string("Wal", options), "Wa,");
  EXPECT_EQ(find_closest_string("-helpp", options), "-help=");
  EXPECT_EQ(find_closest_string("Wnoall", options), "Wno-all");
  EXPECT_EQ(find_closest_string("WAll", options), "Wall");
  EXPECT_EQ(find_closest_string("WALL", options), std::nullopt);
  EXPECT_EQ(find_closest_string("Wall", options), std::nullopt); // valid
  EXPECT_EQ(find_closest_string("zzzzzzzz", options), std::nullopt);
}

// The values are joined into all with single spaces in the given order, and the closest one is
// returned.
TEST(CandidatesListAndHint, ListsAllInOrder) {
  std::string all;
  std::vector<std::string_view> values = {"always", "auto", "never"};
  EXPECT_EQ(candidates_list_and_hint("alway", all, values), "always");
  EXPECT_EQ(all, "always auto never");
  EXPECT_EQ(candidates_list_and_hint("rainbow", all, values), std::nullopt);
}

// The second call returns the same object, so the list is cached. It holds "no-" negatives and
// long "--" forms such as "-warn-all", but not "fsanitize=all".
TEST(OptionSuggestions, ListOfEverySpelling) {
  const std::vector<std::string>& list = option_suggestions();
  // Every spelling of every option except the "-gno-" placeholder, which
  // would add "gno-" and "-debug=no-".
  EXPECT_EQ(list.size(), 6951u);
  EXPECT_EQ(&option_suggestions(), &list); // built once
  auto has = [&](std::string_view text) {
    return std::find(list.begin(), list.end(), text) != list.end();
  };
  for (const char* expected :
       {"Wall", "Wno-all", "-warn-all", "-warn-no-all", "-help",
        "fsanitize=address", "fno-sanitize=address", "-sanitize=address",
        "fno-sanitize=all", "fsanitize-recover=all", "-machineabi=",
        "-param max-inline-insns-auto=", "fdiagnostics-color=always"})
    EXPECT_TRUE(has(expected)) << expected;
  for (const char* absent :
       {"fsanitize=all", "gno-", "-debug=no-", "fno-diagnostics-color="})
    EXPECT_FALSE(has(absent)) << absent;
}

TEST(OptionSuggestions, MisspellingCandidatesOfOneOption) {
  std::vector<std::string> list;
  // Candidates drop the leading '-'. For "-Wall" they are the text, its "no-" negative, and the
  // two long forms.
  add_misspelling_candidates(list, option_table[option_code("-Wall")], "-Wall");
  EXPECT_EQ(list, (std::vector<std::string>{"Wall", "Wno-all", "-warn-all",
                                            "-warn-no-all"}));
  list.clear();
  // No negative form: no "no-" spellings.
  add_misspelling_candidates(list, option_table[option_code("-mabi=")],
                             "-mabi=");
  EXPECT_EQ(list, (std::vector<std::string>{"mabi=", "-machine-abi=",
                                            "-machine=abi=", "-machineabi="}));
}

// "fsanitize=all" is not a spelling, so the nearest one, "fsanitize=null", is offered. The empty
// goal and "W" get no hint.
TEST(OptionSuggestions, ClosestOption) {
  struct {
    const char* goal;
    const char* hint; // without the leading "-"; null for none
  } cases[] = {
      {"Wincompatible-pointer-type", "Wincompatible-pointer-types"},
      {"fdiagnostics-colour=always", "fdiagnostics-color=always"},
      {"sanitize=address", "fsanitize=address"},
      {"Wnoall", "Wno-all"},
      {"-helpp", "-help="},
      {"Wal", "Wa,"},
      {"fsanitize=all", "fsanitize=null"},
      {"fno-sanitize=all", nullptr},
      {"ftrivial-auto-var-init", "ftrivial-auto-var-init="},
      {"W", nullptr},
      {"WALL", nullptr},
      {"WAll", "Wall"},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    const std::optional<std::string_view> hint = suggest_option(c.goal);
    if (c.hint == nullptr)
      EXPECT_EQ(hint, std::nullopt) << c.goal;
    else
      EXPECT_EQ(hint, c.hint) << c.goal;
  }
}

// The search over the option table writes out only the spellings that can
// matter; it must agree with the best-match rule over the whole list, less
// the spellings of the options the driver refuses, for goals near every
// part of the table.
TEST(OptionSuggestions, SearchAgreesWithTheRuleOverTheList) {
  // An option is refused if it or its alias target is ATTR_DISABLED or ATTR_DRIVER_REJECTS. Its
  // spellings, plus one per enum value appended to its text, are removed from the full list to
  // give accepted.
  std::vector<std::string> refused;
  for (std::size_t code = 0; code < option_count; ++code) {
    const option_record& option = option_table[code];
    std::uint16_t attributes = option.attributes;
    // The target is read only when it is a table position.
    if (option.alias_target < option_count)
      attributes |= option_table[option.alias_target].attributes;
    if (!(attributes & (ATTR_DISABLED | ATTR_DRIVER_REJECTS)))
      continue;
    add_misspelling_candidates(refused, option, option.text);
    if (option.variable_kind == VK_ENUM)
      for (const enum_value& value : option_enums[option.enum_index].values)
        add_misspelling_candidates(refused, option,
                                   std::string(option.text) +
                                       std::string(value.text));
  }
  ASSERT_FALSE(refused.empty());
  // accepted holds views into the cached list, which outlives them.
  std::vector<std::string_view> accepted;
  for (const std::string& spelling : option_suggestions())
    if (std::find(refused.begin(), refused.end(), spelling) == refused.end())
      accepted.push_back(spelling);

  const std::vector<std::string>& list = option_suggestions();
  // Every 29th spelling gives four near goals: the middle character deleted ("Wall" gives "Wal"),
  // "x" appended, characters 1 and 2 swapped, and the first letter upper-cased.
  std::vector<std::string> goals = {"frobnicate", "stdlib=libstdc++",   "x",
                                    "Wnoall",     "fomit-frame-ponter", "-"};
  for (std::size_t i = 0; i < list.size(); i += 29) {
    const std::string& spelling = list[i];
    const std::size_t middle = spelling.size() / 2;
    goals.push_back(spelling.substr(0, middle) + spelling.substr(middle + 1));
    goals.push_back(spelling + "x");
    std::string swapped = spelling;
    if (swapped.size() > 2)
      std::swap(swapped[1], swapped[2]);
    goals.push_back(swapped);
    std::string upper = spelling;
    upper[0] = static_cast<char>(std::toupper(upper[0]));
    goals.push_back(upper);
  }
  // Goals several edits from every spelling or from all of them, where the
  // search must widen to the largest cutoff: reversed spellings (the same
  // letters, far apart), spellings with a run of letters replaced, and
  // long names near nothing.  The rule over the list is checked against
  // plain distances for these too.
  std::vector<std::string> far_goals = {
      "frobnicate", "f" + std::string(59, 'q'), "zzzzzzzz", "Wxyzzy-quux",
      "fno-frobnicate-0-hovcjqxelszgnubipwdkryfmtahovcjqxelszgnubipwd"};
  // Every 997th spelling also gives a reversed goal and one with characters 1 to 4 replaced by
  // 'q'.
  for (std::size_t i = 0; i < list.size(); i += 997) {
    far_goals.emplace_back(list[i].rbegin(), list[i].rend());
    std::string replaced = list[i];
    for (std::size_t k = 1; k < replaced.size() && k < 5; ++k)
      replaced[k] = 'q';
    far_goals.push_back(replaced);
  }
  for (const std::string& goal : far_goals) {
    // The rule as stated: in list order, the closest wins, a tie going to a
    // later spelling ending in "=" when the goal does not.
    std::optional<std::string_view> best;
    unsigned best_distance = ~0u;
    for (std::string_view candidate : accepted) {
      // A candidate whose length differs from the goal's by more than the cutoff is passed over
      // without computing its distance.
      std::size_t diff = goal.size() > candidate.size()
                             ? goal.size() - candidate.size()
                             : candidate.size() - goal.size();
      if (diff > get_edit_distance_cutoff(goal.size(), candidate.size()))
        continue;
      unsigned d = edit_distance(goal, candidate);
      if (d < best_distance ||
          (d == best_distance && candidate.ends_with('=') &&
           !std::string_view(goal).ends_with('='))) {
        best = candidate;
        best_distance = d;
      }
    }
    // The pick is dropped when the goal already matches exactly (distance 0) or when the distance
    // exceeds the cutoff for the goal and the pick.
    if (best &&
        (best_distance == 0 ||
         best_distance > get_edit_distance_cutoff(goal.size(), best->size())))
      best.reset();
    std::optional<std::string_view> expected =
        find_closest_string(goal, accepted);
    // This is an ASSERT so that *expected is never read when it is empty.
    ASSERT_EQ(expected.has_value(), best.has_value()) << goal;
    if (best)
      EXPECT_EQ(*expected, *best) << goal;
  }
  goals.insert(goals.end(), far_goals.begin(), far_goals.end());

  // suggest_option must give the same answer as the rule over accepted for every goal, near ones
  // and far ones alike.
  for (const std::string& goal : goals) {
    std::optional<std::string_view> expected =
        find_closest_string(goal, accepted);
    std::optional<std::string_view> found = suggest_option(goal);
    ASSERT_EQ(found.has_value(), expected.has_value()) << goal;
    if (found)
      EXPECT_EQ(*found, *expected) << goal;
  }
}

TEST(OptionSuggestions, Completions) {
  std::vector<std::string> results;
  // Against a joined enum option, a prefix ending in a partial value completes to each value
  // starting with it, in value order.
  get_completions("-fdiagnostics-color=a", results);
  EXPECT_EQ(results, (std::vector<std::string>{"-fdiagnostics-color=always",
                                               "-fdiagnostics-color=auto"}));
  results.clear();
  // An empty prefix and an unknown one both add nothing.
  get_completions("", results);
  EXPECT_TRUE(results.empty());
  get_completions("-zzzz", results);
  EXPECT_TRUE(results.empty());

  testing::internal::CaptureStdout();
  // "-fhelp" and "-fhelp=" have the long forms "--help" and "--help=" too;
  // duplicates are printed.
  print_completions("--hel");
  // One completion per line, captured from stdout.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "--help\n--help=\n--help\n--help=\n");
}

} // namespace
} // namespace velk
