#include "specs/switch_matching.h"

#include "specs/command_words.h"
#include "specs/spec_interpreter.h"
#include "specs/specs_run_state.h"
#include "specs/switches.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace velk {

bool decide_switch_liveness(switch_table& switches, std::size_t i) {
  switch_entry& sw = switches[i];
  const std::string& name = sw.name;
  if (name.empty()) {
    sw.liveness |= liveness_bits::live;
    return true;
  }
  const char first = name[0];
  auto make_dead = [&](bool validate) {
    sw.liveness |= liveness_bits::dead;
    if (validate)
      sw.validated = true;
    return false;
  };
  switch (first) {
  case 'O':
    for (std::size_t j = i + 1; j < switches.size(); ++j)
      if (!switches[j].name.empty() && switches[j].name[0] == 'O')
        return make_dead(true);
    break;
  case 'W':
  case 'f':
  case 'm':
  case 'g': {
    // Overridden by its opposite later on the command line, found without
    // a walk of the rest of a long table for every switch tested.
    std::string_view rest = std::string_view(name).substr(1);
    std::string opposite(1, first);
    if (rest.starts_with("no-")) {
      opposite += rest.substr(3);
    } else if (!rest.empty()) {
      opposite += "no-";
      opposite += rest;
    } else {
      break; // "-f" alone has no opposite
    }
    if (switch_named_after(switches, opposite, i))
      return make_dead(sw.known);
    break;
  }
  default:
    break;
  }
  sw.liveness |= liveness_bits::live;
  return true;
}

namespace {

// Whether the atom names -D or -U with a separate argument too.
bool names_separate_d_u(std::string_view atom) {
  return !atom.empty() && (atom[0] == 'D' || atom[0] == 'U');
}

// Whether switch `i` satisfies the atom and is present.
bool switch_satisfies(switch_table& switches, std::size_t i,
                      std::string_view atom, bool starred) {
  const std::size_t len = atom.size();
  const std::string& name = switches[i].name;
  if ((starred ? name.size() >= len : name.size() == len) &&
      name.starts_with(atom) &&
      switch_is_live(switches, i,
                     starred ? std::optional<std::size_t>(len) : std::nullopt))
    return true;
  // -D and -U with a separate argument: "%{Dfoo}" tests "-D foo".
  if (names_separate_d_u(atom) && !name.empty() && name[0] == atom[0] &&
      !switches[i].args.empty()) {
    const std::string& arg = switches[i].args[0];
    std::string_view rest = atom.substr(1);
    if (arg.starts_with(rest) &&
        (starred || (name.size() == 1 && arg.size() == rest.size())) &&
        switch_is_live(switches, i,
                       starred ? std::optional<std::size_t>(1) : std::nullopt))
      return true;
  }
  return false;
}

// A short table's candidates, a set of positions walked in table order.
[[gnu::noinline]] bool first_present_candidate(switch_table& switches,
                                               std::string_view atom,
                                               bool starred,
                                               std::uint32_t set) {
  for (; set != 0; set &= set - 1)
    if (switch_satisfies(switches,
                         static_cast<std::size_t>(std::countr_zero(set)), atom,
                         starred))
      return true;
  return false;
}

// A long table's candidates, through its index.
[[gnu::noinline]] bool indexed_switch_matches(switch_table& switches,
                                              std::string_view atom,
                                              bool starred) {
  std::span<const std::uint32_t> named =
      switches_named(switches, atom, !starred);
  std::span<const std::uint32_t> separate;
  if (names_separate_d_u(atom))
    separate = switches_with_separate_d_u(switches);
  if (starred && atom.size() <= 1) {
    // Liveness with a prefix of at most one character records nothing:
    // the order of the tests does not matter.
    for (std::uint32_t i : named)
      if (switch_satisfies(switches, i, atom, starred))
        return true;
    for (std::uint32_t i : separate)
      if (switch_satisfies(switches, i, atom, starred))
        return true;
    return false;
  }
  // A starred atom's names come in name order; put them in table order.
  // Its storage is kept from one test to the next.
  static std::vector<std::uint32_t> in_order;
  if (starred && named.size() > 1) {
    in_order.assign(named.begin(), named.end());
    std::sort(in_order.begin(), in_order.end());
    named = in_order;
  }
  std::size_t a = 0, b = 0;
  while (a < named.size() || b < separate.size()) {
    std::uint32_t i;
    if (b == separate.size() || (a < named.size() && named[a] <= separate[b])) {
      i = named[a++];
      if (b < separate.size() && separate[b] == i)
        ++b;
    } else {
      i = separate[b++];
    }
    if (switch_satisfies(switches, i, atom, starred))
      return true;
  }
  return false;
}

} // namespace

