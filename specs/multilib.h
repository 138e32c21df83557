// Multilib selection: which variant of the libraries (and of the programs
// built for them) a run uses, chosen from the switches given by the named
// specs `multilib` (selection table), `multilib_matches`,
// `multilib_exclusions`, `multilib_reuse`, `multilib_defaults`,
// `multilib_options` and `multilib_extra`.  A spec file may replace any of
// them; this configuration has a single, default multilib.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velk {

struct specs_run_state;

// The options multilib selection counts as used, worked out on first use.
struct used_options {
  bool built = false;
  std::vector<std::string> words;       // given or assumed
  std::vector<std::string> words_given; // from the switches alone
};

// True when the option word `word` (without its dash) counts as given: a
// switch of the command line matched through `multilib_matches`, or a
// default word no alternative of which was given.  The table of such
// words is built on first use and kept for the rest of the run.
bool option_used(specs_run_state& run, std::string_view word);

// True when `word` is one of the words of `multilib_defaults`.
bool is_default_option(specs_run_state& run, std::string_view word);

// Chooses the multilib, OS multilib and multiarch directories
// (specs_run_state::multilib).  Run once, at the end of spec set-up.
void select_multilib(specs_run_state& run);

// The lines -print-multi-lib prints: "DIR;@opt@opt" for each multilib.
std::string multilib_info(specs_run_state& run);

} // namespace velk