// Only the switches whose names (or separate -D/-U arguments) can match
// an atom are visited.  Most atoms of a spec name no switch of a short
// command line at all: that is found without a walk.
bool switch_matches(switch_table& switches, std::string_view atom,
                    bool starred) {
  if (switches.size() > short_switch_table)
    return indexed_switch_matches(switches, atom, starred);
  const std::uint32_t set =
      short_table_candidates(switches, atom, names_separate_d_u(atom));
  return set != 0 && first_present_candidate(switches, atom, starred, set);
}

namespace {

// Calls `visit` with the position of every switch named `name` (or
// beginning with it when `starred`), in no particular order.
template <typename Visit>
void for_each_switch_named(const switch_table& switches, std::string_view name,
                           bool starred, Visit visit) {
  if (switches.size() <= short_switch_table) {
    for (std::uint32_t set = short_table_candidates(switches, name, false);
         set != 0; set &= set - 1) {
      const auto i = static_cast<std::uint32_t>(std::countr_zero(set));
      if (switch_name_matches(switches[i].name, name, !starred))
        visit(i);
    }
    return;
  }
  for (std::uint32_t i : switches_named(switches, name, !starred))
    visit(i);
}

} // namespace

std::vector<std::uint32_t> switches_beginning_with(const switch_table& switches,
                                                   std::string_view prefix) {
  std::vector<std::uint32_t> positions;
  for_each_switch_named(switches, prefix, true,
                        [&](std::uint32_t i) { positions.push_back(i); });
  // A long table's index gives them in name order.
  if (!std::is_sorted(positions.begin(), positions.end()))
    std::sort(positions.begin(), positions.end());
  return positions;
}

void mark_matching_switches(specs_run_state& run, std::string_view atom,
                            bool starred) {
  switch_table& switches = run.tables.switches;
  std::vector<std::uint32_t>& marked = run.interpreter.marked_switches;
  // Each switch's liveness depends on the table only, not on the order of
  // the tests.
  const std::optional<std::size_t> prefix_length =
      starred ? std::optional<std::size_t>(atom.size()) : std::nullopt;
  for_each_switch_named(switches, atom, starred, [&](std::uint32_t i) {
    if (switch_is_live(switches, i, prefix_length) && !switches[i].ordering) {
      switches[i].ordering = true;
      marked.push_back(i);
    }
  });
}

void emit_marked_switches(specs_run_state& run) {
  switch_table& switches = run.tables.switches;
  std::vector<std::uint32_t>& marked = run.interpreter.marked_switches;
  // In table order; the marks are kept beside the table so that emitting
  // does not walk every switch of the run.
  // They mostly come so already: one atom's switches of one name.
  if (!std::is_sorted(marked.begin(), marked.end()))
    std::sort(marked.begin(), marked.end());
  // Room for their words in one step rather than by doubling, which moves
  // every word already in the command.
  std::size_t words = 0;
  for (std::uint32_t i : marked)
    if (i < switches.size())
      words += 1 + switches[i].args.size();
  reserve_words(run, words);
  for (std::uint32_t i : marked) {
    if (i < switches.size() && switches[i].ordering) {
      switches[i].ordering = false;
      emit_switch(run, i, false);
    }
  }
  marked.clear();
}

void hide_switches(switch_table& switches, std::string_view name, bool starred,
                   bool keep_listed) {
  for_each_switch_named(switches, name, starred, [&](std::uint32_t i) {
    switch_entry& sw = switches[i];
    sw.liveness |= liveness_bits::hidden;
    if (keep_listed)
      sw.liveness |= liveness_bits::still_listed;
    if (sw.known)
      sw.validated = true;
  });
}

void emit_switch(specs_run_state& run, std::size_t i, bool omit_name) {
  word_in_progress& word = run.interpreter.word;
  // Emitting only adds words to the command: the table, and so the texts
  // read here, stay where they are.
  switch_entry& sw = run.tables.switches[i];
  if (has_any(sw.liveness, liveness_bits::hidden))
    return;
  // The name joins the word in progress; each argument is a word of its
  // own.  A word that joins nothing goes straight into the command.
  if (!omit_name && !word.suffix_substitution && word.fresh()) {
    // The common case: every word whole, nothing pending before or after.
    push_word(run, "-", sw.name);
    for (const std::string& arg : sw.args)
      push_word(run, arg);
    sw.validated = true;
    return;
  }
  if (!omit_name) {
    if (word.fresh()) {
      push_word(run, "-", sw.name);
    } else {
      append_literal(run, "-");
      append_literal(run, sw.name);
    }
  }
  for (const std::string& arg : sw.args) {
    end_word(run);
    std::string_view text = arg;
    std::string_view suffix;
    if (word.suffix_substitution) {
      std::size_t slash = text.rfind('/');
      std::size_t dot = text.rfind('.');
      if (dot != std::string_view::npos &&
          (slash == std::string_view::npos || dot > slash))
        text = text.substr(0, dot);
      suffix = *word.suffix_substitution;
    }
    push_word(run, text, suffix);
  }
  end_word(run);
  sw.validated = true;
}

} // namespace velk
